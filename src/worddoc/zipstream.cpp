#include "zipstream.h"

#include "wordmodel.h"

#include "collect/contentfile.h"
#include "util/joiningthread.h"

#include <QDateTime>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <minizip/zip.h>
#include <mutex>
#include <zlib.h>

namespace word {

// ---- DeflateStream

namespace {
constexpr int chunkBytes = 1 << 20;
constexpr int blockBytes = 256 << 10;
} // namespace

// The thread that compresses the blocks handed over, one after another. `mutex` guards `blocks`,
// `busy`, `stop` and `failure`; the z_stream, the chunks, the CRC and the size belong to the worker
// while a block is in its hands (`busy`) and to the writer whenever no block is queued or busy.
struct DeflateStream::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> blocks;
    bool busy = false;
    bool stop = false;
    std::exception_ptr failure; // what ended the compression; raised to the writer
    JoiningThread thread;       // last: it is stopped and joined before the rest goes
};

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
            worker->blocks.clear();
        }
        worker->changed.notify_all();
    };
    // No thread to be had (the system's limit): the blocks are compressed on the writer's thread.
    // The thread is handed its worker: the handle `worker_` is emptied before the worker goes.
    if (!worker_->thread.start([this, worker = worker_.get()] { compressBlocks(*worker); }, stop))
        worker_.reset();
}

void DeflateStream::compressBlocks(Worker& w) {
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return w.stop || !w.blocks.empty(); });
        if (w.stop || w.failure)
            return; // stopped, or failed: the writer raises the failure
        const QByteArray block = std::move(w.blocks.front());
        w.blocks.pop_front();
        w.busy = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            compress(block, Z_NO_FLUSH);
        } catch (...) {
            failure = std::current_exception(); // nothing may leave the thread
        }
        lock.lock();
        w.busy = false;
        if (failure) {
            w.failure = failure;
            w.blocks.clear();
        }
        w.changed.notify_all();
    }
}

DeflateStream::DeflateStream(const DeflateStream& other)
    : stream_(std::make_unique<z_stream>()), level_(other.level_) {
    other.waitForWorker();
    chunks_ = other.chunks_;
    pending_ = other.pending_;
    crc_ = other.crc_;
    size_ = other.size_;
    finished_ = other.finished_;
    if (deflateCopy(stream_.get(), const_cast<z_stream*>(other.stream_.get())) != Z_OK)
        throw std::bad_alloc();
}

DeflateStream::~DeflateStream() {
    worker_.reset(); // its thread stopped and joined: it uses the stream
    deflateEnd(stream_.get());
}

void DeflateStream::waitForWorker() const {
    if (!worker_)
        return;
    std::unique_lock lock(worker_->mutex);
    worker_->changed.wait(lock,
                          [&] { return worker_->failure || (worker_->blocks.empty() && !worker_->busy); });
    if (worker_->failure)
        std::rethrow_exception(worker_->failure);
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
    std::unique_lock lock(worker_->mutex);
    // A few blocks ahead at most: the writer waits rather than piling up text.
    worker_->changed.wait(lock, [&] { return worker_->failure || worker_->blocks.size() < 4; });
    if (worker_->failure)
        std::rethrow_exception(worker_->failure);
    worker_->blocks.push_back(std::move(pending_));
    pending_ = QByteArray();
    worker_->changed.notify_all();
}

void DeflateStream::compress(const QByteArray& block, int flush) {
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
    if (error_.isEmpty() && file_ && !file_->commit())
        error_ = file_->errorString();
    if (!error_.isEmpty()) {
        if (file_ && file_->isOpen())
            file_->cancelWriting();
        throw WordError(QStringLiteral("cannot write %s: %s"), {path_, error_});
    }
}

} // namespace word
