#include "addresses.h"

#include <QUrl>

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isWebAddress(const QString& address) {
    return isWebUrl(QUrl(address, QUrl::TolerantMode));
}

bool isWebOrMailAddress(const QString& address) {
    if (isWebAddress(address))
        return true;
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() && url.scheme().toLower() == u"mailto" && !url.path().isEmpty();
}
