#include "picturesource.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>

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

Picture pictureFromBytes(const QByteArray& bytes, const QString& what, const QString& from) {
    const QString format = sniff(bytes);
    if (format.isEmpty())
        throw PictureError(QStringLiteral("not a picture (%s) from %s"), {what, from});

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format.toLatin1());
    Picture picture;
    if (format == u"png" || format == u"jpeg" || format == u"gif") {
        picture.bytes = bytes;
        picture.extension = format;
        picture.pixels = reader.size();
        if (!picture.pixels.isValid()) {
            const QImage image = reader.read();
            picture.pixels = image.size();
        }
    } else {
        const QImage image = reader.read();
        if (image.isNull())
            throw PictureError(QStringLiteral("cannot read the %s picture from %s: %s"),
                               {format.toUpper(), from, reader.errorString()});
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

// Pictures fetched on threads of their own, each with its own network manager (one manager opens at
// most six connections to a host), and stored as they come.
struct HttpPictureSource::Background {
    std::mutex mutex;
    std::condition_variable arrived;
    QHash<QString, Kept> kept; // arrived, as a stored picture or as the reason there is none
    QSet<QString> wanted;      // asked for and not yet arrived
    int total = 0;
    PictureStore* store = nullptr;
    Cancellation stop;
    std::vector<std::unique_ptr<QThread>> workers;

    // Puts the picture into the store; its bytes leave memory.
    void putAway(Kept& kept) {
        if (!kept.picture)
            return;
        try {
            kept.picture->stored = store->store(kept.picture->bytes, kept.picture->extension);
            kept.picture->bytes = QByteArray();
        } catch (const UserError& error) {
            kept.error = error.userText();
            kept.picture.reset();
        }
    }

    void arrive(const QString& address, Kept&& result) {
        const std::lock_guard lock(mutex);
        if (!wanted.remove(address))
            return;
        kept.insert(address, std::move(result));
        arrived.notify_all();
    }
};

HttpPictureSource::HttpPictureSource(HttpClient& http, HttpOptions options, int parallel)
    : http_(http), options_(std::move(options)), parallel_(parallel) {}

HttpPictureSource::~HttpPictureSource() {
    stopPrefetch();
}

void HttpPictureSource::stopPrefetch() {
    if (!background_)
        return;
    background_->stop.request();
    for (const auto& worker : background_->workers)
        worker->wait();
    background_->workers.clear();
}

HttpOptions HttpPictureSource::defaultOptions() {
    HttpOptions options;
    options.maxBodyBytes = 50LL * 1024 * 1024;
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

void HttpPictureSource::prefetch(const QStringList& addresses, PictureStore& store) {
    if (background_) {
        prepare(addresses); // one background fetch per source; later ones wait here
        return;
    }
    auto background = std::make_unique<Background>();
    background->store = &store;
    QList<QUrl> urls;
    QStringList wanted;
    for (const QString& address : addresses) {
        const QUrl url = fetchableUrl(address);
        if (url.isEmpty() || kept_.contains(address) || background->wanted.contains(address))
            continue;
        background->wanted.insert(address);
        wanted << address;
        urls << url;
    }
    background->total = static_cast<int>(wanted.size());
    if (wanted.isEmpty())
        return;

    constexpr int connectionsPerManager = 6;
    const int parallel = std::max(1, parallel_);
    const int workerCount = (parallel + connectionsPerManager - 1) / connectionsPerManager;
    const int perWorker = (parallel + workerCount - 1) / workerCount;
    Background* shared = background.get();
    for (int w = 0; w < workerCount; ++w) {
        // Every workerCount-th address, so that the workers move through the build's order together.
        QList<QUrl> mine;
        QStringList mineAddresses;
        for (qsizetype i = w; i < urls.size(); i += workerCount) {
            mine << urls[i];
            mineAddresses << wanted[i];
        }
        const HttpOptions options = options_;
        auto worker =
            std::unique_ptr<QThread>(QThread::create([shared, mine, mineAddresses, options, perWorker] {
                // Below the window's thread, so that it answers at once while the pictures stream in (the
                // network manager's own thread, started from here, inherits this).
                setpriority(PRIO_PROCESS, 0, 10);
                HttpClient client;
                client.setCancellation(&shared->stop);
                try {
                    client.getEach(mine, options, perWorker,
                                   [&](qsizetype index, HttpClient::Outcome&& outcome) {
                                       const QString& address = mineAddresses[index];
                                       Kept kept = pictureOf(outcome, address);
                                       outcome = {};
                                       shared->putAway(kept);
                                       shared->arrive(address, std::move(kept));
                                   });
                } catch (...) {
                    // stopped: whatever did not arrive fails below
                }
                for (const QString& address : mineAddresses) {
                    Kept failed;
                    failed.error = UserText(QStringLiteral("the picture from %s was not fetched"), {address});
                    shared->arrive(address, std::move(failed));
                }
            }));
        worker->start();
        background->workers.push_back(std::move(worker));
    }
    background_ = std::move(background);
}

HttpPictureSource::Progress HttpPictureSource::progress() const {
    if (!background_)
        return {};
    const std::lock_guard lock(background_->mutex);
    return {background_->total - static_cast<int>(background_->wanted.size()), background_->total};
}

Picture HttpPictureSource::fetch(const QString& address) {
    const QUrl url = fetchableUrl(address);
    if (url.isEmpty())
        throw PictureError(QStringLiteral("only http and https pictures are fetched, not %s"), {address});
    if (background_) {
        Background& background = *background_;
        std::unique_lock lock(background.mutex);
        const auto here = [&] { return !background.wanted.contains(address); };
        while (!background.arrived.wait_for(lock, std::chrono::milliseconds(5), here)) {
            lock.unlock();
            if (waiting_)
                waiting_(); // the window answers; a Cancelled ends the wait
            lock.lock();
        }
        if (const auto it = background.kept.constFind(address); it != background.kept.constEnd()) {
            if (!it->picture)
                throw PictureError(it->error);
            return *it->picture;
        }
    }
    auto it = kept_.constFind(address);
    if (it == kept_.constEnd())
        it = kept_.insert(address, pictureOf(http_.getAll({url}, options_, 1).front(), address));
    if (!it->picture)
        throw PictureError(it->error);
    return *it->picture;
}
