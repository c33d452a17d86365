// The Windows-1252 code page, for text files written without a byte-order mark.
#pragma once

#include <QByteArray>
#include <QString>

// Characters the code page lacks become "?" (a surrogate pair as one "?").
QByteArray encodeWindows1252(const QString& text);
QString decodeWindows1252(const QByteArray& bytes);
