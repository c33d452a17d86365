/*
 * Turns the service's NPF post format into HTML. npfBlockOfAttribute parses one block from a tag
 * attribute, and npfBlockHtml renders a single block that is neither text nor image. npfPostHtml
 * renders a whole post: each reblog-trail item, then the post's own content, all through
 * contentHtml. contentHtml places blocks by the "ask" and "rows" layouts and hands runs of blocks
 * to blocksHtml, which dispatches to formattedText, imageHtml, or back to npfBlockHtml. Text and
 * addresses taken from the JSON are HTML-escaped before they enter markup, and addresses are only
 * written where isWebAddress accepts them.
 */
#include "npfblocks.h"

#include "posttypes.h"
#include "util/addresses.h"
#include "util/textformat.h"
#include "util/xmlstring.h"

#include <QStringList>

namespace {

// Used for element text and for double-quoted attribute values alike: toHtmlEscaped also turns '"'
// into an entity, so a value cannot end its attribute early.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Returns an empty string for an address that is not a web address, so callers can append the
// result without checking.
QString pictureHtml(const QString& address) {
    // A picture stands in a paragraph of its own, as the conversion sets every picture.
    return isWebAddress(address) ? QStringLiteral("<img src=\"") + escaped(address) + QStringLiteral("\">")
                                 : QString();
}

// With empty `text` the address itself becomes the link text; an address that is not a web address
// yields nothing at all.
QString linkHtml(const QString& address, const QString& text) {
    if (!isWebAddress(address))
        return QString();
    return QStringLiteral("<p><a href=\"") + escaped(address) + QStringLiteral("\">") +
           escaped(text.isEmpty() ? address : text) + QStringLiteral("</a></p>");
}

// "a · b · c" of the parts that are there, in italics.
QString bylineHtml(const QStringList& parts) {
    // Parts are trimmed, and whitespace-only parts are dropped: {"A", " ", "B"} gives "<p><i>A ·
    // B</i></p>", and no parts left gives an empty string.
    QStringList there;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            there << escaped(part.trimmed());
    return there.isEmpty()
               ? QString()
               : QStringLiteral("<p><i>") + there.join(QStringLiteral(" · ")) + QStringLiteral("</i></p>");
}

} // namespace

// The attribute text has its references decoded before parsing. Text that is not JSON, and JSON
// that is not an object (an array, a number), both yield nothing.
std::optional<Json> npfBlockOfAttribute(const QString& value) {
    Json block;
    if (!parseJson(xmlStringToString(value).toStdString(), block) || !block.is_object())
        return std::nullopt;
    return block;
}

QString npfBlockHtml(const Json& block, const std::function<QString(const QString&)>& translation) {
    // An empty translation function leaves the English words as they are.
    const auto translate = [&](const QString& english) {
        return translation ? translation(english) : english;
    };
    const QString type = textOf(block, u"type");
    const auto text = [&](QStringView field) { return textOf(block, field).trimmed(); };
    // A block without a type also yields nothing.
    if (type.isEmpty() || type == u"text" || type == u"image")
        return QString(); // the HTML around shows these itself
    if (type == u"video" || type == u"audio") {
        // Order of output: poster picture, bold title, byline, then a link to "url". Where "url"
        // is empty, the widest "media" picture's address is linked instead, shown as its own
        // address.
        QString html = pictureHtml(widestPictureOf(jsonFind(block, u"poster")));
        if (const QString title = text(u"title"); !title.isEmpty())
            html += QStringLiteral("<p><b>") + escaped(title) + QStringLiteral("</b></p>");
        html += bylineHtml({text(u"artist"), text(u"album"), text(u"provider")});
        QString address = text(u"url");
        if (address.isEmpty())
            address = widestPictureOf(jsonFind(block, u"media"));
        return html + linkHtml(address, QString());
    }
    // A web address makes the title a bold link, with the address as the text when there is no
    // title. Without a web address the title stands alone, and with neither nothing is written
    // before the description.
    if (type == u"link") {
        QString html = pictureHtml(widestPictureOf(jsonFind(block, u"poster")));
        const QString address = text(u"url");
        const QString title = text(u"title");
        if (isWebAddress(address))
            html += QStringLiteral("<p><b><a href=\"") + escaped(address) + QStringLiteral("\">") +
                    escaped(title.isEmpty() ? address : title) + QStringLiteral("</a></b></p>");
        else if (!title.isEmpty())
            html += QStringLiteral("<p><b>") + escaped(title) + QStringLiteral("</b></p>");
        if (const QString description = text(u"description"); !description.isEmpty())
            html += QStringLiteral("<p>") + escaped(description) + QStringLiteral("</p>");
        return html + bylineHtml({text(u"author"), text(u"site_name")});
    }
    if (type == u"poll") {
        // The question paragraph is written even when the question is empty. Answers with empty
        // text are skipped, and with none left no list is written.
        QString html = QStringLiteral("<p><b>") + escaped(text(u"question")) + QStringLiteral("</b></p>");
        QString answers;
        if (const Json* list = jsonFind(block, u"answers"); list && list->is_array())
            for (const Json& answer : *list)
                if (const QString said = textOf(answer, u"answer_text").trimmed(); !said.isEmpty())
                    answers += QStringLiteral("<li>") + escaped(said) + QStringLiteral("</li>");
        return answers.isEmpty() ? html : html + QStringLiteral("<ul>") + answers + QStringLiteral("</ul>");
    }
    // Never silence: a block this version cannot show is named where it stands.
    return QStringLiteral("<p><i>") +
           escaped(
               formatText(translate(QStringLiteral("content of type %s that vellumo cannot show")), {type})) +
           QStringLiteral("</i></p>");
}

namespace {

// The text of a text block with its inline formats, as HTML. The ranges count code points.
QString formattedText(const Json& block) {
    // Converting to UTF-32 makes each index one code point, so format ranges line up even for
    // characters outside the BMP, which take two UTF-16 units.
    const QString text = textOf(block, u"text");
    const std::u32string points = text.toStdU32String();
    const qsizetype size = qsizetype(points.size());
    // At each position, the tags that open and close there.
    std::vector<QString> opens(size + 1), closes(size + 1);
    if (const Json* formats = jsonFind(block, u"formatting"); formats && formats->is_array())
        for (const Json& format : *formats) {
            const Json* start = jsonFind(format, u"start");
            const Json* end = jsonFind(format, u"end");
            // A format whose start or end is missing or not an integer is ignored.
            if (!start || !end || !start->is_number_integer() || !end->is_number_integer())
                continue;
            // The range is clamped into the text, with the end never before the start. For size 5,
            // start -2 and end 9 become 0..5; start 4 with end 2 becomes 4..4 and is skipped as
            // empty.
            const qsizetype from = std::clamp<qsizetype>(start->get<qsizetype>(), 0, size);
            const qsizetype to = std::clamp<qsizetype>(end->get<qsizetype>(), from, size);
            if (from == to)
                continue;
            const QString type = textOf(format, u"type");
            QString open, close;
            if (type == u"bold") {
                open = QStringLiteral("<b>"), close = QStringLiteral("</b>");
            } else if (type == u"italic") {
                open = QStringLiteral("<i>"), close = QStringLiteral("</i>");
            } else if (type == u"strikethrough") {
                open = QStringLiteral("<s>"), close = QStringLiteral("</s>");
            } else if (type == u"small") {
                open = QStringLiteral("<small>"), close = QStringLiteral("</small>");
            } else if (type == u"color") {
                // The colour value is escaped because it lands inside the style attribute.
                open = QStringLiteral("<span style=\"color: ") + escaped(textOf(format, u"hex")) +
                       QStringLiteral("\">");
                close = QStringLiteral("</span>");
            } else if (type == u"link" || type == u"mention") {
                // A mention links to its blog's address. A link or mention without a web address
                // drops only the markup; its text is still written.
                const QString address =
                    type == u"link" ? textOf(format, u"url") : textOf(format, u"blog.url");
                if (!isWebAddress(address))
                    continue;
                open = QStringLiteral("<a href=\"") + escaped(address) + QStringLiteral("\">");
                close = QStringLiteral("</a>");
            } else {
                // Format types not handled here are ignored, leaving the text plain.
                continue;
            }
            // Opening tags collect in the order the formats come. Together with the prepending of
            // closing tags, nested ranges come out balanced: bold 0–5 then italic 2–5 ends as
            // "</i></b>" at 5.
            opens[from] += open;
            closes[to] = close + closes[to]; // the later one opened closes first
        }
    QString html;
    // Runs to `size` inclusive, so tags that close at the text's end are written. Closes come
    // before opens at each position, so adjacent ranges 0–2 and 2–4 give "…</b><i>…".
    for (qsizetype i = 0; i <= size; ++i) {
        html += closes[i] + opens[i];
        // Each code point is escaped on its own; line feeds pass through escaping and are turned
        // into breaks afterwards.
        if (i < size)
            html += QString::fromStdU32String(std::u32string(1, points[i])).toHtmlEscaped();
    }
    // Line breaks inside a text block are breaks of its paragraph.
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

// An image block: the widest picture, its description kept as the picture's, its caption and its
// attribution.
QString imageHtml(const Json& block) {
    // Without a web address for the picture, nothing of the block is written, not even its
    // caption. The alt attribute is always present, possibly empty.
    QString address = widestPictureOf(jsonFind(block, u"media"));
    if (!isWebAddress(address))
        return QString();
    QString html = QStringLiteral("<img src=\"") + escaped(address) + QStringLiteral("\" alt=\"") +
                   escaped(textOf(block, u"alt_text")) + QStringLiteral("\">");
    if (const QString caption = textOf(block, u"caption").trimmed(); !caption.isEmpty())
        html += QStringLiteral("<figcaption>") + escaped(caption) + QStringLiteral("</figcaption>");
    // The credit's name is the blog's name, else the app's name, else the address itself. It is
    // only written as a link, so an attribution without a web address shows nothing.
    if (const Json* attribution = jsonFind(block, u"attribution"); attribution && attribution->is_object()) {
        const QString address = textOf(*attribution, u"url");
        QString name = textOf(*attribution, u"blog.name");
        if (name.isEmpty())
            name = textOf(*attribution, u"app_name");
        if (name.isEmpty())
            name = address;
        if (isWebAddress(address))
            html += QStringLiteral("<p><small><a href=\"") + escaped(address) + QStringLiteral("\">") +
                    escaped(name) + QStringLiteral("</a></small></p>");
    }
    return html;
}

// The blocks at `indices`, in order, as HTML: consecutive list items become one list, nested by their
// indent level.
QString blocksHtml(const Json& content, const std::vector<std::size_t>& indices,
                   const std::function<QString(const QString&)>& translate) {
    QString html;
    // Every list in `lists` also has an open <li>, which is why closing one writes "</li></ol>" or
    // "</li></ul>".
    std::vector<bool> lists; // the open lists, the innermost last: numbered or not
    const auto closeListsTo = [&](std::size_t depth) {
        while (lists.size() > depth) {
            html += lists.back() ? QStringLiteral("</li></ol>") : QStringLiteral("</li></ul>");
            lists.pop_back();
        }
    };
    for (const std::size_t index : indices) {
        // Callers pass only indices below content.size().
        const Json& block = content[index];
        if (!block.is_object())
            continue;
        const QString type = textOf(block, u"type");
        const QString subtype = textOf(block, u"subtype");
        // Only text blocks with a list subtype are items. Any other block closes every open list
        // first, so lists never contain other blocks.
        const bool item =
            type == u"text" && (subtype == u"ordered-list-item" || subtype == u"unordered-list-item");
        if (!item)
            closeListsTo(0);
        if (type == u"text") {
            const QString text = formattedText(block);
            const Json* indent = jsonFind(block, u"indent_level");
            // Indent levels are clamped to 0..7, giving list depths 1..8.
            const int level =
                indent && indent->is_number_integer() ? std::clamp(indent->get<int>(), 0, 7) : 0;
            if (item) {
                const bool numbered = subtype == u"ordered-list-item";
                const std::size_t depth = std::size_t(level) + 1;
                // At a depth already open, deeper lists are closed. A list of the other kind at
                // that depth is closed too and reopened below; one of the same kind just gets a
                // new item.
                if (lists.size() >= depth) {
                    closeListsTo(depth);
                    // Example: unordered level 0 "A", unordered level 1 "B", ordered level 1 "C"
                    // gives "<ul><li>A<ul><li>B</li></ul><ol><li>C".
                    if (lists.back() != numbered) {
                        closeListsTo(depth - 1);
                    } else {
                        html += QStringLiteral("</li><li>") + text;
                        continue;
                    }
                }
                // Jumping deeper opens every missing level with the item's kind: a numbered item
                // at level 2 with no list open writes "<ol><li>" three times.
                while (lists.size() < depth) {
                    lists.push_back(numbered);
                    html += numbered ? QStringLiteral("<ol><li>") : QStringLiteral("<ul><li>");
                }
                html += text;
                continue;
            }
            // Quotes and indented blocks nest one blockquote per indent level, at least one: level
            // 3 gives three nested blockquotes.
            if (subtype == u"heading1")
                html += QStringLiteral("<h1>") + text + QStringLiteral("</h1>");
            else if (subtype == u"heading2")
                html += QStringLiteral("<h2>") + text + QStringLiteral("</h2>");
            else if (subtype == u"quote" || subtype == u"indented")
                html += QString(QStringLiteral("<blockquote>")).repeated(std::max(1, level)) +
                        QStringLiteral("<p>") + text + QStringLiteral("</p>") +
                        QString(QStringLiteral("</blockquote>")).repeated(std::max(1, level));
            else if (subtype == u"chat")
                html += QStringLiteral("<p class=\"npf_chat\">") + text + QStringLiteral("</p>");
            else
                html += QStringLiteral("<p>") + text + QStringLiteral("</p>");
        } else if (type == u"image") {
            html += imageHtml(block);
        } else if (type == u"paywall") {
            // The teaser is written first, then the translated note that the rest is for
            // subscribers.
            if (const QString teaser = textOf(block, u"text").trimmed(); !teaser.isEmpty())
                html += QStringLiteral("<p>") + escaped(teaser) + QStringLiteral("</p>");
            html += QStringLiteral("<p><i>") +
                    escaped(translate(QStringLiteral("the rest of this post is for its subscribers"))) +
                    QStringLiteral("</i></p>");
        } else {
            // Text and image blocks never reach here; a block with no type gets an empty string
            // back.
            html += npfBlockHtml(block, translate);
        }
    }
    // Lists still open after the last block are closed so the HTML stays balanced.
    closeListsTo(0);
    return html;
}

// The content's blocks as its layouts set them: an ask's blocks after "NAME asked:" as a quotation, the
// rest in order (a book has no "read more").
QString contentHtml(const Json& content, const Json* layout,
                    const std::function<QString(const QString&)>& translate) {
    // Content that is not an array yields nothing, layouts included.
    if (!content.is_array())
        return QString();
    std::vector<bool> asked(content.size(), false);
    QString html;
    // Only non-negative integer indices below the content's size count. Asks are written before
    // every other block, wherever their blocks stand, and an index listed twice is shown twice.
    if (layout && layout->is_array())
        for (const Json& part : *layout) {
            if (textOf(part, u"type") != u"ask")
                continue;
            std::vector<std::size_t> blocks;
            if (const Json* list = jsonFind(part, u"blocks"); list && list->is_array())
                for (const Json& index : *list)
                    if (index.is_number_unsigned() && index.get<std::size_t>() < content.size()) {
                        blocks.push_back(index.get<std::size_t>());
                        asked[index.get<std::size_t>()] = true;
                    }
            QString name = textOf(part, u"attribution.blog.name");
            if (name.isEmpty())
                name = translate(QStringLiteral("Anonymous"));
            html += QStringLiteral("<p>") +
                    escaped(formatText(translate(QStringLiteral("%s asked:")), {name})) +
                    QStringLiteral("</p><blockquote>") + blocksHtml(content, blocks, translate) +
                    QStringLiteral("</blockquote>");
        }
    // A "rows" layout sets the blocks of a row side by side (pictures, mostly); blocks it leaves out
    // follow in their order.
    std::vector<bool> placed = asked;
    std::vector<std::size_t> column; // blocks one under the other, waiting to be written
    if (layout && layout->is_array())
        for (const Json& part : *layout) {
            if (textOf(part, u"type") != u"rows")
                continue;
            // Within rows, `placed` keeps a block from being written twice. A row left with fewer
            // than two blocks joins the waiting column; a real row first flushes that column so
            // order is kept, then writes each block in its own figure.
            if (const Json* display = jsonFind(part, u"display"); display && display->is_array())
                for (const Json& row : *display) {
                    std::vector<std::size_t> blocks;
                    if (const Json* list = jsonFind(row, u"blocks"); list && list->is_array())
                        for (const Json& index : *list)
                            if (index.is_number_unsigned() && index.get<std::size_t>() < content.size() &&
                                !placed[index.get<std::size_t>()]) {
                                blocks.push_back(index.get<std::size_t>());
                                placed[index.get<std::size_t>()] = true;
                            }
                    if (blocks.size() < 2) {
                        column.insert(column.end(), blocks.begin(), blocks.end());
                        continue;
                    }
                    html += blocksHtml(content, column, translate);
                    column.clear();
                    html += QStringLiteral("<div class=\"npf_row\">");
                    for (const std::size_t block : blocks)
                        html += QStringLiteral("<figure>") + blocksHtml(content, {block}, translate) +
                                QStringLiteral("</figure>");
                    html += QStringLiteral("</div>");
                }
        }
    // Blocks no layout placed come last, in content order, after the waiting column. For four
    // blocks and rows [[0,1],[2]]: a row of 0 and 1, then 2 and 3 one under the other.
    for (std::size_t i = 0; i < content.size(); ++i)
        if (!placed[i])
            column.push_back(i);
    // The column is written in one call, so list items in it can continue one list.
    return html + blocksHtml(content, column, translate);
}

} // namespace

QString npfPostHtml(const Json& post, const std::function<QString(const QString&)>& translation) {
    // The wrapper captures `translation` by reference; it is only used during this call.
    const std::function<QString(const QString&)> translate = [&](const QString& english) {
        return translation ? translation(english) : english;
    };
    QString html;
    // The reblog trail, oldest first: each item a quotation under its blog's name.
    if (const Json* trail = jsonFind(post, u"trail"); trail && trail->is_array())
        for (const Json& item : *trail) {
            // The name falls back to "broken_blog_name". Without any name no heading line is
            // written, but the quotation still is, empty when the item has no content.
            QString name = textOf(item, u"blog.name");
            if (name.isEmpty())
                name = textOf(item, u"broken_blog_name");
            const QString address = textOf(item, u"blog.url");
            if (!name.isEmpty())
                html += QStringLiteral("<p>") +
                        (isWebAddress(address)
                             ? QStringLiteral("<a href=\"") + escaped(address) + QStringLiteral("\">") +
                                   escaped(name) + QStringLiteral("</a>")
                             : escaped(name)) +
                        QStringLiteral(":</p>");
            const Json* content = jsonFind(item, u"content");
            html += QStringLiteral("<blockquote>") +
                    (content ? contentHtml(*content, jsonFind(item, u"layout"), translate) : QString()) +
                    QStringLiteral("</blockquote>");
        }
    // The post's own blocks follow its whole trail; a post without "content" shows only the trail.
    if (const Json* content = jsonFind(post, u"content"))
        html += contentHtml(*content, jsonFind(post, u"layout"), translate);
    return html;
}
