// Reads a blog's posts from the service page by page into the working set.
//
// Each page is asked for as the service's own next link says (its `query_params`: a cursor that goes
// on right after the page's last post, whatever is published or deleted meanwhile). Where a page has
// no such link, the next is asked for by time: the posts published before the oldest post of the page
// (`before`), one second later than that post so that the pages overlap by their boundary second, and
// every post is kept once by its id. `before` and `offset` never go into one request, as the service
// does not take them together: where a whole page shares one second and no link leads on, the rest of
// that second cannot be reached, and is named.
#pragma once

#include "util/usererror.h"

#include "httpclient.h"
#include "jsonvalue.h"
#include "selection.h"
#include "serviceclient.h"
#include "util/servicesettings.h"

#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What the user asked for.
struct CollectionInput {
    QString blogName;
    Selection selection;
    // Today (UTC), from the clock: when the last day kept lies before it and every post is asked for,
    // the pages begin at the end of that day.
    QDate today = {};
};

// A span of time (seconds since 1970, UTC) whose posts were not all read: asked for again by the next
// collection. Posts published before `before` and at or after `after` (none: to the blog's first).
struct TimeGap {
    qint64 before = 0;
    std::optional<qint64> after;
    bool operator==(const TimeGap&) const = default;
};

// A span as the journal and the archive's coverage write it ({"before": ..., "after": ...}), and read
// back: none where it is not one, or holds times no post can have.
Json timeGapJson(const TimeGap& gap);
std::optional<TimeGap> timeGapOf(const Json& json);

// What a collection holds already and where it goes on: the pages of a stopped collection (its
// journal) or of an archive are handed over again by the collector (holdPage) first.
struct CollectionStart {
    bool resumed = false; // posts are held: ask for those published since, then go on below
    // The walk down goes on below this time (the oldest post of a stopped collection); none when the
    // stopped collection had reached its end, or when there was none.
    std::optional<qint64> continueBelow;
    // Where the walk down ends: an archive's newest post (older posts are held).
    std::optional<qint64> floor;
    std::vector<TimeGap> gaps; // spans an earlier collection could not read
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
    // A page held already (a stopped collection's, an archive's): its posts are remembered, so that
    // they are not handed over again, and the page is handed over as it is (appendPage). `stale`: its
    // posts are handed over once more when the service gives them (every post asked for again).
    void holdPage(Json page, bool stale = false);
    // A post held already, by its key (postKey()) and time alone: not handed over again.
    void holdKey(const std::string& key, qint64 time) { keepKey(key, time); }
    // Posts dated after this time (seconds since 1970: now) are held, but never taken as where the
    // blog's newest posts end: a post dated in the future would hide every post published before it.
    void setLatestTime(qint64 seconds) { latestTime_ = seconds; }
    // The time of the newest post held or handed over (one dated in the future aside), or nothing.
    std::optional<qint64> newestHeld() const { return newestSeen_; }

    // What one page brought.
    struct PageSeen {
        bool read = false; // the answer was JSON with a list of posts
        // Why the page is no page of posts (no list of posts, a status that is not 200), or empty.
        QString failed;
        int entries = 0;                // posts of the list that can be placed; -1: not JSON
        int unreadable = 0;             // posts left out: their time or id cannot be read
        std::optional<qint64> total;    // the posts the page says the blog has (total_posts)
        int fresh = 0;                  // posts not held before
        std::vector<qint64> times;      // the time of each post, in the page's order
        qint64 boundary = 0;            // the time of the page's last post (the oldest, a pinned one aside)
        int atBoundary = 0;             // posts of that same second
        std::optional<QueryItems> next; // the query of the page's next link
    };
    // One posts page: removes the posts the selection does not keep (and those held already), hands
    // the page over if any post is left. Raises JsonError for a page nested deeper than maxJsonDepth.
    PageSeen RESTRequestAfterExecute(const HttpResponse& response, const Selection& selection);

    // The pages whose answer was not JSON (kept as text), by their address and offset.
    const QStringList& pagesNotJson() const { return notJson_; }
    // Pages that were no pages of posts when asked again, and walks that ended without the service's
    // "no more", each with its address and why.
    const QStringList& pagesFailed() const { return failed_; }
    // Posts left out because their time or id cannot be read, by their address (or id) and why.
    const QStringList& postsLeftOut() const { return leftOut_; }
    // Seconds whose posts filled whole pages where the service gave no link on: the posts of each
    // beyond those read could not be reached, "<time> (n read)".
    const QStringList& tiesMissed() const { return tiesMissed_; }
    // Pages of the last collect() that still were not JSON when asked again: their spans are left to
    // the next collection.
    int pagesGivenUp() const { return pagesGivenUp_; }
    // Page requests made by the last collect().
    int pageRequests() const { return pageRequests_; }
    // The blog's information of the last collect() ("response.blog" of its blog info), or null.
    const Json& blogInfo() const { return blogInfo_; }

    QUrl blogInfoUrl(const QString& blogName) const;
    // The blog's avatar, `size` pixels square (the service redirects to the picture).
    static QUrl avatarUrl(const ServiceSettings& service, const QString& blogName, int size = 512);
    // A page of posts from the newest (`offset` posts skipped) or before a time (never both), with the
    // filters of the current collection.
    QUrl postsPageUrl(const QString& blogName, int offset, std::optional<int> limit,
                      std::optional<qint64> before = std::nullopt) const;
    // The page a next link leads to: its query, with the key, the filters it lacks and `limit`.
    QUrl nextPageUrl(const QString& blogName, const QueryItems& next, std::optional<int> limit) const;

    static int progressPercent(int offset, int total);
    static constexpr int pageSize = 20;

private:
    // One walk down the blog's posts, newest first.
    struct Walk {
        std::optional<qint64> before; // none: from the newest post
        int offset = 0;               // from the newest post: the posts skipped
        std::optional<qint64> floor;  // ends at the first page that reaches this time (held below it)
    };
    void walk(const CollectionInput& input, Walk walk);
    // A walk whose span the journal keeps open until it is done.
    void walkSpan(const CollectionInput& input, Walk walk, const TimeGap& span);
    HttpResponse request(const QUrl& url);
    // Notes a post as held (by its id, else its address); false when it was held already.
    bool keep(const Json& post, qint64 time);
    bool keepKey(const std::string& key, qint64 time);
    static JsonError tooDeep(const HttpResponse& response);
    // Where a page came from, without the key.
    static QString pageOrigin(const HttpResponse& response);
    void processEvents() const;
    void showProgress(bool moveBar);
    bool countReached() const;

    HttpClient& http_;
    ServiceSettings service_;
    Hooks hooks_;
    RetryPolicy retry_;
    ServiceClient client_;
    QStringList notJson_;
    QStringList failed_;
    QStringList leftOut_;
    // Every post of the blog is asked for from the newest (no count, days, tag or type): the blog's
    // total then says whether an empty page is its end.
    bool totalBinds_ = false;
    QStringList tiesMissed_;
    int pageRequests_ = 0;
    int pagesGivenUp_ = 0;
    Json blogInfo_;
    QElapsedTimer sinceFirstPage_;
    QDate reachedDay_;    // the day of the last post of the last page read (UTC)
    bool linked_ = false; // the service's pages carry next links: a page without one is the last
    // Of every post held or handed over: its id (as JSON text) and its time.
    std::unordered_map<std::string, qint64> seen_;
    std::unordered_set<std::string> stale_; // held posts to be handed over again when met
    std::optional<qint64> newestSeen_;
    qint64 latestTime_ = std::numeric_limits<qint64>::max();
    // The current collection.
    const CollectionInput* input_ = nullptr;
    int32_t* count_ = nullptr;
    int skipped_ = 0;          // the newest posts skipped by a negative count
    qint64 limitOfCount_ = -1; // the number of posts asked for; -1: all
    bool byDays_ = false;
    int days_ = 0;
    QDate lastDay_;
};
