/*
 * Writes a post's pieces into the Word document held by the shared build state: month and post
 * headings, tags, pictures, the avatar and link lines, and the date texts these use. Each writer
 * adds a paragraph, fills and styles it, inserts a paragraph after it and clears the state's
 * current paragraph; a picture that fails leaves its empty paragraph current instead. State
 * carries across calls: the last month's date decides when a month heading is due, a running count
 * numbers the heading bookmarks, and address sets keep each picture counted and reported once.
 * Cancellation and package errors pass through, while other picture errors are logged.
 */
#include "documentwriters.h"

#include "collect/jsonvalue.h"
#include "collect/posttypes.h"
#include "util/addresses.h"
#include "util/cancellation.h"
#include "util/xmlstring.h"
#include "util/zelkorclasses.h"

using namespace word;

// "dd.MM.yyyy hh:mm"; written digit by digit, as every title has one.
QString DocumentWriters::dayAndTime(double dateTime) {
    const QDateTime moment = DateTimeToQDateTime(dateTime);
    const QDate day = moment.date();
    const QTime time = moment.time();
    // Years outside 1000 to 9999 do not fit four digits, so they fall back to Qt's formatting.
    // Inside that range the 16 characters are written by hand: 5 March 2021, 09:07 gives
    // "05.03.2021 09:07".
    if (day.year() < 1000 || day.year() > 9999)
        return moment.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    QString text(16, Qt::Uninitialized);
    QChar* at = text.data();
    // Fills count places from the right with zeros as padding, then moves the cursor past them; 7
    // with count 2 gives "07".
    const auto digits = [&](int value, int count) {
        for (int k = count - 1; k >= 0; --k, value /= 10)
            at[k] = QChar(u'0' + value % 10);
        at += count;
    };
    const auto put = [&](char16_t c) { *at++ = QChar(c); };
    digits(day.day(), 2);
    put(u'.');
    digits(day.month(), 2);
    put(u'.');
    digits(day.year(), 4);
    put(u' ');
    digits(time.hour(), 2);
    put(u':');
    digits(time.minute(), 2);
    return text;
}

QString DocumentWriters::yearAndMonth(double dateTime) {
    // March 2021 gives "2021 - 03", the month heading's text.
    return DateTimeToQDateTime(dateTime).toString(QStringLiteral("yyyy - MM"));
}

QString DocumentWriters::titleText(const QString& xmlContentString, double timeStamp,
                                   const QString& summary) {
    // Empty content skips the conversion. A summary stands in when the converted title is empty,
    // and with neither the date stands alone. "Hello" at 05.03.2021 09:07 gives "Hello -
    // 05.03.2021 09:07".
    QString wordString = xmlContentString.isEmpty() ? QString() : xmlStringToWordString(xmlContentString);
    if (wordString.isEmpty())
        wordString = summary; // an untitled post is named by its first words
    return wordString.isEmpty() ? dayAndTime(timeStamp)
                                : wordString + QStringLiteral(" - ") + dayAndTime(timeStamp);
}

bool DocumentWriters::newMonth(double lastPostDateTime, double timeStamp) {
    const QDate last = DateTimeToQDateTime(lastPostDateTime).date();
    const QDate now = DateTimeToQDateTime(timeStamp).date();
    // The year is compared as well, so March 2020 and March 2021 count as different months.
    return last.month() != now.month() || last.year() != now.year();
}

QString DocumentWriters::headingBookmark(int n) {
    // The third heading gets "_Toc3".
    return QStringLiteral("_Toc%1").arg(n);
}

void DocumentWriters::createTitleOf(const QString& xmlContentString, double timeStamp,
                                    const QString& summary) {
    const auto heading = [&](const QString& text, int style) {
        Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
        paragraph.Range().SetText(text);
        paragraph.Format().SetStyle(style);
        // Each month begins on a page of its own, the first one after whatever stands before it.
        const bool month = style == wdStyleHeading1;
        // The counter is raised before it is used, so month and post headings alike get _Toc1,
        // _Toc2 and so on in the order they are written.
        paragraph.Format().SetBookmark(headingBookmark(++state_.headings));
        // A pending break is taken by the next heading of either level and then cleared. Month
        // headings break on their own unless they are the document's first heading, which has
        // nothing before it.
        if (state_.pageBreakBeforeNextHeading || (month && state_.headings > 1)) {
            paragraph.Format().SetPageBreakBefore(true);
            state_.pageBreakBeforeNextHeading = false;
        }
        paragraph.Range().InsertParagraphAfter();
    };
    if (newMonth(state_.lastPostDateTime, timeStamp)) {
        heading(yearAndMonth(timeStamp), wdStyleHeading1);
        // Updated only when a month heading is written; later posts of the same month compare
        // equal to it anyway.
        state_.lastPostDateTime = timeStamp;
    }
    heading(titleText(xmlContentString, timeStamp, summary), wdStyleHeading2);
    state_.fWordParagraph.reset();
}

void DocumentWriters::createTagsOf(const QStringList& tags) {
    // "#tag" for each tag, trimmed, apart by spaces.
    QString text;
    for (const QString& tag : tags) {
        // Whitespace-only tags are skipped and spaces go only between written tags, so " a ", ""
        // and "b" give "#a #b".
        const QStringView trimmed = QStringView(tag).trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!text.isEmpty())
            text += u' ';
        text += u'#';
        text += trimmed;
    }
    // When no tag is usable, no paragraph is added.
    if (text.isEmpty())
        return;
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(text);
    paragraph.Range().SetStyle(wdStyleNormal);
    CharFormat format;
    format.size = format.sizeBi = 9;
    format.color = 0x808080; // grey
    // The font range covers exactly the tag text from the paragraph's start, leaving the paragraph
    // mark out.
    word::Font(state_.fWordDocument, paragraph.Range().Start(),
               paragraph.Range().Start() + static_cast<int>(text.size()))
        .SetFormat(format);
    paragraph.Range().InsertParagraphAfter();
    state_.fWordParagraph.reset();
}

void DocumentWriters::createImageOf(const QString& dataPath, const QString& hyperlinkPath, int quoteLevel,
                                    const QString& description) {
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(QString());
    // Centred on the page, or inside a quotation with its text, indented as far.
    paragraph.Format().SetAlignment(quoteLevel > 0 ? wdAlignParagraphLeft : wdAlignParagraphCenter);
    paragraph.Format().SetQuoteLevel(quoteLevel);
    // A picture used in many places is one picture: counted, and said missing, once.
    if (!state_.pictureAddresses.contains(dataPath)) {
        state_.pictureAddresses.insert(dataPath);
        ++state_.pictures;
    }
    try {
        InlineShape shape = selection().InlineShapes().AddPicture(dataPath, true, paragraph.Range());
        shape.SetLockAspectRatio(1);
        shape.SetAlternativeText(description.simplified());
        const QString widthText = hooks_.pictureWidthText ? hooks_.pictureWidthText() : QString();
        // The width falls back to 8 cm when the hook is absent, the text is not a number, or the
        // value is zero or negative. "12" stays 12, while "-3" becomes 8.
        int centimetres = zelkorStrToIntDef(widthText, 8);
        if (centimetres <= 0)
            centimetres = 8; // no width at all is taken like a width that is not a number
        // The cap is the text column minus one indent per quotation level, narrowed further to the
        // cell width inside a table cell. The aspect ratio is locked first, so setting the width
        // scales the height too.
        double widest = textColumnPoints - quoteLevel * quoteIndentPoints;
        if (cellWidthPoints_ > 0)
            widest = std::min(widest, cellWidthPoints_);
        shape.SetWidth(std::min(Application::CentimetersToPoints(centimetres), widest));
        // A picture without its own link target links to its own address; only web or mail
        // addresses become hyperlinks.
        const QString link = hyperlinkPath.isEmpty() ? dataPath : hyperlinkPath;
        if (isWebOrMailAddress(link))
            selection().Hyperlinks().Add(shape, link, link, link, linkFrame());
        paragraph.Range().InsertParagraphAfter();
        state_.fWordParagraph.reset();
    } catch (const Cancelled&) {
        throw; // not a picture's failure: the build stops
    } catch (const PackageError&) {
        throw; // nor is this
    } catch (const std::exception& error) {
        // Every failed placement is logged, but pictureFailed and the missing count fire only the
        // first time a given address fails.
        const QString line = dayAndTime(state_.postDateTime) + QStringLiteral(": EXCEPTION: ") +
                             errorMessage(error, hooks_.translate);
        if (hooks_.logLine)
            hooks_.logLine(line); // the window's log: every place it is missing from
        if (!state_.missingAddresses.contains(dataPath)) {
            state_.missingAddresses.insert(dataPath);
            ++state_.picturesMissing;
            if (hooks_.pictureFailed)
                hooks_.pictureFailed(line);
        }
        // The empty paragraph is left current instead of having a paragraph inserted after it.
        state_.fWordParagraph = paragraph;
    }
}

void DocumentWriters::createAvatarOf(const QString& address) {
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(QString());
    paragraph.Format().SetAlignment(wdAlignParagraphCenter);
    // Fixed at 4 cm, with no link and no entry in the picture counts. Any other failure is
    // swallowed without a log line.
    try {
        InlineShape shape = selection().InlineShapes().AddPicture(address, true, paragraph.Range());
        shape.SetLockAspectRatio(1);
        shape.SetWidth(Application::CentimetersToPoints(4));
    } catch (const Cancelled&) {
        throw;
    } catch (const PackageError&) {
        throw;
    } catch (const std::exception&) {
        // a blog without an avatar: its paragraph stays empty and shows nothing
    }
    paragraph.Range().InsertParagraphAfter();
    state_.fWordParagraph.reset();
}

void DocumentWriters::createLinkTextOf(const QString& xmlContentString, const QString& dataPath,
                                       const QString& prefix, const QString& suffix, LinkLook look) {
    // Empty content writes nothing at all, not even the prefix or suffix.
    if (xmlContentString.isEmpty())
        return;
    const QString wordString = xmlStringToWordString(xmlContentString);
    Paragraph paragraph = state_.fWordDocument->Paragraphs().Add();
    paragraph.Range().SetText(prefix + wordString + suffix);
    paragraph.Range().SetStyle(wdStyleNormal);
    const Range range = paragraph.Range();
    // The selection covers only the link text: it starts after the prefix and ends before the
    // suffix and the paragraph mark, hence the extra 1. With "See " and "." around "x", the
    // paragraph runs 7 characters and the selection covers offsets 4 to 5, just "x".
    selection().SetRange(range.Start() + static_cast<int>(prefix.size()),
                         range.End() - static_cast<int>(suffix.size()) - 1);
    selection().Select();
    if (look == LinkLook::Quiet) {
        CharFormat small;
        small.size = small.sizeBi = 9;
        small.color = 0x808080; // grey
        // Quiet shrinks and greys the whole line, prefix and suffix included, leaving out only the
        // paragraph mark.
        word::Font(state_.fWordDocument, range.Start(), range.End() - 1).SetFormat(small);
    }
    // With an empty selection, or an address that is neither web nor mail, the text stays plain
    // and gets no link.
    if (selection().End() > selection().Start() && isWebOrMailAddress(dataPath)) {
        if (look == LinkLook::Bold) {
            Font font = selection().Font();
            font.SetBold(1);
            font.SetBoldBi(1);
            font.SetColor(wdColorBlue);
            font.SetUnderline(wdUnderlineSingle);
        }
        selection().Hyperlinks().Add(selection().Range(), dataPath, dataPath, wordString, linkFrame());
    }
    paragraph.Range().SetStyle(wdStyleNormal);
    paragraph.Range().InsertParagraphAfter();
    state_.fWordParagraph.reset();
}
