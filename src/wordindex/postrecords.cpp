/*
 * Gives tIndexEntry its one out-of-line method, the type's name, chosen by a switch over the
 * stored post type.
 */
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
    // ptUnknown, and any tPostType value without its own case, end up here.
    default:
        return QStringLiteral("unknown");
    }
}
