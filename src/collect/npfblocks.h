// Blocks of the service's post format (NPF) that its legacy HTML keeps only in a "data-npf" attribute
// of a figure or div: a video, an audio, a poll, a link card. Written as HTML that the document's
// conversion and the pictures' pre-scan read like any other.
#pragma once

#include "jsonvalue.h"

#include <QString>
#include <functional>

// The block that a tag's "data-npf" value describes (its text as it stands in the tag, references
// still encoded), or nothing where it holds none, or no object.
std::optional<Json> npfBlockOfAttribute(const QString& value);

// The HTML of a block: the poster picture, the title and who made it, the question and answers of a
// poll, a link to what plays or is linked. Empty for a block that the legacy HTML shows itself (text,
// image); for a type this version does not know, a line that names it. `translate` gives the book's
// words in its language.
QString npfBlockHtml(const Json& block, const std::function<QString(const QString&)>& translate);
