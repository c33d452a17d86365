#include "collect/archive.h"
#include "collect/contentfile.h"
#include "collect/journal.h"
#include "collect/jsonvalue.h"
#include "collect/postcollector.h"
#include "collect/postpages.h"
#include "collect/posttypes.h"
#include "commandline.h"
#include "docxreader.h"
#include "openedurls.h"
#include "sampleservice.h"
#include "util/cancellation.h"
#include "util/cp1252.h"
#include "util/runlock.h"
#include "util/version.h"
#include "vellumomain.h"
#include "wincursorservice.h"
#include "wordindex/indexrun.h"

#include "qtprinters.h"
#include <QAccessible>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int64_t day = 86400;
// 2021-03-10 00:00:00 UTC
constexpr int64_t march10 = 1615334400;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A blog of posts with the given timestamps (nullopt: no timestamp member); ids count from 9007199254740993
// upwards (beyond 2^53) in the order given.
void writeBlog(const QString& blogsDir, const QString& name,
               const std::vector<std::optional<int64_t>>& stamps, const QByteArray& blogExtra = {}) {
    Json posts = Json::array();
    int64_t id = 9007199254740993LL;
    for (const auto& stamp : stamps) {
        Json post;
        post["id"] = id++;
        post["type"] = "text";
        post["post_url"] = "https://" + name.toStdString() + ".tumblr.com/post/" + std::to_string(id - 1);
        if (stamp)
            post["timestamp"] = *stamp;
        post["summary"] = "Post " + std::to_string(id - 1);
        post["body"] = "<p>Käse, Ωμέγα und 😀</p>";
        posts.push_back(post);
    }
    writeFile(blogsDir + u'/' + name + QStringLiteral("/posts.json"),
              QByteArray::fromStdString(posts.dump()));
    if (!blogExtra.isEmpty())
        writeFile(blogsDir + u'/' + name + QStringLiteral("/blog.json"), blogExtra);
}

std::vector<std::optional<int64_t>> dailyPosts(int count, int64_t newest = march10) {
    std::vector<std::optional<int64_t>> stamps;
    for (int i = 0; i < count; ++i)
        stamps.push_back(newest - i * day);
    return stamps;
}

// Every posts request the service received: "n" one asked by the service's next link, "<" one asked
// by time (before), else its offset ("0" from the newest post); with "/limit" where it asked for
// another number than 20. No request may carry `before` with `offset`.
QStringList pageRequests(const sample::Service& service) {
    QStringList requests;
    for (const sample::LoggedRequest& r : service.apiRequests()) {
        if (!r.path.ends_with("/posts"))
            continue;
        EXPECT_FALSE(r.params.count("before") && r.params.count("offset")) << "before with offset";
        QString text = r.params.count("page_number") ? QStringLiteral("n")
                       : r.params.count("before")    ? QStringLiteral("<")
                       : r.params.count("offset")    ? QString::fromStdString(r.params.at("offset"))
                                                     : QStringLiteral("0");
        if (r.params.count("limit") && r.params.at("limit") != "20")
            text += u'/' + QString::fromStdString(r.params.at("limit"));
        requests << text;
    }
    return requests;
}

class Service : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(blogs.isValid());
        Dialogs::reset();
    }
    void TearDown() override {
        if (service)
            service->stop();
        TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
    }

    void startService(std::map<int, sample::FaultKind> faults = {}, int latencyMs = 0,
                      int retryAfterSeconds = 1, const std::function<void(sample::Options&)>& more = {}) {
        sample::Options options;
        if (more)
            more(options);
        options.blogsDir = blogs.path().toStdString();
        options.faults = std::move(faults);
        options.latencyMs = latencyMs;
        options.retryAfterSeconds = retryAfterSeconds;
        service = std::make_unique<sample::Service>(options);
        ASSERT_GT(service->start(0), 0);
    }

    ServiceSettings settings() const {
        // Without a service, an address where nothing answers.
        const QString base =
            service ? QString::fromStdString(service->baseUrl()) : QStringLiteral("http://127.0.0.1:9");
        return {base, QStringLiteral("testkey0123456789"), QStringLiteral(".tumblr.com")};
    }

    std::unique_ptr<TtfVellumo> window(const QString& language = QStringLiteral("en"),
                                       RetryPolicy retry = RetryPolicy{3, 1, 1}, bool journal = false) {
        TtfVellumo::Options options;
        if (journal)
            options.journalDir = journals.path();
        options.osLanguageCode = language;
        options.service = settings();
        options.retry = retry;
        options.clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7)));
        auto w = std::make_unique<TtfVellumo>(options);
        w->show();
        return w;
    }

    // Collects through the core with the window's hooks replaced by recorders.
    struct Run {
        QStringList progress;
        QStringList texts;
        std::vector<Json> pages;
        QStringList waits;
        QList<int> countdown;
        QList<int> daysCovered; // with days asked for: before each page, the days covered so far
        int daysAskedFor = 0;
        int barMaximum = -1;
        int32_t count = 0;
        QString error;
        QStringList ties; // seconds whose posts could not all be reached
    };
    Run collect(const QString& blog, const QString& countText, QDate from = QDate(1970, 1, 1),
                QDate to = QDate(2050, 12, 31), QDate today = QDate()) {
        Run run;
        PostCollector::Hooks hooks;
        hooks.progress = [&](int offset, int total, int percent) {
            run.progress << QStringLiteral("%1 of %2 (%3%)").arg(offset).arg(total).arg(percent);
        };
        hooks.waiting = [&](int seconds, int status) {
            run.waits << QStringLiteral("%1:%2").arg(status).arg(seconds);
        };
        hooks.countdown = [&](int left) { run.countdown << left; };
        hooks.progressDays = [&](int covered, int days, int) {
            run.daysCovered << covered;
            run.daysAskedFor = days;
        };
        hooks.progressRange = [&](int, int max) { run.barMaximum = max; };
        hooks.appendText = [&](const QString& text) { run.texts << text; };
        hooks.appendPage = [&](Json&& page) { run.pages.push_back(std::move(page)); };
        HttpClient http;
        PostCollector collector(http, settings(), hooks, retry);
        try {
            collector.collect({blog, Selection{countText, from, to}, today}, run.count);
        } catch (const std::exception& e) {
            run.error = QString::fromUtf8(e.what());
        }
        run.ties = collector.tiesMissed();
        return run;
    }

    // A continued collection of a blog of one post a day (dailyPosts) asked for what was published
    // since, with one look from the newest post, and then only for the posts older than those kept:
    // 19 new a page.
    void expectContinuedAfter(int kept, int posts) const {
        const QStringList asked = pageRequests(*service);
        ASSERT_GE(asked.size(), 2);
        EXPECT_EQ(asked.first(), "0");
        const sample::LoggedRequest goOn = service->apiRequests().at(2); // the info, the look, then on
        ASSERT_TRUE(goOn.params.count("before"));
        EXPECT_EQ(std::stoll(goOn.params.at("before")), march10 - (kept - 1) * day + 1);
        EXPECT_LE(asked.size(), 1 + (posts - kept + 18) / 19 + 2);
    }

    QTemporaryDir blogs;
    QTemporaryDir journals;
    std::unique_ptr<sample::Service> service;
    RetryPolicy retry = RetryPolicy{3, 1, 1}; // of collect()
};

TEST_F(Service, RequestsFollowThePostCount) {
    struct Row {
        QString countText;
        int total; // -1: the blog info has no total
        QStringList requests;
        int32_t aimedAt;
        int kept;
    };
    // Pages are asked for by the service's next link ("n"), each post kept once; where a page has no
    // link, by time ("<": the posts before the oldest one kept, and that one's second again), which
    // ends at a page that brings nothing older.
    const Row rows[] = {
        {"0", 45, {"0", "n", "n"}, 45, 45},
        {"0", 40, {"0", "n"}, 40, 40},
        {"0", 20, {"0", "<"}, 20, 20},
        {"0", 0, {}, 0, 0},
        {"0", -1, {}, -1, 0},
        {"7", 45, {"0/7"}, 7, 7},
        {"25", 45, {"0", "n/5"}, 25, 25}, // the 5 posts still wanted
        {"-45", 100, {"40", "n", "n"}, 100, 60},
        {"-100", 100, {}, 100, 0},
        {"abc", 45, {}, 0, 0},
        {"00", 45, {}, 0, 0},
        {" 0", 45, {}, 0, 0},
        {"30", 12, {"0", "</19"}, 30, 12}, // beyond the blog's end: nothing more, no trace
    };
    startService();
    int blogNumber = 0;
    for (const Row& row : rows) {
        const QString name = QStringLiteral("blog%1").arg(++blogNumber);
        writeBlog(blogs.path(), name, dailyPosts(std::max(row.total, 0)),
                  row.total < 0 ? QByteArray(R"({"total_posts": null})") : QByteArray());
        service->resetLog();
        const Run run = collect(name, row.countText);
        EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
        EXPECT_EQ(pageRequests(*service), row.requests)
            << "count " << row.countText.toStdString() << ", total " << row.total;
        EXPECT_EQ(run.count, row.aimedAt) << row.countText.toStdString();
        int kept = 0;
        for (const Json& page : run.pages)
            kept += static_cast<int>(page["response"]["posts"].size());
        EXPECT_EQ(kept, row.kept) << row.countText.toStdString();
        for (const sample::LoggedRequest& r : service->apiRequests())
            EXPECT_EQ(r.params.at("api_key"), "testkey0123456789");
    }
}

TEST_F(Service, ProgressTextsRoundHalvesToEven) {
    startService();
    writeBlog(blogs.path(), "fortyfive", dailyPosts(45));
    // Before each request: the posts collected so far.
    EXPECT_EQ(collect("fortyfive", "0").progress,
              QStringList({"0 of 45 (0%)", "20 of 45 (44%)", "40 of 45 (89%)", "45 of 45 (100%)"}));
    EXPECT_EQ(PostCollector::progressPercent(1, 8), 12);    // 12.5
    EXPECT_EQ(PostCollector::progressPercent(27, 200), 14); // 13.5
    EXPECT_EQ(PostCollector::progressPercent(5, 200), 2);   // 2.5
}

TEST_F(Service, DateFilterKeepsWholeUtcDaysInclusive) {
    startService();
    const int64_t march9Late = march10 - day + 23 * 3600 + 30 * 60; // 2021-03-09 23:30 UTC
    writeBlog(blogs.path(), "days",
              {march10 + day, march10 + 12 * 3600, march10, march9Late, march10 - 2 * day, std::nullopt});
    struct Case {
        QDate from;
        QDate to;
        QList<int> kept; // positions in the list above
    };
    const Case cases[] = {
        {QDate(2021, 3, 10), QDate(2021, 3, 10), {1, 2}},
        {QDate(2021, 3, 9), QDate(2021, 3, 9), {3}},
        {QDate(2021, 3, 9), QDate(2021, 3, 11), {0, 1, 2, 3}},
        {QDate(1970, 1, 1), QDate(2050, 12, 31), {0, 1, 2, 3, 4, 5}},
        {QDate(1970, 1, 2), QDate(2050, 12, 31), {0, 1, 2, 3, 4}}, // no timestamp counts as 1970-01-01
        {QDate(2022, 1, 1), QDate(2022, 12, 31), {}},
    };
    for (const Case& c : cases) {
        const Run run = collect("days", "0", c.from, c.to);
        ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
        QList<int> kept;
        for (const Json& page : run.pages)
            for (const Json& post : page["response"]["posts"])
                kept << static_cast<int>(post["id"].get<int64_t>() - 9007199254740993LL);
        EXPECT_EQ(kept, c.kept) << c.from.toString().toStdString() << " to " << c.to.toString().toStdString();
        EXPECT_EQ(run.pages.size(), c.kept.isEmpty() ? 0u : 1u);
        EXPECT_EQ(run.texts.size(), run.pages.size());
    }
}

TEST_F(Service, PagesWithoutKeptPostsLeaveNoTrace) {
    startService();
    // 45 posts, one a day: page 1 runs from 2021-03-10 back to 02-19, page 2 from 02-18 back to 01-30,
    // page 3 from 01-29 to 01-25.
    writeBlog(blogs.path(), "pages", dailyPosts(45));
    const Run run = collect("pages", "0", QDate(2021, 1, 1), QDate(2021, 2, 9));
    ASSERT_TRUE(run.error.isEmpty());
    ASSERT_EQ(run.pages.size(), 2u);
    EXPECT_EQ(run.pages[0]["response"]["posts"].size(), 11u);
    EXPECT_EQ(run.pages[1]["response"]["posts"].size(), 5u);
    EXPECT_EQ(run.texts.size(), 2u);
    EXPECT_EQ(run.pages[0]["response"]["total_posts"], 45); // the rest of the document stays
}

// While a collection runs, the bar and the text under it tell the same number ("0 of 62 posts
// collected (0%)" stood while the bar was a third full).
TEST_F(Service, TheBarAndItsTextAgree) {
    writeBlog(blogs.path(), "paced", dailyPosts(200));
    startService({}, 40);
    auto w = window();
    w->teBlogPrefix->setText("paced");
    static const QRegularExpression said("^collecting: (\\d+) of 200 posts collected");
    int looks = 0, apart = 0, moved = 0;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        const auto match = said.match(w->laProgress->text());
        if (!match.hasMatch())
            return;
        ++looks;
        moved += match.captured(1).toInt() > 0 ? 1 : 0;
        if (match.captured(1).toInt() != w->pgbLoad->value())
            ++apart;
    });
    look.start();
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    look.stop();
    EXPECT_EQ(w->fCountOfPosts, 200);
    EXPECT_GT(moved, 3); // seen on the way, not only at the start
    EXPECT_EQ(apart, 0) << apart << " of " << looks << " looks";
}

TEST_F(Service, WindowCollectsAndEndsOnTheDocumentTab) {
    startService();
    writeBlog(blogs.path(), "fortyfive", dailyPosts(45));
    auto w = window();
    // Nothing to write yet: the document button says so instead of writing an empty book.
    EXPECT_FALSE(w->sbSaveWordDocument->isEnabled());
    EXPECT_EQ(w->sbSaveWordDocument->toolTip(),
              "create word document\nno posts to write yet: collect them first with the magnifier");
    EXPECT_EQ(w->sbSaveWordDocument->accessibleDescription(),
              "no posts to write yet: collect them first with the magnifier");
    w->teBlogPrefix->setText("fortyfive");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    EXPECT_TRUE(Dialogs::shown().isEmpty()) << Dialogs::shown().value(0).text.toStdString();
    EXPECT_EQ(w->fListOfJSONValue.size(), 3u);
    EXPECT_EQ(w->fCountOfPosts, 45);
    EXPECT_EQ(w->tabControlVellumo->currentWidget(), w->tabWordDocument);
    EXPECT_EQ(w->focusWidget(), w->sbSaveWordDocument); // the next step, with a visible focus
    EXPECT_TRUE(w->sbSaveWordDocument->isEnabled());
    EXPECT_EQ(w->sbSaveWordDocument->toolTip(), "create word document");
    EXPECT_EQ(w->sbSaveWordDocument->accessibleDescription(), "");
    // The result, in the status lines of both tabs and in the notice a screen reader speaks.
    for (const QLabel* said : {w->laProgress, w->laCreateWordDocument, w->laNotice})
        EXPECT_EQ(said->text(), "45 posts collected") << said->objectName().toStdString();
    EXPECT_FALSE(w->laNotice->isHidden());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w->laNotice)->role(), QAccessible::Notification);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w->laNotice)->text(QAccessible::Name),
              "45 posts collected");
    EXPECT_EQ(w->pgbLoad->maximum(), 45);
    EXPECT_EQ(w->pgbLoad->value(), 45); // every post collected
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w->sbSearch->isEnabled());
    // Three formatted arrays, one after the other, each valid JSON.
    const QString memo = w->rawDataText();
    const QStringList arrays = memo.split(QStringLiteral("]\n["));
    EXPECT_EQ(arrays.size(), 3);
    EXPECT_TRUE(memo.startsWith(u'[') && memo.endsWith(QStringLiteral("]\n")));
    EXPECT_TRUE(memo.contains(QStringLiteral("Käse, Ωμέγα und 😀")));

    // A second collection replaces the first.
    w->tePostCountRequest->setText("7");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    ASSERT_EQ(w->fListOfJSONValue.size(), 1u);
    EXPECT_EQ(w->fListOfJSONValue.at(0)["response"]["posts"].size(), 7u);
    EXPECT_EQ(w->fCountOfPosts, 7);
    EXPECT_EQ(w->laCreateWordDocument->text(), "7 posts collected");

    // A collection that fails leaves nothing to write: the button is disabled again.
    w->teBlogPrefix->setText("nobody");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Warning).size(), 1);
    EXPECT_TRUE(w->rawDataText().isEmpty());
    EXPECT_FALSE(w->sbSaveWordDocument->isEnabled());
    EXPECT_EQ(w->laCreateWordDocument->text(), "press button to create word document");
    EXPECT_EQ(w->pgbLoad->value(), w->pgbLoad->minimum()); // not full from the collection before
}

// The document written, its message offers to open it or its folder; each through the desktop's
// handler of files.
TEST_F(Service, TheWrittenDocumentIsOfferedToOpen) {
    startService();
    writeBlog(blogs.path(), "three", dailyPosts(3));
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    for (const char* language : {"en", "de"}) {
        auto w = window(QString::fromLatin1(language));
        w->teBlogPrefix->setText("three");
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        QTemporaryDir out;
        const QString book = out.filePath("three.docx");
        for (const int chosen : {0, 1, Dialogs::closed}) {
            Dialogs::reset();
            opened.urls.clear();
            Dialogs::setNextOffer(chosen);
            w->createWordDocument(book);
            ASSERT_EQ(Dialogs::shown().size(), 1) << language;
            const Dialogs::Shown offer = Dialogs::shown().first();
            EXPECT_EQ(offer.kind, Dialogs::Kind::Offer);
            EXPECT_TRUE(offer.text.contains(book)) << offer.text.toStdString();
            EXPECT_EQ(offer.filters, std::string(language) == "en"
                                         ? QStringList({"open it", "show folder"})
                                         : QStringList({"öffnen", "Ordner zeigen"}));
            EXPECT_EQ(w->laNotice->text(), offer.text);
            const QList<QUrl> wanted = chosen == 0   ? QList<QUrl>{QUrl::fromLocalFile(book)}
                                       : chosen == 1 ? QList<QUrl>{QUrl::fromLocalFile(out.path())}
                                                     : QList<QUrl>{};
            EXPECT_EQ(opened.urls, wanted) << language << " " << chosen;
        }
    }
}

TEST_F(Service, WindowMessagesInEachLanguage) {
    startService();
    for (const auto& [language, message, failed, noBlog] :
         {std::tuple{"de", "Bitte geben Sie den Namen des Blogs ein.",
                     "Das Laden der Beiträge ist fehlgeschlagen.", "es gibt keinen Blog namens nobody"},
          std::tuple{"en", "Please enter the name of a blog.", "loading posts failed",
                     "there is no blog named nobody"}}) {
        Dialogs::reset();
        service->resetLog();
        auto w = window(QString::fromLatin1(language));
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Message), QStringList({QString::fromUtf8(message)}));
        EXPECT_EQ(service->apiRequests().size(), 0u);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // A blog that does not exist: one message, in words.
        Dialogs::reset();
        w->teBlogPrefix->setText("nobody");
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        // Failures look like failures: the warning icon.
        EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Warning),
                  QStringList({QString::fromUtf8(failed) + "\n\n" + QString::fromUtf8(noBlog)}));

        // A service that cannot be reached: one message, in words.
        Dialogs::reset();
        TtfVellumo::Options unreachable;
        unreachable.osLanguageCode = QString::fromLatin1(language);
        unreachable.service = settings();
        unreachable.service.apiHost = QStringLiteral("http://127.0.0.1:9"); // nothing listens there
        TtfVellumo offline(unreachable);
        offline.teBlogPrefix->setText("somebody");
        QTest::mouseClick(offline.sbSearch, Qt::LeftButton);
        const QStringList said = Dialogs::shownTexts(Dialogs::Kind::Warning);
        ASSERT_EQ(said.size(), 1) << said.join('|').toStdString();
        EXPECT_TRUE(
            said[0].startsWith(QString::fromUtf8(failed) + "\n\n" +
                               (QLatin1String(language) == u"de" ? "der Dienst ist nicht erreichbar ("
                                                                 : "the service cannot be reached (")))
            << said[0].toStdString();
        EXPECT_EQ(w->tabControlVellumo->currentWidget(), w->tabConfiguration);
    }
}

TEST_F(Service, EveryAddedTextSpeaksTheWindowsLanguage) {
    writeBlog(blogs.path(), "busy", dailyPosts(3));
    startService();
    for (const auto& [language, waiting, notJson] :
         {std::tuple{"de", "Grenze des Dienstes erreicht: weiter in 00:01",
                     "Das Laden der Beiträge ist fehlgeschlagen.\n\nDie Blog-Informationen sind kein JSON"},
          std::tuple{"en", "service limit reached: continuing in 00:01",
                     "loading posts failed\n\nthe blog information is not JSON"}}) {
        auto w = window(QString::fromLatin1(language));
        w->teBlogPrefix->setText("busy");
        service->resetLog(); // faults count the requests from here
        service->setFaults({{1, sample::FaultKind::Status429}});
        QString shownWhileWaiting;
        QTimer::singleShot(500, [&] { shownWhileWaiting = w->laProgress->text(); });
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        EXPECT_EQ(shownWhileWaiting, QString::fromUtf8(waiting));

        Dialogs::reset();
        service->resetLog();
        service->setFaults({{1, sample::FaultKind::NonJson}});
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        ASSERT_FALSE(Dialogs::shownTexts(Dialogs::Kind::Warning).isEmpty());
        EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Warning).first(), QString::fromUtf8(notJson));
    }
}

TEST_F(Service, BarsWithNothingToCountStayEmpty) {
    writeBlog(blogs.path(), "empty", {});
    startService();
    auto w = window();
    w->teBlogPrefix->setText("empty");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton); // a total of 0 posts
    QTemporaryDir dir;
    w->createWordDocument(dir.filePath("nothing.docx"));
    Dialogs::setNextDirectoryCancel();
    QTest::mouseClick(w->sbIndexOfWordsCreate, Qt::LeftButton);
    for (const QProgressBar* bar : {w->pgbLoad, w->pgWordDocument, w->pgIndexOfWords}) {
        // A range of zero width would show the busy stripes.
        EXPECT_LT(bar->minimum(), bar->maximum()) << bar->objectName().toStdString();
        EXPECT_EQ(bar->value(), bar->minimum()) << bar->objectName().toStdString();
    }
}

TEST(Collector, APostThatArrivesAgainIsKeptOnce) {
    // The blog gained a post during the collection: the next page begins with the last one again.
    std::vector<Json> pages;
    PostCollector::Hooks hooks;
    hooks.appendPage = [&](Json&& page) { pages.push_back(std::move(page)); };
    HttpClient http;
    PostCollector collector(
        http, {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("k"), QStringLiteral(".tumblr.com")},
        hooks);
    const auto answer = [](std::initializer_list<int64_t> ids) {
        Json posts = Json::array();
        for (const int64_t id : ids)
            posts.push_back({{"id", id}, {"type", "text"}, {"timestamp", march10 - id * day}});
        HttpResponse response;
        response.status = 200;
        response.body = QByteArray::fromStdString(Json{{"response", {{"posts", posts}}}}.dump());
        return response;
    };
    for (const auto& ids : {std::initializer_list<int64_t>{1, 2, 3}, {3, 4, 5}, {5}})
        collector.RESTRequestAfterExecute(answer(ids), Selection{});
    QList<int64_t> kept;
    for (const Json& page : pages)
        for (const Json& post : page["response"]["posts"])
            kept << post["id"].get<int64_t>();
    EXPECT_EQ(kept, QList<int64_t>({1, 2, 3, 4, 5}));
    EXPECT_EQ(pages.size(), 2u); // a page of nothing new hands nothing over
}

TEST(Collector, RetryAfterInSecondsOrAsAnHttpDate) {
    const QDateTime now(QDate(2015, 10, 21), QTime(7, 27, 30), Qt::UTC);
    struct Case {
        QByteArray retryAfter;
        QByteArray reset;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"120", "", 120},
        {"Wed, 21 Oct 2015 07:28:00 GMT", "", 30}, // the form HTTP prefers
        {"Wednesday, 21-Oct-15 07:29:00 GMT", "", 90},
        {"Wed Oct 21 07:28:10 2015", "", 40},
        {"Wed, 21 Oct 2015 07:00:00 GMT", "", 0}, // already past
        {"soon", "7", 7},
        {"", "", std::nullopt},
        {"Wed, 21 Oct 2015 09:28:00 +0200", "", 30}, // a zone of its own
        {"-5", "", 0},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        if (!c.retryAfter.isEmpty())
            response.headers.append({"Retry-After", c.retryAfter});
        if (!c.reset.isEmpty())
            response.headers.append({"X-Ratelimit-Perhour-Reset", c.reset});
        EXPECT_EQ(askedWait(response, now), c.expected) << c.retryAfter.toStdString();
    }
}

TEST_F(Service, QuittingTheApplicationDuringARequestEndsQuietly) {
    writeBlog(blogs.path(), "slow", dailyPosts(30));
    startService({}, 2000);
    auto w = window();
    w->teBlogPrefix->setText("slow");
    // Every event loop is left, the local one waiting for the answer included.
    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(Dialogs::shown().isEmpty());
    EXPECT_TRUE(w->sbSearch->isEnabled());
    // The application's own loop runs again (and the aborted request is cleaned up there); the window
    // works as before.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    service->stop();
    service.reset();
    writeBlog(blogs.path(), "quick", dailyPosts(3));
    startService();
    w = window();
    w->teBlogPrefix->setText("quick");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    EXPECT_EQ(w->fListOfJSONValue.size(), 1u);
}

// The real page's next link, as the service wrote it, is the query of the page after it.
TEST(RealPages, TheNextLinkOfARealPageIsFollowedAsItStands) {
    Json page;
    ASSERT_TRUE(
        parseJson(readAll(QStringLiteral(VELLUMO_FIXTURES_DIR "/posts-page-2019.json")).toStdString(), page));
    const std::optional<QueryItems> next = nextPageQuery(page);
    ASSERT_TRUE(next);
    const ServiceSettings service{"https://api.example", "key12345678", ".tumblr.com"};
    HttpClient http;
    PostCollector collector(http, service, {});
    EXPECT_EQ(collector.nextPageUrl("engineering", *next, std::nullopt).toString(),
              "https://api.example/v2/blog/engineering.tumblr.com/posts?api_key=key12345678&notes_info=true&"
              "reblog_info=true&offset=20&limit=20&page_number=2");
    Json page2016;
    ASSERT_TRUE(parseJson(readAll(QStringLiteral(VELLUMO_FIXTURES_DIR "/posts-page-2016.json")).toStdString(),
                          page2016));
    EXPECT_FALSE(nextPageQuery(page2016)); // a page without links: the walk goes on by time
}

TEST_F(Service, HostileAnswersEndWithAClearMessageOrAreHandled) {
    writeBlog(blogs.path(), "plain", dailyPosts(30));
    writeBlog(blogs.path(), "minus", dailyPosts(3), R"({"total_posts": -1})");
    writeBlog(blogs.path(), "huge", dailyPosts(3), R"({"total_posts": 1000000000000})");
    writeBlog(blogs.path(), "words", dailyPosts(3), R"({"total_posts": "many"})");
    writeBlog(blogs.path(), "endless", {}, R"({"total_posts": 2147483647})");
    writeBlog(blogs.path(), "fewer", dailyPosts(25), R"({"total_posts": 45})");
    startService();
    const QString posts = QString::fromStdString(service->baseUrl()) + "/v2/blog/plain.tumblr.com/posts";
    struct Case {
        const char* blog;
        std::map<int, sample::FaultKind> faults;
        QString error; // a start of the message; empty: no error
        std::size_t pages;
        QStringList requests;
    };
    const Case cases[] = {
        {"minus", {}, "", 0, {}},
        {"huge", {}, "the blog's number of posts is out of range: 1000000000000", 0, {}},
        {"words", {}, "the blog's number of posts is not an integer: many", 0, {}},
        {"endless", {}, "", 0, {"0"}}, // an empty page: the blog has no more
        {"fewer", {}, "", 2, {"0", "n"}},
        {"plain",
         {{2, sample::FaultKind::PostsNotArray}},
         "the value at response.posts is not an array",
         0,
         {"0"}},
        {"plain",
         {{3, sample::FaultKind::DeepNesting}},
         "the answer from " + posts + " is nested deeper than 512 levels",
         1,
         {"0", "n"}},
        {"plain",
         {{1, sample::FaultKind::Oversized}},
         "the answer from " + QString::fromStdString(service->baseUrl()) +
             "/v2/blog/plain.tumblr.com/info is larger than 64 MiB",
         0,
         {}},
        // Redirects away from the web are not followed.
        {"plain", {{2, sample::FaultKind::RedirectFile}}, "302 Found", 0, {"0"}},
        {"plain", {{2, sample::FaultKind::RedirectFtp}}, "302 Found", 0, {"0"}},
    };
    for (const Case& c : cases) {
        service->resetLog();
        service->setFaults(c.faults);
        const Run run = collect(QString::fromLatin1(c.blog), "0");
        const QString what = QString::fromLatin1(c.blog) + " " + c.error;
        if (c.error.isEmpty())
            EXPECT_TRUE(run.error.isEmpty()) << what.toStdString() << ": " << run.error.toStdString();
        else
            EXPECT_TRUE(run.error.startsWith(c.error))
                << what.toStdString() << ": " << run.error.toStdString();
        EXPECT_EQ(run.pages.size(), c.pages) << what.toStdString();
        EXPECT_EQ(pageRequests(*service), c.requests) << what.toStdString();
    }

    // An answer that trickles in: the time-out covers the whole request.
    service->resetLog();
    service->setFaults({{1, sample::FaultKind::Trickle}});
    HttpClient http;
    HttpOptions options;
    options.timeoutMs = 1000;
    QElapsedTimer timer;
    timer.start();
    try {
        http.get(QUrl(posts + "?api_key=k"), options);
        ADD_FAILURE() << "a trickling answer was taken";
    } catch (const HttpError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), posts + ": no answer within 1 seconds");
    }
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST(Json, DeepNestingIsRefusedAndTimestampsOutOfRangeCountAsMissing) {
    Json out;
    JsonParse result = JsonParse::Ok;
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parseJson(nested(maxJsonDepth), out, &result));
    EXPECT_FALSE(parseJson(nested(maxJsonDepth + 1), out, &result));
    EXPECT_EQ(result, JsonParse::TooDeep);
    EXPECT_FALSE(parseJson(nested(100000), out, &result));
    EXPECT_EQ(result, JsonParse::TooDeep);
    EXPECT_FALSE(parseJson("{", out, &result));
    EXPECT_EQ(result, JsonParse::NotJson);
    // The formatted text of the deepest page stays within a fixed multiple of its size: every bracket
    // costs at most two indentations of maxIndentLevels steps and a line break.
    ASSERT_TRUE(parseJson(nested(maxJsonDepth), out));
    EXPECT_LT(formattedJsonText(out).size(), (4 * maxIndentLevels + 4) * 2 * maxJsonDepth);

    struct Case {
        const char* post;
        int64_t seconds;
    };
    for (const Case& c :
         {Case{R"({"timestamp":1615334400})", 1615334400}, Case{R"({"timestamp":1615334400.0})", 1615334400},
          Case{R"({"timestamp":9223372036854775807})", 0}, Case{R"({"timestamp":18446744073709551615})", 0},
          Case{R"({"timestamp":-5})", 0}, Case{R"({"timestamp":"1615334400"})", 0},
          Case{R"({"timestamp":1.5})", 0}, Case{R"({"timestamp":1e300})", 0},
          Case{R"({"timestamp":null})", 0}, Case{R"({})", 0}, Case{R"([1])", 0}}) {
        ASSERT_TRUE(parseJson(c.post, out)) << c.post;
        EXPECT_EQ(postTimestamp(out), c.seconds) << c.post;
    }
    EXPECT_EQ(
        DateTimeToQDateTime(UnixDateTimeToDateTime(std::numeric_limits<int64_t>::max())).toSecsSinceEpoch(),
        0);
    EXPECT_EQ(DateTimeToQDateTime(std::numeric_limits<double>::infinity()).toSecsSinceEpoch(), 0);
}

TEST_F(Service, FaultsEndWithTheirMessageAndKeepEarlierPages) {
    struct Case {
        std::map<int, sample::FaultKind> faults; // request 1 is the blog info
        QString firstMessage;                    // empty: no error
        size_t pagesKept;
        QStringList waits;
    };
    using F = sample::FaultKind;
    const Case cases[] = {
        {{{3, F::Status404}}, "loading posts failed\n\nthere is no blog named faulty", 1, {}},
        {{{3, F::Status401}},
         "loading posts failed\n\nthe service does not accept the API key (VELLUMO_API_KEY or service/apiKey "
         "in "
         "the settings file): 401 Unauthorized: Got an error. Try again.",
         1,
         {}},
        {{{3, F::Status429}}, "", 3, {"429:1"}},
        {{{2, F::Status429Reset}}, "", 3, {"429:1"}},
        {{{3, F::Status500}, {4, F::Status500}}, "", 3, {"500:1", "500:1"}},
        {{{3, F::Status500}, {4, F::Status500}, {5, F::Status500}},
         "loading posts failed\n\n500 Internal Server Error: Something broke.",
         1,
         {"500:1", "500:1"}},
        {{{1, F::NonJson}}, "loading posts failed\n\nthe blog information is not JSON", 0, {}},
        {{{3, F::Truncated}}, "", 1, {}},
        {{{3, F::LoneSurrogate}}, "", 3, {}},
    };
    for (const Case& c : cases) {
        writeBlog(blogs.path(), "faulty", dailyPosts(45));
        startService(c.faults);
        Dialogs::reset();
        auto w = window();
        QStringList waits;
        w->teBlogPrefix->setText("faulty");
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        const QStringList messages = Dialogs::shownTexts(Dialogs::Kind::Warning);
        const std::string label = QString::number(static_cast<int>(c.faults.begin()->second)).toStdString();
        if (c.faults.begin()->second == F::Truncated) {
            // The address is named, the API key is not.
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].startsWith("loading posts failed\n\nhttp://127.0.0.1:"))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains("/v2/blog/faulty.tumblr.com/posts"));
            EXPECT_FALSE(messages[0].contains("testkey"));
        } else if (c.firstMessage.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << label << ": " << messages.join('|').toStdString();
        } else {
            EXPECT_EQ(messages.value(0), c.firstMessage) << label;
        }
        EXPECT_EQ(w->fListOfJSONValue.size(), c.pagesKept) << label;
        // With pages kept the end state is that of success; without, no second message: one failure,
        // one message.
        EXPECT_EQ(w->tabControlVellumo->currentWidget() == w->tabWordDocument, c.pagesKept > 0) << label;
        EXPECT_LE(messages.size(), 1) << label << ": " << messages.join('|').toStdString();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << label;
        EXPECT_TRUE(w->sbSearch->isEnabled());
        service->stop();
    }
}

TEST_F(Service, RetriesShowTheWaitAndRecoverEveryPost) {
    writeBlog(blogs.path(), "busy", dailyPosts(45));
    startService({{3, sample::FaultKind::Status429}});
    const Run run = collect("busy", "0");
    EXPECT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    EXPECT_EQ(run.waits, QStringList({"429:1"}));
    EXPECT_EQ(pageRequests(*service), QStringList({"0", "n", "n", "n"})); // the second page twice
    ASSERT_EQ(run.pages.size(), 3u);
    EXPECT_EQ(run.pages[1]["response"]["posts"].size(), 20u);
}

TEST_F(Service, LoneSurrogateBecomesReplacementCharacter) {
    writeBlog(blogs.path(), "halves", dailyPosts(3));
    startService({{2, sample::FaultKind::LoneSurrogate}});
    const Run run = collect("halves", "0");
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_EQ(QString::fromStdString(run.pages[0]["response"]["posts"][0]["summary"].get<std::string>()),
              QString::fromUtf16(u"\uFFFD lone half: Post 9007199254740993"));
}

TEST_F(Service, NonJsonPageGoesToTheMemoAndTheCollectionGoesOn) {
    writeBlog(blogs.path(), "mixed", dailyPosts(45));
    // Once: the page is asked for again at once, and nothing is lost.
    startService({{3, sample::FaultKind::NonJson}});
    auto w = window();
    w->teBlogPrefix->setText("mixed");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    // The user is told which page was not JSON (by its cursor, without the key).
    const QRegularExpression named("^pages of posts that were not JSON, kept as text: 1 \\(" +
                                   QRegularExpression::escape(QString::fromStdString(service->baseUrl())) +
                                   "/v2/blog/mixed.tumblr.com/posts\\?offset=20&page_number=c[0-9a-f]+\\)$");
    QStringList warnings = Dialogs::shownTexts(Dialogs::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(named.match(warnings[0]).hasMatch()) << warnings[0].toStdString();
    EXPECT_FALSE(warnings[0].contains("testkey")); // never the key
    EXPECT_EQ(w->fListOfJSONValue.size(), 3u);
    EXPECT_EQ(w->fListOfJSONValue.postCount(), 45);
    EXPECT_TRUE(w->rawDataText().contains("<h1>Service temporarily unavailable</h1>"));
    EXPECT_EQ(pageRequests(*service), QStringList({"0", "n", "n", "n"}));

    // A page that stays broken is given up after a few tries: the posts before it are kept, and the
    // user is told that the next run asks for the rest again.
    service->stop();
    startService({{3, sample::FaultKind::NonJson},
                  {4, sample::FaultKind::NonJson},
                  {5, sample::FaultKind::NonJson},
                  {6, sample::FaultKind::NonJson}});
    Dialogs::reset();
    w = window();
    w->teBlogPrefix->setText("mixed");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    warnings = Dialogs::shownTexts(Dialogs::Kind::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("pages of posts that were not JSON, kept as text: 4 ("));
    EXPECT_TRUE(
        warnings[0].endsWith("\n\n1 pages of posts could not be read: the next run asks for them again"))
        << warnings[0].toStdString();
    EXPECT_EQ(w->fListOfJSONValue.postCount(), 20);
    EXPECT_EQ(pageRequests(*service), QStringList({"0", "n", "n", "n", "n"}));
}

TEST_F(Service, ADateFilterAsksOnlyForThePagesOfItsDays) {
    // One post a day from 13.12.2016 back over 4,000 days (to 2006); only 2010 is asked for.
    const int64_t newest = QDateTime(QDate(2016, 12, 13), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    writeBlog(blogs.path(), "decade", dailyPosts(4000, newest));
    startService();
    const Run year = collect("decade", "0", QDate(2010, 1, 1), QDate(2010, 12, 31), QDate(2026, 12, 12));
    ASSERT_TRUE(year.error.isEmpty()) << year.error.toStdString();
    const QStringList asked = pageRequests(*service);
    // 365 posts, 20 a page: 19 pages, the last of them the one that reaches 2009. The first asks for
    // the posts before the year's end, the others by the service's next link.
    EXPECT_EQ(asked.size(), 19);
    const int64_t endOfTheYear = QDateTime(QDate(2011, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const auto requests = service->apiRequests();
    ASSERT_EQ(requests.at(1).params.at("before"), std::to_string(endOfTheYear));
    EXPECT_EQ(asked.mid(1), QStringList(asked.size() - 1, QStringLiteral("n")));
    // Exactly the posts of the year, newest first.
    QList<QDate> days;
    for (const Json& page : year.pages)
        for (const Json& post : page["response"]["posts"])
            days << QDateTime::fromSecsSinceEpoch(post["timestamp"].get<int64_t>(), Qt::UTC).date();
    ASSERT_EQ(days.size(), 365);
    EXPECT_EQ(days.first(), QDate(2010, 12, 31));
    EXPECT_EQ(days.last(), QDate(2010, 1, 1));
    // The progress counts the year's days, page by page from its last day back (20 a page here).
    EXPECT_EQ(year.daysAskedFor, 365);
    EXPECT_EQ(year.barMaximum, 365);
    EXPECT_TRUE(year.progress.isEmpty());
    ASSERT_EQ(year.daysCovered.size(), asked.size() + 1); // and where it ended
    EXPECT_EQ(year.daysCovered.first(), 0);
    for (qsizetype i = 1; i < year.daysCovered.size(); ++i)
        EXPECT_EQ(year.daysCovered[i], std::min(365, 20 * int(i) - 1))
            << i; // to the day of a page's last post
    EXPECT_EQ(year.daysCovered.last(), 365);
    // A count of the latest posts keeps counting from the newest post: no "before" to begin with.
    service->resetLog();
    collect("decade", "40", QDate(2010, 1, 1), QDate(2010, 12, 31), QDate(2026, 12, 12));
    EXPECT_EQ(pageRequests(*service).value(0), "0");
}

TEST_F(Service, TheHourlyLimitIsWaitedOutAsLongAsTheServiceSays) {
    writeBlog(blogs.path(), "limited", dailyPosts(100));
    // Three requests a "hour" of 3 seconds.
    startService({}, 0, 1, [](sample::Options& o) {
        o.hourlyLimit = 3;
        o.hourlyResetSeconds = 3;
    });
    const Run run = collect("limited", "0");
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    EXPECT_EQ(run.pages.size(), 5u); // 20 posts a page
    const auto requests = service->apiRequests();
    // Each 429 was answered by a wait as long as it asked, counted down second by second, and no
    // request went out before the window of the limit had ended.
    EXPECT_GE(run.waits.size(), 1);
    ASSERT_GE(run.countdown.size(), 2);
    EXPECT_GE(run.countdown.first(), 2);
    for (qsizetype i = 1; i < run.countdown.size(); ++i) // a second at a time, down to 1, for each wait
        EXPECT_TRUE(run.countdown[i] == run.countdown[i - 1] - 1 || run.countdown[i - 1] == 1);
    int limited = 0;
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        if (requests[i].retryAfter < 0)
            continue;
        ++limited;
        // Retry-After is the rest of the window, rounded up: the next request comes no sooner.
        EXPECT_GE(requests[i + 1].at - requests[i].at,
                  std::chrono::seconds(requests[i].retryAfter) - std::chrono::milliseconds(20));
    }
    EXPECT_GE(limited, 1);
}

TEST_F(Service, TheDailyLimitEndsTheCollectionAndKeepsThePosts) {
    writeBlog(blogs.path(), "daily", dailyPosts(100));
    for (const auto& [language, start] :
         {std::pair{
              "en",
              "the service's daily limit is reached: 40 posts are kept; the collection can go on after "},
          std::pair{"de",
                    "Die Tagesgrenze des Dienstes ist erreicht: 40 Beiträge bleiben erhalten; das Laden "
                    "kann nach "}}) {
        // The info and two pages, then the day is over.
        startService({}, 0, 1, [](sample::Options& o) {
            o.dailyLimit = 3;
            o.dailyResetSeconds = 7200;
        });
        Dialogs::reset();
        auto w = window(QString::fromLatin1(language));
        w->teBlogPrefix->setText("daily");
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        const QStringList messages = Dialogs::shownTexts(Dialogs::Kind::Message);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8(start))) << messages[0].toStdString();
        EXPECT_EQ(w->fListOfJSONValue.size(), 2u); // ready for the book
        EXPECT_EQ(pageRequests(*service), QStringList({"0", "n"}));
        w.reset(); // its connections close before the service stops
        service->stop();
    }
}

TEST_F(Service, TheMagnifierAsksWhetherToStopACollectionAndKeepItsPosts) {
    writeBlog(blogs.path(), "slow", dailyPosts(100));
    startService({}, 250); // every answer takes 250 ms: five pages take well over a second
    for (const auto answer : {Dialogs::Answer::No, Dialogs::Answer::Yes}) {
        Dialogs::reset();
        auto w = window();
        w->teBlogPrefix->setText("slow");
        QTimer::singleShot(700, [&] {
            Dialogs::setNextAnswer(answer);
            QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        });
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Question),
                  QStringList({"stop the collection and keep the posts collected so far?"}));
        EXPECT_TRUE(Dialogs::shownTexts(Dialogs::Kind::Message).isEmpty()); // a stop is no failure
        EXPECT_TRUE(w->isVisible());
        if (answer == Dialogs::Answer::No) {
            EXPECT_EQ(w->fListOfJSONValue.size(), 5u);
        } else {
            EXPECT_GE(w->fListOfJSONValue.size(), 1u);
            EXPECT_LT(w->fListOfJSONValue.size(), 5u);
            EXPECT_EQ(w->tabControlVellumo->currentWidget(), w->tabWordDocument); // ready for the book
        }
        w.reset();
    }
}

TEST_F(Service, AStoppedCollectionGoesOnWhereItStopped) {
    writeBlog(blogs.path(), "long", dailyPosts(2000)); // 100 pages
    startService({}, 25);
    // Stopped by closing the window partway.
    {
        auto w = window("en", RetryPolicy{3, 1, 1}, true);
        w->teBlogPrefix->setText("long");
        QTimer::singleShot(800, [&] { w->close(); });
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    }
    const QString path = journals.filePath("long.journal");
    ASSERT_TRUE(QFile::exists(path));
    const int stoppedAt = static_cast<int>(pageRequests(*service).size());
    ASSERT_GT(stoppedAt, 3);
    ASSERT_LT(stoppedAt, 100);
    // Asked whether to go on: in German, no starts afresh; then yes goes on after the pages kept.
    for (const auto answer : {Dialogs::Answer::No, Dialogs::Answer::Yes}) {
        // A crash while a record was written: half a line at the end, which is passed over.
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("{\"next\":999999,\"text\":\"torn");
        }
        Dialogs::reset();
        service->resetLog();
        auto w = window(answer == Dialogs::Answer::No ? "de" : "en", RetryPolicy{3, 1, 1}, true);
        w->teBlogPrefix->setText("long");
        Dialogs::setNextAnswer(answer);
        if (answer == Dialogs::Answer::No) {
            // Stopped again once a page is in (it asks for the next): only the question and the
            // afresh start matter here.
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (pageRequests(*service).size() >= 2)
                    w->close();
            });
            closer.start(10);
            QTest::mouseClick(w->sbSearch, Qt::LeftButton);
            const QStringList questions = Dialogs::shownTexts(Dialogs::Kind::Question);
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions[0].startsWith("Das Laden von long fortsetzen, das bei "))
                << questions[0].toStdString();
            EXPECT_TRUE(questions[0].endsWith(" Beiträgen endete?"));
            ASSERT_FALSE(pageRequests(*service).isEmpty());
            EXPECT_EQ(pageRequests(*service).first(), "0"); // afresh
            continue;
        }
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        const QStringList questions = Dialogs::shownTexts(Dialogs::Kind::Question);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].startsWith("continue the collection of long stopped at "));
        static const QRegularExpression postsKept(QStringLiteral("stopped at (\\d+) posts"));
        const int kept = postsKept.match(questions[0]).captured(1).toInt();
        ASSERT_GT(kept, 0);
        expectContinuedAfter(kept, 2000);
        // Every post once, newest first, in the working set.
        QSet<int64_t> ids;
        int64_t count = 0;
        w->fListOfJSONValue.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
            for (const Json& post : page["response"]["posts"]) {
                ids.insert(post["id"].get<int64_t>());
                ++count;
            }
        });
        EXPECT_EQ(count, 2000);
        EXPECT_EQ(ids.size(), 2000);
        EXPECT_FALSE(QFile::exists(path)); // a finished collection leaves no journal behind
        w.reset();
    }
}

// What people paste, and what the service is asked first: the blog's name's host, or a blog's own
// domain as it is (whose name the service then gives). Null: no blog address.
struct PastedAddress {
    const char* typed;
    const char* asked;
};
const PastedAddress pastedAddresses[] = {
    {"pasted", "/v2/blog/pasted.tumblr.com/info"},
    {"pasted.tumblr.com", "/v2/blog/pasted.tumblr.com/info"},
    {"https://pasted.tumblr.com/post/123/slug", "/v2/blog/pasted.tumblr.com/info"},
    {"https://www.tumblr.com/pasted", "/v2/blog/pasted.tumblr.com/info"},
    {"tumblr.com/pasted/123", "/v2/blog/pasted.tumblr.com/info"},
    {"https://www.tumblr.com/@pasted", "/v2/blog/pasted.tumblr.com/info"},
    {"www.tumblr.com/blog/view/pasted", "/v2/blog/pasted.tumblr.com/info"},
    {"https://www.davidslog.com/post/9", "/v2/blog/www.davidslog.com/info"},
    {"x&offset=99 ä", nullptr},
    {"https://www.tumblr.com/dashboard", nullptr},
};

TEST_F(Service, EveryBlogAddressPeoplePasteIsCollectedInTheWindow) {
    writeBlog(blogs.path(), "pasted", dailyPosts(3));
    startService({}, 0, 1, [](sample::Options& o) { o.domains["www.davidslog.com"] = "pasted"; });
    for (const PastedAddress& row : pastedAddresses) {
        service->resetLog();
        Dialogs::reset();
        auto w = window();
        w->teBlogPrefix->setText(QString::fromUtf8(row.typed));
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        const auto requests = service->apiRequests();
        if (!row.asked) {
            EXPECT_TRUE(requests.empty()) << row.typed;
            EXPECT_EQ(
                Dialogs::shownTexts(Dialogs::Kind::Warning),
                QStringList({"not the name or the address of a blog: " + QString::fromUtf8(row.typed)}));
            continue;
        }
        EXPECT_TRUE(Dialogs::shown().isEmpty()) << row.typed;
        EXPECT_EQ(w->laBlogSuffix->text(), QString::fromUtf8(row.typed).contains("davidslog")
                                               ? "www.davidslog.com"
                                               : "pasted.tumblr.com");
        ASSERT_FALSE(requests.empty()) << row.typed;
        EXPECT_EQ(requests[0].path, row.asked);
        EXPECT_EQ(w->fListOfJSONValue.postCount(), 3) << row.typed;
        // The files and the journal follow the blog's name, never the address typed.
        EXPECT_EQ(w->blogName(), "pasted") << row.typed;
        w->sbSaveWordDocumentClick();
        ASSERT_FALSE(Dialogs::shown().isEmpty());
        EXPECT_TRUE(Dialogs::shown().last().proposed.startsWith("pasted-book-"))
            << Dialogs::shown().last().proposed.toStdString();
        for (std::size_t i = 1; i < requests.size(); ++i)
            EXPECT_TRUE(requests[i].path.starts_with("/v2/blog/pasted.tumblr.com/")) << requests[i].path;
    }
}

TEST_F(Service, ABlogOnlySignedInReadersSeeIsNamedAsSuch) {
    writeBlog(blogs.path(), "private", dailyPosts(3));
    startService({}, 0, 1, [](sample::Options& o) { o.dashboardOnly = {"private"}; });
    for (const auto& [language, message] :
         {std::pair{"en",
                    "loading posts failed\n\nprivate can only be read by signed-in users of the service"},
          std::pair{"de",
                    "Das Laden der Beiträge ist fehlgeschlagen.\n\nprivate können nur angemeldete Nutzer des "
                    "Dienstes lesen"}}) {
        Dialogs::reset();
        auto w = window(QString::fromLatin1(language));
        w->teBlogPrefix->setText("private");
        QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Warning).value(0), QString::fromUtf8(message));
        EXPECT_EQ(w->fListOfJSONValue.size(), 0u);
    }
}

TEST_F(Service, WindowKeepsAnsweringDuringASlowRequest) {
    writeBlog(blogs.path(), "slow", dailyPosts(30));
    startService({}, 700);
    auto w = window();
    w->teBlogPrefix->setText("slow");
    int ticks = 0;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    timer.start(20);
    bool busyDuringRequest = false;
    QTimer::singleShot(300, [&] {
        busyDuringRequest = !w->sbSaveWordDocument->isEnabled() && QGuiApplication::overrideCursor();
    });
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    timer.stop();
    EXPECT_EQ(w->fListOfJSONValue.size(), 2u);
    EXPECT_GT(ticks, 50); // three requests of 700 ms each
    EXPECT_LT(longestGap, 400);
    EXPECT_TRUE(busyDuringRequest);
}

TEST_F(Service, ClosingTheWindowStopsEveryLongActionAtOnce) {
    writeBlog(blogs.path(), "slow", dailyPosts(30));
    // Every answer takes 2 s, and a 429 asks to wait a minute.
    startService({}, 2000, 60);
    QTemporaryDir dir;
    enum class Action { Collect, RateLimitWait, Build };
    for (Action action : {Action::Collect, Action::RateLimitWait, Action::Build}) {
        Dialogs::reset();
        service->resetLog();
        service->setFaults(action == Action::RateLimitWait
                               ? std::map<int, sample::FaultKind>{{1, sample::FaultKind::Status429}}
                               : std::map<int, sample::FaultKind>{});
        auto w = window("en", RetryPolicy{4, 5, 120});
        w->teBlogPrefix->setText("slow");
        QElapsedTimer sinceClose;
        bool busyWhenClosed = false;
        QTimer::singleShot(action == Action::RateLimitWait ? 2500 : 300, [&] {
            busyWhenClosed = !w->sbSaveWordDocument->isEnabled();
            sinceClose.start();
            w->close();
        });
        const QString target = dir.filePath("book.docx");
        if (action == Action::Build) {
            // Pages with pictures that take 2 s each to come.
            Json posts = Json::array();
            posts.push_back(
                {{"type", "photo"},
                 {"timestamp", march10},
                 {"photos", {{{"original_size", {{"url", service->baseUrl() + "/media/slow/x.png"}}}}}}});
            w->fListOfJSONValue.push_back(Json{{"response", {{"posts", posts}}}});
            w->fCountOfPosts = 1;
            w->createWordDocument(target);
        } else {
            QTest::mouseClick(w->sbSearch, Qt::LeftButton);
        }
        EXPECT_TRUE(busyWhenClosed) << int(action);
        EXPECT_LT(sinceClose.elapsed(), 1000) << int(action);
        EXPECT_FALSE(w->isVisible()) << int(action);
        EXPECT_TRUE(Dialogs::shown().isEmpty()) << int(action); // no message about the stop
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Nothing half-written, no temporary file.
        EXPECT_TRUE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << int(action);
    }
}

TEST(PostPages, RealPagesComeBackExactlyInEitherOrderWithinTheirTextsSize) {
    std::vector<Json> parsed;
    std::size_t textBytes = 0;
    for (const char* file : {"posts-page-2016.json", "posts-page-2019.json"}) {
        const QByteArray bytes = readAll(QStringLiteral(VELLUMO_FIXTURES_DIR "/") + QLatin1String(file));
        Json page;
        ASSERT_TRUE(parseJson(bytes.toStdString(), page)) << file;
        textBytes += compactJsonText(page).size();
        parsed.push_back(std::move(page));
    }
    parsed.push_back(
        Json{{"id", 18446744073709551615ull}, {"z", -9223372036854775807ll}, {"a", 0.1}, {"é", "😀"}});
    const PostPages pages(parsed);
    ASSERT_EQ(pages.size(), 3u);
    // Every member, in its order, with exact numbers, in both orders of the walk.
    for (const auto order : {PostPages::Order::FirstToLast, PostPages::Order::LastToFirst}) {
        std::vector<std::string> seen;
        pages.forEach(order, [&](const Json& page) { seen.push_back(compactJsonText(page)); });
        if (order == PostPages::Order::LastToFirst)
            std::reverse(seen.begin(), seen.end());
        ASSERT_EQ(seen.size(), 3u);
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], compactJsonText(parsed[i])) << i;
    }
    EXPECT_EQ(pages.postCount(), 40);
    // Each page's outline holds what the build looks ahead for, as the page itself gives it.
    int pictures = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const Json& posts = parsed[i]["response"]["posts"];
        const PageOutline& outline = pages.outline(i);
        ASSERT_EQ(outline.posts.size(), posts.size());
        for (std::size_t p = 0; p < posts.size(); ++p) {
            EXPECT_EQ(outline.posts[p].pictures, pictureAddressesOf(posts[p]));
            EXPECT_EQ(outline.posts[p].timestamp, postTimestamp(posts[p]));
            EXPECT_EQ(outline.posts[p].type, textOf(posts[p], u"type"));
            pictures += static_cast<int>(outline.posts[p].pictures.size());
        }
        EXPECT_TRUE(outline.blog.is_object() || jsonFind(parsed[i], u"response.blog") == nullptr);
    }
    EXPECT_GT(pictures, 0);
    // Kept in less than half the memory of the text they came as (the parsed tree takes about three
    // times as much).
    EXPECT_LT(pages.storedBytes(), textBytes / 2);

    // A visit that raises ends the walk there; what it raised comes out.
    int visited = 0;
    EXPECT_THROW(pages.forEach(PostPages::Order::FirstToLast,
                               [&](const Json&) {
                                   if (++visited == 2)
                                       throw Cancelled();
                               }),
                 Cancelled);
    EXPECT_EQ(visited, 2);
}

TEST(Json, RealPagesKeepIdsOrderAndFormatAsValidJson) {
    for (const char* file : {"posts-page-2016.json", "posts-page-2019.json"}) {
        const QByteArray bytes = readAll(QStringLiteral(VELLUMO_FIXTURES_DIR "/") + QLatin1String(file));
        ASSERT_FALSE(bytes.isEmpty()) << file;
        Json page;
        ASSERT_TRUE(parseJson(bytes.toStdString(), page)) << file;
        Json& posts = jsonGetArray(page, u"response.posts");
        ASSERT_EQ(posts.size(), 20u);
        // Ids exactly as written, beyond 2^53 included.
        static const QRegularExpression idPattern(QStringLiteral("\"id\"\\s*:\\s*(\\d+)"));
        QStringList written;
        for (auto it = idPattern.globalMatch(QString::fromUtf8(bytes)); it.hasNext();)
            written << it.next().captured(1);
        QStringList read;
        for (const Json& post : posts)
            read << QString::number(jsonGetInt64(post, u"id", 0));
        for (const QString& id : read)
            EXPECT_TRUE(written.contains(id)) << id.toStdString();
        // Members in the order received.
        static const QRegularExpression firstMember(
            QStringLiteral("\"posts\"\\s*:\\s*\\[\\s*\\{\\s*\"([^\"]+)\""));
        const QString first = firstMember.match(QString::fromUtf8(bytes)).captured(1);
        ASSERT_FALSE(first.isEmpty());
        EXPECT_EQ(QString::fromStdString(posts[0].begin().key()), first);
        // The formatted text is valid JSON and holds the same posts.
        const QString formatted = formattedJsonText(posts);
        EXPECT_TRUE(formatted.startsWith(u'[') && formatted.endsWith(QStringLiteral("]\r\n")));
        Json back;
        ASSERT_TRUE(parseJson(formatted.toStdString(), back)) << file;
        EXPECT_EQ(back, posts);
    }
}

TEST(Json, FormattedTextLayout) {
    Json value;
    ASSERT_TRUE(parseJson(R"([{"a":1,"b":"x,{\"y\\"},[2,[]]])", value));
    EXPECT_EQ(formattedJsonText(value).toStdString(), "[\r\n"
                                                      "    {\r\n"
                                                      "    \"a\":1,\r\n"
                                                      "    \"b\":\"x,{\\\"y\\\\\"\r\n"
                                                      "  }\r\n"
                                                      ",\r\n"
                                                      "  \r\n"
                                                      "  [\r\n"
                                                      "    2,\r\n"
                                                      "    \r\n"
                                                      "    [\r\n"
                                                      "          ]\r\n"
                                                      "  ]\r\n"
                                                      "]\r\n");
    // Control characters are escaped; characters beyond ASCII are not.
    Json text = Json::array({"line\nbreak\ttab ä 😀"});
    EXPECT_EQ(formattedJsonText(text).toStdString(), "[\r\n  \"line\\nbreak\\ttab ä 😀\"\r\n]\r\n");
}

TEST(Json, AccessorPathsDefaultsAndErrors) {
    Json doc;
    ASSERT_TRUE(parseJson(
        R"({"response":{"blog":{"total_posts":45,"name":"x","n":null,"f":2.0,"big":9223372036854775807},
                              "posts":[1]}})",
        doc));
    EXPECT_EQ(jsonGetInt64(doc, u"response.blog.total_posts", 0), 45);
    EXPECT_EQ(jsonGetText(doc, u"response.blog.total_posts", "-1"), "45");
    EXPECT_EQ(jsonGetText(doc, u"response.blog.missing", "-1"), "-1");
    EXPECT_EQ(jsonGetText(doc, u"response.blog.n", "-1"), "-1");
    EXPECT_EQ(jsonGetInt64(doc, u"response.blog.big", 0), INT64_MAX);
    EXPECT_EQ(jsonGetInt64(doc, u"response.blog.f", 0), 2);
    EXPECT_EQ(jsonGetInt64(doc, u"response.blog.name.deeper", 7), 7);
    EXPECT_THROW(jsonGetInt64(doc, u"response.blog.name", 0), JsonError);
    EXPECT_THROW(jsonGetText(doc, u"response.blog", ""), JsonError);
    EXPECT_THROW(jsonGetArray(doc, u"response.blog"), JsonError);
    // The array itself: removing from it changes the document.
    jsonGetArray(doc, u"response.posts").erase(0);
    EXPECT_TRUE(doc["response"]["posts"].empty());
    Json copy = doc;
    copy["response"]["blog"]["name"] = "y";
    EXPECT_EQ(doc["response"]["blog"]["name"], "x");

    EXPECT_DOUBLE_EQ(UnixDateTimeToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(UnixDateTimeToDateTime(86400 + 43200), 25570.5);
    EXPECT_DOUBLE_EQ(DateToDateTime(QDate(1970, 1, 1)), 25569.0);
    Json bad;
    EXPECT_FALSE(parseJson("<html>", bad));
    EXPECT_FALSE(parseJson("{\"a\":", bad));
    EXPECT_TRUE(parseJson("\xEF\xBB\xBF{\"a\":\"\xC3\"}", bad)); // BOM and a broken UTF-8 sequence
    EXPECT_EQ(bad["a"], "\xEF\xBF\xBD");
}

class ContentFiles : public Service {};

TEST_F(ContentFiles, RoundTripInEachEncoding) {
    QTemporaryDir dir;
    const QStringList lines = {"[", "  \"Käse € Ωμέγα 😀\",", "", "]"};
    for (const TextEncoding encoding :
         {TextEncoding::Windows1252, TextEncoding::Utf8Bom, TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        const QString path = dir.filePath(QStringLiteral("round-%1.json").arg(static_cast<int>(encoding)));
        saveTextLines(path, lines, encoding);
        const LoadedText loaded = loadTextLines(path);
        EXPECT_EQ(loaded.encoding, encoding);
        if (encoding == TextEncoding::Windows1252)
            EXPECT_EQ(loaded.lines(), QStringList({"[", "  \"Käse € ????? ?\",", "", "]"}));
        else
            EXPECT_EQ(loaded.lines(), lines);
        EXPECT_TRUE(readAll(path).endsWith(encoding == TextEncoding::Utf16BE   ? QByteArray("\0\r\0\n", 4)
                                           : encoding == TextEncoding::Utf16LE ? QByteArray("\r\0\n\0", 4)
                                                                               : QByteArray("\r\n")));
    }
    EXPECT_TRUE(readAll(dir.filePath("round-1.json")).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(readAll(dir.filePath("round-2.json")).startsWith("\xFF\xFE"));
    EXPECT_TRUE(readAll(dir.filePath("round-3.json")).startsWith("\xFE\xFF"));
    EXPECT_EQ(readAll(dir.filePath("round-0.json")).mid(6, 6), QByteArray("K\xE4se \x80", 6));

    // Lines end at CR LF, LF or CR alike.
    writeFile(dir.filePath("mixed.json"), "a\r\nb\nc\rd");
    EXPECT_EQ(loadTextLines(dir.filePath("mixed.json")).lines(), QStringList({"a", "b", "c", "d"}));
    EXPECT_THROW(loadTextLines(dir.filePath("missing.json")), FileError);
}

TEST_F(ContentFiles, AContentSavedPieceByPieceIsTheSameFile) {
    // Written as it is kept, piece by piece, the file is byte for byte what its lines make, whatever
    // the pieces (a surrogate pair cut between two, a line break at a piece's end or not, none at all).
    QTemporaryDir dir;
    const QString smile = QString::fromUtf8("😀");
    const std::vector<QStringList> cases = {
        {"[\n  \"Käse € Ωμέγα\",\n", "  \"x\"\n]"},
        {"[\n", "]\n"},
        {QString("a") + smile[0], QString(smile[1]) + "b\n\n"},
        {QString("end") + smile[0]},
        {"\n"},
        {},
    };
    for (const QStringList& pieces : cases) {
        ContentText content;
        for (const QString& piece : pieces)
            content.appendPiece(piece);
        for (const TextEncoding encoding : {TextEncoding::Windows1252, TextEncoding::Utf8Bom,
                                            TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
            const QString lines = dir.filePath("lines.json"), streamed = dir.filePath("streamed.json");
            saveTextLines(lines, content.lines(), encoding);
            saveText(streamed, content, encoding);
            EXPECT_EQ(readAll(streamed), readAll(lines)) << pieces.join("|").toStdString();
        }
    }
}

TEST_F(ContentFiles, FailedSaveLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.json");
    writeFile(path, "old contents\r\n");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool canStillWrite = QFileInfo(dir.path()).isWritable() && ::geteuid() == 0;
    if (!canStillWrite) {
        EXPECT_THROW(saveTextLines(path, {"new"}, TextEncoding::Utf8Bom), FileError);
        EXPECT_EQ(readAll(path), "old contents\r\n");
    }
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A folder in the way: the save fails with a message naming the path.
    QDir(dir.path()).mkdir("taken.json");
    try {
        saveTextLines(dir.filePath("taken.json"), {"x"}, TextEncoding::Utf8Bom);
        ADD_FAILURE() << "saving over a folder succeeded";
    } catch (const FileError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("taken.json"));
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.json")).isDir());
    EXPECT_EQ(readAll(path), "old contents\r\n");
}

// A disk that runs out of room (here a limit on the size of files, in a process of its own): the save
// says why in the system's words, and the file that was there stays.
TEST_F(ContentFiles, ASaveThatRunsOutOfRoomSaysWhyAndLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.json");
    writeFile(path, "old contents\r\n");
    for (const qsizetype size : {qsizetype(3000), qsizetype(200000)}) { // one write, and many
        ContentText text;
        for (qsizetype at = 0; at < size; at += 1000)
            text.append(QString(999, u'x') + u'\n');
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{2048, 2048};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            QByteArray said = "saved";
            try {
                saveText(path, text, TextEncoding::Utf8Bom);
            } catch (const std::exception& error) {
                said = error.what();
            }
            [[maybe_unused]] const ssize_t written = ::write(pipe[1], said.constData(), size_t(said.size()));
            ::_exit(0);
        }
        ::close(pipe[1]);
        QByteArray said;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        ::close(pipe[0]);
        ::waitpid(child, nullptr, 0);
        EXPECT_TRUE(said.startsWith("cannot write " + path.toUtf8() + ": File too large"))
            << said.toStdString();
        EXPECT_EQ(readAll(path), "old contents\r\n");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"kept.json"})); // no temporary left
    }
}

TEST_F(ContentFiles, WindowSavesClearsAndLoads) {
    writeBlog(blogs.path(), "myblog", dailyPosts(3));
    startService();
    auto w = window();
    QTemporaryDir dir;
    // Nothing collected: the empty memo saves as an empty file, under the proposed name's pattern.
    Dialogs::setNextFileName(dir.filePath("empty"));
    w->sbRawDataSave->click();
    EXPECT_EQ(Dialogs::shown().last().proposed, "-20261212090507.json");
    EXPECT_EQ(Dialogs::shown().last().text, "save shown contents of blog");
    ASSERT_TRUE(QFile::exists(dir.filePath("empty.json")));
    EXPECT_EQ(readAll(dir.filePath("empty.json")), QByteArray());

    w->teBlogPrefix->setText("myblog");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    ASSERT_EQ(w->fListOfJSONValue.size(), 1u);
    const QString collected = w->rawDataText();
    // The memo shows the text once its tab is shown.
    EXPECT_TRUE(w->meRawData->toPlainText().isEmpty());
    w->showHiddenTab(w->tabRawData);
    EXPECT_EQ(w->meRawData->toPlainText(), collected);
    w->tabControlVellumo->setCurrentWidget(w->tabConfiguration);

    // Collected text is saved as UTF-8 with byte-order mark, every line ended by CR LF.
    Dialogs::reset();
    Dialogs::setNextFileName(dir.filePath("posts.json"));
    w->sbRawDataSave->click();
    EXPECT_EQ(Dialogs::shown().last().proposed, "myblog-20261212090507.json");
    const QByteArray saved = readAll(dir.filePath("posts.json"));
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF["));
    EXPECT_EQ(QString::fromUtf8(saved.mid(3)), QString(collected).replace("\n", "\r\n"));
    EXPECT_TRUE(saved.contains("Käse, Ωμέγα und 😀"));

    // Clearing asks first; No keeps the text, Yes clears it and keeps the working set.
    Dialogs::setNextAnswer(Dialogs::Answer::No);
    w->sbRawDataClear->click();
    EXPECT_EQ(w->rawDataText(), collected);
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    w->sbRawDataClear->click();
    EXPECT_TRUE(w->rawDataText().isEmpty());
    EXPECT_EQ(w->fListOfJSONValue.size(), 1u);
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Question),
              QStringList({"clear all content?", "clear all content?"}));

    // Loading into an empty memo asks nothing, replaces the text and empties the working set.
    Dialogs::reset();
    Dialogs::setNextFileName(dir.filePath("posts.json"));
    w->spRawDataLoad->click();
    EXPECT_TRUE(Dialogs::shownTexts(Dialogs::Kind::Question).isEmpty());
    EXPECT_EQ(w->rawDataText(), collected);
    EXPECT_TRUE(w->fListOfJSONValue.empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ContentFiles, MemoKeepsEveryCharacterThroughSaveAndLoad) {
    // Characters that a text widget gives back changed: no-break space, line and paragraph separators,
    // noncharacters.
    const QString special = QString::fromUtf8("a\u00A0b\u2028c\u2029d\uFDD0e\uFDD1f");
    Json posts = Json::array();
    posts.push_back({{"id", 1}, {"type", "text"}, {"timestamp", march10}, {"body", special.toStdString()}});
    writeFile(blogs.path() + "/special/posts.json", QByteArray::fromStdString(posts.dump()));
    startService();
    auto w = window();
    w->teBlogPrefix->setText("special");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    ASSERT_EQ(w->fListOfJSONValue.size(), 1u);

    QTemporaryDir dir;
    Dialogs::setNextFileName(dir.filePath("first.json"));
    w->sbRawDataSave->click();
    const QByteArray first = readAll(dir.filePath("first.json"));
    ASSERT_TRUE(first.startsWith("\xEF\xBB\xBF"));
    Json saved;
    ASSERT_TRUE(parseJson(first.mid(3).toStdString(), saved)) << "the saved page is not valid JSON";
    EXPECT_EQ(QString::fromStdString(saved[0]["body"].get<std::string>()), special);

    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    Dialogs::setNextFileName(dir.filePath("first.json"));
    w->spRawDataLoad->click();
    Dialogs::setNextFileName(dir.filePath("second.json"));
    w->sbRawDataSave->click();
    EXPECT_EQ(readAll(dir.filePath("second.json")), first);

    // The memo keeps a large text in pieces of 4 Mi characters: an emoji across the border of two
    // pieces comes back whole.
    const QByteArray large = "\xEF\xBB\xBF" + QByteArray(4 * 1024 * 1024 - 1, 'x') + "\xF0\x9F\x98\x80\r\n";
    writeFile(dir.filePath("large.json"), large);
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    Dialogs::setNextFileName(dir.filePath("large.json"));
    w->spRawDataLoad->click();
    Dialogs::setNextFileName(dir.filePath("large-again.json"));
    w->sbRawDataSave->click();
    EXPECT_TRUE(readAll(dir.filePath("large-again.json")) == large);
}

TEST_F(ContentFiles, OnlyRegularFilesOfBoundedSizeAreLoadedInSteps) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.json");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath("big.json");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(maxContentFileBytes + 1)); // sparse: costs no disk
    }
    for (const auto& [path, reason] : {std::pair{fifo, QString("it is not a regular file")},
                                       std::pair{QString("/dev/zero"), QString("it is not a regular file")},
                                       std::pair{dir.path(), QString("it is not a regular file")},
                                       std::pair{big, QString("the file is larger than 256 MiB")}}) {
        try {
            loadTextLines(path);
            ADD_FAILURE() << "loaded " << path.toStdString();
        } catch (const FileError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), "cannot read " + path + ": " + reason);
        }
    }

    // Read in steps of 4 MiB; a CR LF split between two steps stays one line break.
    const QString text = dir.filePath("text.json");
    QByteArray bytes(4 * 1024 * 1024 - 1, 'x');
    bytes += "\r\nb\r\n";
    writeFile(text, bytes);
    int steps = 0;
    const LoadedText loaded = loadTextLines(text, [&] { ++steps; });
    EXPECT_EQ(steps, 4); // two steps of reading, two of decoding
    EXPECT_EQ(loaded.lines(), QStringList({QString(4 * 1024 * 1024 - 1, u'x'), "b"}));

    // Through the window, the event loop keeps running while a large file loads.
    writeFile(big, QByteArray(48 * 1024 * 1024, 'y') + "\r\n");
    auto w = window();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    Dialogs::setNextFileName(big);
    w->spRawDataLoad->click();
    timer.stop();
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(w->rawDataText().size(), 48 * 1024 * 1024 + 1);
    EXPECT_TRUE(Dialogs::shownTexts(Dialogs::Kind::Error).isEmpty());
}

TEST_F(ContentFiles, LoadQuestionAndEncodingMemory) {
    auto w = window("de");
    QTemporaryDir dir;
    const QString utf16 = dir.filePath("utf16.json");
    saveTextLines(utf16, {"[", "  \"Ωμέγα\"", "]"}, TextEncoding::Utf16BE);
    const QString ansi = dir.filePath("ansi.json");
    writeFile(ansi, "[\r\n\"K\xE4se \x80\"\r\n]\r\n");

    Dialogs::setNextFileName(ansi);
    w->spRawDataLoad->click();
    EXPECT_EQ(w->rawDataText(), QString::fromUtf8("[\n\"Käse €\"\n]\n"));
    w->fListOfJSONValue.push_back(Json::object());

    // No: the load is cancelled and nothing changes.
    Dialogs::reset();
    Dialogs::setNextAnswer(Dialogs::Answer::No);
    Dialogs::setNextFileName(utf16);
    w->spRawDataLoad->click();
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Question),
              QStringList({"Soll der angezeigte Inhalt überschrieben werden?"}));
    EXPECT_EQ(w->rawDataText(), QString::fromUtf8("[\n\"Käse €\"\n]\n"));
    EXPECT_EQ(w->fListOfJSONValue.size(), 1u);

    // Yes, then the file dialog cancelled: the memo is empty, the working set unchanged.
    Dialogs::reset();
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    Dialogs::setNextFileCancel();
    w->spRawDataLoad->click();
    EXPECT_TRUE(w->rawDataText().isEmpty());
    EXPECT_EQ(w->fListOfJSONValue.size(), 1u);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A file saved after loading is written in the encoding it was loaded with.
    Dialogs::setNextFileName(utf16);
    w->spRawDataLoad->click();
    EXPECT_TRUE(w->fListOfJSONValue.empty());
    Dialogs::setNextFileName(dir.filePath("again.json"));
    w->sbRawDataSave->click();
    EXPECT_EQ(readAll(dir.filePath("again.json")), readAll(utf16));
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    Dialogs::setNextFileName(ansi);
    w->spRawDataLoad->click();
    Dialogs::setNextFileName(dir.filePath("again-ansi.json"));
    w->sbRawDataSave->click();
    EXPECT_EQ(readAll(dir.filePath("again-ansi.json")), readAll(ansi));

    // A file that cannot be read: its error, the memo already emptied.
    Dialogs::reset();
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    Dialogs::setNextFileName(dir.filePath("missing.json"));
    w->spRawDataLoad->click();
    ASSERT_EQ(Dialogs::shownTexts(Dialogs::Kind::Error).size(), 1);
    EXPECT_TRUE(Dialogs::shownTexts(Dialogs::Kind::Error)[0].contains("missing.json"));
    EXPECT_TRUE(w->rawDataText().isEmpty());
}

TEST_F(Service, BundledSampleBlogIsServedWithLocalPictures) {
    sample::Options options;
    options.blogsDir = VELLUMO_SAMPLE_BLOGS_DIR;
    service = std::make_unique<sample::Service>(options);
    ASSERT_GT(service->start(0), 0);
    const Run run = collect("vellumo-sample", "0");
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    QSet<QString> types;
    int posts = 0;
    for (const Json& page : run.pages)
        for (const Json& post : page["response"]["posts"]) {
            types.insert(jsonGetText(post, u"type", {}));
            ++posts;
        }
    EXPECT_EQ(posts, run.count);
    EXPECT_GE(posts, 55);
    for (const char* type : {"text", "photo", "quote", "link", "audio", "video", "answer"})
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
    // Pictures point at the service itself and are served.
    const QString all = run.texts.join(QString());
    EXPECT_FALSE(all.contains("media.tumblr.com"));
    HttpClient http;
    for (const char* file : {"harbour.png", "forest.jpg", "lantern.gif", "dunes.webp"}) {
        const QString address = QString::fromStdString(service->baseUrl()) + "/media/vellumo-sample/" + file;
        EXPECT_TRUE(all.contains(address)) << file;
        const HttpResponse picture = http.get(QUrl(address));
        EXPECT_EQ(picture.status, 200);
        EXPECT_GT(picture.body.size(), 500);
    }
}

} // namespace

// The command line, in this process: what it printed and how it ended.
struct CommandLineRun {
    int exitCode = -1;
    QStringList out, err;
};

class CommandLine : public Service {
protected:
    CommandLineRun runCommandLine(QStringList arguments, const QString& language = QStringLiteral("en")) {
        VellumoOptions options;
        options.osLanguageCode = language;
        options.service = settings();
        options.retry = cliRetry;
        options.journalDir = cliJournals.isEmpty() ? journals.path() : cliJournals;
        options.clock = std::make_shared<FixedClock>(cliNow);
        CommandLineRun run;
        arguments.prepend(QStringLiteral("vellumo"));
        run.exitCode = commandline::run(arguments, options,
                                        {[&](const QString& line) { run.out << line; },
                                         [&](const QString& line) {
                                             // Every message is the program's own; the tests read it without
                                             // the name.
                                             EXPECT_TRUE(line.startsWith("vellumo: ")) << line.toStdString();
                                             run.err << line.mid(9);
                                         }});
        return run;
    }
    // The command line in a process of its own (this test program, running only the named test of
    // CommandLineChild, with the service, the journals' folder and the content file in its
    // environment), once it has asked for `pages` pages.
    void startChild(QProcess& child, const char* test, const QString& content, qsizetype pages) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELLUMO_CHILD_SERVICE", settings().apiHost);
        environment.insert("VELLUMO_CHILD_JOURNALS", cliJournals.isEmpty() ? journals.path() : cliJournals);
        environment.insert("VELLUMO_CHILD_CONTENT", content);
        environment.insert("VELLUMO_CHILD_TEST", QString::fromLatin1(test));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=CommandLineChild.") + QLatin1String(test)});
        ASSERT_TRUE(child.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (pageRequests(*service).size() < pages && waited.elapsed() < 30000)
            QThread::msleep(2);
    }
    // The sample blog (every kind of post, pictures of five formats) served from the test's folder.
    void serveSampleBlog() {
        const QDir source(QStringLiteral(VELLUMO_SAMPLE_BLOGS_DIR "/vellumo-sample"));
        for (const char* file : {"blog.json", "posts.json"})
            writeFile(blogs.filePath(QStringLiteral("vellumo-sample/") + QLatin1String(file)),
                      readAll(source.filePath(QLatin1String(file))));
        for (const QFileInfo& media : QDir(source.filePath("media")).entryInfoList(QDir::Files))
            writeFile(blogs.filePath("vellumo-sample/media/" + media.fileName()),
                      readAll(media.absoluteFilePath()));
        startService();
    }
    // Of runCommandLine():
    RetryPolicy cliRetry = RetryPolicy{3, 1, 1};
    QDateTime cliNow = QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7));
    QString cliJournals; // the journals' folder; empty: journals
};

TEST_F(CommandLine, MakesTheWindowsDocumentContentAndIndexOfTheSamePosts) {
    serveSampleBlog();
    QTemporaryDir out;
    QFile pattern(QString::fromLatin1(IndexRun::patternFileName));
    ASSERT_TRUE(pattern.open(QIODevice::WriteOnly)); // the index's pattern, from the working folder
    pattern.write("<html><body>\r\n$ORVANTA-CONTENT$\r\n</body></html>\r\n");
    pattern.close();
    const auto removePattern =
        qScopeGuard([] { QFile::remove(QString::fromLatin1(IndexRun::patternFileName)); });

    const CommandLineRun run = runCommandLine({"--blog", " https://vellumo-sample.tumblr.com/ ", "--width",
                                               "9", "--docx", out.filePath("cli.docx"), "--content",
                                               out.filePath("cli.json"), "--index", out.filePath("index")});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("62 posts collected")) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("word file created at " + out.filePath("cli.docx")));
    EXPECT_TRUE(run.err.contains("index files created at " + out.filePath("index")));
    EXPECT_TRUE(run.out.contains("number of all posts: 61"))
        << run.out.mid(0, 12).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QDir(out.filePath("index")).entryList({"index-*.html"}).isEmpty());
    for (const QString& line : run.err + run.out)
        EXPECT_FALSE(line.contains("testkey")) << line.toStdString(); // the key is never shown

    // The window, the same posts: the same document and the same content file.
    auto w = window();
    w->teBlogPrefix->setText("vellumo-sample");
    w->tePictureWidth->setText("9");
    QTest::mouseClick(w->sbSearch, Qt::LeftButton);
    w->createWordDocument(out.filePath("window.docx"));
    Dialogs::setNextFileName(out.filePath("window.json"));
    w->sbRawDataSaveClick();
    const QByteArray document = packagePart(out.filePath("cli.docx"), "word/document.xml");
    EXPECT_GT(document.size(), 10000);
    EXPECT_TRUE(document == packagePart(out.filePath("window.docx"), "word/document.xml"));
    // The same text, and the archive's line of what it covers after it.
    const QByteArray content = readAll(out.filePath("cli.json"));
    EXPECT_GT(content.size(), 10000);
    const qsizetype coverage = content.lastIndexOf("{\"vellumo-archive\":{");
    ASSERT_GT(coverage, 0);
    EXPECT_TRUE(content.left(coverage) == readAll(out.filePath("window.json")));
    EXPECT_TRUE(content.endsWith("}}\r\n"));
    EXPECT_FALSE(content.contains("testkey"));
}

TEST_F(CommandLine, ExitCodesAndMessagesInEachLanguage) {
    writeBlog(blogs.path(), "small", dailyPosts(3));
    startService();
    QTemporaryDir out;
    const QString docx = out.filePath("small.docx");
    struct Row {
        QStringList arguments;
        QString language;
        int exitCode;
        QString wanted; // in standard error; in standard output for --help and --version
    };
    const std::vector<Row> rows = {
        {{"--help"}, "en", 0, "Usage: vellumo [options]"},
        {{"--help"}, "de", 0, "Macht aus den Beiträgen eines Tumblr-Blogs ein Word-Dokument."},
        {{"--version"}, "en", 0, "vellumo " VELLUMO_VERSION},
        {{"--docx", docx}, "en", 2, "the name of a blog is missing (--blog)"},
        {{"--blog", "small"}, "de", 2, "nichts zu schreiben: --docx, --content oder --index angeben"},
        {{"--blog", "small", "--count", "many", "--docx", docx}, "en", 2, "not a number of posts: many"},
        {{"--blog", "small", "--from", "1.1.2020", "--docx", docx},
         "de",
         2,
         "kein Tag (jjjj-mm-tt): 1.1.2020"},
        {{"--blog", "small", "--width", "0", "--docx", docx}, "en", 2, "not a width in whole centimetres: 0"},
        {{"--blog", "small", "--docx"}, "en", 2, "Missing value after '--docx'."},
        {{"--blog", "small", "--docx", docx, "stray"}, "en", 2, "unknown argument: stray"},
        {{"--blog", "small", "--docx", out.filePath("missing/small.docx")},
         "en",
         1,
         "cannot write " + out.filePath("missing/small.docx") + ": its folder is missing or not writable"},
        {{"--blog", "nosuchblog", "--docx", docx}, "en", 1, "loading posts failed: "},
        {{"--blog", "small", "--docx", docx}, "de", 0, "3 Beiträge geladen"},
    };
    for (const Row& row : rows) {
        const std::string label = row.arguments.join(' ').toStdString();
        const CommandLineRun run = runCommandLine(row.arguments, row.language);
        EXPECT_EQ(run.exitCode, row.exitCode) << label;
        const QStringList& lines =
            row.arguments.first().startsWith("--help") || row.arguments.first() == "--version" ? run.out
                                                                                               : run.err;
        ASSERT_FALSE(lines.isEmpty()) << label;
        const QString& wanted = row.wanted;
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(wanted))
            << label << ": " << lines.join(" | ").toStdString();
        if (row.exitCode == 2) {
            EXPECT_EQ(run.err.last(),
                      row.language == "de" ? "mehr mit: vellumo --help" : "more with: vellumo --help")
                << label;
        }
    }
    EXPECT_TRUE(QFileInfo(docx).isFile());
}

// The command line in a process of its own, for a test that kills it: this test program started again
// with the service's address and the journals' folder in its environment.
TEST(CommandLineChild, CollectsForATestThatKillsIt) {
    const QString base = qEnvironmentVariable("VELLUMO_CHILD_SERVICE");
    if (base.isEmpty())
        GTEST_SKIP() << "run by CommandLine.AKilledCollectionGoesOnWhereItStopped only";
    VellumoOptions options;
    options.osLanguageCode = QStringLiteral("en");
    options.service = {base, QStringLiteral("testkey0123456789"), QStringLiteral(".tumblr.com")};
    options.journalDir = qEnvironmentVariable("VELLUMO_CHILD_JOURNALS");
    const QString content = qEnvironmentVariable("VELLUMO_CHILD_CONTENT");
    EXPECT_EQ(commandline::run({"vellumo", "--blog", "long", "--content", content}, options, {}), 0);
}

TEST_F(CommandLine, AKilledCollectionGoesOnWhereItStopped) {
    writeBlog(blogs.path(), "long", dailyPosts(2000)); // 100 pages
    startService({}, 20);
    QTemporaryDir out;
    QProcess child;
    startChild(child, "CollectsForATestThatKillsIt", out.filePath("child.json"), 30);
    const qint64 killed = child.processId();
    child.kill(); // no chance to end anything
    ASSERT_TRUE(child.waitForFinished());
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    const qsizetype askedBefore = pageRequests(*service).size();
    ASSERT_GE(askedBefore, 30);
    ASSERT_LT(askedBefore, 100);
    EXPECT_FALSE(QFile::exists(out.filePath("child.json")));

    // Run again: it goes on after the pages the journal holds, asking for each later page once.
    service->resetLog();
    const CommandLineRun run = runCommandLine({"--blog", "long", "--content", out.filePath("after.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    ASSERT_GE(run.err.size(), 2);
    // The killed run could not let go of its lock: it is named, and taken over.
    static const QRegularExpression tookOver(
        QStringLiteral("^") + QRegularExpression::escape(journals.filePath("long.journal.lock")) +
        QStringLiteral(" was left by a run that ended without letting go "
                       "\\(process (\\d+) on .+\\): taken over$"));
    const QRegularExpressionMatch lock = tookOver.match(run.err.first());
    ASSERT_TRUE(lock.hasMatch()) << run.err.first().toStdString();
    EXPECT_EQ(lock.captured(1).toLongLong(), killed);
    static const QRegularExpression continuing(
        QStringLiteral("^continuing the collection of long stopped at (\\d+) posts$"));
    const QRegularExpressionMatch match = continuing.match(run.err.at(1));
    ASSERT_TRUE(match.hasMatch()) << run.err.at(1).toStdString();
    const int kept = match.captured(1).toInt();
    EXPECT_GE(kept, 19 * (askedBefore - 2)); // at most the page on its way when killed is lost
    expectContinuedAfter(kept, 2000);
    EXPECT_TRUE(run.err.contains("2000 posts collected"));
    // Every post once in the content, none lost or twice.
    const QByteArray content = readAll(out.filePath("after.json"));
    Json posts = Json::array();
    // Without the byte-order mark, and the archive's line of what it covers.
    const QByteArray lists = content.mid(3).left(content.lastIndexOf("{\"vellumo-archive\"") - 3);
    for (const QByteArray& part : lists.split(']')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        Json array;
        ASSERT_TRUE(parseJson((trimmed + ']').toStdString(), array)) << trimmed.left(80).toStdString();
        for (Json& post : array)
            posts.push_back(std::move(post));
    }
    QSet<int64_t> ids;
    for (const Json& post : posts)
        ids.insert(post["id"].get<int64_t>());
    EXPECT_EQ(posts.size(), 2000u);
    EXPECT_EQ(ids.size(), 2000);
    // Finished: no journal left, nor its lock (only the killed run's lock of the file it was writing).
    EXPECT_TRUE(QDir(journals.path()).entryList({"*.journal", "*.journal.lock"}, QDir::Files).isEmpty());
}

namespace {

// A post of the test blogs (as writeBlog makes them) with its own id and time.
std::string postJson(int64_t id, int64_t stamp, const std::string& blog = "changing") {
    return Json{{"id", id},
                {"type", "text"},
                {"timestamp", stamp},
                {"post_url", "https://" + blog + ".tumblr.com/post/" + std::to_string(id)},
                {"summary", "Post " + std::to_string(id)},
                {"body", "<p>new</p>"}}
        .dump();
}

// The ids of the posts of the pages, in their order.
QList<int64_t> idsOf(const std::vector<Json>& pages) {
    QList<int64_t> ids;
    for (const Json& page : pages)
        for (const Json& post : page["response"]["posts"])
            ids << post["id"].get<int64_t>();
    return ids;
}

// Every post the service holds is among `kept`, and none is kept twice.
void expectEveryPostOnce(const QList<int64_t>& kept, const std::vector<long long>& onService,
                         const std::string& label) {
    const QSet<int64_t> distinct(kept.begin(), kept.end());
    EXPECT_EQ(distinct.size(), kept.size()) << label << ": a post kept twice";
    int missing = 0;
    for (const long long id : onService)
        missing += distinct.contains(id) ? 0 : 1;
    EXPECT_EQ(missing, 0) << label << ": posts on the service not collected";
}

constexpr int64_t firstId = 9007199254740993LL; // the first id writeBlog gives

// Posts in groups that share a second: `groups` seconds of `size` posts, a day apart.
std::vector<std::optional<int64_t>> tiedPosts(int groups, int size) {
    std::vector<std::optional<int64_t>> stamps;
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < size; ++i)
            stamps.push_back(march10 - g * day);
    return stamps;
}

// How a blog changes while it is collected.
struct BlogChange {
    const char* name;
    std::vector<std::optional<int64_t>> stamps;
    bool shuffleTies = false;
    std::function<void(sample::Service&)> change; // applied once, as the collection goes on
    // Whether a later run finds every post too. A post published into a second the first run held
    // already (backdated) is reached only by a walk through every page.
    bool acrossRuns = true;
};

std::vector<BlogChange> blogChanges() {
    std::vector<std::optional<int64_t>> oneSecond(45, march10);
    for (const auto& stamp : dailyPosts(15, march10 - day))
        oneSecond.push_back(stamp);
    return {
        {"nothing", dailyPosts(60), false, [](sample::Service&) {}},
        {"10 published", dailyPosts(60), false,
         [](sample::Service& s) {
             for (int64_t i = 1; i <= 10; ++i)
                 s.publish("changing", postJson(i, march10 + i * 60));
         }},
        {"a kept post deleted", dailyPosts(60), false,
         [](sample::Service& s) { s.remove("changing", firstId + 4); }},
        {"a post ahead deleted", dailyPosts(60), false,
         [](sample::Service& s) { s.remove("changing", firstId + 50); }},
        {"an old post pinned", dailyPosts(60), false,
         [](sample::Service& s) { s.pin("changing", firstId + 55); }},
        {"the last post of a page deleted before its next page", dailyPosts(60), false,
         [](sample::Service& s) { s.remove("changing", firstId + 19); }},
        {"a post published in the second of a page's last post", dailyPosts(60), false,
         [](sample::Service& s) { s.publish("changing", postJson(1, march10 - 19 * day)); }, false},
        {"ties reshuffled", tiedPosts(20, 3), true, [](sample::Service&) {}},
        {"45 posts of one second reshuffled", oneSecond, true, [](sample::Service&) {}},
    };
}

} // namespace

// The stand-in answers as the service's documentation says it does: what it forbids is an error, what
// it promises (a next link on every page that has more, a cursor that goes on after the page's last
// post whatever changed) is there.
TEST_F(Service, TheSampleServiceIsAsStrictAsTheDocumentation) {
    std::vector<std::optional<int64_t>> stamps(45, march10); // 45 posts of one second
    for (const auto& stamp : dailyPosts(10, march10 - day))
        stamps.push_back(stamp);
    writeBlog(blogs.path(), "strict", stamps);
    startService();
    HttpClient http;
    const QString posts = QString::fromStdString(service->baseUrl()) + "/v2/blog/strict.tumblr.com/posts";
    const auto get = [&](const QString& query) {
        const HttpResponse response = http.get(QUrl(posts + "?api_key=k&" + query));
        Json body;
        EXPECT_TRUE(parseJson(response.body.toStdString(), body)) << query.toStdString();
        return std::pair{response.status, body};
    };
    for (const char* forbidden : {"before=1615334401&offset=20", "offset=0&before=1615334401", "limit=0",
                                  "limit=21", "page_number=nonsense"}) {
        const auto [status, body] = get(QString::fromLatin1(forbidden));
        EXPECT_EQ(status, 400) << forbidden;
        EXPECT_EQ(body["meta"]["status"], 400) << forbidden;
        EXPECT_TRUE(body["errors"].is_array() && !body["errors"].empty()) << forbidden;
    }
    // Page by page through the next links; the blog changes between a page and the next.
    QList<int64_t> ids;
    QString query = "limit=20";
    for (int page = 0; page < 10; ++page) {
        const auto [status, body] = get(query);
        ASSERT_EQ(status, 200);
        for (const Json& post : body["response"]["posts"])
            ids << post["id"].get<int64_t>();
        if (page == 0) {
            service->remove("strict", firstId + 25);                    // a post ahead of the cursor
            service->remove("strict", firstId + 19);                    // the cursor's own post
            service->publish("strict", postJson(1, march10, "strict")); // into the cursor's second
        }
        const Json* next = jsonFind(body, u"response._links.next.query_params");
        if (!next) {
            EXPECT_EQ(body["response"]["posts"].size(), 15u); // 35 after the first page, 20 a page
            break;
        }
        EXPECT_TRUE(next->contains("page_number"));
        EXPECT_FALSE(next->contains("before") && next->contains("offset"));
        QStringList items;
        for (auto it = next->begin(); it != next->end(); ++it)
            if (it.key() != "api_key")
                items << QString::fromStdString(it.key() + "=" + it->get<std::string>());
        query = items.join(u'&');
    }
    QList<int64_t> expected;
    for (const long long id : service->postIds("strict"))
        expected << id;
    QList<int64_t> seen = ids;
    seen.removeAll(firstId + 19); // shown on the first page, before it was deleted
    EXPECT_EQ(seen, expected);
}

TEST_F(Service, EveryPostOnceWhateverTheBlogDoesWhileItIsCollected) {
    retry.lookAgainAfterMs = 0; // a look from the newest post ends every collection here
    // By the service's next links, and by time where a service gives none.
    for (const bool links : {true, false})
        for (const BlogChange& row : blogChanges()) {
            const std::string label = std::string(row.name) + (links ? "" : ", no links");
            writeBlog(blogs.path(), "changing", row.stamps);
            // The change comes between the first page and the page its link leads to.
            startService({}, 0, 1, [&](sample::Options& o) {
                o.shuffleTies = row.shuffleTies;
                o.nextLinks = links;
                o.beforeAnswer = [this, &row, done = false](int number) mutable {
                    if (number == 3 && !done) {
                        done = true;
                        row.change(*service);
                    }
                };
            });
            const Run run = collect("changing", "0");
            ASSERT_TRUE(run.error.isEmpty()) << label << ": " << run.error.toStdString();
            pageRequests(*service); // never `before` with `offset`
            if (!links && row.stamps.size() == 60 && row.stamps[0] == row.stamps[44]) {
                // Without a link past a second that fills whole pages, the rest of it cannot be
                // reached: named, and every post below it collected.
                const QList<int64_t> kept = idsOf(run.pages);
                EXPECT_EQ(QSet<int64_t>(kept.begin(), kept.end()).size(), 35) << label;
                EXPECT_EQ(run.ties, QStringList({"2021-03-10T00:00:00Z (20 read)"})) << label;
            } else {
                expectEveryPostOnce(idsOf(run.pages), service->postIds("changing"), label);
                EXPECT_TRUE(run.ties.isEmpty()) << label;
            }
            service->stop();
            service.reset();
        }
}

TEST_F(Service, ACountOfTheLatestPostsIsReachedWhilePostsArePublished) {
    writeBlog(blogs.path(), "changing", dailyPosts(300));
    startService({}, 0, 1, [&](sample::Options& o) {
        o.beforeAnswer = [this](int number) {
            if (number == 3) // ten new posts push the kept ones on by ten places
                for (int64_t i = 1; i <= 10; ++i)
                    service->publish("changing", postJson(i, march10 + i * 60));
        };
    });
    const Run run = collect("changing", "150");
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    const QList<int64_t> kept = idsOf(run.pages);
    EXPECT_EQ(kept.size(), 150);
    EXPECT_EQ(QSet<int64_t>(kept.begin(), kept.end()).size(), 150);
    EXPECT_EQ(kept.last(), firstId + 149); // the 150 newest when it began, none lost
}

TEST_F(CommandLine, AContinuedCollectionEndsWithEveryPostWhateverChangedMeanwhile) {
    QTemporaryDir out;
    for (const BlogChange& row : blogChanges()) {
        if (!row.acrossRuns)
            continue;
        writeBlog(blogs.path(), "changing", row.stamps);
        // The day's limit stops the first run after two pages: the journal keeps them.
        startService({}, 0, 1, [&](sample::Options& o) {
            o.shuffleTies = row.shuffleTies;
            o.dailyLimit = 3;
            o.dailyResetSeconds = 7200;
        });
        const QString content = out.filePath(QStringLiteral("%1.json").arg(row.name));
        const CommandLineRun stopped = runCommandLine({"--blog", "changing", "--content", content});
        ASSERT_EQ(stopped.exitCode, 1) << row.name;
        ASSERT_TRUE(QFile::exists(journals.filePath("changing.journal"))) << row.name;
        // The blog changes before the run that goes on.
        startService({}, 0, 1, [&](sample::Options& o) { o.shuffleTies = row.shuffleTies; });
        row.change(*service);
        const CommandLineRun run = runCommandLine({"--blog", "changing", "--content", content});
        ASSERT_EQ(run.exitCode, 0) << row.name << ": " << run.err.join('\n').toStdString();
        EXPECT_TRUE(run.err.first().startsWith("continuing the collection of changing stopped at "))
            << row.name;
        const ArchiveRead written = readArchive(content, "changing", ".tumblr.com");
        ASSERT_EQ(written.state, ArchiveRead::State::Ours) << row.name;
        expectEveryPostOnce(idsOf(written.pages), service->postIds("changing"), row.name);
        // Newest first, as the book wants them.
        QList<int64_t> times;
        for (const Json& page : written.pages)
            for (const Json& post : page["response"]["posts"])
                times << post["timestamp"].get<int64_t>();
        EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend())) << row.name;
        EXPECT_FALSE(QFile::exists(journals.filePath("changing.journal"))) << row.name;
        service->stop();
        service.reset();
    }
}

TEST_F(CommandLine, TheContentFileIsTheBlogsArchive) {
    writeBlog(blogs.path(), "nightly", dailyPosts(100), R"({"title": "Nightly Notes"})");
    startService();
    QTemporaryDir out;
    const QString archive = out.filePath("nightly.json");
    const auto postsIn = [&] {
        const ArchiveRead read = readArchive(archive, "nightly", ".tumblr.com");
        EXPECT_EQ(read.state, ArchiveRead::State::Ours);
        return idsOf(read.pages);
    };
    // The first night collects the blog.
    ASSERT_EQ(runCommandLine({"--blog", "nightly", "--content", archive}).exitCode, 0);
    EXPECT_EQ(postsIn().size(), 100);

    // The next night: 5 published, 3 deleted on the service. Only the newest page is asked for; the
    // deleted posts stay in the archive.
    for (int64_t i = 1; i <= 5; ++i)
        service->publish("nightly", postJson(i, march10 + i * 60, "nightly"));
    for (int64_t i = 0; i < 3; ++i)
        service->remove("nightly", firstId + 90 + i);
    service->resetLog();
    CommandLineRun run = runCommandLine({"--blog", "nightly", "--content", archive});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(pageRequests(*service), QStringList({"0"}));
    EXPECT_TRUE(run.err.contains("105 posts in the archive, 5 of them new"))
        << run.err.join('\n').toStdString();
    QList<int64_t> kept = postsIn();
    EXPECT_EQ(kept.size(), 105);
    EXPECT_EQ(QSet<int64_t>(kept.begin(), kept.end()).size(), 105);
    EXPECT_EQ(kept.first(), 5); // newest first

    // A night of 25 new posts: two pages. The document takes what the filters choose from the archive.
    for (int64_t i = 6; i <= 30; ++i)
        service->publish("nightly", postJson(i, march10 + i * 60, "nightly"));
    service->resetLog();
    QFile pattern(QString::fromLatin1(IndexRun::patternFileName));
    ASSERT_TRUE(pattern.open(QIODevice::WriteOnly));
    pattern.write("<html><body>\r\n$ORVANTA-CONTENT$\r\n</body></html>\r\n");
    pattern.close();
    const auto removePattern =
        qScopeGuard([] { QFile::remove(QString::fromLatin1(IndexRun::patternFileName)); });
    run = runCommandLine(
        {"--blog", "nightly", "--content", archive, "--count", "10", "--index", out.filePath("index")});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(pageRequests(*service), QStringList({"0", "n"}));
    EXPECT_EQ(postsIn().size(), 130);
    EXPECT_TRUE(run.out.contains("number of all posts: 10")) << run.out.mid(0, 5).join('|').toStdString();

    // A night with nothing new: the book's title page still has the blog's title (the archive's
    // posts carry none; the blog's information does).
    run = runCommandLine({"--blog", "nightly", "--content", archive, "--docx", out.filePath("nightly.docx")});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_TRUE(packagePart(out.filePath("nightly.docx"), "word/document.xml").contains("Nightly Notes"));

    // --afresh starts over: the archive is the blog as it is now.
    service->resetLog();
    ASSERT_EQ(runCommandLine({"--blog", "nightly", "--content", archive, "--afresh"}).exitCode, 0);
    EXPECT_EQ(postsIn().size(), 127);
    EXPECT_GT(pageRequests(*service).size(), 6);

    // Another blog's archive is not overwritten.
    writeBlog(blogs.path(), "other", dailyPosts(3));
    const QByteArray before = readAll(archive);
    run = runCommandLine({"--blog", "other", "--content", archive});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.join('\n').contains("holds posts of another blog (nightly)"))
        << run.err.join('\n').toStdString();
    EXPECT_TRUE(readAll(archive) == before);
}

TEST_F(CommandLine, EveryBlogAddressPeoplePasteIsCollectedByItsName) {
    writeBlog(blogs.path(), "pasted", dailyPosts(3));
    writeBlog(blogs.path(), "private", dailyPosts(3));
    startService({}, 0, 1, [](sample::Options& o) {
        o.domains["www.davidslog.com"] = "pasted";
        o.dashboardOnly = {"private"};
    });
    QTemporaryDir out;
    const QString archive = out.filePath("pasted.json");
    for (const PastedAddress& row : pastedAddresses) {
        service->resetLog();
        const QString typed = QString::fromUtf8(row.typed);
        const CommandLineRun run = runCommandLine({"--blog", typed, "--content", archive});
        if (!row.asked) {
            EXPECT_EQ(run.exitCode, commandline::UsageError) << row.typed;
            EXPECT_EQ(run.err.value(0), "--blog: not the name or the address of a blog: " + typed);
            EXPECT_TRUE(service->apiRequests().empty());
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << row.typed << ": " << run.err.join('\n').toStdString();
        ASSERT_FALSE(service->apiRequests().empty());
        EXPECT_EQ(service->apiRequests()[0].path, row.asked);
        // One archive of the blog, whatever address names it: each later run finds it its own.
        const ArchiveRead read = readArchive(archive, "pasted", ".tumblr.com");
        EXPECT_EQ(read.state, ArchiveRead::State::Ours) << row.typed;
        EXPECT_EQ(read.posts, 3) << row.typed;
    }
    // A blog only signed-in readers may see is named as such.
    const CommandLineRun run = runCommandLine(
        {"--blog", "https://www.tumblr.com/private", "--content", out.filePath("private.json")});
    EXPECT_EQ(run.exitCode, commandline::Failure);
    EXPECT_TRUE(
        run.err.contains("loading posts failed: private can only be read by signed-in users of the service"))
        << run.err.join('\n').toStdString();
}

// What ends a walk early, and what the archive says of it: every case ends with every post on the
// service in the archive (at the latest the night after), or with a status that is not 0 and a message
// that names what happened.
TEST_F(CommandLine, AnEarlyEndIsNeverTakenForTheBlogsEnd) {
    using F = sample::FaultKind;
    const auto always = [](F kind) { // the second page, each time it is asked for
        return std::map<int, F>{{3, kind}, {4, kind}, {5, kind}, {6, kind}};
    };
    struct Row {
        const char* what;
        std::map<int, F> faults;
        std::function<void(sample::Options&)> more;
        int exitCode;
        const char* named; // a line of standard error begins so
        int kept;          // posts in the archive after the run (none: not written)
    };
    const Row rows[] = {
        {"a page of {}",
         always(F::EmptyObject),
         {},
         commandline::Partial,
         "pages of posts that could not be read: ",
         20},
        {"a status of 503 in the answer",
         always(F::StatusInBody),
         {},
         commandline::Partial,
         "pages of posts that could not be read: ",
         20},
        {"an empty page while the blog has more",
         always(F::EmptyPage),
         {},
         commandline::Partial,
         "pages of posts that could not be read: ",
         20},
        {"a post whose time is text",
         {{3, F::StringTimestamp}},
         {},
         commandline::Partial,
         "posts left out, their time or id cannot be read: https://early.tumblr.com/post/",
         99},
        {"a service that does not take before",
         {},
         [](sample::Options& o) {
             o.nextLinks = false;
             o.ignoreBefore = true;
         },
         commandline::Partial,
         "pages of posts that could not be read: ",
         20},
        {"a limit answered for ever",
         {},
         [](sample::Options& o) {
             o.alwaysFaultFrom = 3;
             o.alwaysFault = F::Limit429;
             o.limitRetryAfter = "1";
         },
         // a failure writes nothing: the journal keeps the posts for the next run
         commandline::Failure,
         "loading posts failed: the service asked to wait 1 minutes in all for one request",
         0},
        {"a page that is not JSON",
         always(F::NonJson),
         {},
         commandline::Partial,
         "pages of posts that were not JSON, kept as text: 4 (",
         20},
    };
    cliRetry.maxWaitInAllSeconds = 3;
    QTemporaryDir out;
    for (const Row& row : rows) {
        writeBlog(blogs.path(), "early", dailyPosts(100));
        startService(row.faults, 0, 1, row.more);
        const QString archive = out.filePath(QString::fromLatin1(row.what) + ".json");
        CommandLineRun run = runCommandLine({"--blog", "early", "--content", archive});
        EXPECT_EQ(run.exitCode, row.exitCode) << row.what << ": " << run.err.join('\n').toStdString();
        EXPECT_TRUE(
            std::any_of(run.err.begin(), run.err.end(),
                        [&](const QString& line) { return line.startsWith(QString::fromUtf8(row.named)); }))
            << row.what << ": " << run.err.join('\n').toStdString();
        EXPECT_EQ(readArchive(archive, "early", ".tumblr.com").posts, row.kept) << row.what;
        // The night after, the service answers as it should: the archive is whole.
        startService();
        run = runCommandLine({"--blog", "early", "--content", archive});
        EXPECT_EQ(run.exitCode, 0) << row.what << ": " << run.err.join('\n').toStdString();
        const ArchiveRead read = readArchive(archive, "early", ".tumblr.com");
        expectEveryPostOnce(idsOf(read.pages), service->postIds("early"), row.what);
        EXPECT_FALSE(QFile::exists(journals.filePath("early.journal"))) << row.what;
        service->stop();
        service.reset();
    }
}

TEST_F(CommandLine, APostDatedInTheFutureHidesNoNewPost) {
    std::vector<std::optional<int64_t>> stamps = dailyPosts(100);
    stamps.insert(stamps.begin(), QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    writeBlog(blogs.path(), "ahead", stamps);
    startService();
    QTemporaryDir out;
    const QString archive = out.filePath("ahead.json");
    ASSERT_EQ(runCommandLine({"--blog", "ahead", "--content", archive}).exitCode, 0);
    // The next night, 50 new posts (all before the one of 2030): every one comes.
    for (int64_t i = 1; i <= 50; ++i)
        service->publish("ahead", postJson(i, march10 + i * 60, "ahead"));
    const CommandLineRun run = runCommandLine({"--blog", "ahead", "--content", archive});
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    const ArchiveRead read = readArchive(archive, "ahead", ".tumblr.com");
    expectEveryPostOnce(idsOf(read.pages), service->postIds("ahead"), "ahead");
    EXPECT_EQ(read.posts, 151);
}

TEST_F(CommandLine, ADamagedArchiveIsNeverShrunk) {
    writeBlog(blogs.path(), "kept", dailyPosts(100));
    startService();
    QTemporaryDir out;
    const QString archive = out.filePath("kept.json");
    ASSERT_EQ(runCommandLine({"--blog", "kept", "--content", archive}).exitCode, 0);
    const QByteArray whole = readAll(archive);
    // One quote mark taken out of a post in the middle, and the file cut at 60 %.
    const qsizetype quote = whole.indexOf("\"summary\":\"Post 9007199254741043\"") + 10;
    ASSERT_GT(quote, 10);
    QByteArray unquoted = whole;
    unquoted.remove(quote, 1);
    const int quoteLine = static_cast<int>(whole.left(quote).count('\n')) + 1;
    struct Row {
        const char* what;
        QByteArray bytes;
        int line; // the line named; 0: any
    };
    for (const Row& row : {Row{"a quote mark taken out", unquoted, quoteLine},
                           Row{"cut at 55 %", whole.left(whole.size() * 55 / 100), 0}}) {
        writeFile(archive, row.bytes);
        const CommandLineRun refused = runCommandLine({"--blog", "kept", "--content", archive});
        EXPECT_EQ(refused.exitCode, commandline::Failure) << row.what;
        const QRegularExpression named(
            "^" + QRegularExpression::escape(archive) +
            " cannot be read whole \\(line (\\d+), column (\\d+)\\): it is left as it is;");
        const QRegularExpressionMatch match = named.match(refused.err.value(0));
        ASSERT_TRUE(match.hasMatch()) << row.what << ": " << refused.err.join('\n').toStdString();
        if (row.line > 0) {
            EXPECT_EQ(match.captured(1).toInt(), row.line) << row.what;
        }
        EXPECT_TRUE(readAll(archive) == row.bytes) << row.what << ": the file was changed";
        // --salvage keeps what can be read and asks for every post again.
        const CommandLineRun salvaged = runCommandLine({"--blog", "kept", "--content", archive, "--salvage"});
        EXPECT_EQ(salvaged.exitCode, 0) << row.what << ": " << salvaged.err.join('\n').toStdString();
        const ArchiveRead read = readArchive(archive, "kept", ".tumblr.com");
        EXPECT_TRUE(read.damage.isEmpty()) << row.what;
        expectEveryPostOnce(idsOf(read.pages), service->postIds("kept"), row.what);
    }

    // Saved again as UTF-8 without a byte-order mark (as editors do): still UTF-8, nothing garbled.
    writeFile(archive, whole.mid(3));
    ASSERT_TRUE(whole.startsWith("\xEF\xBB\xBF"));
    const CommandLineRun run = runCommandLine({"--blog", "kept", "--content", archive});
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    const QByteArray back = readAll(archive);
    EXPECT_TRUE(back.contains("Käse, Ωμέγα und 😀"));
    EXPECT_FALSE(back.contains("KÃ¤se"));
    EXPECT_EQ(readArchive(archive, "kept", ".tumblr.com").posts, 100);
}

TEST_F(CommandLine, OneOddPostNeverSpoilsTheBookOrTheIndex) {
    writeFile(blogs.filePath("odd/posts.json"), R"([
      {"id":3,"type":"text","timestamp":1615334400,"post_url":"https://odd.tumblr.com/post/3","title":"Fine",
       "summary":"Fine","body":"<p>See Alphabet here</p>"},
      {"id":2,"type":"text","timestamp":1615248000,"post_url":"https://odd.tumblr.com/post/2",
       "title":{"not":"text"},"summary":["no"],"body":"<p>See Bernstein here</p>"},
      {"id":1,"type":"text","timestamp":1615161600,"post_url":"https://odd.tumblr.com/post/1","title":"Also",
       "summary":"Also","body":"<p>See Gammastrahl here</p>"}])");
    startService();
    QTemporaryDir out;
    QFile pattern(QString::fromLatin1(IndexRun::patternFileName));
    ASSERT_TRUE(pattern.open(QIODevice::WriteOnly));
    pattern.write("<html><body>\r\n$ORVANTA-CONTENT$\r\n</body></html>\r\n");
    pattern.close();
    const auto removePattern =
        qScopeGuard([] { QFile::remove(QString::fromLatin1(IndexRun::patternFileName)); });
    const CommandLineRun run = runCommandLine(
        {"--blog", "odd", "--docx", out.filePath("odd.docx"), "--index", out.filePath("index"), "-q"});
    EXPECT_EQ(run.exitCode, commandline::Partial) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("parts of posts left out of the book, they cannot be read: "
                                 "https://odd.tumblr.com/post/2: the value at title is not a text"))
        << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("parts of posts left out of the index, they cannot be read: "
                                 "https://odd.tumblr.com/post/2: the value at summary is not a text; "
                                 "https://odd.tumblr.com/post/2: the value at title is not a text"))
        << run.err.join('\n').toStdString();
    // Every post is in the book, the odd one with what can be read of it.
    const QString text = QString::fromUtf8(packagePart(out.filePath("odd.docx"), "word/document.xml"));
    for (const char* word : {"Alphabet", "Bernstein", "Gammastrahl"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
    EXPECT_TRUE(QFile::exists(out.filePath("index/index-b.html")));
}

TEST_F(CommandLine, AnOutputThatIsNoFileIsRefusedAndNeverReplaced) {
    writeBlog(blogs.path(), "plain", dailyPosts(3));
    startService();
    QTemporaryDir out;
    const QString fifo = out.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& target : {QStringLiteral("/dev/null"), fifo})
        for (const char* option : {"--content", "--docx"}) {
            service->resetLog();
            const CommandLineRun run = runCommandLine({"--blog", "plain", QLatin1String(option), target});
            EXPECT_EQ(run.exitCode, commandline::UsageError) << option << " " << target.toStdString();
            EXPECT_EQ(run.err.value(0),
                      "cannot write " + target + ": it is no file (a device, a pipe or a socket)");
            EXPECT_TRUE(service->apiRequests().empty()); // refused before the collection
        }
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)); // still the pipe it was
}

TEST_F(CommandLine, EveryLossIsNamedAndEndsWithItsOwnExitStatus) {
    // Four photo posts: one picture is there, one is missing (used twice), one is not a picture. Each
    // picture is counted and named once, however often it is used.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(blogs.filePath("lossy/media/there.png")) ||
                (QDir().mkpath(blogs.filePath("lossy/media")) &&
                 picture.save(blogs.filePath("lossy/media/there.png"))));
    writeFile(blogs.filePath("lossy/media/text.png"), "not a picture at all");
    Json posts = Json::array();
    int64_t id = 1;
    for (const char* file : {"there.png", "missing.png", "text.png", "missing.png"}) {
        posts.push_back(
            {{"id", id},
             {"type", "photo"},
             {"timestamp", march10 - id * day},
             {"post_url", "https://lossy.tumblr.com/post/" + std::to_string(id)},
             {"photos",
              Json::array({{{"original_size", {{"url", std::string("{{BASE}}/media/lossy/") + file}}}}})}});
        ++id;
    }
    writeFile(blogs.filePath("lossy/posts.json"), QByteArray::fromStdString(posts.dump()));
    startService();
    QTemporaryDir out;
    CommandLineRun run = runCommandLine({"--blog", "lossy", "--docx", out.filePath("lossy.docx")});
    EXPECT_EQ(run.exitCode, commandline::Partial) << run.err.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath("lossy.docx")));
    int named = 0;
    for (const QString& line : run.err)
        named += line.contains(": EXCEPTION: ") ? 1 : 0;
    EXPECT_EQ(named, 2) << run.err.join('\n').toStdString();
    EXPECT_EQ(run.err.last(), "2 of 3 pictures could not be fetched");

    // A page that stays no JSON when asked again: named, the outputs written, and asked for again by
    // the next run.
    writeBlog(blogs.path(), "gappy", dailyPosts(45));
    const std::map<int, sample::FaultKind> brokenPage = {{3, sample::FaultKind::NonJson},
                                                         {4, sample::FaultKind::NonJson},
                                                         {5, sample::FaultKind::NonJson},
                                                         {6, sample::FaultKind::NonJson}};
    startService(brokenPage);
    const QString content = out.filePath("gappy.json");
    run = runCommandLine({"--blog", "gappy", "--content", content, "--quiet"});
    EXPECT_EQ(run.exitCode, commandline::Partial);
    ASSERT_GE(run.err.size(), 2);
    EXPECT_TRUE(run.err.first().startsWith("pages of posts that were not JSON, kept as text: 4 ("));
    EXPECT_EQ(run.err.last(), "1 pages of posts could not be read: the next run asks for them again");
    EXPECT_EQ(readArchive(content, "gappy", ".tumblr.com").posts, 20); // the page before it
    EXPECT_TRUE(QFile::exists(journals.filePath("gappy.journal")));
    service->setFaults({});
    service->resetLog();
    run = runCommandLine({"--blog", "gappy", "--content", content});
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    const ArchiveRead read = readArchive(content, "gappy", ".tumblr.com");
    expectEveryPostOnce(idsOf(read.pages), service->postIds("gappy"), "gappy");
    EXPECT_FALSE(QFile::exists(journals.filePath("gappy.journal")));

    // The document counts the posts at hand, not the blog's total that the service gave.
    startService(brokenPage);
    run = runCommandLine({"--blog", "gappy", "--docx", out.filePath("gappy.docx"), "--afresh"});
    EXPECT_EQ(run.exitCode, commandline::Partial);
    const QRegularExpression collected("^(\\d+) posts collected$"), writing("^writing: 1 of (\\d+) posts");
    QString kept, counted;
    for (const QString& line : run.err) {
        if (const auto match = collected.match(line); match.hasMatch())
            kept = match.captured(1);
        if (const auto match = writing.match(line); match.hasMatch())
            counted = match.captured(1);
    }
    EXPECT_FALSE(kept.isEmpty()) << run.err.join('\n').toStdString();
    EXPECT_NE(kept, "45");
    EXPECT_EQ(counted, kept) << run.err.join('\n').toStdString();

    // A service that answers nothing but text is not asked on and on.
    startService({}, 0, 1, [](sample::Options& o) {
        o.alwaysFaultFrom = 2;
        o.alwaysFault = sample::FaultKind::NonJson;
    });
    QFile::remove(out.filePath("gappy.docx"));
    run = runCommandLine({"--blog", "gappy", "--docx", out.filePath("gappy.docx"), "--afresh"});
    // No post came: no book of none is written.
    EXPECT_EQ(run.exitCode, commandline::Failure);
    EXPECT_TRUE(run.err.contains("no post could be read: nothing is written"))
        << run.err.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(out.filePath("gappy.docx")));
    EXPECT_EQ(pageRequests(*service).size(), 4);
    EXPECT_TRUE(QFile::exists(journals.filePath("gappy.journal"))); // asked for again next time
}

TEST_F(Service, LimitAnswersWithoutAUsableWaitBackOffAndEnd) {
    writeBlog(blogs.path(), "limited", dailyPosts(45));
    retry = RetryPolicy{3, 1, 1, 10, 4, 240}; // a "second" of 10 ms; four such answers in a row at most
    struct Row {
        sample::FaultKind kind;
        std::string retryAfter;
        QString error;     // the start of the message the collection ends with
        QStringList waits; // status:seconds
    };
    const QStringList backOff = {"1", "2", "4", "8"};
    const auto waits = [&](int status) {
        QStringList list;
        for (const QString& seconds : backOff)
            list << QString::number(status) + u':' + seconds;
        return list;
    };
    const Row rows[] = {
        {sample::FaultKind::Limit429, "0", "429 Limit Exceeded", waits(429)},
        {sample::FaultKind::Limit429, "-5", "429 Limit Exceeded", waits(429)},
        {sample::FaultKind::Limit429, "Wed, 21 Oct 2015 07:28:00 GMT", "429 Limit Exceeded", waits(429)},
        {sample::FaultKind::Limit420, "", "420 Limit Exceeded", waits(420)},
        {sample::FaultKind::Limit503, "soon", "503 Limit Exceeded", waits(503)},
        // A wait over an hour, or the day's count reset hours away: the day's limit, no sleeping.
        {sample::FaultKind::Limit429, "7200", "the service's daily limit is reached", {}},
        {sample::FaultKind::DayReset, "", "the service's daily limit is reached", {}},
    };
    for (const Row& row : rows) {
        startService({}, 0, 1, [&](sample::Options& o) {
            o.alwaysFaultFrom = 2; // every page
            o.alwaysFault = row.kind;
            o.limitRetryAfter = row.retryAfter;
        });
        const Run run = collect("limited", "0");
        const std::string label = row.error.toStdString() + " / " + row.retryAfter;
        EXPECT_TRUE(run.error.startsWith(row.error)) << label << ": " << run.error.toStdString();
        EXPECT_EQ(run.waits, row.waits) << label;
        const auto requests = service->apiRequests();
        EXPECT_EQ(requests.size(), 2 + static_cast<std::size_t>(row.waits.size())) << label;
        for (std::size_t i = 2; i < requests.size(); ++i) // never sooner than a "second"
            EXPECT_GE(requests[i].at - requests[i - 1].at, std::chrono::milliseconds(10)) << label;
        service->stop();
        service.reset();
    }
}

TEST_F(CommandLine, TheJournalNeverStopsTheWork) {
    writeBlog(blogs.path(), "small", dailyPosts(3));
    startService();
    QTemporaryDir out;
    const QString docx = out.filePath("small.docx");
    const QByteArray header = R"({"blog":"small","count":"0","from":"1970-01-01","to":"2050-12-31"})"
                              "\n";
    struct Row {
        const char* name;
        QByteArray journal;
        bool damaged;
    };
    const Row rows[] = {
        {"next as a string",
         header + R"({"next":"x","text":""})"
                  "\n",
         false},
        {"next as true, text a number",
         header + R"({"next":true,"text":5})"
                  "\n",
         true},
        {"next as a fraction, page a string",
         header + R"({"next":2.5,"text":"","page":"x"})"
                  "\n",
         true},
        {"a record that is no object", header + "[1,2]\n", true},
        {"a gap without its time",
         header + R"({"gap":{"after":5}})"
                  "\n",
         true},
        {"a header that is not JSON", "not json at all\n", true},
    };
    for (const Row& row : rows)
        for (const bool afresh : {false, true}) {
            writeFile(journals.filePath("small.journal"), row.journal);
            QStringList arguments = {"--blog", "small", "--docx", docx};
            if (afresh)
                arguments << "--afresh";
            const CommandLineRun run = runCommandLine(arguments);
            const std::string label = std::string(row.name) + (afresh ? " (afresh)" : "");
            EXPECT_EQ(run.exitCode, 0) << label << ": " << run.err.join('\n').toStdString();
            EXPECT_EQ(run.err.contains("the journal of small is damaged: the collection starts afresh"),
                      row.damaged)
                << label;
            EXPECT_TRUE(run.err.contains("3 posts collected")) << label;
            EXPECT_FALSE(QFile::exists(journals.filePath("small.journal"))) << label;
        }

    // A run with other filters keeps a journal of its own: it never ends a stopped collection.
    const QByteArray stopped =
        header +
        R"({"text":"","below":1615334400,"page":{"response":{"posts":[{"id":1,"timestamp":1615334400}]}}})"
        "\n";
    writeFile(journals.filePath("small.journal"), stopped);
    const CommandLineRun filtered = runCommandLine({"--blog", "small", "--docx", docx, "--tag", "none"});
    EXPECT_EQ(readAll(journals.filePath("small.journal")), stopped) << filtered.err.join('\n').toStdString();
    const CommandLineRun whole = runCommandLine({"--blog", "small", "--docx", docx});
    EXPECT_TRUE(whole.err.contains("continuing the collection of small stopped at 1 posts"))
        << whole.err.join('\n').toStdString();

    // A record longer than a record can be is not read whole: the journal is damaged.
    writeFile(journals.filePath("long.journal"), header + "{\"text\":\"" + QByteArray(4096, 'x') + "\"}\n");
    EXPECT_EQ(
        CollectionJournal(journals.path(), {"long", Selection{}}, 1024).read({"small", Selection{}}).found,
        CollectionJournal::Found::Damaged);
    // Names that differ never share a journal, nor do collections of other posts of one blog.
    EXPECT_NE(CollectionJournal(journals.path(), {"sma ll", Selection{}}).path(),
              CollectionJournal(journals.path(), {"sma-ll", Selection{}}).path());
    Selection cats;
    cats.tag = "cats";
    EXPECT_NE(CollectionJournal(journals.path(), {"small", cats}).path(),
              CollectionJournal(journals.path(), {"small", Selection{}}).path());

    // No data folder to keep a journal in: said once, and the work is done without it.
    VellumoOptions options;
    const QString notAFolder = out.filePath("file");
    writeFile(notAFolder, "a file, not a folder");
    CommandLineRun run;
    {
        options.osLanguageCode = QStringLiteral("en");
        options.service = settings();
        options.journalDir = notAFolder + QStringLiteral("/journals");
        run.exitCode = commandline::run(
            {"vellumo", "--blog", "small", "--docx", docx}, options,
            {[&](const QString& l) { run.out << l; }, [&](const QString& l) { run.err << l.mid(9); }});
    }
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    int said = 0;
    for (const QString& line : run.err)
        said +=
            line.startsWith("the collection goes on without its journal: cannot write " + notAFolder) ? 1 : 0;
    EXPECT_EQ(said, 1) << run.err.join('\n').toStdString();

    // A second run on the same blog: the run that holds the lock and the lock are named.
    const QString lockPath = journals.filePath("small.journal.lock");
    const QString self = QStringLiteral("process %1 on %2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QHostInfo::localHostName());
    {
        const RunLock held(lockPath);
        ASSERT_EQ(held.state(), RunLock::State::Held);
        run = runCommandLine({"--blog", "small", "--docx", docx});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.value(0),
                  "another run of vellumo (" + self + ") is collecting small; its lock is " + lockPath);
    }
    // A lock that no process holds, whatever it says (nothing readable, another host's process, a
    // process killed here): taken over, with a line that says so.
    for (const QByteArray& left :
         {QByteArray("garbage"), QByteArray("4711\nold-container-name\n"), QByteArray()}) {
        writeFile(lockPath, left);
        run = runCommandLine({"--blog", "small", "--docx", docx});
        EXPECT_EQ(run.exitCode, 0) << left.toStdString() << ": " << run.err.join('\n').toStdString();
        const bool said =
            run.err.contains(lockPath + " was left by a run that ended without letting go (" +
                             (left.startsWith("4711") ? QStringLiteral("process 4711 on old-container-name")
                                                      : QStringLiteral("an unreadable lock")) +
                             "): taken over");
        EXPECT_EQ(said, !left.isEmpty()) << run.err.join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(lockPath)); // let go, and removed
    }

    // Two runs never write one content file.
    const QString content = QDir(journals.path()).filePath("../small-content.json");
    const QByteArray hash =
        QCryptographicHash::hash(QFileInfo(content).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    {
        const RunLock writing(journals.filePath("content-" + QString::fromLatin1(hash) + ".lock"));
        run = runCommandLine({"--blog", "small", "--content", content});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(
            run.err.value(0).startsWith("another run of vellumo (" + self + ") is writing " + content))
            << run.err.join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(content));
    }

    // A name that fails leaves no journal behind.
    run = runCommandLine({"--blog", "nosuchblog", "--docx", docx});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QDir(journals.path()).entryList({"*.journal"}, QDir::Files).filter("nosuchblog").isEmpty());
}

TEST_F(CommandLine, TheKeyGoesWholeAndIsNeverShownOrKept) {
    writeBlog(blogs.path(), "keyed", dailyPosts(45));
    startService();
    QTemporaryDir out;
    const auto runWithKey = [&](const QString& key, QStringList arguments) {
        VellumoOptions options;
        options.osLanguageCode = QStringLiteral("en");
        options.service = settings();
        options.service.apiKey = key;
        options.retry = RetryPolicy{3, 1, 1};
        options.journalDir = journals.path();
        CommandLineRun run;
        arguments.prepend("vellumo");
        run.exitCode = commandline::run(
            arguments, options,
            {[&](const QString& l) { run.out << l; }, [&](const QString& l) { run.err << l.mid(9); }});
        return run;
    };
    // Characters that mean something in an address reach the service as they are.
    for (const QString key : {"abc#def&x+y=z%20", "plain0123456789"}) {
        service->resetLog();
        const CommandLineRun run =
            runWithKey(key, {"--blog", "keyed", "--content", out.filePath(key.left(5) + ".json")});
        EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
        EXPECT_TRUE(run.err.contains("45 posts collected")) << run.err.join('\n').toStdString();
        for (const sample::LoggedRequest& r : service->apiRequests())
            EXPECT_EQ(QString::fromStdString(r.params.at("api_key")), key);
    }
    // A key the service cannot take is named as the cause, and nothing is asked.
    service->resetLog();
    CommandLineRun run = runWithKey("has a space", {"--blog", "keyed", "--docx", out.filePath("k.docx")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.join('\n').contains("the API key holds spaces or control characters"))
        << run.err.join('\n').toStdString();
    EXPECT_TRUE(service->apiRequests().empty());

    // A message that echoes the request, the journal of a stopped run (each page's links carry the
    // key) and the content: never the key.
    service->setFaults({{2, sample::FaultKind::EchoRequest}});
    run = runCommandLine({"--blog", "keyed", "--docx", out.filePath("k.docx")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.join('\n').contains("400 Bad Request: could not answer GET"))
        << run.err.join('\n').toStdString();
    EXPECT_FALSE(run.err.join('\n').contains("testkey"));
    startService({}, 0, 1, [](sample::Options& o) {
        o.dailyLimit = 3;
        o.dailyResetSeconds = 7200;
    });
    run = runCommandLine({"--blog", "keyed", "--content", out.filePath("stopped.json")});
    EXPECT_EQ(run.exitCode, 1);
    const QByteArray journal = readAll(journals.filePath("keyed.journal"));
    EXPECT_TRUE(journal.contains("_links")); // the links are kept, without the key
    EXPECT_FALSE(journal.contains("testkey"));
    for (const QString& line : run.err + run.out)
        EXPECT_FALSE(line.contains("testkey")) << line.toStdString();

    // A key in the settings file that is not one text: warned of, the key built in is used.
    QTemporaryDir config;
    writeFile(config.filePath("vellumo.conf"), "[service]\napiKey=one, two\n");
    QSettings file(config.filePath("vellumo.conf"), QSettings::IniFormat);
    std::vector<UserText> warnings;
    EXPECT_EQ(ServiceSettings::forUser(file, QString(), &warnings).apiKey, ServiceSettings::builtIn().apiKey);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text(), "the key in the settings file " + config.filePath("vellumo.conf") +
                                      " (service/apiKey) is not one text");
    warnings.clear();
    ServiceSettings::forUser(file, QStringLiteral("fromtheenvironment"), &warnings);
    EXPECT_TRUE(warnings.empty()); // that key is not used then
    // A settings file that cannot be read (a folder stands in its place; one that is not INI).
    QDir().mkpath(config.filePath("folder.conf"));
    writeFile(config.filePath("malformed.conf"), "[service\napiKey=\"unterminated\n\x01\x02[[[\n");
    for (const char* name : {"folder.conf", "malformed.conf"}) {
        QSettings unreadable(config.filePath(QLatin1String(name)), QSettings::IniFormat);
        warnings.clear();
        EXPECT_EQ(ServiceSettings::forUser(unreadable, QString(), &warnings).apiKey,
                  ServiceSettings::builtIn().apiKey);
        ASSERT_EQ(warnings.size(), 1u) << name;
        EXPECT_EQ(warnings[0].text(),
                  "the settings file " + config.filePath(QLatin1String(name)) + " cannot be read");
    }
}

TEST_F(CommandLine, ArgumentsAsPeopleExpect) {
    writeBlog(blogs.path(), "small", dailyPosts(3));
    startService();
    QTemporaryDir out;
    const QString docx = out.filePath("small.docx");
    writeFile(out.filePath("readonly.docx"), "x");
    QFile::setPermissions(out.filePath("readonly.docx"), QFileDevice::ReadOwner);
    QDir().mkpath(out.filePath("folder.docx"));
    struct Row {
        QStringList arguments;
        int exitCode;
        QString wanted; // in standard error
    };
    const std::vector<Row> rows = {
        {{"--bogus"}, 2, "unknown option: --bogus"},
        {{"--contnet", "x.json"}, 2, "unknown option: --contnet (did you mean --content?)"},
        {{"-b", "small"}, 2, "nothing to write: give --docx, --content or --index"},
        {{"--quiet"}, 2, "the name of a blog is missing (--blog)"},
        {{"-b", "small", "-d", docx, "--count", "-5"}, 2, "--count: not a number of posts: -5"},
        {{"-b", "small", "-d", docx, "--count", "00"}, 2, "--count: not a number of posts: 00"},
        {{"-b", "small", "-d", docx, "--from", "2021-02-01", "--to", "2021-01-01"},
         2,
         "--from: the first day 2021-02-01 comes after the last day 2021-01-01"},
        {{"-b", "small", "-d", docx, "--to", "31.12.2021"}, 2, "--to: not a day (yyyy-mm-dd): 31.12.2021"},
        {{"-b", "small", "-d", docx, "-c", docx}, 2, "--docx: the same place as --content: " + docx},
        {{"-b", "small", "-d", docx, "--type", "poem"}, 2, "--type: not a type of posts"},
        {{"-b", "small", "-d", out.filePath("folder.docx")},
         1,
         "cannot write " + out.filePath("folder.docx") + ": it is a folder"},
        {{"-b", "small", "-d", out.filePath("readonly.docx")},
         1,
         "cannot write " + out.filePath("readonly.docx") + ": the file is read-only"},
        {{"-b", "small", "-d", docx, "-q"}, 0, ""},
        // Qt's window options beside the command line's mean nothing without a window: passed over.
        {{"-platform", "offscreen", "-b", "small", "-d", docx, "-q", "--style=fusion"}, 0, ""},
    };
    for (const Row& row : rows) {
        const std::string label = row.arguments.join(' ').toStdString();
        EXPECT_TRUE(commandline::wanted(QStringList{"vellumo"} + row.arguments)) << label;
        const CommandLineRun run = runCommandLine(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << label << ": " << run.err.join('\n').toStdString();
        if (row.wanted.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << label << ": " << run.err.join('\n').toStdString(); // --quiet
            // Quiet: the book's path alone, the last line of standard output.
            EXPECT_EQ(run.out, QStringList({docx})) << label;
        } else {
            EXPECT_TRUE(run.err.join('\n').contains(row.wanted))
                << label << ": " << run.err.join(" | ").toStdString();
        }
        if (row.exitCode == 2) {
            EXPECT_EQ(run.err.last(), "more with: vellumo --help") << label;
        }
    }
    // Qt's own options open the window.
    EXPECT_FALSE(commandline::wanted({"vellumo", "-platform", "offscreen", "-stylesheet", "dark.qss"}));
    EXPECT_FALSE(commandline::wanted({"vellumo"}));
    // The help tells the defaults, the exit statuses, the key's variable, the journal and the pattern.
    const CommandLineRun help = runCommandLine({"--help"});
    const QString text = help.out.join('\n').simplified(); // however the lines are wrapped
    for (const char* wanted :
         {"-b, --blog <name>", "(default 12)", "(default 0: all)", "(default: every day)",
          "3 the outputs were written, but something was lost", "VELLUMO_API_KEY", "page-pattern.html",
          "-q, --quiet", "--no-reblogs", "--tag <tag>"})
        EXPECT_TRUE(text.contains(QLatin1String(wanted))) << wanted;
    // The journals' folder as the user's data folder has it, not as this machine's: the manual page is
    // made from this help.
    EXPECT_TRUE(text.contains("~/.local/share/vellumo/vellumo")) << text.toStdString();
    EXPECT_FALSE(text.contains(journals.path()));
    EXPECT_TRUE(help.out.join('\n').contains("\n\nExit status:\n  0 done")); // a heading on its own line
    EXPECT_EQ(runCommandLine({"--help-all"}).exitCode, 0);
}

// -i works from any folder: without a page pattern in the working folder, the one built in makes the
// pages, and a line says so.
TEST_F(CommandLine, TheIndexWorksWithoutAPagePattern) {
    serveSampleBlog();
    QTemporaryDir out;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(out.path())); // a folder without page-pattern.html
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    const CommandLineRun run = runCommandLine({"--blog", "vellumo-sample", "-i", out.filePath("index")});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("no page pattern " + out.filePath("page-pattern.html") +
                                 ": the pages are made from the one built in"))
        << run.err.join('\n').toStdString();
    const QStringList pages = QDir(out.filePath("index")).entryList({"index-*.html"});
    ASSERT_FALSE(pages.isEmpty());
    const QByteArray page = readAll(out.filePath("index/") + pages.first());
    EXPECT_TRUE(page.contains("<!DOCTYPE html>") && page.contains("<meta charset=\"utf-8\">") &&
                page.contains("<h2 class=\"text\">index - "))
        << page.toStdString();
}

// Nothing empty is written and called done; a night that finds nothing new is no such case.
TEST_F(CommandLine, NothingEmptyIsWrittenAndCalledDone) {
    writeBlog(blogs.path(), "quiet", dailyPosts(3));
    startService();
    QTemporaryDir out;
    struct Row {
        QStringList arguments;
        QString said;
    };
    const Row rows[] = {
        {{"--from", "2030-01-01"}, "no posts in the chosen days: nothing is written"},
        {{"--tag", "none"}, "no posts with the tag none: nothing is written"},
        {{"--type", "photo"}, "no posts of the type photo: nothing is written"},
    };
    for (const Row& row : rows) {
        const CommandLineRun run =
            runCommandLine(QStringList{"--blog", "quiet", "-d", out.filePath("book.docx"), "-c",
                                       out.filePath("posts.json")} +
                           row.arguments);
        EXPECT_EQ(run.exitCode, 1) << row.said.toStdString();
        EXPECT_TRUE(run.err.contains(row.said)) << run.err.join('\n').toStdString();
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty()) << row.said.toStdString();
    }
    // An archive of the blog: the nights that find nothing new end well; a book of no post is not made.
    const QString archive = out.filePath("archive.json");
    ASSERT_EQ(runCommandLine({"--blog", "quiet", "-c", archive}).exitCode, 0);
    EXPECT_EQ(runCommandLine({"--blog", "quiet", "-c", archive}).exitCode, 0);
    const CommandLineRun run =
        runCommandLine({"--blog", "quiet", "-c", archive, "-d", out.filePath("book.docx"), "--tag", "none"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("no posts with the tag none: no book or index is written"))
        << run.err.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(out.filePath("book.docx")));
    EXPECT_EQ(readArchive(archive, "quiet", ".tumblr.com").posts, 3);
}

// The command line's progress says each step once: a page asked again (a second later) does not
// repeat its line.
TEST_F(CommandLine, NoProgressLineIsSaidTwice) {
    writeBlog(blogs.path(), "slow", dailyPosts(45));
    startService({{3, sample::FaultKind::NonJson}}, 1050);
    QTemporaryDir out;
    const CommandLineRun run = runCommandLine({"--blog", "slow", "-c", out.filePath("slow.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    const QStringList progress = run.err.filter(QRegularExpression("^collecting: "));
    EXPECT_GE(progress.size(), 2) << run.err.join('\n').toStdString();
    EXPECT_EQ(QSet<QString>(progress.begin(), progress.end()).size(), progress.size())
        << progress.join('\n').toStdString();
}

TEST_F(CommandLine, FiltersAreAskedOfTheService) {
    Json posts = Json::array();
    for (int i = 0; i < 30; ++i)
        posts.push_back({{"id", i + 1},
                         {"type", i % 3 == 0 ? "photo" : "text"},
                         {"timestamp", march10 - i * day},
                         {"post_url", "https://filtered.tumblr.com/post/" + std::to_string(i + 1)},
                         {"tags", i % 2 == 0 ? Json::array({"cats"}) : Json::array({"dogs"})},
                         {"reblogged_from_id", i % 5 == 0 ? Json(777) : Json()},
                         {"body", "<p>x</p>"}});
    writeFile(blogs.filePath("filtered/posts.json"), QByteArray::fromStdString(posts.dump()));
    startService();
    QTemporaryDir out;
    struct Row {
        QStringList arguments;
        int posts;
    };
    const Row rows[] = {
        {{"--tag", "cats"}, 15},
        {{"--type", "photo"}, 10},
        {{"--tag", "cats", "--type", "text"}, 10},
        {{"--no-reblogs"}, 24},
    };
    for (const Row& row : rows) {
        service->resetLog();
        const QString content = out.filePath(row.arguments.join('_') + ".json");
        const CommandLineRun run =
            runCommandLine(QStringList{"--blog", "filtered", "--content", content} + row.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
        EXPECT_EQ(readArchive(content, "filtered", ".tumblr.com").posts, row.posts)
            << row.arguments.join(' ').toStdString();
        for (const sample::LoggedRequest& r : service->apiRequests())
            if (r.path.ends_with("/posts")) {
                EXPECT_EQ(r.params.count("tag"), row.arguments.contains("--tag") ? 1u : 0u);
                EXPECT_EQ(r.params.count("type"), row.arguments.contains("--type") ? 1u : 0u);
            }
    }
}

namespace {

// A blog of `count` daily posts (ids 1..count, newest first), tagged cats and dogs by turns.
void writeTaggedBlog(const QString& blogsDir, const QString& name, int count,
                     const QByteArray& blogExtra = {}) {
    Json posts = Json::array();
    for (int i = 0; i < count; ++i)
        posts.push_back(
            {{"id", i + 1},
             {"type", "text"},
             {"timestamp", march10 - i * day},
             {"post_url", "https://" + name.toStdString() + ".tumblr.com/post/" + std::to_string(i + 1)},
             {"tags", Json::array({i % 2 == 0 ? "cats" : "dogs"})},
             {"body", "<p>Post " + std::to_string(i + 1) + "</p>"}});
    writeFile(blogsDir + u'/' + name + QStringLiteral("/posts.json"),
              QByteArray::fromStdString(posts.dump()));
    if (!blogExtra.isEmpty())
        writeFile(blogsDir + u'/' + name + QStringLiteral("/blog.json"), blogExtra);
}

// The posts of an archive by id, and its coverage.
std::map<int64_t, Json> archivedPosts(const QString& archive, const QString& blog) {
    std::map<int64_t, Json> posts;
    for (const Json& page : readArchive(archive, blog, ".tumblr.com").pages)
        for (const Json& post : page["response"]["posts"])
            posts[post["id"].get<int64_t>()] = post;
    return posts;
}

} // namespace

// A night reads an archive by its posts' keys alone where the file allows, and as a whole where it
// does not; either way it learns the same of it.
TEST(Archive, TheKeysOfANightAreThoseOfTheWholeFile) {
    QTemporaryDir dir;
    const auto posts = [](int count, int64_t newest, int64_t firstId = 1000) {
        const std::string blog = "keyed";
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(
                {{"id", firstId + i},
                 {"timestamp", newest - i * 60},
                 {"blog_name", blog},
                 {"post_url", "https://" + blog + ".tumblr.com/post/" + std::to_string(firstId + i)},
                 {"blog", {{"name", blog}, {"uuid", "t:keyed"}}},
                 {"trail", Json::array({{{"content", {{"text", "[x] {y}"}}}}})},
                 {"body", "<p>Käse 😀 \"quoted\" [brackets] {braces}</p>" + std::string(i % 7 * 50, 'x')}});
        return list;
    };
    // The lists of a file as the program writes them (CR LF), 20 posts each.
    const auto lists = [](const Json& all) {
        QString text;
        for (std::size_t at = 0; at < all.size(); at += 20) {
            Json page = Json::array();
            for (std::size_t i = at; i < std::min(all.size(), at + 20); ++i)
                page.push_back(all[i]);
            text += formattedJsonText(page);
        }
        return text;
    };
    const auto crlf = [](QString text) { return text.replace("\r\n", "\n").replace("\n", "\r\n"); };
    const auto lf = [](QString text) { return text.replace("\r\n", "\n"); };
    ArchiveCoverage coverage;
    coverage.uuid = "t:keyed";
    coverage.total = 99;
    const QString line = coverage.line() + "\r\n";
    Json tied = posts(3, march10);
    tied[1]["timestamp"] = tied[2]["timestamp"] = march10;
    Json outOfOrder = posts(30, march10);
    std::swap(outOfOrder[3], outOfOrder[25]);
    Json twice = posts(30, march10);
    twice[10] = twice[3];
    Json withoutId = posts(30, march10);
    withoutId[5].erase("id");
    Json stringTime = posts(30, march10);
    stringTime[7]["timestamp"] = "1615334400";
    Json otherBlog = posts(30, march10);
    otherBlog[12]["blog_name"] = "someone";
    struct Row {
        const char* name;
        QByteArray bytes;
        bool byKeys;
    };
    const QByteArray bom = "\xEF\xBB\xBF";
    const Row rows[] = {
        {"as written", bom + crlf(lists(posts(45, march10)) + line).toUtf8(), true},
        {"without coverage (an older file)", bom + crlf(lists(posts(45, march10))).toUtf8(), true},
        {"without a byte-order mark, LF only", lf(lists(posts(45, march10)) + line).toUtf8(), true},
        {"larger than a step of reading", bom + crlf(lists(posts(3000, march10)) + line).toUtf8(), true},
        {"a page kept as text between lists",
         bom + crlf(lists(posts(20, march10)) + "<html>no JSON</html>" +
                    lists(posts(20, march10 - 20 * 60 * 60, 5000)))
                   .toUtf8(),
         true},
        {"posts of one second", bom + crlf(lists(tied) + line).toUtf8(), true},
        {"a post without an id", bom + crlf(lists(withoutId) + line).toUtf8(), true},
        {"out of order", bom + crlf(lists(outOfOrder) + line).toUtf8(), false},
        {"a post twice", bom + crlf(lists(twice) + line).toUtf8(), false},
        {"a time that is text", bom + crlf(lists(stringTime) + line).toUtf8(), false},
        {"a post of another blog", bom + crlf(lists(otherBlog) + line).toUtf8(), false},
        {"Windows-1252", encodeWindows1252(crlf(lists(posts(45, march10)))), false},
        {"UTF-16",
         QByteArray("\xFF\xFE") +
             QByteArray(reinterpret_cast<const char*>(crlf(lists(posts(45, march10))).utf16()),
                        crlf(lists(posts(45, march10))).size() * 2),
         false},
        {"a list cut short", bom + crlf(lists(posts(45, march10))).toUtf8().chopped(400), false},
        {"a damaged coverage",
         bom + crlf(lists(posts(45, march10)) + "{\"vellumo-archive\":{\"gaps\":7}}\n").toUtf8(), false},
    };
    for (const Row& row : rows) {
        const QString path = dir.filePath("keyed.json");
        writeFile(path, row.bytes);
        const ArchiveRead whole = readArchive(path, "keyed", ".tumblr.com");
        const ArchiveRead keyed = readArchiveKeys(path, "keyed", ".tumblr.com");
        EXPECT_EQ(keyed.keys.has_value(), row.byKeys) << row.name;
        EXPECT_EQ(keyed.state, whole.state) << row.name;
        EXPECT_EQ(keyed.posts, whole.posts) << row.name;
        EXPECT_EQ(keyed.newest, whole.newest) << row.name;
        EXPECT_EQ(keyed.uuid, whole.uuid) << row.name;
        EXPECT_EQ(keyed.coverage, whole.coverage) << row.name;
        EXPECT_EQ(keyed.damage, whole.damage) << row.name;
        if (!keyed.keys)
            continue;
        std::vector<std::pair<std::string, qint64>> expected;
        for (const Json& page : whole.pages)
            for (const Json& post : page["response"]["posts"])
                expected.emplace_back(postKey(post), postTimestamp(post));
        EXPECT_TRUE(keyed.keys->posts == expected) << row.name;
        // The posts' bytes are the file's from its first list to the coverage's line.
        const QByteArray posts = row.bytes.mid(keyed.keys->from, keyed.keys->to - keyed.keys->from);
        EXPECT_TRUE(posts.startsWith('[')) << row.name;
        EXPECT_TRUE(posts.endsWith("]\r\n") || posts.endsWith("]\n")) << row.name;
        EXPECT_EQ(row.bytes.mid(keyed.keys->to).startsWith("{\"vellumo-archive\""),
                  keyed.coverage.has_value())
            << row.name;
    }
}

TEST_F(CommandLine, AnArchiveGrowsWithThePostsItWasMadeWith) {
    writeTaggedBlog(blogs.path(), "covered", 60);
    startService();
    QTemporaryDir out;
    const QString cats = out.filePath("cats.json");
    const auto tagged = [&](const QString& tag) {
        const std::map<int64_t, Json> posts = archivedPosts(cats, "covered");
        return !posts.empty() && std::all_of(posts.begin(), posts.end(), [&](const auto& post) {
            return post.second["tags"][0] == tag.toStdString();
        });
    };
    ASSERT_EQ(runCommandLine({"--blog", "covered", "-c", cats, "--tag", "cats"}).exitCode, 0);
    EXPECT_EQ(archivedPosts(cats, "covered").size(), 30u);
    const std::optional<ArchiveCoverage> coverage = readArchive(cats, "covered", ".tumblr.com").coverage;
    ASSERT_TRUE(coverage);
    EXPECT_EQ(coverage->selection.tag, "cats");
    EXPECT_EQ(coverage->total, 60);

    // The next night asks the service for new cat posts only.
    for (int i = 0; i < 4; ++i)
        service->publish("covered",
                         Json{{"id", 100 + i},
                              {"type", "text"},
                              {"timestamp", march10 + (i + 1) * 60},
                              {"post_url", "https://covered.tumblr.com/post/" + std::to_string(100 + i)},
                              {"tags", Json::array({i % 2 == 0 ? "cats" : "dogs"})},
                              {"body", "<p>New " + std::to_string(100 + i) + "</p>"}}
                             .dump());
    service->resetLog();
    CommandLineRun run = runCommandLine({"--blog", "covered", "-c", cats, "--tag", "cats"});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("32 posts in the archive, 2 of them new"))
        << run.err.join('\n').toStdString();
    EXPECT_TRUE(tagged("cats"));
    for (const sample::LoggedRequest& r : service->apiRequests())
        if (r.path.ends_with("/posts")) {
            EXPECT_EQ(r.params.count("tag") ? r.params.at("tag") : "", "cats");
        }

    // A run that chooses posts the archive does not hold is refused, the file left as it is; one that
    // chooses among them is served.
    const QByteArray before = readAll(cats);
    for (const QStringList& other :
         {QStringList{}, QStringList{"--tag", "dogs"}, QStringList{"--type", "photo"}}) {
        run = runCommandLine(QStringList{"--blog", "covered", "-c", cats} + other);
        EXPECT_EQ(run.exitCode, 1) << other.join(' ').toStdString();
        EXPECT_TRUE(run.err.join('\n').contains("holds the posts chosen by --tag cats: choose among them"))
            << run.err.join('\n').toStdString();
        EXPECT_TRUE(readAll(cats) == before);
    }
    run = runCommandLine({"--blog", "covered", "-c", cats, "--tag", "cats", "--count", "3", "--type", "text",
                          "-d", out.filePath("three.docx")});
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("writing: 1 of 3 posts written")) << run.err.join('\n').toStdString();

    // The same arguments choose the same posts with an archive of the whole blog and without one: the
    // two newest cat posts, not the cat posts among the two newest.
    const QString all = out.filePath("all.json");
    ASSERT_EQ(runCommandLine({"--blog", "covered", "-c", all}).exitCode, 0);
    ASSERT_EQ(runCommandLine({"--blog", "covered", "-c", all, "--count", "2", "--tag", "cats", "-d",
                              out.filePath("archived.docx")})
                  .exitCode,
              0);
    ASSERT_EQ(runCommandLine(
                  {"--blog", "covered", "--count", "2", "--tag", "cats", "-d", out.filePath("direct.docx")})
                  .exitCode,
              0);
    const QByteArray direct = packagePart(out.filePath("direct.docx"), "word/document.xml");
    EXPECT_TRUE(direct.contains("New 102<") && direct.contains("New 100<") && !direct.contains("Post 1<"));
    EXPECT_TRUE(packagePart(out.filePath("archived.docx"), "word/document.xml") == direct);
}

TEST_F(CommandLine, AnArchiveAsksForWhatItLacksWithoutAJournal) {
    writeTaggedBlog(blogs.path(), "lacking", 64);
    writeTaggedBlog(blogs.path(), "overcounted", 30, R"({"total_posts": 35})");
    startService();
    QTemporaryDir out;
    // No journal can be kept (its folder is a file): what the archive lacks, it knows by itself.
    cliJournals = out.filePath("not-a-folder");
    writeFile(cliJournals, "a file");
    const QString archive = out.filePath("lacking.json");

    // A page that the service answers with a failure: the walk ends there, named, exit 3.
    service->setFaults({{3, sample::FaultKind::StatusInBody},
                        {4, sample::FaultKind::StatusInBody},
                        {5, sample::FaultKind::StatusInBody},
                        {6, sample::FaultKind::StatusInBody}});
    CommandLineRun run = runCommandLine({"--blog", "lacking", "-c", archive});
    EXPECT_EQ(run.exitCode, 3) << run.err.join('\n').toStdString();
    EXPECT_EQ(archivedPosts(archive, "lacking").size(), 20u);
    ASSERT_FALSE(readArchive(archive, "lacking", ".tumblr.com").coverage->gaps.empty());
    // The next night asks for the span it lacks, and ends with every post.
    service->setFaults({});
    run = runCommandLine({"--blog", "lacking", "-c", archive});
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(archivedPosts(archive, "lacking").size(), 64u);
    EXPECT_TRUE(readArchive(archive, "lacking", ".tumblr.com").coverage->gaps.empty());

    // Posts lost from an archive (taken out by hand): the blog's number says so, every page is asked
    // for once, and the next night only the newest page again.
    const ArchiveRead read = readArchive(archive, "lacking", ".tumblr.com");
    QString text;
    int n = 0;
    for (const Json& page : read.pages) {
        Json kept = Json::array();
        for (const Json& post : page["response"]["posts"])
            if (n++ % 6 != 3)
                kept.push_back(post);
        text += formattedJsonText(kept);
    }
    text += read.coverage->line() + u'\n';
    writeFile(archive, text.toUtf8());
    const std::size_t left = archivedPosts(archive, "lacking").size();
    ASSERT_LT(left, 64u);
    service->resetLog();
    run = runCommandLine({"--blog", "lacking", "-c", archive});
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    // (the night's first page brought back those of its own)
    EXPECT_EQ(run.err
                  .filter(QRegularExpression(
                      "^the blog has 64 posts, the archive [0-9]+: every page is asked for$"))
                  .size(),
              1)
        << run.err.join('\n').toStdString();
    EXPECT_EQ(archivedPosts(archive, "lacking").size(), 64u);
    service->resetLog();
    ASSERT_EQ(runCommandLine({"--blog", "lacking", "-c", archive}).exitCode, 0);
    EXPECT_EQ(pageRequests(*service), QStringList({"0"}));

    // A blog that counts more posts than it gives: every page once, then not every night.
    const QString over = out.filePath("over.json");
    ASSERT_EQ(runCommandLine({"--blog", "overcounted", "-c", over}).exitCode, 0);
    EXPECT_EQ(readArchive(over, "overcounted", ".tumblr.com").coverage->shortfall, 5);
    service->resetLog();
    ASSERT_EQ(runCommandLine({"--blog", "overcounted", "-c", over}).exitCode, 0);
    EXPECT_EQ(pageRequests(*service), QStringList({"0"}));
}

TEST_F(CommandLine, EditsBackdatedPostsAndNewNamesReachTheArchive) {
    writeTaggedBlog(blogs.path(), "edited", 45);
    startService();
    QTemporaryDir out;
    const QString archive = out.filePath("edited.json");
    ASSERT_EQ(runCommandLine({"--blog", "edited", "-c", archive}).exitCode, 0);

    // On the service: post 10 edited, post 20 deleted, one post published into the past (its place
    // taken by a deleted one, so that the blog's number stays).
    service->remove("edited", 10);
    service->remove("edited", 30);
    const auto post = [](int64_t id, int64_t stamp, const char* body) {
        return Json{{"id", id},
                    {"type", "text"},
                    {"timestamp", stamp},
                    {"post_url", "https://edited.tumblr.com/post/" + std::to_string(id)},
                    {"body", body}}
            .dump();
    };
    service->publish("edited", post(10, march10 - 9 * day, "<p>edited</p>"));
    service->publish("edited", post(500, march10 - 40 * day + 60, "<p>backdated</p>"));
    service->remove("edited", 20);
    // A night as every night brings neither.
    ASSERT_EQ(runCommandLine({"--blog", "edited", "-c", archive, "--full-every", "7"}).exitCode, 0);
    std::map<int64_t, Json> posts = archivedPosts(archive, "edited");
    EXPECT_EQ(posts.count(500), 0u);
    EXPECT_EQ(posts[10]["body"], "<p>Post 10</p>");
    // A week later, every post is asked for again: the edit and the backdated post come, the deleted
    // posts stay.
    cliNow = cliNow.addDays(7);
    service->resetLog();
    CommandLineRun run = runCommandLine({"--blog", "edited", "-c", archive, "--full-every", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("every post of edited is asked for again"));
    posts = archivedPosts(archive, "edited");
    EXPECT_EQ(posts.size(), 46u);
    EXPECT_EQ(posts[10]["body"], "<p>edited</p>");
    EXPECT_EQ(posts[500]["body"], "<p>backdated</p>");
    EXPECT_EQ(posts.count(20) + posts.count(30), 2u);
    // And not again the next night.
    service->resetLog();
    ASSERT_EQ(runCommandLine({"--blog", "edited", "-c", archive, "--full-every", "7"}).exitCode, 0);
    EXPECT_EQ(pageRequests(*service), QStringList({"0"}));

    // The blog renamed: known by its identifier, its archive goes on under the new name with the
    // posts deleted before.
    writeTaggedBlog(blogs.path(), "renamed", 45, R"({"uuid": "t:sample-edited"})");
    const QString copy = out.filePath("copy.json");
    QFile::copy(archive, copy);
    run = runCommandLine({"--blog", "renamed", "-c", archive});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_TRUE(run.err.contains("edited was renamed renamed: its archive goes on"))
        << run.err.join('\n').toStdString();
    EXPECT_EQ(readArchive(archive, "renamed", ".tumblr.com", "edited").posts, 46);
    // Of another identifier, only when the user says so.
    writeTaggedBlog(blogs.path(), "adopted", 45);
    run = runCommandLine({"--blog", "adopted", "-c", copy});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.join('\n').contains("holds posts of another blog (edited)"));
    run = runCommandLine({"--blog", "adopted", "-c", copy, "--renamed-from", "edited"});
    ASSERT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(readArchive(copy, "adopted", ".tumblr.com", "edited").posts, 46);
}

// The command line in a process of its own that a test stops with a signal.
TEST(CommandLineChild, CollectsUntilASignalStopsIt) {
    const QString base = qEnvironmentVariable("VELLUMO_CHILD_SERVICE");
    if (base.isEmpty() || qEnvironmentVariable("VELLUMO_CHILD_TEST") != "CollectsUntilASignalStopsIt")
        GTEST_SKIP() << "run by CommandLine.ASignalEndsTheRunCleanly only";
    VellumoOptions options;
    options.osLanguageCode = QStringLiteral("en");
    options.service = {base, QStringLiteral("testkey0123456789"), QStringLiteral(".tumblr.com")};
    options.journalDir = qEnvironmentVariable("VELLUMO_CHILD_JOURNALS");
    commandline::Stop stop;
    commandline::stopOnSignals(stop);
    const int code = commandline::run(
        {"vellumo", "--blog", "long", "--content", qEnvironmentVariable("VELLUMO_CHILD_CONTENT")}, options,
        {{}, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }}, &stop);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code); // the exit status is the run's
}

TEST_F(CommandLine, ASignalEndsTheRunCleanly) {
    writeBlog(blogs.path(), "long", dailyPosts(2000));
    startService({}, 20);
    QTemporaryDir out;
    for (const auto& [signal, status] :
         {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        service->resetLog();
        QProcess child;
        startChild(child, "CollectsUntilASignalStopsIt", out.filePath("long.json"), 10);
        ::kill(static_cast<pid_t>(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(child.exitCode(), status) << signal;
        EXPECT_TRUE(QFile::exists(journals.filePath("long.journal"))); // kept for the next run
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << signal; // nothing beside it
        EXPECT_TRUE(
            child.readAllStandardError().contains("stopped: the posts collected are kept for the next run"));
    }
    // Where no journal can be kept, a stop says that nothing is.
    cliJournals = out.filePath("not-a-folder");
    writeFile(cliJournals, "a file");
    service->resetLog();
    QProcess child;
    startChild(child, "CollectsUntilASignalStopsIt", out.filePath("long.json"), 10);
    ::kill(static_cast<pid_t>(child.processId()), SIGINT);
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray said = child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 130) << said.toStdString();
    EXPECT_TRUE(said.contains("stopped: no journal could be kept, the next run collects these posts again"))
        << said.toStdString();
}
