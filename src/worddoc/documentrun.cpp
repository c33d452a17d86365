/*
 * Turns one document request into a finished Word file and the messages shown at its end. run
 * copies the sink's callbacks into the builder's hooks and wraps the picture-progress and saving
 * callbacks so they receive translated text. It also adds the blog's information and avatar
 * address, then builds with a picture source on the shared HTTP client. The builder's result is
 * read in a fixed order: a cancelled build returns with no messages; otherwise build and save
 * errors, the created file, unreadable parts and missing pictures are each formatted in the
 * interface's language.
 */
#include "documentrun.h"

#include "collect/postcollector.h"
#include "picturesource.h"
#include "util/textformat.h"

namespace {

// Translates the English pattern when a translator is set, then fills its placeholders; without a
// translator the English stands. "%d of %d pictures fetched" with 3 and 6 becomes "3 of 6 pictures
// fetched".
QString formatted(const Translate& translate, const char* english, std::initializer_list<FormatArg> args) {
    const QString text = QString::fromUtf8(english);
    return formatText(translate ? translate(text) : text, args);
}

} // namespace

DocumentOutcome DocumentRun::run(const DocumentRequest& request, const PostPages& pages, int32_t countOfPosts,
                                 const DocumentSink& sink) {
    const Translate& translate = settings_.translate;
    DocumentBuilder::Hooks hooks;
    hooks.progressRange = sink.progressRange;
    hooks.progressStep = sink.progressStep;
    hooks.logLine = sink.logLine;
    hooks.pictureFailed = sink.pictureFailed;
    hooks.processEvents = sink.processEvents;
    // Wrapped only when the sink has one, so an empty sink member leaves the hook empty. The
    // lambdas capture sink and translate by reference, so they must not outlive this call.
    if (sink.pictureProgress)
        hooks.pictureProgress = [&](int fetched, int total) {
            sink.pictureProgress(
                formatted(translate, "%d of %d pictures fetched", {int64_t(fetched), int64_t(total)}),
                fetched, total);
        };
    if (sink.saving)
        hooks.saving = [&] { sink.saving(formatted(translate, "saving word document", {})); };
    // The width is captured by value, so the hook does not depend on the request's lifetime.
    hooks.pictureWidthText = [width = request.pictureWidthText] { return width; };
    hooks.translate = translate;
    hooks.documentLanguage = request.documentLanguage;
    hooks.blogName = request.blogName;
    // Only the named blog's own information: posts loaded from a file may be another blog's.
    if (request.blogInfo.is_object() &&
        textOf(request.blogInfo, u"name").compare(request.blogName, Qt::CaseInsensitive) == 0)
        hooks.blog = request.blogInfo;
    // A blank or whitespace-only name gets no avatar address.
    if (!request.blogName.trimmed().isEmpty())
        hooks.avatarAddress = PostCollector::avatarUrl(settings_.service, request.blogName).toString();

    HttpPictureSource pictures(http_, settings_.pictureOptions);
    DocumentOutcome outcome;
    outcome.result =
        DocumentBuilder(pictures, hooks).createWordDocument(request.filePath, pages, countOfPosts);
    const DocumentBuilder::Result& result = outcome.result;
    // A cancelled build reports nothing: no errors, no created file and no missing pictures.
    if (result.cancelled)
        return outcome;
    if (!result.buildError.isEmpty())
        outcome.errors << formatted(translate, "word file not created: %s", {result.buildError});
    // A build error is listed first; a save error is added only when nothing was saved, so both
    // can appear together.
    if (result.saved)
        outcome.created = formatted(translate, "word file created at %s", {request.filePath});
    else if (!result.saveError.isEmpty())
        outcome.errors << formatted(translate, "word file not created: %s", {result.saveError});
    if (!result.unreadable.isEmpty())
        outcome.unreadable =
            formatted(translate, "parts of posts left out of the book, they cannot be read: %s",
                      {result.unreadable.join(QStringLiteral("; "))});
    // Two missing out of seven gives "2 of 7 pictures could not be fetched".
    if (result.picturesMissing > 0)
        outcome.picturesMissing = formatted(translate, "%d of %d pictures could not be fetched",
                                            {int64_t(result.picturesMissing), int64_t(result.pictures)});
    return outcome;
}
