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

// Where pictures fetched in the background go as they arrive: the package being written.
class PictureStore {
public:
    virtual ~PictureStore() = default;
    // Stores the picture's bytes (from any thread) and returns its name in the store; pictures with the
    // same bytes share one name. Raises PictureError when it cannot be stored.
    virtual QString store(const QByteArray& bytes, const QString& extension) = 0;
};

// Recognises the format from the bytes: PNG, JPEG and GIF are kept as they are; WebP, BMP and TIFF
// become PNG. Anything else raises PictureError naming `what` (content type) and `from` (address).
Picture pictureFromBytes(const QByteArray& bytes, const QString& what, const QString& from);

class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Raises PictureError with a readable message when there is no picture to be had.
    virtual Picture fetch(const QString& address) = 0;
    // The addresses a build will ask for, so that they can be fetched ahead, all at once.
    virtual void prepare(const QStringList& addresses) { (void)addresses; }
    // As prepare, but the fetching goes on in the background while the build asks for the pictures in
    // order, and each picture goes into `store` as it arrives rather than staying in memory.
    virtual void prefetch(const QStringList& addresses, PictureStore& store) {
        (void)store;
        prepare(addresses);
    }
    // Pictures not fetched by now are not needed any more.
    virtual void stopPrefetch() {}
    // Called about every 20 ms while fetch waits for a picture fetched in the background; it may raise
    // Cancelled to stop the wait.
    void setWaiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }
    // Pictures fetched ahead so far, and how many were asked for.
    struct Progress {
        int done = 0;
        int total = 0;
    };
    virtual Progress progress() const { return {}; }

protected:
    std::function<void()> waiting_;
};

// Fetches over HTTP or HTTPS only; a file path or file: address is refused. Pictures prepared ahead
// are fetched in parallel and kept, with their failures, for the life of the source: those fetched in
// the background in their store, the others in memory.
class HttpPictureSource : public PictureSource {
public:
    explicit HttpPictureSource(HttpClient& http, HttpOptions options = defaultOptions(), int parallel = 12);
    ~HttpPictureSource() override;
    Picture fetch(const QString& address) override;
    void prepare(const QStringList& addresses) override;
    void prefetch(const QStringList& addresses, PictureStore& store) override;
    void stopPrefetch() override;
    Progress progress() const override;

    static HttpOptions defaultOptions();

private:
    struct Kept {
        std::optional<Picture> picture;
        UserText error;
    };
    struct Background;
    static QUrl fetchableUrl(const QString& address);
    static Kept pictureOf(const HttpClient::Outcome& outcome, const QString& address);

    HttpClient& http_;
    HttpOptions options_;
    int parallel_;
    QHash<QString, Kept> kept_;
    std::unique_ptr<Background> background_;
};
