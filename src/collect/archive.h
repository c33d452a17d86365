// A content file as the archive of a blog: its posts read back, merged with those collected since,
// kept once each and newest first; and the posts a document or an index takes out of it.
#pragma once

#include "jsonvalue.h"
#include "postcollector.h"
#include "postpages.h"
#include "selection.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// What an archive knows of itself, beside its posts: the posts it was made with, how far they were
// walked, what is still to be asked for and what the blog said of itself when last seen. It is kept
// on a line of its own after the posts.
struct ArchiveCoverage {
    // The posts chosen when the archive was begun; it grows with the same (its count aside: it only
    // chose where the archive begins).
    Selection selection;
    // The walk down has reached the selection's end (the blog's first post, the first day, the count).
    bool walked = true;
    // Not walked: nothing published before this time was asked for yet (none: nothing at all).
    std::optional<qint64> below;
    std::vector<TimeGap> gaps;   // spans whose posts were not all read
    std::optional<qint64> total; // the blog's number of posts, when last seen
    // By how many the blog's number exceeded the posts held after the last walk of every page (posts
    // the service counts but does not give): only a larger difference asks for every page again.
    qint64 shortfall = 0;
    std::optional<qint64> fullAt; // when every post was last asked for again (--full), seconds since 1970
    QString uuid;                 // the blog's identifier, which stays when the blog is renamed

    bool operator==(const ArchiveCoverage&) const = default;
    // The line that holds it (without its line break).
    QString line() const;
    // The coverage of a line, or none when the line is not one.
    static std::optional<ArchiveCoverage> fromLine(QStringView line);
};

// An archive read for a night: each post's key and time, newest first, and where in the file the
// posts stand.
struct ArchiveKeys {
    std::vector<std::pair<std::string, qint64>> posts; // postKey() and time of each, in the file's order
    QString path;
    qint64 from = 0, to = 0; // the bytes of the file that hold the posts (the coverage's line after)
    bool endsLine = true;    // those bytes end with a line break
};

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
    std::optional<ArchiveCoverage> coverage; // none in a file written before archives kept it
    QString uuid;                            // the blog's identifier, as the posts (or the coverage) name it
    QString formerName;                      // the name of the blog's posts read as its own too

    // Read for a night (readArchiveKeys): in place of the pages, what it takes to go on from the file
    // as it stands.
    std::optional<ArchiveKeys> keys;
};

// Reads a content file (formatted arrays of posts, one after the other, and the line of its coverage;
// anything between them, a page that was kept as text, is passed over) and tells whether its posts are
// the blog's, by their blog_name or their address (`formerName`: posts of the name the blog had before
// are its own too). Without a byte-order mark it is read as UTF-8 where it is valid UTF-8.
// Raises FileError when it cannot be read.
ArchiveRead readArchive(const QString& path, const QString& blogName, const QString& blogSuffix,
                        const QString& formerName = {});

// Reads a content file as readArchive() does, but for a run that only adds what is newer: where the
// file is UTF-8, read whole, of the blog, and its posts stand newest first, each once, with an id or an
// address and a time, only their keys and times are kept (the file is read in steps, never held whole);
// else it is read as readArchive() reads it.
ArchiveRead readArchiveKeys(const QString& path, const QString& blogName, const QString& blogSuffix,
                            const QString& formerName = {});

// Whether the pages' posts already stand newest first, each once.
bool inOrder(const PostPages& pages);
// Every post of the pages once (the first one met), newest first (posts of one second in the order
// met), in pages of `pageSize` whose response carries the pages' blog information, else `blog`.
// `latestWins`: of a post met twice, the one of the later page is kept (posts asked for again).
PostPages newestFirst(const PostPages& pages, const Json& blog = {}, int pageSize = 20,
                      bool latestWins = false);

// The posts of the pages (newest first) that a selection chooses (what a document or an index takes
// out of an archive), in pages of their own: those of its days, tag, type and reblogs, then of these
// the count's newest, as the service counts them.
PostPages chosenPosts(const PostPages& pages, const Selection& selection);
