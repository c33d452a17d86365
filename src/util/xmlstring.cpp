#include "xmlstring.h"

#include "cp1252.h"
#include "htmlentities.h"

#include <algorithm>

const std::array<QStringView, AmpstringsCount> AmpStrings = {
    u"&amp;",  u"&#39;",  u"&#223;", u"&#228;",  u"&#196;",  u"&#246;",  u"&#214;", u"&#252;",
    u"&#220;", u"&gt;",   u"&lt;",   u"&quot;",  u"&szlig;", u"&auml;",  u"&Auml;", u"&ouml;",
    u"&Ouml;", u"&uuml;", u"&Uuml;", u"&ldquo;", u"&rdquo;", u"&hellip;"};

const std::array<QStringView, AmpstringsCount> AmpReplacement = {
    u"&",  u"'", u"ß", u"ä", u"Ä", u"ö", u"Ö", u"ü", u"Ü",  u">",  u"<",
    u"\"", u"ß", u"ä", u"Ä", u"ö", u"Ö", u"ü", u"Ü", u"\"", u"\"", u"\u2026"};

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr qsizetype longestEntityName = 32; // "CounterClockwiseContourIntegral"

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isAsciiAlnum(QChar c) {
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

int hexValue(QChar c) {
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The character a numeric reference stands for, as HTML reads it: codes 0x80 to 0x9F as Windows-1252,
// and what is not a character (0, a surrogate, beyond U+10FFFF) as U+FFFD.
char32_t numericReferenceCharacter(char32_t code, bool overflow) {
    if (overflow || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return replacementCharacter;
    if (code >= 0x80 && code <= 0x9F)
        return decodeWindows1252(QByteArray(1, static_cast<char>(code))).front().unicode();
    return code;
}

void appendCharacter(QString& out, char32_t code) {
    if (code > 0xFFFF) {
        const char16_t pair[2] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
        out.append(QStringView(pair, 2));
    } else {
        out.append(QChar(static_cast<char16_t>(code)));
    }
}

// Decodes the reference that begins with the "&" at `at`, appending its character; returns the length
// of the reference, or 0 when no reference begins there.
qsizetype decodeReference(QStringView text, qsizetype at, QString& out) {
    qsizetype i = at + 1;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        char32_t code = 0;
        bool overflow = false;
        for (; i < text.size(); ++i) {
            const int digit =
                hex ? hexValue(text[i]) : (isAsciiDigit(text[i]) ? text[i].unicode() - u'0' : -1);
            if (digit < 0)
                break;
            code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            if (code > 0x10FFFF) {
                overflow = true;
                code = 0x110000; // stays out of range however many digits follow
            }
        }
        if (i == digitsStart || i >= text.size() || text[i] != u';')
            return 0;
        appendCharacter(out, numericReferenceCharacter(code, overflow));
        return i + 1 - at;
    }
    while (i < text.size() && i - (at + 1) <= longestEntityName && isAsciiAlnum(text[i]))
        ++i;
    const qsizetype nameLength = i - (at + 1);
    if (nameLength == 0 || nameLength > longestEntityName || i >= text.size() || text[i] != u';')
        return 0;
    char name[longestEntityName];
    for (qsizetype k = 0; k < nameLength; ++k)
        name[k] = static_cast<char>(text[at + 1 + k].unicode());
    const std::string_view key(name, static_cast<std::size_t>(nameLength));
    const HtmlEntity* end = htmlEntities + htmlEntityCount;
    const HtmlEntity* found = std::lower_bound(
        htmlEntities, end, key, [](const HtmlEntity& e, std::string_view k) { return e.name < k; });
    if (found == end || found->name != key)
        return 0;
    out.append(QStringView(found->replacement, found->length));
    return nameLength + 2;
}

} // namespace

namespace {

// Every reference decoded, one "&" after the other; with `table`, the table's references from its
// second on (those "&amp;" cannot give) first, as their own replacements.
QString decodeReferences(const QString& text, bool table) {
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    const QStringView view(text);
    while (amp >= 0) {
        out.append(view.mid(copied, amp - copied));
        qsizetype length = 0;
        if (table) {
            for (int i = 1; i < AmpstringsCount && length == 0; ++i)
                if (view.mid(amp).startsWith(AmpStrings[i])) {
                    out.append(AmpReplacement[i]);
                    length = AmpStrings[i].size();
                }
        }
        if (length == 0)
            length = decodeReference(text, amp, out);
        if (length == 0) {
            out.append(u'&');
            copied = amp + 1;
        } else {
            copied = amp + length;
        }
        amp = text.indexOf(u'&', copied);
    }
    out.append(view.mid(copied));
    return out;
}

} // namespace

QString decodeCharacterReferences(const QString& text) {
    return decodeReferences(text, false);
}

// The table's references in its order, as whole-text replacements, then every other one. Only the
// first, "&amp;", gives an "&" that may begin a reference of its own; each of the others begins with
// the only "&" it holds and ends with ";", so no two of them overlap and none is made by another's
// replacement: the others are replaced where they stand in one walk from "&" to "&", with the
// decoding of every other reference.
QString xmlStringToString(const QString& xmlString) {
    QString text = xmlString;
    if (!text.contains(u'&'))
        return text;
    replaceScanned(text, AmpStrings[0], AmpReplacement[0]);
    return decodeReferences(text, true);
}

QString xmlStringToWordString(const QString& xmlContentString) {
    return cleanWordString(xmlStringToString(xmlContentString));
}

QString trimControlCharacters(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20)
        ++start;
    while (end > start && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(start, end - start);
}

bool replaceScanned(QString& text, QStringView pattern, QStringView replacement, Qt::CaseSensitivity cs) {
    if (pattern.isEmpty())
        return false;
    const QChar first = pattern.front();
    const auto matchesAt = [&](qsizetype at) {
        if (text.size() - at < pattern.size())
            return false;
        for (qsizetype k = 1; k < pattern.size(); ++k)
            if ((cs == Qt::CaseSensitive ? text[at + k] : text[at + k].toCaseFolded()) != pattern[k])
                return false;
        return true;
    };
    const auto next = [&](qsizetype from) {
        qsizetype at = text.indexOf(first, from);
        while (at >= 0 && !matchesAt(at))
            at = text.indexOf(first, at + 1);
        return at;
    };
    qsizetype at = next(0);
    if (at < 0)
        return false;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype copied = 0;
    for (; at >= 0; at = next(copied)) {
        out.append(QStringView(text).mid(copied, at - copied));
        out.append(replacement);
        copied = at + pattern.size();
    }
    out.append(QStringView(text).mid(copied));
    text = std::move(out);
    return true;
}

namespace {

// Drops each `drop` that stands right before (or after) an `anchor` in the text as it is: what one
// replacement pass of the pair of them by the anchor alone does, as the pair never overlaps itself.
// The anchors are found by a search for one character, which is fast.
void dropBeside(QString& text, char16_t anchor, char16_t drop, bool before) {
    qsizetype at = text.indexOf(QChar(anchor));
    while (at >= 0 &&
           !(before ? at > 0 && text[at - 1] == drop : at + 1 < text.size() && text[at + 1] == drop))
        at = text.indexOf(QChar(anchor), at + 1);
    if (at < 0)
        return;
    QChar* const data = text.data();
    const qsizetype size = text.size();
    qsizetype to = before ? at - 1 : at + 1; // the first character dropped
    for (qsizetype from = to + 1; from < size; ++from) {
        const bool dropped = data[from] == drop && (before ? from + 1 < size && data[from + 1] == anchor
                                                           : data[from - 1] == anchor);
        if (!dropped)
            data[to++] = data[from];
    }
    text.truncate(to);
}

} // namespace

QString cleanWordString(const QString& input) {
    QString text = trimControlCharacters(input);
    // No-break spaces and line ends become spaces, in one pass that also sees whether two spaces meet.
    bool twoSpaces = false;
    {
        const qsizetype size = text.size();
        const char16_t* read = reinterpret_cast<const char16_t*>(text.constData());
        char16_t* write = nullptr; // the text's own characters, once one must change
        bool space = false;
        for (qsizetype i = 0; i < size; ++i) {
            char16_t c = read[i];
            if (c == 0x00A0 || c == 0x000A || c == 0x000D) {
                if (!write)
                    read = write = reinterpret_cast<char16_t*>(text.data());
                write[i] = c = u' ';
            }
            const bool isSpace = c == u' ';
            twoSpaces = twoSpaces || (space && isSpace);
            space = isSpace;
        }
    }
    // Four halvings of runs of spaces ("  " to " ", four times over): a run of k spaces keeps
    // (k + 1) / 2 at each, so each run is shortened on its own, in one pass.
    if (twoSpaces) {
        QChar* const data = text.data();
        const qsizetype size = text.size();
        qsizetype to = 0;
        for (qsizetype from = 0; from < size;) {
            if (data[from] != u' ') {
                data[to++] = data[from++];
                continue;
            }
            qsizetype run = 0;
            while (from < size && data[from] == u' ')
                ++from, ++run;
            for (int halving = 0; halving < 4; ++halving)
                run = (run + 1) / 2;
            while (run-- > 0)
                data[to++] = u' ';
        }
        text.truncate(to);
    }
    dropBeside(text, u'.', u' ', true);  // " ." to "."
    dropBeside(text, u',', u' ', true);  // " ," to ","
    dropBeside(text, u'(', u' ', false); // "( " to "("
    dropBeside(text, u')', u' ', true);  // " )" to ")"
    dropBeside(text, u'"', u'\\', true); // "\\\"" to "\""
    return text;
}

QString lowerAscii(const QString& text) {
    // Copied only where a letter must change: most tags are written in lower case.
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const auto first = std::find_if(text.cbegin(), text.cend(), upper);
    if (first == text.cend())
        return text;
    QString lower = text;
    for (auto c = lower.begin() + (first - text.cbegin()); c != lower.end(); ++c)
        if (upper(*c))
            *c = QChar(c->unicode() + 32);
    return lower;
}
