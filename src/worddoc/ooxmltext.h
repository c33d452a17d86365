// The OOXML text of a document's parts: the body's paragraphs (with their runs, links and drawings),
// the fixed parts, the styles and the numbering.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <string>
#include <vector>

namespace word {

class DocxParts;
struct ParagraphData;
struct NumberedList;

// Text made safe for XML 1.0: markup characters escaped, forbidden characters dropped, lone
// surrogates replaced.
QString xmlText(QStringView text);
// The same, appended to `out` as UTF-8.
void appendXmlUtf8(std::string& out, QStringView text);
// A link's address as the target of a relationship, which must be a valid URI (RFC 3986).
QString uriTarget(const QString& address);
// One paragraph as a w:p element, appended to `out` as UTF-8; its links and pictures (stored under
// `mediaNames`, one a picture in the paragraph's order) are registered in `parts`.
void appendParagraphXml(std::string& out, DocxParts& parts, const ParagraphData& paragraph,
                        const std::vector<QString>& mediaNames);
// Bullets (list 1) and the numbered lists from 2 on, nine levels each.
QByteArray numberingXml(const std::vector<NumberedList>& numberedLists);

extern const char* const contentTypes;
extern const char* const packageRelationships;
extern const char* const styles; // %1: the language tag of the text
extern const char* const documentHead;
// The section's page design and the body's end; with `titlePage`, no page number on the first page.
QByteArray sectionAndTail(bool titlePage);
extern const char* const footer;      // the page number, centred
extern const char* const emptyFooter; // the title page's
extern const char* const settings;    // fields updated on opening

} // namespace word
