// Cuts HTML into text and tags as the HTML standard's tokenizer does, for the readers of posts: a "<"
// begins a tag only before a letter, "/", "!" or "?"; a quoted attribute value may hold ">"; a comment
// runs to "-->"; the text of "script" and "style" is no text of the page.
#pragma once

#include <QString>
#include <QStringView>

namespace html {

// The text before the next tag; `rest` is left after that tag's "<" (or empty).
QStringView takeText(QStringView& rest);

// The tag that `rest` begins with (after its "<"), without its "<" and ">" and trimmed; empty for a
// comment, a doctype or a processing instruction. `rest` is left after the tag.
QStringView takeTag(QStringView& rest);

// After an opening tag named `name` (in lower case): skips the raw text of "script" and "style" up to
// their end tag, leaving `rest` at its "<" (the next text is empty). Other tags are left alone.
void skipRawText(QStringView name, QStringView& rest);

} // namespace html
