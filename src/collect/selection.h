// The posts a run is about: the newest of a count, of some days, with a tag, of a type, with or
// without reblogs. The window, the command line, the collection, the journal and an archive's choice
// all take it from here.
#pragma once

#include "jsonvalue.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

struct Selection {
    // As typed: "0" every post; n > 0 the n newest; n < 0 the newest (-n div 20) pages of 20 skipped.
    // Text that is no number (or "00", " 0") reads as 0 posts: nothing.
    QString countText = QStringLiteral("0");
    QDate from = firstDay(); // the first day kept, inclusive (UTC)
    QDate to = lastDay();    // the last day kept, inclusive (UTC)
    QString tag = {};        // only posts with this tag (the service filters)
    QString type = {};       // only posts of this type (the service filters)
    bool noReblogs = false;  // only the blog's own posts

    static QDate firstDay() { return QDate(1970, 1, 1); }
    static QDate lastDay() { return QDate(2050, 12, 31); }
    bool operator==(const Selection&) const = default;

    // Every post of the blog: no count, no days, no tag, type or reblogs left out.
    bool everything() const;
    // Every post, counted from the newest (the count is "0"), whatever the days and filters.
    bool uncounted() const { return countText == u"0"; }
    // The count as read: 0 where it is "0" or no number.
    qint64 count() const;
    // The newest posts skipped by a negative count, in whole pages of `pageSize`.
    qint64 skipped(int pageSize) const;
    // The days are limited to after 1970-01-01.
    bool fromLimited() const { return from.isValid() && from > firstDay(); }

    // What the service filters: its query items (tag, type).
    QList<QPair<QString, QString>> queryItems() const;
    // Whether a post lies in the days and is kept for its kind (a reblog): what is checked here of
    // what the service gave for the query items.
    bool keeps(const Json& post) const;
    // Whether a post is one of the selection's (what it is chosen by out of an archive): keeps(), and
    // of the tag and type.
    bool matches(const Json& post) const;
    // The selection in a journal's key (only what is asked for beside the count and days, so that the
    // key of a collection without them stays as it always was).
    void writeTo(Json& key) const;
    // The selection written by writeTo(); none when the JSON is not one.
    static std::optional<Selection> readFrom(const Json& key);
    // Whether the posts this selection chooses are all among those of `whole`'s (of the same blog): the
    // same or a narrower tag, type, reblogs and days; a count only where it is the same.
    bool within(const Selection& whole) const;
    // The selection as the command line's options give it ("--tag cats --count 10"); empty where
    // nothing is left out.
    QString described() const;
};

// Whether a post is a reblog (it names the post it was reblogged from).
bool isReblog(const Json& post);
