#include "serviceclient.h"

#include "blogaddress.h"

#include <QByteArrayMatcher>
#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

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
    const QByteArray encoded = QUrl::toPercentEncoding(key);
    if (bytes.contains(plain))
        bytes.replace(plain, keyShown.toUtf8());
    if (encoded == plain)
        return bytes;
    // Percent-encoded, with its hexadecimal digits in either case ("%2B" or "%2b").
    const QByteArrayMatcher first(encoded.left(std::max<qsizetype>(1, encoded.indexOf('%'))));
    for (qsizetype at = first.indexIn(bytes); at >= 0; at = first.indexIn(bytes, at + 1))
        if (bytes.size() - at >= encoded.size() &&
            QByteArrayView(bytes).sliced(at, encoded.size()).compare(encoded, Qt::CaseInsensitive) == 0)
            bytes.replace(at, encoded.size(), keyShown.toUtf8());
    return bytes;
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

QString blogIdentifier(const QString& blog, const QString& blogSuffix) {
    return blog.contains(u'.') ? blog : blog + blogSuffix;
}

QUrl blogApiUrl(const ServiceSettings& service, const QString& blog, const QString& endpoint,
                const QueryItems& items) {
    const QString path =
        QStringLiteral("/v2/blog/") +
        QString::fromLatin1(QUrl::toPercentEncoding(blogIdentifier(blog, service.blogSuffix))) + u'/' +
        endpoint;
    QUrl url(service.apiHost + path, QUrl::StrictMode);
    // Every item percent-encoded: a key with '#', '&' or '+' reaches the service whole.
    QUrlQuery query;
    for (const auto& [name, value] : items)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

std::optional<QueryItems> nextPageQuery(const Json& page) {
    // Bounds of what is taken from the service's link: it is sent back as it came.
    constexpr std::size_t mostItems = 16;
    constexpr qsizetype longestName = 64;
    constexpr qsizetype longestValue = 1024;
    const Json* params = jsonFind(page, u"response._links.next.query_params");
    if (!params || !params->is_object() || params->empty() || params->size() > mostItems)
        return std::nullopt;
    QueryItems items;
    bool before = false;
    for (auto it = params->begin(); it != params->end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        if (name.isEmpty() || name.size() > longestName)
            return std::nullopt;
        for (const QChar c : name)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
                return std::nullopt;
        QString value;
        if (it->is_string())
            value = QString::fromStdString(it->get<std::string>());
        else if (it->is_number_integer())
            value = QString::fromStdString(it->dump());
        else if (it->is_boolean())
            value = it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        else
            return std::nullopt;
        if (value.size() > longestValue)
            return std::nullopt;
        if (name == u"api_key")
            continue;
        before = before || name == u"before";
        items.append({name, value});
    }
    if (before)
        items.removeIf([](const QPair<QString, QString>& item) { return item.first == u"offset"; });
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

namespace {

// "404 Not Found", with the service's own detail where it gives one.
QString describeFailure(const HttpResponse& response, const Json* body) {
    QString message;
    QString detail;
    if (body) {
        message = jsonGetText(*body, u"meta.msg", QString());
        if (const Json* errors = jsonFind(*body, u"errors");
            errors && errors->is_array() && !errors->empty() && (*errors)[0].is_object())
            detail = jsonGetText((*errors)[0], u"detail", QString());
        if (message.isEmpty())
            message = jsonGetText(*body, u"response.error", QString());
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

bool hasErrorCode(const Json* body, int64_t code) {
    const Json* errors = body ? jsonFind(*body, u"errors") : nullptr;
    if (!errors || !errors->is_array())
        return false;
    for (const Json& error : *errors)
        if (error.is_object() && error.contains("code") && error["code"].is_number_integer() &&
            error["code"].get<int64_t>() == code)
            return true;
    return false;
}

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

UserText failureOf(const HttpResponse& response, const QString& blogName) {
    Json body;
    const bool json = parseJson(response.body.toStdString(), body);
    const QString described = describeFailure(response, json ? &body : nullptr);
    // The service's error code for a blog that only signed-in readers may see.
    constexpr int64_t dashboardOnly = 4012;
    if (response.status == 404 && hasErrorCode(json ? &body : nullptr, dashboardOnly))
        return UserText(QStringLiteral("%s can only be read by signed-in users of the service"), {blogName});
    // The service's answer for a blog it does not have (its own words say only "Not Found").
    if (response.status == 404 && !blogName.isEmpty())
        return UserText(QStringLiteral("there is no blog named %s"), {blogName});
    if (response.status == 401)
        return UserText(QStringLiteral("the service does not accept the API key (VELLUMO_API_KEY or "
                                       "service/apiKey in the settings file): %s"),
                        {described});
    if (response.status == 403)
        return UserText(QStringLiteral("the service does not let this key read %s: %s"),
                        {blogName, described});
    return UserText(described);
}

namespace {

RetryDecision decideOne(const HttpResponse& response, RetryState& state, const RetryPolicy& retry,
                        const QDateTime& now) {
    using Kind = RetryDecision::Kind;
    if (response.status >= 200 && response.status < 300) {
        RetryDecision take;
        // The last request of the day: what it brought is kept, and the next one is not made.
        if (response.header("X-Ratelimit-Perday-Remaining").trimmed() == "0")
            take.dayEnds = now.addSecs(headerSeconds(response, "X-Ratelimit-Perday-Reset").value_or(86400));
        return take;
    }
    const std::optional<qint64> asked = askedWait(response, now);
    if (isLimit(response.status) || response.status >= 500) {
        // The day's limit: said outright, or a reset of the day's count more than an hour away.
        const std::optional<qint64> dayReset = headerSeconds(response, "X-Ratelimit-Perday-Reset");
        const QByteArray dayRemaining = response.header("X-Ratelimit-Perday-Remaining").trimmed();
        if (isLimit(response.status) && dayReset && *dayReset > retry.longestWaitSeconds &&
            (dayRemaining == "0" || dayRemaining.isEmpty()))
            return {Kind::DayEnds, 0, false, now.addSecs(*dayReset)};
        if (asked && *asked > retry.longestWaitSeconds)
            return {Kind::DayEnds, 0, false, now.addSecs(*asked)}; // longer than an hour: not slept through
        if (isLimit(response.status)) {
            // The service's limit: waited out as long as it says, however often it says so.
            if (asked && *asked > 0) {
                state.limitAnswers = 0;
                return {Kind::Wait, static_cast<int>(*asked), true, {}};
            }
            // No usable wait (none, 0, negative, past): a second, then twice as long each time, a
            // bounded number of times.
            if (++state.limitAnswers > retry.maxLimitRetries)
                return {Kind::Fail, 0, false, {}};
            return {Kind::Wait,
                    std::min(retry.maxBackoffSeconds, 1 << std::min(state.limitAnswers - 1, 20)),
                    true,
                    {}};
        }
    }
    if (response.status < 500 || state.attempt >= retry.maxTries)
        return {Kind::Fail, 0, false, {}};
    ++state.attempt;
    return {Kind::Wait,
            static_cast<int>(
                std::clamp<qint64>(asked.value_or(retry.defaultWaitSeconds), 1, retry.maxWaitSeconds)),
            false,
            {}};
}

} // namespace

RetryDecision decideRetry(const HttpResponse& response, RetryState& state, const RetryPolicy& retry,
                          const QDateTime& now) {
    RetryDecision decision = decideOne(response, state, retry, now);
    if (decision.kind == RetryDecision::Kind::Wait) {
        if (state.waited >= retry.maxWaitInAllSeconds)
            return {RetryDecision::Kind::Fail, 0, false, {}, true};
        state.waited += decision.seconds;
    }
    return decision;
}

ServiceClient::ServiceClient(HttpClient& http, ServiceSettings service, RetryPolicy retry, Hooks hooks)
    : http_(http), service_(std::move(service)), retry_(retry), hooks_(std::move(hooks)) {}

void ServiceClient::wait(int seconds, bool countdown) {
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

HttpResponse ServiceClient::get(const QUrl& url, const QString& blogName) {
    if (dayEnds_)
        throw DailyLimitReached(*dayEnds_);
    RetryState state;
    for (;;) {
        HttpResponse response;
        try {
            response = http_.get(url);
        } catch (const HttpUnreachable& unreachable) {
            throw ServiceError(QStringLiteral("the service cannot be reached (%s)"), {unreachable.reason()});
        }
        // Nothing the service sends back (an echoed request, a page's links) carries the key further.
        response.body = scrubKey(std::move(response.body), service_.apiKey);
        const RetryDecision decision = decideRetry(response, state, retry_, QDateTime::currentDateTimeUtc());
        switch (decision.kind) {
        case RetryDecision::Kind::Take:
            if (decision.dayEnds.isValid())
                dayEnds_ = decision.dayEnds;
            return response;
        case RetryDecision::Kind::DayEnds:
            throw DailyLimitReached(decision.dayEnds);
        case RetryDecision::Kind::Fail:
            if (decision.waitedInAll)
                throw ServiceError(
                    QStringLiteral("the service asked to wait %d minutes in all for one request: "
                                   "the collection ends here, and the next run goes on (%s)"),
                    {int64_t((state.waited + 59) / 60), failureOf(response, blogName).text()});
            throw ServiceError(failureOf(response, blogName));
        case RetryDecision::Kind::Wait:
            if (hooks_.waiting)
                hooks_.waiting(decision.seconds, response.status);
            wait(decision.seconds, decision.countdown);
            break;
        }
    }
}

namespace {

// A text of the service's information on a blog ("name", "uuid"), or empty.
QString blogInfoText(ServiceClient& client, const QString& blog, const char16_t* field) {
    const ServiceSettings& service = client.settings();
    const HttpResponse info = client.get(
        blogApiUrl(service, blog, QStringLiteral("info"), {{QStringLiteral("api_key"), service.apiKey}}),
        blog);
    Json document;
    if (parseJson(info.body.toStdString(), document))
        if (const Json* found =
                jsonFind(document, QString(QStringLiteral("response.blog.") + QString::fromUtf16(field)));
            found && found->is_string())
            return QString::fromStdString(found->get<std::string>());
    return {};
}

} // namespace

QString blogUuidAt(ServiceClient& client, const QString& blogName) {
    return blogInfoText(client, blogName, u"uuid");
}

QString blogNameAt(ServiceClient& client, const QString& domain) {
    const ServiceSettings& service = client.settings();
    const QString name = blogInfoText(client, domain, u"name");
    const std::optional<BlogAddress> address = blogAddressOf(name, service.blogSuffix);
    if (name.contains(u'.') || !address || address->name != name)
        throw ServiceError(QStringLiteral("the service names no blog at %s"), {domain});
    return name;
}
