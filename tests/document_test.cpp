#include "collect/jsonvalue.h"
#include "collect/npfblocks.h"
#include "docxreader.h"
#include "fakepictures.h"
#include "qtprinters.h"
#include "sampleservice.h"
#include "vellumomain.h"
#include "wincursorservice.h"
#include "worddoc/documentbuilder.h"
#include "worddoc/documentwriters.h"
#include "worddoc/zipstream.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace word;

// A paragraph as text with marks: *bold*, _italic_, {size} after a run of another size than 11,
// "↵" for a line break, "🖼" for a picture, "^" for centring, and a leading "• " for a bullet or
// "#n " for an item of numbered list n, indented by two spaces a level.
QString render(const ParagraphData& p) {
    QString out;
    if (p.bullet || p.numberedList > 0)
        out = QString(2 * p.listLevel, u' ') +
              (p.bullet ? QStringLiteral("• ") : QStringLiteral("#%1 ").arg(p.numberedList));
    if (p.alignment == wdAlignParagraphCenter)
        out += u'^';
    int offset = 0;
    for (const FormatRuns::Run& run : p.formats.runs()) {
        QString piece;
        for (int i = offset; i < offset + run.length; ++i) {
            const QChar c = p.text[i];
            const bool picture = std::any_of(p.pictures.begin(), p.pictures.end(),
                                             [&](const auto& e) { return e.first == i; });
            piece += picture ? QStringLiteral("🖼") : c == QChar(0x000B) ? QStringLiteral("↵") : QString(c);
        }
        offset += run.length;
        if (run.format.italic)
            piece = u'_' + piece + u'_';
        if (run.format.bold)
            piece = u'*' + piece + u'*';
        if (run.format.strike)
            piece = QStringLiteral("del(%1)").arg(piece);
        if (run.format.vertical != 0)
            piece =
                (run.format.vertical > 0 ? QStringLiteral("sup(%1)") : QStringLiteral("sub(%1)")).arg(piece);
        if (run.format.monospace)
            piece = QStringLiteral("code(%1)").arg(piece);
        if (run.format.color != wdColorAutomatic && run.format.color != wdColorBlue) // (a link's blue)
            piece = QStringLiteral("#%1%2%3(%4)")
                        .arg(run.format.color & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg((run.format.color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg((run.format.color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg(piece);
        if (run.format.size > 0 && run.format.size != 11)
            piece += QStringLiteral("{%1}").arg(run.format.size);
        out += piece;
    }
    return out;
}

// Every paragraph of the document as it will be saved: "H1 " to "H6 " and "Caption " for their
// styles, "> " for each level of quotation, "—" for a rule.
QStringList paragraphs(const Document& doc) {
    QStringList out;
    for (int i = 0; i < doc.paragraphCount(); ++i) {
        const ParagraphData& p = doc.paragraph(i);
        if (p.pending && p.text.isEmpty())
            continue;
        QString prefix = QString(QStringLiteral("> ")).repeated(p.quoteLevel);
        if (p.style <= wdStyleHeading1 && p.style >= wdStyleHeading6)
            prefix += QStringLiteral("H%1 ").arg(wdStyleHeading1 - p.style + 1);
        else if (p.style == wdStyleCaption)
            prefix += QStringLiteral("Caption ");
        if (p.rule)
            prefix += QStringLiteral("—");
        out << prefix + render(p);
    }
    return out;
}

// "text -> address" of every link.
QStringList links(const Document& doc) {
    QStringList out;
    for (int i = 0; i < doc.paragraphCount(); ++i) {
        const ParagraphData& p = doc.paragraph(i);
        for (const HyperlinkData& link : p.hyperlinks) {
            QString text = p.text.mid(link.from, link.to - link.from);
            text.replace(QChar(0xFFFC), QStringLiteral("🖼"));
            out << text + QStringLiteral(" -> ") + link.address;
        }
    }
    return out;
}

struct Writers {
    Writers() {
        state.fWordApplication = &app;
        state.fWordDocument = &app.Documents().Add();
        state.baseFontSize = 11;
    }
    FakePictures pictures;
    Application app{&pictures};
    WordBuildState state;
    QStringList log;
    QString width = QStringLiteral("12");
    DocumentWriters writers{
        state, {[this] { return width; }, [this](const QString& line) { log.prepend(line); }, {}}};
    const Document& doc() const { return *state.fWordDocument; }
};

TEST(HtmlConversion, TagsBecomeParagraphsAndRuns) {
    struct Case {
        const char* html;
        QStringList expected;
    };
    const Case cases[] = {
        {"Hello world", {"Hello world"}},
        {"<p>one</p><p>two</p>", {"one", "two"}},
        {"<p>see (<b>this</b>), ok</p>", {"see (*this*), ok"}},
        {"<p>plain <i>slanted</i> and <b><i>both</i></b>!</p>",
         {"plain _slanted_ and *_both_*!"}}, // a joining space takes the format where it stood
        {"<p>a<br/>b</p>", {"a↵b"}},
        {"<p>a</br>b<br />c<br>d</p>", {"a↵b↵c↵d"}}, // a "br" without slash breaks the line too
        {"<p>first</p>loose<p>second</p>", {"first", "loose", "second"}}, // text outside a paragraph is kept
        {"<p>first</p><p>second", {"first", "", "second"}},
        {"<P>x</P>", {"x"}}, // a tag of any case, with any attributes, is the same tag
        {"<p class=\"intro\">x</p>", {"x"}},
        {"<p>text<img src=\"https://example.org/red.png\">more</p>", {"text", "^🖼", "more"}},
        // no white space between the runs in the HTML, none in the document
        {"<p>a<img src='https://example.org/red.png'>b<img src=\"\">c</p>", {"abc"}},
        {"<h2>Title</h2><p>after</p>", {"", "H4 *Title*{13}", "after"}},
        {"<ul><li>x</li><li>y</li></ul>", {"", "", "• x", "• y"}},
        {"<p>before</p><ul><li><b>Map</b></li><li>Compass</li></ul><p>after</p>",
         {"before", "", "• *Map*", "• Compass", "after"}},
        {"<p>x</p></ul>", {"x"}}, // a list end without a list start bullets nothing
        {"a &lt; b", {"a < b"}},  // an escaped "<" is text, never a tag
        {"I &lt;3 you &amp; &quot;me&quot; &auml;", {"I <3 you & \"me\" ä"}},
        // As a browser cuts tags: "<" before no letter, "/", "!" or "?" is text; a quoted attribute value
        // and a comment may hold ">"; the text of "script" and "style" is not shown.
        {"<p>x<>y</p>z", {"x<>y", "z"}}, // the last piece gets a paragraph
        {"<p>a < b and 1<2</p>", {"a < b and 1<2"}},
        {"<p><a title=\"1 > 0\" href=\"https://example.org/\">link</a> after</p>", {"link after"}},
        {"<p>a<!-- note > here -->b<!---->c<!-- <b> -->d</p>", {"abcd"}},
        {"<p>a<script>if (1 < 2) x = \"<b>\";</script>b<style>p > b { }</style>c</p>", {"abc"}},
        {"<p>a<img alt='x > y' src=\"https://example.org/red.png\">b</p>", {"a", "^🖼", "b"}},
        // A format holds while any element that gives it is open.
        {"<p><b>bold <strong>both</strong> still bold</b> plain</p>", {"*bold both still bold* plain"}},
        {"<p><i>a <em>b</em> c</i></p>", {"_a b c_"}},
        {"<p>a</b>b<b>c</b></i>d</p>", {"ab*c*d"}}, // an end tag with none open ends nothing
        {"<p>H<sub>2</sub>O x<sup>a<sub>b</sub>c</sup></p>", {"Hsub(2)O xsup(a)sub(b)sup(c)"}},
        {"<p>Ωμέγα 😀 , ok ( fine )</p>", {"Ωμέγα 😀, ok (fine)"}},
        {"", {}},
        {"    ", {}},
        // Tags that carry attributes keep their meaning, as real posts carry them everywhere.
        // The service's editor: a chat's lines in the monospace face, its colours by name.
        {"<p class=\"npf_chat\">a</p><p class=\"x\">b</p>", {"code(a)", "b"}},
        {"<p><span class=\"npf_color_ross\">g <span>h <span class=\"x npf_color_joey\">r</span></span> "
         "g</span>"
         " n</p>",
         {"#00cf35(g h )#ff4930(r)#00cf35( g) n"}},
        {"<p><span style=\"font-weight: bold; color: #7c5cff\">p</span><span style=\"color:#f00\">r</span>"
         "<span style=\"background-color: #fff\">n</span></p>",
         {"#7c5cff(p)#ff0000(r)n"}},
        {"<p>x <b class=\"x\">bold</b> <i style=\"\">it</i></p>", {"x *bold* _it_"}},
        {"<p>a<br class=\"x\">b</p>", {"a↵b"}},
        {"<ul class=\"x\"><li class=\"y\">one</li></ul>", {"", "", "• one"}},
        {"<ol class=\"npf_list\"><li>one</li></ol>", {"", "", "#1 one"}},
        // No empty line a browser does not show: a break that ends a paragraph or an item, the line
        // break that ends a preformatted block's last line.
        {"<p>a<br></p><p>b</p>", {"a", "b"}},
        {"<p>a<br>b<br/></p>", {"a↵b"}},
        {"<p>a<br><br>b</p>", {"a↵↵b"}},
        {"<ul><li>x<br></li><li>y</li></ul>", {"", "", "• x", "• y"}},
        {"<pre>one\ntwo\n</pre>", {"", "code(one↵two)"}},
        {"<pre><code>one\ntwo\n</code></pre>", {"", "code(one↵two)"}},
        {"<pre>one\n\n</pre>", {"", "code(one↵)"}}, // the last of two breaks ends the line only
        {"<pre>one\n<b>two</b>\n</pre>", {"", "code(one↵)code(*two*)"}},
        // Only "a" is a link: aside and abbr link nothing.
        {"<p><aside>note</aside> <abbr title=\"https://example.org/\">WHO</abbr></p>", {"note WHO"}},
    };
    for (const Case& c : cases) {
        Writers w;
        w.writers.createTextOf(QString::fromUtf8(c.html));
        EXPECT_EQ(paragraphs(w.doc()), c.expected) << c.html;
        EXPECT_FALSE(w.state.fWordParagraph.has_value()) << c.html;
    }
}

TEST(HtmlConversion, TheTextExactlyAsTheHtmlShowsIt) {
    // Runs are joined with a space only where the HTML has white space; "pre" keeps every line and
    // space; quotations, headings, rules, captions and embedded players take their form.
    struct Case {
        const char* html;
        QStringList expected;
    };
    const Case cases[] = {
        {"<p>H<sub>2</sub>O and mc<sup>2</sup></p>", {"Hsub(2)O and mcsup(2)"}},
        {"<p><a href=\"https://a.example/\">alice</a>:</p>", {"alice:"}},
        {"<p>this.buttonEl.<code>focus</code>()</p>", {"this.buttonEl.code(focus)()"}},
        {"<p>CronJob<b>s</b> and <strong>jobs</strong> <em>run</em></p>", {"CronJob*s* and *jobs* _run_"}},
        {"<p>one   two\n three <b> four </b> five</p>", {"one two three *four *five"}},
        {"<p><s>old</s> <del>gone</del> <strike>was</strike></p>", {"del(old) del(gone) del(was)"}},
        {"<pre>key:\n  - one\n    two</pre>", {"", "code(key:↵  - one↵    two)"}},
        {"<pre>\nfirst line</pre><p>after</p>", {"", "code(first line)", "after"}},
        {"<p><a>alice</a>:</p><blockquote><p><a>bob</a>:</p><blockquote><p>deep</p></blockquote>"
         "<p>middle</p></blockquote><p>own</p>",
         {"alice:", "> bob:", "> > deep", "> middle", "own"}},
        {"<h1>A</h1><h2>B</h2><h3>C</h3><h4>D</h4><h5>E</h5><h6>F</h6>",
         {"", "H3 A", "H4 *B*{13}", "H5 C", "H6 D", "H6 E", "H6 F"}},
        {"<p>a</p><hr><p>b</p>", {"a", "—", "b"}},
        {"<figure><img src=\"https://example.org/red.png\"><figcaption>The caption</figcaption></figure>",
         {"", "^🖼", "Caption The caption"}},
        {"<p>watch</p><iframe src=\"https://video.example/embed/7\"></iframe><iframe "
         "src=\"javascript:x\"></iframe>",
         {"watch", "*https://video.example/embed/7*"}},
        {"<iframe title=\"Combustible Dust: An Insidious Hazard\" "
         "src=\"https://video.example/embed/8\"></iframe>",
         {"", "Combustible Dust: An Insidious Hazard (*https://video.example/embed/8*)"}},
    };
    for (const Case& c : cases) {
        Writers w;
        w.writers.createTextOf(QString::fromUtf8(c.html));
        EXPECT_EQ(paragraphs(w.doc()), c.expected) << c.html;
    }
    Writers w;
    w.writers.createTextOf("<h3>Kept</h3><p>next</p><p><u>under</u><small>small</small></p>");
    EXPECT_TRUE(w.doc().paragraph(1).keepWithNext);
    const auto& runs = w.doc().paragraph(3).formats.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].format.underline, wdUnderlineSingle);
    EXPECT_EQ(runs[1].format.size, 9);
}

TEST(HtmlConversion, EveryListItemGetsItsMark) {
    struct Case {
        const char* html;
        QStringList expected;
    };
    const Case cases[] = {
        {"<ul><li>a</li></ul>After the list, <b>bold</b> text.",
         {"", "", "• a", "After the list, *bold* text."}},
        {"<ul><li>outer<ul><li>inner</li><li>inner 2</li></ul></li><li>second</li></ul>",
         {"", "", "• outer", "  • inner", "  • inner 2", "• second"}},
        {"<ul><li><p>one</p></li><li><p><b>two</b></p></li></ul><p>after</p>",
         {"", "", "• one", "• *two*", "after"}},
        {"<p>x</p><ul></ul><p>y</p>", {"x", "", "y"}},
        {"<ol><li>one</li><li>two</li></ol><ol><li>again</li></ol>",
         {"", "", "#1 one", "#1 two", "", "#2 again"}},
        {"<ul><li>a<ol><li>b</li></ol>tail</li></ul>", {"", "", "• a", "  #1 b", "tail"}},
        {"<ul><li>a<li>b", {"", "", "• a", "• b"}}, // items and list left open
        {"<li>stray</li></ul>", {"", "stray"}},     // an item outside any list gets no mark
    };
    for (const Case& c : cases) {
        Writers w;
        w.writers.createTextOf(QString::fromUtf8(c.html));
        EXPECT_EQ(paragraphs(w.doc()), c.expected) << c.html;
        EXPECT_FALSE(w.state.fWordParagraph.has_value()) << c.html;
    }
}

// A number as a list shows it in that format: 3, c, C, iii, III.
QString numberLabel(int n, NumberedList::Format format) {
    if (format == NumberedList::Decimal || n <= 0)
        return QString::number(n);
    if (format == NumberedList::LowerLetter || format == NumberedList::UpperLetter) {
        QString letters;
        for (int k = n; k > 0; k = (k - 1) / 26)
            letters.prepend(QChar(u'a' + (k - 1) % 26));
        return format == NumberedList::UpperLetter ? letters.toUpper() : letters;
    }
    static const std::pair<int, const char*> romans[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString roman;
    for (const auto& [value, text] : romans)
        for (; n >= value; n -= value)
            roman += QLatin1String(text);
    return format == NumberedList::UpperRoman ? roman.toUpper() : roman;
}

// Each numbered item as the reader sees it, "3. text": its numbering's start and format, counted on
// by the items of the same numbering before it; indented by two spaces a level.
QStringList numberedItems(const Document& doc) {
    QStringList out;
    std::map<int, int> counted;
    for (int i = 0; i < doc.paragraphCount(); ++i) {
        const ParagraphData& p = doc.paragraph(i);
        if (p.numberedList == 0)
            continue;
        const NumberedList& list = doc.numberedList(p.numberedList);
        const int n = list.start + counted[p.numberedList]++;
        out << QString(2 * p.listLevel, u' ') + numberLabel(n, list.format) + QStringLiteral(". ") + p.text;
    }
    return out;
}

TEST(HtmlConversion, NumberedListsCountAsTheBrowserCounts) {
    struct Case {
        const char* html;
        QStringList expected;
    };
    const Case cases[] = {
        {"<ol start=\"3\" class=\"x\"><li>a</li><li>b</li></ol>", {"3. a", "4. b"}},
        {"<ol><li>a</li><li>b</li></ol><ol><li>again</li></ol>", {"1. a", "2. b", "1. again"}},
        {"<ol reversed><li>a</li><li>b</li><li>c</li></ol>", {"3. a", "2. b", "1. c"}},
        {"<ol reversed=\"\" start=\"10\"><li>a</li><li>b</li></ol>", {"10. a", "9. b"}},
        {"<ol type=\"a\"><li>a</li><li>b</li></ol>", {"a. a", "b. b"}},
        {"<ol type='A' start=28><li>x</li></ol>", {"AB. x"}},
        {"<ol type=\"I\" start=\"4\"><li>x</li><li>y</li></ol>", {"IV. x", "V. y"}},
        {"<ol type=\"i\"><li>x</li></ol>", {"i. x"}},
        {"<ol><li>a</li><li value=\"7\">b</li><li>c</li></ol>", {"1. a", "7. b", "8. c"}},
        {"<ol start=\"x\"><li>a</li></ol>", {"1. a"}}, // a start that is no number counts from 1
        {"<ol class=\"x\"><li>a<ol type=\"i\"><li>b</li><li>c</li></ol></li><li>d</li></ol>",
         {"1. a", "  i. b", "  ii. c", "2. d"}},
        {"<ul class=\"x\"><li>a<ol start=\"5\"><li>b</li></ol></li></ul>", {"  5. b"}},
    };
    for (const Case& c : cases) {
        Writers w;
        w.writers.createTextOf(QString::fromUtf8(c.html));
        EXPECT_EQ(numberedItems(w.doc()), c.expected) << c.html;
    }

    // The numbering part says the same: each list its own start and its own format of numbers.
    Writers w;
    w.writers.createTextOf("<ol start=\"3\"><li>a</li></ol><ol type=\"a\"><li>b</li></ol>");
    QTemporaryDir dir;
    const QString path = dir.filePath("lists.docx");
    w.state.fWordDocument->SaveAs(path);
    const QString numbering = QString::fromUtf8(packagePart(path, "word/numbering.xml"));
    EXPECT_TRUE(numbering.contains(QRegularExpression(
        R"re(<w:num w:numId="2"><w:abstractNumId w:val="\d"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="3"/>)re")))
        << numbering.toStdString();
    EXPECT_TRUE(numbering.contains("<w:numFmt w:val=\"lowerLetter\"/>"));
    expectValidOoxml(path);
}

// The body's tables as text: "{columns" a table, "[" a row ("[H" a header row, repeated on every
// page), "(" a cell (":n" spanning n columns) with its paragraphs joined by "/", bold as *text*, "•"
// before a bulleted item; paragraphs outside tables as they are, each followed by a space.
QString bodyWithTables(const QByteArray& documentXml) {
    QString out;
    QXmlStreamReader xml(documentXml);
    QString paragraph;
    bool bold = false, bullet = false, inCell = false;
    int depth = 0; // of tables
    QStringList cellParagraphs;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.name();
        if (xml.isStartElement()) {
            if (name == u"tbl") {
                ++depth;
                out += u'{';
            } else if (name == u"tblGrid") {
                int columns = 0;
                while (!(xml.readNext() == QXmlStreamReader::EndElement && xml.name() == u"tblGrid"))
                    columns += xml.isStartElement() && xml.name() == u"gridCol" ? 1 : 0;
                out += QString::number(columns);
            } else if (name == u"tr") {
                out += QStringLiteral(" [");
            } else if (name == u"tblHeader") {
                out += u'H';
            } else if (name == u"tc") {
                out += u'(';
                inCell = true;
                cellParagraphs.clear();
            } else if (name == u"gridSpan") {
                out += u':' + xml.attributes().value("w:val").toString() + u' ';
            } else if (name == u"p") {
                paragraph.clear();
                bullet = false;
            } else if (name == u"numPr") {
                bullet = true;
            } else if (name == u"r") {
                bold = false;
            } else if (name == u"b") {
                bold = true;
            } else if (name == u"t") {
                const QString text = xml.readElementText();
                paragraph += bold ? u'*' + text + u'*' : text;
            }
        } else if (xml.isEndElement()) {
            if (name == u"p") {
                const QString shown = (bullet ? QStringLiteral("• ") : QString()) + paragraph;
                if (inCell)
                    cellParagraphs << shown;
                else
                    out += shown + u' ';
            } else if (name == u"tc") {
                out += cellParagraphs.join(u'/') + u')';
                inCell = false;
            } else if (name == u"tr") {
                out += u']';
            } else if (name == u"tbl") {
                --depth;
                out += depth == 0 ? QStringLiteral("} ") : QStringLiteral("}");
                inCell = depth > 0;
                cellParagraphs.clear();
            }
        }
    }
    return out.trimmed();
}

TEST(HtmlConversion, TablesBecomeWordTables) {
    struct Case {
        const char* html;
        const char* expected;
    };
    const Case cases[] = {
        {"<table><tr><td>CELL11</td><td>CELL12</td></tr><tr><td>CELL21</td><td>CELL22</td></tr></table>",
         "{2 [(CELL11)(CELL12)] [(CELL21)(CELL22)]}"},
        // A header row from "th" or "thead", bold and repeated; only rows at the top are header rows.
        {"<table class=\"t\"><thead><tr><th>Name</th><th>Age</th></tr></thead><tbody><tr><td>Ann</td>"
         "<td>7</td></tr><tr><th>Sum</th><td>7</td></tr></tbody></table>",
         "{2 [H(*Name*)(*Age*)] [(Ann)(7)] [(*Sum*)(7)]}"},
        {"<table><thead><tr><td>plain head</td></tr></thead><tr><td>x</td></tr></table>",
         "{1 [H(plain head)] [(x)]}"},
        // Cells hold their own paragraphs, lists and links.
        {"<table><tr><td><p>one</p><p>two</p></td><td><ul><li>x</li><li>y</li></ul></td><td><a "
         "href=\"https://e.org/\">link</a></td></tr></table>",
         "{3 [(one/two)(• x/• y)(link)]}"},
        // Columns spanned, rows of unequal length, empty cells, rows without cells.
        {"<table><tr><td colspan=\"2\">wide</td></tr><tr><td>a</td><td>b</td><td></td></tr><tr></tr></table>",
         "{3 [(:2 wide)] [(a)(b)()]}"},
        // Tags left out or left open, as browsers forgive them; text outside a cell gets one.
        {"<table><td>a<td>b<tr><td>c</table>after", "{2 [(a)(b)] [(c)]} after"},
        {"<table>stray<tr><td>x</td></tr></table>", "{1 [(stray)] [(x)]}"},
        {"<p>before</p><table><tr><td>open", "before {1 [(open)]}"},
        {"<table></table><p>nothing</p>", "nothing"},
        // A table inside a cell; the cell still ends with a paragraph.
        {"<table><tr><td><table><tr><td>in</td></tr></table></td><td>out</td></tr></table>",
         "{2 [({1 [(in)]})(out)]}"},
        // A list around a table goes on after it.
        {"<ul><li>a<table><tr><td>t</td></tr></table></li><li>b</li></ul>", "• a {1 [(t)]} • b"},
    };
    for (const Case& c : cases) {
        Writers w;
        w.writers.createTextOf(QString::fromUtf8(c.html));
        QTemporaryDir dir;
        const QString path = dir.filePath("table.docx");
        w.state.fWordDocument->SaveAs(path);
        EXPECT_EQ(bodyWithTables(packagePart(path, "word/document.xml")), QString::fromUtf8(c.expected))
            << c.html;
    }
    // All of them in one document, in a quotation too, are valid against the schemas.
    Writers w;
    for (const Case& c : cases) {
        w.writers.createTextOf(QString::fromUtf8(c.html));
        w.writers.createTextOf(QString::fromUtf8(c.html), {.quoteLevel = 1});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("tables.docx");
    w.state.fWordDocument->SaveAs(path);
    expectValidOoxml(path);
}

// A row of pictures ("npf_row" in the legacy HTML, a "rows" layout of blocks, a photoset's layout) sets
// them side by side: a table without borders of one row, each picture no wider than its cell.
TEST(HtmlConversion, RowsOfPicturesSideBySide) {
    const QString legacy = QStringLiteral(
        "<p>before</p><div class=\"npf_row\"><figure class=\"tmblr-full\"><img "
        "src=\"https://example.org/red.png\">"
        "</figure><figure><img src=\"https://example.org/red2.png\"></figure><figure><div><img "
        "src=\"https://example.org/red3.png\"></div></figure></div><p>after</p>");
    Json post;
    ASSERT_TRUE(
        parseJson(R"({"content":[{"type":"image","media":[{"url":"https://example.org/red.png","width":500}]},
        {"type":"image","media":[{"url":"https://example.org/red2.png","width":500}]},
        {"type":"text","text":"under"}],"layout":[{"type":"rows","display":[{"blocks":[0,1]},{"blocks":[2]}]}]})",
                  post));
    for (const auto& [html, columns] : {std::pair{legacy, 3}, std::pair{npfPostHtml(post, {}), 2}}) {
        Writers w;
        w.width = QStringLiteral("16"); // wider than any cell
        w.writers.createTextOf(html);
        QTemporaryDir dir;
        const QString path = dir.filePath("row.docx");
        w.state.fWordDocument->SaveAs(path);
        const QByteArray body = packagePart(path, "word/document.xml");
        EXPECT_EQ(bodyWithTables(body), columns == 3 ? QStringLiteral("before {3 [()()()]} after")
                                                     : QStringLiteral("{2 [()()]} under"))
            << html.toStdString();
        EXPECT_TRUE(body.contains("<w:insideV w:val=\"nil\"/>")) << html.toStdString();
        int pictures = 0;
        for (int i = 0; i < w.doc().paragraphCount(); ++i)
            for (const auto& [at, picture] : w.doc().paragraph(i).pictures) {
                ++pictures;
                EXPECT_LT(picture->widthPoints, 453.0 / columns) << html.toStdString();
            }
        EXPECT_EQ(pictures, columns) << html.toStdString();
        expectValidOoxml(path);
    }
}

// A picture's "alt" text (an image block's "alt_text") is its description in the document, for a reader
// who cannot see it.
TEST(HtmlConversion, APicturesAltTextIsItsDescription) {
    Json post;
    ASSERT_TRUE(parseJson(R"({"content":[{"type":"image","alt_text":"A harbour \"at dawn\"",
        "media":[{"url":"https://example.org/red2.png","width":500}]}]})",
                          post));
    Writers w;
    w.writers.createTextOf(
        QStringLiteral("<p><img alt=\"A red &amp; square\" src=\"https://example.org/red.png\"></p>") +
        npfPostHtml(post, {}));
    QTemporaryDir dir;
    const QString path = dir.filePath("alt.docx");
    w.state.fWordDocument->SaveAs(path);
    const QByteArray body = packagePart(path, "word/document.xml");
    EXPECT_TRUE(body.contains("descr=\"A red &amp; square\"")) << body.toStdString();
    EXPECT_TRUE(body.contains("descr=\"A harbour &quot;at dawn&quot;\"")) << body.toStdString();
    expectValidOoxml(path);
}

// A quote post is set in bold and italic as a whole: no end tag inside it ends that, nor a heading's
// or a header cell's bold.
TEST(HtmlConversion, AFormatOfTheWholeTextOutlastsEndTagsInside) {
    Writers w;
    w.writers.createTextOf(QStringLiteral("<p>a <i>b</i> c</b></em> d</p>"), {.bold = true, .italic = true});
    w.writers.createTextOf(
        QStringLiteral("<h2>x <b>y</b> z</h2><table><tr><th>p <strong>q</strong> r</th></tr></table>"));
    EXPECT_EQ(paragraphs(w.doc()), QStringList({"*_a b c d_*", "", "H4 *x y z*{13}", "*p q r*"}));
}

// Blocks of the service's own format that the legacy HTML carries only in a "data-npf" attribute are
// shown; none is dropped without a line that names it.
TEST(HtmlConversion, BlocksKeptOnlyInDataNpfAreShown) {
    struct Case {
        const char* html;
        QStringList paragraphs;
        QStringList links;
    };
    const Case cases[] = {
        {R"(<p>see</p><figure class="tmblr-full" data-npf='{"type":"video","provider":"youtube","url":"https://v.example/watch?v=x",)"
         R"("poster":[{"url":"https://example.org/small.png","width":100},{"url":"https://example.org/red.png","width":500}],)"
         R"("title":"Combustible Dust: An Insidious Hazard"}'><video poster="https://example.org/red.png"></video></figure><p>after</p>)",
         {"see", "^🖼", "*Combustible Dust: An Insidious Hazard*", "_youtube_",
          "https://v.example/watch?v=x", "after"},
         {"🖼 -> https://example.org/red.png",
          "https://v.example/watch?v=x -> https://v.example/watch?v=x"}},
        {R"(<figure data-npf="{&quot;type&quot;:&quot;poll&quot;,&quot;question&quot;:&quot;Cats &amp; dogs?&quot;,)"
         R"(&quot;answers&quot;:[{&quot;answer_text&quot;:&quot;Yes&quot;},{&quot;answer_text&quot;:&quot;No&quot;}]}"></figure>)",
         {"", "*Cats & dogs?*", "", "• Yes", "• No"},
         {}},
        {R"(<div data-npf='{"type":"link","url":"https://l.example/a","title":"A card","description":"What it says",)"
         R"("site_name":"l.example","author":"Ann"}'></div>)",
         {"", "*A card*", "What it says", "_Ann · l.example_"},
         {"A card -> https://l.example/a"}},
        {R"(<div data-npf='{"type":"audio","provider":"soundcloud","title":"Song","artist":"Band","media":{"url":"https://a.example/s.mp3"}}'></div>)",
         {"", "*Song*", "_Band · soundcloud_", "https://a.example/s.mp3"},
         {"https://a.example/s.mp3 -> https://a.example/s.mp3"}},
        {R"(<figure data-npf='{"type":"paywall","text":"more"}'></figure>)",
         {"", "_content of type paywall that vellumo cannot show_"},
         {}},
        // What the HTML shows itself is not shown twice; an attribute that is no block is left alone.
        {R"(<p data-npf='{"subtype":"quirky"}'>q</p><figure data-npf='{"type":"image"}'><img src="https://example.org/red.png"></figure>)"
         R"(<figure data-npf='not json'>x</figure>)",
         {"q", "^🖼", "x"},
         {"🖼 -> https://example.org/red.png"}},
    };
    for (const Case& c : cases) {
        Writers w;
        w.writers.createTextOf(QString::fromUtf8(c.html));
        EXPECT_EQ(paragraphs(w.doc()), c.paragraphs) << c.html;
        EXPECT_EQ(links(w.doc()), c.links) << c.html;
        // The pictures' pre-scan asks for the same pictures the conversion shows.
        QStringList shown;
        for (const QString& link : links(w.doc()))
            if (link.startsWith(u"🖼"))
                shown << link.section(QStringLiteral(" -> "), 1);
        EXPECT_EQ(imageAddressesIn(QString::fromUtf8(c.html)), shown) << c.html;
    }
}

// Posts in the service's own format (NPF): every block, inline format, layout and the reblog trail of
// its documentation, one small post each.
TEST(NpfPosts, EveryBlockFormatLayoutAndTrail) {
    struct Case {
        const char* post;
        QStringList paragraphs;
        QStringList links;
    };
    const Case cases[] = {
        {R"({"content":[{"type":"text","subtype":"heading1","text":"Big"},{"type":"text","subtype":"heading2","text":"Less"},
            {"type":"text","text":"plain"},{"type":"text","subtype":"quote","text":"said"},
            {"type":"text","subtype":"indented","indent_level":2,"text":"in"},{"type":"text","subtype":"chat","text":"A: hi"}]})",
         {"", "H3 Big", "H4 *Less*{13}", "plain", "> said", "> > in", "code(A: hi)"},
         {}},
        {R"({"content":[{"type":"text","text":"😀 bold it st sm ln me co\nnext","formatting":[
            {"start":2,"end":6,"type":"bold"},{"start":7,"end":9,"type":"italic"},{"start":10,"end":12,"type":"strikethrough"},
            {"start":13,"end":15,"type":"small"},{"start":16,"end":18,"type":"link","url":"https://l.example/"},
            {"start":19,"end":21,"type":"mention","blog":{"name":"ann","url":"https://ann.example/"}},
            {"start":22,"end":24,"type":"color","hex":"#ff4930"},{"start":2,"end":9,"type":"italic"}]}]})",
         {"😀 *_bold_*_ it_ del(st) sm{9} ln me #ff4930(co↵)next"},
         {"ln -> https://l.example/", "me -> https://ann.example/"}},
        {R"({"content":[{"type":"text","subtype":"ordered-list-item","text":"one"},
            {"type":"text","subtype":"unordered-list-item","indent_level":1,"text":"inner"},
            {"type":"text","subtype":"ordered-list-item","text":"two"},{"type":"text","text":"after"},
            {"type":"text","subtype":"unordered-list-item","text":"dot"}]})",
         {"", "", "#1 one", "  • inner", "#1 two", "after", "", "• dot"},
         {}},
        {R"({"content":[{"type":"image","alt_text":"A red square","caption":"Red",
            "media":[{"url":"https://example.org/small.png","width":100},{"url":"https://example.org/red.png","width":540}],
            "attribution":{"type":"link","url":"https://origin.example/"}}]})",
         {"", "^🖼", "Caption Red", "https://origin.example/{9}"},
         {"🖼 -> https://example.org/red.png", "https://origin.example/ -> https://origin.example/"}},
        {R"({"content":[{"type":"poll","question":"Tea?","answers":[{"answer_text":"Yes"},{"answer_text":"No"}]},
            {"type":"paywall","text":"Read on"},{"type":"future-block"}]})",
         {"*Tea?*", "", "• Yes", "• No", "Read on", "_the rest of this post is for its subscribers_",
          "_content of type future-block that vellumo cannot show_"},
         {}},
        {R"({"content":[{"type":"text","text":"Why?"},{"type":"text","text":"Because."},{"type":"text","text":"Who?"}],
            "layout":[{"type":"ask","blocks":[0],"attribution":{"type":"blog","blog":{"name":"curious"}}},
                      {"type":"ask","blocks":[2]},{"type":"rows","display":[{"blocks":[0]},{"blocks":[1]}]}]})",
         {"curious asked:", "> Why?", "Anonymous asked:", "> Who?", "Because."},
         {}},
        {R"({"trail":[{"blog":{"name":"first","url":"https://first.example/"},"content":[{"type":"text","text":"root"}]},
                      {"broken_blog_name":"gone","content":[{"type":"text","text":"middle"}]}],
            "content":[{"type":"text","text":"mine"}]})",
         {"first:", "> root", "gone:", "> middle", "mine"},
         {"first -> https://first.example/"}},
    };
    for (const Case& c : cases) {
        Json post;
        ASSERT_TRUE(parseJson(c.post, post)) << c.post;
        Writers w;
        w.writers.createTextOf(npfPostHtml(post, [](const QString& english) { return english; }));
        EXPECT_EQ(paragraphs(w.doc()), c.paragraphs) << c.post;
        EXPECT_EQ(links(w.doc()), c.links) << c.post;
    }
}

TEST(HtmlConversion, LinksTakeTheHrefAndOnlyWebAddressesAreLive) {
    struct Case {
        const char* html;
        QStringList links;
    };
    const Case cases[] = {
        {"<p><a target=\"_blank\" href=\"https://x.org/b\">t</a></p>", {"t -> https://x.org/b"}},
        {"<p><a href='https://x.org/s?a=1&amp;b=2'>s</a></p>", {"s -> https://x.org/s?a=1&b=2"}},
        {"<p><a class=\"c\" HREF=https://x.org/u>u</a></p>", {"u -> https://x.org/u"}},
        {"<p><a title=\"http://x.org/t\">t</a></p>", {"t -> http://x.org/t"}}, // no href: the first value
        {"<p><a href=\"mailto:me@x.org\">m</a></p>", {"m -> mailto:me@x.org"}},
        {"<p><a href=\"javascript:alert(1)\">j</a></p>", {}},
        {"<p><a href=\"jav&#x61;script:alert(1)\">e</a></p>", {}},
        {"<p><a href=\"file:///etc/passwd\">f</a></p>", {}},
        {"<p><a href=\"data:text/html,x\">d</a></p>", {}},
        {"<p><a href=\"/post/1\">r</a></p>", {}},
        {"<p><a title=\"1 > 0\" href=\"https://x.org/q\">q</a></p>", {"q -> https://x.org/q"}}, // ">" quoted
        {"<p><a href=\"javascript:x()\"><img src=\"https://example.org/red.png\"></a></p>", {}},
    };
    for (const Case& c : cases) {
        Writers w;
        w.writers.createTextOf(QString::fromUtf8(c.html));
        EXPECT_EQ(links(w.doc()), c.links) << c.html;
        if (c.links.isEmpty()) { // the text or picture stays, without a link
            EXPECT_FALSE(paragraphs(w.doc()).join("").isEmpty()) << c.html;
        }
    }

    Writers w;
    w.writers.createLinkTextOf("javascript:alert(1)", "javascript:alert(1)", "(", ")");
    EXPECT_TRUE(links(w.doc()).isEmpty());
    EXPECT_EQ(paragraphs(w.doc()), QStringList({"(javascript:alert(1))"})); // neither bold nor a link
}

TEST(HtmlConversion, LinksCoverTheirRunsAndEndWithTheText) {
    Writers w;
    w.writers.createTextOf(QString::fromUtf8(
        "<p>x</p><a href=\"https://e.org/l\">label</a>"
        "<p>see <a href=\"https://e.org/two?a=1&amp;b=2\">one <b>two</b></a> three</p>"
        "<p><a href=\"https://e.org/pic\"><img src=\"https://example.org/red.png\"></a></p>"));
    EXPECT_EQ(paragraphs(w.doc()), QStringList({"x", "label", "see one *two* three", "", "^🖼"}));
    EXPECT_EQ(links(w.doc()), QStringList({"label -> https://e.org/l", "one two -> https://e.org/two?a=1&b=2",
                                           "🖼 -> https://e.org/pic"}));

    // An unclosed link or heading does not reach into the next text.
    Writers u;
    u.writers.createTextOf("<p>big <h2>heading");
    u.writers.createTextOf("<p>open <a href=\"https://e.org/open\">link");
    u.writers.createTextOf("<p>small</p><p><img src=\"https://example.org/red.png\"></p>");
    const QStringList ps = paragraphs(u.doc());
    EXPECT_EQ(ps.mid(ps.size() - 3), QStringList({"small", "", "^🖼"})); // at the base size: no "{13}"
    EXPECT_EQ(links(u.doc()).last(), "🖼 -> https://example.org/red.png");
}

TEST(Writers, EveryPostIsDatedUnderItsOwnMonth) {
    Writers w;
    const auto at = [](int y, int m, int d, int h) {
        return UnixDateTimeToDateTime(QDateTime(QDate(y, m, d), QTime(h, 5), Qt::UTC).toSecsSinceEpoch());
    };
    w.writers.createTitleOf("March one", at(2015, 3, 1, 10));
    w.writers.createTitleOf("March &amp; two", at(2015, 3, 31, 23));
    w.writers.createTitleOf("April", at(2015, 4, 2, 0));
    w.writers.createTitleOf("", at(2015, 5, 2, 0)); // untitled: its date alone, under its own month
    w.writers.createTitleOf("March again", at(2016, 3, 1, 8));
    w.writers.createTitleOf("  Epoch  ", 25569.0);
    EXPECT_EQ(
        paragraphs(w.doc()),
        QStringList({"H1 2015 - 03", "H2 March one - 01.03.2015 10:05", "H2 March & two - 31.03.2015 23:05",
                     "H1 2015 - 04", "H2 April - 02.04.2015 00:05", "H1 2015 - 05", "H2 02.05.2015 00:05",
                     "H1 2016 - 03", "H2 March again - 01.03.2016 08:05", "H1 1970 - 01",
                     "H2 Epoch - 01.01.1970 00:00"}));
    // Each heading is bookmarked for the contents, in order.
    EXPECT_EQ(w.doc().paragraph(0).bookmark, "_Toc1");
    EXPECT_EQ(w.doc().paragraph(6).bookmark, "_Toc7");
}

// A post's date as the format "dd.MM.yyyy hh:mm" gives it, over the whole range of moments too.
// An untitled post is named by its first words: the service's summary, with the spaces between its
// paragraphs that the summary leaves out put back, cut on a word with an ellipsis.
TEST(Writers, AnUntitledPostIsNamedByItsFirstWords) {
    struct Case {
        const char* post;
        const char* name;
    };
    const Case cases[] = {
        {R"({"type":"video","summary":"Good dads can make all the difference.Happy Father’s Day.",
            "caption":"<h2>Good dads can make all the difference.</h2><h2>Happy Father’s Day.</h2>"})",
         "Good dads can make all the difference. Happy Father’s Day."},
        {R"({"type":"text","summary":"slytherco:I drew this","body":"<p><a class=\"tumblr_blog\" href=\"https://s.example/\">slytherco</a>:</p><blockquote><p>I drew this</p></blockquote>"})",
         "slytherco: I drew this"},
        {R"({"type":"text","summary":"H2O is water","body":"<p>H<sub>2</sub>O is water</p>"})",
         "H2O is water"},
        {R"({"type":"text","body":"<p>no</p><p>summary at all</p>"})", "no summary at all"},
        {R"({"type":"text","summary":"Other words than the body","body":"<p>the body</p>"})",
         "Other words than the body"},
        {R"({"type":"text","summary":"one two three four five six seven eight nine ten eleven twelve thirteen"})",
         "one two three four five six seven eight nine ten eleven…"},
    };
    for (const Case& c : cases) {
        Json post;
        ASSERT_TRUE(parseJson(c.post, post)) << c.post;
        EXPECT_EQ(postSummary(post, 60), QString::fromUtf8(c.name)) << c.post;
    }
}

TEST(Writers, DatesAsTheirFormatGivesThem) {
    for (const double at :
         {25569.0, 0.0, 42400.999, 45000.123456, -693593.0, -328716.0, 2958465.9, 2958466.5, 1e12, -1e12})
        EXPECT_EQ(DocumentWriters::dayAndTime(at),
                  DateTimeToQDateTime(at).toString(QStringLiteral("dd.MM.yyyy hh:mm")))
            << at;
}

TEST(Writers, PicturesAtTheChosenWidthAndFailuresLogged) {
    struct Case {
        const char* width;
        double centimetres;
    };
    for (const Case& c :
         {Case{"12", 12}, Case{"abc", 8}, Case{"5 cm", 5}, Case{"40", 16}, Case{"0", 8}, Case{"-3", 8}}) {
        Writers w;
        w.width = QString::fromLatin1(c.width);
        w.writers.createImageOf("https://example.org/red.png", "");
        ASSERT_EQ(w.doc().paragraph(0).pictures.size(), 1u);
        const PictureData& picture = *w.doc().paragraph(0).pictures[0].second;
        EXPECT_NEAR(picture.widthPoints, c.centimetres * 72 / 2.54, 0.01) << c.width;
        EXPECT_NEAR(picture.heightPoints, picture.widthPoints * 3 / 4, 0.01) << c.width;
        EXPECT_EQ(links(w.doc()), QStringList({"🖼 -> https://example.org/red.png"}));
    }

    Writers w;
    w.state.postDateTime =
        UnixDateTimeToDateTime(QDateTime(QDate(2019, 12, 13), QTime(22, 15), Qt::UTC).toSecsSinceEpoch());
    w.writers.createImageOf("https://example.org/missing.png", "");
    EXPECT_EQ(w.log,
              QStringList(
                  {"13.12.2019 22:15: EXCEPTION: HTTP 404 Not Found from https://example.org/missing.png"}));
    EXPECT_EQ(paragraphs(w.doc()), QStringList({"^"}));
    ASSERT_TRUE(w.state.fWordParagraph.has_value()); // the empty paragraph stays current
    // Later runs of the same text go into it; the build goes on.
    w.writers.createImageOf("https://example.org/red.png", "");
    EXPECT_EQ(paragraphs(w.doc()), QStringList({"^", "^🖼"}));
}

TEST(Writers, LinkParagraphKeepsPrefixAndSuffixOutside) {
    Writers w;
    w.writers.createLinkTextOf("https://blog.example/post/1", "https://blog.example/post/1", "(", ")");
    w.writers.createLinkTextOf("", "https://nothing", "(", ")");
    ASSERT_EQ(paragraphs(w.doc()).size(), 1);
    const ParagraphData& p = w.doc().paragraph(0);
    EXPECT_EQ(p.text, "(https://blog.example/post/1)");
    const auto& runs = p.formats.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].length, 1);
    EXPECT_FALSE(runs[0].format.bold);
    EXPECT_TRUE(runs[1].format.bold);
    EXPECT_EQ(runs[1].format.color, wdColorBlue);
    EXPECT_EQ(runs[1].format.underline, wdUnderlineSingle);
    EXPECT_FALSE(runs[2].format.bold);
    EXPECT_EQ(links(w.doc()), QStringList({"https://blog.example/post/1 -> https://blog.example/post/1"}));
}

Json page(const char* posts) {
    Json document;
    EXPECT_TRUE(
        parseJson(std::string(R"({"meta":{"status":200},"response":{"posts":)") + posts + "}}", document));
    return document;
}

struct Build {
    bool frontMatter = false; // the posts alone, unless a test is about the book's furniture
    Json blog;                // the service's information on the blog
    QString avatar;           // the blog's avatar
    FakePictures pictures;
    QStringList log;
    int steps = 0;
    DocumentBuilder::Result result;
    void run(const std::vector<Json>& pages, const QString& path) {
        DocumentBuilder::Hooks hooks;
        hooks.logLine = [this](const QString& line) { log.prepend(line); };
        hooks.progressStep = [this] { ++steps; };
        hooks.pictureWidthText = [] { return QStringLiteral("10"); };
        hooks.frontMatter = frontMatter;
        hooks.blog = blog;
        hooks.avatarAddress = avatar;
        hooks.blogName = QStringLiteral("name-only");
        result = DocumentBuilder(pictures, hooks).createWordDocument(path, pages, 99);
    }
};

QStringList texts(const QJsonObject& read) {
    QStringList out;
    for (const auto& p : read["paragraphs"].toArray())
        out << p.toObject()["style"].toString().left(9).replace("Normal", "").replace("Heading ", "H") +
                   u'|' + p.toObject()["text"].toString();
    return out;
}

TEST(Builder, EveryTypeBlockOldestFirst) {
    QTemporaryDir dir;
    const QString path = dir.filePath("types.docx");
    // Newest first, as pages arrive; two pages. Every post is dated under its own month, with the whole
    // content of its type and its tags.
    std::vector<Json> pages;
    pages.push_back(page(R"([
      {"type":"answer","timestamp":1420246800,"slug":"asked","post_url":"https://b.example/7","asking_name":"curious","question":"<p>Q?</p>","answer":"<p>A</p>"},
      {"type":"chat","timestamp":1420245000,"post_url":"https://b.example/6b","body":"line one\nline two"},
      {"type":"chat","timestamp":1420243200,"slug":"chat","post_url":"https://b.example/6","title":"Talk","body":"x",
       "dialogue":[{"label":"A:","name":"A","phrase":"Hi"},{"label":"B:","name":"B","phrase":"Ho & go"}]},
      {"type":"quote","timestamp":1420239600,"slug":"q","post_url":"https://b.example/5","summary":"A quote","text":"To be","source":"<p>Someone</p>"},
      {"type":"video","timestamp":1420237800,"post_url":"https://b.example/4b","summary":"Tube","permalink_url":"https://video.example/watch?v=x","thumbnail_url":"https://example.org/red-thumb.png"},
      {"type":"video","timestamp":1420236000,"slug":"v","post_url":"https://b.example/4","summary":"Clip","caption":"<p>Watch</p>","video_url":"https://v.example/c.mp4"}
    ])"));
    pages.push_back(page(R"([
      {"type":"audio","timestamp":1420232400,"slug":"au","post_url":"https://b.example/3","album":"Album","track_name":"Track","artist":"<p>Artist</p>","caption":"<p>Listen</p>","audio_url":"https://a.example/s.mp3","album_art":"https://example.org/red-art.png"},
      {"type":"photo","timestamp":1420228800,"slug":"ph","post_url":"https://b.example/2","summary":"Photos","caption":"<p>Two</p>",
       "photos":[{"caption":"First","original_size":{"url":"https://example.org/red.png"}},{"original_size":{"url":"https://example.org/missing.png"}}]},
      {"type":"photo","timestamp":1420225200,"post_url":"https://b.example/2b","summary":"No photos"},
      {"type":"link","timestamp":1420221600,"slug":"ln","post_url":"https://b.example/1","title":"A link","url":"https://l.example/","description":"<p>Described</p>",
       "excerpt":"An excerpt","link_author":"Ann","publisher":"l.example","link_image":"https://example.org/red-link.png"},
      7,
      {"type":"text","timestamp":1420218000,"slug":"first","post_url":"https://b.example/0","title":"Hello","body":"<p>World</p>","tags":["one","two"]}
    ])"));
    Build build;
    build.run(pages, path);
    EXPECT_TRUE(build.result.saved);
    EXPECT_TRUE(build.result.buildError.isEmpty()) << build.result.buildError.toStdString();
    const QJsonObject read = readDocx(path);
    EXPECT_EQ(texts(read), QStringList({"H1|2015 - 01",
                                        "H2|Hello - 02.01.2015 17:00",
                                        "|World",
                                        "|#one #two",
                                        "|(https://b.example/0)",
                                        "H2|A link - 02.01.2015 18:00",
                                        "|https://l.example/",
                                        "|",
                                        "Quote|An excerpt",
                                        "|Ann · l.example",
                                        "|Described",
                                        "|(https://b.example/1)",
                                        "H2|No photos - 02.01.2015 19:00",
                                        "|(https://b.example/2b)",
                                        "H2|Photos - 02.01.2015 20:00",
                                        "|",
                                        "Caption|First",
                                        "|Two",
                                        "|(https://b.example/2)",
                                        "H2|Album - 02.01.2015 21:00",
                                        "|Track",
                                        "|Artist",
                                        "|",
                                        "|Listen",
                                        "|https://a.example/s.mp3",
                                        "|(https://b.example/3)",
                                        "H2|Clip - 02.01.2015 22:00",
                                        "|Watch",
                                        "|https://v.example/c.mp4",
                                        "|(https://b.example/4)",
                                        "H2|Tube - 02.01.2015 22:30",
                                        "|",
                                        "|https://video.example/watch?v=x",
                                        "|(https://b.example/4b)",
                                        "H2|A quote - 02.01.2015 23:00",
                                        "|\"To be\"",
                                        "|Someone",
                                        "|(https://b.example/5)",
                                        "H2|Talk - 03.01.2015 00:00",
                                        "|A: Hi",
                                        "|B: Ho & go",
                                        "|(https://b.example/6)",
                                        "H2|line one line two - 03.01.2015 00:30", // by its first words
                                        "|line one",
                                        "|line two",
                                        "|(https://b.example/6b)",
                                        "H2|Q? - 03.01.2015 01:00",
                                        "|curious asked:",
                                        "Quote|Q?",
                                        "|A",
                                        "|(https://b.example/7)"}));
    const QJsonArray ps = read["paragraphs"].toArray();
    const auto paragraphOf = [&](const QString& text) {
        for (const auto& p : ps)
            if (p.toObject()["text"] == text)
                return p.toObject();
        return QJsonObject();
    };
    QStringList pictures;
    for (const auto& p : ps)
        for (const auto& picture : p.toObject()["pictures"].toArray())
            pictures << picture.toObject()["link"].toString();
    // The link's picture links to the link, the video's thumbnail to the video's page; photos to themselves.
    EXPECT_EQ(pictures, QStringList({"https://l.example/", "https://example.org/red.png",
                                     "https://example.org/red-art.png", "https://video.example/watch?v=x"}));
    EXPECT_EQ(ps[3].toObject()["runs"].toArray()[0].toObject()["size"].toDouble(), 9); // small tags
    EXPECT_GT(paragraphOf("An excerpt")["indent"].toInt(), 0);
    EXPECT_EQ(paragraphOf("\"To be\"")["runs"].toArray()[0].toObject()["bold"], true);
    EXPECT_EQ(paragraphOf("\"To be\"")["runs"].toArray()[0].toObject()["italic"], true);
    EXPECT_EQ(paragraphOf("A: Hi")["runs"].toArray()[0].toObject()["bold"], true);
    EXPECT_FALSE(paragraphOf("A: Hi")["runs"].toArray()[1].toObject()["bold"].toBool());
    EXPECT_EQ(build.steps, 11); // the entry that is no object does not count
    EXPECT_TRUE(build.log.contains(
        "02.01.2015 20:00: EXCEPTION: HTTP 404 Not Found from https://example.org/missing.png"));
    expectValidOoxml(path);
}

// What the legacy form keeps in fields of its own: a photo with only its "alt_sizes" (the widest is
// shown), an audio file's own title, and where a post comes from, printed as a theme prints it.
TEST(Builder, AltSizesTheAudioFilesTitleAndTheSource) {
    QTemporaryDir dir;
    const QString path = dir.filePath("fields.docx");
    Build build;
    build.run({page(R"([
      {"type":"text","timestamp":1420232400,"post_url":"https://b.example/3","title":"Quoted","body":"<p>x</p>",
       "source_url":"https://origin.example/p?a=1&b=2","source_title":"origin & co"},
      {"type":"audio","timestamp":1420228800,"post_url":"https://b.example/2","id3_title":"Song of the file","audio_url":"https://a.example/s.mp3"},
      {"type":"photo","timestamp":1420225200,"post_url":"https://b.example/1","summary":"Sized",
       "photos":[{"alt_sizes":[{"url":"https://example.org/small.png","width":100},{"url":"https://example.org/red.png","width":500},
                              {"url":"https://example.org/mid.png","width":250}]}]}
    ])")},
              path);
    ASSERT_TRUE(build.result.saved);
    const QJsonObject read = readDocx(path);
    EXPECT_EQ(texts(read),
              QStringList({"H1|2015 - 01", "H2|Sized - 02.01.2015 19:00", "|", "|(https://b.example/1)",
                           "H2|02.01.2015 20:00", "|Song of the file", "|https://a.example/s.mp3",
                           "|(https://b.example/2)", "H2|Quoted - 02.01.2015 21:00", "|x",
                           "|(Source: origin & co)", "|(https://b.example/3)"}));
    QStringList pictures;
    for (const auto& p : read["paragraphs"].toArray())
        for (const auto& picture : p.toObject()["pictures"].toArray())
            pictures << picture.toObject()["link"].toString();
    EXPECT_EQ(pictures, QStringList({"https://example.org/red.png"}));
    EXPECT_TRUE(build.log.filter(QStringLiteral("EXCEPTION")).isEmpty())
        << build.log.join('\n').toStdString();
    QStringList sourceLinks;
    for (const auto& p : read["paragraphs"].toArray())
        for (const auto& link : p.toObject()["links"].toArray())
            sourceLinks << link.toObject()["text"].toString() + " -> " +
                               link.toObject()["address"].toString();
    EXPECT_TRUE(sourceLinks.contains("origin & co -> https://origin.example/p?a=1&b=2"))
        << sourceLinks.join('\n').toStdString();
}

// A post of the service's own format (type "blocks") in the book: named by its summary, its trail and
// blocks written, its pictures asked for ahead as any other's; a content file may hold both forms.
TEST(Builder, APostOfBlocksBesideALegacyPost) {
    QTemporaryDir dir;
    const QString path = dir.filePath("blocks.docx");
    const Json pageOfBoth = page(R"([
      {"type":"blocks","timestamp":1420232400,"post_url":"https://b.example/2","summary":"A picture and words",
       "trail":[{"blog":{"name":"origin","url":"https://origin.example/"},"content":[{"type":"text","text":"First said"}]}],
       "content":[{"type":"image","media":[{"url":"https://example.org/red.png","width":500}]},
                  {"type":"text","text":"Mine, bold","formatting":[{"start":6,"end":10,"type":"bold"}]}],
       "tags":["npf"]},
      {"type":"text","timestamp":1420228800,"post_url":"https://b.example/1","title":"Old","body":"<p>legacy</p>"}
    ])");
    EXPECT_EQ(pictureAddressesOf(pageOfBoth["response"]["posts"][0]),
              QStringList({"https://example.org/red.png"}));
    Build build;
    build.run({pageOfBoth}, path);
    ASSERT_TRUE(build.result.saved);
    const QJsonObject read = readDocx(path);
    EXPECT_EQ(texts(read),
              QStringList({"H1|2015 - 01", "H2|Old - 02.01.2015 20:00", "|legacy", "|(https://b.example/1)",
                           "H2|A picture and words - 02.01.2015 21:00", "|origin:", "Quote|First said", "|",
                           "|Mine, bold", "|#npf", "|(https://b.example/2)"}));
    EXPECT_TRUE(build.log.filter(QStringLiteral("EXCEPTION")).isEmpty())
        << build.log.join('\n').toStdString();
    expectValidOoxml(path);
}

// A photoset's layout sets its rows: "12" is one picture, then two side by side; a layout that does not
// fit its photos leaves them one under another.
TEST(Builder, APhotosetInTheRowsOfItsLayout) {
    for (const auto& [layout, wanted] : {std::pair{"12", "{2 [(/two)(/three)]}"}, std::pair{"22", ""}}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("set.docx");
        const std::string posts =
            QStringLiteral(
                R"([{"type":"photo","timestamp":1420225200,"post_url":"https://b.example/1","summary":"Set",
            "photoset_layout":"%1","photos":[{"caption":"one","original_size":{"url":"https://example.org/red.png"}},
            {"caption":"two","original_size":{"url":"https://example.org/red2.png"}},
            {"caption":"three","original_size":{"url":"https://example.org/red3.png"}}]}])")
                .arg(QLatin1String(layout))
                .toStdString();
        Build build;
        build.run({page(posts.c_str())}, path);
        ASSERT_TRUE(build.result.saved);
        const QString body = bodyWithTables(packagePart(path, "word/document.xml"));
        EXPECT_EQ(body.contains(QLatin1String("{")), *wanted != 0) << layout << body.toStdString();
        if (*wanted) {
            EXPECT_TRUE(body.contains(QLatin1String(wanted))) << layout << body.toStdString();
        }
        EXPECT_TRUE(build.log.filter(QStringLiteral("EXCEPTION")).isEmpty())
            << build.log.join('\n').toStdString();
    }
}

TEST(Builder, AQuotePostsMarksOpenItsFirstParagraphAndCloseItsLast) {
    QTemporaryDir dir;
    const QString path = dir.filePath("quote.docx");
    Build build;
    build.run({page(R"([{"type":"quote","timestamp":1420239600,"post_url":"https://b.example/5","summary":"Q",
                         "text":"<p>One</p>\n<p>Two <i>and</i></p> ","source":""}])")},
              path);
    ASSERT_TRUE(build.result.saved);
    EXPECT_EQ(texts(readDocx(path)), QStringList({"H1|2015 - 01", "H2|Q - 02.01.2015 23:00", "|\"One",
                                                  "|Two and\"", "|(https://b.example/5)"}));
}

TEST(Builder, APartOfAPostThatCannotBeReadIsNamedAndLeftOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.docx");
    std::vector<Json> pages;
    pages.push_back(page(R"([
      {"type":"text","timestamp":1420232400,"post_url":"https://b.example/3","title":"Never","body":"<p>x</p>"},
      {"type":"text","timestamp":1420228800,"post_url":"https://b.example/2","title":{"not":"text"},"body":"<p>y</p>"},
      {"type":"text","timestamp":1420225200,"post_url":"https://b.example/1","title":"Kept","body":"<p>z</p>"}
    ])"));
    Build build;
    build.run(pages, path);
    EXPECT_TRUE(build.result.saved);
    EXPECT_TRUE(build.result.buildError.isEmpty()) << build.result.buildError.toStdString();
    // The post is in the book without its title (named by its first words, as an untitled post is); the
    // book goes on.
    EXPECT_EQ(build.result.unreadable,
              QStringList({"https://b.example/2: the value at title is not a text"}));
    EXPECT_EQ(texts(readDocx(path)),
              QStringList({"H1|2015 - 01", "H2|Kept - 02.01.2015 19:00", "|z", "|(https://b.example/1)",
                           "H2|y - 02.01.2015 20:00", "|y", "|(https://b.example/2)",
                           "H2|Never - 02.01.2015 21:00", "|x", "|(https://b.example/3)"}));

    // A target that cannot be written: no document, the reason given.
    Build failing;
    DocumentBuilder::Hooks hooks;
    failing.result =
        DocumentBuilder(failing.pictures, hooks).createWordDocument(dir.filePath("no/such/x.docx"), pages, 3);
    EXPECT_FALSE(failing.result.saved);
    EXPECT_TRUE(failing.result.saveError.contains("no/such/x.docx"))
        << failing.result.saveError.toStdString();
}

// Pictures that a thread of the fetch's own stores into the package every `interval`, as a fast line
// brings them; nothing is taken from it, so the walk never waits for them.
class StreamingPictures : public FakePictures {
public:
    explicit StreamingPictures(std::chrono::microseconds interval) : interval_(interval) {}
    std::unique_ptr<PictureFetch> prefetch(const QStringList&, PictureStore& store) override {
        return std::make_unique<Stream>(store, interval_);
    }

private:
    class Stream : public PictureFetch {
    public:
        Stream(PictureStore& store, std::chrono::microseconds interval) {
            thread_.reset(QThread::create([this, &store, interval] {
                for (int i = 0; !stop_; ++i) {
                    QByteArray bytes = QByteArray("\x89PNG\r\n\x1A\n") + QByteArray::number(i);
                    try {
                        store.store(bytes, QStringLiteral("png"));
                    } catch (const std::exception&) {
                    }
                    if (i == 0)
                        firstStored_.release();
                    std::this_thread::sleep_for(interval);
                }
            }));
            thread_->start();
            // At least one picture has come in before the build goes on, however busy the machine.
            firstStored_.acquire();
        }
        ~Stream() override {
            stop_ = true;
            thread_->wait();
        }
        bool brings(const QString&) const override { return false; }
        Picture take(const QString& address) override {
            throw PictureError("not here: " + address.toStdString());
        }
        PictureProgress progress() const override { return {}; }

    private:
        std::atomic<bool> stop_ = false;
        QSemaphore firstStored_;
        std::unique_ptr<QThread> thread_;
    };
    std::chrono::microseconds interval_;
};

std::vector<Json> numberedPosts(int count, const QString& body = QStringLiteral("<p>Text</p>")) {
    std::string posts = "[";
    for (int i = count; i-- > 0;) {
        Json post = {{"type", "text"},
                     {"timestamp", 1420218000 + 3600 * i},
                     {"post_url", "https://b.example/" + std::to_string(i)},
                     {"title", "Post " + std::to_string(i)},
                     {"body", body.toStdString()}};
        posts += post.dump() + (i > 0 ? "," : "]");
    }
    std::vector<Json> pages;
    pages.push_back(page(posts.c_str()));
    return pages;
}

TEST(Builder, StoppedWhilePicturesStreamInLeavesNothing) {
    // Stopped at post 100 of 200 while a picture arrives every 0.2 ms: the fetching stops before the
    // package it writes into goes.
    const std::vector<Json> pages = numberedPosts(200);
    for (int run = 0; run < 20; ++run) {
        QTemporaryDir dir;
        StreamingPictures pictures(std::chrono::microseconds(200));
        int steps = 0;
        DocumentBuilder::Hooks hooks;
        hooks.progressStep = [&] {
            if (++steps == 100)
                throw Cancelled();
        };
        const DocumentBuilder::Result result =
            DocumentBuilder(pictures, hooks).createWordDocument(dir.filePath("book.docx"), pages, 200);
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.saved);
        EXPECT_TRUE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "run " << run;
    }
}

// A device that takes so many bytes and then fails, as a full disk does.
class FailDevice : public QBuffer {
public:
    explicit FailDevice(qint64 room) : room_(room) {}

protected:
    qint64 writeData(const char* data, qint64 size) override {
        if (written_ + size > room_) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        written_ += size;
        return QBuffer::writeData(data, size);
    }

private:
    qint64 room_;
    qint64 written_ = 0;
};

TEST(Builder, ADeviceThatFailsEndsTheBuildWithItsReason) {
    // Wherever the writing fails (a picture, the body, the archive's directory), nothing is reported
    // saved and the device's reason is given.
    const std::vector<Json> pages =
        numberedPosts(300, QStringLiteral("<p>") + QString(400, u'x') +
                               "</p><p><img src=\"https://example.org/red.png\"></p>");
    const auto build = [&](QIODevice& device) {
        FakePictures pictures;
        DocumentBuilder::Hooks hooks;
        hooks.frontMatter = false;
        device.open(QIODevice::ReadWrite);
        return DocumentBuilder(pictures, hooks).createWordDocument(device, "full.docx", pages, 300);
    };
    QBuffer whole;
    const DocumentBuilder::Result saved = build(whole);
    ASSERT_TRUE(saved.saved) << saved.saveError.toStdString();
    const qint64 size = whole.size();
    ASSERT_GT(size, 20000);
    for (const qint64 room : {qint64(0), qint64(1000), size / 2, size - 100}) {
        FailDevice device(room);
        const DocumentBuilder::Result result = build(device);
        EXPECT_FALSE(result.saved) << room;
        EXPECT_FALSE(result.cancelled) << room;
        EXPECT_EQ(result.saveError, "cannot write full.docx: No space left on device") << room;
    }
}

TEST(Builder, SavedWhilePicturesStreamInIsComplete) {
    // The save stops the fetching before it takes the archive: what came in is whole.
    QTemporaryDir dir;
    StreamingPictures pictures(std::chrono::microseconds(200));
    DocumentBuilder::Hooks hooks;
    const QString path = dir.filePath("book.docx");
    const DocumentBuilder::Result result =
        DocumentBuilder(pictures, hooks).createWordDocument(path, numberedPosts(200), 200);
    ASSERT_TRUE(result.saved) << result.saveError.toStdString();
    QProcess list;
    list.start("unzip", {"-l", path});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QString listing = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listing.contains("word/media/image1.png")) << listing.toStdString();
    expectValidOoxml(path);
}

// Posts of three months, newest first on one page, of bodies long enough to fill pages: each post a
// title "Month post n" (one untitled, named by its summary), paragraphs of varying number.
std::vector<Json> monthsOfPosts() {
    QJsonArray posts;
    const QString words =
        QStringLiteral("the quiet harbour wakes slowly while boats drift past the old stone pier ");
    int n = 0;
    for (int month = 1; month <= 3; ++month) {
        for (int day = 1; day <= 7; ++day, ++n) {
            QJsonObject post;
            post["type"] = "text";
            post["timestamp"] = QDateTime(QDate(2015, month, day), QTime(10, 0), Qt::UTC).toSecsSinceEpoch();
            post["post_url"] = QStringLiteral("https://b.example/%1").arg(n);
            if (n == 9)
                post["summary"] = "A walk along the quiet harbour at dawn with friends and a camera in hand";
            else
                post["title"] = QStringLiteral("%1 post %2").arg(QLocale::c().monthName(month)).arg(day);
            QString body;
            for (int p = 0; p < (n * 7) % 11 + 1; ++p)
                body += QStringLiteral("<p>") + words.repeated((n + p) % 5 + 1) + QStringLiteral("</p>");
            post["body"] = body;
            posts.prepend(post);
        }
    }
    Json page;
    const QJsonObject document{{"meta", QJsonObject{{"status", 200}}},
                               {"response", QJsonObject{{"posts", posts}}}};
    EXPECT_TRUE(parseJson(QJsonDocument(document).toJson().toStdString(), page));
    return {page};
}

TEST(Book, PagesAsLibreOfficeLaysThemOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath("book.docx");
    Build build;
    build.frontMatter = true;
    build.run(monthsOfPosts(), path);
    ASSERT_TRUE(build.result.saved);
    const QStringList pages = renderedPages(path);
    ASSERT_GE(pages.size(), 10);
    const auto lines = [&](int page) {
        QStringList out;
        for (const QString& line : pages[page].split(u'\n'))
            if (!line.trimmed().isEmpty())
                out << line.trimmed();
        return out;
    };
    // The title page shows no page number; every other page its own at its foot.
    EXPECT_TRUE(pages[0].contains("name-only"));
    EXPECT_FALSE(
        pages[0].contains(QRegularExpression(R"(^\s*\d+\s*$)", QRegularExpression::MultilineOption)));
    for (int page = 1; page < pages.size(); ++page)
        EXPECT_EQ(lines(page).last(), QString::number(page + 1)) << pages[page].toStdString();

    // Each entry of the contents: its text, a dotted leader and a page number, the page on which its
    // heading stands.
    const QRegularExpression entry(R"(^(.+?)\s*\.{3,}[\s.]*(\d+)$)");
    const QRegularExpression postHeading(R"( - \d\d\.\d\d\.\d{4} \d\d:\d\d$)");
    int entries = 0, lastContentsPage = 0;
    QString wrapped; // the start of an entry that goes on in the next line
    for (int page = 1; page < pages.size() && lines(page).first() != "2015 - 01"; ++page) {
        lastContentsPage = page;
        const QStringList shown = lines(page);
        for (const QString& line : shown.mid(0, shown.size() - 1)) { // the page number at the foot aside
            const QRegularExpressionMatch m = entry.match(line);
            if (!m.hasMatch()) {
                if (line != "Contents")
                    wrapped += line + u' ';
                continue;
            }
            ++entries;
            const QString heading = wrapped + m.captured(1);
            wrapped.clear();
            int found = -1;
            for (int body = lastContentsPage + 1; body < pages.size() && found < 0; ++body)
                if (lines(body).join(u' ').contains(heading))
                    found = body;
            EXPECT_EQ(m.captured(2).toInt(), found + 1) << heading.toStdString();
        }
    }
    EXPECT_EQ(entries, 21 + 3);
    // An untitled post by its first words, cut on a whole word.
    EXPECT_TRUE(lines(1).join(u' ').contains(
        QString::fromUtf8("A walk along the quiet harbour at dawn with friends and a… - 03.02.2015 10:00")))
        << pages[1].toStdString();

    // Each month begins a page; no heading stands alone at a page's foot.
    for (int page = lastContentsPage + 1; page < pages.size(); ++page) {
        const QStringList shown = lines(page);
        for (const char* month : {"2015 - 01", "2015 - 02", "2015 - 03"})
            if (shown.contains(month)) {
                EXPECT_EQ(shown.first(), month) << page;
            }
        ASSERT_GE(shown.size(), 2);
        EXPECT_FALSE(shown[shown.size() - 2].contains(postHeading)) << pages[page].toStdString();
    }
}

TEST(Book, TitlePageHeadingsAndPostsInTheirShape) {
    // The blog's title and description from the service's information where the pages carry none, the
    // avatar above them; an untitled post by its summary; a post that opens with a picture, a reblog's
    // picture, the closing address.
    const auto build = [](const QString& avatar, const QString& path) {
        Build b;
        b.frontMatter = true;
        EXPECT_TRUE(parseJson(R"({"name":"x","title":"From info","description":"<p>About</p>"})", b.blog));
        b.avatar = avatar;
        b.run({page(R"([
          {"type":"text","timestamp":1420300000,"post_url":"https://b.example/2","summary":"Only words here",
           "body":"<blockquote><p><img src=\"https://example.org/red.png\"></p><p>quoted</p></blockquote>"},
          {"type":"text","timestamp":1420218000,"post_url":"https://b.example/1","title":"Opens with a picture",
           "body":"<p><img src=\"https://example.org/red.png\"></p><h1>one</h1><h2>two</h2><h3>three</h3>"}
        ])")},
              path);
        EXPECT_TRUE(b.result.saved);
        return b;
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("book.docx");
    const Build b = build(QStringLiteral("https://example.org/red-avatar.png"), path);
    const QString xml = QString::fromUtf8(packagePart(path, "word/document.xml"));
    QStringList paragraphs;
    const QRegularExpression paragraph(R"(<w:p>.*?</w:p>)");
    for (auto it = paragraph.globalMatch(xml); it.hasNext();)
        paragraphs << it.next().captured(0);
    const auto textOf = [](const QString& p) {
        QString text;
        const QRegularExpression t(R"(<w:t[^>]*>([^<]*)</w:t>)");
        for (auto it = t.globalMatch(p); it.hasNext();)
            text += it.next().captured(1);
        return text;
    };
    const auto find = [&](const QString& text) {
        for (int i = 0; i < paragraphs.size(); ++i)
            if (textOf(paragraphs[i]) == text)
                return i;
        return -1;
    };
    // The avatar first, then the title at its style's size (no size of the run's own), the description.
    ASSERT_GE(paragraphs.size(), 3);
    EXPECT_TRUE(paragraphs[0].contains("<w:drawing>"));
    EXPECT_TRUE(paragraphs[1].contains(R"(<w:pStyle w:val="Title"/>)"));
    EXPECT_EQ(textOf(paragraphs[1]), "From info");
    EXPECT_FALSE(paragraphs[1].contains("<w:sz "));
    EXPECT_EQ(textOf(paragraphs[2]), "About");
    // No page number on the title page.
    EXPECT_TRUE(xml.contains(R"(<w:footerReference w:type="first" r:id="rId5"/>)"));
    EXPECT_TRUE(xml.contains("<w:titlePg/>"));
    EXPECT_FALSE(packagePart(path, "word/footer2.xml").contains("PAGE"));
    // The untitled post by its summary, in the contents and its heading.
    EXPECT_EQ(xml.count("Only words here - 03.01.2015 15:46"), 2);
    // Nothing empty: a heading goes straight on with the picture its post opens with; the reblog's
    // picture is indented with its quotation, not centred.
    for (const QString& p : paragraphs)
        EXPECT_TRUE(!textOf(p).isEmpty() || p.contains("<w:drawing>")) << p.toStdString();
    const int opens = find("Opens with a picture - 02.01.2015 17:00");
    ASSERT_GT(opens, 0);
    EXPECT_TRUE(paragraphs[opens + 1].contains("<w:drawing>"));
    const int quoted = find("quoted");
    ASSERT_GT(quoted, 0);
    EXPECT_TRUE(paragraphs[quoted - 1].contains("<w:drawing>"));
    EXPECT_TRUE(paragraphs[quoted - 1].contains(R"(<w:ind w:left="567"/>)"));
    EXPECT_FALSE(paragraphs[quoted - 1].contains(R"(<w:jc w:val="center"/>)"));
    // The address that closes a post, small and grey.
    const int address = find("(https://b.example/1)");
    ASSERT_GT(address, 0);
    EXPECT_TRUE(paragraphs[address].contains(R"(<w:color w:val="808080"/><w:sz w:val="18"/>)"));
    EXPECT_FALSE(paragraphs[address].contains("<w:b/>"));
    // Body headings below the post's title, each larger than the next.
    const QString styles = QString::fromUtf8(packagePart(path, "word/styles.xml"));
    const auto styleSize = [&](const QString& id) {
        const QRegularExpression size(
            QStringLiteral(R"re(w:styleId="%1">.*?<w:sz w:val="(\d+)"/>)re").arg(id));
        return size.match(styles).captured(1).toInt();
    };
    const auto runSize = [&](const QString& text) {
        const QString p = paragraphs.value(find(text));
        const QRegularExpression size(R"re(<w:sz w:val="(\d+)"/>)re");
        const QRegularExpressionMatch own = size.match(p);
        const QRegularExpressionMatch style = QRegularExpression(R"re(<w:pStyle w:val="(\w+)"/>)re").match(p);
        return own.hasMatch() ? own.captured(1).toInt() : styleSize(style.captured(1));
    };
    EXPECT_GE(styleSize("Title"), 40);
    const int title = styleSize("Heading2"), h1 = runSize("one"), h2 = runSize("two"), h3 = runSize("three");
    EXPECT_TRUE(title > h1 && h1 > h2 && h2 > h3 && h3 > 22) << title << " " << h1 << " " << h2 << " " << h3;
    expectValidOoxml(path);

    // A blog without an avatar: nothing in its place, and nothing counted as lost.
    const QString without = dir.filePath("without.docx");
    const Build none = build(QStringLiteral("https://example.org/missing-avatar.png"), without);
    EXPECT_EQ(none.result.picturesMissing, 0);
    EXPECT_TRUE(none.log.filter("avatar").isEmpty());
    const QString noAvatar = QString::fromUtf8(packagePart(without, "word/document.xml"));
    EXPECT_TRUE(noAvatar.indexOf("From info") < noAvatar.indexOf("<w:drawing>"));
}

// The pages of a fixture of the real service, parsed.
Json fixturePage(const char* file) {
    QFile f(QStringLiteral(VELLUMO_FIXTURES_DIR "/") + QLatin1String(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    Json document;
    EXPECT_TRUE(parseJson(f.readAll().toStdString(), document)) << file;
    return document;
}

TEST(Builder, TheSamePostsGiveTheSameDocumentText) {
    // The document's text of the real pages and of the sample blog, byte for byte as recorded: a
    // change of the code behind the builder's operations must not change what they write. A change
    // meant to change the document records its text's digests anew: VELLUMO_RECORD_DOCUMENTS=1.
    QFile sample(QStringLiteral(VELLUMO_SAMPLE_BLOGS_DIR "/vellumo-sample/posts.json"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    Json samplePage;
    ASSERT_TRUE(parseJson(
        R"({"meta":{"status":200},"response":{"blog":{"name":"vellumo-sample","title":"vellumo sample blog"},"posts":)" +
            sample.readAll().toStdString() + "}}",
        samplePage));
    const std::vector<std::pair<const char*, std::vector<Json>>> books = {
        {"real-pages", {fixturePage("posts-page-2019.json"), fixturePage("posts-page-2016.json")}},
        {"sample-blog", {samplePage}},
    };
    // Beside the fixtures of the real service.
    QFile recordFile(QStringLiteral(VELLUMO_FIXTURES_DIR "/../document-text.sha256"));
    QMap<QString, QString> recorded;
    if (recordFile.open(QIODevice::ReadOnly))
        for (const QByteArray& line : recordFile.readAll().split('\n'))
            if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
                recorded[QString::fromLatin1(parts[1])] = QString::fromLatin1(parts[0]);
    recordFile.close();
    QString record;
    for (const auto& [name, pages] : books) {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.docx");
        Build build;
        build.frontMatter = true;
        build.run(pages, path);
        ASSERT_TRUE(build.result.saved) << name;
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(packagePart(path, "word/document.xml"), QCryptographicHash::Sha256)
                .toHex());
        record += digest + u' ' + QLatin1String(name) + u'\n';
        if (!qEnvironmentVariableIsSet("VELLUMO_RECORD_DOCUMENTS")) {
            EXPECT_EQ(digest, recorded.value(QLatin1String(name)))
                << name
                << ": the document's text changed; if meant, record it with VELLUMO_RECORD_DOCUMENTS=1";
        }
    }
    if (qEnvironmentVariableIsSet("VELLUMO_RECORD_DOCUMENTS")) {
        ASSERT_TRUE(recordFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        recordFile.write(record.toLatin1());
    }
}

TEST(Builder, RealPagesGiveADocumentLibreOfficeOpens) {
    const std::vector<Json> pages = {fixturePage("posts-page-2019.json"),
                                     fixturePage("posts-page-2016.json")};
    QTemporaryDir dir;
    const QString path = dir.filePath("real.docx");
    Build build;
    build.frontMatter = true;
    build.run(pages, path);
    EXPECT_TRUE(build.result.buildError.isEmpty()) << build.result.buildError.toStdString();
    const QJsonObject read = readDocx(path);
    const QStringList all = texts(read);
    // A book: the blog's title, its days and number of posts, then the contents on a page of their own,
    // each entry a link to its heading and the number of the heading's page; the posts begin on a new
    // page.
    EXPECT_TRUE(all.first().startsWith("Title|")) << all.first().toStdString();
    EXPECT_TRUE(all.contains("Subtitle|19.06.2016 to 13.12.2019")) << all.mid(0, 5).join('\n').toStdString();
    EXPECT_TRUE(all.contains("Subtitle|40 posts"));
    const QJsonArray ps = read["paragraphs"].toArray();
    QStringList anchors, bookmarks, pageReferences;
    int firstHeading = -1;
    for (int i = 0; i < ps.size(); ++i) {
        const QJsonObject p = ps[i].toObject();
        for (const auto& link : p["links"].toArray())
            if (link.toObject()["address"].toString().startsWith('#'))
                anchors << link.toObject()["address"].toString().mid(1);
        if (p["style"] == "Heading 1" || p["style"] == "Heading 2") {
            if (firstHeading < 0)
                firstHeading = i;
            EXPECT_EQ(p["bookmarks"].toArray().size(), 1) << p["text"].toString().toStdString();
            bookmarks << p["bookmarks"].toArray()[0].toString();
        }
        for (const auto& field : p["fields"].toArray()) {
            EXPECT_FALSE(field.toString().contains("TOC")) << "a contents field shows its text as it stands";
            if (field.toString().contains("PAGEREF"))
                pageReferences << field.toString().split(' ', Qt::SkipEmptyParts).value(1);
        }
    }
    EXPECT_EQ(anchors, bookmarks);
    EXPECT_EQ(pageReferences, bookmarks);
    EXPECT_EQ(bookmarks.size(), 40 + all.filter(QRegularExpression("^H1\\|")).size());
    ASSERT_GE(firstHeading, 0);
    EXPECT_TRUE(ps[firstHeading].toObject()["page_break_before"].toBool());
    EXPECT_EQ(ps[firstHeading].toObject()["text"], "2016 - 06");
    EXPECT_TRUE(packagePart(path, "word/footer1.xml").contains(" PAGE "));
    EXPECT_TRUE(packagePart(path, "word/settings.xml").contains("updateFields"));
    EXPECT_GE(all.filter(QRegularExpression("^\\|\\(https?://[^)]+\\)$")).size(), 40);
    // What the real service sends as references reads as characters.
    const QRegularExpression reference("&#?[A-Za-z0-9]+;");
    EXPECT_TRUE(all.filter(reference).isEmpty()) << all.filter(reference).join('\n').toStdString();
    EXPECT_GE(all.filter(QString::fromUtf8("’")).size(), 20);
    EXPECT_FALSE(all.filter(QString::fromUtf8("✨")).isEmpty());
    expectValidOoxml(path);
    EXPECT_GT(build.pictures.fetched.size(), 20);
    for (const QString& address : build.pictures.fetched)
        EXPECT_TRUE(address.startsWith("http")) << address.toStdString();
    expectLibreOfficeOpens(path);
}

TEST(FullRun, SampleBlogCollectedAndWrittenThroughTheWindow) {
    Dialogs::reset();
    sample::Options options;
    options.blogsDir = VELLUMO_SAMPLE_BLOGS_DIR;
    sample::Service service(options);
    ASSERT_GT(service.start(0), 0);
    TtfVellumo::Options windowOptions;
    windowOptions.osLanguageCode = QStringLiteral("de");
    windowOptions.service = {QString::fromStdString(service.baseUrl()), QStringLiteral("key"),
                             QStringLiteral(".tumblr.com")};
    windowOptions.clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7)));
    TtfVellumo w(windowOptions);
    w.show();
    w.teBlogPrefix->setText("vellumo-sample");
    QTest::mouseClick(w.sbSearch, Qt::LeftButton);
    ASSERT_TRUE(Dialogs::shown().isEmpty());
    w.tePictureWidth->setText("abc");

    QTemporaryDir dir;
    const QString path = dir.filePath("Buch.docx");
    Dialogs::setNextFileName(dir.filePath("Buch"));
    bool busyWhileWriting = false;
    QTimer::singleShot(
        0, [&] { busyWhileWriting = !w.sbSearch->isEnabled() && QGuiApplication::overrideCursor(); });
    QTest::mouseClick(w.sbSaveWordDocument, Qt::LeftButton);
    ASSERT_GE(Dialogs::shown().size(), 2);
    EXPECT_EQ(Dialogs::shown()[0].text, "select filename of word-document");
    EXPECT_EQ(Dialogs::shown()[0].proposed, "vellumo-sample-Buch-20261212090507.docx");
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Offer),
              QStringList({"Die Word-Datei " + path + " wurde erstellt."}));
    EXPECT_TRUE(busyWhileWriting);
    EXPECT_TRUE(w.sbSearch->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    const QAbstractItemModel& log = *w.lbWordLog->model();
    EXPECT_EQ(log.rowCount(), 62);
    const auto exceptions = log.match(log.index(0, 0), Qt::DisplayRole, "EXCEPTION", -1, Qt::MatchContains);
    EXPECT_TRUE(exceptions.isEmpty()) << exceptions.front().data().toString().toStdString();
    EXPECT_EQ(log.index(0, 0).data().toString(), "01.01.2024 00:00: untitled-note"); // newest line first
    EXPECT_TRUE(log.index(61, 0).data().toString().endsWith(                         // the oldest post last
        ": pinkguacamole-it-is-hard-to-find-books-written"));
    EXPECT_EQ(w.pgWordDocument->value(), 62);

    const QJsonObject read = readDocx(path);
    const QJsonArray ps = read["paragraphs"].toArray();
    int months = 0, titles = 0, closing = 0, bullets = 0, bold = 0, italic = 0, breaks = 0, pictures = 0;
    for (const auto& value : ps) {
        const QJsonObject p = value.toObject();
        const QString text = p["text"].toString();
        months += p["style"] == "Heading 1";
        if (p["style"] == "Heading 2") {
            ++titles;
            EXPECT_TRUE(
                QRegularExpression("(^| - )\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$").match(text).hasMatch())
                << text.toStdString();
        }
        if (text.startsWith("(https://vellumo-sample.tumblr.com/post/") && text.endsWith(")")) {
            ++closing;
            EXPECT_EQ(p["links"].toArray().size(), 1);
        }
        bullets += p["bullet"].toBool();
        for (const auto& run : p["runs"].toArray()) {
            bold += run.toObject()["bold"].toBool();
            italic += run.toObject()["italic"].toBool();
            breaks += run.toObject()["breaks"].toInt();
        }
        for (const auto& picture : p["pictures"].toArray()) {
            if (p == ps.first().toObject()) {
                // The blog's avatar above the title page's title, served by the service.
                EXPECT_EQ(picture.toObject()["cx"].toInteger(), 4 * 360000);
                continue;
            }
            ++pictures;
            EXPECT_EQ(picture.toObject()["cx"].toInteger(), 8 * 360000); // "abc" is no number: 8 cm
        }
    }
    EXPECT_EQ(closing, 62);
    EXPECT_GE(months, 25);
    EXPECT_GE(titles, 45);
    EXPECT_GE(bullets, 5);
    EXPECT_GT(bold, 5);
    EXPECT_GT(italic, 5);
    EXPECT_GT(breaks, 2);
    EXPECT_GT(pictures, 20);
    EXPECT_EQ(read["language"].toString(), "de-DE"); // the interface's language
    const QRegularExpression reference("&#?[A-Za-z0-9]+;");
    QStringList listMarks;
    for (const auto& value : ps) {
        const QJsonObject p = value.toObject();
        EXPECT_FALSE(reference.match(p["text"].toString()).hasMatch()) << p["text"].toString().toStdString();
        if (!p["numbering"].isNull())
            listMarks << p["numbering"].toString().section(u':', 0, 0);
    }
    EXPECT_GE(listMarks.count("bullet"), 5);
    EXPECT_GE(listMarks.count("decimal"), 3); // numbered lists are numbered
    EXPECT_TRUE(std::any_of(ps.begin(), ps.end(), [](const auto& p) {
        return p.toObject()["text"].toString().contains("Ωμέγα") ||
               p.toObject()["text"].toString().contains("Το ελληνικό αλφάβητο");
    }));
    expectValidOoxml(path);
    expectLibreOfficeOpens(path);
    service.stop();
}

} // namespace
