// archive-bench <blogs-dir> <blog> <new posts> <latency-ms>: the command line's nightly archive, as cron
// runs it. Serves the blog with the given latency a request, collects it into a content file (the
// first night), publishes <new posts> posts and runs the same command again (the next night), and
// prints the requests and the seconds of each run.
#include "collect/archive.h"
#include "commandline.h"
#include "sampleservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Night {
    int exitCode = -1;
    std::size_t requests = 0;
    double seconds = 0;
    qint64 posts = 0;
};

Night run(sample::Service& service, const VellumoOptions& options, const QString& blog,
          const QString& archive) {
    service.resetLog();
    Night night;
    QElapsedTimer wall;
    wall.start();
    night.exitCode =
        commandline::run({"vellumo", "-q", "-b", blog, "-c", archive}, options,
                         {{}, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }});
    night.seconds = wall.elapsed() / 1000.0;
    night.requests = service.apiRequests().size();
    night.posts = readArchive(archive, blog, options.service.blogSuffix).posts;
    return night;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: archive-bench <blogs-dir> <blog> <new posts> <latency-ms>\n");
        return 2;
    }
    const QString blog = QString::fromLocal8Bit(argv[2]);
    const int fresh = std::atoi(argv[3]);
    sample::Options serviceOptions;
    serviceOptions.blogsDir = argv[1];
    serviceOptions.latencyMs = std::atoi(argv[4]);
    sample::Service service(serviceOptions);
    if (service.start(0) <= 0)
        return 1;
    QTemporaryDir work;
    VellumoOptions options;
    options.osLanguageCode = QStringLiteral("en");
    options.service = {QString::fromStdString(service.baseUrl()), QStringLiteral("benchkey0123"),
                       QStringLiteral(".tumblr.com")};
    options.journalDir = work.filePath("journals");
    const QString archive = work.filePath("archive.json");

    const Night first = run(service, options, blog, archive);
    std::printf("first night (the whole blog): %lld posts, %zu requests, %.1f s\n",
                static_cast<long long>(first.posts), first.requests, first.seconds);
    // A night's new posts, each newer than the newest the archive holds.
    const ArchiveRead held = readArchive(archive, blog, options.service.blogSuffix);
    for (int i = 1; i <= fresh; ++i)
        service.publish(blog.toStdString(),
                        nlohmann::ordered_json{{"id", 1000000000000LL + i},
                                               {"type", "text"},
                                               {"blog_name", blog.toStdString()},
                                               {"timestamp", held.newest.value_or(0) + 60LL * i},
                                               {"body", "<p>a new post</p>"}}
                            .dump());
    const Night next = run(service, options, blog, archive);
    std::printf("the next night (%d new):      %lld posts, %zu requests, %.2f s\n", fresh,
                static_cast<long long>(next.posts), next.requests, next.seconds);
    if (first.exitCode != 0 || next.exitCode != 0 || first.posts == 0 || next.posts != first.posts + fresh) {
        std::fprintf(stderr, "archive-bench: nothing was measured (exit %d and %d, %lld and %lld posts)\n",
                     first.exitCode, next.exitCode, static_cast<long long>(first.posts),
                     static_cast<long long>(next.posts));
        return 1;
    }
    std::printf("requests, seconds:            %.0f and %.0f times fewer\n",
                double(first.requests) / double(std::max<std::size_t>(1, next.requests)),
                first.seconds / next.seconds);
    return 0;
}
