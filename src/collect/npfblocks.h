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
// words in its language (none: the English words).
QString npfBlockHtml(const Json& block, const std::function<QString(const QString&)>& translate);

// A post in the service's format (type "blocks", or any post with "content") as HTML: its reblog trail,
// oldest first, each item a quotation under its blog's name; then its own blocks as its layout sets them
// (an ask's blocks as a quotation after "NAME asked:"), text blocks with their subtypes and inline
// formats, list items as nested lists, images at their widest with their captions.
QString npfPostHtml(const Json& post, const std::function<QString(const QString&)>& translate);
