/*
 * Splits HTML into tokens without building a tree, consuming the view `rest` in place. takeText
 * returns the text up to the next "<" that opens markup and leaves `rest` just past that "<".
 * takeTag, called next, consumes everything through the closing ">". It returns the tag's trimmed
 * inside, or nothing for comments, doctypes and "<?" sections. After a script or style start tag,
 * skipRawText moves `rest` to the matching end tag, so the body is not read as markup. attributeOf
 * reads one attribute from a tag's text with that attribute's pattern.
 */
#include "htmltokens.h"

namespace html {

namespace {

bool asciiLetter(QChar c) {
    // Setting bit 0x20 folds upper case onto lower case, so 'Q' (0x51) becomes 0x71, 'q'.
    const char16_t u = c.unicode() | 0x20;
    return u >= u'a' && u <= u'z';
}

bool space(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

QStringView trimmed(QStringView text) {
    while (!text.isEmpty() && space(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && space(text.back()))
        text.chop(1);
    return text;
}

} // namespace

QStringView takeText(QStringView& rest) {
    // A "<" that is not followed by a letter, "/", "!" or "?" stays text, so "a < b" is one token.
    // A "<" at the very end also stays text.
    for (qsizetype at = rest.indexOf(u'<'); at >= 0; at = rest.indexOf(u'<', at + 1)) {
        if (at + 1 >= rest.size())
            break;
        const QChar next = rest[at + 1];
        if (asciiLetter(next) || next == u'/' || next == u'!' || next == u'?') {
            const QStringView text = rest.left(at);
            rest = rest.mid(at + 1);
            return text;
        }
    }
    const QStringView text = rest;
    rest = rest.mid(rest.size());
    return text;
}

QStringView takeTag(QStringView& rest) {
    if (rest.startsWith(u"!--")) {
        // A comment: "<!-->" and "<!--->" end at once, any other at the next "-->".
        qsizetype end = -1;
        if (rest.startsWith(u"!-->"))
            end = 4;
        else if (rest.startsWith(u"!--->"))
            end = 5;
        else if (const qsizetype close = rest.indexOf(u"-->", 3); close >= 0)
            end = close + 3;
        // A comment with no "-->" swallows all the remaining input.
        rest = end < 0 ? rest.mid(rest.size()) : rest.mid(end);
        return {};
    }
    if (rest.startsWith(u'!') || rest.startsWith(u'?')) { // a doctype, or a bogus comment
        const qsizetype close = rest.indexOf(u'>');
        rest = close < 0 ? rest.mid(rest.size()) : rest.mid(close + 1);
        return {};
    }
    // A tag: its name, then attributes, whose quoted values may hold ">".
    qsizetype i = 0;
    const qsizetype size = rest.size();
    while (i < size && rest[i] != u'>') {
        if (rest[i] != u'=') {
            ++i;
            continue;
        }
        ++i;
        while (i < size && space(rest[i]))
            ++i;
        // Only a quoted value is skipped whole, so in title="a>b" the ">" does not end the tag. A
        // quote that is never closed runs to the end of the input.
        if (i < size && (rest[i] == u'"' || rest[i] == u'\'')) {
            const qsizetype close = rest.indexOf(rest[i], i + 1);
            i = close < 0 ? size : close + 1;
        }
    }
    const QStringView tag = trimmed(rest.left(i));
    // std::min leaves `rest` empty, not past its end, when no ">" was found.
    rest = rest.mid(std::min(i + 1, size));
    return tag;
}

void skipRawText(QStringView name, QStringView& rest) {
    if (name != u"script" && name != u"style")
        return;
    // Up to "</name" followed by white space, "/" or ">", in any case.
    for (qsizetype at = rest.indexOf(u"</"); at >= 0; at = rest.indexOf(u"</", at + 2)) {
        const qsizetype after = at + 2 + name.size();
        // A "</" that is not followed by the name, in any case, belongs to the raw text.
        if (after > rest.size() || rest.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (after == rest.size() || space(rest[after]) || rest[after] == u'/' || rest[after] == u'>') {
            // `rest` is left at "</", so the end tag is read next as markup. If no end tag is
            // found, the whole remainder is raw text and is dropped.
            rest = rest.mid(at);
            return;
        }
    }
    rest = rest.mid(rest.size());
}

std::optional<QString> attributeOf(const QString& tag, const Attribute& attribute) {
    // A cheap substring test skips the regular expression for tags that cannot contain the
    // attribute.
    if (!tag.contains(attribute.name, Qt::CaseInsensitive))
        return std::nullopt;
    const QRegularExpressionMatch match = attribute.pattern.match(tag);
    if (!match.hasMatch())
        return std::nullopt;
    // The value comes from the first of groups 1 to 3 that took part in the match. A match where
    // none of them did gives an empty string.
    for (int group = 1; group <= 3; ++group)
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    return QString();
}

} // namespace html
