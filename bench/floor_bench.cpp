// floor-bench <posts.json> <document.docx>: the least a program must do to turn these posts into
// that document's text, on two threads: hand the document.xml bytes over in pieces of 64 KiB (as a
// writer would write them) to a second thread that deflates them at zlib's level 6, while the first
// parses the posts. Prints the time; a document without its text, or posts that are not JSON, end it
// with an error.
#include "collect/jsonvalue.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace {

// Pieces from the writing thread to the deflating one.
class Pieces {
public:
    void put(QByteArray piece) {
        {
            const std::lock_guard lock(mutex_);
            pieces_.push_back(std::move(piece));
        }
        ready_.notify_one();
    }
    // An empty piece: the end.
    QByteArray take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !pieces_.empty(); });
        QByteArray piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }

private:
    std::mutex mutex_; // guards pieces_
    std::condition_variable ready_;
    std::deque<QByteArray> pieces_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: floor-bench <posts.json> <document.docx>\n");
        return 2;
    }
    QFile postsFile(QString::fromLocal8Bit(argv[1]));
    if (!postsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "floor-bench: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string posts = postsFile.readAll().toStdString();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-p"), QString::fromLocal8Bit(argv[2]), QStringLiteral("word/document.xml")});
    unzip.waitForFinished(-1);
    const QByteArray xml = unzip.readAllStandardOutput();
    if (xml.size() < 1000) {
        std::fprintf(stderr, "floor-bench: %s holds no document text\n", argv[2]);
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    Pieces pieces;
    qint64 compressed = 0;
    std::thread deflating([&] {
        z_stream stream{};
        deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(1 << 16, Qt::Uninitialized);
        for (;;) {
            QByteArray piece = pieces.take();
            const int flush = piece.isEmpty() ? Z_FINISH : Z_NO_FLUSH;
            stream.next_in = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_in = static_cast<uInt>(piece.size());
            int status = Z_OK;
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = static_cast<uInt>(out.size());
                status = deflate(&stream, flush);
                compressed += out.size() - stream.avail_out;
            } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
            if (flush == Z_FINISH)
                break;
        }
        deflateEnd(&stream);
    });
    // The text as a writer hands it over, while this thread parses the posts: the two threads' work
    // overlaps, as a program's can at best.
    for (qsizetype at = 0; at < xml.size(); at += 1 << 16)
        pieces.put(xml.mid(at, 1 << 16));
    pieces.put(QByteArray());
    Json parsed;
    const bool json = parseJson(posts, parsed);
    const double parsedAt = timer.nsecsElapsed() / 1e9;
    deflating.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!json || compressed == 0) {
        std::fprintf(stderr, "floor-bench: nothing was measured (posts not JSON or nothing deflated)\n");
        return 1;
    }
    std::printf("document floor:             %.2f s (posts parsed in %.2f s; %.1f MiB of document.xml "
                "deflated to %.1f MiB on a second thread)\n",
                seconds, parsedAt, xml.size() / 1048576.0, compressed / 1048576.0);
    return 0;
}
