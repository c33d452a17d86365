#include "postcollector.h"

#include "archive.h"

#include "util/zelkorclasses.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <limits>

PostCollector::PostCollector(HttpClient& http, ServiceSettings service, Hooks hooks, RetryPolicy retry)
    : http_(http), service_(std::move(service)), hooks_(std::move(hooks)), retry_(retry) {}

namespace {

QString blogHost(const QString& blogName, const QString& suffix) {
    return QString::fromLatin1(QUrl::toPercentEncoding(blogName + suffix));
}

// Every query is built from its items, each percent-encoded: a key with '#', '&' or '+' reaches the
// service whole.
QUrl apiUrl(const ServiceSettings& service, const QString& path,
            const QList<QPair<QString, QString>>& items) {
    QUrl url(service.apiHost + path, QUrl::StrictMode);
    QUrlQuery query;
    for (const auto& [name, value] : items)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

} // namespace

QUrl PostCollector::blogInfoUrl(const QString& blogName) const {
    return apiUrl(service_,
                  QStringLiteral("/v2/blog/") + blogHost(blogName, service_.blogSuffix) +
                      QStringLiteral("/info"),
                  {{QStringLiteral("api_key"), service_.apiKey}});
}

QUrl PostCollector::avatarUrl(const ServiceSettings& service, const QString& blogName, int size) {
    return apiUrl(service,
                  QStringLiteral("/v2/blog/") + blogHost(blogName, service.blogSuffix) +
                      QStringLiteral("/avatar/") + QString::number(size),
                  {});
}

QUrl PostCollector::postsPageUrl(const QString& blogName, int offset, std::optional<int> limit,
                                 std::optional<qint64> before) const {
    QList<QPair<QString, QString>> items{{QStringLiteral("api_key"), service_.apiKey},
                                         {QStringLiteral("offset"), QString::number(offset)}};
    if (limit)
        items.append({QStringLiteral("limit"), QString::number(*limit)});
    if (before)
        items.append({QStringLiteral("before"), QString::number(*before)});
    if (input_ && !input_->tag.isEmpty())
        items.append({QStringLiteral("tag"), input_->tag});
    if (input_ && !input_->type.isEmpty())
        items.append({QStringLiteral("type"), input_->type});
    return apiUrl(service_,
                  QStringLiteral("/v2/blog/") + blogHost(blogName, service_.blogSuffix) +
                      QStringLiteral("/posts"),
                  items);
}

std::optional<QString> apiKeyProblem(const QString& key) {
    if (key.isEmpty())
        return QStringLiteral("the API key is empty");
    for (const QChar c : key)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("the API key holds spaces or control characters");
    return std::nullopt;
}

namespace {
constexpr qsizetype shortestScrubbedKey = 8;
const QString keyShown = QStringLiteral("(key)");
} // namespace

QString scrubKey(QString text, const QString& key) {
    if (key.size() < shortestScrubbedKey)
        return text;
    text.replace(key, keyShown);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
    if (encoded != key)
        text.replace(encoded, keyShown, Qt::CaseInsensitive);
    return text;
}

QByteArray scrubKey(QByteArray bytes, const QString& key) {
    if (key.size() < shortestScrubbedKey)
        return bytes;
    const QByteArray plain = key.toUtf8();
    if (!bytes.contains(plain) && !bytes.contains(QUrl::toPercentEncoding(key)))
        return bytes;
    bytes.replace(plain, keyShown.toUtf8());
    const QByteArray encoded = QUrl::toPercentEncoding(key);
    if (encoded != plain)
        bytes.replace(encoded, keyShown.toUtf8());
    return bytes;
}

int PostCollector::progressPercent(int offset, int total) {
    // Rounded to the nearest integer, halves to the even neighbour.
    return static_cast<int>(std::nearbyint(static_cast<double>(offset) / total * 100.0));
}

void PostCollector::processEvents() const {
    if (hooks_.processEvents)
        hooks_.processEvents();
    if (http_.cancellation())
        http_.cancellation()->throwIfRequested();
}

void PostCollector::waitResponsive(int seconds, bool countdown) {
    const Cancellation* cancellation = http_.cancellation();
    // A second at a time, so that a countdown can be shown; the wait ends at once when asked to stop.
    for (int left = seconds; left > 0; --left) {
        if (cancellation)
            cancellation->throwIfRequested();
        if (countdown && hooks_.countdown)
            hooks_.countdown(left);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a wait early
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (cancellation)
            QObject::connect(cancellation, &Cancellation::requested, &loop, &QEventLoop::quit);
        timer.start(retry_.secondMs);
        loop.exec();
        if (timer.isActive())
            throw Cancelled(); // asked to stop, or the application's event loops are being left
    }
}

namespace {

// "404 Not Found", with the service's own detail where it gives one.
QString describeFailure(const HttpResponse& response) {
    QString message;
    QString detail;
    Json body;
    if (parseJson(response.body.toStdString(), body)) {
        message = jsonGetText(body, u"meta.msg", QString());
        if (const Json* errors = jsonFind(body, u"errors");
            errors && errors->is_array() && !errors->empty() && (*errors)[0].is_object())
            detail = jsonGetText((*errors)[0], u"detail", QString());
        if (message.isEmpty())
            message = jsonGetText(body, u"response.error", QString());
    }
    if (message.isEmpty())
        message = response.reasonPhrase;
    QString text = QString::number(response.status);
    if (!message.isEmpty())
        text += u' ' + message;
    if (!detail.isEmpty() && detail != message)
        text += QStringLiteral(": ") + detail;
    return text;
}

} // namespace

QString blogNameOf(const QString& typed, const QString& blogSuffix) {
    QString name = typed.trimmed();
    for (const QString& scheme : {QStringLiteral("https://"), QStringLiteral("http://")})
        if (name.startsWith(scheme, Qt::CaseInsensitive))
            name.remove(0, scheme.size());
    const qsizetype slash = name.indexOf(u'/');
    const QString host = slash < 0 ? name : name.left(slash);
    if (!blogSuffix.isEmpty() && host.endsWith(blogSuffix, Qt::CaseInsensitive) &&
        host.size() > blogSuffix.size())
        return host.left(host.size() - blogSuffix.size());
    return typed.trimmed();
}

std::optional<qint64> askedWait(const HttpResponse& response, const QDateTime& now) {
    const QByteArray retryAfter = response.header("Retry-After").trimmed();
    if (!retryAfter.isEmpty()) {
        bool ok = false;
        const qint64 seconds = retryAfter.toLongLong(&ok);
        if (ok)
            return std::max<qint64>(0, seconds);
        // A date in any zone ("+0200", "GMT"), else Qt's reading of HTTP dates: the IMF-fixdate,
        // RFC 850 and asctime forms.
        QDateTime at = QDateTime::fromString(QString::fromLatin1(retryAfter), Qt::RFC2822Date);
        if (!at.isValid()) {
            QNetworkRequest dated;
            dated.setRawHeader("Last-Modified", retryAfter);
            at = dated.header(QNetworkRequest::LastModifiedHeader).toDateTime();
            if (at.isValid() && at.date().year() < 1970)
                at = at.addYears(100); // the two-digit year of the RFC 850 form is of this century
        }
        if (at.isValid())
            return std::max<qint64>(0, now.secsTo(at));
    }
    bool ok = false;
    const qint64 reset = response.header("X-Ratelimit-Perhour-Reset").trimmed().toLongLong(&ok);
    if (ok)
        return std::max<qint64>(0, reset);
    return std::nullopt;
}

namespace {

// The seconds a header of the service's limits gives, where it gives a number.
std::optional<qint64> headerSeconds(const HttpResponse& response, const QByteArray& name) {
    bool ok = false;
    const qint64 value = response.header(name).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(std::max<qint64>(0, value)) : std::nullopt;
}

// An answer that says the key's limit is reached, or that the service cannot answer for now.
bool isLimit(int status) {
    return status == 429 || status == 420 || status == 503;
}

} // namespace

HttpResponse PostCollector::request(const QUrl& url) {
    if (dayEnds_)
        throw DailyLimitReached(*dayEnds_);
    int limitAnswers = 0; // limit answers in a row that stated no usable wait
    for (int attempt = 1;; ++attempt) {
        HttpResponse response = http_.get(url);
        // Nothing the service sends back (an echoed request, a page's links) carries the key further.
        response.body = scrubKey(std::move(response.body), service_.apiKey);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (response.status >= 200 && response.status < 300) {
            // The last request of the day: what it brought is kept, and the next one is not made.
            if (response.header("X-Ratelimit-Perday-Remaining").trimmed() == "0")
                dayEnds_ = now.addSecs(headerSeconds(response, "X-Ratelimit-Perday-Reset").value_or(86400));
            return response;
        }
        if (isLimit(response.status) || response.status >= 500) {
            // The day's limit: said outright, or a reset of the day's count more than an hour away.
            const std::optional<qint64> dayReset = headerSeconds(response, "X-Ratelimit-Perday-Reset");
            const QByteArray dayRemaining = response.header("X-Ratelimit-Perday-Remaining").trimmed();
            if (isLimit(response.status) && dayReset && *dayReset > retry_.longestWaitSeconds &&
                (dayRemaining == "0" || dayRemaining.isEmpty()))
                throw DailyLimitReached(now.addSecs(*dayReset));
            const std::optional<qint64> asked = askedWait(response, now);
            if (asked && *asked > retry_.longestWaitSeconds)
                throw DailyLimitReached(now.addSecs(*asked)); // longer than an hour: not slept through
            if (isLimit(response.status)) {
                if (asked && *asked > 0) {
                    // The service's limit: waited out as long as it says, however often it says so.
                    limitAnswers = 0;
                    if (hooks_.waiting)
                        hooks_.waiting(static_cast<int>(*asked), response.status);
                    waitResponsive(static_cast<int>(*asked), true);
                    --attempt;
                    continue;
                }
                // No usable wait (none, 0, negative, past): a second, then twice as long each time,
                // a bounded number of times.
                if (++limitAnswers > retry_.maxLimitRetries)
                    throw ServiceError(describeFailure(response).toStdString());
                const int seconds = std::min(retry_.maxBackoffSeconds, 1 << std::min(limitAnswers - 1, 20));
                if (hooks_.waiting)
                    hooks_.waiting(seconds, response.status);
                waitResponsive(seconds, true);
                --attempt;
                continue;
            }
        }
        const bool retryable = response.status >= 500;
        if (!retryable || attempt >= retry_.maxTries)
            throw ServiceError(describeFailure(response).toStdString());
        const int seconds = static_cast<int>(std::clamp<qint64>(
            askedWait(response, now).value_or(retry_.defaultWaitSeconds), 1, retry_.maxWaitSeconds));
        if (hooks_.waiting)
            hooks_.waiting(seconds, response.status);
        waitResponsive(seconds);
    }
}

void PostCollector::rememberPosts(const Json& page) {
    if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
        for (const Json& post : *posts)
            if (const std::string key = postKey(post); !key.empty()) {
                const qint64 time = postTimestamp(post);
                seen_.emplace(key, time);
                newestSeen_ = std::max(newestSeen_.value_or(time), time);
            }
}

bool PostCollector::countReached() const {
    return limitOfCount_ >= 0 && static_cast<qint64>(seen_.size()) >= limitOfCount_;
}

void PostCollector::showProgress(bool moveBar) {
    if (byDays_) {
        const int covered =
            !reachedDay_.isValid() ? 0 : std::clamp(int(reachedDay_.daysTo(lastDay_)), 0, days_);
        if (hooks_.progressValue)
            hooks_.progressValue(covered);
        if (hooks_.progressDays)
            hooks_.progressDays(covered, days_, progressPercent(covered, days_));
    } else {
        const int total = std::max(0, *count_);
        const int offset = static_cast<int>(std::min<qint64>(skipped_ + qint64(seen_.size()), total));
        if (moveBar && hooks_.progressValue)
            hooks_.progressValue(offset);
        if (hooks_.progress)
            hooks_.progress(offset, *count_, total > 0 ? progressPercent(offset, total) : 0);
    }
    processEvents();
}

void PostCollector::collect(const CollectionInput& input, int32_t& countOfPosts,
                            const CollectionStart& start) {
    input_ = &input;
    count_ = &countOfPosts;
    const auto forget = qScopeGuard([this] {
        input_ = nullptr;
        count_ = nullptr;
    });
    pageRequests_ = 0;
    sinceFirstPage_.invalidate();
    pendingGap_.reset();
    if (const std::optional<QString> problem = apiKeyProblem(service_.apiKey))
        throw ServiceError(QStringLiteral("%s: the service cannot take it (VELLUMO_API_KEY or service/apiKey "
                                          "in the settings file)"),
                           {*problem});

    const HttpResponse info = request(blogInfoUrl(input.blogName));
    Json infoDocument;
    JsonParse parsed = JsonParse::Ok;
    if (!parseJson(info.body.toStdString(), infoDocument, &parsed)) {
        if (parsed == JsonParse::TooDeep)
            throw tooDeep(info);
        throw JsonError(QStringLiteral("the blog information is not JSON"), {});
    }
    if (const Json* blog = jsonFind(infoDocument, u"response.blog"); blog && blog->is_object())
        blogInfo_ = *blog;
    const QString total = jsonGetText(infoDocument, u"response.blog.total_posts", QStringLiteral("-1"));
    bool ok = false;
    const int32_t totalPosts = total.toInt(&ok);
    if (!ok) {
        total.toLongLong(&ok);
        if (ok)
            throw JsonError(QStringLiteral("the blog's number of posts is out of range: %s"), {total});
        throw JsonError(QStringLiteral("the blog's number of posts is not an integer: %s"), {total});
    }
    countOfPosts = totalPosts;

    skipped_ = 0;
    limitOfCount_ = -1;
    bool negative = false;
    if (input.postCountText != u"0") {
        const int64_t requested = zelkorStrToInt(input.postCountText);
        if (requested < 0) {
            skipped_ = static_cast<int>(-requested / pageSize) * pageSize;
            negative = true;
        } else {
            countOfPosts = static_cast<int32_t>(requested);
            limitOfCount_ = requested;
        }
    }

    // Every post of days that end before today: the walk begins at the end of the last day, and ends
    // at the first page older than the first day. (A post count counts from the newest post, so it
    // keeps its meaning only without this.)
    std::optional<qint64> top;
    std::optional<qint64> firstDayFloor;
    if (input.postCountText == u"0" && input.to.isValid() && input.today.isValid() && input.to < input.today)
        top = QDateTime(input.to.addDays(1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    if (input.postCountText == u"0" && input.from.isValid() && input.from > QDate(1970, 1, 1))
        firstDayFloor = QDateTime(input.from, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 1;

    // With days asked for, the progress follows the days covered, from the last day (today at the
    // latest) back to the first.
    reachedDay_ = QDate();
    lastDay_ = input.today.isValid() && input.to > input.today ? input.today : input.to;
    days_ = firstDayFloor && lastDay_ >= input.from ? int(input.from.daysTo(lastDay_)) + 1 : 0;
    byDays_ = days_ > 0 && hooks_.progressDays;
    if (hooks_.progressRange)
        hooks_.progressRange(0, byDays_ ? days_ : std::max(0, countOfPosts));

    // Nothing to ask for: no posts, or all of them skipped.
    if (countOfPosts <= 0 || skipped_ >= countOfPosts)
        return;
    const auto atLeast = [](std::optional<qint64> a, std::optional<qint64> b) {
        return a && b ? std::optional<qint64>(std::max(*a, *b)) : (a ? a : b);
    };
    const auto floorOf = [](const TimeGap& gap) {
        return gap.after ? std::optional<qint64>(*gap.after - 1) : std::nullopt;
    };
    constexpr qint64 fromTheTop = std::numeric_limits<qint64>::max();
    if (!start.resumed) {
        walk(input, Walk{top, skipped_, firstDayFloor, false});
        if (hooks_.walkDone)
            hooks_.walkDone();
    } else {
        // What was published since the posts held, down to the newest of them (or further, where an
        // earlier look from the top was stopped), then the spans not read, then what a stopped
        // collection did not reach.
        std::optional<qint64> headFloor = newestSeen_;
        std::vector<TimeGap> gaps;
        for (const TimeGap& gap : start.gaps) {
            if (gap.before != fromTheTop)
                gaps.push_back(gap);
            else if (const std::optional<qint64> floor = floorOf(gap);
                     !floor || !headFloor || *floor < *headFloor)
                headFloor = floor;
        }
        if (!negative && (headFloor || !start.continueBelow))
            walkSpan(input, Walk{top, 0, atLeast(headFloor, firstDayFloor), true},
                     TimeGap{fromTheTop, headFloor ? std::optional<qint64>(*headFloor + 1) : std::nullopt});
        for (const TimeGap& gap : gaps)
            if (!countReached())
                walkSpan(input, Walk{gap.before, 0, atLeast(floorOf(gap), firstDayFloor), false}, gap);
        if (start.continueBelow && !countReached())
            walk(input, Walk{*start.continueBelow + 1, 0, atLeast(start.floor, firstDayFloor), false});
        if (hooks_.walkDone)
            hooks_.walkDone();
    }
    // Posts published while a long collection ran: asked for from the newest down to those held,
    // until a look finds none.
    if (!top && !negative && pageRequests_ > 1 && sinceFirstPage_.isValid() &&
        sinceFirstPage_.elapsed() >= retry_.lookAgainAfterMs)
        for (int look = 0; look < 3 && !countReached(); ++look) {
            const std::size_t before = seen_.size();
            walkSpan(
                input, Walk{std::nullopt, 0, newestSeen_, true},
                TimeGap{fromTheTop, newestSeen_ ? std::optional<qint64>(*newestSeen_ + 1) : std::nullopt});
            if (seen_.size() == before)
                break;
        }
}

void PostCollector::walkSpan(const CollectionInput& input, Walk walk, const TimeGap& span) {
    if (hooks_.gapFound)
        hooks_.gapFound(span);
    this->walk(input, walk);
    if (hooks_.gapClosed)
        hooks_.gapClosed(span);
}

bool PostCollector::secondComplete(qint64 second, qint64 posts, int& passes) {
    constexpr int maxPasses = 12;
    qint64 held = 0;
    for (const auto& [id, time] : seen_)
        held += time == second ? 1 : 0;
    if (held >= posts || ++passes >= maxPasses) {
        if (held < posts)
            tiesMissed_ << QStringLiteral("%1 of %2 posts of %3")
                               .arg(posts - held)
                               .arg(posts)
                               .arg(QDateTime::fromSecsSinceEpoch(second, Qt::UTC).toString(Qt::ISODate));
        passes = 0;
        return true;
    }
    return false;
}

void PostCollector::walk(const CollectionInput& input, Walk walk) {
    constexpr qint64 fromTheTop = std::numeric_limits<qint64>::max();
    int tiePasses = 0;
    bool withinSecond = false; // counting on by offset within the second before walk.before
    int lastAtBoundary = 0;    // posts of the last page's boundary second: the next page shows them again
    constexpr int maxNotJsonInARow = 3;
    int notJsonInARow = 0;
    while (!countReached()) {
        showProgress(true);
        std::optional<int> limit;
        if (limitOfCount_ >= 0) {
            const qint64 wanted = limitOfCount_ - static_cast<qint64>(seen_.size()) +
                                  (walk.offset == 0 && walk.before ? lastAtBoundary : 0);
            if (wanted < pageSize)
                limit = static_cast<int>(std::max<qint64>(1, wanted));
        }
        const int asked = limit.value_or(pageSize);
        if (!sinceFirstPage_.isValid())
            sinceFirstPage_.start();
        const HttpResponse response = request(postsPageUrl(input.blogName, walk.offset, limit, walk.before));
        ++pageRequests_;
        const PageSeen page = RESTRequestAfterExecute(response, input.from, input.to);
        if (page.entries < 0) {
            // Not JSON: its span is asked for again by the next collection; this one goes on after it
            // by offset, a few pages at most (a service that answers nothing but text is not asked on
            // and on).
            if (!pendingGap_)
                pendingGap_ = TimeGap{walk.before.value_or(fromTheTop), std::nullopt};
            if (++notJsonInARow > maxNotJsonInARow)
                break;
            walk.offset += asked;
            continue;
        }
        notJsonInARow = 0;
        if (pendingGap_ && (page.entries > 0 || !page.read)) {
            if (page.entries > 0)
                pendingGap_->after = page.newest;
            if (hooks_.gapFound)
                hooks_.gapFound(*pendingGap_);
            pendingGap_.reset();
        }
        if (!page.read || page.entries == 0)
            break; // the blog has no more
        if (walk.floor && page.boundary <= *walk.floor)
            break; // the posts below are held, or older than the first day
        const qint64 second = walk.before.value_or(fromTheTop) - 1;
        if (page.boundary >= second) {
            // The whole page lies in the second asked up to: on by offset while the second fills pages.
            if (page.entries >= asked) {
                walk.offset += page.entries;
                withinSecond = true;
                continue;
            }
            // That second is done, and nothing is older.
            if (withinSecond && !secondComplete(second, walk.offset + page.entries, tiePasses)) {
                walk.offset = 0;
                continue;
            }
            break;
        }
        if (withinSecond && !secondComplete(second, walk.offset + page.firstOlderThan(second), tiePasses)) {
            walk.offset = 0; // the second ends in this page, but not all of its posts came
            continue;
        }
        withinSecond = false;
        walk.before = page.boundary + 1;
        walk.offset = 0;
        lastAtBoundary = page.atBoundary;
    }
    // A span not read that no later page closed reaches down to where the walk was to end.
    if (pendingGap_) {
        pendingGap_->after = walk.floor ? std::optional<qint64>(*walk.floor + 1) : std::nullopt;
        if (hooks_.gapFound)
            hooks_.gapFound(*pendingGap_);
        pendingGap_.reset();
    }
}

JsonError PostCollector::tooDeep(const HttpResponse& response) {
    return JsonError(
        QStringLiteral("the answer from %s is nested deeper than %d levels"),
        {response.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), int64_t(maxJsonDepth)});
}

PostCollector::PageSeen PostCollector::RESTRequestAfterExecute(const HttpResponse& response, QDate from,
                                                               QDate to) {
    PageSeen seen;
    const std::string body = response.body.toStdString();
    Json document;
    JsonParse parsed = JsonParse::Ok;
    if (!parseJson(body, document, &parsed)) {
        if (parsed == JsonParse::TooDeep)
            throw tooDeep(response);
        const QString text = QString::fromUtf8(response.body);
        if (hooks_.appendText)
            hooks_.appendText(text);
        if (hooks_.pageDone)
            hooks_.pageDone(text, nullptr, std::nullopt);
        // Where it came from, without the key: the page's offset and time are all of the query it keeps.
        QUrl origin = response.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        QUrlQuery kept;
        for (const char* name : {"offset", "before"})
            if (const QString value = QUrlQuery(response.url).queryItemValue(QLatin1String(name));
                !value.isEmpty())
                kept.addQueryItem(QLatin1String(name), value);
        origin.setQuery(kept);
        notJson_ << origin.toString();
        seen.entries = -1;
        return seen;
    }
    Json* found = jsonFind(document, u"response.posts");
    if (!found || found->is_null())
        return seen; // a page without posts
    Json& posts = jsonGetArray(document, u"response.posts");
    seen.read = true;
    if (posts.empty())
        return seen;
    const double firstDay = DateToDateTime(from);
    const double lastDay = DateToDateTime(to);
    std::optional<QDate> pageEnd;
    seen.times.reserve(posts.size());
    for (std::size_t i = posts.size(); i-- > 0;) {
        if (!posts[i].is_object())
            continue;
        processEvents();
        const qint64 time = postTimestamp(posts[i]);
        seen.times.push_back(time);
        const double day = std::trunc(UnixDateTimeToDateTime(time));
        if (!pageEnd) // the page's last post: where the collection has come to (a pinned post comes first)
            pageEnd = DateTimeToQDateTime(day).date();
        // A post that arrives again (the pages overlap by a second; a post was pinned) is kept once.
        const std::string key = postKey(posts[i]);
        bool again = false;
        if (!key.empty()) {
            again = !seen_.emplace(key, time).second;
            if (again)
                ++seen.heldReached;
            else
                ++seen.fresh;
            newestSeen_ = std::max(newestSeen_.value_or(time), time);
        } else {
            ++seen.fresh;
        }
        if (again || firstDay > day || lastDay < day || (input_ && input_->noReblogs && isReblog(posts[i])))
            posts.erase(i);
    }
    std::reverse(seen.times.begin(), seen.times.end());
    seen.entries = static_cast<int>(seen.times.size());
    if (!seen.times.empty()) {
        seen.boundary = seen.times.back();
        seen.newest = *std::max_element(seen.times.begin(), seen.times.end());
        seen.atBoundary = static_cast<int>(std::count(seen.times.begin(), seen.times.end(), seen.boundary));
    }
    if (pageEnd)
        reachedDay_ = *pageEnd;
    const std::optional<qint64> below =
        seen.times.empty() ? std::nullopt : std::optional<qint64>(seen.boundary);
    if (posts.empty()) {
        if (hooks_.pageDone)
            hooks_.pageDone(QString(), nullptr, below);
        return seen;
    }
    const QString text = formattedJsonText(posts);
    if (hooks_.appendText)
        hooks_.appendText(text);
    if (hooks_.pageDone)
        hooks_.pageDone(text, &document, below);
    if (hooks_.appendPage)
        hooks_.appendPage(std::move(document));
    return seen;
}
