/*
 * Converts between UTF-16 text and Windows-1252 bytes. Codes below 0x80 and from 0xA0 to 0xFF map
 * one to one, and bytes 0x80 to 0x9F go through the 32-entry table in both directions.
 */
#include "cp1252.h"

namespace {

// 0x80 to 0x9F; the five undefined codes map to the control characters of the same value.
constexpr char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QByteArray encodeWindows1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(static_cast<char>(c));
            continue;
        }
        // A character found at table index k becomes byte 0x80 + k (k = 5 gives 0x85); a character
        // found nowhere stays "?".
        char byte = '?';
        for (int k = 0; k < 32; ++k)
            if (high[k] == c)
                byte = static_cast<char>(0x80 + k);
        // A surrogate pair is one character outside the code page, so its low half is skipped and
        // the pair yields a single "?".
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        out.append(byte);
    }
    return out;
}

QString decodeWindows1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        // Decoding cannot fail. Each byte gives exactly one UTF-16 unit, and a byte from 0x80 to
        // 0x9F is looked up at u - 0x80.
        out.append(QChar(u >= 0x80 && u < 0xA0 ? high[u - 0x80] : char16_t(u)));
    }
    return out;
}
