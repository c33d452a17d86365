// The conversion of a post's HTML into paragraphs and runs: the tokenizer that cuts the text at its
// tags, the one reader of a tag, and what each tag does to the paragraphs, lists, tables and links.
#include "documentwriters.h"

#include "collect/jsonvalue.h"
#include "collect/npfblocks.h"
#include "collect/posttypes.h"
#include "util/addresses.h"
#include "util/cancellation.h"
#include "util/htmltokens.h"
#include "util/xmlstring.h"
#include "util/zelkorclasses.h"

#include <QRegularExpression>

using namespace word;

namespace {

using html::Attribute;
using html::attributeOf;

const Attribute classAttribute("class");

// A whole number in the attribute, as a browser reads it ("3", " -2 "), or nothing.
std::optional<int> numberAttribute(const QString& command, const Attribute& attribute) {
    const std::optional<QString> text = attributeOf(command, attribute);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int number = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// The colours of the service's editor, as its legacy HTML names them ("npf_color_joey"), in the
// document's blue-green-red order; wdColorAutomatic for any other class.
uint32_t editorColour(const QString& classes) {
    static const std::pair<QStringView, uint32_t> colours[] = {
        {u"npf_color_joey", 0x3049FF},     // red
        {u"npf_color_monica", 0x008AFF},   // orange
        {u"npf_color_phoebe", 0x3AD7E8},   // yellow
        {u"npf_color_ross", 0x35CF00},     // green
        {u"npf_color_rachel", 0xFFB800},   // blue
        {u"npf_color_chandler", 0xFF5C7C}, // purple
        {u"npf_color_niles", 0xCE62FF},    // pink
    };
    if (!classes.contains(u"npf_color_"))
        return wdColorAutomatic;
    for (const QString& name : classes.split(u' ', Qt::SkipEmptyParts))
        for (const auto& [known, colour] : colours)
            if (name == known)
                return colour;
    return wdColorAutomatic;
}

// A "color" in a style attribute, as "#rrggbb" or "#rgb", in the document's blue-green-red order;
// wdColorAutomatic where there is none.
uint32_t styleColour(const QString& style) {
    static const QRegularExpression colour(
        QStringLiteral(R"((?:^|;)\s*color\s*:\s*#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})\s*(?:;|$))"));
    if (!style.contains(u"color"))
        return wdColorAutomatic;
    const QRegularExpressionMatch match = colour.match(style);
    if (!match.hasMatch())
        return wdColorAutomatic;
    QString hex = match.captured(1);
    if (hex.size() == 3)
        hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    const uint32_t rgb = hex.toUInt(nullptr, 16);
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

} // namespace

// ---- HTML conversion

struct DocumentWriters::Conversion {
    QString wordString;
    QString Data;
    QString previousData;
    bool beginOfParagraph = true;
    bool spaceBefore = false; // white space stood between the last run written and the next one
    CharFormat spaceFormat;   // the format where that white space stood
    // A run's format is what the elements open around it give, as a browser computes it: an end tag
    // ends its own element, not a format that an outer one still holds.
    bool baseBold = false;    // the whole text's (a quote post's)
    bool baseItalic = false;  // the whole text's
    int isBold = 0;           // how many "b" and "strong" are open
    int isItalic = 0;         // how many "i" and "em" are open
    bool headingBold = false; // inside a heading that is set in bold
    int underline = 0;
    int strike = 0;
    std::vector<int> verticals;        // the open "sup" (1) and "sub" (-1), the innermost last
    std::vector<uint32_t> spanColours; // of each open "span" (wdColorAutomatic: none), innermost last
    bool chat = false;                 // in a paragraph of a chat ("npf_chat"), set in the monospace face
    std::vector<bool> divs; // the open "div", innermost last: whether it is a row of pictures ("npf_row")
    int small = 0;          // how many "small" are open
    int code = 0;           // how many "code" are open
    int pre = 0;            // how many "pre" are open: their white space is kept
    int quoteLevel = 0;
    int style = wdStyleNormal; // of the paragraphs the text opens

    // The lists open at this point of the text, the innermost last, each with its item paragraphs.
    struct List {
        bool numbered = false;
        std::optional<int> start; // "start": the first item's number
        bool reversed = false;    // counting down
        NumberedList::Format format = NumberedList::Decimal;
        std::vector<word::Paragraph> items;
        std::vector<std::optional<int>> values; // each item's own number ("value"), if it has one
    };
    std::vector<List> lists;
    // The tables open at this point, the innermost last.
    struct Table {
        std::shared_ptr<TableShape> shape;
        std::size_t partsBefore = 0; // the document's table parts waiting when it began
        bool rowOpen = false;
        bool cellOpen = false;
        int cellsInRow = 0;              // columns the row's cells span so far
        std::shared_ptr<bool> rowHeader; // of the open row
        bool rowOfHeaderCells = true;    // every cell of the open row a "th"
        bool inHead = false;             // inside "thead"
        bool bodyBegun = false;          // a row that is no header row came: no more header rows
        bool headerCell = false;         // the open cell is a "th"
        std::vector<List> lists;         // lists around the table, back after it
    };
    std::vector<Table> tables;
    int linkStart = -1; // where the first run inside the open link begins
    bool inLink = false;
    QString linkReference; // the address of the open link, or empty
    float fontSize = 0;    // points, of the text's runs
    // Line breaks not yet written: they are, before the next run of their paragraph; at the
    // paragraph's end they go, as a browser shows no empty line there.
    int pendingBreaks = 0;
};

void DocumentWriters::commandPAction(Conversion& c) {
    inCell(c);
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(QString());
    paragraph.Range().SetStyle(c.style);
    paragraph.Format().SetQuoteLevel(c.quoteLevel);
    state_.fWordParagraph = paragraph;
    c.beginOfParagraph = true;
    c.spaceBefore = false;
}

void DocumentWriters::headingStart(Conversion& c, int level) {
    static const int styles[] = {wdStyleHeading3, wdStyleHeading4, wdStyleHeading5,
                                 wdStyleHeading6, wdStyleHeading6, wdStyleHeading6};
    commandPActionEnd(c);
    if (level == 2) {
        commandH2Action(c); // bold and larger
    } else {
        commandPAction(c);
    }
    state_.fWordParagraph->SetStyle(styles[level - 1]);
    state_.fWordParagraph->Format().SetKeepWithNext(true);
}

void DocumentWriters::headingEnd(Conversion& c, int level) {
    if (level == 2)
        commandH2ActionEnd(c);
    else
        commandPActionEnd(c);
}

void DocumentWriters::commandPActionEnd(Conversion& c) {
    // A browser shows no line for the break that ends a paragraph, but each break before it makes a
    // line, empty or not: "<p><br></p>" is one empty line.
    if (state_.fWordParagraph && c.pendingBreaks > 0) {
        if (c.pendingBreaks > 1)
            state_.fWordParagraph->Range().InsertAfter(QString(c.pendingBreaks - 1, QChar(0x000B)));
        if (state_.fWordParagraph->data().text.isEmpty())
            state_.fWordParagraph->Format().SetEmptyLine(true);
    }
    c.pendingBreaks = 0;
    if (!state_.fWordParagraph)
        return;
    state_.fWordParagraph->Range().InsertParagraphAfter();
    state_.fWordParagraph.reset();
    c.beginOfParagraph = true;
}

void DocumentWriters::commandH2Action(Conversion& c) {
    commandPAction(c);
    c.headingBold = true;
    c.fontSize += 2;
}

void DocumentWriters::commandH2ActionEnd(Conversion& c) {
    c.headingBold = false;
    c.fontSize -= 2;
    commandPActionEnd(c);
}

CharFormat DocumentWriters::runFormat(const Conversion& c) const {
    CharFormat format;
    format.italic = format.italicBi = c.baseItalic || c.isItalic > 0;
    format.bold = format.boldBi =
        c.baseBold || c.isBold > 0 || c.headingBold || (!c.tables.empty() && c.tables.back().headerCell);
    format.color = wdColorAutomatic;
    for (auto colour = c.spanColours.rbegin(); colour != c.spanColours.rend(); ++colour)
        if (*colour != wdColorAutomatic) {
            format.color = *colour;
            break;
        }
    format.underline = c.underline > 0 ? wdUnderlineSingle : wdUnderlineNone;
    // The build's own size is the styles' to give (a caption's smaller, a title's larger); a size of
    // its own only where the text asks for one.
    const float size = c.small > 0                         ? std::max(6.0f, c.fontSize - 2)
                       : c.fontSize == state_.baseFontSize ? 0.0f
                                                           : c.fontSize;
    format.size = format.sizeBi = size;
    format.strike = c.strike > 0;
    format.vertical = c.verticals.empty() ? 0 : c.verticals.back();
    format.monospace = c.code > 0 || c.pre > 0 || c.chat;
    return format;
}

void DocumentWriters::writeRun(Conversion& c) {
    if (c.pendingBreaks > 0) {
        state_.fWordParagraph->Range().InsertAfter(QString(c.pendingBreaks, QChar(0x000B)));
        c.pendingBreaks = 0;
    }
    Range range = state_.fWordParagraph->Range();
    // Joined with one space only where the HTML has white space between the runs, as a browser
    // shows it, in the format that the white space had; never at a tag's edge ("H<sub>2</sub>O").
    const CharFormat format = runFormat(c);
    const bool space = !c.beginOfParagraph && c.spaceBefore;
    const bool spaceApart = space && !(c.spaceFormat == format);
    if (space)
        range.InsertAfter(QStringLiteral(" ")); // the run follows in the same format: as one insert
    range.InsertAfter(c.Data);
    c.beginOfParagraph = false;
    Selection& s = selection();
    s.EndKey(wdStory);
    const int length = static_cast<int>(c.Data.size());
    if (spaceApart) {
        s.MoveLeft(wdCharacter, length + 1, wdExtend);
        word::Font(state_.fWordDocument, s.Start(), s.Start() + 1).SetFormat(c.spaceFormat);
        s.EndKey(wdStory);
    }
    s.MoveLeft(wdCharacter, space && !spaceApart ? length + 1 : length, wdExtend);
    s.Font().SetFormat(format);
    if (space && !spaceApart)
        s.SetRange(s.Start() + 1, s.End()); // the run itself, as links anchor on it
    if (c.inLink && c.linkStart < 0)
        c.linkStart = s.Start();
}

void DocumentWriters::listStart(Conversion& c, bool numbered, const QString& command) {
    if (c.lists.empty()) {
        commandPAction(c); // the list's own paragraph before its items
    } else {
        // A list inside an item: the item's paragraph ends, the inner items follow one level deeper.
        commandPActionEnd(c);
    }
    Conversion::List list;
    list.numbered = numbered;
    if (numbered) {
        static const Attribute start("start");
        static const Attribute reversed("reversed");
        static const QRegularExpression reversedAlone(QStringLiteral(R"((?:^|\s)reversed(?:\s|/|$))"),
                                                      QRegularExpression::CaseInsensitiveOption);
        static const Attribute type("type");
        list.start = numberAttribute(command, start);
        list.reversed = attributeOf(command, reversed).has_value() || reversedAlone.match(command).hasMatch();
        const QString kind = attributeOf(command, type).value_or(QString()).trimmed();
        list.format = kind == u"a"   ? NumberedList::LowerLetter
                      : kind == u"A" ? NumberedList::UpperLetter
                      : kind == u"i" ? NumberedList::LowerRoman
                      : kind == u"I" ? NumberedList::UpperRoman
                                     : NumberedList::Decimal;
    }
    c.lists.push_back(std::move(list));
    c.beginOfParagraph = true;
}

void DocumentWriters::listItem(Conversion& c, const QString& command) {
    commandPAction(c); // an item is a Normal paragraph of its own
    if (!c.lists.empty()) {
        static const Attribute value("value");
        c.lists.back().items.push_back(*state_.fWordParagraph);
        c.lists.back().values.push_back(numberAttribute(command, value));
    }
}

bool DocumentWriters::inEmptyListItem(const Conversion& c) const {
    return state_.fWordParagraph && !c.lists.empty() && !c.lists.back().items.empty() &&
           c.lists.back().items.back() == *state_.fWordParagraph &&
           state_.fWordParagraph->data().text.isEmpty();
}

void DocumentWriters::listEnd(Conversion& c) {
    if (c.lists.empty())
        return; // no list was opened in this text
    commandPActionEnd(c);
    const Conversion::List list = std::move(c.lists.back());
    c.lists.pop_back();
    const int level = std::min(static_cast<int>(c.lists.size()) + 1, maxListLevels);
    // The items' numbers as a browser counts them: from the start (for a reversed list the number of
    // items), up or down, and on from an item's own value. Items that count on by one share a
    // numbering; any other step begins a numbering of its own at that item's number.
    int number = list.start.value_or(list.reversed ? static_cast<int>(list.items.size()) : 1);
    int numbering = 0;
    int expected = 0;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const Paragraph& item = list.items[i];
        if (list.values[i])
            number = *list.values[i];
        if (list.numbered && (numbering == 0 || number != expected))
            numbering = state_.fWordDocument->AddNumberedList({list.format, number});
        expected = number + 1;
        number += list.reversed ? -1 : 1;
        try {
            ListFormat format = item.Range().ListFormat();
            if (numbering > 0)
                format.ApplyNumbering(numbering);
            else
                format.ApplyBulletDefault(wdWord10ListBehavior);
            format.SetListLevelNumber(level);
        } catch (const WordError&) {
            // one paragraph without its bullet; the others still get theirs
        }
    }
    c.beginOfParagraph = true;
}

void DocumentWriters::picture(Conversion& c, const QString& command) {
    const QString imgUrl = imageAddress(command);
    if (imgUrl.isEmpty())
        return;
    inCell(c);
    // In a table no wider than its column (as far as the table's columns are known by now).
    cellWidthPoints_ = 0;
    if (!c.tables.empty()) {
        const Conversion::Table& table = c.tables.back();
        const int columns = std::max({1, table.shape->columns, table.cellsInRow});
        cellWidthPoints_ = (textColumnPoints - table.shape->quoteLevel * quoteIndentPoints) / columns - 9;
    }
    static const Attribute alt("alt");
    createImageOf(imgUrl, c.linkReference, c.quoteLevel,
                  xmlStringToString(attributeOf(command, alt).value_or(QString())));
    cellWidthPoints_ = 0;
}

// ---- Tables: each part begins before the first paragraph that follows it and ends after the last
// paragraph before its end; content outside any cell gets one, as a browser shows it.

void DocumentWriters::tableStart(Conversion& c) {
    commandPActionEnd(c);
    Conversion::Table table;
    table.shape = std::make_shared<TableShape>();
    table.shape->quoteLevel = std::exchange(c.quoteLevel, 0); // the table is indented, not its cells
    table.partsBefore = state_.fWordDocument->waitingTableParts();
    table.lists = std::exchange(c.lists, {});
    state_.fWordDocument->BeginTablePart({TableMark::Table, table.shape, {}, 1});
    c.tables.push_back(std::move(table));
    c.beginOfParagraph = true;
}

void DocumentWriters::rowStart(Conversion& c) {
    if (c.tables.empty())
        return;
    rowEnd(c);
    Conversion::Table& table = c.tables.back();
    table.rowOpen = true;
    table.cellsInRow = 0;
    table.rowOfHeaderCells = true;
    table.rowHeader = std::make_shared<bool>(false);
    state_.fWordDocument->BeginTablePart({TableMark::Row, table.shape, table.rowHeader, 1});
}

void DocumentWriters::cellStart(Conversion& c, bool header, const QString& command) {
    if (c.tables.empty())
        return;
    commandPActionEnd(c);
    cellEnd(c);
    if (!c.tables.back().rowOpen)
        rowStart(c);
    Conversion::Table& table = c.tables.back();
    static const Attribute colspan("colspan");
    const int span = std::clamp(numberAttribute(command, colspan).value_or(1), 1, 63);
    state_.fWordDocument->BeginTablePart({TableMark::Cell, table.shape, {}, span});
    table.cellOpen = true;
    table.cellsInRow += span;
    table.rowOfHeaderCells = table.rowOfHeaderCells && header;
    table.headerCell = header;
    c.beginOfParagraph = true;
}

void DocumentWriters::inCell(Conversion& c) {
    if (!c.tables.empty() && !c.tables.back().cellOpen)
        cellStart(c, false, QString());
}

void DocumentWriters::cellEnd(Conversion& c) {
    if (c.tables.empty() || !c.tables.back().cellOpen)
        return;
    while (!c.lists.empty())
        listEnd(c); // a list left open in the cell ends with it
    commandPActionEnd(c);
    Conversion::Table& table = c.tables.back();
    table.cellOpen = false;
    state_.fWordDocument->EndTablePart(TableMark::Cell);
    table.headerCell = false;
    c.beginOfParagraph = true;
}

void DocumentWriters::rowEnd(Conversion& c) {
    if (c.tables.empty())
        return;
    cellEnd(c);
    Conversion::Table& table = c.tables.back();
    if (!table.rowOpen)
        return;
    table.rowOpen = false;
    Document& document = *state_.fWordDocument;
    if (table.cellsInRow == 0) {
        document.DropWaitingTableParts(document.waitingTableParts() - 1); // a row without cells shows nothing
        return;
    }
    table.shape->columns = std::max(table.shape->columns, table.cellsInRow);
    // Rows at the top in "thead", or of "th" cells alone, are repeated on every page.
    *table.rowHeader = !table.bodyBegun && (table.inHead || table.rowOfHeaderCells);
    table.bodyBegun = !*table.rowHeader;
    document.EndTablePart(TableMark::Row);
}

void DocumentWriters::tableEnd(Conversion& c) {
    if (c.tables.empty())
        return;
    rowEnd(c);
    Conversion::Table table = std::move(c.tables.back());
    c.tables.pop_back();
    Document& document = *state_.fWordDocument;
    if (document.waitingTableParts() > table.partsBefore)
        document.DropWaitingTableParts(table.partsBefore); // a table without rows shows nothing
    else
        document.EndTablePart(TableMark::Table);
    c.quoteLevel = table.shape->quoteLevel;
    c.lists = std::move(table.lists);
    c.beginOfParagraph = true;
}

void DocumentWriters::linkStart(Conversion& c, const QString& command) {
    QString reference = command;
    GetNextStringPart(reference, u'"', false, true);
    if (!state_.fWordParagraph)
        commandPAction(c);
    const QString quoted = GetNextStringPart(reference, u'"', false, true);
    static const Attribute href("href");
    c.linkReference = xmlStringToString(attributeOf(command, href).value_or(quoted)).trimmed();
    c.inLink = true;
    c.linkStart = -1;
}

void DocumentWriters::linkEnd(Conversion& c) {
    if (state_.fWordParagraph && c.linkStart >= 0 && isWebOrMailAddress(c.linkReference)) {
        try {
            const Range anchor(state_.fWordDocument, c.linkStart, state_.fWordDocument->storyEnd());
            const QString shown = anchor.Text();
            selection().Hyperlinks().Add(anchor, c.linkReference, c.linkReference,
                                         shown.contains(u'\r') ? QString() : shown, linkFrame());
        } catch (const std::exception&) {
            // the text stays, without its link
        }
    }
    c.linkReference.clear();
    c.inLink = false;
    c.linkStart = -1;
}

namespace {

// Inside "pre", line breaks and spaces are kept: marked before the text's white space is cleaned, and
// turned back when the runs are written.
constexpr char16_t preLineBreak = 0xE000;
constexpr char16_t preSpace = 0xE001;

bool startsTag(const QString& text, qsizetype at, QStringView name) {
    if (at + name.size() + 1 >= text.size() || text[at] != u'<')
        return false;
    if (QStringView(text).mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    const QChar next = text[at + 1 + name.size()];
    return next == u'>' || next.isSpace();
}

QString protectPreformatted(const QString& html) {
    // Most texts have no "pre": found from tag start to tag start (a search for a character is fast, a
    // search for text without regard to case is not).
    const auto anyPre = [&] {
        for (qsizetype open = 0; (open = html.indexOf(u'<', open)) >= 0; ++open)
            if (startsTag(html, open, u"pre"))
                return true;
        return false;
    };
    if (!anyPre())
        return html;
    QString out = html;
    for (qsizetype open = 0; (open = out.indexOf(u'<', open)) >= 0; ++open) {
        if (!startsTag(out, open, u"pre"))
            continue;
        qsizetype i = out.indexOf(u'>', open);
        if (i < 0)
            break;
        const qsizetype end = out.indexOf(QStringLiteral("</pre"), i, Qt::CaseInsensitive);
        const qsizetype stop = end < 0 ? out.size() : end;
        bool first = true; // a line break right after the tag is not part of the text
        for (++i; i < stop; ++i) {
            const char16_t c = out[i].unicode();
            if (c == u'\r') {
                out[i] = QChar(preSpace);
                out.remove(i--, 1);
                continue;
            }
            if (c == u'\n') {
                out[i] = QChar(preLineBreak);
                if (first)
                    out.remove(i--, 1);
            } else if (c == u' ') {
                out[i] = QChar(preSpace);
            }
            first = false;
        }
        open = stop;
    }
    return out;
}

QString preformattedText(QString text) {
    for (QChar& c : text) {
        if (c.unicode() == preLineBreak)
            c = QChar(0x000B);
        else if (c.unicode() == preSpace)
            c = u' ';
    }
    return text;
}

// One tag, read once for every step of the conversion: its name in lower case (a closing tag's with
// its "/", "p" and "/p"), whatever attributes it carries.
struct HtmlTag {
    QString name;
    QString command; // the tag's text as it is, for its attributes
    bool closing() const { return name.startsWith(u'/'); }
    bool is(QStringView opening) const { return name == opening; }
    bool closes(QStringView opening) const { return closing() && QStringView(name).mid(1) == opening; }
};

HtmlTag readTag(const QString& command) {
    qsizetype end = 1;
    while (end < command.size() && !command[end].isSpace() && command[end] != u'/')
        ++end;
    return {lowerAscii(command.left(end)), command};
}

} // namespace

void DocumentWriters::rule(Conversion& c) {
    commandPActionEnd(c);
    commandPAction(c);
    state_.fWordParagraph->Format().SetBottomRule(true);
    commandPActionEnd(c);
}

void DocumentWriters::createTextOf(const QString& xmlContentString, const TextOptions& options) {
    Conversion c;
    c.quoteLevel = options.quoteLevel;
    c.style = options.style;
    c.baseBold = options.bold;
    c.baseItalic = options.italic;
    // References are decoded piece by piece once the tags are cut, so "&lt;" never starts a tag.
    c.wordString = cleanWordString(protectPreformatted(xmlContentString));
    // Text that does not begin with a paragraph (of any case, with any attributes) is put into one.
    const auto beginsWithParagraph = [](const QString& text) {
        if (!text.startsWith(u'<'))
            return false;
        const qsizetype close = text.indexOf(u'>');
        return close > 0 && readTag(text.mid(1, close - 1)).is(u"p");
    };
    if (!c.wordString.isEmpty() && !beginsWithParagraph(c.wordString))
        c.wordString = QStringLiteral("<p>") + c.wordString + QStringLiteral("</p>");
    state_.fWordParagraph.reset();
    c.fontSize = state_.baseFontSize;

    QStringView rest(c.wordString);
    while (!rest.isEmpty()) {
        c.previousData = c.Data;
        const QString piece = html::takeText(rest).toString();
        int trailingBreaks = 0; // of preformatted text, after its run
        if (c.pre > 0) {
            c.Data = preformattedText(xmlStringToString(piece));
            // Line breaks at the end of a piece wait for the block's next text, as other breaks do: the
            // one that ends the block's last line shows no empty line in a browser, whatever tags
            // ("</code>") stand between it and the block's end.
            while (c.Data.endsWith(QChar(0x000B))) {
                c.Data.chop(1);
                ++trailingBreaks;
            }
            c.spaceBefore = false;
        } else {
            c.Data = xmlStringToString(trimControlCharacters(piece));
            if (!piece.isEmpty() && piece.front().unicode() <= 0x20 && !c.spaceBefore) {
                c.spaceBefore = true;
                c.spaceFormat = runFormat(c);
            }
        }
        if (rest.isEmpty() && !c.Data.isEmpty())
            commandPAction(c);
        if (!c.Data.isEmpty()) {
            if (!state_.fWordParagraph)
                commandPAction(c); // text outside any paragraph gets one of its own
            writeRun(c);
            c.spaceBefore = c.pre == 0 && piece.back().unicode() <= 0x20;
            c.spaceFormat = runFormat(c);
        }
        c.pendingBreaks += trailingBreaks;
        const QString command = html::takeTag(rest).toString();
        if (command.isEmpty())
            continue;
        const HtmlTag tag = readTag(command);
        const QStringView name = tag.name;
        html::skipRawText(name, rest);
        if (tag.is(u"div")) {
            // A row of pictures side by side ("npf_row"): a table without borders of one row, a cell
            // for each of its figures, each picture no wider than its cell.
            const bool row = attributeOf(command, classAttribute).value_or(QString()).contains(u"npf_row");
            c.divs.push_back(row);
            if (row) {
                tableStart(c);
                c.tables.back().shape->borderless = true;
                // Its columns known before its first picture is set: the figures up to its end.
                int figures = 0;
                QStringView ahead = rest;
                for (int depth = 1; depth > 0 && !ahead.isEmpty();) {
                    html::takeText(ahead);
                    const HtmlTag inner = readTag(html::takeTag(ahead).toString());
                    html::skipRawText(inner.name, ahead);
                    depth += inner.is(u"div") ? 1 : inner.closes(u"div") ? -1 : 0;
                    figures += depth == 1 && inner.is(u"figure") ? 1 : 0;
                }
                c.tables.back().shape->columns = std::max(1, figures);
                rowStart(c);
            }
        } else if (tag.closes(u"div")) {
            if (!c.divs.empty()) {
                if (c.divs.back() && !c.tables.empty() && c.tables.back().shape->borderless)
                    tableEnd(c);
                c.divs.pop_back();
            }
        } else if (!c.divs.empty() && c.divs.back() && !c.tables.empty() &&
                   c.tables.back().shape->borderless) {
            if (tag.is(u"figure"))
                cellStart(c, false, QString());
            else if (tag.closes(u"figure"))
                cellEnd(c);
        }
        if (tag.is(u"figure") || tag.is(u"div")) {
            // A block of the service's own format that the HTML carries only in an attribute (a video,
            // a poll, a link card): its HTML goes right after the tag, and is read as the rest is.
            static const Attribute npf("data-npf");
            if (const std::optional<QString> value = attributeOf(command, npf))
                if (const std::optional<Json> block = npfBlockOfAttribute(*value)) {
                    const QString shown = npfBlockHtml(*block, hooks_.translate);
                    if (!shown.isEmpty()) {
                        c.wordString = shown + rest.toString();
                        rest = QStringView(c.wordString);
                    }
                }
        }
        if (tag.is(u"p")) {
            if (inEmptyListItem(c))
                c.beginOfParagraph = true; // "<li><p>": the item's own paragraph takes the text
            else
                commandPAction(c);
            c.chat = attributeOf(command, classAttribute).value_or(QString()).contains(u"npf_chat");
        } else if (tag.closes(u"p")) {
            commandPActionEnd(c);
            c.chat = false;
        } else if (tag.is(u"span")) {
            static const Attribute style("style");
            uint32_t colour = styleColour(attributeOf(command, style).value_or(QString()));
            if (colour == wdColorAutomatic)
                colour = editorColour(attributeOf(command, classAttribute).value_or(QString()));
            c.spanColours.push_back(colour);
        } else if (tag.closes(u"span")) {
            if (!c.spanColours.empty())
                c.spanColours.pop_back();
        } else if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') {
            headingStart(c, name[1].unicode() - u'0');
        } else if (name.size() == 3 && name[0] == u'/' && name[1] == u'h' && name[2] >= u'1' &&
                   name[2] <= u'6') {
            headingEnd(c, name[2].unicode() - u'0');
        } else if (tag.is(u"ul") || tag.is(u"ol")) {
            listStart(c, tag.is(u"ol"), command);
        } else if (tag.closes(u"ul") || tag.closes(u"ol")) {
            listEnd(c);
        } else if (tag.is(u"li")) {
            listItem(c, command);
        } else if (tag.closes(u"li")) {
            // The item is done: text after it goes into a paragraph of its own.
            commandPActionEnd(c);
        } else if (tag.is(u"table")) {
            tableStart(c);
        } else if (tag.closes(u"table")) {
            tableEnd(c);
        } else if (tag.is(u"tr")) {
            rowStart(c);
        } else if (tag.closes(u"tr")) {
            rowEnd(c);
        } else if (tag.is(u"td") || tag.is(u"th")) {
            cellStart(c, tag.is(u"th"), command);
        } else if (tag.closes(u"td") || tag.closes(u"th")) {
            cellEnd(c);
        } else if (tag.is(u"thead") || tag.closes(u"thead")) {
            if (!c.tables.empty()) {
                rowEnd(c);
                c.tables.back().inHead = tag.is(u"thead");
            }
        } else if (tag.is(u"img")) {
            picture(c, command);
        } else if (tag.is(u"br") || tag.closes(u"br")) {
            if (state_.fWordParagraph) {
                ++c.pendingBreaks; // written before the paragraph's next run, if it has one
                c.beginOfParagraph = true;
            }
        } else if (name == u"blockquote") {
            commandPActionEnd(c);
            ++c.quoteLevel;
        } else if (name == u"/blockquote") {
            commandPActionEnd(c);
            c.quoteLevel = std::max(0, c.quoteLevel - 1);
        } else if (name == u"pre") {
            commandPActionEnd(c);
            commandPAction(c);
            ++c.pre;
        } else if (name == u"/pre") {
            c.pre = std::max(0, c.pre - 1);
            commandPActionEnd(c);
        } else if (name == u"hr") {
            rule(c);
        } else if (name == u"figcaption") {
            commandPActionEnd(c);
            commandPAction(c);
            state_.fWordParagraph->SetStyle(wdStyleCaption);
        } else if (name == u"/figcaption") {
            commandPActionEnd(c);
        } else if (name == u"iframe") {
            // An embedded player leaves a link to what it plays.
            static const Attribute src("src");
            const QString source = xmlStringToString(attributeOf(command, src).value_or(QString())).trimmed();
            if (isWebAddress(source)) {
                commandPActionEnd(c);
                inCell(c);
                // Named by its title where it has one: "Title (address)".
                static const Attribute title("title");
                const QString named =
                    xmlStringToString(attributeOf(command, title).value_or(QString())).simplified();
                createLinkTextOf(source, source, named.isEmpty() ? QString() : named + QStringLiteral(" ("),
                                 named.isEmpty() ? QString() : QStringLiteral(")"));
            }
        } else if (tag.is(u"a")) {
            linkStart(c, command);
        } else if (tag.closes(u"a")) {
            linkEnd(c);
        } else if (tag.is(u"b") || tag.is(u"strong")) {
            ++c.isBold;
        } else if (tag.closes(u"b") || tag.closes(u"strong")) {
            c.isBold = std::max(0, c.isBold - 1); // an end tag with none open is ignored
        } else if (tag.is(u"i") || tag.is(u"em")) {
            ++c.isItalic;
        } else if (tag.closes(u"i") || tag.closes(u"em")) {
            c.isItalic = std::max(0, c.isItalic - 1);
        } else if (name == u"u" || name == u"ins") {
            ++c.underline;
        } else if (name == u"/u" || name == u"/ins") {
            c.underline = std::max(0, c.underline - 1);
        } else if (name == u"s" || name == u"strike" || name == u"del") {
            ++c.strike;
        } else if (name == u"/s" || name == u"/strike" || name == u"/del") {
            c.strike = std::max(0, c.strike - 1);
        } else if (name == u"sup" || name == u"sub") {
            c.verticals.push_back(name == u"sup" ? 1 : -1);
        } else if (name == u"/sup" || name == u"/sub") {
            // The innermost open one of its kind ends.
            const int kind = name == u"/sup" ? 1 : -1;
            const auto open = std::find(c.verticals.rbegin(), c.verticals.rend(), kind);
            if (open != c.verticals.rend())
                c.verticals.erase(std::next(open).base());
        } else if (name == u"small") {
            ++c.small;
        } else if (name == u"/small") {
            c.small = std::max(0, c.small - 1);
        } else if (name == u"code") {
            ++c.code;
        } else if (name == u"/code") {
            c.code = std::max(0, c.code - 1);
        }
    }
    while (!c.tables.empty())
        tableEnd(c); // a table left open ends with the text
    while (!c.lists.empty())
        listEnd(c); // a list left open still gets its bullets
    if (state_.fWordParagraph)
        commandPActionEnd(c);
}
