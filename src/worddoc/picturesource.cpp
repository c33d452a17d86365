#include "picturesource.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QUrl>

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

HttpPictureSource::HttpPictureSource(HttpClient& http, HttpOptions options, int parallel)
    : http_(http), options_(std::move(options)), parallel_(parallel) {}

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
                                                     const QString& address) const {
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
