// The journal of a collection: its pages, written to disk as they arrive, so that a collection ended
// by a stop, a limit of the service, a lost connection or a crash can be continued where it was.
// The journal is a convenience: when it cannot be read or written the collection goes on without it,
// and says so once.
#pragma once

#include "selection.h"
#include "util/runlock.h"

#include "jsonvalue.h"
#include "postcollector.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// What a collection asked for: a journal continues only the same collection.
struct JournalKey {
    QString blogName;
    Selection selection;
    bool full = false; // every post of an archive asked for again
    bool operator==(const JournalKey&) const = default;
};

// One line of JSON a record: first the key, then one record a page ({"text": what the page added to
// the content, "page": the page's answer as kept, if any, "below": the time of the page's oldest
// post}), a span that could not be read ({"gap": {...}}) and read later ({"closed": {...}}), and the
// end of the walk down ({"walked": true}). Each record is appended and flushed as it comes; a torn last
// record (a crash while writing it) is passed over when the journal is read.
class CollectionJournal {
public:
    struct Page {
        QString text;
        std::optional<Json> page;
        std::optional<qint64> below; // the time of the page's oldest post
    };
    struct Contents {
        std::vector<Page> pages;
        std::vector<TimeGap> gaps; // spans not read yet
        bool walked = false;       // the walk down had reached its end
    };
    enum class Found { Nothing, OtherCollection, Damaged, Stopped };
    struct Read {
        Found found = Found::Nothing;
        Contents contents;
    };

    // Records longer than this are not read (a damaged journal).
    static constexpr qint64 maxRecordBytes = 192LL * 1024 * 1024;

    // The journal of that collection in `folder` (the user's data folder). Names that differ in any way
    // have journals of their own, and so have collections of other posts of one blog: a collection
    // with other filters never ends a stopped one.
    CollectionJournal(const QString& folder, const JournalKey& key, qint64 maxRecord = maxRecordBytes);
    // The path of the blog's own journal (of every post), which its lock is named after.
    static QString blogPath(const QString& folder, const QString& blogName);

    // What the journal holds for this key.
    Read read(const JournalKey& key) const;
    // Starts the journal afresh for this key; its first line is written with the first record.
    void begin(const JournalKey& key);
    // Goes on after the records read, appending.
    void resume();
    void append(const QString& text, const Json* page, std::optional<qint64> below);
    void appendGap(const TimeGap& gap);
    void appendClosed(const TimeGap& gap);
    void appendWalked();
    // The collection is complete: no journal is left behind.
    void finish();
    // Gaps found and not closed since begin() or resume() (those of the records read included).
    const std::vector<TimeGap>& openGaps() const { return openGaps_; }

    // The first write that failed, as a message (the journal writes nothing more after it).
    const QString& failure() const { return failure_; }
    const QString& path() const { return path_; }

private:
    void writeLine(const QByteArray& line);
    QString path_;
    qint64 maxRecord_;
    QFile file_;
    QByteArray header_; // written before the first record
    std::vector<TimeGap> openGaps_;
    QString failure_;
    bool disabled_ = false;
};

// The journal of one collection in the user's data folder, locked against a second run on the same
// blog, with the pages of a stopped collection to bring back.
class JournaledCollection {
public:
    // `folder` empty: no journal.
    JournaledCollection(const QString& folder, const JournalKey& key);
    JournaledCollection(const JournaledCollection&) = delete;
    JournaledCollection& operator=(const JournaledCollection&) = delete;

    // Another run holds the lock of this blog's journal.
    bool busy() const { return busy_; }
    // Posts of a stopped collection of the same posts, if there is one.
    std::optional<qint64> stoppedPosts() const;
    // Whether a journal was found damaged (it is started afresh).
    bool damaged() const { return damaged_; }

    // Sets the hooks that keep the journal (before the collector is made with them).
    void keepIn(PostCollector::Hooks& hooks);
    // Brings back the pages of the stopped collection (when `goOn`; else the journal starts afresh)
    // through the hooks' appendText and appendPage, and returns where the collector goes on.
    CollectionStart start(bool goOn, PostCollector& collector, const PostCollector::Hooks& hooks);
    // The collection returned: the walk down is done. The journal goes when nothing is left to read
    // again; returns the spans left.
    std::vector<TimeGap> finished();
    // A write that failed (the collection went on without the journal), or nothing.
    QString failure() const { return journal_ ? journal_->failure() : QString(); }
    // Whether the journal keeps what came: there is one, and no write of it failed.
    bool keeps() const { return journal_ && journal_->failure().isEmpty(); }
    const QString& lockFailure() const { return lockFailure_; }
    // The blog's lock: busy(): the run that holds it; else where a run that let go without a word
    // left it (named, and taken over), or nothing.
    const RunLock* lock() const { return lock_.get(); }

private:
    JournalKey key_;
    std::optional<CollectionJournal> journal_;
    std::unique_ptr<RunLock> lock_;
    CollectionJournal::Read read_;
    bool busy_ = false;
    bool damaged_ = false;
    QString lockFailure_;
};

// The number of posts in a journal's pages.
qint64 postsIn(const std::vector<CollectionJournal::Page>& pages);
