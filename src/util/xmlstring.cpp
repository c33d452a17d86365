#include "xmlstring.h"

const std::array<QStringView, AmpstringsCount> AmpStrings = {
    u"&amp;",  u"&#39;",  u"&#223;", u"&#228;",  u"&#196;",  u"&#246;",  u"&#214;", u"&#252;",
    u"&#220;", u"&gt;",   u"&lt;",   u"&quot;",  u"&szlig;", u"&auml;",  u"&Auml;", u"&ouml;",
    u"&Ouml;", u"&uuml;", u"&Uuml;", u"&ldquo;", u"&rdquo;", u"&hellip;"};

const std::array<QStringView, AmpstringsCount> AmpReplacement = {
    u"&",  u"'", u"ß", u"ä", u"Ä", u"ö", u"Ö", u"ü", u"Ü",  u">",  u"<",
    u"\"", u"ß", u"ä", u"Ä", u"ö", u"Ö", u"ü", u"Ü", u"\"", u"\"", u"\u2026"};

QString xmlStringToString(const QString& xmlString) {
    QString text = xmlString;
    if (!text.contains(u'&'))
        return text;
    for (int i = 0; i < AmpstringsCount; ++i)
        text.replace(AmpStrings[i].toString(), AmpReplacement[i].toString(), Qt::CaseSensitive);
    return text;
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

QString cleanWordString(const QString& input) {
    QString text = trimControlCharacters(input);

    text.replace(QChar(0x00A0), u' ');
    text.replace(QChar(0x000A), u' ');
    text.replace(QChar(0x000D), u' ');
    for (int i = 0; i < 4; ++i)
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    text.replace(QStringLiteral(" ."), QStringLiteral("."));
    text.replace(QStringLiteral(" ,"), QStringLiteral(","));
    text.replace(QStringLiteral("( "), QStringLiteral("("));
    text.replace(QStringLiteral(" )"), QStringLiteral(")"));
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return text;
}
