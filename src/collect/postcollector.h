// Reads a blog's posts from the service page by page into the working set.
//
// Pages are asked for by time: each request asks for the posts published before the oldest post of
// the page before (`before`), one second later than that post so that the pages overlap by their
// boundary second, and every post is kept once by its id. Posts that are published, deleted or pinned
// meanwhile therefore move no other post out of reach, as they would with offsets. Only where a whole
// page shares one second do offsets count on within that second.
#pragma once

#include "util/usererror.h"

#include "httpclient.h"
#include "jsonvalue.h"
#include "util/servicesettings.h"

#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What the user asked for.
struct CollectionInput {
    QString blogName;
    QString postCountText; // "0": all; n > 0: the n latest; n < 0: skip the newest (-n div 20) pages
    QDate from;            // first day kept, inclusive (UTC)
    QDate to;              // last day kept, inclusive (UTC)
    // Today (UTC), from the clock: when the last day kept lies before it and every post is asked for,
    // the pages begin at the end of that day.
    QDate today;
    QString tag = {};       // only posts with this tag (the service filters)
    QString type = {};      // only posts of this type (the service filters)
    bool noReblogs = false; // only the blog's own posts, no reblogs
};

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
    // A collection that took longer than this looks once more from the newest post for posts
    // published meanwhile (a quicker one leaves them to the next).
    int lookAgainAfterMs = 10000;
};

// A span of time (seconds since 1970, UTC) whose posts were not all read: asked for again by the next
// collection. Posts published before `before` and at or after `after` (none: to the blog's first).
struct TimeGap {
    qint64 before = 0;
    std::optional<qint64> after;
    bool operator==(const TimeGap&) const = default;
};

// What a collection holds already and where it goes on: the posts of a stopped collection (its
// journal) or of an archive are remembered by the collector (rememberPosts) first.
struct CollectionStart {
    bool resumed = false; // posts are held: ask for those published since, then go on below
    // The walk down goes on below this time (the oldest post of a stopped collection); none when the
    // stopped collection had reached its end, or when there was none.
    std::optional<qint64> continueBelow;
    // Where the walk down ends: an archive's newest post (older posts are held).
    std::optional<qint64> floor;
    std::vector<TimeGap> gaps; // spans an earlier collection could not read
};

// The blog's name in what was typed or pasted: without surrounding spaces, and from a blog's address
// ("https://name.tumblr.com/", "name.tumblr.com/post/123") the name it holds. Anything else as typed.
QString blogNameOf(const QString& typed, const QString& blogSuffix);

// Seconds an answer of 429 or 5xx asks to wait: Retry-After (seconds, or an HTTP date in any zone
// counted from `now`; a negative number or a past date give 0), else X-Ratelimit-Perhour-Reset;
// nothing when it says nothing.
std::optional<qint64> askedWait(const HttpResponse& response, const QDateTime& now);

// Why the service cannot take this key (spaces, control characters, nothing), or nothing.
std::optional<QString> apiKeyProblem(const QString& key);

// The text with the key taken out (as it is and percent-encoded): no message or stored page shows it.
// A key shorter than 8 characters cannot be told from text and is left.
QString scrubKey(QString text, const QString& key);
QByteArray scrubKey(QByteArray bytes, const QString& key);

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
        // Before each page request: the posts collected so far (with those skipped), the total aimed
        // at and the percentage (rounded half to even).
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
        // After each page: what the page added to the content, the page as kept (null when nothing
        // was kept) and the time of its oldest post, for the collection's journal.
        std::function<void(const QString& text, const Json* page, std::optional<qint64> below)> pageDone;
        // A span that is not read yet: a page whose answer was not JSON, or the posts published since
        // the posts held while they are asked for. The journal keeps it, so that the next collection
        // asks for it again, until it is closed.
        std::function<void(const TimeGap& gap)> gapFound;
        std::function<void(const TimeGap& gap)> gapClosed;
        // The walk down has reached its end (the blog's first post, the first day, the posts held or
        // the number of posts asked for): the journal notes it.
        std::function<void()> walkDone;
    };

    PostCollector(HttpClient& http, ServiceSettings service, Hooks hooks, RetryPolicy retry = {});

    // Requests the blog info and the pages. `countOfPosts` is the number aimed at: it keeps its value
    // when no total can be read, and is set as soon as the total or a post count is known.
    // Raises HttpError, JsonError or ServiceError; pages handed over before stay handed over.
    void collect(const CollectionInput& input, int32_t& countOfPosts, const CollectionStart& start = {});
    // Posts held already (a stopped collection's, an archive's): not handed over again.
    void rememberPosts(const Json& page);

    // What one page brought.
    struct PageSeen {
        bool read = false;         // the answer was JSON with a list of posts (or none: the end)
        int entries = 0;           // posts of the list, before anything was removed; -1: not JSON
        int fresh = 0;             // posts not held before
        int heldReached = 0;       // posts that were held before
        std::vector<qint64> times; // the time of each post, in the page's order
        qint64 boundary = 0;       // the time of the page's last post (the oldest, a pinned one aside)
        int atBoundary = 0;        // posts of that same second
        qint64 newest = 0;         // the time of the newest post of the page
        // The first post older than `second`, or -1.
        int firstOlderThan(qint64 second) const {
            for (std::size_t i = 0; i < times.size(); ++i)
                if (times[i] < second)
                    return static_cast<int>(i);
            return -1;
        }
    };
    // One posts page: removes the posts outside the days (and those held already), hands the page over
    // if any post is left. Raises JsonError for a page nested deeper than maxJsonDepth.
    PageSeen RESTRequestAfterExecute(const HttpResponse& response, QDate from, QDate to);

    // The pages whose answer was not JSON (kept as text), by their address and offset.
    const QStringList& pagesNotJson() const { return notJson_; }
    // Posts of one second that the service showed in a changing order and that could not all be read,
    // as "n of m posts of <time>".
    const QStringList& tiesMissed() const { return tiesMissed_; }
    // Page requests made by the last collect().
    int pageRequests() const { return pageRequests_; }
    // The blog's information of the last collect() ("response.blog" of its blog info), or null.
    const Json& blogInfo() const { return blogInfo_; }

    QUrl blogInfoUrl(const QString& blogName) const;
    // The blog's avatar, `size` pixels square (the service redirects to the picture).
    static QUrl avatarUrl(const ServiceSettings& service, const QString& blogName, int size = 512);
    QUrl postsPageUrl(const QString& blogName, int offset, std::optional<int> limit,
                      std::optional<qint64> before = std::nullopt) const;

    static int progressPercent(int offset, int total);
    static constexpr int pageSize = 20;

private:
    // One walk down the blog's posts, newest first.
    struct Walk {
        std::optional<qint64> before; // none: from the newest post
        int offset = 0;
        std::optional<qint64> floor; // ends at the first page that reaches this time (held below it)
        bool head = false;           // a walk for the posts published since: ends at held posts
    };
    void walk(const CollectionInput& input, Walk walk);
    // A walk whose span the journal keeps open until it is done.
    void walkSpan(const CollectionInput& input, Walk walk, const TimeGap& span);
    // Whether every post of a second walked by offsets came (`posts` of them); when not, it is walked
    // again, a bounded number of times, before those missing are named.
    bool secondComplete(qint64 second, qint64 posts, int& passes);
    HttpResponse request(const QUrl& url);
    static JsonError tooDeep(const HttpResponse& response);
    void waitResponsive(int seconds, bool countdown = false);
    void processEvents() const;
    void showProgress(bool moveBar);
    bool countReached() const;

    HttpClient& http_;
    ServiceSettings service_;
    Hooks hooks_;
    RetryPolicy retry_;
    QStringList notJson_;
    QStringList tiesMissed_;
    int pageRequests_ = 0;
    Json blogInfo_;
    QElapsedTimer sinceFirstPage_;
    QDate reachedDay_;                 // the day of the last post of the last page read (UTC)
    std::optional<QDateTime> dayEnds_; // the day's requests are used up; more can be made after this
    // Of every post held or handed over: its id (as JSON text) and its time.
    std::unordered_map<std::string, qint64> seen_;
    std::optional<qint64> newestSeen_;
    // The current collection.
    const CollectionInput* input_ = nullptr;
    int32_t* count_ = nullptr;
    int skipped_ = 0;          // the newest posts skipped by a negative count
    qint64 limitOfCount_ = -1; // the number of posts asked for; -1: all
    bool byDays_ = false;
    int days_ = 0;
    QDate lastDay_;
    std::optional<TimeGap> pendingGap_; // a page not read: its span ends at the next page read
};
