#include "blogaddress.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

bool isBlogName(const QString& text) {
    // As the service gives names: letters, digits and hyphens, at most 32 of them.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,31})$"));
    return name.match(text).hasMatch();
}

bool isDomain(const QString& host) {
    static const QRegularExpression domain(
        QStringLiteral("^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z]{2,63}$"));
    return host.size() <= 253 && domain.match(host).hasMatch();
}

// First path segments of the service's own web pages, which name no blog.
bool isServicePage(const QString& segment) {
    static const QStringList pages = {
        QStringLiteral("about"),     QStringLiteral("apps"),    QStringLiteral("communities"),
        QStringLiteral("dashboard"), QStringLiteral("docs"),    QStringLiteral("explore"),
        QStringLiteral("following"), QStringLiteral("help"),    QStringLiteral("inbox"),
        QStringLiteral("likes"),     QStringLiteral("login"),   QStringLiteral("new"),
        QStringLiteral("policy"),    QStringLiteral("privacy"), QStringLiteral("reblog"),
        QStringLiteral("register"),  QStringLiteral("search"),  QStringLiteral("settings"),
        QStringLiteral("tagged"),    QStringLiteral("support"), QStringLiteral("tumblelog"),
    };
    return pages.contains(segment.toLower());
}

std::optional<BlogAddress> named(const QString& name) {
    if (!isBlogName(name))
        return std::nullopt;
    return BlogAddress{name, {}};
}

} // namespace

std::optional<BlogAddress> blogAddressOf(const QString& typed, const QString& blogSuffix) {
    QString text = typed.trimmed();
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    if (const QRegularExpressionMatch match = scheme.match(text); match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        if (name != u"http" && name != u"https")
            return std::nullopt;
        text.remove(0, match.capturedLength());
    }
    // The host, and the path's segments (a query or fragment ends them).
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0)
        text.truncate(end);
    QStringList segments = text.split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty() || text.startsWith(u'/'))
        return std::nullopt;
    const QString hostTyped = segments.takeFirst();
    QString host = hostTyped.toLower();
    if (host.endsWith(u'.'))
        host.chop(1);

    // The service's own host: the blog is named in the path.
    const QString suffix = blogSuffix.toLower();
    const QString serviceHost = suffix.startsWith(u'.') ? suffix.mid(1) : suffix;
    if (!serviceHost.isEmpty() && (host == serviceHost || host == QStringLiteral("www.") + serviceHost)) {
        if (segments.isEmpty())
            return std::nullopt;
        QString first = segments.takeFirst();
        if (first.startsWith(u'@'))
            return named(first.mid(1));
        if (first.toLower() == u"blog") {
            if (!segments.isEmpty() && segments.first().toLower() == u"view")
                segments.removeFirst();
            return segments.isEmpty() ? std::nullopt : named(segments.first());
        }
        if (isServicePage(first))
            return std::nullopt;
        return named(first);
    }
    // The blog's name as a host of the service's ("name.tumblr.com"), in the case it was typed.
    if (!suffix.isEmpty() && host.endsWith(suffix) && host.size() > suffix.size())
        return named(hostTyped.left(host.size() - suffix.size()));
    // A name alone ("name", "@name").
    if (!host.contains(u'.')) {
        if (!segments.isEmpty())
            return std::nullopt;
        return named(hostTyped.startsWith(u'@') ? hostTyped.mid(1) : hostTyped);
    }
    // A blog's own domain.
    if (!isDomain(host))
        return std::nullopt;
    return BlogAddress{{}, host};
}
