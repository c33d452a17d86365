#include "commandline.h"

#include "collect/archive.h"
#include "collect/blogaddress.h"
#include "collect/collectionrun.h"
#include "collect/contentfile.h"
#include "collect/httpclient.h"
#include "collect/postpages.h"
#include "collect/serviceclient.h"
#include "util/runlock.h"
#include "util/textformat.h"
#include "util/version.h"
#include "worddoc/documentrun.h"
#include "wordindex/indexrun.h"
#include "wordindex/wordindex.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace commandline {

namespace {

// The options, their descriptions in English (translated when shown) and their value names.
struct CommandOption {
    const char* shortName; // nullptr: none
    const char* name;
    const char* description;
    const char* valueName; // nullptr: a switch
};
constexpr CommandOption commandOptions[] = {
    {"b", "blog", "the blog's name (or its address)", "name"},
    {"n", "count", "how many of the latest posts are read (default 0: all)", "n"},
    {"f", "from", "the first day of the posts, UTC (default: every day)", "yyyy-mm-dd"},
    {"t", "to", "the last day of the posts, UTC (default: every day)", "yyyy-mm-dd"},
    {"w", "width", "the width of the pictures in centimetres (default 12)", "cm"},
    {nullptr, "tag", "only posts with this tag", "tag"},
    {nullptr, "type", "only posts of this type: text, photo, quote, link, chat, audio, video or answer",
     "type"},
    {nullptr, "no-reblogs", "only the blog's own posts, no reblogs", nullptr},
    {"d", "docx", "writes the Word document to this file", "file"},
    {"c", "content",
     "writes the posts as JSON text to this file; a file that holds the blog's posts already is its "
     "archive: kept, brought up to date and written back",
     "file"},
    {"i", "index",
     "writes the index of words (one page a letter) into this folder, from the page pattern "
     "page-pattern.html in the working folder, else the one built in",
     "folder"},
    {nullptr, "afresh", "starts afresh: no stopped collection is continued, no archive kept", nullptr},
    {nullptr, "salvage",
     "keeps what a damaged archive (--content) holds and asks the service for every post again", nullptr},
    {nullptr, "full",
     "asks for every post of an archive (--content) again: edits and posts dated into the past reach "
     "it, deleted posts stay",
     nullptr},
    {nullptr, "full-every",
     "asks for every post of an archive again (as --full) when the last time is this many days ago", "days"},
    {nullptr, "renamed-from",
     "the blog's name before it was renamed: its archive (--content) goes on under the new name", "name"},
    {"q", "quiet", "shows errors and losses only", nullptr},
};

// Options Qt's windowing takes from the command line: they open the window.
constexpr const char* windowOptions[] = {"platform",
                                         "platformpluginpath",
                                         "platformtheme",
                                         "plugin",
                                         "qmljsdebugger",
                                         "qwindowgeometry",
                                         "qwindowicon",
                                         "qwindowtitle",
                                         "reverse",
                                         "session",
                                         "style",
                                         "stylesheet",
                                         "widgetcount",
                                         "display",
                                         "geometry",
                                         "title",
                                         "name",
                                         "nograb",
                                         "dograb",
                                         "sync",
                                         "visual",
                                         "fontengine",
                                         "ncols",
                                         "cmap",
                                         "font",
                                         "fn",
                                         "background",
                                         "bg",
                                         "foreground",
                                         "fg",
                                         "button",
                                         "btn",
                                         "im",
                                         "inputstyle",
                                         "graphicssystem",
                                         "testability"};

constexpr const char* postTypes[] = {"text", "photo", "quote", "link", "chat", "audio", "video", "answer"};

// What the arguments ask for, checked.
struct Request {
    BlogAddress blog;
    QString blogName; // the blog's name: the outputs, the journal and the archive follow it
    Selection selection;
    QString widthText = QStringLiteral("12");
    QString docx, content, index;
    bool afresh = false;
    bool salvage = false;
    bool full = false;
    int fullEveryDays = 0; // 0: never by itself
    QString renamedFrom;
    bool quiet = false;
};

class Run {
public:
    Run(const VellumoOptions& options, const Streams& streams, Stop* stop)
        : options_(options), streams_(streams), stop_(stop) {
        language_.chooseLanguage(options.osLanguageCode.value_or(getOSLanguageCode()));
        if (stop_)
            http_.setCancellation(&stop_->cancellation);
    }

    QString tr(const QString& english) const { return language_.translate(english); }
    QString tr(const char* english, std::initializer_list<FormatArg> args) const {
        return formatText(tr(QString::fromUtf8(english)), args);
    }
    // Errors and losses: always shown, named as the program's own, as command-line tools do.
    void err(const QString& line) const {
        if (streams_.err)
            streams_.err(QStringLiteral("vellumo: ") + line);
    }
    // Progress and what was done: not with --quiet.
    void info(const QString& line) const {
        if (!quiet_)
            err(line);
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
            QStringList names;
            if (option.shortName)
                names << QString::fromLatin1(option.shortName);
            names << QString::fromLatin1(option.name);
            const QString description = tr(QString::fromUtf8(option.description));
            parser.addOption(option.valueName ? QCommandLineOption(names, description,
                                                                   QString::fromLatin1(option.valueName))
                                              : QCommandLineOption(names, description));
        }
    }

    // The request, or the message of what is wrong with the arguments.
    std::variant<Request, QString> read(const QCommandLineParser& parser) const {
        Request request;
        const auto named = [&](const char* option, const QString& message) {
            return QStringLiteral("--") + QLatin1String(option) + QStringLiteral(": ") + message;
        };
        if (!parser.positionalArguments().isEmpty())
            return tr("unknown argument: %s", {parser.positionalArguments().first()});
        const QString typed = parser.value(QStringLiteral("blog"));
        if (typed.trimmed().isEmpty())
            return tr("the name of a blog is missing (--blog)", {});
        const std::optional<BlogAddress> address = blogAddressOf(typed, options_.service.blogSuffix);
        if (!address)
            return named("blog", tr("not the name or the address of a blog: %s", {typed.trimmed()}));
        request.blog = *address;
        request.blogName = address->name; // a blog's own domain: named by the service before the collection
        Selection& selection = request.selection;
        // Whole numbers as people write them: no sign, no leading zeros.
        static const QRegularExpression whole(QStringLiteral("^(0|[1-9][0-9]{0,8})$"));
        if (parser.isSet(QStringLiteral("count"))) {
            selection.countText = parser.value(QStringLiteral("count")).trimmed();
            if (!whole.match(selection.countText).hasMatch())
                return named("count",
                             tr("not a number of posts: %s", {parser.value(QStringLiteral("count"))}));
        }
        for (const auto& [name, day] : {std::pair{"from", &selection.from}, std::pair{"to", &selection.to}}) {
            if (!parser.isSet(QString::fromLatin1(name)))
                continue;
            const QString text = parser.value(QString::fromLatin1(name));
            *day = QDate::fromString(text.trimmed(), Qt::ISODate);
            if (!day->isValid())
                return named(name, tr("not a day (yyyy-mm-dd): %s", {text}));
        }
        if (selection.from > selection.to)
            return named("from",
                         tr("the first day %s comes after the last day %s",
                            {selection.from.toString(Qt::ISODate), selection.to.toString(Qt::ISODate)}));
        if (parser.isSet(QStringLiteral("width"))) {
            request.widthText = parser.value(QStringLiteral("width")).trimmed();
            if (!whole.match(request.widthText).hasMatch() || request.widthText == u"0")
                return named("width", tr("not a width in whole centimetres: %s",
                                         {parser.value(QStringLiteral("width"))}));
        }
        selection.tag = parser.value(QStringLiteral("tag")).trimmed();
        if (parser.isSet(QStringLiteral("tag")) && selection.tag.isEmpty())
            return named("tag", tr("no tag given", {}));
        selection.type = parser.value(QStringLiteral("type")).trimmed().toLower();
        if (parser.isSet(QStringLiteral("type")) &&
            std::none_of(std::begin(postTypes), std::end(postTypes),
                         [&](const char* type) { return selection.type == QLatin1String(type); }))
            return named("type",
                         tr("not a type of posts (text, photo, quote, link, chat, audio, video, answer): %s",
                            {parser.value(QStringLiteral("type"))}));
        selection.noReblogs = parser.isSet(QStringLiteral("no-reblogs"));
        request.docx = parser.value(QStringLiteral("docx"));
        request.content = parser.value(QStringLiteral("content"));
        request.index = parser.value(QStringLiteral("index"));
        request.afresh = parser.isSet(QStringLiteral("afresh"));
        request.salvage = parser.isSet(QStringLiteral("salvage"));
        request.full = parser.isSet(QStringLiteral("full"));
        if (parser.isSet(QStringLiteral("full-every"))) {
            const QString days = parser.value(QStringLiteral("full-every")).trimmed();
            if (!whole.match(days).hasMatch() || days == u"0")
                return named("full-every",
                             tr("not a number of days: %s", {parser.value(QStringLiteral("full-every"))}));
            request.fullEveryDays = days.toInt();
        }
        if (parser.isSet(QStringLiteral("renamed-from"))) {
            const QString typed = parser.value(QStringLiteral("renamed-from"));
            const std::optional<BlogAddress> former = blogAddressOf(typed, options_.service.blogSuffix);
            if (!former || former->name.isEmpty())
                return named("renamed-from",
                             tr("not the name or the address of a blog: %s", {typed.trimmed()}));
            request.renamedFrom = former->name;
        }
        if ((request.full || request.fullEveryDays > 0 || !request.renamedFrom.isEmpty()) &&
            request.content.isEmpty())
            return named(request.full                ? "full"
                         : request.fullEveryDays > 0 ? "full-every"
                                                     : "renamed-from",
                         tr("only with an archive (--content)", {}));
        request.quiet = parser.isSet(QStringLiteral("quiet"));
        if (request.docx.isEmpty() && request.content.isEmpty() && request.index.isEmpty())
            return tr("nothing to write: give --docx, --content or --index", {});
        const auto same = [](const QString& a, const QString& b) {
            return !a.isEmpty() && !b.isEmpty() &&
                   QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
        };
        for (const auto& [first, second, a, b] :
             {std::tuple{"docx", "content", request.docx, request.content},
              std::tuple{"docx", "index", request.docx, request.index},
              std::tuple{"content", "index", request.content, request.index}})
            if (same(a, b))
                return named(first, tr("the same place as --%s: %s", {QString::fromLatin1(second), a}));
        return request;
    }

    // Every output's place can be written before an hour of collecting begins.
    // Whether every output can be written; an output that is no file (a device, a pipe, a socket) is
    // refused as a usage error: a file is written beside it and renamed over it, which would replace it.
    std::optional<int> outputsWritable(const Request& request) const {
        const auto cannot = [&](const QString& path, const char* why, int status = Failure) {
            err(tr("cannot write %s: %s", {path, tr(QString::fromLatin1(why))}));
            return std::optional<int>(status);
        };
        for (const QString& file : {request.docx, request.content}) {
            if (file.isEmpty())
                continue;
            const QFileInfo target(file);
            if (target.isDir())
                return cannot(file, "it is a folder");
            if (struct stat status{};
                ::stat(QFile::encodeName(file).constData(), &status) == 0 && !S_ISREG(status.st_mode))
                return cannot(file, "it is no file (a device, a pipe or a socket)", UsageError);
            if (target.exists() && !(target.permissions() & QFileDevice::WriteOwner))
                return cannot(file, "the file is read-only"); // whoever runs the program
            const QFileInfo folder(target.absolutePath());
            if (!folder.isDir() || !folder.isWritable())
                return cannot(file, "its folder is missing or not writable");
        }
        if (!request.index.isEmpty()) {
            if (QFileInfo(request.index).exists() && !QFileInfo(request.index).isDir())
                return cannot(request.index, "it is not a folder");
            if (!QDir().mkpath(request.index) || !QFileInfo(request.index).isWritable())
                return cannot(request.index, "its folder is missing or not writable");
        }
        return std::nullopt;
    }

    void processEvents() const {
        QCoreApplication::processEvents();
        if (stop_)
            stop_->cancellation.throwIfRequested();
    }

    int stopped() const { return 128 + (stop_ ? stop_->signal.load() : 0); }

    // Two runs never write one content file: a lock of the file's own (in the journals' folder) is held
    // for the run.
    std::optional<int> lockContent(const Request& request) {
        if (request.content.isEmpty() || options_.journalDir.isEmpty() || !QDir().mkpath(options_.journalDir))
            return std::nullopt;
        const QString file = QFileInfo(request.content).absoluteFilePath();
        const QByteArray hash = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha1).toHex();
        contentLock_ =
            std::make_unique<RunLock>(options_.journalDir + QStringLiteral("/content-") +
                                      QString::fromLatin1(hash.left(16)) + QStringLiteral(".lock"));
        if (contentLock_->state() != RunLock::State::Busy)
            return std::nullopt;
        err(tr("another run of vellumo (%s) is writing %s; its lock is %s",
               {contentLock_->holder().isEmpty() ? QStringLiteral("?") : contentLock_->holder(),
                request.content, contentLock_->path()}));
        return Failure;
    }

    // The blog's name, where its own domain was given: the service's information names it.
    std::optional<int> nameBlog(Request& request) {
        if (!request.blogName.isEmpty())
            return std::nullopt;
        try {
            ServiceClient client(http_, options_.service, options_.retry, {});
            request.blogName = blogNameAt(client, request.blog.domain);
        } catch (const Cancelled&) {
            return stopped();
        } catch (const std::exception& error) {
            err(errorMessage(error, translator()));
            return Failure;
        }
        return std::nullopt;
    }

    // The content file as the blog's archive, where it holds the blog's posts; Failure (said) when it
    // holds something else, or posts chosen otherwise than the run chooses them.
    std::optional<int> readArchive(Request& request) {
        if (request.content.isEmpty() || request.afresh)
            return std::nullopt;
        // A run that only adds what is newer reads the posts' keys alone, where the file allows.
        const auto read = [&] {
            const bool keys =
                request.docx.isEmpty() && request.index.isEmpty() && !request.full && !request.salvage;
            return (keys ? readArchiveKeys : ::readArchive)(request.content, request.blogName,
                                                            options_.service.blogSuffix, request.renamedFrom);
        };
        try {
            archive_ = read();
            // Posts of another name, of a blog of the same identifier: the blog was renamed.
            if (archive_.state == ArchiveRead::State::OtherBlog && !archive_.uuid.isEmpty() &&
                blogUuid(request) == archive_.uuid) {
                info(tr("%s was renamed %s: its archive goes on", {archive_.otherBlog, request.blogName}));
                request.renamedFrom = archive_.otherBlog;
                archive_ = read();
            }
        } catch (const Cancelled&) {
            return stopped();
        } catch (const std::exception& error) {
            err(errorMessage(error, translator()));
            return Failure;
        }
        switch (archive_.state) {
        case ArchiveRead::State::Missing:
            return std::nullopt;
        case ArchiveRead::State::Ours:
            // A damaged archive is never written back smaller than it was: refused, or salvaged.
            if (!archive_.damage.isEmpty()) {
                if (!request.salvage) {
                    err(tr("%s cannot be read whole (%s): it is left as it is; --salvage keeps the %d posts "
                           "that can be read and asks the service for every post again",
                           {request.content, archive_.damage, archive_.posts}));
                    return Failure;
                }
                info(tr("%s cannot be read whole (%s): its %d posts that can be read are kept, and every "
                        "post is asked for again",
                        {request.content, archive_.damage, archive_.posts}));
            }
            // An archive of some posts only serves runs that choose among them.
            if (archive_.coverage && !request.selection.within(archive_.coverage->selection)) {
                err(tr(
                    "%s holds the posts chosen by %s: choose among them, or give another file, or --afresh "
                    "to begin it anew",
                    {request.content, archive_.coverage->selection.described()}));
                return Failure;
            }
            if (request.fullEveryDays > 0 && !request.full) {
                // The last walk of every post (the archive's first collection was one); an hour's
                // leeway for a run that starts a little earlier each night.
                const qint64 last =
                    archive_.coverage && archive_.coverage->fullAt ? *archive_.coverage->fullAt : -1;
                const qint64 now = options_.clock->now().toSecsSinceEpoch();
                request.full = last < 0 || now - last >= qint64(request.fullEveryDays) * 86400 - 3600;
            }
            if (request.full && archive_.keys) // the posts themselves are wanted
                return readArchive(request);
            if (request.full)
                info(tr("every post of %s is asked for again", {request.blogName}));
            return std::nullopt;
        case ArchiveRead::State::OtherBlog:
            err(tr("%s holds posts of another blog (%s): give another file, or --afresh to replace it",
                   {request.content, archive_.otherBlog}));
            return Failure;
        case ArchiveRead::State::NotPosts:
            err(tr("%s holds no posts: give another file, or --afresh to replace it", {request.content}));
            return Failure;
        }
        return std::nullopt;
    }

    // The blog's identifier, as the service gives it (empty when it gives none).
    QString blogUuid(const Request& request) {
        ServiceClient client(http_, options_.service, options_.retry, {});
        return blogUuidAt(client, request.blogName);
    }
    bool archived() const { return archive_.state == ArchiveRead::State::Ours; }

    // Collects the posts into pages_ and content_; an exit status when it cannot go on.
    std::optional<int> collect(const Request& request) {
        if (archived())
            info(tr("%s holds %d posts of %s: only what they do not hold is asked for",
                    {request.content, archive_.posts, request.blogName}));
        QElapsedTimer sinceShown;
        CollectionSink sink;
        QString shown;
        sink.progress = [&](const QString& text) {
            // A line a second at most, and never the same line twice: a long collection is not a wall
            // of lines.
            if ((sinceShown.isValid() && sinceShown.elapsed() < 1000) || text == shown)
                return;
            sinceShown.start();
            shown = text;
            info(text);
        };
        sink.waiting = [&](const QString& text) { info(text); };
        sink.countdown = [&](const QString& text, int secondsLeft) {
            if (secondsLeft % 60 == 0)
                info(text);
        };
        sink.goOn = [&](qint64 posts) {
            if (request.afresh)
                return false;
            info(tr("continuing the collection of %s stopped at %d posts", {request.blogName, posts}));
            return true;
        };
        sink.note = [&](const QString& line) { err(line); };
        sink.info = [&](const QString& line) { info(line); };
        sink.processEvents = [this] { processEvents(); };
        sink.appendText = [&](const QString& text) { content_.append(text); };
        sink.contentRemade = [&](ContentText&& text) { content_ = std::move(text); };
        const CollectionOutcome outcome =
            CollectionRun(http_, {options_.service, options_.retry, options_.journalDir, options_.clock.get(),
                                  translator()})
                .run({request.blogName, request.selection, archived() ? &archive_ : nullptr, request.salvage,
                      request.full},
                     pages_, countOfPosts_, sink);
        blogInfo_ = outcome.blogInfo;
        coverage_ = outcome.coverage;
        archiveFollows_ = outcome.archiveFollows;
        postsHeld_ = outcome.posts;
        for (const QString& problem : outcome.problems)
            err(problem);
        switch (outcome.end) {
        case CollectionOutcome::End::Done:
            break;
        case CollectionOutcome::End::Stopped:
            err(outcome.journalKept
                    ? tr("stopped: the posts collected are kept for the next run", {})
                    : tr("stopped: no journal could be kept, the next run collects these posts again", {}));
            return stopped();
        case CollectionOutcome::End::Busy:
        case CollectionOutcome::End::DailyLimit:
            err(outcome.message);
            return Failure;
        case CollectionOutcome::End::Failed:
            err(tr(QStringLiteral("loading posts failed")) + QStringLiteral(": ") + outcome.message);
            return Failure;
        }
        lost_ << outcome.losses(translator());
        if (archived())
            info(tr("%d posts in the archive, %d of them new", {outcome.posts, outcome.newPosts}));
        else
            info(tr("%d posts collected", {outcome.posts}));
        return std::nullopt;
    }

    bool writeContent(const QString& path) {
        try {
            // The archive's coverage follows its posts, on a line of its own; where the new posts
            // alone were collected, the archive's own follow them as its file holds them.
            const QByteArray coverage = coverage_.line().toUtf8() + "\r\n";
            if (archiveFollows_ && archive_.keys) {
                std::vector<TextTail> tail{{path, archive_.keys->from, archive_.keys->to, {}}};
                tail.push_back({{}, 0, 0, archive_.keys->endsLine ? coverage : "\r\n" + coverage});
                saveText(path, content_, TextEncoding::Utf8Bom, tail);
            } else {
                content_.append(coverage_.line() + u'\n');
                saveText(path, content_, TextEncoding::Utf8Bom);
            }
        } catch (const std::exception& error) {
            err(errorMessage(error, translator()));
            return false;
        }
        info(tr("content saved to %s", {path}));
        savedContent_ = path;
        return true;
    }

    // A stop once the collection is done (its journal is gone): what is kept is the content file.
    QString stoppedAfterCollecting() const {
        return savedContent_.isEmpty() ? tr("stopped: nothing was written", {})
                                       : tr("stopped: the posts collected are kept in %s", {savedContent_});
    }

    // Why no post is there to write: what the filters left nothing of.
    QString noPosts(const Selection& selection) const {
        if (selection.fromLimited() || selection.to < Selection::lastDay())
            return tr("no posts in the chosen days", {});
        if (!selection.tag.isEmpty())
            return tr("no posts with the tag %s", {selection.tag});
        if (!selection.type.isEmpty())
            return tr("no posts of the type %s", {selection.type});
        if (selection.noReblogs)
            return tr("no posts of the blog's own, only reblogs", {});
        return tr("the blog has no posts", {});
    }

    // Nothing empty is written and called done: without posts nothing is written (exit 1); where an
    // archive's posts are there but the filters choose none, the archive is written and the book and the
    // index are not.
    std::optional<int> refuseNothing(const Request& request) {
        if (postsHeld_ == 0) {
            // Pages that could not be read: the blog's posts are there, none came.
            for (const QString& line : lost_)
                err(line);
            err((lost_.isEmpty() ? noPosts(request.selection) : tr("no post could be read", {})) +
                tr(QStringLiteral(": nothing is written")));
            return Failure;
        }
        if ((!request.docx.isEmpty() || !request.index.isEmpty()) && chosen(request).postCount() == 0)
            noneChosen_ = true;
        return std::nullopt;
    }
    bool noneChosen() const { return noneChosen_; }
    void sayNoneChosen(const Request& request) {
        err(noPosts(request.selection) + tr(QStringLiteral(": no book or index is written")));
    }

    // The posts a document or an index is made of: out of an archive, those the filters choose.
    const PostPages& chosen(const Request& request) {
        if (!archived() || request.selection.everything())
            return pages_;
        if (!chosen_) {
            chosen_ = chosenPosts(pages_, request.selection);
            countOfPosts_ = static_cast<int32_t>(chosen_->postCount());
        }
        return *chosen_;
    }

    std::optional<int> writeDocument(const Request& request) {
        DocumentSink sink;
        int total = 0, written = 0;
        QElapsedTimer sinceShown;
        // The posts at hand: the total the service gave is more where pages could not be read.
        sink.progressRange = [&](int, int max) {
            total = static_cast<int>(std::min<qint64>(max, chosen(request).postCount()));
        };
        sink.progressStep = [&] {
            ++written;
            if (!sinceShown.isValid() || sinceShown.elapsed() >= 1000) {
                sinceShown.start();
                info(tr("writing: %d of %d posts written", {int64_t(written), int64_t(total)}));
            }
        };
        sink.processEvents = [this] { processEvents(); };
        sink.pictureProgress = [&, shown = -1](const QString& text, int fetched, int pictures) mutable {
            if (fetched == shown || (fetched != pictures && fetched % 100 != 0))
                return;
            shown = fetched;
            info(text);
        };
        sink.pictureFailed = [&](const QString& line) { err(line); }; // the window's log line
        sink.saving = [&](const QString& text) { info(text); };
        const DocumentOutcome outcome =
            DocumentRun(http_, {options_.service, options_.pictureOptions, translator()})
                .run({request.docx, request.widthText, request.blogName, blogInfo_, language_.documentTag()},
                     chosen(request), countOfPosts_, sink);
        if (outcome.result.cancelled) {
            err(stoppedAfterCollecting());
            return stopped();
        }
        for (const QString& error : outcome.errors)
            err(error);
        if (outcome.created.isEmpty())
            return Failure;
        info(outcome.created);
        if (!outcome.result.buildError.isEmpty())
            return Failure;
        writtenDocument_ = QFileInfo(request.docx).absoluteFilePath();
        if (!outcome.unreadable.isEmpty())
            lost_ << outcome.unreadable;
        if (!outcome.picturesMissing.isEmpty())
            lost_ << outcome.picturesMissing;
        return std::nullopt;
    }

    std::optional<int> writeIndex(const Request& request) {
        WordIndex index(options_.collationLocale);
        IndexRun::Hooks hooks;
        hooks.translate = translator();
        hooks.processEvents = [this] { processEvents(); };
        hooks.appendLine = [&](const QString& line) { out(line); };
        hooks.askDirectory = [&](const QString&) {
            return std::optional<QString>(QDir(request.index).absolutePath());
        };
        hooks.message = [&](const QString& text) { info(text); };
        hooks.note = [&](const QString& text) { info(text); };
        try {
            const PostPages& pages = chosen(request);
            IndexRun run(index, language_.code(), hooks, options_.collationLocale);
            run.useBuiltInPatternWhenMissing(); // -i works from any folder
            run.run(pages, countOfPosts_);
            if (!run.unreadable().isEmpty())
                lost_ << tr("parts of posts left out of the index, they cannot be read: %s",
                            {run.unreadable().join(QStringLiteral("; "))});
        } catch (const Cancelled&) {
            err(stoppedAfterCollecting());
            return stopped();
        } catch (const std::exception& error) {
            err(errorMessage(error, translator()));
            return Failure;
        }
        return std::nullopt;
    }

    // Ends the run: what was lost, if anything, said last.
    int finish() const {
        for (const QString& line : lost_)
            err(line);
        // Quiet, the book's path alone is the last line of standard output: for a script to take.
        if (quiet_ && !writtenDocument_.isEmpty())
            out(writtenDocument_);
        return lost_.isEmpty() ? Success : Partial;
    }

    std::function<QString(const QString&)> translator() const {
        return [this](const QString& english) { return tr(english); };
    }

    void setQuiet(bool quiet) { quiet_ = quiet; }
    const Language& language() const { return language_; }

private:
    const VellumoOptions& options_;
    const Streams& streams_;
    Stop* stop_;
    Language language_;
    HttpClient http_;
    ArchiveRead archive_;
    ArchiveCoverage coverage_;             // what the posts collected cover, written with them
    QString savedContent_;                 // the content file, once it is written
    QString writtenDocument_;              // the book, once it is written
    bool archiveFollows_ = false;          // the archive's posts follow content_ as its file holds them
    qint64 postsHeld_ = 0;                 // the posts collected (an archive's with them)
    bool noneChosen_ = false;              // the filters chose no post of an archive for the outputs
    std::unique_ptr<RunLock> contentLock_; // held while the run writes its content file
    Json blogInfo_;                        // the blog's information, from the service
    PostPages pages_;
    std::optional<PostPages> chosen_;
    ContentText content_;
    int32_t countOfPosts_ = 0;
    QStringList lost_; // what the outputs lack
    bool quiet_ = false;
};

// The parser's help, naming the program by its name rather than the path it was started from, with
// the exit statuses, the environment and the files after the options.
QString helpOf(const QCommandLineParser& parser, const Run& run) {
    QString text = parser.helpText().trimmed();
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) {
        const qsizetype lineEnd = text.indexOf(u'\n');
        text.replace(0, lineEnd, text.left(lineEnd).replace(arguments.first(), QStringLiteral("vellumo")));
    }
    // Each closing paragraph under a heading of its own ("Exit status:" on its line, the text indented
    // below), which the manual page, made from this help, turns into its sections.
    for (
        const char* paragraph :
        {"Exit status: 0 done; 1 an error (its message on standard error); 2 a usage error; 3 the outputs "
         "were written, but something was lost (pictures, pages of posts; named on standard error); 129, 130 "
         "or 143 stopped by SIGHUP, SIGINT or SIGTERM (the posts collected are kept for the next run).",
         "Environment: VELLUMO_API_KEY, the user's own API key of the service (else service/apiKey in the "
         "settings file, else the key built in).",
         "Limits: the service allows a key 1,000 requests an hour and 5,000 a day; a request reads at most "
         "20 "
         "posts, so about 20,000 posts an hour and 100,000 a day. A larger blog's first collection takes "
         "more "
         "than a day: when the day's limit stops it, the same command goes on after the time it names.",
         "Files: a stopped collection is journaled in the folder journals of the user's data "
         "($XDG_DATA_HOME/vellumo/vellumo, by default ~/.local/share/vellumo/vellumo), beside the locks that "
         "keep two runs off one blog, and goes on where it stopped when the same command runs again."}) {
        const QString line = run.tr(QString::fromLatin1(paragraph));
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        text += QStringLiteral("\n\n") + line.left(colon + 1) + QStringLiteral("\n  ") + line.mid(colon + 2);
    }
    return text;
}

volatile std::sig_atomic_t lastSignal = 0;
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    lastSignal = number;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

namespace {

// Whether an argument is one of Qt's window options ("-platform", "--style=fusion"); each takes a value.
bool isWindowOption(const QString& argument) {
    if (!argument.startsWith(u'-'))
        return false;
    QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    name = name.left(name.indexOf(u'=') < 0 ? name.size() : name.indexOf(u'='));
    return std::any_of(std::begin(windowOptions), std::end(windowOptions),
                       [&](const char* option) { return name == QLatin1String(option); });
}

} // namespace

// The known option nearest to an unknown one (by the edits between them: a letter added, left out,
// changed, or two swapped), where it is near enough to be the one meant; empty where none is.
QString nearestOption(const QString& typed) {
    const auto distance = [](const QString& a, const QString& b) {
        std::vector<std::vector<qsizetype>> d(std::size_t(a.size()) + 1,
                                              std::vector<qsizetype>(std::size_t(b.size()) + 1));
        for (qsizetype i = 0; i <= a.size(); ++i)
            d[std::size_t(i)][0] = i;
        for (qsizetype j = 0; j <= b.size(); ++j)
            d[0][std::size_t(j)] = j;
        for (qsizetype i = 1; i <= a.size(); ++i)
            for (qsizetype j = 1; j <= b.size(); ++j) {
                const auto at = [&](qsizetype x, qsizetype y) { return d[std::size_t(x)][std::size_t(y)]; };
                qsizetype best = std::min(
                    {at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1)});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    best = std::min(best, at(i - 2, j - 2) + 1);
                d[std::size_t(i)][std::size_t(j)] = best;
            }
        return d.back().back();
    };
    QStringList names = {QStringLiteral("help"), QStringLiteral("version"), QStringLiteral("help-all")};
    for (const CommandOption& option : commandOptions)
        names << QString::fromLatin1(option.name);
    QString best;
    qsizetype bestDistance = (typed.size() >= 5 ? 2 : 1) + 1; // a name within it is the one meant
    for (const QString& name : names)
        if (const qsizetype d = distance(typed.toLower(), name); d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    return best;
}

bool wanted(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(u'-'))
            continue;
        if (!isWindowOption(arguments[i]))
            return true;
        ++i; // a window option's value
    }
    return false;
}

QString helpText(const VellumoOptions& options) {
    Run run(options, {}, nullptr);
    QCommandLineParser parser;
    run.setUp(parser);
    return helpOf(parser, run);
}

void stopOnSignals(Stop& stop) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&stop] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        stop.signal = lastSignal;
        stop.cancellation.request();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr); // the terminal or session went: a stop like any other
}

int run(const QStringList& arguments, const VellumoOptions& options, const Streams& streams, Stop* stop) {
    Run work(options, streams, stop);
    QCommandLineParser parser;
    work.setUp(parser);
    const auto usage = [&](const QString& message) {
        work.err(message);
        work.err(work.tr("more with: %s --help", {QFileInfo(arguments.value(0)).fileName()}));
        return UsageError;
    };
    // Qt's window options mean nothing without a window: passed over, with their values (a script run
    // from cron may carry "-platform offscreen").
    QStringList own;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i > 0 && isWindowOption(arguments[i])) {
            i += arguments[i].contains(u'=') ? 0 : 1;
            continue;
        }
        own << arguments[i];
    }
    if (!parser.parse(own)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return usage(parser.errorText()); // a value missing
        const QString typed =
            (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first();
        const QString nearest = unknown.first().size() > 1 ? nearestOption(unknown.first()) : QString();
        return usage(nearest.isEmpty()
                         ? work.tr("unknown option: %s", {typed})
                         : work.tr("unknown option: %s (did you mean --%s?)", {typed, nearest}));
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        work.out(helpOf(parser, work));
        return Success;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        work.out(QStringLiteral("vellumo ") + QStringLiteral(VELLUMO_VERSION));
        return Success;
    }
    const std::variant<Request, QString> read = work.read(parser);
    if (const QString* message = std::get_if<QString>(&read))
        return usage(*message);
    Request request = std::get<Request>(read);
    work.setQuiet(request.quiet);
    for (const QString& warning : keyWarnings(work.language(), options.settingsWarnings))
        work.err(warning);
    if (const std::optional<int> refused = work.outputsWritable(request))
        return *refused;
    if (const std::optional<int> failed = work.lockContent(request))
        return *failed;
    if (const std::optional<int> failed = work.nameBlog(request))
        return *failed;
    if (const std::optional<int> failed = work.readArchive(request))
        return *failed;
    if (const std::optional<int> failed = work.collect(request))
        return *failed;
    if (const std::optional<int> none = work.refuseNothing(request))
        return *none;
    if (!request.content.isEmpty() && !work.writeContent(request.content))
        return Failure;
    if (work.noneChosen()) {
        work.sayNoneChosen(request);
        return Failure;
    }
    if (!request.docx.isEmpty())
        if (const std::optional<int> failed = work.writeDocument(request))
            return *failed;
    if (!request.index.isEmpty())
        if (const std::optional<int> failed = work.writeIndex(request))
            return *failed;
    return work.finish();
}

} // namespace commandline
