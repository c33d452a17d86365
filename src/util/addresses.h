// Which addresses taken from posts may become live links.
#pragma once

#include <QLatin1StringView>
#include <QString>

class QUrl;

// The characters besides letters and digits that a URI allows as they are (RFC 3986).
inline constexpr QLatin1StringView uriAllowedAsTheyAre("-._~!$&'()*+,;=:@/?");

// Whether the address is of the shape most links have, which is a valid URI as it stands, a web
// address, and what QUrl gives back unchanged: "http://" or "https://"; a host name of lower-case
// labels (letters, digits and inner hyphens, the last one beginning with a letter, none an IDNA one);
// and then only letters, digits and the characters a URI allows as they are (no "%", whose escapes
// QUrl may decode, no "#", no brackets, no port). Such an address needs no QUrl parse, which takes
// most of the time that a link takes.
bool isPlainWebAddress(QStringView address);

// An http or https address with a host.
bool isWebAddress(const QString& address);
bool isWebUrl(const QUrl& url);
// A web address, or a mailto address.
bool isWebOrMailAddress(const QString& address);
