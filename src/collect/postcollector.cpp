#include "postcollector.h"

#include <QScopeGuard>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <limits>

PostCollector::PostCollector(HttpClient& http, ServiceSettings service, Hooks hooks, RetryPolicy retry)
    : http_(http), service_(std::move(service)), hooks_(std::move(hooks)), retry_(retry),
      client_(http_, service_, retry_,
              ServiceClient::Hooks{[this](int seconds, int status) {
                                       if (hooks_.waiting)
                                           hooks_.waiting(seconds, status);
                                   },
                                   [this](int secondsLeft) {
                                       if (hooks_.countdown)
                                           hooks_.countdown(secondsLeft);
                                   }}) {}

QUrl PostCollector::blogInfoUrl(const QString& blogName) const {
    return blogApiUrl(service_, blogName, QStringLiteral("info"),
                      {{QStringLiteral("api_key"), service_.apiKey}});
}

QUrl PostCollector::avatarUrl(const ServiceSettings& service, const QString& blogName, int size) {
    return blogApiUrl(service, blogName, QStringLiteral("avatar/") + QString::number(size), {});
}

QUrl PostCollector::postsPageUrl(const QString& blogName, int offset, std::optional<int> limit,
                                 std::optional<qint64> before) const {
    QueryItems items{{QStringLiteral("api_key"), service_.apiKey}};
    // The service takes a time or an offset, never both.
    if (before)
        items.append({QStringLiteral("before"), QString::number(*before)});
    else if (offset > 0)
        items.append({QStringLiteral("offset"), QString::number(offset)});
    if (limit)
        items.append({QStringLiteral("limit"), QString::number(*limit)});
    if (input_)
        items.append(input_->selection.queryItems());
    return blogApiUrl(service_, blogName, QStringLiteral("posts"), items);
}

QUrl PostCollector::nextPageUrl(const QString& blogName, const QueryItems& next,
                                std::optional<int> limit) const {
    QueryItems items{{QStringLiteral("api_key"), service_.apiKey}};
    const auto has = [&](QStringView name) {
        return std::any_of(next.begin(), next.end(), [&](const auto& item) { return item.first == name; });
    };
    for (const auto& item : next)
        if (!(limit && item.first == u"limit"))
            items.append(item);
    if (limit)
        items.append({QStringLiteral("limit"), QString::number(*limit)});
    if (input_)
        for (const auto& item : input_->selection.queryItems())
            if (!has(item.first))
                items.append(item);
    return blogApiUrl(service_, blogName, QStringLiteral("posts"), items);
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

HttpResponse PostCollector::request(const QUrl& url) {
    return client_.get(url, input_ ? input_->blogName : QString());
}

Json timeGapJson(const TimeGap& gap) {
    Json json = {{"before", gap.before}};
    if (gap.after)
        json["after"] = *gap.after;
    return json;
}

std::optional<TimeGap> timeGapOf(const Json& json) {
    if (!json.is_object() || !json.contains("before") || !json["before"].is_number_integer())
        return std::nullopt;
    TimeGap gap{json["before"].get<qint64>(), std::nullopt};
    if (json.contains("after")) {
        if (!json["after"].is_number_integer())
            return std::nullopt;
        gap.after = json["after"].get<qint64>();
    }
    // Times a post can have (1970 to 9999; `before` also the top): a file edited by hand with other
    // numbers is damaged, not a span to walk.
    constexpr qint64 lastSecond = 253402300799;
    if (gap.before < 0 || (gap.after && (*gap.after < 0 || *gap.after > lastSecond + 1)))
        return std::nullopt;
    return gap;
}

bool PostCollector::keep(const Json& post, qint64 time) {
    return keepKey(postKey(post), time);
}

bool PostCollector::keepKey(const std::string& key, qint64 time) {
    if (key.empty())
        return true;
    if (time <= latestTime_)
        newestSeen_ = std::max(newestSeen_.value_or(time), time);
    return seen_.emplace(key, time).second || (!stale_.empty() && stale_.erase(key) > 0);
}

void PostCollector::holdPage(Json page, bool stale) {
    if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
        for (const Json& post : *posts)
            if (keep(post, postTimestamp(post)) && stale)
                if (std::string key = postKey(post); !key.empty())
                    stale_.insert(std::move(key));
    if (hooks_.appendPage)
        hooks_.appendPage(std::move(page));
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
    pagesGivenUp_ = 0;
    failed_.clear();
    leftOut_.clear();
    sinceFirstPage_.invalidate();
    linked_ = false;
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
    const Selection& selection = input.selection;
    if (!selection.uncounted()) {
        const int64_t requested = selection.count();
        if (requested < 0) {
            skipped_ = static_cast<int>(selection.skipped(pageSize));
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
    if (selection.uncounted() && selection.to.isValid() && input.today.isValid() &&
        selection.to < input.today)
        top = QDateTime(selection.to.addDays(1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    if (selection.uncounted() && selection.fromLimited())
        firstDayFloor = QDateTime(selection.from, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 1;
    totalBinds_ = selection.uncounted() && selection.tag.isEmpty() && selection.type.isEmpty() && !top &&
                  !firstDayFloor;

    // With days asked for, the progress follows the days covered, from the last day (today at the
    // latest) back to the first.
    reachedDay_ = QDate();
    lastDay_ = input.today.isValid() && selection.to > input.today ? input.today : selection.to;
    days_ = firstDayFloor && lastDay_ >= selection.from ? int(selection.from.daysTo(lastDay_)) + 1 : 0;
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
        walk(input, Walk{top, skipped_, firstDayFloor});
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
            walkSpan(input, Walk{top, 0, atLeast(headFloor, firstDayFloor)},
                     TimeGap{fromTheTop, headFloor ? std::optional<qint64>(*headFloor + 1) : std::nullopt});
        for (const TimeGap& gap : gaps)
            if (!countReached())
                walkSpan(input, Walk{gap.before, 0, atLeast(floorOf(gap), firstDayFloor)}, gap);
        if (start.continueBelow && !countReached())
            walk(input, Walk{*start.continueBelow + 1, 0, atLeast(start.floor, firstDayFloor)});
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
                input, Walk{std::nullopt, 0, newestSeen_},
                TimeGap{fromTheTop, newestSeen_ ? std::optional<qint64>(*newestSeen_ + 1) : std::nullopt});
            if (seen_.size() == before)
                break;
        }
    showProgress(true); // where the collection has come to: every post, or as far as it could
}

void PostCollector::walkSpan(const CollectionInput& input, Walk walk, const TimeGap& span) {
    if (hooks_.gapFound)
        hooks_.gapFound(span);
    this->walk(input, walk);
    if (hooks_.gapClosed)
        hooks_.gapClosed(span);
}

void PostCollector::walk(const CollectionInput& input, Walk walk) {
    constexpr qint64 fromTheTop = std::numeric_limits<qint64>::max();
    std::optional<QueryItems> next; // the service's link to the page after the last one read
    int lastAtBoundary = 0; // posts of the last page's boundary second: a page by time shows them again
    // A page that is no page of posts (not JSON, no list of posts, empty where the blog's total says
    // more) is asked for again at once, a few times; then its span is left to the next collection and
    // the walk ends there (a service that answers nothing but that is not asked on and on).
    constexpr int maxFailedInARow = 3;
    int failedInARow = 0;
    // Links that bring nothing new nor older are not followed on and on: the walk goes on by time.
    constexpr int maxStalls = 3;
    int stalls = 0;
    // The span from where the walk is down to where it was to end: asked for again by the next
    // collection.
    const auto leaveToNextCollection = [&](std::optional<qint64> after) {
        ++pagesGivenUp_;
        if (hooks_.gapFound)
            hooks_.gapFound(TimeGap{walk.before.value_or(fromTheTop), after});
    };
    const std::optional<qint64> walkEnd = walk.floor ? std::optional<qint64>(*walk.floor + 1) : std::nullopt;
    while (!countReached()) {
        showProgress(true);
        std::optional<int> limit;
        if (limitOfCount_ >= 0) {
            const qint64 wanted = limitOfCount_ - static_cast<qint64>(seen_.size()) +
                                  (!next && walk.before ? lastAtBoundary : 0);
            if (wanted < pageSize)
                limit = static_cast<int>(std::max<qint64>(1, wanted));
        }
        const int asked = limit.value_or(pageSize);
        if (!sinceFirstPage_.isValid())
            sinceFirstPage_.start();
        const QUrl url = next ? nextPageUrl(input.blogName, *next, limit)
                              : postsPageUrl(input.blogName, walk.offset, limit, walk.before);
        const HttpResponse response = request(url);
        ++pageRequests_;
        PageSeen page = RESTRequestAfterExecute(response, input.selection);
        // An empty page is the blog's end only where the blog's total agrees.
        if (page.read && page.entries == 0 && page.unreadable == 0 && totalBinds_ && !walk.floor &&
            skipped_ + static_cast<qint64>(seen_.size()) < page.total.value_or(std::max(0, *count_)))
            page.failed = QStringLiteral("no posts, where the blog has %1").arg(page.total.value_or(*count_));
        if (page.entries < 0 || !page.failed.isEmpty()) {
            if (++failedInARow <= maxFailedInARow)
                continue;
            if (!page.failed.isEmpty())
                failed_ << pageOrigin(response) + QStringLiteral(": ") + page.failed;
            leaveToNextCollection(walkEnd);
            break;
        }
        failedInARow = 0;
        if (page.unreadable > 0) // the posts left out are named; their page's span is asked for again
            leaveToNextCollection(page.entries > 0 ? std::optional<qint64>(page.boundary) : walkEnd);
        if (page.entries == 0) {
            if (page.unreadable > 0 && page.next) {
                next = page.next;
                continue;
            }
            break; // the blog has no more
        }
        if (walk.floor && page.boundary <= *walk.floor)
            break; // the posts below are held, or older than the first day
        linked_ = linked_ || page.next;
        const qint64 second = walk.before.value_or(fromTheTop) - 1;
        const bool older = page.boundary < second;
        walk.offset = 0;
        if (page.next) {
            stalls = page.fresh == 0 && !older ? stalls + 1 : 0;
            if (stalls < maxStalls) {
                next = page.next;
                walk.before = page.boundary + 1; // where a walk by time would go on
                continue;
            }
        } else if (linked_) {
            break; // the service's last page: its pages carry links, and this one has none
        }
        // By time: the posts before the oldest of the page, its second again.
        next.reset();
        stalls = 0;
        if (page.boundary > second) {
            // Posts newer than asked for: the service did not take `before`, and the walk cannot go on.
            failed_ << pageOrigin(response) +
                           QStringLiteral(": posts newer than asked for, the walk ends at ") +
                           QDateTime::fromSecsSinceEpoch(second + 1, Qt::UTC).toString(Qt::ISODate);
            leaveToNextCollection(walkEnd);
            break;
        }
        if (!older) {
            // The whole page lies in the second asked up to. Of a full page, the rest of the second
            // cannot be reached without a link: named, and the walk goes on below it.
            if (page.entries < asked)
                break; // that second is done, and nothing is older
            qint64 held = 0;
            for (const auto& [id, time] : seen_)
                held += time == second ? 1 : 0;
            tiesMissed_ << QStringLiteral("%1 (%2 read)")
                               .arg(QDateTime::fromSecsSinceEpoch(second, Qt::UTC).toString(Qt::ISODate))
                               .arg(held);
            walk.before = second;
            lastAtBoundary = 0;
            continue;
        }
        walk.before = page.boundary + 1;
        lastAtBoundary = page.atBoundary;
    }
}

QString PostCollector::pageOrigin(const HttpResponse& response) {
    // Without the key: the page's offset, time or cursor are all of the query it keeps.
    QUrl origin = response.url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    QUrlQuery kept;
    for (const char* name : {"offset", "before", "page_number"})
        if (const QString value = QUrlQuery(response.url).queryItemValue(QLatin1String(name));
            !value.isEmpty())
            kept.addQueryItem(QLatin1String(name), value);
    origin.setQuery(kept);
    return origin.toString();
}

JsonError PostCollector::tooDeep(const HttpResponse& response) {
    return JsonError(
        QStringLiteral("the answer from %s is nested deeper than %d levels"),
        {response.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), int64_t(maxJsonDepth)});
}

PostCollector::PageSeen PostCollector::RESTRequestAfterExecute(const HttpResponse& response,
                                                               const Selection& selection) {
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
        notJson_ << pageOrigin(response);
        seen.entries = -1;
        return seen;
    }
    if (const Json* status = jsonFind(document, u"meta.status");
        status && status->is_number_integer() && status->get<int64_t>() != 200) {
        seen.failed = QStringLiteral("status %1 in the answer").arg(status->get<int64_t>());
        return seen;
    }
    Json* found = jsonFind(document, u"response.posts");
    if (!found || found->is_null()) {
        seen.failed = QStringLiteral("no list of posts");
        return seen;
    }
    Json& posts = jsonGetArray(document, u"response.posts");
    seen.read = true;
    if (const Json* total = jsonFind(document, u"response.total_posts"); total && total->is_number_integer())
        seen.total = total->get<qint64>();
    if (posts.empty())
        return seen;
    std::optional<QDate> pageEnd;
    seen.times.reserve(posts.size());
    for (std::size_t i = posts.size(); i-- > 0;) {
        if (!posts[i].is_object())
            continue;
        processEvents();
        if (postUnreadable(posts[i])) {
            // Its time or id cannot be read: it cannot be placed among the others, nor told apart.
            ++seen.unreadable;
            const Json* address = jsonFind(posts[i], u"post_url");
            leftOut_ << (address && address->is_string()
                             ? QString::fromStdString(address->get<std::string>())
                             : QStringLiteral("a post of ") + pageOrigin(response));
            posts.erase(i);
            continue;
        }
        const qint64 time = postTimestamp(posts[i]);
        seen.times.push_back(time);
        if (!pageEnd) // the page's last post: where the collection has come to (a pinned post comes first)
            pageEnd = DateTimeToQDateTime(std::trunc(UnixDateTimeToDateTime(time))).date();
        // A post that arrives again (the pages overlap by a second; a post was pinned) is kept once.
        const bool again = !keep(posts[i], time);
        seen.fresh += again ? 0 : 1;
        if (again || !selection.keeps(posts[i]))
            posts.erase(i);
    }
    std::reverse(seen.times.begin(), seen.times.end());
    seen.entries = static_cast<int>(seen.times.size());
    seen.next = nextPageQuery(document);
    if (!seen.times.empty()) {
        seen.boundary = seen.times.back();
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
