// GET requests over Qt Network that wait in a local event loop, so the window keeps repainting.
#pragma once

#include "util/cancellation.h"
#include "util/usererror.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QNetworkAccessManager;

struct HttpResponse {
    int status = 0; // HTTP status; 0 when no answer came
    QByteArray body;
    QString contentType;
    QString reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> headers;
    QUrl url; // after redirects

    QByteArray header(const QByteArray& name) const;
};

class HttpError : public UserError {
public:
    using UserError::UserError;
};

// No connection could be made or kept (the host unknown, the connection refused or lost).
class HttpUnreachable : public HttpError {
public:
    HttpUnreachable(UserText text, QString reason) : HttpError(std::move(text)), reason_(std::move(reason)) {}
    const QString& reason() const { return reason_; } // the system's words
private:
    QString reason_;
};

struct HttpOptions {
    int timeoutMs = 30000;
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
    QString tooLargeFormat = QStringLiteral("the answer from %s is larger than %d MiB"); // address, MiB
    QByteArray accept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
    QByteArray acceptCharset = "UTF-8, *;q=0.8";
};

class HttpClient {
public:
    // Uses `manager` when given (it must outlive the client), else one of its own.
    explicit HttpClient(QNetworkAccessManager* manager = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Any answer with a status is returned, whatever the status. Raises HttpError for a network
    // failure, a time-out, an address that is not http or https, or a body over the size cap.
    HttpResponse get(const QUrl& url, const HttpOptions& options = {});

    // The answer, or the reason there is none, for each address.
    struct Outcome {
        std::optional<HttpResponse> response;
        UserText error;
        QString unreachable; // no connection: the system's reason
    };
    // Fetches every address, at most `parallel` at a time, waiting in one local event loop. Raises
    // Cancelled when the cancellation is requested meanwhile, or when the application's event loops
    // are left before every answer has come; no request outlives the call.
    std::vector<Outcome> getAll(const QList<QUrl>& urls, const HttpOptions& options = {}, int parallel = 8);
    // As getAll, but each outcome goes to `done` (with the index of its address) as soon as it comes,
    // and is not kept.
    void getEach(const QList<QUrl>& urls, const HttpOptions& options, int parallel,
                 const std::function<void(qsizetype index, Outcome&& outcome)>& done);

    // What ends a wait early; none by default.
    void setCancellation(const Cancellation* cancellation) { cancellation_ = cancellation; }
    const Cancellation* cancellation() const { return cancellation_; }

    static QByteArray userAgent();

private:
    QNetworkAccessManager* manager_;
    bool ownsManager_;
    const Cancellation* cancellation_ = nullptr;
};
