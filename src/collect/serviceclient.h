// The service's side of a collection: its addresses, the key kept out of what it answers, what a
// failed answer means in words, and whether (and how long after) a request is tried again.
#pragma once

#include "httpclient.h"
#include "jsonvalue.h"
#include "util/servicesettings.h"
#include "util/usererror.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// How an answer of 429, 420 or 5xx is tried again. A limit whose wait is stated (Retry-After, or the
// hour's reset) is waited out for as long as it says, as often as it comes; an answer that states no
// usable wait is waited for at least a second, doubling up to maxBackoffSeconds, at most
// maxLimitRetries times in a row. The tries and the cap hold for the other 5xx answers.
struct RetryPolicy {
    int maxTries = 4;         // tries of one request, the first included
    int maxWaitSeconds = 120; // cap of each wait a 5xx asks for
    int defaultWaitSeconds = 5;
    int secondMs = 1000;           // how long a second of waiting lasts (tests shorten it)
    int maxLimitRetries = 8;       // limit answers in a row that state no usable wait
    int maxBackoffSeconds = 240;   // cap of the doubling wait for them
    int longestWaitSeconds = 3600; // a longer wait is the day's limit: the collection ends
    // The waits of one request in all: once they reach this, it fails (a service that asks to wait
    // again and again is not asked for ever).
    int maxWaitInAllSeconds = 3600;
    // A collection that took longer than this looks once more from the newest post for posts
    // published meanwhile (a quicker one leaves them to the next).
    int lookAgainAfterMs = 10000;
};

// An answer of the service that ends a collection, e.g. "404 Not Found".
class ServiceError : public UserError {
public:
    using UserError::UserError;
};

// The key's requests of the day are used up: the collection ends, and can go on after `resumeAt`.
class DailyLimitReached : public ServiceError {
public:
    explicit DailyLimitReached(QDateTime resumeAt)
        : ServiceError(QStringLiteral("the service's daily limit is reached")),
          resumeAt_(std::move(resumeAt)) {}
    const QDateTime& resumeAt() const { return resumeAt_; }

private:
    QDateTime resumeAt_;
};

// Why the service cannot take this key (spaces, control characters, nothing), or nothing.
std::optional<QString> apiKeyProblem(const QString& key);

// The text with the key taken out (as it is and percent-encoded): no message or stored page shows it.
// A key shorter than 8 characters cannot be told from text and is left.
QString scrubKey(QString text, const QString& key);
QByteArray scrubKey(QByteArray bytes, const QString& key);

// Seconds an answer of 429 or 5xx asks to wait: Retry-After (seconds, or an HTTP date in any zone
// counted from `now`; a negative number or a past date give 0), else X-Ratelimit-Perhour-Reset;
// nothing when it says nothing.
std::optional<qint64> askedWait(const HttpResponse& response, const QDateTime& now);

using QueryItems = QList<QPair<QString, QString>>;

// The blog as the service's addresses name it: a blog's name with the service's suffix
// ("name.tumblr.com"); a blog's own domain ("www.example.com") as it is.
QString blogIdentifier(const QString& blog, const QString& blogSuffix);
// An address of the API below /v2/blog/<blog>/, its query built from the items, each percent-encoded.
QUrl blogApiUrl(const ServiceSettings& service, const QString& blog, const QString& endpoint,
                const QueryItems& items);

// The query of a page's `_links.next` (its `query_params`): the service's own way to the next page.
// Nothing when the page has none, or one that is not a plain list of short names and values. The key
// is left out (the request adds its own), and an `offset` beside a `before` (which the service does
// not take together).
std::optional<QueryItems> nextPageQuery(const Json& page);

// What a failed answer means, in words where the service says why: a blog only signed-in readers may
// see (404 with the error code 4012), a key the service does not take (401), access refused (403);
// else the status with the service's own message ("404 Not Found: Hit a glitch. Try again.").
UserText failureOf(const HttpResponse& response, const QString& blogName);

// What is done after one answer: the answer is taken, the request is made again after a wait, the
// collection fails with the answer's message, or it ends until the day's limit is over.
struct RetryDecision {
    enum class Kind { Take, Wait, Fail, DayEnds };
    Kind kind = Kind::Take;
    int seconds = 0;          // Wait: how long
    bool countdown = false;   // Wait: a limit's wait, shown second by second
    QDateTime dayEnds;        // DayEnds: when requests can be made again; Take: set when this answer
                              // was the day's last request
    bool waitedInAll = false; // Fail: the request's waits reached their bound
    bool operator==(const RetryDecision&) const = default;
};
// The tries of one request so far.
struct RetryState {
    int attempt = 1;      // the tries made, this one included
    int limitAnswers = 0; // limit answers in a row that stated no usable wait
    qint64 waited = 0;    // the seconds waited for the request so far
};
// Decides on one answer of the service (of `now`) after the tries of `state`, which it moves on.
RetryDecision decideRetry(const HttpResponse& response, RetryState& state, const RetryPolicy& retry,
                          const QDateTime& now);

// Requests of the service made as its answers ask: waits waited out (a second at a time, so that a
// countdown can be shown and a stop ends them at once), the key kept out of every answer, failures
// raised in words. Once the day's requests are used up, no further request is made.
class ServiceClient {
public:
    struct Hooks {
        std::function<void(int seconds, int status)> waiting;
        std::function<void(int secondsLeft)> countdown;
    };
    ServiceClient(HttpClient& http, ServiceSettings service, RetryPolicy retry, Hooks hooks);

    // The answer of 2xx. Raises ServiceError (in words, naming `blogName` where the answer concerns
    // the blog), DailyLimitReached, HttpError or Cancelled.
    HttpResponse get(const QUrl& url, const QString& blogName);

    const ServiceSettings& settings() const { return service_; }
    const Cancellation* cancellation() const { return http_.cancellation(); }
    // Waits `seconds` seconds of the policy, a second at a time; raises Cancelled when asked to stop.
    void wait(int seconds, bool countdown);

private:
    HttpClient& http_;
    ServiceSettings service_;
    RetryPolicy retry_;
    Hooks hooks_;
    std::optional<QDateTime> dayEnds_; // the day's requests are used up; more can be made after this
};

// The name of the blog at a blog's own domain, as the service's information on it gives it. Raises
// ServiceError (a domain of no blog, or an answer that names none) as a collection does.
QString blogNameAt(ServiceClient& client, const QString& domain);
// The identifier of a blog (`uuid`, which stays when the blog is renamed), as the service's information
// on it gives it; empty when it gives none. Raises ServiceError as a collection does.
QString blogUuidAt(ServiceClient& client, const QString& blogName);
