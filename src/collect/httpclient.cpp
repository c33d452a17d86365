#include "httpclient.h"

#include "util/addresses.h"
#include "util/version.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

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

QByteArray HttpClient::userAgent() {
    return QByteArrayLiteral("vellumo/" VELLUMO_VERSION);
}

namespace {

// One request in flight.
struct Transfer {
    QPointer<QNetworkReply> reply;
    QTimer overall;
    QByteArray body; // read as it comes, so that the cap holds whatever the framing
    bool tooLarge = false;
};

// Qt's own buffer of an answer stays this small: what arrives beyond it waits in the socket until it
// is read, so an answer without a length cannot pile up before the cap is checked.
constexpr qint64 readBufferBytes = 1 << 20;

// The answer of a finished reply, or why there is none. Addresses in messages carry no query: it may
// hold the API key.
HttpClient::Outcome outcomeOf(QNetworkReply* reply, const QUrl& url, const HttpOptions& options,
                              Transfer& transfer) {
    HttpClient::Outcome outcome;
    const QString address = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    if (!transfer.tooLarge && transfer.body.size() + reply->bytesAvailable() > options.maxBodyBytes)
        transfer.tooLarge = true;
    if (transfer.tooLarge) {
        outcome.error =
            UserText(options.tooLargeFormat, {address, int64_t(options.maxBodyBytes / (1024 * 1024))});
        return outcome;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors of the connection itself (below 200) and of the protocol leave no usable answer, even
    // when a status line had arrived; errors of the content (a 404, say) come with the answer.
    const bool transportFailed =
        (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        error == QNetworkReply::ProtocolFailure || error == QNetworkReply::UnknownNetworkError;
    if (transportFailed || !statusAttribute.isValid()) {
        const bool timedOut =
            error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        outcome.error = timedOut ? UserText(QStringLiteral("%s: no answer within %d seconds"),
                                            {address, int64_t(options.timeoutMs / 1000)})
                                 : UserText(QStringLiteral("%s: %s"), {address, reply->errorString()});
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            outcome.unreachable = reply->errorString();
            break;
        default:
            break;
        }
        return outcome;
    }
    HttpResponse response;
    response.status = statusAttribute.toInt();
    transfer.body += reply->readAll();
    response.body = std::move(transfer.body);
    transfer.body = QByteArray();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.headers = reply->rawHeaderPairs();
    response.url = reply->url();
    outcome.response = std::move(response);
    return outcome;
}

} // namespace

std::vector<HttpClient::Outcome> HttpClient::getAll(const QList<QUrl>& urls, const HttpOptions& options,
                                                    int parallel) {
    std::vector<Outcome> outcomes(static_cast<std::size_t>(urls.size()));
    getEach(urls, options, parallel, [&](qsizetype index, Outcome&& outcome) {
        outcomes[static_cast<std::size_t>(index)] = std::move(outcome);
    });
    return outcomes;
}

void HttpClient::getEach(const QList<QUrl>& urls, const HttpOptions& options, int parallel,
                         const std::function<void(qsizetype, Outcome&&)>& done) {
    std::vector<std::unique_ptr<Transfer>> transfers(static_cast<std::size_t>(urls.size()));
    QEventLoop loop;
    qsizetype next = 0;
    int running = 0;

    std::function<void()> startMore = [&] {
        while (running < std::max(1, parallel) && next < urls.size()) {
            const qsizetype index = next++;
            const QUrl& url = urls[index];
            if (!isWebUrl(url)) {
                Outcome refused;
                refused.error = UserText(QStringLiteral("only http and https addresses can be fetched: %s"),
                                         {url.toString()});
                done(index, std::move(refused));
                continue;
            }
            QNetworkRequest request(url);
            request.setRawHeader("Accept", options.accept);
            request.setRawHeader("Accept-Charset", options.acceptCharset);
            request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
            request.setMaximumRedirectsAllowed(10);
            request.setTransferTimeout(options.timeoutMs);

            auto transfer = std::make_unique<Transfer>();
            Transfer* t = transfer.get();
            t->reply = manager_->get(request);
            t->reply->setReadBufferSize(readBufferBytes);
            ++running;
            // The cap is checked on what was read, and on the length announced where there is one.
            const auto tooLarge = [t] {
                t->tooLarge = true;
                t->body = QByteArray();
                t->reply->abort();
            };
            QObject::connect(t->reply, &QNetworkReply::readyRead, t->reply, [t, &options, tooLarge] {
                if (t->tooLarge)
                    return;
                t->body += t->reply->readAll();
                if (t->body.size() > options.maxBodyBytes)
                    tooLarge();
            });
            QObject::connect(t->reply, &QNetworkReply::downloadProgress, t->reply,
                             [t, &options, tooLarge](qint64, qint64 total) {
                                 if (!t->tooLarge && total > options.maxBodyBytes)
                                     tooLarge();
                             });
            // The time-out covers the whole request; the transfer time-out alone would only count idle time.
            t->overall.setSingleShot(true);
            QObject::connect(&t->overall, &QTimer::timeout, t->reply, [t] { t->reply->abort(); });
            QObject::connect(t->reply, &QNetworkReply::finished, &loop, [&, t, index] {
                t->overall.stop();
                done(index, outcomeOf(t->reply, urls[index], options, *t));
                t->reply->deleteLater();
                --running;
                startMore();
                if (running == 0 && next >= urls.size())
                    loop.quit();
            });
            t->overall.start(options.timeoutMs);
            transfers[static_cast<std::size_t>(index)] = std::move(transfer);
        }
    };
    if (cancellation_) {
        // Connected before it is checked: a stop that comes in between still ends the loop.
        QObject::connect(cancellation_, &Cancellation::requested, &loop, &QEventLoop::quit);
        cancellation_->throwIfRequested();
    }
    startMore();
    if (running > 0)
        loop.exec();
    if (running > 0 || next < urls.size()) {
        // Left early: asked to stop, or the application is quitting. No reply may call back into
        // this frame once it is gone.
        for (const auto& transfer : transfers) {
            if (!transfer || !transfer->reply)
                continue;
            transfer->overall.stop();
            QObject::disconnect(transfer->reply, nullptr, nullptr, nullptr);
            transfer->reply->abort();
            transfer->reply->deleteLater();
        }
        throw Cancelled();
    }
}

HttpResponse HttpClient::get(const QUrl& url, const HttpOptions& options) {
    if (!isWebUrl(url))
        throw HttpError(QStringLiteral("only http and https addresses can be fetched: %s"), {url.toString()});
    Outcome outcome = std::move(getAll({url}, options, 1).front());
    if (!outcome.response && !outcome.unreachable.isEmpty())
        throw HttpUnreachable(outcome.error, outcome.unreachable);
    if (!outcome.response)
        throw HttpError(outcome.error);
    return std::move(*outcome.response);
}
