/*
 * Decides which addresses may become links. A hand scan first accepts the common plain shape
 * without parsing, and a tolerant QUrl parse then accepts any other http or https URL that has a
 * host. isWebOrMailAddress also accepts a mailto address whose path is not empty.
 */
#include "addresses.h"

#include <QUrl>

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isPlainWebAddress(QStringView address) {
    qsizetype at = 0;
    if (address.startsWith(u"https://"))
        at = 8;
    else if (address.startsWith(u"http://"))
        at = 7;
    else
        return false;
    const auto lowerOrDigit = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    const qsizetype hostStart = at;
    for (;;) {
        const qsizetype label = at;
        while (at < address.size() && (lowerOrDigit(address[at]) || address[at] == u'-'))
            ++at;
        const QStringView name = address.mid(label, at - label);
        if (name.isEmpty() || name.size() > 63 || name.front() == u'-' || name.back() == u'-' ||
            name.startsWith(u"xn--"))
            return false;
        if (at < address.size() && address[at] == u'.') {
            ++at;
            continue;
        }
        // The last label: a name, not a number (QUrl reads "http://1234/" as an IPv4 address).
        if (!(name.front() >= u'a' && name.front() <= u'z'))
            return false;
        break;
    }
    // The host may be at most 253 characters, and only the end or "/" may follow it, so ":8080" or
    // "?q" straight after the host fails.
    if (at - hostStart > 253 || (at < address.size() && address[at] != u'/'))
        return false;
    for (; at < address.size(); ++at) {
        const QChar c = address[at];
        // The check for codes below 0x80 is needed because isLetterOrNumber also accepts non-ASCII
        // letters.
        if (c.unicode() >= 0x80 || !(c.isLetterOrNumber() || uriAllowedAsTheyAre.contains(c)))
            return false;
    }
    return true;
}

bool isWebAddress(const QString& address) {
    // The quick scan runs first, and the slower QUrl parse is needed only when it says no.
    return isPlainWebAddress(address) || isWebUrl(QUrl(address, QUrl::TolerantMode));
}

bool isWebOrMailAddress(const QString& address) {
    if (isWebAddress(address))
        return true;
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() && url.scheme().toLower() == u"mailto" && !url.path().isEmpty();
}
