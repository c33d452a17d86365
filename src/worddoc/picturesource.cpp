#include "picturesource.h"

#include "util/joiningthread.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

QString sniff(const QByteArray& b) {
    if (b.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (b.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    if (b.startsWith("GIF87a") || b.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (b.startsWith("BM"))
        return QStringLiteral("bmp");
    if (b.startsWith(QByteArray("II*\0", 4)) || b.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("tiff");
    return {};
}

} // namespace

QByteArray bytesDigest(const QByteArray& bytes) {
    // Two of Qt's hashes under this process's random seed, and the size: a key no picture can be made
    // to share with another, at memory speed (a cryptographic hash took a quarter of a photo blog's
    // build).
    const size_t seed = QHashSeed::globalSeed();
    QByteArray digest;
    QDataStream(&digest, QIODevice::WriteOnly) << quint64(bytes.size()) << quint64(qHash(bytes, seed))
                                               << quint64(qHash(bytes, seed ^ 0x9E3779B97F4A7C15));
    return digest;
}

Picture pictureFromBytes(const QByteArray& bytes, const QString& what, const QString& from) {
    const QString format = sniff(bytes);
    if (format.isEmpty())
        throw PictureError(QStringLiteral("not a picture (%s) from %s"), {what, from});

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format.toLatin1());
    const QSize header = reader.size();
    // Decoding is bounded before it starts: a small file can claim an enormous picture.
    if (header.isValid() && qint64(header.width()) * header.height() > maxPicturePixels)
        throw PictureError(QStringLiteral("the %s picture from %s has more than %d megapixels"),
                           {format.toUpper(), from, maxPicturePixels / 1'000'000});
    Picture picture;
    if (format == u"png" || format == u"jpeg" || format == u"gif") {
        // Kept as they are, once their first rows decode: a header alone proves nothing.
        if (header.isValid() && reader.supportsOption(QImageIOHandler::ClipRect))
            reader.setClipRect(QRect(0, 0, header.width(), std::min(header.height(), 16)));
        const QImage image = reader.read();
        if (image.isNull())
            throw PictureError(QStringLiteral("cannot read the %s picture from %s: %s"),
                               {format.toUpper(), from, reader.errorString()});
        picture.bytes = bytes;
        picture.extension = format;
        picture.pixels = header.isValid() ? header : image.size();
    } else {
        const QImage image = reader.read();
        if (image.isNull())
            throw PictureError(QStringLiteral("cannot read the %s picture from %s: %s"),
                               {format.toUpper(), from, reader.errorString()});
        if (qint64(image.width()) * image.height() > maxPicturePixels)
            throw PictureError(QStringLiteral("the %s picture from %s has more than %d megapixels"),
                               {format.toUpper(), from, maxPicturePixels / 1'000'000});
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        picture.bytes = png.data();
        picture.extension = QStringLiteral("png");
        picture.pixels = image.size();
    }
    if (!picture.pixels.isValid() || picture.pixels.isEmpty())
        throw PictureError(QStringLiteral("the %s picture from %s has no size"), {format.toUpper(), from});
    return picture;
}

namespace {

using Kept = HttpPictureSource::Kept;

// One build's pictures, fetched on threads of their own, each with its own network manager (one
// manager opens at most six connections to a host), and stored as they come.
class HttpPictureFetch : public PictureFetch {
public:
    HttpPictureFetch(PictureStore& store, const QStringList& addresses, const QList<QUrl>& urls,
                     const HttpOptions& options, int parallel);
    ~HttpPictureFetch() override; // stops the fetching and joins the threads

    bool brings(const QString& address) const override {
        const std::lock_guard lock(mutex_);
        return asked_.contains(address);
    }
    Picture take(const QString& address) override;
    PictureProgress progress() const override {
        const std::lock_guard lock(mutex_);
        return {total_ - static_cast<int>(wanted_.size()), total_};
    }

private:
    void fetchOnThisThread(const QList<QUrl>& urls, const QStringList& addresses, const HttpOptions& options,
                           int parallel);
    Kept arrived(const HttpClient::Outcome& outcome, const QString& address);
    void arrive(const QString& address, Kept&& result);

    PictureStore& store_;
    Cancellation stop_;
    mutable std::mutex mutex_;            // guards everything below but the threads
    std::condition_variable arrivedCond_; // signalled with mutex_ whenever a picture arrives
    QSet<QString> asked_;                 // every address of the build
    QSet<QString> wanted_;                // asked for and not yet arrived
    QHash<QString, Kept> kept_;           // arrived, as a stored picture or as the reason there is none
    QHash<QByteArray, Kept> byBytes_;     // what the bytes fetched so far became, by their digest
    int total_ = 0;
    UserText failure_; // what ended a fetching thread; every later take raises it
    // Last, so stopped and joined first: the threads use every member above.
    std::vector<JoiningThread> threads_;
};

HttpPictureFetch::HttpPictureFetch(PictureStore& store, const QStringList& addresses, const QList<QUrl>& urls,
                                   const HttpOptions& options, int parallel)
    : store_(store) {
    asked_ = QSet<QString>(addresses.begin(), addresses.end());
    wanted_ = asked_;
    total_ = static_cast<int>(addresses.size());
    constexpr int connectionsPerManager = 6;
    parallel = std::max(1, parallel);
    const int threadCount = (parallel + connectionsPerManager - 1) / connectionsPerManager;
    const int perThread = (parallel + threadCount - 1) / threadCount;
    for (int t = 0; t < threadCount; ++t) {
        // Every threadCount-th address, so that the threads move through the build's order together.
        QList<QUrl> mine;
        QStringList mineAddresses;
        for (qsizetype i = t; i < urls.size(); i += threadCount) {
            mine << urls[i];
            mineAddresses << addresses[i];
        }
        JoiningThread thread;
        // Below the window's thread, so that it answers at once while the pictures stream in.
        const bool started =
            thread.start([this, mine, mineAddresses, options,
                          perThread] { fetchOnThisThread(mine, mineAddresses, options, perThread); },
                         [this] { stop_.request(); }, QThread::LowPriority);
        if (started) {
            threads_.push_back(std::move(thread));
        } else {
            // No thread to be had (the system's limit): its pictures arrive as not fetched, so that
            // the build does not wait for them.
            for (const QString& address : std::as_const(mineAddresses)) {
                Kept failed;
                failed.error = UserText(QStringLiteral("the picture from %s was not fetched: %s"),
                                        {address, QStringLiteral("no thread could be started")});
                arrive(address, std::move(failed));
            }
        }
    }
}

HttpPictureFetch::~HttpPictureFetch() {
    stop_.request(); // every thread at once; each handle then waits for its own
    threads_.clear();
}

void HttpPictureFetch::fetchOnThisThread(const QList<QUrl>& urls, const QStringList& addresses,
                                         const HttpOptions& options, int parallel) {
    // Nothing leaves this thread (nor a slot of its event loop): a failure is kept for the build,
    // the fetching stops, and every address still wanted arrives as not fetched.
    const auto fail = [this] {
        UserText reason(QStringLiteral("the pictures could not be fetched"));
        try {
            throw;
        } catch (const UserError& error) {
            reason = error.userText();
        } catch (const std::exception& error) {
            reason = UserText(QString::fromLocal8Bit(error.what()));
        } catch (...) {
        }
        const std::lock_guard lock(mutex_);
        if (failure_.isEmpty())
            failure_ = reason;
        arrivedCond_.notify_all();
    };
    try {
        HttpClient client;
        client.setCancellation(&stop_);
        client.getEach(urls, options, parallel, [&](qsizetype index, HttpClient::Outcome&& outcome) {
            try {
                const QString& address = addresses[index];
                Kept kept = arrived(outcome, address);
                outcome = {};
                arrive(address, std::move(kept));
            } catch (...) {
                fail();
                stop_.request();
            }
        });
    } catch (const Cancelled&) {
        // stopped: whatever did not arrive fails below
    } catch (...) {
        fail();
    }
    try {
        for (const QString& address : addresses) {
            Kept failed;
            failed.error = UserText(QStringLiteral("the picture from %s was not fetched"), {address});
            arrive(address, std::move(failed));
        }
    } catch (...) {
        fail(); // no memory left even for the reasons: the build's wait ends with the failure
    }
}

// The picture of an answer, in the store: equal bytes are recognised before anything is decoded, so
// a picture served under many addresses is read and stored once.
Kept HttpPictureFetch::arrived(const HttpClient::Outcome& outcome, const QString& address) {
    if (!outcome.response || outcome.response->status < 200 || outcome.response->status >= 300)
        return HttpPictureSource::pictureOf(outcome, address);
    const QByteArray digest = bytesDigest(outcome.response->body);
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = byBytes_.constFind(digest); it != byBytes_.constEnd())
            return *it;
    }
    Kept kept = HttpPictureSource::pictureOf(outcome, address);
    if (kept.picture) {
        try {
            kept.picture->stored = store_.store(kept.picture->bytes, kept.picture->extension);
            kept.picture->bytes = QByteArray(); // its bytes leave memory
        } catch (const PictureError& error) {
            kept.error = error.userText();
            kept.picture.reset();
        }
    }
    if (kept.picture) {
        const std::lock_guard lock(mutex_);
        byBytes_.insert(digest, kept);
    }
    return kept;
}

void HttpPictureFetch::arrive(const QString& address, Kept&& result) {
    const std::lock_guard lock(mutex_);
    if (!wanted_.remove(address))
        return;
    kept_.insert(address, std::move(result));
    arrivedCond_.notify_all();
}

Picture HttpPictureFetch::take(const QString& address) {
    std::unique_lock lock(mutex_);
    const auto here = [&] { return !wanted_.contains(address) || !failure_.isEmpty(); };
    while (!arrivedCond_.wait_for(lock, std::chrono::milliseconds(5), here)) {
        lock.unlock();
        if (waiting_)
            waiting_(); // the window answers; a Cancelled ends the wait
        lock.lock();
    }
    if (!failure_.isEmpty())
        throw PackageError(failure_);
    const auto it = kept_.constFind(address);
    if (it == kept_.constEnd())
        throw PictureError(QStringLiteral("the picture from %s was not fetched"), {address});
    if (!it->picture)
        throw PictureError(it->error);
    return *it->picture;
}

} // namespace

HttpPictureSource::HttpPictureSource(HttpClient& http, HttpOptions options, int parallel)
    : http_(http), options_(std::move(options)), parallel_(parallel) {}

HttpOptions HttpPictureSource::defaultOptions() {
    HttpOptions options;
    options.maxBodyBytes = 50LL * 1024 * 1024;
    options.tooLargeFormat = QStringLiteral("the picture from %s is larger than %d MiB");
    options.accept = "image/png, image/jpeg, image/gif, image/webp, image/*;q=0.8, */*;q=0.5";
    return options;
}

QUrl HttpPictureSource::fetchableUrl(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" ? url : QUrl();
}

HttpPictureSource::Kept HttpPictureSource::pictureOf(const HttpClient::Outcome& outcome,
                                                     const QString& address) {
    Kept kept;
    if (!outcome.response) {
        kept.error = outcome.error;
        return kept;
    }
    const HttpResponse& response = *outcome.response;
    if (response.status < 200 || response.status >= 300) {
        kept.error = UserText(QStringLiteral("HTTP %d %s from %s"),
                              {int64_t(response.status), response.reasonPhrase, address});
        return kept;
    }
    const QString what =
        response.contentType.isEmpty() ? QStringLiteral("no content type") : response.contentType;
    try {
        kept.picture = pictureFromBytes(response.body, what, address);
    } catch (const PictureError& error) {
        kept.error = error.userText();
    }
    return kept;
}

void HttpPictureSource::prepare(const QStringList& addresses) {
    QStringList wanted;
    QSet<QString> seen; // a set: a blog of many pictures would make a list's lookups quadratic
    QList<QUrl> urls;
    for (const QString& address : addresses) {
        const QUrl url = fetchableUrl(address);
        if (url.isEmpty() || kept_.contains(address) || seen.contains(address))
            continue;
        seen.insert(address);
        wanted << address;
        urls << url;
    }
    const std::vector<HttpClient::Outcome> outcomes = http_.getAll(urls, options_, parallel_);
    for (qsizetype i = 0; i < wanted.size(); ++i)
        kept_.insert(wanted[i], pictureOf(outcomes[static_cast<std::size_t>(i)], wanted[i]));
}

std::unique_ptr<PictureFetch> HttpPictureSource::prefetch(const QStringList& addresses, PictureStore& store) {
    QList<QUrl> urls;
    QStringList wanted;
    QSet<QString> seen;
    for (const QString& address : addresses) {
        const QUrl url = fetchableUrl(address);
        if (url.isEmpty() || kept_.contains(address) || seen.contains(address))
            continue;
        seen.insert(address);
        wanted << address;
        urls << url;
    }
    if (wanted.isEmpty())
        return nullptr;
    return std::make_unique<HttpPictureFetch>(store, wanted, urls, options_, parallel_);
}

Picture HttpPictureSource::fetch(const QString& address) {
    const QUrl url = fetchableUrl(address);
    if (url.isEmpty())
        throw PictureError(QStringLiteral("only http and https pictures are fetched, not %s"), {address});
    auto it = kept_.constFind(address);
    if (it == kept_.constEnd())
        it = kept_.insert(address, pictureOf(http_.getAll({url}, options_, 1).front(), address));
    if (!it->picture)
        throw PictureError(it->error);
    return *it->picture;
}
