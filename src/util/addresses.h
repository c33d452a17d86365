// Which addresses taken from posts may become live links.
#pragma once

#include <QString>

class QUrl;

// An http or https address with a host.
bool isWebAddress(const QString& address);
bool isWebUrl(const QUrl& url);
// A web address, or a mailto address.
bool isWebOrMailAddress(const QString& address);
