#include "postcollector.h"

#include "util/zelkorclasses.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <limits>

PostCollector::PostCollector(HttpClient& http, ServiceSettings service, Hooks hooks, RetryPolicy retry)
    : http_(http), service_(std::move(service)), hooks_(std::move(hooks)), retry_(retry) {}

QUrl PostCollector::blogInfoUrl(const QString& blogName) const {
    const QString host = QString::fromLatin1(QUrl::toPercentEncoding(blogName + service_.blogSuffix));
    return QUrl(service_.apiHost + QStringLiteral("/v2/blog/") + host + QStringLiteral("/info?api_key=") +
                    service_.apiKey,
                QUrl::StrictMode);
}

QUrl PostCollector::postsPageUrl(const QString& blogName, int offset, std::optional<int> limit,
                                 std::optional<qint64> before) const {
    const QString host = QString::fromLatin1(QUrl::toPercentEncoding(blogName + service_.blogSuffix));
    QString address = service_.apiHost + QStringLiteral("/v2/blog/") + host +
                      QStringLiteral("/posts?api_key=") + service_.apiKey + QStringLiteral("&offset=") +
                      QString::number(offset);
    if (limit)
        address += QStringLiteral("&limit=") + QString::number(*limit);
    if (before)
        address += QStringLiteral("&before=") + QString::number(*before);
    return QUrl(address, QUrl::StrictMode);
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

std::optional<int> askedWait(const HttpResponse& response, const QDateTime& now) {
    const QByteArray retryAfter = response.header("Retry-After").trimmed();
    if (!retryAfter.isEmpty()) {
        bool ok = false;
        const int seconds = retryAfter.toInt(&ok);
        if (ok)
            return std::max(0, seconds);
        // Qt's own reading of HTTP dates: the IMF-fixdate ("... GMT"), RFC 850 and asctime forms.
        QNetworkRequest dated;
        dated.setRawHeader("Last-Modified", retryAfter);
        QDateTime at = dated.header(QNetworkRequest::LastModifiedHeader).toDateTime();
        if (at.isValid() && at.date().year() < 1970)
            at = at.addYears(100); // the two-digit year of the RFC 850 form is of this century

        if (at.isValid())
            return static_cast<int>(std::clamp<qint64>(now.secsTo(at), 0, std::numeric_limits<int>::max()));
    }
    bool ok = false;
    const int reset = response.header("X-Ratelimit-Perhour-Reset").trimmed().toInt(&ok);
    if (ok)
        return std::max(0, reset);
    return std::nullopt;
}

namespace {

// The seconds a header of the service's limits gives, where it gives a number.
std::optional<int> headerSeconds(const HttpResponse& response, const QByteArray& name) {
    bool ok = false;
    const int value = response.header(name).trimmed().toInt(&ok);
    return ok ? std::optional<int>(std::max(0, value)) : std::nullopt;
}

} // namespace

HttpResponse PostCollector::request(const QUrl& url) {
    if (dayEnds_)
        throw DailyLimitReached(*dayEnds_);
    for (int attempt = 1;; ++attempt) {
        HttpResponse response = http_.get(url);
        const QDateTime now = QDateTime::currentDateTime();
        if (response.status >= 200 && response.status < 300) {
            // The last request of the day: what it brought is kept, and the next one is not made.
            if (response.header("X-Ratelimit-Perday-Remaining").trimmed() == "0")
                dayEnds_ = now.addSecs(headerSeconds(response, "X-Ratelimit-Perday-Reset").value_or(86400));
            return response;
        }
        if (response.status == 429) {
            const std::optional<int> dayReset = headerSeconds(response, "X-Ratelimit-Perday-Reset");
            if (dayReset && *dayReset > 3600 &&
                response.header("X-Ratelimit-Perday-Remaining").trimmed() == "0")
                throw DailyLimitReached(now.addSecs(*dayReset));
            if (const std::optional<int> asked = askedWait(response, QDateTime::currentDateTimeUtc())) {
                // The service's limit: waited out as long as it says, however often it says so.
                if (hooks_.waiting)
                    hooks_.waiting(*asked, response.status);
                waitResponsive(*asked, true);
                --attempt;
                continue;
            }
        }
        const bool retryable = response.status == 429 || response.status >= 500;
        if (!retryable || attempt >= retry_.maxTries)
            throw ServiceError(describeFailure(response).toStdString());
        const int seconds =
            std::min(askedWait(response, QDateTime::currentDateTimeUtc()).value_or(retry_.defaultWaitSeconds),
                     retry_.maxWaitSeconds);
        if (hooks_.waiting)
            hooks_.waiting(seconds, response.status);
        waitResponsive(seconds);
    }
}

void PostCollector::rememberPosts(const Json& page) {
    if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
        for (const Json& post : *posts)
            if (const Json* id = jsonFind(post, u"id"); id && (id->is_number_integer() || id->is_string()))
                seenIds_.insert(id->dump());
}

void PostCollector::collect(const CollectionInput& input, int32_t& countOfPosts,
                            std::optional<int> resumeAt) {
    int page = 0;

    const HttpResponse info = request(blogInfoUrl(input.blogName));
    Json infoDocument;
    JsonParse parsed = JsonParse::Ok;
    if (!parseJson(info.body.toStdString(), infoDocument, &parsed)) {
        if (parsed == JsonParse::TooDeep)
            throw tooDeep(info);
        throw JsonError(QStringLiteral("the blog information is not JSON"), {});
    }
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

    if (input.postCountText != u"0") {
        const int64_t requested = zelkorStrToInt(input.postCountText);
        if (requested < 0)
            page = static_cast<int>(-requested / pageSize);
        else
            countOfPosts = static_cast<int32_t>(requested);
    }

    // Every post of days that end before today: the pages begin at the end of the last day, and end at
    // the first page older than the first day. (A post count counts from the newest post, so it
    // keeps its meaning only without this.)
    std::optional<qint64> before;
    firstDay_ = QDate();
    if (input.postCountText == u"0" && input.to.isValid() && input.today.isValid() && input.to < input.today)
        before = QDateTime(input.to.addDays(1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    if (input.postCountText == u"0" && input.from.isValid() && input.from > QDate(1970, 1, 1))
        firstDay_ = input.from;
    pastFirstDay_ = false;
    if (resumeAt)
        page = std::max(page, *resumeAt / pageSize);

    // With days asked for, the progress follows the days covered, from the last day (today at the
    // latest) back to the first.
    reachedDay_ = QDate();
    const QDate lastDay = input.today.isValid() && input.to > input.today ? input.today : input.to;
    const int days = firstDay_.isValid() && lastDay >= firstDay_ ? int(firstDay_.daysTo(lastDay)) + 1 : 0;
    const bool byDays = days > 0 && hooks_.progressDays;
    if (hooks_.progressRange)
        hooks_.progressRange(0, byDays ? days : std::max(0, countOfPosts));

    const auto showProgress = [&](int offset, bool moveBar) {
        if (byDays) {
            const int covered =
                !reachedDay_.isValid() ? 0 : std::clamp(int(reachedDay_.daysTo(lastDay)), 0, days);
            if (hooks_.progressValue)
                hooks_.progressValue(covered);
            hooks_.progressDays(covered, days, progressPercent(covered, days));
        } else {
            if (moveBar && hooks_.progressValue)
                hooks_.progressValue(offset);
            if (hooks_.progress)
                hooks_.progress(offset, countOfPosts, progressPercent(offset, countOfPosts));
        }
        processEvents();
    };
    while (static_cast<int64_t>(page + 1) * pageSize < countOfPosts) {
        showProgress(page * pageSize, true);
        next_ = (page + 1) * pageSize;
        if (!RESTRequestAfterExecute(
                request(postsPageUrl(input.blogName, page * pageSize, std::nullopt, before)), input.from,
                input.to))
            return; // a page without any post: the blog has no more
        if (pastFirstDay_)
            return; // the days asked for are behind
        ++page;
    }
    if (static_cast<int64_t>(page) * pageSize < countOfPosts) {
        showProgress(page * pageSize, false);
        const int offset = page * pageSize;
        next_ = countOfPosts;
        RESTRequestAfterExecute(request(postsPageUrl(input.blogName, offset, countOfPosts - offset, before)),
                                input.from, input.to);
    }
}

JsonError PostCollector::tooDeep(const HttpResponse& response) {
    return JsonError(
        QStringLiteral("the answer from %s is nested deeper than %d levels"),
        {response.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), int64_t(maxJsonDepth)});
}

bool PostCollector::RESTRequestAfterExecute(const HttpResponse& response, QDate from, QDate to) {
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
            hooks_.pageDone(next_, text, nullptr);
        // Where it came from, without the key: the page's offset is all of the query it keeps.
        QUrl from = response.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        if (const QString offset = QUrlQuery(response.url).queryItemValue(QStringLiteral("offset"));
            !offset.isEmpty())
            from.setQuery(QStringLiteral("offset=") + offset);
        notJson_ << from.toString();
        return true;
    }
    Json* found = jsonFind(document, u"response.posts");
    if (!found || found->is_null())
        return false; // a page without posts
    Json& posts = jsonGetArray(document, u"response.posts");
    if (posts.empty())
        return false;
    const double firstDay = DateToDateTime(from);
    const double lastDay = DateToDateTime(to);
    const double collectedFrom = firstDay_.isValid() ? DateToDateTime(firstDay_) : 0;
    bool allOlder = firstDay_.isValid();
    std::optional<QDate> pageEnd;
    for (std::size_t i = posts.size(); i-- > 0;) {
        if (!posts[i].is_object())
            continue;
        processEvents();
        const double day = std::trunc(UnixDateTimeToDateTime(postTimestamp(posts[i])));
        if (day >= collectedFrom)
            allOlder = false;
        if (!pageEnd) // the page's last post: where the collection has come to (a pinned post comes first)
            pageEnd = DateTimeToQDateTime(day).date();
        // A post that arrives again (the blog gained posts meanwhile, so the offsets moved on) is
        // kept once.
        const Json* id = jsonFind(posts[i], u"id");
        const std::string key =
            id && (id->is_number_integer() || id->is_string()) ? id->dump() : std::string();
        const bool again = !key.empty() && !seenIds_.insert(key).second;
        if (again || firstDay > day || lastDay < day)
            posts.erase(i);
    }
    pastFirstDay_ = allOlder;
    if (pageEnd)
        reachedDay_ = *pageEnd;
    if (posts.empty()) {
        if (hooks_.pageDone)
            hooks_.pageDone(next_, QString(), nullptr);
        return true;
    }
    const QString text = formattedJsonText(posts);
    if (hooks_.appendText)
        hooks_.appendText(text);
    if (hooks_.pageDone)
        hooks_.pageDone(next_, text, &document);
    if (hooks_.appendPage)
        hooks_.appendPage(std::move(document));
    return true;
}
