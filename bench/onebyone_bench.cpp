// onebyone-bench <media-base> <count> <total>: fetches the pictures <media-base>/photo-0.jpg ... of a
// photo blog one after the other, as a build without parallel fetching would, and prints the time, also
// scaled to <total> pictures at the same pace.
#include "collect/httpclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: onebyone-bench <media-base> <count> <total>\n");
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const int total = std::atoi(argv[3]);
    HttpClient http;
    HttpOptions options;
    options.maxBodyBytes = 50LL * 1024 * 1024;
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        bytes += http.get(QUrl(base + QStringLiteral("/photo-%1.jpg").arg(i)), options).body.size();
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("one by one:                 %d pictures (%.0f MiB) in %.1f s\n", count, bytes / 1048576.0,
                seconds);
    std::printf("one by one, %d pictures:    %.1f s at that pace\n", total,
                seconds * total / std::max(1, count));
    return 0;
}
