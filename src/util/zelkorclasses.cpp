/*
 * Helpers for reading numbers from loose text, finding and splitting strings, and fitting a text
 * to a width. A set of code units up to 0xFF filters a string through zelkorKeepChars; each number
 * reader filters first and then reads what is left strictly, so signs and digits count wherever
 * they stand. GetNextStringPart takes one part off the front of a view, and its QString forms
 * remove what it consumed. zelkorFormStr cuts a text on whole characters, then pads or rewrites it
 * by a mode letter.
 */
#include "zelkorclasses.h"

#include <QLocale>
#include <limits>
#include <optional>

tZELKORCharSet::tZELKORCharSet(QStringView chars) {
    for (QChar c : chars)
        add(c.unicode());
}

// Only code units up to 0xFF are stored; any higher one is dropped without notice.
tZELKORCharSet& tZELKORCharSet::add(char16_t c) {
    if (c <= 0xFF)
        bits_.set(c);
    return *this;
}

tZELKORCharSet& tZELKORCharSet::addRange(char16_t first, char16_t last) {
    // Stopping at 0xFF also keeps the char16_t counter from wrapping, which a last of 0xFFFF would
    // cause.
    for (char16_t c = first; c <= last && c <= 0xFF; ++c)
        add(c);
    return *this;
}

void zelkorKeepChars(QString& S, const tZELKORCharSet& CharsToKeep) {
    QString kept;
    kept.reserve(S.size());
    for (QChar c : std::as_const(S))
        if (CharsToKeep.contains(c))
            kept.append(c);
    S = kept;
}

namespace {

const tZELKORCharSet& integerChars() {
    // Signs, digits and "E"; parseInt64 takes no "E", so "1E5" gives the caller's default.
    static const tZELKORCharSet set = tZELKORCharSet(u"+-E").addRange(u'0', u'9');
    return set;
}

// Strict signed decimal: one optional sign, then digits only, within the 64-bit range.
std::optional<int64_t> parseInt64(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    int64_t value = 0;
    constexpr int64_t minValue = std::numeric_limits<int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Before each step, value * 10 - digit must not go below the minimum; the division rounds
        // toward zero, which for these negative numbers rounds up. "-9223372036854775808" ends
        // exactly at the minimum, and the same digits without "-" are refused below.
        if (value < (minValue + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == minValue)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

// Filtered, then parsed: "abc-12x3" keeps "-123" and gives -123; "1-2" stays as it is and gives
// Default, as does an empty result.
int64_t zelkorStrToIntDef64(const QString& str, int64_t Default) {
    QString kept = str;
    zelkorKeepChars(kept, integerChars());
    if (kept.isEmpty())
        return Default;
    return parseInt64(kept).value_or(Default);
}

int64_t zelkorStrToInt64(const QString& str) {
    return zelkorStrToIntDef64(str, 0);
}

// Beyond 32 bits the value wraps: 4294967297 gives 1, and 2147483648 gives -2147483648.
int32_t zelkorStrToIntDef(const QString& str, int32_t Default) {
    QString kept = str;
    zelkorKeepChars(kept, integerChars());
    if (kept.isEmpty())
        return Default;
    const std::optional<int64_t> value = parseInt64(kept);
    if (!value)
        return Default;
    // The low 32 bits, read as a signed number.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*value)));
}

int32_t zelkorStrToInt(const QString& str) {
    return zelkorStrToIntDef(str, 0);
}

double zelkorStrToFloatDef(const QString& str, double Default) {
    static const tZELKORCharSet floatChars = tZELKORCharSet(u"+,-.Ee").addRange(u'0', u'9');
    QString kept = str.trimmed();
    zelkorKeepChars(kept, floatChars);
    if (kept.isEmpty())
        return Default;
    // The process's decimal separator is the full stop.
    kept.replace(u',', u'.');
    // Both "," and "." now count as a point, so "1.234,5" has two and gives 0, not Default; so do
    // two exponent letters or a lone sign.
    if (kept.count(u'.') >= 2 || kept.count(u'E') + kept.count(u'e') >= 2 || kept == u"+" || kept == u"-")
        return 0;
    const QChar first = kept.front();
    // After the filtering, this refuses only a leading "E" or "e", as in "E5", which gives 0.
    if (!(first == u'+' || first == u'-' || first == u'.' || first.isDigit()))
        return 0;
    bool ok = false;
    const double value = QLocale::c().toDouble(kept, &ok);
    // What is still no number, such as "5-3" from "5 - 3", gives Default.
    return ok ? value : Default;
}

double zelkorStrToFloat(const QString& str) {
    return zelkorStrToFloatDef(str, 0);
}

// Positions count from 1 both ways: zelkorPos("b", "abcb", 3) searches from index 2, finds 3 and
// returns 4; when nothing is found, -1 + 1 gives 0.
int zelkorPos(const QString& FindString, const QString& SourceString, int StartPos) {
    if (FindString.isEmpty() || SourceString.isEmpty() || StartPos < 1 || StartPos > SourceString.size())
        return 0;
    return static_cast<int>(SourceString.indexOf(FindString, StartPos - 1)) + 1;
}

QString CutCharsLeft(const QString& StringData, const ChrSet& Chars) {
    qsizetype start = 0;
    while (start < StringData.size() && Chars.contains(StringData[start]))
        ++start;
    return StringData.mid(start);
}

QString CutChars(const QString& StringData, const ChrSet& Chars) {
    QString rest = CutCharsLeft(StringData, Chars);
    qsizetype end = rest.size();
    while (end > 0 && Chars.contains(rest[end - 1]))
        --end;
    rest.truncate(end);
    return rest;
}

namespace {

// Without the spaces at either end, as CutChars with a space alone leaves it, made a string once.
QString trimSpaces(QStringView text) {
    while (!text.isEmpty() && text.front() == u' ')
        text = text.mid(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text.toString();
}

} // namespace

// p is the separator's index plus one, or 0 when there is none; then the whole rest is the part
// and the view is left empty. Without AllowEmptyParts, "a,,b" gives "a" then "b"; with them it
// gives "a", "", "b".
QString GetNextStringPart(QStringView& StringData, QChar Separator, bool AllowEmptyParts, bool TrimParts) {
    QStringView result;
    qsizetype p = 0;
    do {
        p = StringData.indexOf(Separator) + 1;
        result = p > 1 ? StringData.left(p - 1) : QStringView();
        if (p > 0)
            StringData = StringData.mid(p);
        if (!AllowEmptyParts) {
            qsizetype skip = 0;
            while (skip < StringData.size() && StringData[skip] == Separator)
                ++skip;
            StringData = StringData.mid(skip);
        }
    } while (!AllowEmptyParts && result.isEmpty() && p != 0);
    if (p == 0) {
        result = StringData;
        StringData = StringData.mid(StringData.size());
    }
    return TrimParts ? trimSpaces(result) : result.toString();
}

QString GetNextStringPart(QStringView& StringData, QStringView Separators, bool AllowEmptyParts,
                          bool TrimParts) {
    if (StringData.isEmpty())
        return QString();
    // The separator found first in the text wins: one scan finds the smallest of their positions.
    qsizetype best = 0;
    while (best < StringData.size() && !Separators.contains(StringData[best]))
        ++best;
    if (best == StringData.size()) {
        const QStringView result = StringData;
        StringData = StringData.mid(StringData.size());
        return TrimParts ? trimSpaces(result) : result.toString();
    }
    // Reads on with that one character alone: a later, different separator stays in the view for
    // the next call.
    return GetNextStringPart(StringData, StringData[best], AllowEmptyParts, TrimParts);
}

namespace {

// The QString forms consume the text in place: what the view moved past is removed.
template <typename Separator>
QString consumePart(QString& StringData, Separator separator, bool AllowEmptyParts, bool TrimParts) {
    QStringView rest(StringData);
    const QString part = GetNextStringPart(rest, separator, AllowEmptyParts, TrimParts);
    // The part is already its own copy, so the consumed front is removed after it; the size
    // difference is what the view moved past.
    StringData.remove(0, StringData.size() - rest.size());
    return part;
}

} // namespace

QString GetNextStringPart(QString& StringData, QChar Separator, bool AllowEmptyParts, bool TrimParts) {
    return consumePart(StringData, Separator, AllowEmptyParts, TrimParts);
}

QString GetNextStringPart(QString& StringData, QStringView Separators, bool AllowEmptyParts, bool TrimParts) {
    return consumePart(StringData, Separators, AllowEmptyParts, TrimParts);
}

QString zelkorFormStr(QChar FORMAT_P, QChar FUELL_P, const QString& TXT_P, int LAENGE_P) {
    QString text = TXT_P;
    // Cut on whole characters: never between the two halves of a surrogate pair (an emoji, say).
    const auto left = [&text](qsizetype n) {
        if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate() && text[n].isLowSurrogate())
            --n;
        return text.left(n);
    };
    // A limit of 8 on "abcdefghij" keeps five characters and "..."; below 7 the text is cut
    // plainly. A cut that would split a surrogate pair keeps one character less.
    if (LAENGE_P > 0 && text.size() > LAENGE_P)
        text = LAENGE_P >= 7 ? left(LAENGE_P - 3) + QStringLiteral("...") : left(LAENGE_P);

    const char16_t mode = FORMAT_P.unicode();
    // These padding modes need a positive length; without one the text comes back unchanged.
    if (mode == u'L' || mode == u'R' || mode == u'C' || mode == u'F') {
        if (LAENGE_P <= 0)
            return text;
        const qsizetype missing = std::max<qsizetype>(0, LAENGE_P - text.size());
        switch (mode) {
        case u'L':
            return text + QString(missing, FUELL_P);
        case u'R':
            return QString(missing, FUELL_P) + text;
        case u'C':
            // An odd shortfall puts the extra fill on the right: 3 missing gives one before the
            // text and two after.
            return QString(missing / 2, FUELL_P) + text + QString(missing - missing / 2, FUELL_P);
        default:
            return text.replace(u' ', FUELL_P);
        }
    }
    switch (mode) {
    case u'D':
        return text.remove(FUELL_P);
    case u'S': {
        QString reduced;
        reduced.reserve(text.size());
        // Runs of the fill character shrink to one: "a--b" with "-" becomes "a-b".
        for (QChar c : std::as_const(text))
            if (!(c == FUELL_P && !reduced.isEmpty() && reduced.back() == FUELL_P))
                reduced.append(c);
        return reduced;
    }
    case u'X':
        return text.replace(FUELL_P, u' ');
    default:
        return text;
    }
}

int zelkorCharCount(const QString& S, QChar Ch) {
    return static_cast<int>(S.count(Ch));
}
