// archive-bench <blogs-dir> <blog> <new posts> <latency-ms>: the command line's nightly archive, as cron
// runs it. Serves the blog with the given latency a request, collects it into a content file (the
// first night), publishes <new posts> posts and runs the same command again (the next night, in a
// process of its own, as cron starts it), and prints the requests and the seconds of each run, and of
// the next night its local work (the time beside the service's latency), its processor time and its
// peak memory beside the archive's JSON.
#include "collect/archive.h"
#include "commandline.h"
#include "sampleservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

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

// The next night in a process of its own: its exit status, wall and processor seconds and peak memory.
struct Process {
    int exitCode = -1;
    double seconds = 0, processorSeconds = 0;
    long peakKiB = 0;
};

Process runNight(const char* self, const std::string& base, const QString& blog, const QString& archive,
                 const QString& journals) {
    const std::string blogText = blog.toStdString(), archiveText = archive.toStdString(),
                      journalsText = journals.toStdString();
    const char* arguments[] = {
        self, "--night", base.c_str(), blogText.c_str(), archiveText.c_str(), journalsText.c_str(), nullptr};
    Process process;
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        return process;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return process;
    process.seconds = wall.elapsed() / 1000.0;
    process.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    process.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The child's own peak (the rusage of a spawned child counts its parent's memory as well).
    QFile peak(journals + QStringLiteral(".peak"));
    if (peak.open(QIODevice::ReadOnly))
        process.peakKiB = peak.readAll().trimmed().toLong();
    return process;
}

// The child: one night of the command line.
int night(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    VellumoOptions options;
    options.osLanguageCode = QStringLiteral("en");
    options.service = {QString::fromLocal8Bit(argv[2]), QStringLiteral("benchkey0123"),
                       QStringLiteral(".tumblr.com")};
    options.journalDir = QString::fromLocal8Bit(argv[5]);
    const int code = commandline::run(
        {"vellumo", "-q", "-b", QString::fromLocal8Bit(argv[3]), "-c", QString::fromLocal8Bit(argv[4])},
        options, {{}, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }});
    // The peak of this process's memory (VmHWM, in KiB), for the parent.
    QFile status(QStringLiteral("/proc/self/status"));
    QFile peak(options.journalDir + QStringLiteral(".peak"));
    if (status.open(QIODevice::ReadOnly) && peak.open(QIODevice::WriteOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak.write(line.mid(6).trimmed().split(' ').value(0));
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--night")
        return night(argc, argv);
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

    // ARCHIVE_BENCH_FIRST_LATENCY: the first night at another latency (0: at once), where only the
    // next night is to be measured.
    const int latency = std::atoi(argv[4]);
    service.setLatency(qEnvironmentVariableIsSet("ARCHIVE_BENCH_FIRST_LATENCY")
                           ? qEnvironmentVariableIntValue("ARCHIVE_BENCH_FIRST_LATENCY")
                           : latency);
    const Night first = run(service, options, blog, archive);
    service.setLatency(latency);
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
    service.resetLog();
    const Process process = runNight(argv[0], service.baseUrl(), blog, archive, options.journalDir);
    Night next;
    next.exitCode = process.exitCode;
    next.seconds = process.seconds;
    next.requests = service.apiRequests().size();
    next.posts = readArchive(archive, blog, options.service.blogSuffix).posts;
    std::printf("the next night (%d new):      %lld posts, %zu requests, %.2f s\n", fresh,
                static_cast<long long>(next.posts), next.requests, next.seconds);
    if (first.exitCode != 0 || next.exitCode != 0 || first.posts == 0 || next.posts != first.posts + fresh ||
        process.peakKiB <= 0) {
        std::fprintf(stderr, "archive-bench: nothing was measured (exit %d and %d, %lld and %lld posts)\n",
                     first.exitCode, next.exitCode, static_cast<long long>(first.posts),
                     static_cast<long long>(next.posts));
        return 1;
    }
    const double json = double(QFileInfo(archive).size());
    std::printf("the next night's local work:  %.2f s (%.2f s of processor time)\n",
                next.seconds - double(next.requests) * latency / 1000.0, process.processorSeconds);
    std::printf("the next night's memory:      %.0f MiB at its peak, %.2f times the archive's %.0f MiB\n",
                process.peakKiB / 1024.0, process.peakKiB * 1024.0 / json, json / 1048576.0);
    std::printf("requests, seconds:            %.0f and %.0f times fewer\n",
                double(first.requests) / double(std::max<std::size_t>(1, next.requests)),
                first.seconds / next.seconds);
    return 0;
}
