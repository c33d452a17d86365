#include "documentbuilder.h"

#include "buildstate.h"
#include "documentwriters.h"

using namespace word;

namespace {

void processEvents(const DocumentBuilder::Hooks& hooks) {
    if (hooks.processEvents)
        hooks.processEvents();
}

// Every picture address the walk will ask for, in walking order.
QStringList pictureAddresses(const std::vector<Json>& pages) {
    QStringList addresses;
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        const Json* posts = jsonFind(*page, u"response.posts");
        if (!posts || !posts->is_array())
            continue;
        for (auto entry = posts->rbegin(); entry != posts->rend(); ++entry) {
            if (!entry->is_object())
                continue;
            if (const Json* photos = jsonFind(*entry, u"photos"); photos && photos->is_array())
                for (const Json& photo : *photos)
                    if (const Json* url = jsonFind(photo, u"original_size.url"); url && url->is_string())
                        addresses << QString::fromStdString(url->get<std::string>());
            for (const char* field : {"body", "caption", "description", "artist", "source", "text"})
                if (const auto it = entry->find(field); it != entry->end() && it->is_string())
                    addresses << DocumentWriters::imageAddressesIn(QString::fromStdString(it->get<std::string>()));
        }
    }
    return addresses;
}

} // namespace

DocumentBuilder::Result DocumentBuilder::createWordDocument(const QString& filePath, const std::vector<Json>& pages,
                                                            int32_t countOfPosts) {
    Result result;
    processEvents(hooks_);
    // The pictures come in parallel, ahead of the walk.
    pictures_.prepare(pictureAddresses(pages));
    Application application(&pictures_);
    WordBuildState state;
    state.fWordApplication = &application;
    state.lastPostDateTime = 0;
    DocumentWriters writers(state, {hooks_.pictureWidthText, hooks_.logLine});
    try {
        state.fWordDocument = &application.Documents().Add();
        application.Options().SetMeasurementUnit(wdCentimeters);
        state.baseFontSize = state.fontSize = static_cast<float>(application.Selection().Range().Font().Size());
        if (hooks_.progressRange)
            hooks_.progressRange(0, countOfPosts);

        for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
            const Json* posts = jsonFind(*page, u"response.posts");
            if (!posts || !posts->is_array())
                continue; // a page without posts contributes nothing
            for (auto entry = posts->rbegin(); entry != posts->rend(); ++entry) {
                const Json& post = *entry;
                if (!post.is_object())
                    continue;
                if (hooks_.progressStep)
                    hooks_.progressStep();
                processEvents(hooks_);
                state.postUrl = jsonGetText(post, u"post_url", QString());
                state.postDateTime = UnixDateTimeToDateTime(jsonGetInt64(post, u"timestamp", 0));
                state.postSlug = jsonGetText(post, u"slug", QString());
                state.postDataPath.clear();
                if (hooks_.logLine)
                    hooks_.logLine(DocumentWriters::dayAndTime(state.postDateTime) + QStringLiteral(": ") +
                                   state.postSlug);
                processEvents(hooks_);

                const QString type = jsonGetText(post, u"type", QString());
                const auto text = [&](QStringView field) { return jsonGetText(post, field, QString()); };
                if (type == u"link") {
                    state.postDataPath = text(u"url");
                    writers.createTitleOf(text(u"title"), state.postDateTime);
                    writers.createLinkTextOf(state.postDataPath, state.postDataPath, QString(), QString());
                    writers.createTextOf(text(u"description"));
                } else if (type == u"photo") {
                    writers.createTitleOf(text(u"summary"), state.postDateTime);
                    if (const Json* photos = jsonFind(post, u"photos"); photos && photos->is_array()) {
                        for (const Json& photo : *photos) {
                            state.postDataPath = jsonGetText(photo, u"original_size.url", QString());
                            writers.createImageOf(state.postDataPath, QString());
                        }
                    }
                    writers.createTextOf(text(u"caption"));
                } else if (type == u"audio") {
                    state.postDataPath = text(u"audio_url");
                    writers.createTitleOf(text(u"album"), state.postDateTime);
                    writers.createTextOf(text(u"artist"));
                    writers.createTextOf(text(u"caption"));
                    writers.createLinkTextOf(state.postDataPath, state.postDataPath, QString(), QString());
                } else if (type == u"video") {
                    state.postDataPath = text(u"video_url");
                    writers.createTitleOf(text(u"summary"), state.postDateTime);
                    writers.createTextOf(text(u"caption"));
                    writers.createLinkTextOf(state.postDataPath, state.postDataPath, QString(), QString());
                } else if (type == u"text") {
                    writers.createTitleOf(text(u"title"), state.postDateTime);
                    writers.createTextOf(text(u"body"));
                } else if (type == u"quote") {
                    writers.createTitleOf(text(u"summary"), state.postDateTime);
                    writers.createTextOf(QStringLiteral("<p><b><i>\"") + text(u"text") + QStringLiteral("\"</i></b></p>"));
                    writers.createTextOf(text(u"source"));
                }
                writers.createLinkTextOf(state.postUrl, state.postUrl, QStringLiteral("("), QStringLiteral(")"));
            }
        }
    } catch (const std::exception& error) {
        result.buildError = QString::fromUtf8(error.what());
    }

    try {
        if (state.fWordDocument) {
            state.fWordDocument->SaveAs(filePath);
            result.saved = true;
            processEvents(hooks_);
            state.fWordDocument->Close(false);
            processEvents(hooks_);
        }
    } catch (const std::exception& error) {
        result.saveError = QString::fromUtf8(error.what());
    }
    application.SetAutoQuit(true);
    application.Quit();
    return result;
}
