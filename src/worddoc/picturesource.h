// Pictures for the document: fetched from their web address, recognised from their bytes, and kept
// in a form the document can embed (PNG, JPEG or GIF).
#pragma once

#include "util/usererror.h"

#include "collect/httpclient.h"

#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class PictureError : public UserError {
public:
    using UserError::UserError;
};

struct Picture {
    QByteArray bytes;  // PNG, JPEG or GIF; empty when the picture waits in `file`
    QString extension; // "png", "jpeg" or "gif"
    QSize pixels;
    QString stored; // its name in the store it went to (then `bytes` is empty)
};

// Ends a build at once, whatever step meets it: the document's package can no longer be completed
// (its compression, its archive or the fetching of its pictures failed).
class PackageError : public UserError {
public:
    using UserError::UserError;
};

// Where pictures fetched in the background go as they arrive: the package being written.
class PictureStore {
public:
    virtual ~PictureStore() = default;
    // Stores the picture's bytes (from any thread) and returns its name in the store; pictures with the
    // same bytes share one name. Raises PackageError when it cannot be stored.
    virtual QString store(const QByteArray& bytes, const QString& extension) = 0;
};

// Recognises the format from the bytes: PNG, JPEG and GIF are kept as they are; WebP, BMP and TIFF
// become PNG. Anything else, a picture that does not decode, or one of more than maxPicturePixels,
// raises PictureError naming `what` (content type) and `from` (address).
Picture pictureFromBytes(const QByteArray& bytes, const QString& what, const QString& from);
inline constexpr qint64 maxPicturePixels = 50'000'000;
// A key of the bytes that no other bytes can be made to share (seeded per process), at memory speed.
QByteArray bytesDigest(const QByteArray& bytes);

struct PictureProgress {
    int done = 0;  // arrived, as a picture or as the reason there is none
    int total = 0; // asked for
};

// The pictures of one build, fetched in the background into its store. Destroying it stops the
// fetching and joins its threads, so whoever owns the store holds it, destroyed before the store.
class PictureFetch {
public:
    virtual ~PictureFetch() = default;
    // Whether the address is one of those fetched here.
    virtual bool brings(const QString& address) const = 0;
    // Waits for the picture, calling `waiting` about every 5 ms (it may raise Cancelled to stop the
    // wait). Raises PictureError when there is no picture to be had, PackageError when the fetching
    // itself failed.
    virtual Picture take(const QString& address) = 0;
    void setWaiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }
    virtual PictureProgress progress() const = 0;

protected:
    std::function<void()> waiting_;
};

class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Raises PictureError with a readable message when there is no picture to be had.
    virtual Picture fetch(const QString& address) = 0;
    // The addresses a build will ask for, so that they can be fetched ahead, all at once.
    virtual void prepare(const QStringList& addresses) { (void)addresses; }
    // As prepare, but the fetching goes on in the background while the build asks for the pictures in
    // order, and each picture goes into `store` as it arrives rather than staying in memory. The
    // fetch returned belongs to the build; null when nothing is fetched in the background.
    virtual std::unique_ptr<PictureFetch> prefetch(const QStringList& addresses, PictureStore& store) {
        (void)store;
        prepare(addresses);
        return nullptr;
    }
};

// Fetches over HTTP or HTTPS only; a file path or file: address is refused. Pictures prepared ahead
// are fetched in parallel and kept in memory, with their failures, for the life of the source; those
// fetched in the background belong to their build.
class HttpPictureSource : public PictureSource {
public:
    explicit HttpPictureSource(HttpClient& http, HttpOptions options = defaultOptions(), int parallel = 12);
    Picture fetch(const QString& address) override;
    void prepare(const QStringList& addresses) override;
    std::unique_ptr<PictureFetch> prefetch(const QStringList& addresses, PictureStore& store) override;

    static HttpOptions defaultOptions();
    static QUrl fetchableUrl(const QString& address);

    struct Kept {
        std::optional<Picture> picture;
        UserText error;
    };
    static Kept pictureOf(const HttpClient::Outcome& outcome, const QString& address);

private:
    HttpClient& http_;
    HttpOptions options_;
    int parallel_;
    QHash<QString, Kept> kept_;
};
