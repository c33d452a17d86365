// index-bench <api-host> <blog>: collects a blog, then runs the index of words over it, writing the
// HTML pages into a temporary folder; prints time, peak memory and words per second.
#include "collect/postcollector.h"
#include "collect/postpages.h"
#include "wordindex/indexrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: index-bench <api-host> <blog>\n");
        return 2;
    }
    HttpClient http;
    // The pages kept as the window and the command line keep them.
    PostPages pages;
    qint64 jsonBytes = 0;
    PostCollector::Hooks collectHooks;
    // Every page the collector delivers is kept for the index run, which gets the whole list
    // afterwards.
    collectHooks.appendPage = [&](Json&& page) { pages.push_back(page); };
    // jsonBytes sums the UTF-8 size of each formatted text, the figure the memory ratio below
    // divides by.
    collectHooks.appendText = [&](const QString& text) { jsonBytes += text.toUtf8().size(); };
    int32_t count = 0;
    PostCollector(
        http, {QString::fromLocal8Bit(argv[1]), QStringLiteral("benchkey"), QStringLiteral(".tumblr.com")},
        collectHooks)
        .collect({QString::fromLocal8Bit(argv[2]), Selection{}}, count);

    // IndexRun is given a pattern file by its path and asks for a folder, so both are made in the
    // temporary folder before the run.
    QTemporaryDir work;
    QFile pattern(work.filePath("page-pattern.html"));
    pattern.open(QIODevice::WriteOnly);
    pattern.write("<html><body>\r\n$ORVANTA-CONTENT$\r\n</body></html>\r\n");
    pattern.close();
    QDir(work.path()).mkdir("pages");

    WordIndex index(QLocale(QLocale::German, QLocale::Germany));
    int lines = 0;
    int postsRead = 0;
    IndexRun::Hooks hooks;
    hooks.appendLine = [&](const QString&) { ++lines; };
    hooks.progressStep = [&] { ++postsRead; };
    hooks.processEvents = [] { QCoreApplication::processEvents(); };
    // Every request for a folder is answered with the pages folder, so the run needs no user.
    hooks.askDirectory = [&](const QString&) { return std::optional<QString>(work.filePath("pages")); };
    QElapsedTimer timer;
    timer.start();
    IndexRun(index, QStringLiteral("EN"), hooks, QLocale(QLocale::German, QLocale::Germany),
             work.filePath("page-pattern.html"))
        .run(pages, count);
    // Only the index run is timed, in milliseconds; collecting is not.
    const qint64 elapsed = timer.elapsed();

    // For each word under each letter, this adds the number of posts listed with it.
    qint64 entries = 0;
    for (const auto& letter : index.letters())
        for (const auto& word : letter.words)
            entries += static_cast<qint64>(word.posts.size());
    // ru_maxrss is taken as KiB, as Linux gives it: divided by 1024 for MiB, times 1024 for bytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("posts indexed:              %d\n", count);
    // The page count drops two for the "." and ".." entries that QDir lists by default.
    std::printf("index run with pages:       %.2f s (%d letters, %d words, %lld word entries, %lld pages)\n",
                elapsed / 1000.0, static_cast<int>(index.letters().size()), index.wordCount(),
                static_cast<long long>(entries),
                static_cast<long long>(QDir(work.filePath("pages")).count() - 2));
    // The floor of 1 ms keeps the division defined when the run takes under a millisecond.
    std::printf("word entries per second:    %.0f\n", entries * 1000.0 / std::max<qint64>(1, elapsed));
    std::printf("peak memory (max RSS):      %.1f MiB, %.1f times the posts' JSON (%.1f MiB, as the content "
                "file holds it)\n",
                usage.ru_maxrss / 1024.0, usage.ru_maxrss * 1024.0 / std::max<qint64>(1, jsonBytes),
                jsonBytes / 1048576.0);
    // The figures are printed first; exit code 1 marks a run that read no post or wrote no page.
    if (postsRead == 0 || QDir(work.filePath("pages")).entryList(QDir::Files).isEmpty()) {
        std::fprintf(stderr, "index-bench: nothing was measured (no post indexed or no page written)\n");
        return 1;
    }
    return 0;
}
