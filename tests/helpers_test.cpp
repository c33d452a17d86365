/*
 * Checks the collection, text and address helpers against tables of inputs and expected results.
 * The areas are number and string conversion, splitting and padding, file and blog names, web
 * addresses, key choice, reference decoding, formatting, retry decisions, failure messages,
 * next-page links, post selection and key scrubbing. Most tests loop over a const array of rows
 * and print the row's input with each failed expectation, so a new case is one more row. Three
 * tests instead compare a helper with a plain model made of whole-text replacements. They feed it
 * thousands of random inputs from a fixed seed, so any mismatch repeats on every run.
 */
#include "collect/blogaddress.h"
#include "collect/contentfile.h"
#include "collect/postcollector.h"
#include "collect/selection.h"
#include "collect/serviceclient.h"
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

// Turns a UTF-16 literal into a QString, so rows can hold umlauts, Cyrillic or emoji without an
// encoding step; the text is read up to its terminating zero.
QString q(const char16_t* text) {
    return QString::fromUtf16(text);
}

TEST(StrToInt, TolerantConversionTable) {
    // One row: the text to convert and the result expected with a default of 5.
    struct Case {
        const char16_t* text;
        int32_t expected;
    };
    // The rows show the converter keeping digits, signs and an upper-case "E" and dropping the
    // rest before converting. It returns the default when the kept text does not parse. It also
    // keeps only the low 32 bits of a 64-bit value: 4294967297 is 2^32 + 1, so 1 remains;
    // 2147483648 is 2^31 and becomes INT32_MIN; 2^63 - 1 has all low 32 bits set, giving -1; -2^63
    // has none set, giving 0.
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
    // No row's text reads 5, so a row expecting 5 is a failed conversion.
    for (const Case& c : cases)
        EXPECT_EQ(zelkorStrToIntDef(q(c.text), 5), c.expected) << QString::fromUtf16(c.text).toStdString();
    // Without a default a failed conversion gives 0.
    EXPECT_EQ(zelkorStrToInt(q(u"x")), 0);
    EXPECT_EQ(zelkorStrToInt(q(u"-12")), -12);
}

// The 64-bit forms filter the same way but keep the whole value, so 2^32 + 1 stays 4294967297;
// only text beyond the 64-bit range falls back to the default.
TEST(StrToInt, SixtyFourBitTwins) {
    EXPECT_EQ(zelkorStrToIntDef64(q(u"4294967297"), 0), 4294967297LL);
    EXPECT_EQ(zelkorStrToIntDef64(q(u"-9223372036854775808"), 3), INT64_MIN);
    EXPECT_EQ(zelkorStrToIntDef64(q(u"9223372036854775808"), 3), 3);
    EXPECT_EQ(zelkorStrToInt64(q(u"1E3")), 0);
}

// Both the comma and the full stop act as the decimal separator, and letters and spaces around the
// number are dropped.
TEST(StrToFloat, KeptCharactersAndFailures) {
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u" 12,5 cm "), 8), 12.5);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1.5e2"), 8), 150);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"-.25"), 8), -0.25);
    // There are two kinds of failure. When nothing is kept, the default 8 comes back.
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"abc"), 8), 8);   // nothing kept
    // When the kept characters break the shape, such as a second separator, a second exponent, a
    // lone sign or a leading exponent, the result is 0 and not the default.
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1.2.3"), 8), 0); // two separators
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1,2.3"), 8), 0);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1e2e3"), 8), 0);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"-"), 8), 0);
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"e5"), 8), 0);  // starts with an exponent
    // "1-2" has a valid shape but fails in the conversion itself, which again yields the default.
    EXPECT_DOUBLE_EQ(zelkorStrToFloatDef(q(u"1-2"), 8), 8); // the conversion fails
    EXPECT_DOUBLE_EQ(zelkorStrToFloat(q(u"")), 0);
}

TEST(KeepChars, FiltersInPlace) {
    // A set holding the ten ASCII digits.
    const tZELKORCharSet digits = tZELKORCharSet().addRange(u'0', u'9');
    QString s = q(u"a1b2");
    zelkorKeepChars(s, digits);
    EXPECT_EQ(s, q(u"12"));
    QString empty;
    zelkorKeepChars(empty, digits);
    EXPECT_TRUE(empty.isEmpty());
    // Code units above 255 are never members, even when their low byte is.
    QString wide = q(u"1\u0131\u01312");
    // U+0131 has 0x31, the code of '1', as its low byte, and '1' is in the set several times over;
    // the character is still removed, so membership compares the whole code unit.
    zelkorKeepChars(wide, tZELKORCharSet(u"12\u0031").add(0x31));
    EXPECT_EQ(wide, q(u"12"));
    QString umlauts = q(u"Ärger über Ωmega");
    // Characters from 128 to 255, such as Ä and ü, can be members; Ω is above 255 and is dropped.
    zelkorKeepChars(umlauts, tZELKORCharSet(u"Äü"));
    EXPECT_EQ(umlauts, q(u"Äü"));
}

// Positions are 1-based and 0 means "not found". The search starts at the given 1-based position:
// "b" from 3 in "abcabc" is found at 5. A start of 0, an empty needle, an empty text or a start
// past the end all give 0.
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

// CutChars strips set members from both ends, CutCharsLeft only from the start; a text made only
// of members comes back empty.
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
    // Records each call's returned part, then what is left of the data behind a "rest:" prefix, so
    // one row checks both what was cut and what remains. The data is taken by value, so the
    // caller's string is left unchanged.
    QStringList parts;
    for (int i = 0; i < calls; ++i)
        parts << GetNextStringPart(data, separator, allowEmpty, trim);
    parts << QStringLiteral("rest:") + data;
    return parts;
}

// Each call returns the text before the separator and removes that text and the separator from the
// data. With allowEmpty false, empty parts are skipped, so ";;x" gives "x". When only separators
// remain, the call returns "" and empties the data. Text without a separator is returned whole and
// the data emptied. A trailing separator is consumed with its part. Trimming strips only spaces,
// and a part that trims to nothing is returned as "" rather than skipped.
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
    // The stream message names the data and the allowEmpty flag, which is the setting most rows
    // turn on.
    for (const Case& c : cases)
        EXPECT_EQ(allParts(q(c.data), u';', c.allowEmpty, c.trim, c.calls), c.expected)
            << q(c.data).toStdString() << " allowEmpty=" << c.allowEmpty;
}

// Any character of the list separates.
TEST(GetNextStringPart, SeparatorList) {
    const QString separators = QStringLiteral(" (),:;#-");
    QString data = q(u"word(x)");
    // "word(x)" is cut at '(' to "word" with "x)" left; the next call cuts at ')' and consumes it,
    // leaving the data empty.
    EXPECT_EQ(GetNextStringPart(data, separators, true, true), q(u"word"));
    EXPECT_EQ(data, q(u"x)"));
    EXPECT_EQ(GetNextStringPart(data, separators, true, true), q(u"x"));
    EXPECT_TRUE(data.isEmpty());

    // Trace: ',' cuts "a" and leaves " b". The space is then the first separator, and with
    // allowEmpty true the empty text before it is a part. The third call returns "b".
    data = q(u"a, b");
    QStringList parts;
    while (!data.isEmpty())
        parts << GetNextStringPart(data, separators, true, true);
    EXPECT_EQ(parts, QStringList({"a", "", "b"}));

    // The winning separator is chosen once per call: later passes look for it only.
    data = q(u";;a,b");
    // ';' occurs first in the data, so it wins over ',' even though ',' comes first in the list.
    // The two empty parts are skipped, and ',' is no longer looked for, so "a,b" comes back whole.
    EXPECT_EQ(GetNextStringPart(data, QStringView(u",;"), false, false), q(u"a,b"));
    EXPECT_TRUE(data.isEmpty());

    data = q(u"no separators here?");
    // Without the separator the whole text is returned and the data emptied; a further call on the
    // empty data gives an empty string.
    EXPECT_EQ(GetNextStringPart(data, QStringView(u"#"), false, true), q(u"no separators here?"));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(GetNextStringPart(data, QStringView(u"#"), false, true), QString());
}

TEST(FormStr, ModesTable) {
    // 'y' sits at index 47, the first character a cut to 47 drops, so the expected text shows
    // whether the cut lands in the right place.
    const QString summary60 = QString(60, u'x').replace(47, 1, u'y');
    const QString summary50 = QString(50, u's');
    struct Case {
        QChar mode;
        QChar fill;
        QString text;
        int length;
        QString expected;
    };
    // Mode '*' cuts text longer than the length. At length 7 "abcdefgh" becomes "abcd..." (four
    // kept plus three dots), while at length 5 it is cut plainly; length 0 leaves the text alone.
    // 'R' pads on the left and 'L' on the right with the fill character. 'C' centres the text,
    // with the odd fill character going to the right. 'F' turns spaces into the fill, 'S'
    // collapses runs of spaces, 'D' deletes the fill character and 'X' turns it into spaces.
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
    // The message names the mode and the text, since several rows share one text.
    for (const Case& c : cases)
        EXPECT_EQ(zelkorFormStr(c.mode, c.fill, c.text, c.length), c.expected)
            << "mode " << QString(c.mode).toStdString() << " text " << c.text.toStdString();
    // Counts how often a character occurs: three hyphens in "a-b--c".
    EXPECT_EQ(zelkorCharCount(QStringLiteral("a-b--c"), u'-'), 3);
}

// Each row maps a typed blog to the file name part derived from it. A run of path or reserved
// characters becomes a single hyphen. Leading and trailing dots, slashes and spaces are dropped,
// so "../../x" gives "x" and "..." gives "". Letters outside ASCII such as ü are kept.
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
    // The proposed name is the cleaned part, a hyphen, the moment as a four-digit year then month,
    // day, hour, minute and second with two digits each, and ".json".
    EXPECT_EQ(proposedContentFileName("../x", QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6))),
              "x-20240203040506.json");
}

TEST(BlogName, EveryAddressPeoplePasteGivesTheBlogItNames) {
    struct Case {
        const char* typed;
        const char* name;   // the blog's name, where the address gives it
        const char* domain; // else the blog's own domain; both null: no blog address
    };
    // A name is found as typed, behind '@', as the first label of a host ending in the suffix
    // passed in, or as the path segment after the service's www host. That segment may come after
    // '@', "blog/" or "blog/view/". Any other host gives its domain in lower case without a
    // trailing dot. Underscores, spaces, ports, schemes other than http and https, service pages
    // such as dashboard or tagged, and a 33-character name give no address.
    const Case cases[] = {
        {"name", "name", nullptr},
        {"  name  ", "name", nullptr},
        {"@name", "name", nullptr},
        {"my-blog-2", "my-blog-2", nullptr},
        {"name.tumblr.com", "name", nullptr},
        {"https://name.tumblr.com/", "name", nullptr},
        {"http://Name.Tumblr.com", "Name", nullptr},
        {"name.tumblr.com/post/123/slug", "name", nullptr},
        {"https://name.tumblr.com/post/123/slug?source=share#notes", "name", nullptr},
        {"https://www.tumblr.com/staff", "staff", nullptr},
        {"https://www.tumblr.com/@staff", "staff", nullptr},
        {"tumblr.com/staff/123", "staff", nullptr},
        {"https://www.tumblr.com/staff/123456/a-slug", "staff", nullptr},
        {"www.tumblr.com/blog/view/staff", "staff", nullptr},
        {"https://www.tumblr.com/blog/staff", "staff", nullptr},
        {"www.davidslog.com", nullptr, "www.davidslog.com"},
        {"https://www.DavidsLog.com/post/1/x", nullptr, "www.davidslog.com"},
        {"blog.example.co.uk.", nullptr, "blog.example.co.uk"},
        // No blog address.
        {"", nullptr, nullptr},
        {"   ", nullptr, nullptr},
        {"x&offset=99 ä", nullptr, nullptr},
        {"two words", nullptr, nullptr},
        {".tumblr.com", nullptr, nullptr},
        {"https://www.tumblr.com/", nullptr, nullptr},
        {"https://www.tumblr.com/dashboard", nullptr, nullptr},
        {"https://www.tumblr.com/tagged/cats", nullptr, nullptr},
        {"https://www.tumblr.com/blog/view/", nullptr, nullptr},
        {"ftp://name.tumblr.com/", nullptr, nullptr},
        {"file:///etc/passwd", nullptr, nullptr},
        {"name/post/1", nullptr, nullptr},
        {"/name", nullptr, nullptr},
        {"a_b", nullptr, nullptr},
        {"thirty-three-characters-long-name", nullptr, nullptr},
        {"localhost:8080", nullptr, nullptr},
        {"exa_mple.com", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The suffix passed here decides which hosts count as the service's own.
        const std::optional<BlogAddress> address = blogAddressOf(QString::fromUtf8(c.typed), ".tumblr.com");
        // A row with neither a name nor a domain expects no address.
        if (!c.name && !c.domain) {
            EXPECT_FALSE(address) << c.typed;
            continue;
        }
        ASSERT_TRUE(address) << c.typed;
        // fromLatin1 of a null pointer gives an empty string, so the field a row leaves null must
        // come back empty.
        EXPECT_EQ(address->name, QString::fromLatin1(c.name)) << c.typed;
        EXPECT_EQ(address->domain, QString::fromLatin1(c.domain)) << c.typed;
    }
    // The service's addresses name a blog by its name's host, or by its own domain as it is.
    const ServiceSettings service{"http://127.0.0.1:9", "k", ".tumblr.com"};
    // A name is joined with the suffix to form the host in the path; a domain is placed there as
    // it is.
    EXPECT_EQ(blogApiUrl(service, "staff", "info", {}).path(), "/v2/blog/staff.tumblr.com/info");
    EXPECT_EQ(blogApiUrl(service, "www.davidslog.com", "info", {}).path(), "/v2/blog/www.davidslog.com/info");
}

// The plain shape is a web address that QUrl gives back as it is; everything else is left to QUrl,
// which says what it is.
TEST(Addresses, ThePlainShapeIsAWebAddressThatQUrlKeepsAsItIs) {
    // Each row pairs an address with whether it has the plain shape. The false rows are addresses
    // that QUrl would rewrite on the way back, or that are not web addresses at all.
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
        // For a plain address QUrl must also accept it as a web URL and give back the same text
        // fully encoded. That agreement is what lets the plain shape be judged without QUrl.
        if (plain) {
            const QUrl url(text, QUrl::TolerantMode);
            EXPECT_TRUE(isWebUrl(url)) << address;
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), text) << address;
        }
        // What the plain shape leaves to QUrl is judged as before.
        EXPECT_EQ(isWebAddress(text), isWebUrl(QUrl(text, QUrl::TolerantMode))) << address;
    }
}

// The environment's key wins over the settings' key. Values are trimmed, and a blank one counts as
// absent. With both absent the built-in key is used.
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
    // A user's key changes only the key: the host stays the built-in one.
    EXPECT_EQ(ServiceSettings::forUser("k", "").apiHost, ServiceSettings::builtIn().apiHost);
}

TEST(XmlString, TheTwentyTwoReferences) {
    // The table is expected to hold exactly 22 references.
    ASSERT_EQ(AmpStrings.size(), 22u);
    for (int i = 0; i < AmpstringsCount; ++i) {
        const QString reference = AmpStrings[i].toString();
        const QString expected = AmpReplacement[i].toString();
        // "&amp;" decodes to "&" first, so an escaped reference is decoded twice.
        EXPECT_EQ(xmlStringToString(QStringLiteral("x") + reference + QStringLiteral("y")),
                  QStringLiteral("x") + expected + QStringLiteral("y"))
            << reference.toStdString();
    }
    // "&amp;lt;" becomes "<", so in the table "&amp;" comes before "&lt;" and "&gt;". Each
    // replacement runs over the whole text in table order, so a later one sees what an earlier one
    // made.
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
    // The rows show the references outside the table. Named HTML references are decoded only with
    // the exact letter case and a closing semicolon; unknown names are kept. Decimal and
    // hexadecimal forms with 'x' or 'X' reach beyond 16 bits. Zero, surrogate codes, values above
    // U+10FFFF and overflowing numbers become U+FFFD. Forms without digits or without a semicolon
    // stay as written.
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
    // Each row is run through the full decoder, table and reference pass together.
    for (const Case& c : cases)
        EXPECT_EQ(xmlStringToString(c.input), c.expected) << c.input.toStdString();
}

TEST(XmlString, KeepsCharactersBeyondTheWesternCodePage) {
    // Greek, Cyrillic, CJK, an emoji outside the 16-bit range, the euro sign and ß must all pass
    // through both functions unchanged.
    const QString text = q(u"Ωμέγα Привет 漢字 \U0001F600 € ß");
    EXPECT_EQ(xmlStringToString(text), text);
    EXPECT_EQ(xmlStringToWordString(text), text);
}

TEST(XmlString, WordStringCleaning) {
    struct Case {
        QString input;
        QString expected;
    };
    // Spaces before '.', ',' and ')' and after '(' go away. No-break spaces and line breaks become
    // spaces, and "\"" becomes a plain quote. Trimming removes characters up to and including the
    // space at both ends, but not U+00A0. That is why "a" followed by a no-break space ends as "a
    // ": the no-break space turns into a space only after the trim.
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
        // Trims before replacing, which is why a no-break space at either end survives as a space.
        QString text = trimControlCharacters(input);
        text.replace(QChar(0x00A0), u' ').replace(QChar(0x000A), u' ').replace(QChar(0x000D), u' ');
        // Four fixed passes rather than a loop until nothing changes, so long runs keep more than
        // one space, as the 17-space row shows.
        for (int i = 0; i < 4; ++i)
            text.replace(QStringLiteral("  "), QStringLiteral(" "));
        text.replace(QStringLiteral(" ."), QStringLiteral("."));
        text.replace(QStringLiteral(" ,"), QStringLiteral(","));
        text.replace(QStringLiteral("( "), QStringLiteral("("));
        text.replace(QStringLiteral(" )"), QStringLiteral(")"));
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        return text;
    };
    // The space appears three times so that runs of spaces, the case the halving passes treat
    // specially, come up often.
    const char16_t alphabet[] = {u' ',  u' ', u' ', u'.',  u',',  u'(',  u')',
                                 u'\\', u'"', u'a', u'\n', u'\r', 0x00A0};
    // A fixed seed makes every run draw the same 5000 inputs of up to 59 characters, so a failure
    // repeats.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        QString input;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i)
            input += QChar(alphabet[random() % std::size(alphabet)]);
        // ASSERT stops at the first mismatch and prints its input, instead of reporting up to 5000
        // failures.
        ASSERT_EQ(cleanWordString(input), model(input)) << input.toStdString();
    }
}

TEST(XmlString, ReferencesDecodeAsPlainReplacePassesDo) {
    // The table's references as a series of whole-text replacements, in table order, the way it reads.
    const auto model = [](const QString& input) {
        // Table replacements in table order, then a single pass of numeric and named reference
        // decoding over what they produced.
        QString text = input;
        for (int i = 0; i < AmpstringsCount; ++i)
            text.replace(AmpStrings[i].toString(), AmpReplacement[i].toString(), Qt::CaseSensitive);
        return decodeCharacterReferences(text);
    };
    // Pieces of the references, so that whole ones, cut ones and ones made by an earlier pass come up.
    const char* const pieces[] = {"&",    "amp;", "#",      "39", "223", ";",     "lt",   "gt",  "quot",
                                  "auml", "Auml", "hellip", "x",  " ",   "&amp;", "&lt;", "&#2", "28;"};
    // Joining these pieces forms whole references, cut ones, and ones that appear only across
    // piece boundaries, such as "&#2" with "28;", or after "&amp;" is replaced.
    std::mt19937 random(11);
    for (int round = 0; round < 5000; ++round) {
        QString input;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            input += QString::fromLatin1(pieces[random() % std::size(pieces)]);
        // Random input of up to eleven pieces is compared with the model.
        ASSERT_EQ(xmlStringToString(input), model(input)) << input.toStdString();
    }
}

TEST(FormatText, FillsPlaceholdersInOrder) {
    // "%d" takes the next integer in order and "%%" gives one percent sign.
    EXPECT_EQ(formatText(QStringLiteral("collecting: %d of %d posts collected (%d%%)"),
                         {int64_t(20), int64_t(45), int64_t(44)}),
              QStringLiteral("collecting: 20 of 45 posts collected (44%)"));
    EXPECT_EQ(
        formatText(QStringLiteral("Die Word-Datei %s wurde erstellt."), {QStringLiteral("/tmp/Buch ä.docx")}),
        QStringLiteral("Die Word-Datei /tmp/Buch ä.docx wurde erstellt."));
    // With one argument for three placeholders, "%s" takes it and "%d", "%x" and a lone '%' stay
    // as written.
    EXPECT_EQ(formatText(QStringLiteral("%s: %d %x %"), {QStringLiteral("a")}), QStringLiteral("a: %d %x %"));
}

} // namespace

namespace {

// Builds an answer with a status, headers and body; the reason phrase stays default unless a test
// sets it.
HttpResponse answer(int status, QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = {}) {
    HttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

} // namespace

TEST(Retry, EachAnswerDecidesTheNextStep) {
    using Kind = RetryDecision::Kind;
    // Every row is judged at the same fixed moment, so waits derived from dates and reset headers
    // have exact values.
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC);
    const RetryPolicy policy; // 4 tries, 5xx waits of 5 s capped at 120, an hour at the longest
    struct Row {
        const char* what;
        HttpResponse response;
        RetryState before;
        RetryDecision expected;
    };
    // The rows show the rules. An HTTP date 90 seconds after now gives a 90-second wait, and a
    // limit answer with no usable wait waits 1 second. A per-day reset with nothing left ends the
    // day, as does a stated wait over an hour. With requests left a per-day reset is ignored. 5xx
    // answers wait 5 seconds, at most 120, with no countdown. Other 4xx answers fail whatever they
    // state. A 200 that uses the day's last request is taken but also reports when the day ends.
    const Row rows[] = {
        {"200", answer(200), {}, {Kind::Take, 0, false, {}}},
        {"the day's last request",
         answer(200, {{"X-Ratelimit-Perday-Remaining", "0"}, {"X-Ratelimit-Perday-Reset", "7200"}}),
         {},
         {Kind::Take, 0, false, now.addSecs(7200)}},
        {"429 with Retry-After", answer(429, {{"Retry-After", "30"}}), {}, {Kind::Wait, 30, true, {}}},
        {"429 with a date",
         answer(429, {{"Retry-After", "Sun, 13 Dec 2026 10:01:30 GMT"}}),
         {},
         {Kind::Wait, 90, true, {}}},
        {"429 with the hour's reset",
         answer(429, {{"X-Ratelimit-Perhour-Reset", "600"}}),
         {},
         {Kind::Wait, 600, true, {}}},
        {"429 with no wait", answer(429), {}, {Kind::Wait, 1, true, {}}},
        {"429 with no wait, the 4th in a row",
         answer(429, {{"Retry-After", "0"}}),
         {1, 3},
         {Kind::Wait, 8, true, {}}},
        {"429 with no wait, once too often", answer(429), {1, 8}, {Kind::Fail, 0, false, {}}},
        {"420", answer(420, {{"Retry-After", "-5"}}), {}, {Kind::Wait, 1, true, {}}},
        {"503 with Retry-After", answer(503, {{"Retry-After", "5"}}), {3, 0}, {Kind::Wait, 5, true, {}}},
        {"the day's limit",
         answer(429, {{"X-Ratelimit-Perday-Reset", "7200"}}),
         {},
         {Kind::DayEnds, 0, false, now.addSecs(7200)}},
        {"the day's reset with requests left",
         answer(429, {{"X-Ratelimit-Perday-Reset", "7200"}, {"X-Ratelimit-Perday-Remaining", "12"}}),
         {},
         {Kind::Wait, 1, true, {}}},
        {"a wait longer than an hour",
         answer(429, {{"Retry-After", "3601"}}),
         {},
         {Kind::DayEnds, 0, false, now.addSecs(3601)}},
        {"500", answer(500), {}, {Kind::Wait, 5, false, {}}},
        {"500 asking for long", answer(502, {{"Retry-After", "500"}}), {}, {Kind::Wait, 120, false, {}}},
        {"500 after the last try", answer(500), {4, 0}, {Kind::Fail, 0, false, {}}},
        {"404", answer(404), {}, {Kind::Fail, 0, false, {}}},
        {"401", answer(401, {{"Retry-After", "5"}}), {}, {Kind::Fail, 0, false, {}}},
        {"400", answer(400), {}, {Kind::Fail, 0, false, {}}},
        // The waits of one request are bounded in all: an hour, then it fails, whatever it asks.
        {"a limit after an hour of waits",
         answer(429, {{"Retry-After", "1"}}),
         {1, 0, 3600},
         {Kind::Fail, 0, false, {}, true}},
        {"a 5xx after an hour of waits", answer(503), {1, 2, 3599}, {Kind::Wait, 4, true, {}}},
    };
    // Each row starts from its own copy of the state, since a decision updates it.
    for (const Row& row : rows) {
        RetryState state = row.before;
        const RetryDecision decision = decideRetry(row.response, state, policy, now);
        EXPECT_TRUE(decision == row.expected)
            << row.what << ": " << int(decision.kind) << " " << decision.seconds << " " << decision.countdown
            << " " << decision.dayEnds.toString(Qt::ISODate).toStdString();
    }
    // Limit answers that state no wait: a second, doubling up to the cap; one that states a wait
    // begins the count again. 5xx answers count tries, limits do not.
    RetryState state;
    QList<int> waits;
    // Trace with a cap of 20: 1, 2, 4, 8, 16, then 32 capped to 20 three times, which makes eight
    // waits.
    for (int i = 0; i < 8; ++i)
        waits << decideRetry(answer(429), state, {.maxBackoffSeconds = 20}, now).seconds;
    EXPECT_EQ(waits, QList<int>({1, 2, 4, 8, 16, 20, 20, 20}));
    // The ninth wait-less limit answer in a row fails.
    EXPECT_EQ(decideRetry(answer(429), state, {.maxBackoffSeconds = 20}, now).kind, Kind::Fail);
    state = {};
    decideRetry(answer(429), state, policy, now);
    // A stated wait restarts the doubling, so the next wait-less answer waits 1 second again.
    decideRetry(answer(429, {{"Retry-After", "2"}}), state, policy, now);
    EXPECT_EQ(decideRetry(answer(429), state, policy, now).seconds, 1);
    // Limit answers leave the try count at 1.
    EXPECT_EQ(state.attempt, 1);
    // Starting at try 1, three 5xx answers still wait and the fourth fails, which uses up the
    // policy's four tries.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decideRetry(answer(500), state, policy, now).kind, Kind::Wait);
    EXPECT_EQ(decideRetry(answer(500), state, policy, now).kind, Kind::Fail);
}

TEST(Retry, AFailedAnswerSaysItsCauseInWords) {
    // A 404 whose error carries code 4012 means the blog is for signed-in users only.
    const QByteArray dashboardOnly =
        R"({"meta":{"status":404,"msg":"Not Found"},"response":[],"errors":[{"title":"Not Found","code":4012,)"
        R"("detail":"This blog is only viewable by logged in users."}]})";
    const QByteArray glitch =
        R"({"meta":{"status":404,"msg":"Not Found"},"response":[],"errors":[{"title":"Not Found","code":0,)"
        R"("detail":"Hit a glitch. Try again."}]})";
    const QByteArray unauthorized =
        R"({"meta":{"status":401,"msg":"Unauthorized"},"response":[],"errors":[{"title":"Unauthorized",)"
        R"("code":0,"detail":"Got an error. Try again."}]})";
    struct Row {
        HttpResponse response;
        const char* message;
    };
    HttpResponse forbidden = answer(403, {}, "<html>forbidden</html>");
    forbidden.reasonPhrase = "Forbidden";
    // Each message is built from the status and the body. A 404 with another code says the blog
    // does not exist, and the body's "Try again" is left out. The 401 message names where the key
    // comes from and appends status, message and detail. The 403 has an HTML body, so its reason
    // phrase is used. The 429 uses the meta status and message.
    const Row rows[] = {
        {answer(404, {}, dashboardOnly), "staff can only be read by signed-in users of the service"},
        {answer(404, {}, glitch), "there is no blog named staff"}, // not "Try again": there is none
        {answer(401, {}, unauthorized),
         "the service does not accept the API key (VELLUMO_API_KEY or "
         "service/apiKey in the settings file): 401 Unauthorized: Got an error. "
         "Try again."},
        {forbidden, "the service does not let this key read staff: 403 Forbidden"},
        {answer(
             429, {},
             R"({"meta":{"status":429,"msg":"Limit Exceeded"},"response":{"error":"Rate Limit Exceeded"}})"),
         "429 Limit Exceeded"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(failureOf(row.response, "staff").text(), QString::fromUtf8(row.message));
}

TEST(Retry, ANextLinkIsTakenAsTheServiceWroteItWithoutTheKey) {
    struct Row {
        const char* page;
        const char* query; // the items joined as a query; null: no link taken
    };
    // The next link's query_params are taken in the order written, with string, number and boolean
    // values turned into text, and api_key is left out. With "before" present the offset is
    // dropped as well. No link is taken when next is absent, when the params are empty or hold
    // only the key, when a value is an array, when a name holds '&', or when the params are not an
    // object.
    const Row rows[] = {
        {R"({"response":{"_links":{"next":{"href":"/v2/blog/x/posts?offset=20","method":"GET",)"
         R"("query_params":{"notes_info":"true","offset":"20","limit":20,"page_number":"2"}}}}})",
         "notes_info=true&offset=20&limit=20&page_number=2"},
        {R"({"response":{"_links":{"next":{"query_params":{"before":"1576275335","offset":"20","api_key":"k"}}}}})",
         "before=1576275335"},
        {R"({"response":{"_links":{"next":{"query_params":{"page_number":"c6b","npf":true}}}}})",
         "page_number=c6b&npf=true"},
        {R"({"response":{"posts":[]}})", nullptr},
        {R"({"response":{"_links":{"next":{"query_params":{}}}}})", nullptr},
        {R"({"response":{"_links":{"next":{"query_params":{"api_key":"k"}}}}})", nullptr},
        {R"({"response":{"_links":{"next":{"query_params":{"tag":["a","b"]}}}}})", nullptr},
        {R"({"response":{"_links":{"next":{"query_params":{"a&b":"1"}}}}})", nullptr},
        {R"({"response":{"_links":{"next":{"query_params":"offset=20"}}}})", nullptr},
    };
    for (const Row& row : rows) {
        Json page;
        // The row's JSON must parse before the link is looked at.
        ASSERT_TRUE(parseJson(row.page, page)) << row.page;
        const std::optional<QueryItems> items = nextPageQuery(page);
        if (!row.query) {
            EXPECT_FALSE(items) << row.page;
            continue;
        }
        ASSERT_TRUE(items) << row.page;
        QStringList joined;
        for (const auto& [name, value] : *items)
            joined << name + u'=' + value;
        EXPECT_EQ(joined.join(u'&'), QString::fromLatin1(row.query)) << row.page;
    }
}

TEST(Selection, OneValueSaysWhatEachPlaceNeeds) {
    // The count as typed in the window and given on the command line: read one way everywhere.
    struct Count {
        const char* text;
        qint64 count;
        qint64 skipped;
        bool uncounted;
    };
    // Only the exact text "0" counts as "uncounted"; "00", " 0" and unreadable text read as 0
    // without it. A negative count skips the absolute value rounded down to whole pages: -45 with
    // pages of 20 skips 40, while -19 skips none.
    for (const Count& c : {Count{"0", 0, 0, true}, Count{"25", 25, 0, false}, Count{"-45", -45, 40, false},
                           Count{"-19", -19, 0, false}, Count{"abc", 0, 0, false}, Count{"00", 0, 0, false},
                           Count{" 0", 0, 0, false}}) {
        const Selection selection{QString::fromLatin1(c.text)};
        EXPECT_EQ(selection.count(), c.count) << c.text;
        EXPECT_EQ(selection.skipped(20), c.skipped) << c.text;
        EXPECT_EQ(selection.uncounted(), c.uncounted) << c.text;
    }
    // A default selection is "everything", and changing any one field of it (count, either day,
    // tag, type or the reblog flag) breaks that.
    EXPECT_TRUE(Selection{}.everything());
    for (const Selection& some : {Selection{"5"}, Selection{"0", QDate(2020, 1, 1)},
                                  Selection{"0", Selection::firstDay(), QDate(2024, 12, 31)},
                                  Selection{"0", Selection::firstDay(), Selection::lastDay(), "cats"},
                                  Selection{"0", Selection::firstDay(), Selection::lastDay(), {}, "photo"},
                                  Selection{"0", Selection::firstDay(), Selection::lastDay(), {}, {}, true}})
        EXPECT_FALSE(some.everything()) << some.countText.toStdString();

    // What the service filters, and what is checked of each post here.
    const Selection cats{"0", QDate(2021, 3, 9), QDate(2021, 3, 10), "Cats", "photo", true};
    // Only the tag and type go to the service; the days and the reblog flag are checked on each
    // post here.
    EXPECT_EQ(cats.queryItems(), (QList<QPair<QString, QString>>{{"tag", "Cats"}, {"type", "photo"}}));
    struct Post {
        const char* json;
        bool keeps;
        bool matches;
    };
    // keeps tests the day range, from the start of the first day to the end of the last in UTC,
    // and whether the post is a reblog. matches also tests type and tag, ignoring letter case. A
    // text post in range is kept but does not match.
    for (const Post& p : {
             Post{R"({"timestamp":1615334400,"type":"photo","tags":["cats"]})", true, true},   // 03-10 00:00
             Post{R"({"timestamp":1615420799,"type":"photo","tags":["CATS"]})", true, true},   // 03-10 23:59
             Post{R"({"timestamp":1615420800,"type":"photo","tags":["cats"]})", false, false}, // 03-11
             Post{R"({"timestamp":1615247999,"type":"photo","tags":["cats"]})", false, false}, // 03-08
             Post{R"({"timestamp":1615334400,"type":"text","tags":["cats"]})", true, false},
             Post{R"({"timestamp":1615334400,"type":"photo","tags":["dogs"]})", true, false},
             Post{R"({"timestamp":1615334400,"type":"photo","tags":["cats"],"reblogged_from_id":"7"})", false,
                  false},
         }) {
        Json post;
        ASSERT_TRUE(parseJson(p.json, post));
        EXPECT_EQ(cats.keeps(post), p.keeps) << p.json;
        EXPECT_EQ(cats.matches(post), p.matches) << p.json;
    }

    // A journal's key, as journals already written hold it: the filters only where asked for.
    Json key = {{"blog", "b"}};
    // A default selection writes count, from and to, with the default first and last day, and
    // omits the filters.
    Selection{}.writeTo(key);
    EXPECT_EQ(key.dump(), R"({"blog":"b","count":"0","from":"1970-01-01","to":"2050-12-31"})");
    key = {{"blog", "b"}};
    // The filters are written after the days: tag, type, then noReblogs.
    cats.writeTo(key);
    EXPECT_EQ(key.dump(), R"({"blog":"b","count":"0","from":"2021-03-09","to":"2021-03-10","tag":"Cats",)"
                          R"("type":"photo","noReblogs":true})");
}

TEST(Retry, TheKeyIsTakenOutOfAnswersHoweverItIsEncoded) {
    // The key holds '+', '/' and '#', whose percent escapes are %2B, %2F and %23.
    const QString key = "ab+cd/ef#gh12";
    // The key is replaced by "(key)" whether it appears raw or percent-encoded with upper- or
    // lower-case hex digits.
    for (const char* echoed :
         {"key=ab+cd/ef#gh12&x", "key=ab%2Bcd%2Fef%23gh12&x", "key=ab%2bcd%2fef%23gh12&x"})
        EXPECT_EQ(scrubKey(QByteArray(echoed), key), "key=(key)&x") << echoed;
    // Only the whole key is replaced; an encoded prefix of it is left alone.
    EXPECT_EQ(scrubKey(QByteArray("ab%2bcd"), key), "ab%2bcd"); // a part of it is no key
}
