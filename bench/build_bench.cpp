// build-bench <api-host> <blog> <out.docx>: collects a blog from the service, then writes its document
// with the pictures fetched from the service; prints times, pictures per second and peak memory.
#include "collect/postcollector.h"
#include "worddoc/documentbuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <sys/resource.h>

// Collection and build are timed separately: the builder walks the same pages the collector
// filled, and every figure is printed before the outcome is checked, so a failed run still shows
// them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: build-bench <api-host> <blog> <out.docx>\n");
        return 2;
    }
    const ServiceSettings service{QString::fromLocal8Bit(argv[1]), QStringLiteral("benchkey"),
                                  QStringLiteral(".tumblr.com")};
    HttpClient http;
    PostPages pages; // kept as the window keeps them
    PostCollector::Hooks collectHooks;
    collectHooks.appendPage = [&](Json&& page) { pages.push_back(page); };
    int32_t count = 0;
    QElapsedTimer timer;
    timer.start();
    PostCollector(http, service, collectHooks).collect({QString::fromLocal8Bit(argv[2]), Selection{}}, count);
    // restart() returns the collection's milliseconds and starts the clock again, so built below
    // holds only the document's build and save.
    const qint64 collected = timer.restart();

    HttpPictureSource pictures(http);
    int posts = 0;
    int failures = 0;
    DocumentBuilder::Hooks hooks;
    hooks.progressStep = [&] { ++posts; };
    // The bool adds 0 or 1, so failures counts the log lines that contain EXCEPTION.
    hooks.logLine = [&](const QString& line) { failures += line.contains(QStringLiteral("EXCEPTION")); };
    hooks.processEvents = [] { QCoreApplication::processEvents(); };
    hooks.pictureWidthText = [] { return QStringLiteral("12"); };
    const DocumentBuilder::Result result =
        DocumentBuilder(pictures, hooks).createWordDocument(QString::fromLocal8Bit(argv[3]), pages, count);
    const qint64 built = timer.elapsed();

    int pictureCount = 0;
    // Pictures are counted from the photos arrays of the kept pages, whether or not they loaded;
    // 300 of them in a 1500 ms build read as 200 per second.
    pages.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
        for (const Json& post : page["response"]["posts"])
            if (post.contains("photos"))
                pictureCount += static_cast<int>(post["photos"].size());
    });
    rusage usage{};
    // ru_maxrss is read in KiB and covers the whole process, the kept pages from the collection
    // included.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("collected:                  %d posts in %.2f s\n", count, collected / 1000.0);
    std::printf("document written:           %d posts in %.2f s (%.1f MiB)\n", posts, built / 1000.0,
                QFileInfo(QString::fromLocal8Bit(argv[3])).size() / 1048576.0);
    if (pictureCount > 0)
        std::printf("pictures:                   %d (%.0f per second of the build), %d failed\n",
                    pictureCount, pictureCount * 1000.0 / std::max<qint64>(1, built), failures);
    std::printf("peak memory (max RSS):      %.1f MiB\n", usage.ru_maxrss / 1024.0);
    // A build error, an unsaved file or not a single progress step means nothing was measured, so
    // the run fails.
    if (!result.buildError.isEmpty() || !result.saved || posts == 0) {
        std::printf("failed:                     %s %s\n", qPrintable(result.buildError),
                    qPrintable(result.saveError));
        return 1;
    }
    return 0;
}
