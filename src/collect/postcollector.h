// Reads a blog's posts from the service page by page into the working set.
#pragma once

#include "util/usererror.h"

#include "httpclient.h"
#include "jsonvalue.h"
#include "util/servicesettings.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

// What the user asked for.
struct CollectionInput {
    QString blogName;
    QString postCountText; // "0": all; n > 0: the n latest; n < 0: skip the newest (-n div 20) pages
    QDate from;            // first day kept, inclusive (UTC)
    QDate to;              // last day kept, inclusive (UTC)
    // Today (UTC), from the clock: when the last day kept lies before it and every post is asked for,
    // the pages begin at the end of that day.
    QDate today;
};

// How an answer of 429 or 5xx is tried again. A 429 that says how long to wait is waited out for as
// long as it says, as often as it comes; the tries and the cap hold for the other answers.
struct RetryPolicy {
    int maxTries = 4;         // tries of one request, the first included
    int maxWaitSeconds = 120; // cap of each wait a 5xx asks for
    int defaultWaitSeconds = 5;
    int secondMs = 1000; // how long a second of waiting lasts (tests shorten it)
};

// The blog's name in what was typed or pasted: without surrounding spaces, and from a blog's address
// ("https://name.tumblr.com/", "name.tumblr.com/post/123") the name it holds. Anything else as typed.
QString blogNameOf(const QString& typed, const QString& blogSuffix);

// Seconds an answer of 429 or 5xx asks to wait: Retry-After (seconds, or an HTTP date counted from
// `now`), else X-Ratelimit-Perhour-Reset; nothing when it asks for no wait.
std::optional<int> askedWait(const HttpResponse& response, const QDateTime& now);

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

class PostCollector {
public:
    // How the collection reports to whoever shows it. Every member may be left empty.
    struct Hooks {
        std::function<void(int min, int max)> progressRange;
        std::function<void(int value)> progressValue;
        // Before each page request: the offset about to be requested, the total aimed at and the
        // percentage (rounded half to even).
        std::function<void(int offset, int total, int percent)> progress;
        // Instead of `progress` when the days are limited (the first of them after 1970): before each
        // page request, the days covered from the last day back, the days asked for and the percentage.
        // The range and value of the bar then count days too.
        std::function<void(int covered, int days, int percent)> progressDays;
        // The service asked to wait before the request is tried again.
        std::function<void(int seconds, int status)> waiting;
        // During a wait for the service's limit, every second: the seconds left.
        std::function<void(int secondsLeft)> countdown;
        std::function<void()> processEvents;
        std::function<void(const QString&)> appendText; // formatted page, or a page answer that is not JSON
        std::function<void(Json&& page)> appendPage;    // the page's response after the date filter
        // After each page: the offset that comes next, what the page added to the content and the
        // page as kept (null when nothing was kept), for the collection's journal.
        std::function<void(int next, const QString& text, const Json* page)> pageDone;
    };

    PostCollector(HttpClient& http, ServiceSettings service, Hooks hooks, RetryPolicy retry = {});

    // Requests the blog info and the pages. `countOfPosts` is the number aimed at: it keeps its value
    // when no total can be read, and is set as soon as the total or a post count is known.
    // Raises HttpError, JsonError or ServiceError; pages handed over before stay handed over.
    // `resumeAt`: the offset where an earlier collection of the same posts stopped; its pages were
    // handed over already (see rememberPosts).
    void collect(const CollectionInput& input, int32_t& countOfPosts, std::optional<int> resumeAt = {});
    // Posts handed over before (by an earlier collection) that are not to be kept again.
    void rememberPosts(const Json& page);

    // One posts page: removes the posts outside the days, hands the page over if any post is left.
    // Returns false for a page that held no post at all (before the days were applied): the blog has
    // no more. Raises JsonError for a page nested deeper than maxJsonDepth.
    bool RESTRequestAfterExecute(const HttpResponse& response, QDate from, QDate to);

    // The pages whose answer was not JSON (kept as text), by their address and offset.
    const QStringList& pagesNotJson() const { return notJson_; }

    QUrl blogInfoUrl(const QString& blogName) const;
    QUrl postsPageUrl(const QString& blogName, int offset, std::optional<int> limit,
                      std::optional<qint64> before = std::nullopt) const;

    static int progressPercent(int offset, int total);
    static constexpr int pageSize = 20;

private:
    HttpResponse request(const QUrl& url);
    static JsonError tooDeep(const HttpResponse& response);
    void waitResponsive(int seconds, bool countdown = false);
    void processEvents() const;

    HttpClient& http_;
    ServiceSettings service_;
    Hooks hooks_;
    RetryPolicy retry_;
    QStringList notJson_;
    QDate firstDay_;                          // pages whose posts are all older end the collection, when set
    bool pastFirstDay_ = false;               // the last page's posts were all older than the first day
    QDate reachedDay_;                        // the day of the last post of the last page read (UTC)
    int next_ = 0;                            // the offset after the page being read
    std::optional<QDateTime> dayEnds_;        // the day's requests are used up; more can be made after this
    std::unordered_set<std::string> seenIds_; // the ids of the posts handed over so far
};
