#include "collect/contentfile.h"
#include "collect/postcollector.h"
#include "util/addresses.h"
#include "util/servicesettings.h"
#include "util/textformat.h"
#include "util/xmlstring.h"
#include "util/zelkorclasses.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <iterator>
#include <random>

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

QString q(const char16_t* text) {
    return QString::fromUtf16(text);
}

TEST(StrToInt, TolerantConversionTable) {
    struct Case {
        const char16_t* text;
        int32_t expected;
    };
    const Case cases[] = {
        {u"12 posts", 12},
        {u"1.000", 1000}, // the full stop is dropped
        {u" - 7 ", -7},
        {u"+42", 42},
        {u"abc", 5}, // nothing kept
        {u"", 5},
        {u"5-3", 5},                // a sign after a digit
        {u"--5", 5},                // two signs
        {u"-", 5},                  // no digit
        {u"1E3", 5},                // the kept "E" makes it fail
        {u"1e3", 13},               // lower-case "e" is dropped
        {u"4294967297", 1},         // low 32 bits
        {u"2147483648", INT32_MIN}, // wraps
        {u"-2147483648", INT32_MIN},
        {u"9223372036854775807", -1},
        {u"-9223372036854775808", 0},
        {u"9223372036854775808", 5}, // beyond the 64-bit range
        {u"Zahl: ٣", 5},             // non-Latin digits are not digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelkorStrToIntDef(q(c.text), 5), c.expected) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(zelkorStrToInt(q(u"x")), 0);
    EXPECT_EQ(zelkorStrToInt(q(u"-12")), -12);
}

TEST(StrToInt, SixtyFourBitTwins) {
    EXPECT_EQ(zelkorStrToIntDef64(q(u"4294967297"), 0), 4294967297LL);
    EXPECT_EQ(zelkorStrToIntDef64(q(u"-9223372036854775808"), 3), INT64_MIN);
    EXPECT_EQ(zelkorStrToIntDef64(q(u"9223372036854775808"), 3), 3);
    EXPECT_EQ(zelkorStrToInt64(q(u"1E3")), 0);
}

TEST(StrToFloat, KeptCharactersAndFailures) {
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u" 12,5 cm "), 8), 12.5);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1.5e2"), 8), 150);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"-.25"), 8), -0.25);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"abc"), 8), 8);   // nothing kept
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1.2.3"), 8), 0); // two separators
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1,2.3"), 8), 0);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1e2e3"), 8), 0);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"-"), 8), 0);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"e5"), 8), 0);  // starts with an exponent
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1-2"), 8), 8); // the conversion fails
    EXPECT_DOUBLE_EQ(zelkorStrToFloat(q(u"")), 0);
}

TEST(KeepChars, FiltersInPlace) {
    const tZELKORCharSet digits = tZELKORCharSet().addRange(u'0', u'9');
    QString s = q(u"a1b2");
    zelkorKeepChars(s, digits);
    EXPECT_EQ(s, q(u"12"));
    QString empty;
    zelkorKeepChars(empty, digits);
    EXPECT_TRUE(empty.isEmpty());
    // Code units above 255 are never members, even when their low byte is.
    QString wide = q(u"1\u0131\u01312");
    zelkorKeepChars(wide, tZELKORCharSet(u"12\u0031").add(0x31));
    EXPECT_EQ(wide, q(u"12"));
    QString umlauts = q(u"Ärger über Ωmega");
    zelkorKeepChars(umlauts, tZELKORCharSet(u"Äü"));
    EXPECT_EQ(umlauts, q(u"Äü"));
}

TEST(Pos, FindsFromStartPosition) {
    EXPECT_EQ(zelkorPos(q(u"b"), q(u"abcabc"), 3), 5);
    EXPECT_EQ(zelkorPos(q(u"b"), q(u"abcabc"), 1), 2);
    EXPECT_EQ(zelkorPos(q(u"b"), q(u"abcabc"), 0), 0);
    EXPECT_EQ(zelkorPos(q(u""), q(u"abcabc"), 1), 0);
    EXPECT_EQ(zelkorPos(q(u"b"), q(u""), 1), 0);
    EXPECT_EQ(zelkorPos(q(u"B"), q(u"abc"), 1), 0); // case-sensitive
    EXPECT_EQ(zelkorPos(q(u"c"), q(u"abc"), 4), 0);
    EXPECT_EQ(zelkorPos(q(u"bc"), q(u"abc"), 2), 2);
}

TEST(CutChars, LeadingAndTrailing) {
    const tZELKORCharSet space(u" ");
    EXPECT_EQ(CutChars(q(u"  "), space), QString());
    EXPECT_EQ(CutCharsLeft(q(u" "), space), QString());
    EXPECT_EQ(CutChars(q(u" a b "), space), q(u"a b"));
    EXPECT_EQ(CutCharsLeft(q(u" a b "), space), q(u"a b "));
    EXPECT_EQ(CutChars(q(u"--x-"), tZELKORCharSet(u"-")), q(u"x"));
}

// Every part that successive calls cut off, and what is left afterwards.
QStringList allParts(QString data, QChar separator, bool allowEmpty, bool trim, int calls) {
    QStringList parts;
    for (int i = 0; i < calls; ++i)
        parts << GetNextStringPart(data, separator, allowEmpty, trim);
    parts << QStringLiteral("rest:") + data;
    return parts;
}

TEST(GetNextStringPart, OneSeparatorTable) {
    struct Case {
        const char16_t* data;
        bool allowEmpty;
        bool trim;
        int calls;
        QStringList expected;
    };
    const Case cases[] = {
        {u"a;;b", true, false, 3, {"a", "", "b", "rest:"}},
        {u"a;;b", false, false, 2, {"a", "b", "rest:"}},
        {u";;x", false, false, 1, {"x", "rest:"}},
        {u";;;", false, false, 1, {"", "rest:"}},
        {u"abc", false, false, 2, {"abc", "", "rest:"}},
        {u"a;", false, false, 1, {"a", "rest:"}},
        {u"a;", true, false, 1, {"a", "rest:"}},
        {u" a ;b", true, true, 1, {"a", "rest:b"}},
        {u" ;b", false, true, 1, {"", "rest:b"}}, // spaces only: empty after trimming, no further pass
        {u"\ta\t;b", true, true, 1, {"\ta\t", "rest:b"}}, // only U+0020 is trimmed
        {u"", true, true, 1, {"", "rest:"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allParts(q(c.data), u';', c.allowEmpty, c.trim, c.calls), c.expected)
            << q(c.data).toStdString() << " allowEmpty=" << c.allowEmpty;
}

TEST(GetNextStringPart, SeparatorList) {
    const QString separators = QStringLiteral(" (),:;#-");
    QString data = q(u"word(x)");
    EXPECT_EQ(GetNextStringPart(data, separators, true, true), q(u"word"));
    EXPECT_EQ(data, q(u"x)"));
    EXPECT_EQ(GetNextStringPart(data, separators, true, true), q(u"x"));
    EXPECT_TRUE(data.isEmpty());

    data = q(u"a, b");
    QStringList parts;
    while (!data.isEmpty())
        parts << GetNextStringPart(data, separators, true, true);
    EXPECT_EQ(parts, QStringList({"a", "", "b"}));

    // The winning separator is chosen once per call: later passes look for it only.
    data = q(u";;a,b");
    EXPECT_EQ(GetNextStringPart(data, QStringView(u",;"), false, false), q(u"a,b"));
    EXPECT_TRUE(data.isEmpty());

    data = q(u"no separators here?");
    EXPECT_EQ(GetNextStringPart(data, QStringView(u"#"), false, true), q(u"no separators here?"));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(GetNextStringPart(data, QStringView(u"#"), false, true), QString());
}

TEST(FormStr, ModesTable) {
    const QString summary60 = QString(60, u'x').replace(47, 1, u'y');
    const QString summary50 = QString(50, u's');
    struct Case {
        QChar mode;
        QChar fill;
        QString text;
        int length;
        QString expected;
    };
    const Case cases[] = {
        {u'*', u' ', summary60, 50, summary60.left(47) + QStringLiteral("...")},
        {u'*', u' ', summary50, 50, summary50},
        {u'*', u' ', QStringLiteral("abcdefgh"), 5, QStringLiteral("abcde")},
        {u'*', u' ', QStringLiteral("abcdefgh"), 7, QStringLiteral("abcd...")},
        {u'*', u' ', QStringLiteral("abc"), 0, QStringLiteral("abc")},
        {u'R', u'0', QStringLiteral("42"), 5, QStringLiteral("00042")},
        {u'L', u'.', QStringLiteral("42"), 5, QStringLiteral("42...")},
        {u'C', u'-', QStringLiteral("ab"), 7, QStringLiteral("--ab---")},
        {u'C', u'-', QStringLiteral("ab"), 6, QStringLiteral("--ab--")},
        {u'F', u'_', QStringLiteral("a b c"), 5, QStringLiteral("a_b_c")},
        {u'R', u'0', QStringLiteral("123456789"), 8, QStringLiteral("12345...")},
        {u'S', u' ', QStringLiteral("a   b  c"), 0, QStringLiteral("a b c")},
        {u'D', u'-', QStringLiteral("a-b--c"), 0, QStringLiteral("abc")},
        {u'X', u'-', QStringLiteral("a-b--c"), 0, QStringLiteral("a b  c")},
        {u'X', u' ', QStringLiteral("a b"), 0, QStringLiteral("a b")},
        {u'r', u'0', QStringLiteral("42"), 5, QStringLiteral("42")}, // mode letters are upper case
        // a cut never splits an emoji's surrogate pair
        {u'*', u' ', QString(46, u'a') + QStringLiteral("😀 and more"), 50,
         QString(46, u'a') + QStringLiteral("...")},
        {u'*', u' ', QStringLiteral("abcd😀"), 5, QStringLiteral("abcd")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelkorFormStr(c.mode, c.fill, c.text, c.length), c.expected)
            << "mode " << QString(c.mode).toStdString() << " text " << c.text.toStdString();
    EXPECT_EQ(zelkorCharCount(QStringLiteral("a-b--c"), u'-'), 3);
}

TEST(FileNames, ProposedNamesStayInTheirFolder) {
    const std::pair<QString, QString> cases[] = {
        {"vellumo-sample", "vellumo-sample"},
        {"https://name.tumblr.com/", "https-name.tumblr.com"},
        {"../../x", "x"},
        {"a:b*c?\"d|e<f>", "a-b-c-d-e-f"},
        {"  Bücher  ", "Bücher"},
        {"", ""},
        {"...", ""},
        {"C:\\Windows\\x", "C-Windows-x"},
    };
    for (const auto& [blog, expected] : cases)
        EXPECT_EQ(safeFileNamePart(blog), expected) << blog.toStdString();
    EXPECT_EQ(proposedContentFileName("../x", QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6))),
              "x-20240203040506.json");
}

TEST(BlogName, APastedAddressGivesTheNameItHolds) {
    const std::pair<QString, QString> cases[] = {
        {"name", "name"},
        {"  name  ", "name"},
        {"https://name.tumblr.com/", "name"},
        {"http://Name.Tumblr.com", "Name"},
        {"name.tumblr.com/post/123/slug", "name"},
        {"x&offset=99 ä", "x&offset=99 ä"}, // anything else as typed
        {".tumblr.com", ".tumblr.com"},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(blogNameOf(typed, ".tumblr.com"), expected) << typed.toStdString();
}

// The plain shape is a web address that QUrl gives back as it is; everything else is left to QUrl,
// which says what it is.
TEST(Addresses, ThePlainShapeIsAWebAddressThatQUrlKeepsAsItIs) {
    const std::pair<const char*, bool> cases[] = {
        {"https://text.tumblr.com/post/123456/a-slug_here.html?a=1&b=x+y,z", true},
        {"http://a.b", true},
        {"http://localhost/", true},
        {"http://1.2.example.com/p", true},
        {"https://x.org/p@q:r!$'()*;=~", true},
        {"HTTPS://x.org/", false},          // QUrl lowers the scheme
        {"https://X.org/", false},          // and the host
        {"http://1234/", false},            // an IPv4 address to QUrl: 0.0.4.210
        {"http://256.256.256.256/", false}, // and this, though it is none
        {"http://a..b/", false},
        {"http://-a.com/", false},
        {"http://a-.com/", false},
        {"http://a.b./", false},
        {"http://xn--zz/", false},
        {"http://a_b.com/", false},
        {"http://x.org:8080/", false},
        {"http://x.org/%7e", false},
        {"http://x.org/a#b", false},
        {"http://x.org/a b", false},
        {"http://x.org/\xc3\xa4", false},
        {"mailto:me@x.org", false},
        {"http://", false},
    };
    for (const auto& [address, plain] : cases) {
        const QString text = QString::fromUtf8(address);
        EXPECT_EQ(isPlainWebAddress(text), plain) << address;
        if (plain) {
            const QUrl url(text, QUrl::TolerantMode);
            EXPECT_TRUE(isWebUrl(url)) << address;
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), text) << address;
        }
        // What the plain shape leaves to QUrl is judged as before.
        EXPECT_EQ(isWebAddress(text), isWebUrl(QUrl(text, QUrl::TolerantMode))) << address;
    }
}

TEST(ServiceKey, TheUsersOwnKeyWinsOverTheOneBuiltIn) {
    const QString builtIn = ServiceSettings::builtIn().apiKey;
    const std::tuple<QString, QString, QString> cases[] = {
        {"fromTheEnvironment", "fromTheSettings", "fromTheEnvironment"},
        {"", "fromTheSettings", "fromTheSettings"},
        {"  ", " fromTheSettings ", "fromTheSettings"},
        {"", "", builtIn},
    };
    for (const auto& [environment, settings, expected] : cases)
        EXPECT_EQ(ServiceSettings::forUser(environment, settings).apiKey, expected);
    EXPECT_EQ(ServiceSettings::forUser("k", "").apiHost, ServiceSettings::builtIn().apiHost);
}

TEST(XmlString, TheTwentyTwoReferences) {
    ASSERT_EQ(AmpStrings.size(), 22u);
    for (int i = 0; i < AmpstringsCount; ++i) {
        const QString reference = AmpStrings[i].toString();
        const QString expected = AmpReplacement[i].toString();
        // "&amp;" decodes to "&" first, so an escaped reference is decoded twice.
        EXPECT_EQ(xmlStringToString(QStringLiteral("x") + reference + QStringLiteral("y")),
                  QStringLiteral("x") + expected + QStringLiteral("y"))
            << reference.toStdString();
    }
    EXPECT_EQ(xmlStringToString(q(u"&amp;lt;p&amp;gt;")), q(u"<p>"));
    EXPECT_EQ(xmlStringToString(q(u"&quot;x&quot;")), q(u"\"x\""));
    EXPECT_EQ(xmlStringToString(q(u"&hellip;")), q(u"\u2026"));
    EXPECT_EQ(xmlStringToString(q(u"<b>&Uuml;ber</b>")), q(u"<b>Über</b>"));
}

TEST(XmlString, EveryOtherReferenceIsDecodedOnce) {
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        // named references of HTML, letter case as HTML has it
        {q(u"It&rsquo;s &ldquo;fine&rdquo; &mdash; mei&ndash;yan&hellip;"), q(u"It’s \"fine\" — mei–yan…")},
        {q(u"&AMP; &eacute;&Eacute; &nbsp;&copy;&frac12;"), q(u"& éÉ \u00A0©½")},
        {q(u"&NotEqualTilde; &fjlig;"), q(u"\u2242\u0338 fj")}, // two characters for one reference
        {q(u"&Rsquo; &rsquo &unknownname; & ; &;"), q(u"&Rsquo; &rsquo &unknownname; & ; &;")},
        // numeric references, decimal and hexadecimal, emoji beyond the 16-bit range
        {q(u"&#8217;&#x2019;&#X2019; &#10024;&#128175;&#x1F680;"), q(u"’’’ ✨💯🚀")},
        {q(u"&#150; &#x80; &#129;"), q(u"– € \u0081")}, // 0x80 to 0x9F read as Windows-1252
        {q(u"&#0; &#xD800; &#xDFFF; &#x110000; &#99999999999999999999;"),
         q(u"\uFFFD \uFFFD \uFFFD \uFFFD \uFFFD")},
        {q(u"&#; &#x; &#12 &#x41 &#a;"), q(u"&#; &#x; &#12 &#x41 &#a;")}, // not references: kept as written
        // decoded once: an escaped reference comes out as a reference
        {q(u"&amp;rsquo; &amp;amp;rsquo; &amp;#8217;"), q(u"’ &rsquo; ’")},
        {q(u"&amp;lt;p&amp;gt;"), q(u"<p>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmlStringToString(c.input), c.expected) << c.input.toStdString();
}

TEST(XmlString, KeepsCharactersBeyondTheWesternCodePage) {
    const QString text = q(u"Ωμέγα Привет 漢字 \U0001F600 € ß");
    EXPECT_EQ(xmlStringToString(text), text);
    EXPECT_EQ(xmlStringToWordString(text), text);
}

TEST(XmlString, WordStringCleaning) {
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {q(u" a  b ( c ) , d . "), q(u"a b (c), d.")},
        {q(u"a") + QString(16, u' ') + q(u"b"), q(u"a b")},
        {q(u"a") + QString(17, u' ') + q(u"b"), q(u"a  b")},
        {q(u"a\u00A0\u00A0b\r\nc\nd"), q(u"a b c d")},
        {q(u"a\u00A0"), q(u"a ")},      // trimmed first: the no-break space becomes a space that stays
        {q(u"\r\n\ta\t\r\n"), q(u"a")}, // control characters trimmed at both ends
        {q(u""), q(u"")},
        {q(u"     "), q(u"")},
        {q(u"say \\\"hi\\\""), q(u"say \"hi\"")},
        {q(u"&lt;b&gt; &amp; &quot;q&quot;"), q(u"<b> & \"q\"")},
        {q(u"x&nbsp;y&nbsp;"), q(u"x y ")}, // a no-break space, decoded, is a space
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmlStringToWordString(c.input), c.expected) << c.input.toStdString();
}

TEST(XmlString, WordStringCleaningAgreesWithPlainReplacePasses) {
    // The clean-up as a series of whole-text replacements, the way it reads.
    const auto model = [](const QString& input) {
        QString text = trimControlCharacters(input);
        text.replace(QChar(0x00A0), u' ').replace(QChar(0x000A), u' ').replace(QChar(0x000D), u' ');
        for (int i = 0; i < 4; ++i)
            text.replace(QStringLiteral("  "), QStringLiteral(" "));
        text.replace(QStringLiteral(" ."), QStringLiteral("."));
        text.replace(QStringLiteral(" ,"), QStringLiteral(","));
        text.replace(QStringLiteral("( "), QStringLiteral("("));
        text.replace(QStringLiteral(" )"), QStringLiteral(")"));
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        return text;
    };
    const char16_t alphabet[] = {u' ',  u' ', u' ', u'.',  u',',  u'(',  u')',
                                 u'\\', u'"', u'a', u'\n', u'\r', 0x00A0};
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        QString input;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i)
            input += QChar(alphabet[random() % std::size(alphabet)]);
        ASSERT_EQ(cleanWordString(input), model(input)) << input.toStdString();
    }
}

TEST(XmlString, ReferencesDecodeAsPlainReplacePassesDo) {
    // The table's references as a series of whole-text replacements, in table order, the way it reads.
    const auto model = [](const QString& input) {
        QString text = input;
        for (int i = 0; i < AmpstringsCount; ++i)
            text.replace(AmpStrings[i].toString(), AmpReplacement[i].toString(), Qt::CaseSensitive);
        return decodeCharacterReferences(text);
    };
    // Pieces of the references, so that whole ones, cut ones and ones made by an earlier pass come up.
    const char* const pieces[] = {"&",    "amp;", "#",      "39", "223", ";",     "lt",   "gt",  "quot",
                                  "auml", "Auml", "hellip", "x",  " ",   "&amp;", "&lt;", "&#2", "28;"};
    std::mt19937 random(11);
    for (int round = 0; round < 5000; ++round) {
        QString input;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            input += QString::fromLatin1(pieces[random() % std::size(pieces)]);
        ASSERT_EQ(xmlStringToString(input), model(input)) << input.toStdString();
    }
}

TEST(FormatText, FillsPlaceholdersInOrder) {
    EXPECT_EQ(formatText(QStringLiteral("collecting: %d of %d posts collected (%d%%)"),
                         {int64_t(20), int64_t(45), int64_t(44)}),
              QStringLiteral("collecting: 20 of 45 posts collected (44%)"));
    EXPECT_EQ(
        formatText(QStringLiteral("Die Word-Datei %s wurde erstellt."), {QStringLiteral("/tmp/Buch ä.docx")}),
        QStringLiteral("Die Word-Datei /tmp/Buch ä.docx wurde erstellt."));
    EXPECT_EQ(formatText(QStringLiteral("%s: %d %x %"), {QStringLiteral("a")}), QStringLiteral("a: %d %x %"));
}

} // namespace
