// collect-bench <api-host> <blog> [out.docx [--index]]: collects a blog through the window, offscreen,
// and prints wall time, peak memory and the longest time the event loop went unanswered; with a file
// name it then writes the document through the window (the document button's path after its dialog)
// and prints the same figures for that, and with --index then those of the index of words.
#include "vellumomain.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

namespace {
// The processor time the process has taken, on all its threads.
double cpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: collect-bench <api-host> <blog> [out.docx [--index]]\n");
        return 2;
    }
    Dialogs::setUnattended(true);
    TtfVellumo::Options options;
    options.osLanguageCode = QStringLiteral("en");
    options.service = ServiceSettings{QString::fromLocal8Bit(argv[1]), QStringLiteral("benchkey"),
                                      QStringLiteral(".tumblr.com")};
    {
        // The collection alone, without the window: what the memo and widgets add shows in the difference.
        HttpClient http;
        size_t corePosts = 0;
        PostCollector::Hooks hooks;
        hooks.processEvents = [] { QCoreApplication::processEvents(); };
        hooks.appendPage = [&](Json&& page) { corePosts += page["response"]["posts"].size(); };
        PostCollector collector(http, options.service, hooks);
        int32_t count = 0;
        QElapsedTimer core;
        core.start();
        collector.collect({QString::fromLocal8Bit(argv[2]), Selection{}}, count);
        std::printf("core collection:            %zu posts in %.2f s\n", corePosts, core.elapsed() / 1000.0);
    }
    TtfVellumo window(options);
    window.show();
    QCoreApplication::processEvents();
    std::printf("platform, accessibility:    %s, %s\n", qPrintable(QGuiApplication::platformName()),
                QAccessible::isActive() ? "active (a screen reader's view of the window is kept)" : "off");
    window.teBlogPrefix->setText(QString::fromLocal8Bit(argv[2]));

    qint64 longestGap = 0;
    QElapsedTimer wall;
    QElapsedTimer sinceTick;
    QTimer ticker;
    // Where the longest gap ended (ms after the start of the action) and when the save began.
    qint64 longestGapAt = 0;
    qint64 savingFrom = -1;
    const QString savingText = window.translate(QStringLiteral("saving word document"));
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        if (gap > longestGap) {
            longestGap = gap;
            longestGapAt = wall.elapsed();
        }
        if (savingFrom < 0 && window.laCreateWordDocument->text() == savingText)
            savingFrom = wall.elapsed();
    });
    wall.start();
    sinceTick.start();
    ticker.start(5);
    window.sbSearch->click();
    ticker.stop();
    const qint64 elapsed = wall.elapsed();

    const size_t posts = static_cast<size_t>(window.fListOfJSONValue.postCount());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const struct mallinfo2 heap = mallinfo2(); // what the process holds now, the working set included
    const QStringList messages = Dialogs::shownTexts(Dialogs::Kind::Message);
    std::printf("collected posts:            %zu in %zu pages\n", posts, window.fListOfJSONValue.size());
    std::printf("wall time:                  %.2f s (%.0f posts/s)\n", elapsed / 1000.0,
                posts * 1000.0 / std::max<qint64>(1, elapsed));
    std::printf("peak memory (max RSS):      %.1f MiB\n", usage.ru_maxrss / 1024.0);
    std::printf(
        "heap in use after it:       %.1f MiB (the pages kept %.1f MiB, the content's text %.1f MiB)\n",
        heap.uordblks / 1048576.0, window.fListOfJSONValue.storedBytes() / 1048576.0,
        window.rawDataStoredBytes() / 1048576.0);
    std::printf("longest event-loop gap:     %lld ms\n", static_cast<long long>(longestGap));
    // Its length only: making the whole text here would be the largest allocation of the run, and the
    // document's peak below would be this program's, not the window's.
    std::printf("content text:               %.1f MiB\n", window.rawDataLength() * 2 / 1048576.0);
    if (!messages.isEmpty()) {
        std::printf("messages:                   %s\n", qPrintable(messages.join(" | ")));
        return 1;
    }
    if (posts == 0) {
        std::fprintf(stderr, "collect-bench: nothing was measured (no post collected)\n");
        return 1;
    }
    if (argc < 4)
        return 0;

    longestGap = 0;
    longestGapAt = 0;
    getrusage(RUSAGE_SELF, &usage);
    const double cpuBefore = cpuSeconds(usage);
    wall.restart();
    sinceTick.restart();
    ticker.start(5);
    window.createWordDocument(QString::fromLocal8Bit(argv[3]));
    ticker.stop();
    const qint64 built = wall.elapsed();
    getrusage(RUSAGE_SELF, &usage);
    std::printf("document through the window: %zu posts in %.2f s (%.0f posts/s)\n", posts, built / 1000.0,
                posts * 1000.0 / std::max<qint64>(1, built));
    std::printf("its processor time:         %.2f s on all threads (%.2f cores busy)\n",
                cpuSeconds(usage) - cpuBefore,
                (cpuSeconds(usage) - cpuBefore) * 1000.0 / std::max<qint64>(1, built));
    std::printf("peak memory (max RSS):      %.1f MiB\n", usage.ru_maxrss / 1024.0);
    std::printf("longest event-loop gap:     %lld ms (ending %.2f s after the start)\n",
                static_cast<long long>(longestGap), longestGapAt / 1000.0);
    if (savingFrom >= 0)
        std::printf("walk, then save:            %.2f s + %.2f s\n", savingFrom / 1000.0,
                    (built - savingFrom) / 1000.0);
    std::printf("message:                    %s\n",
                qPrintable(Dialogs::shownTexts(Dialogs::Kind::Message).join(" | ")));
    if (!QFileInfo(QString::fromLocal8Bit(argv[3])).isFile()) {
        std::fprintf(stderr, "collect-bench: no document was written: nothing was measured\n");
        return 1;
    }
    if (argc < 5 || std::string(argv[4]) != "--index")
        return 0;

    // The index of words through the window: the folder dialog answered, the pages written there.
    QTemporaryDir pages;
    Dialogs::reset();
    Dialogs::setNextDirectory(pages.path());
    longestGap = 0;
    longestGapAt = 0;
    wall.restart();
    sinceTick.restart();
    ticker.start(5);
    window.sbIndexOfWordsCreateClick();
    ticker.stop();
    const qint64 indexed = wall.elapsed();
    getrusage(RUSAGE_SELF, &usage);
    std::printf("index through the window:   %d words in %.2f s, %lld pages\n",
                window.lbIndexOfWords->count(), indexed / 1000.0,
                static_cast<long long>(QDir(pages.path()).entryList(QDir::Files).size()));
    std::printf("peak memory (max RSS):      %.1f MiB\n", usage.ru_maxrss / 1024.0);
    std::printf("longest event-loop gap:     %lld ms (ending %.2f s after the start)\n",
                static_cast<long long>(longestGap), longestGapAt / 1000.0);
    QStringList shown;
    for (const auto& dialog : Dialogs::shown())
        shown << dialog.text;
    std::printf("dialogs:                    %s\n", qPrintable(shown.join(" | ")));
    // An index that wrote no page (its pattern missing, say) measured nothing.
    if (QDir(pages.path()).entryList(QDir::Files).isEmpty()) {
        std::fprintf(stderr, "collect-bench: the index wrote no page: nothing was measured\n");
        return 1;
    }
    return 0;
}
