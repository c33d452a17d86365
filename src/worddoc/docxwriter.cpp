// Document::SaveAs: the OOXML package, zipped with minizip.
#include "wordmodel.h"

#include "docxpackage.h"

#include "collect/contentfile.h"

#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QUrl>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <minizip/zip.h>
#include <thread>
#include <zlib.h>

namespace word {

namespace {

// Drawing extents are in EMU, 12,700 to a point: a picture 100 points wide gets cx = 1,270,000.
constexpr long long emuPerPoint = 12700;

// Text made safe for XML 1.0: forbidden characters dropped, lone surrogates replaced.
QString xmlText(QStringView text) {
    // The extra 16 units leave room for a few escapes before the string has to grow.
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A valid surrogate pair is copied as it is, both units, and the index skips its low half.
        // The `i + 1 < text.size()` test keeps a high surrogate at the very end from reading past
        // the text, so that one falls through to the next check instead.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append(text[i]);
            out.append(text[++i]);
            continue;
        }
        // Any surrogate that is not part of a pair, whether a lone low one or a high one without
        // its partner, becomes U+FFFD rather than vanishing.
        if (QChar::isSurrogate(c)) {
            out.append(QChar(0xFFFD));
            continue;
        }
        // Control characters other than tab, line feed and carriage return, and U+FFFE and U+FFFF,
        // are dropped without any replacement.
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF)
            continue;
        // Quotes are escaped as well as angle brackets and ampersands, so the result can go into
        // double-quoted attributes such as the tooltips, and not only into text.
        switch (c) {
        case u'&':
            out.append(QStringLiteral("&amp;"));
            break;
        case u'<':
            out.append(QStringLiteral("&lt;"));
            break;
        case u'>':
            out.append(QStringLiteral("&gt;"));
            break;
        case u'"':
            out.append(QStringLiteral("&quot;"));
            break;
        default:
            out.append(QChar(c));
        }
    }
    return out;
}

// The colour keeps red in the low byte. Each component is padded to two uppercase hex digits, so
// 0x0000FF gives "FF0000" and 0x102030 gives "302010".
QString rgb(uint32_t bgr) {
    const unsigned r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return QStringLiteral("%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString runProperties(const CharFormat& f, bool inLink) {
    QString p;
    // The Hyperlink character style goes only on a link run that has automatic colour and no
    // underline. A link run with its own colour or underline keeps just those properties.
    const bool plain = f.color == wdColorAutomatic && f.underline == wdUnderlineNone;
    if (inLink && plain)
        p += QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/>");
    if (f.bold)
        p += QStringLiteral("<w:b/>");
    if (f.boldBi)
        p += QStringLiteral("<w:bCs/>");
    if (f.italic)
        p += QStringLiteral("<w:i/>");
    if (f.italicBi)
        p += QStringLiteral("<w:iCs/>");
    if (f.color != wdColorAutomatic)
        p += QStringLiteral("<w:color w:val=\"%1\"/>").arg(rgb(f.color));
    // Sizes are written in half-points, so 11 pt becomes 22 and 10.5 pt becomes 21. A size of zero
    // or less writes nothing, and the style's size applies.
    if (f.size > 0)
        p += QStringLiteral("<w:sz w:val=\"%1\"/>").arg(std::lround(f.size * 2));
    if (f.sizeBi > 0)
        p += QStringLiteral("<w:szCs w:val=\"%1\"/>").arg(std::lround(f.sizeBi * 2));
    if (f.underline == wdUnderlineSingle)
        p += QStringLiteral("<w:u w:val=\"single\"/>");
    // When no property is set, the result is an empty string, so no empty w:rPr element is
    // written.
    return p.isEmpty() ? p : QStringLiteral("<w:rPr>") + p + QStringLiteral("</w:rPr>");
}

// A link's address as the target of a relationship, which must be a valid URI (RFC 3986): a "%" that
// begins no escape, spaces, brackets outside the host, a second "#" and every other character that
// URIs do not allow are percent-encoded.
QString uriTarget(const QString& address) {
    // QUrl in tolerant mode repairs what it can, and its fully encoded form is taken when it
    // accepts the address. When it rejects the address, the raw UTF-8 goes through the same byte
    // loop below.
    const QUrl url(address, QUrl::TolerantMode);
    const QByteArray text = url.isValid() ? url.toString(QUrl::FullyEncoded).toUtf8() : address.toUtf8();
    // Where the host ends: brackets are allowed only there (an IPv6 literal).
    qsizetype hostEnd = 0;
    if (const qsizetype authority = text.indexOf("//"); authority >= 0 && authority < text.indexOf(':') + 3) {
        hostEnd = authority + 2;
        while (hostEnd < text.size() && text[hostEnd] != '/' && text[hostEnd] != '?' && text[hostEnd] != '#')
            ++hostEnd;
    }
    static const QByteArray allowed = "-._~!$&'()*+,;=:@/?";
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QString out;
    out.reserve(text.size());
    bool fragment = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Letters, digits, the unreserved marks, the sub-delimiters and ":@/?" pass through. Each
        // other byte is escaped on its own, so "é" (UTF-8 C3 A9) becomes "%C3%A9".
        bool keep = std::isalnum(static_cast<unsigned char>(c)) || allowed.contains(c);
        // A "%" is kept only when two hex digits follow it: "%41" stays, while "100%" becomes
        // "100%25".
        if (c == '%')
            keep = i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
        else if (c == '#')
            keep = !fragment;
        else if (c == '[' || c == ']')
            keep = i < hostEnd;
        // The flag is set after the test, so the first "#" is kept and every later one becomes
        // "%23".
        if (c == '#')
            fragment = true;
        if (keep)
            out += QLatin1Char(c);
        else
            out +=
                QStringLiteral("%%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString drawing(DocxParts& package, const PictureData& pic, const HyperlinkData* link) {
    // One drawing id serves for the docPr id, the cNvPr id and both names, and it increases with
    // each drawing across the registry and its origin.
    const int id = package.nextDrawingId();
    const long long cx = std::llround(pic.widthPoints * emuPerPoint);
    const long long cy = std::llround(pic.heightPoints * emuPerPoint);
    // This registers the picture's image relationship, storing its bytes or reserving its media
    // name through mediaId, and gives the relationship id for r:embed.
    const QString blip = package.mediaId(pic.picture);
    QString click;
    // Only a link with an address gets a click action on the picture. Its relationship is the one
    // that linkId shares with text links to the same address.
    if (link && !link->address.isEmpty())
        click =
            QStringLiteral("<a:hlinkClick xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "r:id=\"%1\" tooltip=\"%2\"/>")
                .arg(package.linkId(link->address), xmlText(link->screenTip));
    // Each arg() fills every occurrence of the lowest remaining placeholder, and %3 appears four
    // times. The chain therefore has to give cx, cy and id first, then the click element, the
    // extension and the relationship id for %4 to %6.
    return QStringLiteral(
               "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
               "<wp:extent cx=\"%1\" cy=\"%2\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
               "<wp:docPr id=\"%3\" name=\"Picture %3\">%4</wp:docPr>"
               "<wp:cNvGraphicFramePr><a:graphicFrameLocks "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\"/>"
               "</wp:cNvGraphicFramePr>"
               "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:nvPicPr><pic:cNvPr id=\"%3\" name=\"image%3.%5\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip r:embed=\"%6\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
               "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
               "</a:graphicData></a:graphic></wp:inline></w:drawing>")
        .arg(cx)
        .arg(cy)
        .arg(id)
        .arg(click, pic.picture.extension, blip);
}

// One paragraph's runs: equal formatting merged, links as w:hyperlink, pictures as drawings.
QString paragraphXml(DocxParts& package, const ParagraphData& p) {
    QString x = QStringLiteral("<w:p>");
    QString pPr;
    // A heading style takes precedence over ListParagraph, but a heading that is in a list still
    // gets its numPr below.
    if (p.style == wdStyleHeading1)
        pPr += QStringLiteral("<w:pStyle w:val=\"Heading1\"/>");
    else if (p.style == wdStyleHeading2)
        pPr += QStringLiteral("<w:pStyle w:val=\"Heading2\"/>");
    else if (p.bullet || p.numberedList > 0)
        pPr += QStringLiteral("<w:pStyle w:val=\"ListParagraph\"/>");
    // numId 1 is the bullet list, and numbered list k uses numId k + 1, matching what numberingXml
    // writes: numberedList 3 gives numId 4.
    if (p.bullet || p.numberedList > 0)
        pPr += QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>")
                   .arg(p.listLevel)
                   .arg(p.bullet ? 1 : p.numberedList + 1);
    if (p.alignment == wdAlignParagraphCenter)
        pPr += QStringLiteral("<w:jc w:val=\"center\"/>");
    if (!pPr.isEmpty())
        x += QStringLiteral("<w:pPr>") + pPr + QStringLiteral("</w:pPr>");

    // linkAt holds one entry per UTF-16 offset. Link ranges are clipped to the text, and where
    // links overlap, the first one in p.hyperlinks keeps the offset.
    const int n = static_cast<int>(p.text.size());
    std::vector<const HyperlinkData*> linkAt(static_cast<std::size_t>(n), nullptr);
    for (const HyperlinkData& link : p.hyperlinks)
        for (int i = std::max(0, link.from); i < std::min(n, link.to); ++i)
            if (!linkAt[static_cast<std::size_t>(i)])
                linkAt[static_cast<std::size_t>(i)] = &link;
    // Should two pictures share an offset, the one iterated last is kept.
    std::map<int, const PictureData*> pictureAt;
    for (const auto& [offset, picture] : p.pictures)
        pictureAt[offset] = picture.get();

    // Walk the format runs, cutting further at link borders, pictures, tabs and line breaks.
    const HyperlinkData* openLink = nullptr;
    // openLink survives from one format run to the next, so a link spanning several formats stays
    // one w:hyperlink element around several w:r elements.
    const auto closeLink = [&] {
        if (openLink)
            x += QStringLiteral("</w:hyperlink>");
        openLink = nullptr;
    };
    // offset is the start of the current format run in the text. Runs reaching past the text are
    // clipped by `end`.
    int offset = 0;
    for (const FormatRuns::Run& run : p.formats.runs()) {
        const int end = std::min(n, offset + run.length);
        int i = offset;
        // Each pass writes either one picture run or one text run. A text run ends where the link
        // changes, where a picture sits, or where the format run ends.
        while (i < end) {
            const HyperlinkData* link = linkAt[static_cast<std::size_t>(i)];
            // Hyperlinks are never nested: the open one is closed before a different one, or plain
            // text, begins.
            if (link != openLink) {
                closeLink();
                if (link) {
                    // The relationship comes from linkId, so every hyperlink to the same address
                    // shares one relationship. The tgtFrame attribute appears only when the link
                    // has a target.
                    x += QStringLiteral("<w:hyperlink r:id=\"%1\" w:tooltip=\"%2\"%3 w:history=\"1\">")
                             .arg(package.linkId(link->address), xmlText(link->screenTip),
                                  link->target.isEmpty()
                                      ? QString()
                                      : QStringLiteral(" w:tgtFrame=\"%1\"").arg(xmlText(link->target)));
                    openLink = link;
                }
            }
            const QString rPr = runProperties(run.format, link != nullptr);
            // The character at a picture's offset stands for the picture: its text is not written,
            // and the walk moves on by one.
            if (const auto picture = pictureAt.find(i); picture != pictureAt.end()) {
                x += QStringLiteral("<w:r>") + rPr + drawing(package, *picture->second, link) +
                     QStringLiteral("</w:r>");
                ++i;
                continue;
            }
            int j = i;
            QString content;
            QString pending;
            const auto flush = [&] {
                if (!pending.isEmpty())
                    content += QStringLiteral("<w:t xml:space=\"preserve\">") + xmlText(pending) +
                               QStringLiteral("</w:t>");
                pending.clear();
            };
            // This loop always takes at least one character, because the picture at i was handled
            // above and linkAt[i] is `link`.
            while (j < end && linkAt[static_cast<std::size_t>(j)] == link && !pictureAt.count(j)) {
                const QChar c = p.text[j];
                // The buffered text is flushed before each tab or break, so the order is kept.
                // U+000B becomes a line break within the paragraph, not a new paragraph.
                if (c == u'\t') {
                    flush();
                    content += QStringLiteral("<w:tab/>");
                } else if (c == QChar(0x000B)) {
                    flush();
                    content += QStringLiteral("<w:br/>");
                } else {
                    pending += c;
                }
                ++j;
            }
            flush();
            if (!content.isEmpty())
                x += QStringLiteral("<w:r>") + rPr + content + QStringLiteral("</w:r>");
            i = j;
        }
        // The offset moves by the run's full length even where `end` clipped it, keeping later
        // runs aligned with the format runs.
        offset += run.length;
    }
    // A link still open at the end of the paragraph is closed here.
    closeLink();
    x += QStringLiteral("</w:p>");
    return x;
}

// Pictures get their content type from the Default entries by extension (png, jpeg, gif). The main
// parts get Overrides.
const char* contentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/><Default Extension="gif" ContentType="image/gif"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/><Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/><Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>)";

const char* packageRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/></Relationships>)";

// The style ids Heading1, Heading2, ListParagraph and Hyperlink are the ones paragraphXml and
// runProperties name. The %1 in w:lang is filled with the language at save.
const char* styles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="%1"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="360" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val="2F5496"/><w:sz w:val="32"/><w:szCs w:val="32"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before="240" w:after="80"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val="2F5496"/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/><w:qFormat/><w:pPr><w:ind w:left="720"/><w:contextualSpacing/></w:pPr></w:style><w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/></w:style><w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:basedOn w:val="DefaultParagraphFont"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style></w:styles>)";

// Bullets (list 1) and one numbered list per numbering instance from 2 on, nine levels each.
QByteArray numberingXml(int numberedLists) {
    // Bullet marks repeat every three levels, and number formats likewise cycle through decimal,
    // lower letter and lower roman.
    static const char16_t bulletMarks[3] = {0x2022, 0x25E6, 0x25AA};
    QString bullets, numbers;
    for (int level = 0; level < maxListLevels; ++level) {
        // Each level indents 360 further, with a 360 hanging indent: level 0 at 720, level 2 at
        // 1440.
        const QString indent =
            QStringLiteral("<w:pPr><w:ind w:left=\"%1\" w:hanging=\"360\"/></w:pPr>").arg(720 + 360 * level);
        const QString head = QStringLiteral("<w:lvl w:ilvl=\"%1\"><w:start w:val=\"1\"/>").arg(level);
        bullets += head + QStringLiteral("<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"") +
                   QChar(bulletMarks[level % 3]) + QStringLiteral("\"/><w:lvlJc w:val=\"left\"/>") + indent +
                   QStringLiteral("</w:lvl>");
        const QString format = level % 3 == 0   ? QStringLiteral("decimal")
                               : level % 3 == 1 ? QStringLiteral("lowerLetter")
                                                : QStringLiteral("lowerRoman");
        // A level's text shows only its own counter, as "%n.": level 1 writes "%2.".
        numbers += head + QStringLiteral("<w:numFmt w:val=\"") + format +
                   QStringLiteral("\"/><w:lvlText w:val=\"%") + QString::number(level + 1) +
                   QStringLiteral(".\"/><w:lvlJc w:val=\"left\"/>") + indent + QStringLiteral("</w:lvl>");
    }
    QString x = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>");
    x += bullets + QStringLiteral("</w:abstractNum>");
    // The numbered definition is written only when some numbered list exists, since no num refers
    // to it otherwise.
    if (numberedLists > 0)
        x += QStringLiteral(
                 "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>") +
             numbers + QStringLiteral("</w:abstractNum>");
    x += QStringLiteral("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
    // Each numbered list counts from 1 again at every level.
    QString restart;
    for (int level = 0; level < maxListLevels; ++level)
        restart +=
            QStringLiteral("<w:lvlOverride w:ilvl=\"%1\"><w:startOverride w:val=\"1\"/></w:lvlOverride>")
                .arg(level);
    // List k becomes numId k + 1, over the one shared definition, each with its own restart
    // overrides.
    for (int list = 1; list <= numberedLists; ++list)
        x += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"1\"/>").arg(list + 1) + restart +
             QStringLiteral("</w:num>");
    x += QStringLiteral("</w:numbering>");
    return x.toUtf8();
}

const char* documentHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>)";

// The section properties close the body and end the document. They are written only into a save's
// copy of the body, after the last paragraph.
const char* sectionAndTail =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1417" w:right="1417" w:bottom="1134" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr></w:body></w:document>)";

} // namespace

// ---- DeflateStream

namespace {
// Compressed output collects in 1 MiB chunks, and text is gathered into 256 KiB blocks before it
// is compressed.
constexpr int chunkBytes = 1 << 20;
constexpr int blockBytes = 256 << 10;
// The body's XML at zlib's default level: 10,000 posts make 32 MB of it, compressed to 3.4 %.
constexpr int bodyLevel = 6;
} // namespace

// `busy` marks a block taken off the queue but still being compressed, so waitForWorker does not
// mistake an empty queue for finished work.
struct DeflateStream::Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> blocks;
    bool busy = false;
    bool stop = false;
};

// Negative window bits make zlib write raw deflate with no header or checksum. Any failure to
// initialise is reported as bad_alloc.
DeflateStream::DeflateStream(int level, bool background) : stream_(std::make_unique<z_stream>()) {
    // Raw deflate: the zip entry brings its own header.
    if (deflateInit2(stream_.get(), level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    // The CRC starts from zlib's value for empty input and is carried on over every byte
    // compressed.
    crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
    if (!background)
        return;
    worker_ = std::make_unique<Worker>();
    // The worker holds the mutex only while it waits. It compresses unlocked, so write() can queue
    // the next block meanwhile; it alone touches the zlib state, chunks, CRC and size until
    // waitForWorker returns.
    worker_->thread = std::thread([this] {
        Worker& w = *worker_;
        std::unique_lock lock(w.mutex);
        for (;;) {
            w.changed.wait(lock, [&] { return w.stop || !w.blocks.empty(); });
            // The destructor clears the queue when it stops the worker, so a stopped worker finds
            // it empty and ends.
            if (w.blocks.empty())
                return; // stopped, with nothing left
            const QByteArray block = std::move(w.blocks.front());
            w.blocks.pop_front();
            w.busy = true;
            lock.unlock();
            compress(block, Z_NO_FLUSH);
            lock.lock();
            w.busy = false;
            w.changed.notify_all();
        }
    });
}

// Waiting first makes the copy take complete state. deflateCopy duplicates zlib's state, so the
// copy can take more text and finish while the original stays open. The copy has no worker, so it
// compresses on its caller's thread.
DeflateStream::DeflateStream(const DeflateStream& other) : stream_(std::make_unique<z_stream>()) {
    other.waitForWorker();
    chunks_ = other.chunks_;
    pending_ = other.pending_;
    crc_ = other.crc_;
    size_ = other.size_;
    finished_ = other.finished_;
    if (deflateCopy(stream_.get(), const_cast<z_stream*>(other.stream_.get())) != Z_OK)
        throw std::bad_alloc();
}

// Queued blocks are discarded. The thread is joined before deflateEnd because it may still be
// using the zlib stream.
DeflateStream::~DeflateStream() {
    if (worker_) {
        {
            const std::lock_guard lock(worker_->mutex);
            worker_->stop = true;
            worker_->blocks.clear();
        }
        worker_->changed.notify_all();
        worker_->thread.join();
    }
    deflateEnd(stream_.get());
}

void DeflateStream::waitForWorker() const {
    if (!worker_)
        return;
    std::unique_lock lock(worker_->mutex);
    worker_->changed.wait(lock, [&] { return worker_->blocks.empty() && !worker_->busy; });
}

// Output goes at the end of the last chunk, and a new chunk starts when that one is full. The
// chunk is grown to full size for zlib and then cut back to what zlib wrote.
void DeflateStream::deflateInto(int flush) {
    z_stream& z = *stream_;
    for (;;) {
        if (chunks_.empty() || chunks_.back().size() >= chunkBytes) {
            chunks_.emplace_back();
            chunks_.back().reserve(chunkBytes);
        }
        QByteArray& chunk = chunks_.back();
        const qsizetype used = chunk.size();
        chunk.resize(chunkBytes);
        z.next_out = reinterpret_cast<Bytef*>(chunk.data() + used);
        z.avail_out = static_cast<uInt>(chunkBytes - used);
        const int status = deflate(&z, flush);
        chunk.resize(chunkBytes - static_cast<qsizetype>(z.avail_out));
        // Without finishing, the loop ends once zlib has taken all the input and still had room
        // left. With Z_FINISH it goes on until the stream ends, giving a fresh chunk whenever one
        // fills.
        if (status == Z_STREAM_END || (z.avail_in == 0 && z.avail_out > 0 && flush != Z_FINISH))
            return;
        // Z_BUF_ERROR only means no progress was possible with the room given, so the loop simply
        // provides more room.
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw std::runtime_error("deflate failed");
    }
}

void DeflateStream::write(const char* data, std::size_t size) {
    if (finished_)
        throw std::logic_error("write after finish");
    // Gathered into blocks: zlib and the CRC work best on large pieces, and a paragraph is small.
    pending_.append(data, static_cast<qsizetype>(size));
    // Writes below a block's size are only buffered.
    if (pending_.size() < blockBytes)
        return;
    if (!worker_) {
        compress(pending_, Z_NO_FLUSH);
        pending_.clear();
        return;
    }
    std::unique_lock lock(worker_->mutex);
    // A few blocks ahead at most: the writer waits rather than piling up text.
    worker_->changed.wait(lock, [&] { return worker_->blocks.size() < 4; });
    worker_->blocks.push_back(std::move(pending_));
    // The moved-from buffer is reset to a fresh empty array before the next append.
    pending_ = QByteArray();
    worker_->changed.notify_all();
}

void DeflateStream::compress(const QByteArray& block, int flush) {
    const char* data = block.constData();
    std::size_t size = static_cast<std::size_t>(block.size());
    do {
        // avail_in is a uInt, so input goes in pieces of at most 1 GiB, and only the last piece
        // carries the requested flush: 2.5 GiB goes in as 1, 1 and 0.5 GiB. The do-while runs even
        // for an empty block, so finish() still reaches zlib with Z_FINISH.
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(data), piece));
        stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_->avail_in = piece;
        deflateInto(piece == size ? flush : Z_NO_FLUSH);
        size_ += piece;
        data += piece;
        size -= piece;
    } while (size > 0);
}

// Calling finish again does nothing.
void DeflateStream::finish() {
    if (finished_)
        return;
    // Queued blocks must be compressed before the final piece, or the text would come out of
    // order.
    waitForWorker();
    compress(pending_, Z_FINISH);
    pending_.clear();
    finished_ = true;
}

qint64 DeflateStream::compressedSize() const {
    qint64 total = 0;
    for (const QByteArray& chunk : chunks_)
        total += chunk.size();
    return total;
}

// ---- ZipStream

namespace {

// minizip's file functions over the QSaveFile of a ZipStream.
voidpf openFile(voidpf opaque, const void*, int) {
    // The handle returned is the QSaveFile given as the table's opaque pointer, and every other
    // function casts it back.
    return opaque;
}
uLong readFile(voidpf, voidpf, void*, uLong) {
    return 0; // an archive being created is never read
}
uLong writeFile(voidpf, voidpf stream, const void* data, uLong size) {
    const qint64 written =
        static_cast<QSaveFile*>(stream)->write(static_cast<const char*>(data), qint64(size));
    // A failed write reports zero bytes written, which minizip sees as a short write.
    return written < 0 ? 0 : static_cast<uLong>(written);
}
ZPOS64_T tellFile(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(static_cast<QSaveFile*>(stream)->pos());
}
long seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<QSaveFile*>(stream);
    qint64 target = static_cast<qint64>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        target += file->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        target += file->size();
    return file->seek(target) ? 0 : -1;
}
int closeFile(voidpf, voidpf) {
    return 0; // the QSaveFile is committed or given up by its ZipStream
}
int fileError(voidpf, voidpf stream) {
    return static_cast<QSaveFile*>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

// Entries are stamped with local time. The month is zero-based, as in struct tm.
zip_fileinfo entryInfo() {
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_sec = static_cast<uInt>(now.time().second());
    info.tmz_date.tm_min = static_cast<uInt>(now.time().minute());
    info.tmz_date.tm_hour = static_cast<uInt>(now.time().hour());
    info.tmz_date.tm_mday = static_cast<uInt>(now.date().day());
    info.tmz_date.tm_mon = static_cast<uInt>(now.date().month() - 1);
    info.tmz_date.tm_year = static_cast<uInt>(now.date().year());
    return info;
}

} // namespace

ZipStream::ZipStream(const QString& path) : path_(path), file_(path) {
    refuseReadOnlyTarget(path);
    // QSaveFile writes to a temporary file, and the target is replaced only by commit.
    if (!file_.open(QIODevice::WriteOnly))
        throw WordError(QStringLiteral("cannot write %s: %s"), {path, file_.errorString()});
    zlib_filefunc64_def functions{openFile, readFile,  writeFile, tellFile,
                                  seekFile, closeFile, fileError, &file_};
    // The file name passed is unused, since openFile returns the QSaveFile whatever it is given.
    zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip_)
        throw WordError(QStringLiteral("cannot write %s: %s"), {path, file_.errorString()});
}

// An archive never committed is closed and its temporary file discarded, so the target stays as it
// was.
ZipStream::~ZipStream() {
    if (zip_)
        zipClose(zip_, nullptr);
    if (file_.isOpen())
        file_.cancelWriting(); // not committed: the temporary file goes
}

bool ZipStream::check(int status, const QString& name) {
    if (status == ZIP_OK)
        return true;
    // Only the first failure is kept. The message is the file's own error, or, when that says
    // nothing useful, the entry's name and minizip's status.
    if (error_.isEmpty()) {
        const QString reason = file_.errorString();
        error_ = reason.isEmpty() || reason == u"Unknown error"
                     ? QStringLiteral("cannot add %1 (%2)").arg(name).arg(status)
                     : reason;
    }
    return false;
}

bool ZipStream::add(const QString& name, const QByteArray& bytes, int level) {
    // After a first failure every add returns false at once. The error reaches the caller through
    // commit.
    if (!error_.isEmpty() || !zip_)
        return false;
    const zip_fileinfo info = entryInfo();
    const QByteArray entry = name.toUtf8();
    // Zip64 is chosen when the current position plus these bytes would reach 4 GiB, for example at
    // 3.9 GB with a 200 MB picture.
    const bool large = file_.pos() + bytes.size() >= 0xFFFFFFFFLL;
    // Level 0 stores the entry as it is (method 0). Otherwise minizip deflates with raw window
    // bits.
    if (!check(zipOpenNewFileInZip4_64(zip_, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       level == 0 ? 0 : Z_DEFLATED, level, 0, -MAX_WBITS, 8,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, large ? 1 : 0),
               name))
        return false;
    // zipWriteInFileInZip takes an unsigned length, so the bytes go in pieces of at most 1 GiB.
    for (qsizetype done = 0; done < bytes.size();) {
        const auto piece = static_cast<unsigned>(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        if (!check(zipWriteInFileInZip(zip_, bytes.constData() + done, piece), name))
            return false;
        done += piece;
    }
    return check(zipCloseFileInZip(zip_), name);
}

bool ZipStream::addDeflated(const QString& name, const DeflateStream& stream) {
    if (!error_.isEmpty() || !zip_)
        return false;
    const zip_fileinfo info = entryInfo();
    const QByteArray entry = name.toUtf8();
    const bool large = stream.size() >= 0xFFFFFFFFLL || stream.compressedSize() >= 0xFFFFFFFFLL;
    // The raw flag makes minizip copy the chunks without compressing them again. Because it never
    // sees the plain text, the uncompressed size and CRC are given when the entry is closed.
    if (!check(zipOpenNewFileInZip4_64(zip_, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, bodyLevel, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                       0, 0, 0, large ? 1 : 0),
               name))
        return false;
    for (const QByteArray& chunk : stream.chunks())
        if (!chunk.isEmpty() &&
            !check(zipWriteInFileInZip(zip_, chunk.constData(), static_cast<unsigned>(chunk.size())), name))
            return false;
    return check(zipCloseFileInZipRaw64(zip_, static_cast<ZPOS64_T>(stream.size()), stream.crc()), name);
}

void ZipStream::commit() {
    if (zip_) {
        // zip_ is cleared before the check so the destructor does not close the archive a second
        // time.
        const int closed = zipClose(zip_, nullptr);
        zip_ = nullptr;
        check(closed, QStringLiteral("the archive's directory"));
    }
    // The temporary file replaces the target only when nothing failed. Otherwise it is discarded
    // and the first error is raised.
    if (error_.isEmpty() && !file_.commit())
        error_ = file_.errorString();
    if (!error_.isEmpty()) {
        if (file_.isOpen())
            file_.cancelWriting();
        throw WordError(QStringLiteral("cannot write %s: %s"), {path_, error_});
    }
}

// ---- DocxParts

namespace {

const char* documentRelationshipsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/numbering\" Target=\"numbering.xml\"/>";

} // namespace

DocxParts::DocxParts(DocxPackage& package, const DocxParts* origin) : package_(package), origin_(origin) {
    // A registry with an origin continues the origin's relationship and drawing counters, so its
    // ids never repeat the origin's. Without one, the compressed relationships part starts with
    // its fixed head.
    if (origin_) {
        nextRelationship_ = origin_->nextRelationship_;
        drawingId_ = origin_->drawingId_;
    } else {
        relationships_ = std::make_unique<DeflateStream>(bodyLevel);
        relationships_->write(documentRelationshipsHead, std::strlen(documentRelationshipsHead));
    }
}

QString DocxParts::newRelationship(const QString& type, const QString& target, bool external) {
    // Ids are taken in order, and every relationship is written at once: into the compressed part
    // for the body's registry, or as plain text for a later one. The target goes in as given.
    const QString id = QStringLiteral("rId%1").arg(nextRelationship_++);
    const QByteArray element =
        QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
                       "officeDocument/2006/relationships/%2\" Target=\"%3\"%4/>")
            .arg(id, type, target, external ? QStringLiteral(" TargetMode=\"External\"") : QString())
            .toUtf8();
    if (relationships_)
        relationships_->write(element);
    else
        added_ += element;
    return id;
}

QString DocxParts::linkId(const QString& address) {
    // The map is chosen from hash bits above the lowest seven, modulo the number of maps.
    const std::size_t shard = (qHash(address) >> 7) % std::tuple_size_v<decltype(linkIds_)>;
    // Lookup walks the origin chain, so an address the body already used keeps its id at save. A
    // new one is added only to this registry, leaving the origin as it was.
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->linkIds_[shard].find(address); it != parts->linkIds_[shard].end())
            return it->second;
    // Targets are made URI-safe and then XML-escaped, because newRelationship inserts them
    // unchanged.
    const QString id = newRelationship(QStringLiteral("hyperlink"), xmlText(uriTarget(address)), true);
    linkIds_[shard].emplace(address, id);
    return id;
}

QString DocxParts::mediaId(const Picture& picture) {
    // A picture already named by the fetching is used under that name. Otherwise, once the archive
    // is begun, its bytes go in now; before that, new bytes wait in media_ until save writes them.
    QString name = picture.stored;
    if (name.isEmpty() && package_.saving()) {
        name = package_.store(picture.bytes, picture.extension); // the package is being written: now
    } else if (name.isEmpty()) {
        bool isNew = false;
        name = package_.mediaName(picture.bytes, picture.extension, isNew);
        if (isNew)
            media_.push_back({name, picture.bytes}); // with the save
    }
    // Equal bytes get equal names, so a repeated picture shares one image relationship.
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->mediaIds_.constFind(name); it != parts->mediaIds_.constEnd())
            return *it;
    const QString id = newRelationship(QStringLiteral("image"), QStringLiteral("media/") + name, false);
    mediaIds_.insert(name, id);
    return id;
}

// ---- DocxPackage

DocxPackage::DocxPackage() : body_(bodyLevel, true), parts_(*this, nullptr) {
    // The body stream starts with the document head, before any paragraph.
    body_.write(documentHead, std::strlen(documentHead));
}

DocxPackage::~DocxPackage() = default;

void DocxPackage::beginSave(const QString& path) {
    // Only one archive may be begun, and none after a save into a begun archive.
    if (zip_ || saved_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {path, QStringLiteral("the document is being saved already")});
    // If ZipStream's constructor throws, zip_ stays empty and saving() stays false.
    zip_ = std::make_unique<ZipStream>(path);
}

QString DocxPackage::mediaName(const QByteArray& bytes, const QString& extension, bool& isNew) {
    // Two of Qt's hashes under this process's random seed, and the size: a key no picture can be made
    // to share with another, at memory speed (a cryptographic hash took a quarter of a photo blog's
    // build).
    const size_t seed = QHashSeed::globalSeed();
    QByteArray digest;
    // The key is the size followed by two 64-bit hashes under different seeds, 24 bytes in all.
    QDataStream(&digest, QIODevice::WriteOnly) << quint64(bytes.size()) << quint64(qHash(bytes, seed))
                                               << quint64(qHash(bytes, seed ^ 0x9E3779B97F4A7C15));
    // Lookup and insertion happen under one lock, so two threads with the same bytes get the same
    // single name.
    const std::lock_guard lock(mediaMutex_);
    if (const auto it = mediaByDigest_.constFind(digest); it != mediaByDigest_.constEnd()) {
        isNew = false;
        return *it;
    }
    // The counter moves only for new bytes: a first PNG is image1.png, the same bytes again are
    // image1.png, and a new JPEG is image2.jpeg.
    const QString name = QStringLiteral("image%1.%2").arg(++mediaCount_).arg(extension);
    mediaByDigest_.insert(digest, name);
    isNew = true;
    return name;
}

QString DocxPackage::store(const QByteArray& bytes, const QString& extension) {
    bool isNew = false;
    const QString name = mediaName(bytes, extension, isNew);
    // Only the caller that reserved the name writes the bytes, stored at level 0. Once save has
    // taken the archive, zip_ is null here and the call raises WordError.
    if (isNew) {
        const std::lock_guard lock(mediaMutex_);
        if (!zip_ || !zip_->add(QStringLiteral("word/media/") + name, bytes, 0))
            throw WordError(QStringLiteral("cannot write %s: %s"),
                            {zip_ ? zip_->path() : QString(), QStringLiteral("the picture was not stored")});
    }
    return name;
}

void DocxPackage::writeParagraph(const ParagraphData& paragraph) {
    // An empty pending paragraph is skipped both here and at save.
    if (paragraph.pending && paragraph.text.isEmpty())
        return; // an end that InsertParagraphAfter left and nothing used
    // Building the XML registers its links and pictures in parts_ as it goes, so the relationships
    // part grows alongside the body.
    body_.write(paragraphXml(parts_, paragraph).toUtf8());
    anyParagraph_ = true;
}

void DocxPackage::save(const QString& fileName, const std::vector<const ParagraphData*>& open,
                       const QString& language, int numberedLists) {
    // A begun archive can be completed only under the same absolute path.
    if (zip_ && QFileInfo(zip_->path()).absoluteFilePath() != QFileInfo(fileName).absoluteFilePath())
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {fileName, QStringLiteral("the document is being written to ") + zip_->path()});
    if (saved_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {fileName, QStringLiteral("the document was saved already")});
    std::unique_ptr<ZipStream> zip;
    {
        // Once zip_ is moved out under the lock, a picture arriving later finds no archive and
        // store raises.
        const std::lock_guard lock(mediaMutex_); // a picture still arriving finds no archive now
        zip = std::move(zip_);
    }
    // A save into a fresh archive leaves body_, parts_ and saved_ untouched, because the work
    // below happens on copies.
    if (zip)
        saved_ = true; // its pictures went into this archive only
    else
        zip = std::make_unique<ZipStream>(fileName);
    // The open paragraphs register their links and pictures in this temporary registry, chained to
    // parts_, so parts_ keeps only what the released paragraphs added.
    DocxParts parts(*this, &parts_);
    DeflateStream body(body_);
    bool anyParagraph = anyParagraph_;
    for (const ParagraphData* p : open) {
        if (p->pending && p->text.isEmpty())
            continue;
        body.write(paragraphXml(parts, *p).toUtf8());
        anyParagraph = true;
    }
    // An empty document still gets one empty paragraph in its body.
    if (!anyParagraph)
        body.write("<w:p/>", 6);
    body.write(sectionAndTail, std::strlen(sectionAndTail));
    body.finish();
    // The body's compressed relationships are copied, then the ones added by the open paragraphs
    // and the closing tag are appended.
    DeflateStream relationships(*parts_.relationshipStream());
    relationships.write(parts.addedRelationships());
    relationships.write(QByteArrayLiteral("</Relationships>"));
    relationships.finish();

    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The title is the file's name without its last suffix: "notes.v2.docx" gives "notes.v2".
    const QByteArray core =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
            "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://"
            "purl.org/dc/terms/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
            "<dc:title>%1</dc:title><dc:creator>vellumo</dc:creator>"
            "<dcterms:created xsi:type=\"dcterms:W3CDTF\">%2</dcterms:created>"
            "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">%2</dcterms:modified></cp:coreProperties>")
            .arg(xmlText(QFileInfo(fileName).completeBaseName()), now)
            .toUtf8();
    const QByteArray app = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
        "<Application>vellumo</Application></Properties>");

    // The small parts at zlib's default level; pictures, compressed already, as they are.
    const std::lock_guard lock(mediaMutex_); // no picture comes in between
    // Results are not checked here. ZipStream keeps the first failure and skips later entries, and
    // commit raises it.
    zip->add(QStringLiteral("[Content_Types].xml"), contentTypes, 6);
    zip->add(QStringLiteral("_rels/.rels"), packageRelationships, 6);
    zip->addDeflated(QStringLiteral("word/document.xml"), body);
    zip->addDeflated(QStringLiteral("word/_rels/document.xml.rels"), relationships);
    zip->add(QStringLiteral("word/styles.xml"), QString::fromLatin1(styles).arg(language).toUtf8(), 6);
    zip->add(QStringLiteral("word/numbering.xml"), numberingXml(numberedLists), 6);
    zip->add(QStringLiteral("docProps/core.xml"), core, 6);
    zip->add(QStringLiteral("docProps/app.xml"), app, 6);
    // These are only the pictures named before the archive was begun. Pictures stored through
    // store() are in the archive already.
    for (const std::vector<MediaPart>* media : {&parts_.media(), &parts.media()})
        for (const MediaPart& part : *media)
            zip->add(QStringLiteral("word/media/") + part.name, part.bytes, 0);
    // WordError is raised here when any entry, the directory or the file's commit failed.
    zip->commit();
}

// ---- Document

Document::Document() : package_(std::make_unique<DocxPackage>()) {}

Document::~Document() = default;

void Document::SaveAs(const QString& FileName) const {
    if (!package_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {FileName, QStringLiteral("the document is closed")});
    // The paragraphs not yet released are the open ones, written only into the save's copies of
    // the body.
    std::vector<const ParagraphData*> open;
    open.reserve(paragraphs_.size());
    for (const auto& p : paragraphs_)
        open.push_back(p.get());
    package_->save(FileName, open, language_, numberedLists_);
}

void Document::BeginSaveAs(const QString& FileName) {
    if (!package_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {FileName, QStringLiteral("the document is closed")});
    package_->beginSave(FileName);
}

PictureStore* Document::pictureStore() {
    // There is a store only once the archive is begun. Until then, callers get null.
    return package_ && package_->saving() ? package_.get() : nullptr;
}

void Document::release(int before) {
    // With 5 paragraphs and before = 10, before becomes 4.
    before = std::min(before, paragraphCount() - 1); // the last paragraph stays open
    // before counts from the document's start, while paragraphs_ holds only unreleased paragraphs.
    // With released_ = 3 and before = 7, paragraphs_[0..3], the document's 3 to 6, are written.
    const int count = before - released_;
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i)
        package_->writeParagraph(*paragraphs_[static_cast<std::size_t>(i)]);
    // The first paragraph that stays gives its start, the text length now held in the body.
    releasedLength_ = paragraphs_[static_cast<std::size_t>(count)]->start;
    paragraphs_.erase(paragraphs_.begin(), paragraphs_.begin() + count);
    released_ = before;
}

} // namespace word
