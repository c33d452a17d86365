#include "addresses.h"

#include <QUrl>

bool isWebAddress(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isWebOrMailAddress(const QString& address) {
    if (isWebAddress(address))
        return true;
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() && url.scheme().toLower() == u"mailto" && !url.path().isEmpty();
}
