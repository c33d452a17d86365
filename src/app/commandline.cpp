#include "commandline.h"

#include "collect/contentfile.h"
#include "collect/httpclient.h"
#include "collect/journal.h"
#include "collect/postpages.h"
#include "util/textformat.h"
#include "util/version.h"
#include "wordindex/indexrun.h"
#include "wordindex/wordindex.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <variant>

namespace commandline {

namespace {

// The options, their descriptions in English (translated when shown) and their value names.
struct CommandOption {
    const char* name;
    const char* description;
    const char* valueName; // nullptr: a switch
};
constexpr CommandOption commandOptions[] = {
    {"blog", "the blog's name (or its address)", "name"},
    {"count", "how many of the latest posts are read (0: all)", "n"},
    {"from", "the first day of the posts (UTC)", "yyyy-mm-dd"},
    {"to", "the last day of the posts (UTC)", "yyyy-mm-dd"},
    {"width", "the width of the pictures in centimetres", "cm"},
    {"docx", "writes the Word document to this file", "file"},
    {"content", "writes the posts as JSON text to this file", "file"},
    {"index", "writes the index of words (one page a letter) into this folder", "folder"},
    {"afresh", "starts afresh where a collection of the same posts stopped", nullptr},
};

// What the arguments ask for, checked.
struct Request {
    QString blogName;
    QString countText = QStringLiteral("0");
    QDate from = QDate(1970, 1, 1);
    QDate to = QDate(2050, 12, 31);
    QString widthText = QStringLiteral("12");
    QString docx, content, index;
    bool afresh = false;
};

class Run {
public:
    Run(const VellumoOptions& options, const Streams& streams) : options_(options), streams_(streams) {
        language_.chooseLanguage(options.osLanguageCode.value_or(getOSLanguageCode()));
    }

    QString tr(const QString& english) const { return language_.translate(english); }
    QString tr(const char* english, std::initializer_list<FormatArg> args) const {
        return formatText(tr(QString::fromUtf8(english)), args);
    }
    void err(const QString& line) const {
        if (streams_.err)
            streams_.err(line);
    }
    void out(const QString& line) const {
        if (streams_.out)
            streams_.out(line);
    }

    void setUp(QCommandLineParser& parser) const {
        parser.setApplicationDescription(
            tr(QStringLiteral("Turns the posts of a Tumblr blog into a Word document.")));
        parser.addHelpOption();
        parser.addVersionOption();
        for (const CommandOption& option : commandOptions) {
            const QString description = tr(QString::fromUtf8(option.description));
            parser.addOption(option.valueName
                                 ? QCommandLineOption(QString::fromLatin1(option.name), description,
                                                      QString::fromLatin1(option.valueName))
                                 : QCommandLineOption(QString::fromLatin1(option.name), description));
        }
    }

    // The request, or the message of what is wrong with the arguments.
    std::variant<Request, QString> read(const QCommandLineParser& parser) const {
        Request request;
        request.blogName = blogNameOf(parser.value(QStringLiteral("blog")), options_.service.blogSuffix);
        if (request.blogName.isEmpty())
            return tr("the name of a blog is missing (--blog)", {});
        if (parser.isSet(QStringLiteral("count"))) {
            request.countText = parser.value(QStringLiteral("count")).trimmed();
            bool ok = false;
            request.countText.toInt(&ok);
            if (!ok)
                return tr("not a number of posts: %s", {parser.value(QStringLiteral("count"))});
        }
        for (const auto& [name, day] : {std::pair{"from", &request.from}, std::pair{"to", &request.to}}) {
            const QString text = parser.value(QString::fromLatin1(name));
            if (text.isEmpty())
                continue;
            *day = QDate::fromString(text.trimmed(), Qt::ISODate);
            if (!day->isValid())
                return tr("not a day (yyyy-mm-dd): %s", {text});
        }
        if (parser.isSet(QStringLiteral("width"))) {
            request.widthText = parser.value(QStringLiteral("width")).trimmed();
            bool ok = false;
            if (request.widthText.toInt(&ok) <= 0 || !ok)
                return tr("not a width in whole centimetres: %s", {parser.value(QStringLiteral("width"))});
        }
        request.docx = parser.value(QStringLiteral("docx"));
        request.content = parser.value(QStringLiteral("content"));
        request.index = parser.value(QStringLiteral("index"));
        request.afresh = parser.isSet(QStringLiteral("afresh"));
        if (request.docx.isEmpty() && request.content.isEmpty() && request.index.isEmpty())
            return tr("nothing to write: give --docx, --content or --index", {});
        if (!parser.positionalArguments().isEmpty())
            return tr("unknown argument: %s", {parser.positionalArguments().first()});
        return request;
    }

    // Every output's place can be written before an hour of collecting begins.
    bool outputsWritable(const Request& request) const {
        for (const QString& file : {request.docx, request.content}) {
            if (file.isEmpty())
                continue;
            const QFileInfo folder(QFileInfo(file).absolutePath());
            if (!folder.isDir() || !folder.isWritable()) {
                err(tr("cannot write %s: %s",
                       {file, tr(QStringLiteral("its folder is missing or not writable"))}));
                return false;
            }
        }
        if (!request.index.isEmpty()) {
            if (!QDir().mkpath(request.index) || !QFileInfo(request.index).isWritable()) {
                err(tr("cannot write %s: %s",
                       {request.index, tr(QStringLiteral("its folder is missing or not writable"))}));
                return false;
            }
            if (!QFileInfo::exists(QString::fromLatin1(IndexRun::patternFileName))) {
                err(tr("cannot read the page pattern %s: %s",
                       {QFileInfo(QString::fromLatin1(IndexRun::patternFileName)).absoluteFilePath(),
                        tr(QStringLiteral("no such file"))}));
                return false;
            }
        }
        return true;
    }

    // Collects the posts into pages_ and content_; false (after saying why) when it failed.
    bool collect(const Request& request) {
        std::optional<CollectionJournal> journal;
        std::vector<CollectionJournal::Page> resumed;
        const JournalKey key{request.blogName, request.countText, request.from, request.to};
        if (!options_.journalDir.isEmpty()) {
            journal.emplace(options_.journalDir, request.blogName);
            if (auto pages = journal->read(key); pages && !pages->empty() && !request.afresh) {
                err(tr("continuing the collection of %s stopped at %d posts",
                       {request.blogName, postsIn(*pages)}));
                resumed = std::move(*pages);
            }
        }
        QElapsedTimer sinceShown;
        const auto shown = [&] {
            // A line a second at most: a long collection is not a wall of lines.
            if (sinceShown.isValid() && sinceShown.elapsed() < 1000)
                return false;
            sinceShown.start();
            return true;
        };
        PostCollector::Hooks hooks;
        hooks.progress = [&](int offset, int total, int percent) {
            if (shown())
                err(tr("collecting: %d of %d posts collected (%d%%)",
                       {int64_t(offset), int64_t(total), int64_t(percent)}));
        };
        hooks.progressDays = [&](int covered, int days, int percent) {
            if (shown())
                err(tr("collecting: %d of %d days covered (%d%%)",
                       {int64_t(covered), int64_t(days), int64_t(percent)}));
        };
        hooks.waiting = [&](int seconds, int status) {
            err(tr("service busy (%d): waiting %d s", {int64_t(status), int64_t(seconds)}));
        };
        hooks.countdown = [&](int secondsLeft) {
            if (secondsLeft % 60 == 0)
                err(tr("service limit reached: continuing in %s", {countdownText(secondsLeft)}));
        };
        hooks.processEvents = [] { QCoreApplication::processEvents(); };
        hooks.appendText = [&](const QString& text) { content_.append(text); };
        hooks.appendPage = [&](Json&& page) { pages_.push_back(page); };
        if (journal)
            hooks.pageDone = [&journal](int next, const QString& text, const Json* page) {
                journal->append(next, text, page);
            };
        try {
            PostCollector collector(http_, options_.service, hooks, options_.retry);
            const std::optional<int> resumeAt = resumeOrBegin(resumed, journal, key, collector, hooks);
            const QDate today =
                (options_.clock ? options_.clock->now() : QDateTime::currentDateTime()).toUTC().date();
            collector.collect({request.blogName, request.countText, request.from, request.to, today},
                              countOfPosts_, resumeAt);
            if (!collector.pagesNotJson().isEmpty())
                err(notJsonMessage(language_, collector.pagesNotJson()));
        } catch (const DailyLimitReached& limit) {
            err(dailyLimitMessage(language_, pages_.postCount(), limit.resumeAt()));
            return false;
        } catch (const std::exception& error) {
            err(tr(QStringLiteral("loading posts failed")) + QStringLiteral(": ") +
                errorMessage(error, translator()));
            return false;
        }
        if (journal)
            journal->finish(); // a complete collection leaves no journal behind
        err(tr("%d posts collected", {pages_.postCount()}));
        return true;
    }

    bool writeContent(const QString& path) const {
        try {
            saveTextLines(path, content_.lines(), TextEncoding::Utf8Bom);
        } catch (const std::exception& error) {
            err(errorMessage(error, translator()));
            return false;
        }
        err(tr("content saved to %s", {path}));
        return true;
    }

    bool writeDocument(const Request& request) {
        HttpPictureSource pictures(http_, options_.pictureOptions);
        DocumentBuilder::Hooks hooks;
        setDocumentHooks(hooks, language_, request.widthText, request.blogName);
        int total = 0, written = 0;
        QElapsedTimer sinceShown;
        hooks.progressRange = [&](int, int max) { total = max; };
        hooks.progressStep = [&] {
            ++written;
            if (!sinceShown.isValid() || sinceShown.elapsed() >= 1000) {
                sinceShown.start();
                err(tr("writing: %d of %d posts written", {int64_t(written), int64_t(total)}));
            }
        };
        hooks.processEvents = [] { QCoreApplication::processEvents(); };
        hooks.pictureProgress = [&, shown = -1](int fetched, int pictures) mutable {
            if (fetched == shown || (fetched != pictures && fetched % 100 != 0))
                return;
            shown = fetched;
            err(tr("%d of %d pictures fetched", {int64_t(fetched), int64_t(pictures)}));
        };
        hooks.saving = [&] { err(tr(QStringLiteral("saving word document"))); };
        const DocumentBuilder::Result result =
            DocumentBuilder(pictures, hooks).createWordDocument(request.docx, pages_, countOfPosts_);
        if (!result.buildError.isEmpty())
            err(tr("word file not created: %s", {result.buildError}));
        if (result.saved) {
            err(tr("word file created at %s", {request.docx}));
            return result.buildError.isEmpty();
        }
        if (!result.saveError.isEmpty())
            err(tr("word file not created: %s", {result.saveError}));
        return false;
    }

    bool writeIndex(const QString& folder) {
        WordIndex index(options_.collationLocale);
        IndexRun::Hooks hooks;
        hooks.translate = translator();
        hooks.processEvents = [] { QCoreApplication::processEvents(); };
        hooks.appendLine = [&](const QString& line) { out(line); };
        hooks.askDirectory = [&](const QString&) {
            return std::optional<QString>(QDir(folder).absolutePath());
        };
        hooks.message = [&](const QString& text) { err(text); };
        try {
            IndexRun(index, language_.code(), hooks, options_.collationLocale).run(pages_, countOfPosts_);
        } catch (const std::exception& error) {
            err(errorMessage(error, translator()));
            return false;
        }
        return true;
    }

    std::function<QString(const QString&)> translator() const {
        return [this](const QString& english) { return tr(english); };
    }

private:
    const VellumoOptions& options_;
    const Streams& streams_;
    Language language_;
    HttpClient http_;
    PostPages pages_;
    ContentText content_;
    int32_t countOfPosts_ = 0;
};

// The parser's help, naming the program by its name rather than the path it was started from.
QString helpOf(const QCommandLineParser& parser) {
    QString text = parser.helpText().trimmed();
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) {
        const qsizetype lineEnd = text.indexOf(u'\n');
        text.replace(0, lineEnd, text.left(lineEnd).replace(arguments.first(), QStringLiteral("vellumo")));
    }
    return text;
}

} // namespace

bool wanted(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"-h" || argument == u"-?" || argument == u"-v")
            return true;
        for (const char* name : {"help", "version"})
            if (argument == QStringLiteral("--") + QLatin1String(name))
                return true;
        for (const CommandOption& option : commandOptions)
            if (argument == QStringLiteral("--") + QLatin1String(option.name) ||
                argument.startsWith(QStringLiteral("--") + QLatin1String(option.name) + u'='))
                return true;
    }
    return false;
}

QString helpText(const VellumoOptions& options) {
    Run run(options, {});
    QCommandLineParser parser;
    run.setUp(parser);
    return helpOf(parser);
}

int run(const QStringList& arguments, const VellumoOptions& options, const Streams& streams) {
    Run work(options, streams);
    QCommandLineParser parser;
    work.setUp(parser);
    const auto usage = [&](const QString& message) {
        work.err(message);
        work.err(work.tr("more with: %s --help", {QFileInfo(arguments.value(0)).fileName()}));
        return UsageError;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        work.out(helpOf(parser));
        return Success;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        work.out(QStringLiteral("vellumo ") + QStringLiteral(VELLUMO_VERSION));
        return Success;
    }
    const std::variant<Request, QString> read = work.read(parser);
    if (const QString* message = std::get_if<QString>(&read))
        return usage(*message);
    const Request& request = std::get<Request>(read);
    if (!work.outputsWritable(request) || !work.collect(request))
        return Failure;
    if (!request.content.isEmpty() && !work.writeContent(request.content))
        return Failure;
    if (!request.docx.isEmpty() && !work.writeDocument(request))
        return Failure;
    if (!request.index.isEmpty() && !work.writeIndex(request.index))
        return Failure;
    return Success;
}

} // namespace commandline
