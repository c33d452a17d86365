/*
 * Maps each legacy post type to the fields its index entry and document block read, and derives
 * from a post the picture addresses and the short summary the document writes. postTypeFields is
 * the table every other function here consults: pictureAddressesOf walks a type's document pieces
 * in writing order and, per kind, takes addresses from image tags in HTML, from a picture field or
 * photo array, or from the HTML of the post's blocks. postSummary takes the post's "summary", or
 * the plain words of its first piece that holds words, realigns its spaces and cuts it on a word.
 * The table is a function-local static built on first use, so the pointers it hands out stay valid
 * for the rest of the run.
 */
#include "posttypes.h"

#include "npfblocks.h"
#include "util/htmltokens.h"
#include "util/xmlstring.h"
#include "util/zelkorclasses.h"

#include <QRegularExpression>

const PostTypeFields* postTypeFields(const QString& type) {
    using P = DocumentPiece;
    // Each row fills PostTypeFields in the order its members are declared, and members left off
    // keep their defaults: only video names a data path fallback, and only chat is marked as not
    // read by the index.
    static const std::vector<PostTypeFields> table = {
        {u"text", ptText, u"", {u"title", u"body"}, u"", u"title", {{P::Html, u"body"}}},
        {u"photo",
         ptPhoto,
         u"image_permalink",
         {u"caption"},
         u"",
         u"summary",
         {{P::Photos, u"photos"}, {P::Html, u"caption"}}},
        {u"quote",
         ptText,
         u"",
         {u"text", u"source"},
         u"",
         u"summary",
         {{P::Quote, u"text"}, {P::Html, u"source"}}},
        {u"link",
         ptLink,
         u"url",
         {u"description"},
         u"url",
         u"title",
         {{P::LinkLine, u""},
          {P::Picture, u"photos", u"link_image", u"url"},
          {P::Quotation, u"excerpt"},
          {P::Byline, u"link_author", u"publisher"},
          {P::Html, u"description"}}},
        {u"audio",
         ptAudio,
         u"audio_url",
         {u"artist", u"album", u"caption"},
         u"audio_url",
         u"album",
         {{P::Text, u"track_name", u"id3_title"},
          {P::Html, u"artist"},
          {P::Picture, u"album_art"},
          {P::Html, u"caption"},
          {P::LinkLine, u""}}},
        {u"video",
         ptVideo,
         u"video_url",
         {u"caption"},
         u"video_url",
         u"summary",
         {{P::Picture, u"thumbnail_url", u"", u"permalink_url", u"video_url"},
          {P::Html, u"caption"},
          {P::LinkLine, u""}},
         u"permalink_url"},
        {u"answer",
         ptText,
         u"",
         {u"question", u"answer"},
         u"",
         u"",
         {{P::Asker, u"asking_name"}, {P::Quotation, u"question"}, {P::Html, u"answer"}}},
        {u"chat", ptText, u"", {}, u"", u"title", {{P::Dialogue, u"dialogue", u"body"}}, u"", false},
        // The service's own format: the index reads its blocks' words (indexrun), as a text post's.
        {u"blocks", ptText, u"", {}, u"", u"", {{P::Blocks, u"content"}}},
    };
    // A linear search over nine rows with an exact, case-sensitive comparison; an unknown or
    // missing type gets nullptr, which every caller here treats as "nothing to write".
    for (const PostTypeFields& fields : table)
        if (fields.type == type)
            return &fields;
    return nullptr;
}

QString imageAddress(const QString& command) {
    // The search for "src=" returns a position that is only used when above 0, and that position
    // minus one is where the copy starts; without "src=" the whole tag text is read instead.
    const int p = zelkorPos(QStringLiteral("src="), command, 1);
    QString imgUrl = p > 0 ? command.mid(p - 1) : command;
    // The first part, up to the opening quote, is thrown away; the second, up to the closing
    // quote, is the address. For `img src="a.png" alt=""` this gives "a.png", with its entities
    // decoded.
    GetNextStringPart(imgUrl, u'"', true, true);
    return xmlStringToString(GetNextStringPart(imgUrl, u'"', true, true));
}

QStringList imageAddressesIn(const QString& html) {
    QStringList addresses;
    // Most posts hold no image tag: a quick look for "<", spaces and "img" spares them the clean-up.
    bool anyImage = false;
    // Stops at the first "<" followed, after any spaces, by "img" in any case; OR-ing with 0x20
    // lowers ASCII capitals, so "< IMG" counts. A false match such as "<image" only costs the full
    // scan below.
    for (qsizetype open = html.indexOf(u'<'); open >= 0 && !anyImage; open = html.indexOf(u'<', open + 1)) {
        qsizetype i = open + 1;
        while (i < html.size() && html[i].isSpace())
            ++i;
        anyImage = html.size() - i >= 3 && (html[i].unicode() | 0x20) == u'i' &&
                   (html[i + 1].unicode() | 0x20) == u'm' && (html[i + 2].unicode() | 0x20) == u'g';
    }
    // Blocks embedded as a data-npf attribute can show pictures without any img tag, so their
    // presence also sends the HTML to the full scan.
    if (!anyImage && !html.contains(QStringLiteral("data-npf"), Qt::CaseInsensitive))
        return addresses;
    const QString text = cleanWordString(html);
    // The tags as the conversion cuts them.
    QStringView rest(text);
    while (!rest.isEmpty()) {
        html::takeText(rest);
        const QString command = html::takeTag(rest).toString();
        // The tag's name is its text up to the first space, lowercased; a closing tag starts with
        // "/" and so never matches the names checked below.
        const QString name = lowerAscii(command.section(u' ', 0, 0));
        html::skipRawText(name, rest);
        if ((name == u"figure" || name == u"div") && command.contains(u"data-npf", Qt::CaseInsensitive)) {
            // The pictures of a block the HTML carries only in its attribute, as the conversion shows it.
            static const html::Attribute npf("data-npf");
            if (const std::optional<QString> value = html::attributeOf(command, npf))
                if (const std::optional<Json> block = npfBlockOfAttribute(*value))
                    addresses << imageAddressesIn(npfBlockHtml(*block, {}));
        }
        // An image tag whose address comes out empty adds nothing.
        if (lowerAscii(command).startsWith(u"img")) {
            const QString address = imageAddress(command);
            if (!address.isEmpty())
                addresses << address;
        }
    }
    return addresses;
}

QString textOf(const Json& post, QStringView field) {
    // An empty field name gives empty text at once, which lets table rows leave a fallback or link
    // field empty.
    if (field.isEmpty())
        return QString();
    // Callers here pass dotted paths such as "original_size.url" as well as plain names.
    const Json* value = jsonFind(post, field);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

QString widestPictureOf(const Json* media) {
    if (!media)
        return QString();
    if (media->is_object())
        return textOf(*media, u"url");
    QString widest;
    // Starting below zero lets an entry whose width is missing or not a number, read as 0, still
    // be chosen. Only a strictly wider entry replaces the current one, so ties keep the first;
    // entries without a url are passed over. For [{a, 500}, {b, 1280}, {c}] the result is b.
    double widestWidth = -1;
    if (media->is_array())
        for (const Json& one : *media) {
            const Json* width = jsonFind(one, u"width");
            const double w = width && width->is_number() ? width->get<double>() : 0;
            if (const QString url = textOf(one, u"url"); !url.isEmpty() && w > widestWidth) {
                widest = url;
                widestWidth = w;
            }
        }
    return widest;
}

QString photoAddress(const Json& photo) {
    if (QString original = textOf(photo, u"original_size.url"); !original.isEmpty())
        return original;
    return widestPictureOf(jsonFind(photo, u"alt_sizes"));
}

QString pictureOf(const Json& post, const DocumentPiece& piece) {
    QString address;
    // A field holding a non-empty array is read as photos and shows its first; any other field is
    // read as an address. For link's piece, "photos" is tried, then "link_image".
    if (const Json* value = jsonFind(post, piece.field); value && value->is_array() && !value->empty())
        address = photoAddress((*value)[0]);
    else
        address = textOf(post, piece.field);
    return address.isEmpty() ? textOf(post, piece.fallback) : address;
}

QString pictureLinkOf(const Json& post, const DocumentPiece& piece) {
    const QString link = textOf(post, piece.link);
    return link.isEmpty() ? textOf(post, piece.linkFallback) : link;
}

QStringList pictureAddressesOf(const Json& post) {
    QStringList addresses;
    if (!post.is_object())
        return addresses;
    // Read leniently: a field of the wrong kind is the walk's to report, not the pre-scan's.
    const auto text = [&](QStringView field) { return textOf(post, field); };
    const PostTypeFields* fields = postTypeFields(text(u"type"));
    if (!fields)
        return addresses; // no block is written
    // The pieces are read in the document's writing order, so the addresses come out in the order
    // the document shows the pictures.
    for (const DocumentPiece& piece : fields->documentPieces) {
        switch (piece.kind) {
        case DocumentPiece::Html:
        case DocumentPiece::Quote:
        case DocumentPiece::Quotation:
            addresses << imageAddressesIn(text(piece.field));
            break;
        case DocumentPiece::Picture:
            if (const QString address = pictureOf(post, piece); !address.isEmpty())
                addresses << address;
            break;
        case DocumentPiece::Photos:
            if (const Json* photos = jsonFind(post, piece.field); photos && photos->is_array())
                for (const Json& photo : *photos) {
                    // Each photo's own address comes before any pictures in its caption.
                    if (const QString address = photoAddress(photo); !address.isEmpty())
                        addresses << address;
                    addresses << imageAddressesIn(textOf(photo, u"caption"));
                }
            break;
        case DocumentPiece::Blocks:
            addresses << imageAddressesIn(npfPostHtml(post, {}));
            break;
        case DocumentPiece::LinkLine:
        case DocumentPiece::Text:
        case DocumentPiece::Asker:
        case DocumentPiece::Byline:
        case DocumentPiece::Dialogue:
            // These kinds show no pictures.
            break;
        }
    }
    return addresses;
}

namespace {

// The words of the post's first field of HTML or text (or of its blocks), tags as spaces: what its
// summary is made of, with the spaces between its paragraphs.
QString plainWordsOf(const Json& post, int length) {
    const PostTypeFields* fields = postTypeFields(textOf(post, u"type"));
    if (!fields)
        return QString();
    for (const DocumentPiece& piece : fields->documentPieces) {
        const bool dialogue = piece.kind == DocumentPiece::Dialogue;
        const bool blocks = piece.kind == DocumentPiece::Blocks;
        if (piece.kind != DocumentPiece::Html && piece.kind != DocumentPiece::Text &&
            piece.kind != DocumentPiece::Quote && piece.kind != DocumentPiece::Quotation && !dialogue &&
            !blocks)
            continue;
        // Only the first 16 × `length` characters are read (960 for the default 60), which bounds
        // the work on long posts. A dialogue piece reads its fallback field, the body text,
        // because its main field is a list of lines.
        QString html =
            (blocks ? npfPostHtml(post, {}) : textOf(post, dialogue ? piece.fallback : piece.field))
                .left(16 * length);
        // A block's tags part words, as a browser sets blocks apart; inline tags ("<b>", "<a>") do not.
        static const QRegularExpression blockTags(
            QStringLiteral(
                "</"
                "?(?:p|br|div|li|ul|ol|blockquote|h[1-6]|tr|td|th|table|figure|figcaption|hr|pre)\\b[^>]*>?"),
            QRegularExpression::CaseInsensitiveOption);
        // The trailing optional ">" also removes a tag that the cut above left without its end.
        static const QRegularExpression tags(QStringLiteral("<[^>]*>?"));
        html.replace(blockTags, QStringLiteral(" "));
        html.replace(tags, QString());
        // Entities are decoded after the tags are gone; a piece that leaves no words passes on to
        // the next piece.
        const QString text = xmlStringToString(html).simplified();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// The service's summary joins paragraphs without a space ("slytherco:I drew"): where the words it is
// made of have a space that the summary lacks, the space is put back. Where the two part ways, the
// summary goes on as it is.
QString withSpacesOf(const QString& summary, const QString& words) {
    QString out;
    qsizetype i = 0, j = 0;
    while (i < summary.size()) {
        // Worked through with summary "a:I" and words "a: I": "a" and ":" match, then the words
        // hold a space where the summary has "I", so a space is written and only the words move
        // on; "I" then matches, giving "a: I".
        if (j < words.size() && summary[i] == words[j]) {
            out += summary[i++];
            ++j;
        } else if (j < words.size() && words[j] == u' ' && !summary[i].isSpace()) {
            out += u' ';
            ++j;
        } else if (summary[i].isSpace()) {
            out += summary[i++];
            while (j < words.size() && words[j] == u' ')
                ++j;
        } else {
            // Where the characters differ, or the words run out, the rest of the summary is copied
            // as it is.
            out += QStringView(summary).mid(i);
            break;
        }
    }
    return out;
}

} // namespace

QString postSummary(const Json& post, int length) {
    QString text = textOf(post, u"summary");
    // A summary of only white space counts as none, and the post's own words stand in.
    if (text.trimmed().isEmpty())
        text = plainWordsOf(post, length);
    else if (const QString words = plainWordsOf(post, length); !words.isEmpty())
        text = withSpacesOf(text.simplified(), words);
    text = text.simplified();
    if (text.size() <= length)
        return text;
    // On a whole word: the last space before the length, unless that leaves too little.
    qsizetype cut = text.lastIndexOf(u' ', length);
    if (cut < length / 2)
        cut = length;
    QString shown = text.left(cut);
    // Trailing punctuation and spaces are dropped so that the ellipsis follows a word; ")" is kept
    // so that a parenthesis stays closed.
    while (!shown.isEmpty() && (shown.back().isPunct() || shown.back().isSpace()) && shown.back() != u')')
        shown.chop(1);
    return shown + QChar(0x2026);
}
