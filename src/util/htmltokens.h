// Cuts HTML into text and tags as the HTML standard's tokenizer does, for the readers of posts: a "<"
// begins a tag only before a letter, "/", "!" or "?"; a quoted attribute value may hold ">"; a comment
// runs to "-->"; the text of "script" and "style" is no text of the page.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <optional>

namespace html {

// The text before the next tag; `rest` is left after that tag's "<" (or empty).
QStringView takeText(QStringView& rest);

// The tag that `rest` begins with (after its "<"), without its "<" and ">" and trimmed; empty for a
// comment, a doctype or a processing instruction. `rest` is left after the tag.
QStringView takeTag(QStringView& rest);

// After an opening tag named `name` (in lower case): skips the raw text of "script" and "style" up to
// their end tag, leaving `rest` at its "<" (the next text is empty). Other tags are left alone.
void skipRawText(QStringView name, QStringView& rest);

// A tag's attribute of that name, its value in double, single or no quotes.
struct Attribute {
    explicit Attribute(const char* attributeName)
        : name(QString::fromLatin1(attributeName)),
          pattern(QStringLiteral(R"re((?:^|\s)%1\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re").arg(name),
                  QRegularExpression::CaseInsensitiveOption) {}
    QString name;
    QRegularExpression pattern;
};

// The value of the attribute in the tag's text (references still encoded), or nothing. A tag without
// the name anywhere (most have none) is not matched at all: the pattern needs the name, in any case.
std::optional<QString> attributeOf(const QString& tag, const Attribute& attribute);

} // namespace html
