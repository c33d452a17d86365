// A content file as the archive of a blog: its posts read back, merged with those collected since,
// kept once each and newest first; and the posts a document or an index takes out of it.
#pragma once

#include "jsonvalue.h"
#include "postpages.h"
#include "selection.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

struct ArchiveRead {
    enum class State {
        Missing,   // no file, or an empty one: a collection begins the archive
        Ours,      // the blog's posts
        OtherBlog, // posts of another blog (named in `otherBlog`)
        NotPosts,  // text that holds no post
    };
    State state = State::Missing;
    QString otherBlog;
    std::vector<Json> pages;      // each {"response": {"posts": [...]}}, as the file holds them
    std::optional<qint64> newest; // the time of the newest post
    qint64 posts = 0;
    // Where the file is damaged ("line 12, column 7"): a list of posts begins there that cannot be
    // read whole (its posts are not among those read). Empty when every list was read.
    QString damage;
};

// Reads a content file (formatted arrays of posts, one after the other; anything between them, a page
// that was kept as text, is passed over) and tells whether its posts are the blog's, by their
// blog_name or their address. Without a byte-order mark it is read as UTF-8 where it is valid UTF-8.
// Raises FileError when it cannot be read.
ArchiveRead readArchive(const QString& path, const QString& blogName, const QString& blogSuffix);

// Whether the pages' posts already stand newest first, each once.
bool inOrder(const PostPages& pages);
// Every post of the pages once (the first one met), newest first (posts of one second in the order
// met), in pages of `pageSize` whose response carries the pages' blog information, else `blog`.
PostPages newestFirst(const PostPages& pages, const Json& blog = {}, int pageSize = 20);

// The posts of the pages (newest first) that a selection chooses (what a document or an index takes
// out of an archive), in pages of their own.
PostPages chosenPosts(const PostPages& pages, const Selection& selection);
