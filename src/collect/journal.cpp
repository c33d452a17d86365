/*
 * Keeps each page of a collection as one JSON line on disk and reads the lines back so that a
 * stopped collection can go on. CollectionJournal names its file after the blog and, for filtered
 * or full collections, a hash of the key. read() checks the first line against the key and replays
 * the rest through take(). begin() empties the file and holds the header until the first write,
 * and resume() cuts a torn tail and appends after the last whole record. JournaledCollection owns
 * one journal and the blog's run lock, and reads the journal once when it is made; keepIn(),
 * start() and finished() then send the collector's pages in, bring kept pages back and remove the
 * journal.
 */
#include "journal.h"

#include "util/usererror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace {

// The key as JSON is both the first line of a journal and, dumped, the input of the file name's
// hash. Any change here therefore changes which file is used and whether read() accepts it. "full"
// is written only when true, so a key that is not full carries no such field.
Json keyJson(const JournalKey& key) {
    Json json = {{"blog", key.blogName.toStdString()}};
    key.selection.writeTo(json);
    if (key.full)
        json["full"] = true;
    return json;
}

// Whole is a complete line holding an object. Torn is a last line cut off at the end of the file.
// Damaged is anything else.
enum class Record { Whole, Torn, Damaged };

// The next record: whole only with its line's end (a crash may cut the last one), an object, and no
// longer than a record can be.
Record readRecord(QFile& file, Json& record, qint64 maxRecord = CollectionJournal::maxRecordBytes) {
    // A line longer than the cap comes back without its newline, so it is Damaged unless the file
    // ends right there.
    const QByteArray line = file.readLine(maxRecord + 1);
    if (!line.endsWith('\n'))
        return file.atEnd() ? Record::Torn : Record::Damaged; // cut by a crash, or longer than a record
    // A line of valid JSON that is not an object, such as an array or a number, still counts as
    // Damaged.
    return parseJson(line.trimmed().toStdString(), record) && record.is_object() ? Record::Whole
                                                                                 : Record::Damaged;
}

// One record into the contents; false when it is not a record of a journal.
bool take(Json& record, CollectionJournal::Contents& contents) {
    // Record kinds are told apart by key in a fixed order: gap, closed, walked, and otherwise
    // page. An object holding "gap" is a gap record whatever else it holds. A gap that is already
    // open is kept once, and a value timeGapOf rejects makes the whole record invalid.
    if (const auto gap = record.find("gap"); gap != record.end()) {
        const std::optional<TimeGap> found = timeGapOf(*gap);
        if (found && std::find(contents.gaps.begin(), contents.gaps.end(), *found) == contents.gaps.end())
            contents.gaps.push_back(*found);
        return found.has_value();
    }
    // A closed record removes the matching open gap; a closed record that matches no open gap is
    // still valid and changes nothing.
    if (const auto closed = record.find("closed"); closed != record.end()) {
        const std::optional<TimeGap> found = timeGapOf(*closed);
        if (!found)
            return false;
        if (const auto it = std::find(contents.gaps.begin(), contents.gaps.end(), *found);
            it != contents.gaps.end())
            contents.gaps.erase(it);
        return true;
    }
    if (const auto walked = record.find("walked"); walked != record.end()) {
        // "walked": false is accepted and clears the flag; a value that is not a boolean makes the
        // record invalid.
        contents.walked = walked->is_boolean() && walked->get<bool>();
        return walked->is_boolean();
    }
    // A page record needs a string "text"; "page" may be missing or null, and "below" may be
    // missing. For example, {"text":"a","below":5} gives a page with text "a", no kept answer and
    // below 5.
    CollectionJournal::Page page;
    const auto text = record.find("text");
    if (text == record.end() || !text->is_string())
        return false;
    page.text = QString::fromStdString(text->get<std::string>());
    if (const auto kept = record.find("page"); kept != record.end() && !kept->is_null()) {
        if (!kept->is_object())
            return false;
        // The kept answer is moved out of the record; the caller reuses the record for the next
        // line.
        page.page = std::move(*kept);
    }
    if (const auto below = record.find("below"); below != record.end()) {
        if (!below->is_number_integer())
            return false;
        page.below = below->get<qint64>();
    }
    contents.pages.push_back(std::move(page));
    return true;
}

} // namespace

// The name is lowercased and then percent-encoded, so "My Blog" gives "my%20blog.journal" in the
// folder.
QString CollectionJournal::blogPath(const QString& folder, const QString& blogName) {
    return QDir(folder).filePath(QString::fromLatin1(QUrl::toPercentEncoding(blogName.toLower())) +
                                 QStringLiteral(".journal"));
}

CollectionJournal::CollectionJournal(const QString& folder, const JournalKey& key, qint64 maxRecord)
    : path_(blogPath(folder, key.blogName)), maxRecord_(maxRecord) {
    // Of every post: the blog's own name, as it always was; other posts: named by their key too.
    if (!key.selection.everything() || key.full) {
        // The first 12 hex digits of the key's hash go before the extension, so "blog.journal"
        // becomes "blog-<12 hex>.journal". Only a collection of every post that is not full keeps
        // the plain blog path.
        const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(keyJson(key).dump()),
                                                         QCryptographicHash::Sha1);
        path_.insert(path_.size() - int(qstrlen(".journal")),
                     u'-' + QString::fromLatin1(hash.toHex().left(12)));
    }
}

// A missing or unopenable file gives Found::Nothing with empty contents.
CollectionJournal::Read CollectionJournal::read(const JournalKey& key) const {
    Read read;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    Json header;
    const Record first = readRecord(file, header, maxRecord_);
    if (first == Record::Torn)
        return read; // nothing but a torn first line: nothing was kept
    if (first == Record::Damaged) {
        read.found = Found::Damaged;
        return read;
    }
    // The header is compared as a JSON value, not as text, so the order of keys in the file does
    // not matter.
    if (header != keyJson(key)) {
        read.found = Found::OtherCollection;
        return read;
    }
    Json record;
    while (!file.atEnd()) {
        const Record next = readRecord(file, record, maxRecord_);
        // A torn record can only be the last line, because readRecord reports Torn only at the end
        // of the file, so the records before it are kept.
        if (next == Record::Torn)
            break;
        // A single bad record throws away everything read so far: a journal is used whole or not
        // at all.
        if (next == Record::Damaged || !take(record, read.contents)) {
            read.found = Found::Damaged;
            read.contents = {};
            return read;
        }
    }
    // Stopped is reported even when only the header was there; stoppedPosts() then finds no pages.
    read.found = Found::Stopped;
    return read;
}

void CollectionJournal::begin(const JournalKey& key) {
    // Closing here makes writeLine reopen the file, truncating it, on the next record.
    file_.close();
    openGaps_.clear();
    header_ = QByteArray::fromStdString(keyJson(key).dump());
    // Nothing is written (and no file made) before the first record: a name that fails leaves no
    // journal behind.
    if (QFileInfo(path_).isFile() && !QFile::remove(path_)) {
        // Once set, disabled_ makes every later writeLine return at once, so this run writes no
        // journal.
        disabled_ = true;
        failure_ =
            UserText(QStringLiteral("cannot write %s: %s"), {path_, QStringLiteral("it cannot be replaced")})
                .text();
    }
}

void CollectionJournal::resume() {
    file_.close();
    // The existing file already has its header, so none is written again.
    header_.clear();
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadWrite)) {
        disabled_ = true;
        failure_ = UserText(QStringLiteral("cannot write %s: %s"), {path_, file_.errorString()}).text();
        return;
    }
    // Whatever follows the last whole record (a torn one) goes.
    qint64 whole = 0;
    Json record;
    Contents contents;
    bool first = true;
    // The first whole line is the header and is skipped. The other records are replayed only to
    // rebuild the open gaps. Reading stops at the first record that is not whole.
    while (!file_.atEnd() && readRecord(file_, record, maxRecord_) == Record::Whole) {
        if (!first)
            take(record, contents);
        first = false;
        whole = file_.pos();
    }
    openGaps_ = contents.gaps;
    // The file is cut at the end of the last whole line and the position is set there, so new
    // records follow it directly.
    file_.resize(whole);
    file_.seek(whole);
}

void CollectionJournal::append(const QString& text, const Json* page, std::optional<qint64> below) {
    Json record{{"text", text.toStdString()}};
    if (below)
        record["below"] = *below;
    // The page is written as it is, not copied into the record.
    QByteArray line = QByteArray::fromStdString(record.dump());
    if (page) {
        line.chop(1);
        line += ",\"page\":" + QByteArray::fromStdString(page->dump()) + '}';
    }
    writeLine(line);
}

void CollectionJournal::appendGap(const TimeGap& gap) {
    // This matches take(), which also keeps a repeated gap once when the journal is read.
    if (std::find(openGaps_.begin(), openGaps_.end(), gap) != openGaps_.end())
        return; // open already (a span read again)
    openGaps_.push_back(gap);
    writeLine(QByteArray::fromStdString(Json{{"gap", timeGapJson(gap)}}.dump()));
}

void CollectionJournal::appendClosed(const TimeGap& gap) {
    // The closed record is written even when the gap was not open; std::erase removes every equal
    // gap.
    std::erase(openGaps_, gap);
    writeLine(QByteArray::fromStdString(Json{{"closed", timeGapJson(gap)}}.dump()));
}

void CollectionJournal::appendWalked() {
    writeLine(QByteArray::fromStdString(Json{{"walked", true}}.dump()));
}

void CollectionJournal::finish() {
    file_.close();
    // The result of the removal is not checked.
    QFile::remove(path_);
}

void CollectionJournal::writeLine(const QByteArray& line) {
    if (disabled_)
        return;
    if (!file_.isOpen()) {
        // The folder is made on the first write, so begin() alone creates nothing on disk.
        QDir().mkpath(QFileInfo(path_).absolutePath());
        file_.setFileName(path_);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            disabled_ = true;
            failure_ = UserText(QStringLiteral("cannot write %s: %s"), {path_, file_.errorString()}).text();
            return;
        }
    }
    // Appended and flushed at once: a crash loses at most the page on its way.
    QByteArray bytes = header_.isEmpty() ? QByteArray() : header_ + '\n';
    bytes += line + '\n';
    if (file_.write(bytes) != bytes.size() || !file_.flush()) {
        // A full or vanished disk: the collection goes on without its journal.
        disabled_ = true;
        failure_ = UserText(QStringLiteral("cannot write %s: %s"), {path_, file_.errorString()}).text();
        file_.close();
        // After a failed write the file is removed and disabled_ stays set, so no later record is
        // written to it.
        QFile::remove(path_); // half a journal would continue the wrong collection
        return;
    }
    header_.clear();
}

JournaledCollection::JournaledCollection(const QString& folder, const JournalKey& key) : key_(key) {
    // With no folder there is neither a journal nor a lock.
    if (folder.isEmpty())
        return;
    journal_.emplace(folder, key);
    // One run a blog: a second run would write the same journal.
    if (QDir().mkpath(folder)) {
        // The lock is named after the blog's plain journal path, so every collection of one blog
        // shares a single lock, whatever its key.
        lock_ = std::make_unique<RunLock>(CollectionJournal::blogPath(folder, key.blogName) +
                                          QStringLiteral(".lock"));
        switch (lock_->state()) {
        // When busy, the constructor returns before reading, so read_ stays Nothing.
        case RunLock::State::Busy:
            busy_ = true;
            return;
        case RunLock::State::Failed:
            // A lock that cannot be taken is recorded and dropped; the journal is still read and
            // used.
            lockFailure_ =
                UserText(QStringLiteral("cannot write %s: %s"), {lock_->path(), lock_->failure()}).text();
            lock_.reset();
            break;
        case RunLock::State::Held:
            break;
        }
    } else {
        // No data folder (none, read-only, full): the collection goes on without a journal.
        lockFailure_ = UserText(QStringLiteral("cannot write %s: %s"),
                                {folder, QStringLiteral("the folder cannot be made")})
                           .text();
        journal_.reset();
        return;
    }
    // The journal is read only here; start() and stoppedPosts() use this result.
    read_ = journal_->read(key);
    damaged_ = read_.found == CollectionJournal::Found::Damaged;
}

std::optional<qint64> JournaledCollection::stoppedPosts() const {
    // Pages with no kept answer add no posts, so this can return 0 for a stopped collection.
    if (read_.found != CollectionJournal::Found::Stopped || read_.contents.pages.empty())
        return std::nullopt;
    return postsIn(read_.contents.pages);
}

void JournaledCollection::keepIn(PostCollector::Hooks& hooks) {
    if (!journal_)
        return;
    CollectionJournal& journal = *journal_;
    // The hooks hold a reference to journal_, so they must not run after this object is destroyed.
    hooks.pageDone = [&journal](const QString& text, const Json* page, std::optional<qint64> below) {
        journal.append(text, page, below);
    };
    hooks.gapFound = [&journal](const TimeGap& gap) { journal.appendGap(gap); };
    hooks.gapClosed = [&journal](const TimeGap& gap) { journal.appendClosed(gap); };
    hooks.walkDone = [&journal] { journal.appendWalked(); };
}

CollectionStart JournaledCollection::start(bool goOn, PostCollector& collector,
                                           const PostCollector::Hooks& hooks) {
    CollectionStart start;
    if (!journal_)
        return start;
    CollectionJournal& journal = *journal_;
    // Unless the caller asks to go on and a stopped collection with pages exists, the journal
    // starts afresh.
    if (!goOn || !stoppedPosts()) {
        journal.begin(key_);
        return start;
    }
    // The pages of the journal come back as they were; only what they do not hold is asked for.
    CollectionJournal::Contents& contents = read_.contents;
    for (CollectionJournal::Page& page : contents.pages) {
        if (page.below)
            start.continueBelow = std::min(start.continueBelow.value_or(*page.below), *page.below);
        if (!page.text.isEmpty() && hooks.appendText)
            hooks.appendText(page.text);
        if (page.page) {
            if (!page.below)
                if (const Json* posts = jsonFind(*page.page, u"response.posts"); posts && posts->is_array())
                    for (const Json& post : *posts)
                        start.continueBelow = std::min<qint64>(
                            start.continueBelow.value_or(postTimestamp(post)), postTimestamp(post));
            collector.holdPage(std::move(*page.page));
        }
    }
    start.resumed = true;
    // When the walk down had reached its end there is nothing below to ask for; only the gaps
    // remain.
    if (contents.walked)
        start.continueBelow.reset();
    start.gaps = contents.gaps;
    // Clearing the contents frees the pages and makes stoppedPosts() return nothing from now on.
    contents = {};
    // Resuming after the replay rebuilds the journal's open gaps from its records.
    journal.resume();
    return start;
}

std::vector<TimeGap> JournaledCollection::finished() {
    if (!journal_)
        return {};
    std::vector<TimeGap> left = journal_->openGaps();
    // While gaps remain, the journal stays so that a later run can read them again.
    if (left.empty())
        journal_->finish(); // a complete collection leaves no journal behind
    return left;
}

// Each kept page adds the size of its response.posts array when it is an array.
qint64 postsIn(const std::vector<CollectionJournal::Page>& pages) {
    qint64 posts = 0;
    for (const CollectionJournal::Page& page : pages)
        if (page.page)
            if (const Json* list = jsonFind(*page.page, u"response.posts"); list && list->is_array())
                posts += static_cast<qint64>(list->size());
    return posts;
}
