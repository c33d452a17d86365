// The OOXML text of the document's parts: paragraphs and their runs, drawings, styles and numbering.
#include "ooxmltext.h"

#include "docxparts.h"
#include "wordmodel.h"

#include "util/addresses.h"

#include <QUrl>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace word {

namespace {
// Drawing sizes are written in EMU, 12700 to a point (914400 to an inch, over 72 points). A
// 144-point picture becomes 144 × 12700 = 1828800.
constexpr long long emuPerPoint = 12700;
} // namespace

// Appends the text made safe for XML 1.0 (markup characters escaped, the characters XML forbids
// dropped, a lone surrogate replaced by U+FFFD) as UTF-8, in one pass through a buffer of the stack:
// at most six bytes a character ("&quot;").
void appendXmlUtf8(std::string& out, QStringView text) {
    // Text is converted 512 UTF-16 units at a time into the stack buffer, and each piece is
    // appended to out in one call. A unit writes at most six bytes, so 512 × 6 bytes hold a full
    // piece, with a few bytes spare.
    constexpr qsizetype piece = 512;
    unsigned char buffer[piece * 6 + 8];
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        unsigned char* d = buffer;
        const qsizetype pieceEnd = std::min(n, i + piece);
        const auto entity = [&](const char* e, int length) {
            std::memcpy(d, e, static_cast<std::size_t>(length));
            d += length;
        };
        for (; i < pieceEnd; ++i) {
            const char32_t c = text[i].unicode();
            // Printable ASCII other than the four markup characters is copied byte for byte. The
            // apostrophe is not escaped, because every attribute this file writes is quoted with
            // double quotes.
            if (c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'>' && c != u'"') {
                *d++ = static_cast<unsigned char>(c); // most characters
            } else if (c < 0x80) {
                // This branch handles the rest of ASCII. The markup characters become entities,
                // while tab, line feed and carriage return are kept as they are.
                switch (c) {
                case u'&':
                    entity("&amp;", 5);
                    break;
                case u'<':
                    entity("&lt;", 4);
                    break;
                case u'>':
                    entity("&gt;", 4);
                    break;
                case u'"':
                    entity("&quot;", 6);
                    break;
                default:
                    if (c == 0x09 || c == 0x0A || c == 0x0D)
                        *d++ = static_cast<unsigned char>(c);
                    // other control characters XML forbids are dropped
                }
            } else if (c < 0x800) {
                *d++ = static_cast<unsigned char>(0xC0 | (c >> 6));
                *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                // A pair may straddle the piece's end: its low half is read past it.
                if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                    // The pair is combined into one code point above U+FFFF and written as four
                    // UTF-8 bytes. The ++i here consumes the low half, so the loop's own ++i steps
                    // past the whole pair. For example, D83D DE00 is U+1F600 and is written as F0
                    // 9F 98 80.
                    const char32_t u = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
                    *d++ = static_cast<unsigned char>(0xF0 | (u >> 18));
                    *d++ = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
                    *d++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                    *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
                } else {
                    entity("\xEF\xBF\xBD", 3); // a lone half: U+FFFD
                }
            } else if (c != 0xFFFE && c != 0xFFFF) {
                *d++ = static_cast<unsigned char>(0xE0 | (c >> 12));
                *d++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
        }
        // d - buffer is the number of bytes this piece produced. The outer loop goes on from i,
        // which is one past pieceEnd when a pair straddled the piece's end.
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(d - buffer));
    }
}

// Gives the same escaping as a QString. The UTF-8 bytes are built first, then decoded by
// fromStdString. Reserving the text's length plus a little covers plain ASCII without regrowing.
// For example, "a<b" gives "a&lt;b".
QString xmlText(QStringView text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) + 16);
    appendXmlUtf8(out, text);
    return QString::fromStdString(out);
}

namespace {

// Converts a colour whose low byte is red into the six upper-case hex digits that w:color takes.
// For example, 0x804020 gives r 0x20, g 0x40 and b 0x80, and so "204080".
QString rgb(uint32_t bgr) {
    const unsigned r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return QStringLiteral("%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Builds the run's w:rPr, or returns an empty string when the format sets nothing. The children
// are appended in the order the WordprocessingML schema's rPr sequence lists them (rStyle, rFonts,
// b, bCs, i, iCs, strike, color, sz, szCs, u, vertAlign). A new property has to go in at its place
// in that sequence.
QString runPropertiesOf(const CharFormat& f, bool inLink) {
    QString p;
    const bool plain = f.color == wdColorAutomatic && f.underline == wdUnderlineNone;
    // A run inside a link takes the Hyperlink character style only when it has neither its own
    // colour nor an underline. A coloured or underlined link keeps just its direct formatting.
    if (inLink && plain)
        p += QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/>");
    if (f.monospace)
        p += QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\"/>").arg(monospaceFont);
    if (f.bold)
        p += QStringLiteral("<w:b/>");
    if (f.boldBi)
        p += QStringLiteral("<w:bCs/>");
    if (f.italic)
        p += QStringLiteral("<w:i/>");
    if (f.italicBi)
        p += QStringLiteral("<w:iCs/>");
    if (f.strike)
        p += QStringLiteral("<w:strike/>");
    if (f.color != wdColorAutomatic)
        p += QStringLiteral("<w:color w:val=\"%1\"/>").arg(rgb(f.color));
    // w:sz counts half-points, so 10.5 points gives 21 and 11 points gives 22. A size of zero or
    // less writes nothing, and the style's size applies.
    if (f.size > 0)
        p += QStringLiteral("<w:sz w:val=\"%1\"/>").arg(std::lround(f.size * 2));
    if (f.sizeBi > 0)
        p += QStringLiteral("<w:szCs w:val=\"%1\"/>").arg(std::lround(f.sizeBi * 2));
    if (f.underline == wdUnderlineSingle)
        p += QStringLiteral("<w:u w:val=\"single\"/>");
    // A positive vertical raises the text, and a negative one lowers it. Zero writes no vertAlign.
    if (f.vertical != 0)
        p += f.vertical > 0 ? QStringLiteral("<w:vertAlign w:val=\"superscript\"/>")
                            : QStringLiteral("<w:vertAlign w:val=\"subscript\"/>");
    return p.isEmpty() ? p : QStringLiteral("<w:rPr>") + p + QStringLiteral("</w:rPr>");
}

// The same as UTF-8, from the few formats last asked for: a document's runs mostly repeat a handful.
// What it gives stays valid until its next call.
const std::string& runProperties(const CharFormat& f, bool inLink) {
    // Each thread keeps a small cache of up to 16 (format, inLink) pairs, in the order they were
    // added. A hit returns the stored string without rebuilding it. A miss when the cache is full
    // drops the oldest entry, which is the first in the vector. Because erase and push_back can
    // move the elements, a reference from one call must not be kept across a later call.
    struct Known {
        CharFormat format;
        bool inLink;
        std::string properties;
    };
    thread_local std::vector<Known> known;
    // The search is linear; with at most 16 entries it costs a handful of CharFormat comparisons.
    for (const Known& k : known)
        if (k.inLink == inLink && k.format == f)
            return k.properties;
    if (known.size() >= 16)
        known.erase(known.begin());
    known.push_back({f, inLink, runPropertiesOf(f, inLink).toStdString()});
    return known.back().properties;
}

} // namespace

// A link's address as the target of a relationship, which must be a valid URI (RFC 3986): a "%" that
// begins no escape, spaces, brackets outside the host, a second "#" and every other character that
// URIs do not allow are percent-encoded.
QString uriTarget(const QString& address) {
    // An address that passes isPlainWebAddress is returned untouched. Every other address is
    // normalised by QUrl and then checked byte by byte below.
    if (isPlainWebAddress(address))
        return address;
    // Tolerant mode repairs what it can, and FullyEncoded percent-encodes the rest. If QUrl still
    // finds the address invalid, the raw UTF-8 of the address is checked instead.
    const QUrl url(address, QUrl::TolerantMode);
    const QByteArray text = url.isValid() ? url.toString(QUrl::FullyEncoded).toUtf8() : address.toUtf8();
    // Where the host ends: brackets are allowed only there (an IPv6 literal).
    qsizetype hostEnd = 0;
    if (const qsizetype authority = text.indexOf("//"); authority >= 0 && authority < text.indexOf(':') + 3) {
        hostEnd = authority + 2;
        while (hostEnd < text.size() && text[hostEnd] != '/' && text[hostEnd] != '?' && text[hostEnd] != '#')
            ++hostEnd;
    }
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QString out;
    out.reserve(text.size());
    bool fragment = false;
    // The loop works on bytes. In the C locale every byte of a multi-byte UTF-8 sequence fails
    // isalnum and is written as %XX, so "é" (C3 A9) becomes "%C3%A9".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool keep =
            std::isalnum(static_cast<unsigned char>(c)) || uriAllowedAsTheyAre.contains(QLatin1Char(c));
        // A "%" is kept only when two hex digits follow it. An existing escape such as "%20"
        // survives, while "100%" becomes "100%25".
        if (c == '%')
            keep = i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
        else if (c == '#')
            keep = !fragment;
        else if (c == '[' || c == ']')
            keep = i < hostEnd;
        // Only the first "#" starts the fragment, and any later one is escaped, so "a#b#c" gives
        // "a#b%23c".
        if (c == '#')
            fragment = true;
        // Escaped bytes get two upper-case hex digits. The first "%" of "%%1" is literal and arg
        // fills in "%1", so a space (0x20) becomes "%20".
        if (keep)
            out += QLatin1Char(c);
        else
            out +=
                QStringLiteral("%%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

namespace {

// Writes the decimal digits of value without any locale. The 24 characters hold the 20 that the
// longest long long needs, sign included.
void appendNumber(std::string& out, long long value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

// Appends one inline picture as a w:drawing. A single id from nextDrawingId serves as the docPr id
// and the pic:cNvPr id, and appears in both names. The image itself is referenced through the
// relationship id that mediaId gives for mediaName.
void drawing(std::string& x, DocxParts& parts, const PictureData& pic, const QString& mediaName,
             const HyperlinkData* link) {
    const int id = parts.nextDrawingId();
    // Points are converted to EMU and rounded to the nearest whole unit. The extent lambda writes
    // the same cx and cy twice, once in wp:extent and once in a:ext.
    const long long cx = std::llround(pic.widthPoints * emuPerPoint);
    const long long cy = std::llround(pic.heightPoints * emuPerPoint);
    const int blip = parts.mediaId(mediaName);
    const auto extent = [&] {
        x += "cx=\"";
        appendNumber(x, cx);
        x += "\" cy=\"";
        appendNumber(x, cy);
        x += '"';
    };
    x += "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent ";
    extent();
    x += "/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"";
    appendNumber(x, id);
    x += "\" name=\"Picture ";
    appendNumber(x, id);
    // The description becomes the escaped descr attribute. An empty description writes no
    // attribute at all.
    if (!pic.description.isEmpty()) {
        x += "\" descr=\"";
        appendXmlUtf8(x, pic.description);
    }
    x += "\">";
    // A picture inside a link gets an a:hlinkClick whose r:id comes from linkId, so clicking the
    // picture follows the same address as the text around it. A link with no address adds nothing.
    if (link && !link->address.isEmpty()) {
        x += "<a:hlinkClick xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" r:id=\"rId";
        appendNumber(x, parts.linkId(link->address));
        x += "\" tooltip=\"";
        appendXmlUtf8(x, link->screenTip);
        x += "\"/>";
    }
    // The a and pic prefixes are declared on the elements that use them, because documentHead
    // declares only w, r and wp on the root.
    x += "</wp:docPr><wp:cNvGraphicFramePr><a:graphicFrameLocks "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\"/>"
         "</wp:cNvGraphicFramePr>"
         "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:nvPicPr><pic:cNvPr id=\"";
    appendNumber(x, id);
    x += "\" name=\"image";
    appendNumber(x, id);
    x += '.';
    // The name takes the picture's extension, so id 4 with the extension png gives "image4.png".
    x += pic.picture.extension.toStdString();
    x += "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rId";
    appendNumber(x, blip);
    x += "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
         "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext ";
    extent();
    x += "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
         "</a:graphicData></a:graphic></wp:inline></w:drawing>";
}

// Maps a built-in style to the styleId that the styles part defines for it; every id returned here
// has a matching w:style there. Any other style gives nullptr, and paragraphProperties then falls
// back to ListParagraph, Quote or no style.
const char* styleId(int style) {
    switch (style) {
    case wdStyleHeading1:
        return "Heading1";
    case wdStyleHeading2:
        return "Heading2";
    case wdStyleHeading3:
        return "Heading3";
    case wdStyleHeading4:
        return "Heading4";
    case wdStyleHeading5:
        return "Heading5";
    case wdStyleHeading6:
        return "Heading6";
    case wdStyleTitle:
        return "Title";
    case wdStyleSubtitle:
        return "Subtitle";
    case wdStyleCaption:
        return "Caption";
    case wdStyleQuote:
        return "Quote";
    case wdStyleTOC1:
        return "TOC1";
    case wdStyleTOC2:
        return "TOC2";
    case wdStyleTOCHeading:
        return "TOCHeading";
    default:
        return nullptr;
    }
}

// The width of a table's column, in twentieths of a point: the text column, less the table's
// indent, shared equally.
int columnWidth(const TableShape& table) {
    // The quote indent is subtracted once per level, so a table at quotation level 2 is narrower
    // by twice quoteIndentTwips.
    const int width = static_cast<int>(textColumnPoints * 20) - quoteIndentTwips * table.quoteLevel;
    // Integer division drops the remainder: 9000 twips over 7 columns gives 1285 each and leaves 5
    // twips unused. A column count of zero or less is treated as one.
    return width / std::max(1, table.columns);
}

// Opens a table, a row or a cell, depending on mark.kind. Every kind dereferences mark.table, so
// it has to point at the table's shape even for rows and cells.
void tableStart(std::string& x, const TableMark& mark) {
    const TableShape& table = *mark.table;
    switch (mark.kind) {
    case TableMark::Table: {
        // Thin borders around every cell; indented with its quotation.
        x += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/>";
        // tblInd moves the whole table right by the same amount as its quoted paragraphs, for
        // example quoteIndentTwips × 2 at level 2.
        if (table.quoteLevel > 0) {
            x += "<w:tblInd w:w=\"";
            appendNumber(x, quoteIndentTwips * table.quoteLevel);
            x += "\" w:type=\"dxa\"/>";
        }
        x += "<w:tblBorders>";
        // A borderless table writes "nil" on all six sides, inner lines included, rather than
        // leaving the borders out.
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            x += "<w:";
            x += side;
            x += table.borderless ? " w:val=\"nil\"/>"
                                  : " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>";
        }
        x += "</w:tblBorders><w:tblCellMar><w:left w:w=\"85\" w:type=\"dxa\"/><w:right "
             "w:w=\"85\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
        // The grid gets one gridCol per column, at least one, all of the same width. Cells match
        // these columns through their widths and gridSpan.
        for (int column = 0; column < std::max(1, table.columns); ++column) {
            x += "<w:gridCol w:w=\"";
            appendNumber(x, columnWidth(table));
            x += "\"/>";
        }
        x += "</w:tblGrid>";
        return;
    }
    case TableMark::Row:
        // A header row carries tblHeader, which marks it as a heading row that repeats on each
        // page the table runs onto. A null header pointer or a false value gives a plain row.
        x += mark.header && *mark.header ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
        return;
    case TableMark::Cell:
        x += "<w:tc><w:tcPr><w:tcW w:w=\"";
        // A cell that spans several grid columns is as wide as all of them together. For example,
        // span 2 with 3000-twip columns gives tcW 6000 and gridSpan 2.
        appendNumber(x, columnWidth(table) * mark.span);
        x += "\" w:type=\"dxa\"/>";
        if (mark.span > 1) {
            x += "<w:gridSpan w:val=\"";
            appendNumber(x, mark.span);
            x += "\"/>";
        }
        x += "</w:tcPr>";
        return;
    }
}

// Returns the closing tag for each of the three kinds; any other value closes nothing.
const char* tableEnd(TableMark::Kind kind) {
    switch (kind) {
    case TableMark::Table:
        return "</w:tbl>";
    case TableMark::Row:
        return "</w:tr>";
    case TableMark::Cell:
        return "</w:tc>";
    }
    return "";
}

// The paragraph's properties (pPr), or nothing where it has none.
void paragraphProperties(std::string& x, const ParagraphData& p) {
    // The w:pPr tag is opened before it is known whether any property follows. If nothing is added
    // after opened, the string is cut back to before, so no empty pPr is left behind.
    const std::size_t before = x.size();
    x += "<w:pPr>";
    const std::size_t opened = x.size();
    const bool listItem = p.bullet || p.numberedList > 0;
    // The style is chosen in this order: a named style from styleId, then ListParagraph for list
    // items, then Quote for quoted text. A quoted list item therefore gets ListParagraph, but
    // still receives the quote border and indent below.
    if (const char* style = styleId(p.style)) {
        x += "<w:pStyle w:val=\"";
        x += style;
        x += "\"/>";
    } else if (listItem) {
        x += "<w:pStyle w:val=\"ListParagraph\"/>";
    } else if (p.quoteLevel > 0) {
        x += "<w:pStyle w:val=\"Quote\"/>";
    }
    // The children follow the schema's pPr order: pStyle, keepNext, pageBreakBefore, numPr, pBdr,
    // ind, jc.
    if (p.keepWithNext)
        x += "<w:keepNext/>";
    if (p.pageBreakBefore)
        x += "<w:pageBreakBefore/>";
    if (listItem) {
        x += "<w:numPr><w:ilvl w:val=\"";
        appendNumber(x, p.listLevel);
        x += "\"/><w:numId w:val=\"";
        // Bullets use numbering instance 1. numberedList counts from 1, so list 1 uses numId 2,
        // which numberingXml writes for the first entry of its numberedLists. A paragraph that
        // sets both bullet and numberedList is written as a bullet.
        appendNumber(x, p.bullet ? 1 : p.numberedList + 1);
        x += "\"/></w:numPr>";
    }
    // A quotation gets a grey bar on its left and a rule gets a line below; a paragraph that is
    // both shares one pBdr.
    if (p.quoteLevel > 0 || p.rule) {
        x += "<w:pBdr>";
        if (p.quoteLevel > 0)
            x += "<w:left w:val=\"single\" w:sz=\"18\" w:space=\"8\" w:color=\"BFBFBF\"/>";
        if (p.rule)
            x += "<w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"808080\"/>";
        x += "</w:pBdr>";
    }
    if (p.quoteLevel > 0) {
        // Each level of quotation a step further in; a list inside keeps its own hanging indent.
        const int left = quoteIndentTwips * p.quoteLevel + (listItem ? 720 + 360 * p.listLevel : 0);
        // The list part repeats the numbering's own indent (720 plus 360 per level, hanging 360),
        // which this w:ind replaces. Quote level 1 at list level 1 gives quoteIndentTwips + 1080.
        // Outside quotations no ind is written, and the numbering's indent applies.
        x += "<w:ind w:left=\"";
        appendNumber(x, left);
        x += listItem ? "\" w:hanging=\"360\"/>" : "\"/>";
    }
    // Only centring is written. Any other alignment writes no jc, and the style's alignment
    // applies.
    if (p.alignment == wdAlignParagraphCenter)
        x += "<w:jc w:val=\"center\"/>";
    if (x.size() == opened)
        x.resize(before);
    else
        x += "</w:pPr>";
}

} // namespace

// One paragraph's runs: equal formatting merged, links as w:hyperlink, pictures as drawings; with
// the tables, rows and cells that begin before it and end after it.
void appendParagraphXml(std::string& x, DocxParts& parts, const ParagraphData& p,
                        const std::vector<QString>& mediaNames) {
    // Tables, rows and cells that open at this paragraph come before its w:p, in the order of
    // tableStarts. Those that close after it follow the </w:p>, in the order of tableEnds. The
    // marks have to nest properly for the XML to be well formed.
    for (const TableMark& mark : p.tableStarts)
        tableStart(x, mark);
    x += "<w:p>";
    paragraphProperties(x, p);
    // The bookmark takes a fresh id here and is closed with lastBookmarkId after all the runs, so
    // nothing in between may take another bookmark id.
    if (!p.bookmark.isEmpty()) {
        x += "<w:bookmarkStart w:id=\"";
        appendNumber(x, parts.nextBookmarkId());
        x += "\" w:name=\"";
        appendXmlUtf8(x, p.bookmark);
        x += "\"/>";
    }

    const int n = static_cast<int>(p.text.size());
    // Where links and pictures stand; most paragraphs have neither, and pay nothing for them.
    std::vector<const HyperlinkData*> links;
    // Each character position gets the first link in p.hyperlinks that covers it; a later,
    // overlapping link only fills positions still free. Ranges are half-open [from, to) and
    // clamped to the text, so a link from 2 to 5 covers positions 2, 3 and 4.
    if (!p.hyperlinks.empty()) {
        links.assign(static_cast<std::size_t>(n), nullptr);
        for (const HyperlinkData& link : p.hyperlinks)
            for (int i = std::max(0, link.from); i < std::min(n, link.to); ++i)
                if (!links[static_cast<std::size_t>(i)])
                    links[static_cast<std::size_t>(i)] = &link;
    }
    const auto linkAt = [&](int i) { return links.empty() ? nullptr : links[static_cast<std::size_t>(i)]; };
    // offset -> the picture and its media name
    std::map<int, std::pair<const PictureData*, const QString*>> pictureAt;
    // Pictures are keyed by their character offset, and mediaNames is read at the same index as
    // p.pictures (at() throws if it is shorter). When two pictures share an offset, only the later
    // one is kept.
    for (std::size_t k = 0; k < p.pictures.size(); ++k)
        pictureAt[p.pictures[k].first] = {p.pictures[k].second.get(), &mediaNames.at(k)};
    const auto pictureThere = [&](int i) { return !pictureAt.empty() && pictureAt.count(i) > 0; };

    // Walk the format runs, cutting further at link borders, pictures, tabs and line breaks.
    const HyperlinkData* openLink = nullptr;
    // Closing is idempotent. It is called on every change of link and once more after the last
    // run.
    const auto closeLink = [&] {
        if (openLink)
            x += "</w:hyperlink>";
        openLink = nullptr;
    };
    const QStringView text(p.text);
    int offset = 0;
    // The format runs are walked in order, with offset adding up their lengths. end is clamped to
    // the text length, so any text past the runs' total is not written.
    for (const FormatRuns::Run& run : p.formats.runs()) {
        const int end = std::min(n, offset + run.length);
        int i = offset;
        while (i < end) {
            // When the link at i differs from the open one, the open one closes first. A position
            // outside every link leaves no hyperlink open.
            const HyperlinkData* link = linkAt(i);
            if (link != openLink) {
                closeLink();
                // An address that starts with "#" names a bookmark in this document: w:anchor
                // takes the rest of it, and no relationship is made. Any other address gets a
                // relationship id from linkId, along with its screen tip and, if set, its target
                // frame.
                if (link && link->address.startsWith(u'#')) {
                    x += "<w:hyperlink w:anchor=\"";
                    appendXmlUtf8(x, QStringView(link->address).mid(1));
                    x += "\" w:history=\"1\">";
                    openLink = link;
                } else if (link) {
                    x += "<w:hyperlink r:id=\"rId";
                    appendNumber(x, parts.linkId(link->address));
                    x += "\" w:tooltip=\"";
                    appendXmlUtf8(x, link->screenTip);
                    x += '"';
                    if (!link->target.isEmpty()) {
                        x += " w:tgtFrame=\"";
                        appendXmlUtf8(x, link->target);
                        x += '"';
                    }
                    x += " w:history=\"1\">";
                    openLink = link;
                }
            }
            // Links within the document (the contents) look like the text they stand in.
            const std::string& rPr =
                runProperties(run.format, link != nullptr && !link->address.startsWith(u'#'));
            // A picture takes up one character position. The character at its offset is replaced
            // by the drawing and is not written as text, and the drawing's run keeps the current
            // format and link.
            if (const auto picture = pictureAt.find(i); picture != pictureAt.end()) {
                x += "<w:r>";
                x += rPr;
                drawing(x, parts, *picture->second.first, *picture->second.second, link);
                x += "</w:r>";
                ++i;
                continue;
            }
            int j = i;
            // The text run grows while the link stays the same and no picture is reached, so a
            // format run is further cut at link borders and before each picture.
            while (j < end && linkAt(j) == link && !pictureThere(j))
                ++j;
            if (j > i) {
                // The text straight into the document's XML, a piece between tabs and breaks at a time.
                x += "<w:r>";
                x += rPr;
                qsizetype piece = i;
                const auto flush = [&](qsizetype upTo) {
                    if (upTo > piece) {
                        x += "<w:t xml:space=\"preserve\">";
                        appendXmlUtf8(x, text.mid(piece, upTo - piece));
                        x += "</w:t>";
                    }
                };
                // Tabs and U+000B are split out of the text: a tab becomes w:tab and U+000B
                // becomes a w:br line break. Otherwise appendXmlUtf8 would keep the tab as plain
                // whitespace and drop U+000B. For example, "a\tb" gives
                // <w:t>a</w:t><w:tab/><w:t>b</w:t>, and flush never writes an empty w:t.
                for (int k = i; k < j; ++k) {
                    const QChar c = text[k];
                    if (c != u'\t' && c != QChar(0x000B))
                        continue;
                    flush(k);
                    piece = k + 1;
                    x += c == u'\t' ? "<w:tab/>" : "<w:br/>";
                }
                flush(j);
                x += "</w:r>";
            }
            i = j;
        }
        offset += run.length;
    }
    // The last link is closed before the field and the bookmark end, so both stay outside the
    // hyperlink.
    closeLink();
    // The page reference is a PAGEREF field to the named bookmark, with \h making it a link. The
    // "1" is only its shown result until the fields are updated, which the settings part asks for
    // on opening.
    if (!p.pageReference.isEmpty()) {
        x += "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
             "xml:space=\"preserve\"> PAGEREF ";
        appendXmlUtf8(x, p.pageReference);
        x += " \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t>"
             "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    }
    if (!p.bookmark.isEmpty()) {
        x += "<w:bookmarkEnd w:id=\"";
        appendNumber(x, parts.lastBookmarkId());
        x += "\"/>";
    }
    x += "</w:p>";
    for (const TableMark::Kind kind : p.tableEnds)
        x += tableEnd(kind);
}

// In the package's content types, only the png, jpeg and gif extensions have defaults, so a media
// part with any other extension has no content type here. Each fixed part is listed by name with
// its own type.
const char* const contentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/><Default Extension="gif" ContentType="image/gif"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/><Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/><Override PartName="/word/footer2.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/><Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/><Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/><Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>)";

// The package's root relationships point to the main document and to the core and extended
// properties parts.
const char* const packageRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/></Relationships>)";

// Defines every style id that styleId, paragraphProperties and runPropertiesOf name, including
// Hyperlink, ListParagraph, Quote and Footer. The default run properties hold a %1 placeholder in
// w:lang, which is not filled here.
const char* const styles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="%1"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="360" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val="2F5496"/><w:sz w:val="36"/><w:szCs w:val="36"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="80"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val="2F5496"/><w:sz w:val="30"/><w:szCs w:val="30"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Heading3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="60"/><w:outlineLvl w:val="2"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val="1F3864"/><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Heading4"><w:name w:val="heading 4"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="200" w:after="60"/><w:outlineLvl w:val="3"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val="1F3864"/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Heading5"><w:name w:val="heading 5"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="160" w:after="60"/><w:outlineLvl w:val="4"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val="1F3864"/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Heading6"><w:name w:val="heading 6"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="160" w:after="60"/><w:outlineLvl w:val="5"/></w:pPr><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/><w:color w:val="1F3864"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:before="2400" w:after="240"/><w:jc w:val="center"/></w:pPr><w:rPr><w:color w:val="1F3864"/><w:sz w:val="56"/><w:szCs w:val="56"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Subtitle"><w:name w:val="Subtitle"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:spacing w:after="160"/><w:jc w:val="center"/></w:pPr><w:rPr><w:color w:val="595959"/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Caption"><w:name w:val="caption"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:i/><w:iCs/><w:color w:val="404040"/><w:sz w:val="18"/><w:szCs w:val="18"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:left="567"/></w:pPr><w:rPr><w:color w:val="404040"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="TOCHeading"><w:name w:val="TOC Heading"/><w:basedOn w:val="Heading1"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:outlineLvl w:val="9"/></w:pPr></w:style><w:style w:type="paragraph" w:styleId="TOC1"><w:name w:val="toc 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:pPr><w:tabs><w:tab w:val="right" w:leader="dot" w:pos="9072"/></w:tabs><w:spacing w:before="120" w:after="40"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="TOC2"><w:name w:val="toc 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:pPr><w:tabs><w:tab w:val="right" w:leader="dot" w:pos="9072"/></w:tabs><w:spacing w:after="20"/><w:ind w:left="360"/></w:pPr></w:style><w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:sz w:val="18"/><w:szCs w:val="18"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:left="720"/><w:contextualSpacing/></w:pPr></w:style><w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/></w:style><w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:basedOn w:val="DefaultParagraphFont"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style></w:styles>)";

// This footer shows the current page through a PAGE field, and its "1" is only the cached result.
const char* const footer =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:pStyle w:val="Footer"/></w:pPr><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p></w:ftr>)";

// A footer holding a single empty paragraph in the Footer style, with no page number.
const char* const emptyFooter =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:pPr><w:pStyle w:val="Footer"/></w:pPr></w:p></w:ftr>)";

// Word is asked to bring the fields (the page numbers of the contents) up to date when it opens the
// document.
const char* const settings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:defaultTabStop w:val="708"/><w:updateFields w:val="true"/><w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat></w:settings>)";

// Bullets (list 1) and one numbered list per numbering instance from 2 on, nine levels each. Each
// format of numbers has an abstract numbering of its own; each list starts at its own number.
QByteArray numberingXml(const std::vector<NumberedList>& numberedLists) {
    // Level l uses bulletMarks[l % 3], so levels 3 and 6 repeat the mark of level 0.
    static const char16_t bulletMarks[3] = {0x2022, 0x25E6, 0x25AA};
    // This array is indexed by NumberedList::Format values, so it has to stay in the enum's order.
    static const char* const formats[] = {"decimal", "lowerLetter", "upperLetter", "lowerRoman",
                                          "upperRoman"};
    // Every level, bullet or number, starts at 1 and is indented 720 twips plus 360 per level,
    // with a hanging indent of 360. These are the same figures paragraphProperties uses inside
    // quotations.
    const auto level = [](int level, const QString& format, const QString& text) {
        return QStringLiteral("<w:lvl w:ilvl=\"%1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"%2\"/>"
                              "<w:lvlText w:val=\"%3\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind "
                              "w:left=\"%4\" w:hanging=\"360\"/></w:pPr></w:lvl>")
            .arg(QString::number(level), format, text, QString::number(720 + 360 * level));
    };
    QString x = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>");
    for (int l = 0; l < maxListLevels; ++l)
        x += level(l, QStringLiteral("bullet"), QString(QChar(bulletMarks[l % 3])));
    x += QStringLiteral("</w:abstractNum>");
    // Only formats that some list uses get an abstractNum. Format f takes abstractNumId f + 1,
    // which leaves 0 for the bullets.
    bool used[std::size(formats)] = {};
    for (const NumberedList& list : numberedLists)
        used[list.format] = true;
    for (std::size_t f = 0; f < std::size(formats); ++f) {
        if (!used[f])
            continue;
        x += QStringLiteral("<w:abstractNum w:abstractNumId=\"%1\"><w:multiLevelType "
                            "w:val=\"hybridMultilevel\"/>")
                 .arg(f + 1);
        // lvlText "%N." with N = level + 1 shows only that level's own number, so level 0 writes
        // "%1." and level 2 writes "%3.".
        for (int l = 0; l < maxListLevels; ++l)
            x += level(l, QLatin1String(formats[f]), QStringLiteral("%%1.").arg(l + 1));
        x += QStringLiteral("</w:abstractNum>");
    }
    // numId 1 always points at the bullets' abstractNum 0, matching paragraphProperties.
    x += QStringLiteral("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
    // Each numbered list counts from its own start at every level, never on from an earlier one.
    for (std::size_t list = 0; list < numberedLists.size(); ++list) {
        // For example, with numberedLists {UpperRoman starting at 3, Decimal starting at 1},
        // abstractNums 1 (decimal) and 5 (upperRoman) are written. numId 2 uses abstractNum 5 and
        // starts every level at 3, and numId 3 uses abstractNum 1 and starts at 1.
        x += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"%2\"/>")
                 .arg(list + 2)
                 .arg(numberedLists[list].format + 1);
        // A negative start is written as 0.
        for (int l = 0; l < maxListLevels; ++l)
            x +=
                QStringLiteral("<w:lvlOverride w:ilvl=\"%1\"><w:startOverride w:val=\"%2\"/></w:lvlOverride>")
                    .arg(l)
                    .arg(std::max(0, numberedLists[list].start));
        x += QStringLiteral("</w:num>");
    }
    x += QStringLiteral("</w:numbering>");
    return x.toUtf8();
}

// The root declares only the w, r and wp prefixes; drawing declares a and pic on its own elements.
const char* const documentHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>)";

// The section properties close the body and the document, so this goes after the last paragraph.
// The footer ids rId3 and rId5 are fixed strings, so the document part's relationships have to
// give its footers those ids. titlePg makes the first page use the "first" footer.
QByteArray sectionAndTail(bool titlePage) {
    // A4 with its margins; a title page without the page number (a first-page footer of its own).
    QByteArray x = R"(<w:sectPr><w:footerReference w:type="default" r:id="rId3"/>)";
    if (titlePage)
        x += R"(<w:footerReference w:type="first" r:id="rId5"/>)";
    x +=
        R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1417" w:right="1417" w:bottom="1134" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)";
    if (titlePage)
        x += "<w:titlePg/>";
    return x + "</w:sectPr></w:body></w:document>";
}

} // namespace word
