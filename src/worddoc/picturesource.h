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
#include <optional>
#include <stdexcept>

class PictureError : public UserError {
public:
    using UserError::UserError;
};

struct Picture {
    QByteArray bytes;  // PNG, JPEG or GIF
    QString extension; // "png", "jpeg" or "gif"
    QSize pixels;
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
};

// Fetches over HTTP or HTTPS only; a file path or file: address is refused. Pictures prepared ahead
// are fetched in parallel and kept, with their failures, for the life of the source.
class HttpPictureSource : public PictureSource {
public:
    explicit HttpPictureSource(HttpClient& http, HttpOptions options = defaultOptions(), int parallel = 8);
    Picture fetch(const QString& address) override;
    void prepare(const QStringList& addresses) override;

    static HttpOptions defaultOptions();

private:
    struct Kept {
        std::optional<Picture> picture;
        UserText error;
    };
    static QUrl fetchableUrl(const QString& address);
    Kept pictureOf(const HttpClient::Outcome& outcome, const QString& address) const;

    HttpClient& http_;
    HttpOptions options_;
    int parallel_;
    QHash<QString, Kept> kept_;
};
