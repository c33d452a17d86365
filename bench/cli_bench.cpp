// cli-bench <api-host> <posts.json> <arguments...>: runs the command line's work (vellumo <arguments>)
// against the service at <api-host>, as cron would, and prints its time and peak memory beside the
// size of the blog's posts as JSON (<posts.json>, the file the service serves). A run that does not end
// with exit status 0 measured nothing and fails.
#include "commandline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: cli-bench <api-host> <posts.json> <arguments...>\n");
        return 2;
    }
    const qint64 jsonBytes = QFileInfo(QString::fromLocal8Bit(argv[2])).size();
    if (jsonBytes <= 0) {
        std::fprintf(stderr, "cli-bench: no posts at %s\n", argv[2]);
        return 2;
    }
    QStringList arguments{QStringLiteral("vellumo")};
    for (int i = 3; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTemporaryDir journals;
    VellumoOptions options;
    options.osLanguageCode = QStringLiteral("en");
    options.service = ServiceSettings{QString::fromLocal8Bit(argv[1]), QStringLiteral("benchkey"),
                                      QStringLiteral(".tumblr.com")};
    options.journalDir = journals.path();
    QElapsedTimer wall;
    wall.start();
    const int status =
        commandline::run(arguments, options,
                         {{}, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }});
    const double seconds = wall.elapsed() / 1000.0;
    if (status != 0) {
        std::fprintf(stderr, "cli-bench: the run ended with %d: nothing was measured\n", status);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = usage.ru_maxrss / 1024.0;
    std::printf("command line %-14s %.2f s, peak %.0f MiB: %.2f times the posts' JSON (%.0f MiB)\n",
                qPrintable(arguments.value(arguments.size() - 2) + u':'), seconds, peak,
                peak * 1048576.0 / double(jsonBytes), jsonBytes / 1048576.0);
    return 0;
}
