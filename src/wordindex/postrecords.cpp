#include "postrecords.h"

QString tIndexEntry::typeAsString() const {
    switch (fPostType) {
    case ptText:
        return QStringLiteral("text");
    case ptPhoto:
        return QStringLiteral("photo");
    case ptVideo:
        return QStringLiteral("video");
    case ptAudio:
        return QStringLiteral("audio");
    case ptQuote:
        return QStringLiteral("quote");
    case ptLink:
        return QStringLiteral("link");
    default:
        return QStringLiteral("unknown");
    }
}

const PostTypeFields* postTypeFields(const QString& type) {
    using P = DocumentPiece;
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
         {{P::LinkLine, u""}, {P::Html, u"description"}}},
        {u"audio",
         ptAudio,
         u"audio_url",
         {u"artist", u"album", u"caption"},
         u"audio_url",
         u"album",
         {{P::Html, u"artist"}, {P::Html, u"caption"}, {P::LinkLine, u""}}},
        {u"video",
         ptVideo,
         u"video_url",
         {u"caption"},
         u"video_url",
         u"summary",
         {{P::Html, u"caption"}, {P::LinkLine, u""}}},
        {u"answer", ptText, u"", {u"question", u"answer"}, u"", u"", {}},
    };
    for (const PostTypeFields& fields : table)
        if (fields.type == type)
            return &fields;
    return nullptr;
}
