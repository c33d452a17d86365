// The zip archive of a document, written entry after entry, and the raw deflate streams that its
// large entries are compressed into as they are written.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

struct z_stream_s;

namespace word {

// Raw deflate (as zip entries hold it) of text that arrives piece by piece, with its CRC-32 and size.
// In the background, the text is cut into blocks that threads of the stream's own compress at once,
// one block each, while the writer goes on (as pigz does): each block is primed with the 32 KiB of text
// before it and ends on a byte boundary (a sync flush), so the blocks' output joined in order is one
// deflate stream. A failure there is raised by the writer's next call.
class DeflateStream {
public:
    explicit DeflateStream(int level, bool background = false);
    DeflateStream(const DeflateStream& other); // a copy (in the foreground) that can be finished on its own
    DeflateStream& operator=(const DeflateStream&) = delete;
    ~DeflateStream();

    void write(const char* data, std::size_t size);
    void write(const QByteArray& data) { write(data.constData(), static_cast<std::size_t>(data.size())); }
    // Ends the stream: the compressed data is complete in chunks(), with its crc() and size().
    void finish();

    const std::vector<QByteArray>& chunks() const { return chunks_; }
    uint32_t crc() const { return crc_; }
    qint64 size() const { return size_; }
    qint64 compressedSize() const;
    int level() const { return level_; }

private:
    struct Worker;
    struct Block;
    void deflateInto(int flush);
    void compress(const QByteArray& block, int flush);
    void waitForWorker() const;          // until every block handed over is compressed; raises its failure
    void compressBlocks(Worker& worker); // each background thread
    void primeWithDictionary();          // the foreground stream goes on from the blocks' text
    std::unique_ptr<z_stream_s> stream_;
    std::vector<QByteArray> chunks_; // full chunks, then the one being filled
    QByteArray pending_;             // written, not yet handed over or compressed
    QByteArray dictionary_;          // the last 32 KiB of the text handed over to the background
    uint32_t crc_ = 0;
    qint64 size_ = 0;
    bool finished_ = false;
    bool primed_ = true; // the foreground stream has the text before it (it has none at first)
    int level_;
    std::unique_ptr<Worker> worker_; // last: its threads use every member above
};

// A zip archive written entry after entry, from any thread, into a device. Given a path, it writes
// into a temporary file beside the target that replaces the target only when commit() completes the
// archive; otherwise it is removed. A failed write is kept and raised by commit().
class ZipStream {
public:
    explicit ZipStream(const QString& path); // raises WordError
    // Into a device open for writing and seeking, which its owner keeps; `name` names it in messages.
    ZipStream(QIODevice& device, const QString& name); // raises WordError
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // level 0 stores the bytes as they are. Returns false once writing has failed.
    bool add(const QString& name, const QByteArray& bytes, int level);
    // An entry whose data the stream compressed already.
    bool addDeflated(const QString& name, const DeflateStream& stream);
    void commit(); // raises WordError
    const QString& path() const { return path_; }
    const QString& error() const { return error_; } // the first failure, empty while there is none

private:
    struct FileFunctions;
    void open(QIODevice& device);
    bool check(int status, const QString& name);
    QString path_;
    std::unique_ptr<QSaveFile> file_; // the file written, where the stream was given a path
    QIODevice* device_ = nullptr;     // what the archive goes into: file_, or the device given
    QString writeError_;              // the reason the first failed write gave
    void* zip_ = nullptr;
    QString error_;
};

} // namespace word
