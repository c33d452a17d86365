#include "httpclient.h"

#include "util/version.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpClient::HttpClient(QNetworkAccessManager* manager)
    : manager_(manager ? manager : new QNetworkAccessManager), ownsManager_(manager == nullptr) {}

HttpClient::~HttpClient() {
    if (ownsManager_)
        delete manager_;
}

QByteArray HttpClient::userAgent() { return QByteArrayLiteral("vellumo/" VELLUMO_VERSION); }

HttpResponse HttpClient::get(const QUrl& url, const HttpOptions& options) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw HttpError("only http and https addresses can be fetched: " + url.toString().toStdString());

    QNetworkRequest request(url);
    request.setRawHeader("Accept", options.accept);
    request.setRawHeader("Accept-Charset", options.acceptCharset);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(options.timeoutMs);

    QPointer<QNetworkReply> reply = manager_->get(request);
    bool tooLarge = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        if (received > options.maxBodyBytes || total > options.maxBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // The time-out covers the whole request; the transfer time-out alone would only count idle time.
    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, reply, [&] { reply->abort(); });
    overall.start(options.timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    overall.stop();

    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
        r->deleteLater();
    });
    // Addresses in messages carry no query: it may hold the API key.
    const QString address = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    if (tooLarge)
        throw HttpError(QStringLiteral("the answer from %1 is larger than %2 MiB")
                            .arg(address)
                            .arg(options.maxBodyBytes / (1024 * 1024))
                            .toStdString());
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors of the connection itself (below 200) and of the protocol leave no usable answer, even
    // when a status line had arrived; errors of the content (a 404, say) come with the answer.
    const bool transportFailed = (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
                                 error == QNetworkReply::ProtocolFailure ||
                                 error == QNetworkReply::UnknownNetworkError;
    if (transportFailed || !statusAttribute.isValid()) {
        const bool timedOut = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        const QString reason =
            timedOut ? QStringLiteral("no answer within %1 seconds").arg(options.timeoutMs / 1000) : reply->errorString();
        throw HttpError(QStringLiteral("%1: %2").arg(address, reason).toStdString());
    }
    HttpResponse response;
    response.status = statusAttribute.toInt();
    response.body = reply->readAll();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.headers = reply->rawHeaderPairs();
    response.url = reply->url();
    return response;
}
