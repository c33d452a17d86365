// The journal of a collection: its pages, written to disk as they arrive, so that a collection ended
// by a stop, a limit of the service, a lost connection or a crash can be continued where it was.
#pragma once

#include "jsonvalue.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <optional>
#include <vector>

// What a collection asked for: a journal continues only the same collection.
struct JournalKey {
    QString blogName;
    QString postCountText;
    QDate from;
    QDate to;
    bool operator==(const JournalKey&) const = default;
};

// One line of JSON a record: first the key, then one record a page ({"next": the offset after the
// page, "text": what the page added to the content, "page": the page's answer as kept, if any}).
// Each record is appended and flushed as it comes; a torn last record (a crash while writing it) is
// ignored when the journal is read.
class CollectionJournal {
public:
    struct Page {
        int next = 0; // the offset after this page
        QString text;
        std::optional<Json> page;
    };

    // The journal of that blog in `folder` (the user's data folder).
    CollectionJournal(const QString& folder, const QString& blogName);

    // The pages of an unfinished collection with this key, or nothing (no journal, another key).
    std::optional<std::vector<Page>> read(const JournalKey& key) const;
    // Starts the journal afresh for this key (raises UserError when it cannot be written).
    void begin(const JournalKey& key);
    // Goes on after the pages read, appending.
    void resume();
    // One page: the offset after it, what it added to the content, the page as kept (or null).
    void append(int next, const QString& text, const Json* page);
    // The collection is complete: no journal is left behind.
    void finish();

    const QString& path() const { return path_; }

private:
    void writeLine(const QByteArray& line);
    QString path_;
    QFile file_;
};
