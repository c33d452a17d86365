#include "documentwriters.h"

#include "collect/jsonvalue.h"
#include "collect/posttypes.h"
#include "util/addresses.h"
#include "util/cancellation.h"
#include "util/xmlstring.h"
#include "util/zelkorclasses.h"

#include <QRegularExpression>

using namespace word;

namespace {

const QString scriptCenter = QStringLiteral("Script Center");

// The value of the tag's href attribute (in double, single or no quotes), or nothing.
std::optional<QString> hrefOf(const QString& command) {
    static const QRegularExpression href(
        QStringLiteral(R"re((?:^|\s)href\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = href.match(command);
    if (!match.hasMatch())
        return std::nullopt;
    for (int group = 1; group <= 3; ++group)
        if (match.capturedStart(group) >= 0)
            return match.captured(group);
    return QString();
}

} // namespace

QString DocumentWriters::dayAndTime(double dateTime) {
    return DateTimeToQDateTime(dateTime).toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

QString DocumentWriters::yearAndMonth(double dateTime) {
    return DateTimeToQDateTime(dateTime).toString(QStringLiteral("yyyy - MM"));
}

void DocumentWriters::createTitleOf(const QString& xmlContentString, double timeStamp) {
    if (xmlContentString.isEmpty())
        return;
    const QString wordString = xmlStringToWordString(xmlContentString);
    const QDate last = DateTimeToQDateTime(state_.lastPostDateTime).date();
    const QDate now = DateTimeToQDateTime(timeStamp).date();
    if (last.month() != now.month() || last.year() != now.year()) {
        Paragraph month = state_.fWordDocument->Paragraphs().Add();
        month.Range().SetText(yearAndMonth(timeStamp));
        month.SetStyle(wdStyleHeading1);
        month.Range().InsertParagraphAfter();
        state_.lastPostDateTime = timeStamp;
    }
    Paragraph title = state_.fWordDocument->Paragraphs().Add();
    title.Range().SetText(wordString + QStringLiteral(" - ") + dayAndTime(timeStamp));
    title.Format().SetStyle(wdStyleHeading2);
    title.Range().InsertParagraphAfter();
    state_.fWordParagraph.reset();
}

void DocumentWriters::createImageOf(const QString& dataPath, const QString& hyperlinkPath) {
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(QString());
    paragraph.Format().SetAlignment(wdAlignParagraphCenter);
    try {
        InlineShape shape = selection().InlineShapes().AddPicture(dataPath, true, paragraph.Range());
        shape.SetLockAspectRatio(1);
        const QString widthText = hooks_.pictureWidthText ? hooks_.pictureWidthText() : QString();
        int centimetres = zelkorStrToIntDef(widthText, 8);
        if (centimetres <= 0)
            centimetres = 8; // no width at all is taken like a width that is not a number
        shape.SetWidth(Application::CentimetersToPoints(centimetres));
        const QString link = hyperlinkPath.isEmpty() ? dataPath : hyperlinkPath;
        if (isWebOrMailAddress(link))
            selection().Hyperlinks().Add(shape, link, link, link, scriptCenter);
        paragraph.Range().InsertParagraphAfter();
        state_.fWordParagraph.reset();
    } catch (const Cancelled&) {
        throw; // not a picture's failure: the build stops
    } catch (const PackageError&) {
        throw; // nor is this
    } catch (const std::exception& error) {
        if (hooks_.logLine)
            hooks_.logLine(dayAndTime(state_.postDateTime) + QStringLiteral(": EXCEPTION: ") +
                           errorMessage(error, hooks_.translate));
        state_.fWordParagraph = paragraph;
    }
}

void DocumentWriters::createLinkTextOf(const QString& xmlContentString, const QString& dataPath,
                                       const QString& prefix, const QString& suffix) {
    if (xmlContentString.isEmpty())
        return;
    const QString wordString = xmlStringToWordString(xmlContentString);
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(prefix + wordString + suffix);
    paragraph.Range().SetStyle(wdStyleNormal);
    const Range range = paragraph.Range();
    selection().SetRange(range.Start() + static_cast<int>(prefix.size()),
                         range.End() - static_cast<int>(suffix.size()) - 1);
    selection().Select();
    if (selection().End() > selection().Start() && isWebOrMailAddress(dataPath)) {
        Font font = selection().Font();
        font.SetBold(1);
        font.SetBoldBi(1);
        font.SetColor(wdColorBlue);
        font.SetUnderline(wdUnderlineSingle);
        selection().Hyperlinks().Add(selection().Range(), dataPath, dataPath, wordString, scriptCenter);
    }
    paragraph.Range().SetStyle(wdStyleNormal);
    paragraph.Range().InsertParagraphAfter();
    state_.fWordParagraph.reset();
}

// ---- HTML conversion

struct DocumentWriters::Conversion {
    QString wordString;
    QString Data;
    QString previousData;
    bool beginOfParagraph = true;
    int isBold = 0;
    int isItalic = 0;
    // The lists open at this point of the text, the innermost last, each with its item paragraphs.
    struct List {
        bool numbered = false;
        std::vector<word::Paragraph> items;
    };
    std::vector<List> lists;
    int linkStart = -1; // where the first run inside the open link begins
    bool inLink = false;
};

void DocumentWriters::commandPAction(Conversion& c) {
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(QString());
    paragraph.Range().SetStyle(wdStyleNormal);
    state_.fWordParagraph = paragraph;
    c.beginOfParagraph = true;
}

void DocumentWriters::commandPActionEnd(Conversion& c) {
    if (!state_.fWordParagraph)
        return;
    state_.fWordParagraph->Range().InsertParagraphAfter();
    state_.fWordParagraph.reset();
    c.beginOfParagraph = true;
}

void DocumentWriters::commandH2Action(Conversion& c) {
    commandPAction(c);
    c.isBold = 1;
    state_.fontSize += 2;
}

void DocumentWriters::commandH2ActionEnd(Conversion& c) {
    c.isBold = 0;
    state_.fontSize -= 2;
    commandPActionEnd(c);
}

void DocumentWriters::writeRun(Conversion& c) {
    Range range = state_.fWordParagraph->Range();
    if (c.beginOfParagraph) {
        range.InsertAfter(c.Data);
        c.beginOfParagraph = false;
    } else {
        static const QString tight = QStringLiteral("!),.;?");
        const bool noSpace = c.previousData.endsWith(u'(') || tight.contains(c.Data.front());
        range.InsertAfter(noSpace ? c.Data : u' ' + c.Data);
    }
    Selection& s = selection();
    s.EndKey(wdStory);
    s.MoveLeft(wdCharacter, static_cast<int>(c.Data.size()), wdExtend);
    Font font = s.Font();
    font.SetItalic(c.isItalic);
    font.SetItalicBi(c.isItalic);
    font.SetBold(c.isBold);
    font.SetBoldBi(c.isBold);
    font.SetColor(wdColorAutomatic);
    font.SetUnderline(wdUnderlineNone);
    font.SetSize(state_.fontSize);
    font.SetSizeBi(state_.fontSize);
    if (c.inLink && c.linkStart < 0)
        c.linkStart = s.Start();
}

void DocumentWriters::listStart(Conversion& c, bool numbered) {
    if (c.lists.empty()) {
        commandPAction(c); // the list's own paragraph before its items
    } else {
        // A list inside an item: the item's paragraph ends, the inner items follow one level deeper.
        commandPActionEnd(c);
    }
    c.lists.push_back({numbered, {}});
    c.beginOfParagraph = true;
}

void DocumentWriters::listItem(Conversion& c) {
    commandPAction(c); // an item is a Normal paragraph of its own
    if (!c.lists.empty())
        c.lists.back().items.push_back(*state_.fWordParagraph);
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
    const int numbering = list.numbered && !list.items.empty() ? state_.fWordDocument->AddNumberedList() : 0;
    for (const Paragraph& item : list.items) {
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

void DocumentWriters::picture(const QString& command) {
    const QString imgUrl = imageAddress(command);
    if (!imgUrl.isEmpty())
        createImageOf(imgUrl, state_.linkReference);
}

void DocumentWriters::linkStart(Conversion& c, const QString& command) {
    QString reference = command;
    GetNextStringPart(reference, u'"', false, true);
    if (!state_.fWordParagraph)
        commandPAction(c);
    const QString quoted = GetNextStringPart(reference, u'"', false, true);
    state_.linkReference = xmlStringToString(hrefOf(command).value_or(quoted)).trimmed();
    c.inLink = true;
    c.linkStart = -1;
}

void DocumentWriters::linkEnd(Conversion& c) {
    if (state_.fWordParagraph && c.linkStart >= 0 && isWebOrMailAddress(state_.linkReference)) {
        try {
            const Range anchor(state_.fWordDocument, c.linkStart, state_.fWordDocument->storyEnd());
            const QString shown = anchor.Text();
            selection().Hyperlinks().Add(anchor, state_.linkReference, state_.linkReference,
                                         shown.contains(u'\r') ? QString() : shown, scriptCenter);
        } catch (const std::exception&) {
            // the text stays, without its link
        }
    }
    state_.linkReference.clear();
    c.inLink = false;
    c.linkStart = -1;
}

void DocumentWriters::createTextOf(const QString& xmlContentString) {
    Conversion c;
    // References are decoded piece by piece once the tags are cut, so "&lt;" never starts a tag.
    c.wordString = cleanWordString(xmlContentString);
    if (!c.wordString.isEmpty() && !c.wordString.startsWith(QStringLiteral("<p>")))
        c.wordString = QStringLiteral("<p>") + c.wordString + QStringLiteral("</p>");
    state_.fWordParagraph.reset();
    // Neither an unclosed link nor an unclosed heading of an earlier text reaches into this one.
    state_.linkReference.clear();
    state_.fontSize = state_.baseFontSize;

    QStringView rest(c.wordString);
    while (!rest.isEmpty()) {
        c.previousData = c.Data;
        c.Data = xmlStringToString(trimControlCharacters(GetNextStringPart(rest, u'<', true, true)));
        if (rest.isEmpty() && !c.Data.isEmpty())
            commandPAction(c);
        if (!c.Data.isEmpty()) {
            if (!state_.fWordParagraph)
                commandPAction(c); // text outside any paragraph gets one of its own
            writeRun(c);
        }
        const QString command = GetNextStringPart(rest, u'>', false, true);
        if (command.isEmpty())
            continue;
        const QString tag = lowerAscii(command);
        if (tag == u"p") {
            if (inEmptyListItem(c))
                c.beginOfParagraph = true; // "<li><p>": the item's own paragraph takes the text
            else
                commandPAction(c);
        } else if (tag == u"/p") {
            commandPActionEnd(c);
        } else if (tag == u"h2") {
            commandH2Action(c);
        } else if (tag == u"/h2") {
            commandH2ActionEnd(c);
        } else if (tag == u"ul" || tag == u"ol") {
            listStart(c, tag == u"ol");
        } else if (tag == u"/ul" || tag == u"/ol") {
            listEnd(c);
        } else if (tag == u"li") {
            listItem(c);
        } else if (tag == u"/li") {
            // The item is done: text after it goes into a paragraph of its own.
            commandPActionEnd(c);
        } else if (tag.startsWith(u"img")) {
            picture(command);
        } else if (tag == u"/br" || tag == u"br/" || tag == u"br /" || tag == u"br") {
            if (state_.fWordParagraph) {
                state_.fWordParagraph->Range().InsertAfter(QString(QChar(0x000B)));
                c.beginOfParagraph = true;
            }
        } else if (tag.startsWith(u'a')) {
            linkStart(c, command);
        } else if (tag == u"/a") {
            linkEnd(c);
        } else if (tag == u"b") {
            c.isBold = 1;
        } else if (tag == u"/b") {
            c.isBold = 0;
        } else if (tag == u"i") {
            c.isItalic = 1;
        } else if (tag == u"/i") {
            c.isItalic = 0;
        }
    }
    while (!c.lists.empty())
        listEnd(c); // a list left open still gets its bullets
    if (state_.fWordParagraph)
        commandPActionEnd(c);
}
