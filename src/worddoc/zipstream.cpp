#include "zipstream.h"

#include "wordmodel.h"

#include "collect/contentfile.h"
#include "util/joiningthread.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <minizip/zip.h>
#include <mutex>
#include <zlib.h>

namespace word {

// ---- DeflateStream

namespace {
constexpr int chunkBytes = 1 << 20;
constexpr int blockBytes = 256 << 10;
} // namespace

// A block of text handed over to the background, and what became of it.
struct DeflateStream::Block {
    qint64 index = 0;      // its place in the text
    QByteArray text;       // to compress
    QByteArray dictionary; // the 32 KiB of text before it
    QByteArray compressed; // its deflate blocks, ending on a byte boundary
    qsizetype length = 0;  // of its text
    uint32_t crc = 0;      // of its text alone
};

// The threads that compress the blocks handed over, a block each. `mutex` guards `queued`, `done`,
// `busy`, `joined`, `stop` and `failure`. The chunks, the CRC and the size belong to the threads while
// blocks are queued or busy (the thread that completes the next block in order joins it, and those
// after it that are done, under the mutex) and to the writer whenever none is.
struct DeflateStream::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block> queued;
    std::map<qint64, Block> done; // compressed, waiting for a block before them
    qint64 handedOver = 0;        // blocks handed over (the writer's alone)
    qint64 joined = 0;            // blocks joined to the chunks
    int busy = 0;
    bool stop = false;
    std::exception_ptr failure;         // what ended the compression; raised to the writer
    std::vector<JoiningThread> threads; // last: they are stopped and joined before the rest goes
};

namespace {

constexpr qsizetype dictionaryBytes = 32 * 1024; // deflate's window

// The raw deflate of one block, primed with the text before it and ended on a byte boundary (a sync
// flush), so that what the next block's compression gives follows it in one stream.
void compressBlock(z_stream& z, const QByteArray& text, const QByteArray& dictionary, QByteArray& out) {
    if (deflateReset(&z) != Z_OK)
        throw std::runtime_error("deflate failed");
    if (!dictionary.isEmpty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.constData()),
                             static_cast<uInt>(dictionary.size())) != Z_OK)
        throw std::runtime_error("deflate failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = static_cast<uInt>(text.size());
    out.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(text.size()))) + 64);
    qsizetype used = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = static_cast<uInt>(out.size() - used);
        const int status = deflate(&z, Z_SYNC_FLUSH);
        used = out.size() - static_cast<qsizetype>(z.avail_out);
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw std::runtime_error("deflate failed");
        if (z.avail_out > 0 && z.avail_in == 0)
            break;
        out.resize(out.size() * 2);
    }
    out.resize(used);
}

} // namespace

DeflateStream::DeflateStream(int level, bool background)
    : stream_(std::make_unique<z_stream>()), level_(level) {
    // Raw deflate: the zip entry brings its own header.
    if (deflateInit2(stream_.get(), level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
    if (!background)
        return;
    worker_ = std::make_unique<Worker>();
    const auto stop = [worker = worker_.get()] {
        {
            const std::lock_guard lock(worker->mutex);
            worker->stop = true;
            worker->queued.clear();
        }
        worker->changed.notify_all();
    };
    // A thread a core. No thread to be had (the system's limit): the blocks are compressed on the
    // writer's thread. The threads are handed their worker: the handle `worker_` is emptied before
    // the worker goes.
    const int count = std::clamp(QThread::idealThreadCount(), 1, 8);
    worker_->threads.resize(static_cast<std::size_t>(count));
    std::size_t started = 0;
    for (JoiningThread& thread : worker_->threads)
        started += thread.start([this, worker = worker_.get()] { compressBlocks(*worker); }, stop) ? 1 : 0;
    if (started == 0)
        worker_.reset();
}

void DeflateStream::compressBlocks(Worker& w) {
    z_stream z{};
    const bool ready = deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    const auto end = qScopeGuard([&] {
        if (ready)
            deflateEnd(&z);
    });
    std::unique_lock lock(w.mutex);
    if (!ready) {
        w.failure = std::make_exception_ptr(std::bad_alloc());
        w.queued.clear();
        w.changed.notify_all();
        return;
    }
    for (;;) {
        w.changed.wait(lock, [&] { return w.stop || w.failure || !w.queued.empty(); });
        if (w.stop || w.failure)
            return; // stopped, or failed: the writer raises the failure
        Block block = std::move(w.queued.front());
        w.queued.pop_front();
        ++w.busy;
        lock.unlock();
        std::exception_ptr failure;
        try {
            block.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(block.text.constData()),
                                                    static_cast<uInt>(block.text.size())));
            compressBlock(z, block.text, block.dictionary, block.compressed);
            block.length = block.text.size();
            block.text = QByteArray(); // compressed: its room goes back at once
            block.dictionary = QByteArray();
        } catch (...) {
            failure = std::current_exception(); // nothing may leave the thread
        }
        lock.lock();
        --w.busy;
        if (failure) {
            w.failure = failure;
            w.queued.clear();
        } else {
            w.done.emplace(block.index, std::move(block));
            // Joined in the text's order, each as it and those before it are done.
            for (auto next = w.done.find(w.joined); next != w.done.end(); next = w.done.find(w.joined)) {
                const qsizetype length = next->second.length;
                crc_ = static_cast<uint32_t>(crc32_combine(crc_, next->second.crc, length));
                size_ += length;
                chunks_.push_back(std::move(next->second.compressed));
                w.done.erase(next);
                ++w.joined;
            }
        }
        w.changed.notify_all();
    }
}

DeflateStream::DeflateStream(const DeflateStream& other)
    : stream_(std::make_unique<z_stream>()), level_(other.level_) {
    other.waitForWorker();
    chunks_ = other.chunks_;
    pending_ = other.pending_;
    dictionary_ = other.dictionary_;
    crc_ = other.crc_;
    size_ = other.size_;
    finished_ = other.finished_;
    primed_ = other.primed_;
    if (deflateCopy(stream_.get(), const_cast<z_stream*>(other.stream_.get())) != Z_OK)
        throw std::bad_alloc();
}

DeflateStream::~DeflateStream() {
    worker_.reset(); // its threads stopped and joined: they use the stream's members
    deflateEnd(stream_.get());
}

void DeflateStream::waitForWorker() const {
    if (!worker_)
        return;
    std::unique_lock lock(worker_->mutex);
    worker_->changed.wait(
        lock, [&] { return worker_->failure || (worker_->queued.empty() && worker_->busy == 0); });
    if (worker_->failure)
        std::rethrow_exception(worker_->failure);
}

void DeflateStream::primeWithDictionary() {
    // The foreground stream was never used: the blocks had all the text so far.
    if (deflateReset(stream_.get()) != Z_OK ||
        (!dictionary_.isEmpty() &&
         deflateSetDictionary(stream_.get(), reinterpret_cast<const Bytef*>(dictionary_.constData()),
                              static_cast<uInt>(dictionary_.size())) != Z_OK))
        throw std::runtime_error("deflate failed");
    primed_ = true;
}

void DeflateStream::deflateInto(int flush) {
    z_stream& z = *stream_;
    for (;;) {
        if (chunks_.empty() || chunks_.back().size() >= chunkBytes) {
            chunks_.emplace_back();
            chunks_.back().reserve(chunkBytes);
        }
        QByteArray& chunk = chunks_.back();
        const qsizetype used = chunk.size();
        chunk.resize(chunkBytes);
        z.next_out = reinterpret_cast<Bytef*>(chunk.data() + used);
        z.avail_out = static_cast<uInt>(chunkBytes - used);
        const int status = deflate(&z, flush);
        chunk.resize(chunkBytes - static_cast<qsizetype>(z.avail_out));
        if (status == Z_STREAM_END || (z.avail_in == 0 && z.avail_out > 0 && flush != Z_FINISH))
            return;
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw std::runtime_error("deflate failed");
    }
}

void DeflateStream::write(const char* data, std::size_t size) {
    if (finished_)
        throw std::logic_error("write after finish");
    // Gathered into blocks: zlib and the CRC work best on large pieces, and a paragraph is small. A
    // block's room is taken at once, not grown step by step as the paragraphs come.
    if (pending_.isEmpty())
        pending_.reserve(blockBytes + blockBytes / 4);
    pending_.append(data, static_cast<qsizetype>(size));
    if (pending_.size() < blockBytes)
        return;
    if (!worker_) {
        compress(pending_, Z_NO_FLUSH);
        pending_.resize(0); // its room kept for the next block
        return;
    }
    Block block;
    block.text = std::move(pending_);
    pending_ = QByteArray();
    block.dictionary = std::exchange(dictionary_, block.text.right(dictionaryBytes));
    primed_ = false;
    std::unique_lock lock(worker_->mutex);
    // A few blocks a thread at most: the writer waits rather than piling up text.
    const std::size_t most = 2 * worker_->threads.size();
    worker_->changed.wait(lock, [&] {
        return worker_->failure || worker_->queued.size() + static_cast<std::size_t>(worker_->busy) < most;
    });
    if (worker_->failure)
        std::rethrow_exception(worker_->failure);
    block.index = worker_->handedOver++;
    worker_->queued.push_back(std::move(block));
    worker_->changed.notify_all();
}

void DeflateStream::compress(const QByteArray& block, int flush) {
    if (!primed_)
        primeWithDictionary(); // after blocks of the background: a copy's, or the end
    const char* data = block.constData();
    std::size_t size = static_cast<std::size_t>(block.size());
    do {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(data), piece));
        stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_->avail_in = piece;
        deflateInto(piece == size ? flush : Z_NO_FLUSH);
        size_ += piece;
        data += piece;
        size -= piece;
    } while (size > 0);
}

void DeflateStream::finish() {
    if (finished_)
        return;
    waitForWorker();
    compress(pending_, Z_FINISH);
    pending_.clear();
    finished_ = true;
}

qint64 DeflateStream::compressedSize() const {
    qint64 total = 0;
    for (const QByteArray& chunk : chunks_)
        total += chunk.size();
    return total;
}

// ---- ZipStream

// minizip's file functions over the QSaveFile of a ZipStream. The first failed write keeps its
// reason: the file's own error is cleared again by the seeks that follow it.
struct ZipStream::FileFunctions {
    static voidpf open(voidpf opaque, const void*, int) { return opaque; }
    static uLong read(voidpf, voidpf, void*, uLong) {
        return 0; // an archive being created is never read
    }
    static uLong write(voidpf, voidpf stream, const void* data, uLong size) {
        auto* zip = static_cast<ZipStream*>(stream);
        const qint64 written = zip->device_->write(static_cast<const char*>(data), qint64(size));
        if (written != qint64(size) && zip->writeError_.isEmpty()) {
            const QString reason = zip->device_->errorString();
            zip->writeError_ = !reason.isEmpty() && reason != u"Unknown error"
                                   ? reason
                                   : QString::fromLocal8Bit(std::strerror(errno));
        }
        return written < 0 ? 0 : static_cast<uLong>(written);
    }
    static ZPOS64_T tell(voidpf, voidpf stream) {
        return static_cast<ZPOS64_T>(static_cast<ZipStream*>(stream)->device_->pos());
    }
    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        QIODevice& device = *static_cast<ZipStream*>(stream)->device_;
        qint64 target = static_cast<qint64>(offset);
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            target += device.pos();
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            target += device.size();
        return device.seek(target) ? 0 : -1;
    }
    static int close(voidpf, voidpf) {
        return 0; // the device is its owner's to close (a file is committed or given up by its ZipStream)
    }
    static int error(voidpf, voidpf stream) {
        return static_cast<const ZipStream*>(stream)->writeError_.isEmpty() ? 0 : 1;
    }
};

namespace {

zip_fileinfo entryInfo() {
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_sec = static_cast<uInt>(now.time().second());
    info.tmz_date.tm_min = static_cast<uInt>(now.time().minute());
    info.tmz_date.tm_hour = static_cast<uInt>(now.time().hour());
    info.tmz_date.tm_mday = static_cast<uInt>(now.date().day());
    info.tmz_date.tm_mon = static_cast<uInt>(now.date().month() - 1);
    info.tmz_date.tm_year = static_cast<uInt>(now.date().year());
    return info;
}

} // namespace

ZipStream::ZipStream(const QString& path) : path_(path), file_(std::make_unique<QSaveFile>(path)) {
    refuseReadOnlyTarget(path);
    // Unbuffered: minizip gathers its own output, and a failed write (a full disk) shows at once, with
    // the system's reason.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw WordError(QStringLiteral("cannot write %s: %s"), {path, file_->errorString()});
    open(*file_);
}

ZipStream::ZipStream(QIODevice& device, const QString& name) : path_(name) {
    if (!device.isWritable())
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {name, QStringLiteral("not open for writing")});
    open(device);
}

void ZipStream::open(QIODevice& device) {
    device_ = &device;
    zlib_filefunc64_def functions{
        FileFunctions::open, FileFunctions::read,  FileFunctions::write, FileFunctions::tell,
        FileFunctions::seek, FileFunctions::close, FileFunctions::error, this};
    zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip_)
        throw WordError(QStringLiteral("cannot write %s: %s"), {path_, device.errorString()});
}

ZipStream::~ZipStream() {
    if (zip_)
        zipClose(zip_, nullptr);
    if (file_ && file_->isOpen())
        file_->cancelWriting(); // not committed: the temporary file goes
}

bool ZipStream::check(int status, const QString& name) {
    if (status == ZIP_OK)
        return true;
    if (error_.isEmpty()) {
        const QString reason = !writeError_.isEmpty() ? writeError_ : device_->errorString();
        error_ = reason.isEmpty() || reason == u"Unknown error"
                     ? QStringLiteral("cannot add %1 (%2)").arg(name).arg(status)
                     : reason;
    }
    return false;
}

bool ZipStream::add(const QString& name, const QByteArray& bytes, int level) {
    if (!error_.isEmpty() || !zip_)
        return false;
    const zip_fileinfo info = entryInfo();
    const QByteArray entry = name.toUtf8();
    const bool large = device_->pos() + bytes.size() >= 0xFFFFFFFFLL;
    if (!check(zipOpenNewFileInZip4_64(zip_, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       level == 0 ? 0 : Z_DEFLATED, level, 0, -MAX_WBITS, 8,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, large ? 1 : 0),
               name))
        return false;
    for (qsizetype done = 0; done < bytes.size();) {
        const auto piece = static_cast<unsigned>(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        if (!check(zipWriteInFileInZip(zip_, bytes.constData() + done, piece), name))
            return false;
        done += piece;
    }
    return check(zipCloseFileInZip(zip_), name);
}

bool ZipStream::addDeflated(const QString& name, const DeflateStream& stream) {
    if (!error_.isEmpty() || !zip_)
        return false;
    const zip_fileinfo info = entryInfo();
    const QByteArray entry = name.toUtf8();
    const bool large = stream.size() >= 0xFFFFFFFFLL || stream.compressedSize() >= 0xFFFFFFFFLL;
    if (!check(zipOpenNewFileInZip4_64(zip_, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, stream.level(), 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                       nullptr, 0, 0, 0, large ? 1 : 0),
               name))
        return false;
    for (const QByteArray& chunk : stream.chunks())
        if (!chunk.isEmpty() &&
            !check(zipWriteInFileInZip(zip_, chunk.constData(), static_cast<unsigned>(chunk.size())), name))
            return false;
    return check(zipCloseFileInZipRaw64(zip_, static_cast<ZPOS64_T>(stream.size()), stream.crc()), name);
}

void ZipStream::commit() {
    if (zip_) {
        const int closed = zipClose(zip_, nullptr);
        zip_ = nullptr;
        check(closed, QStringLiteral("the archive's directory"));
    }
    // A file of its own replaces the target now; a device given is its owner's to keep.
    if (error_.isEmpty() && file_ && !file_->commit()) {
        // A commit that fails tells no reason of its own (Qt's "Unknown error").
        const QString reason = file_->errorString();
        error_ = reason.isEmpty() || reason == u"Unknown error"
                     ? QStringLiteral("the file cannot be written whole (is the disk full?)")
                     : reason;
    }
    if (!error_.isEmpty()) {
        if (file_ && file_->isOpen())
            file_->cancelWriting();
        throw WordError(QStringLiteral("cannot write %s: %s"), {path_, error_});
    }
}

} // namespace word
