#include "journal.h"

#include "contentfile.h"
#include "util/usererror.h"

#include <QDir>
#include <QFileInfo>

namespace {

Json keyJson(const JournalKey& key) {
    return {{"blog", key.blogName.toStdString()},
            {"count", key.postCountText.toStdString()},
            {"from", key.from.toString(Qt::ISODate).toStdString()},
            {"to", key.to.toString(Qt::ISODate).toStdString()}};
}

// The next record, if it is whole: a record is whole only with its line's end (a crash may cut the
// last one).
bool readRecord(QFile& file, Json& record) {
    const QByteArray line = file.readLine();
    return line.endsWith('\n') && parseJson(line.trimmed().toStdString(), record) && record.is_object();
}

} // namespace

CollectionJournal::CollectionJournal(const QString& folder, const QString& blogName)
    : path_(QDir(folder).filePath(safeFileNamePart(blogName.toLower()) + QStringLiteral(".journal"))) {}

std::optional<std::vector<CollectionJournal::Page>> CollectionJournal::read(const JournalKey& key) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Json header;
    if (!readRecord(file, header) || header != keyJson(key))
        return std::nullopt;
    std::vector<Page> pages;
    Json record;
    while (!file.atEnd() && readRecord(file, record)) {
        Page page;
        page.next = static_cast<int>(jsonGetInt64(record, u"next", 0));
        page.text = jsonGetText(record, u"text", QString());
        if (const auto kept = record.find("page"); kept != record.end() && !kept->is_null())
            page.page = std::move(*kept);
        pages.push_back(std::move(page));
    }
    return pages;
}

void CollectionJournal::begin(const JournalKey& key) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    file_.close();
    file_.setFileName(path_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UserError(QStringLiteral("cannot write %s: %s"), {path_, file_.errorString()});
    writeLine(QByteArray::fromStdString(keyJson(key).dump()));
}

void CollectionJournal::resume() {
    file_.close();
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadWrite))
        throw UserError(QStringLiteral("cannot write %s: %s"), {path_, file_.errorString()});
    // Whatever follows the last whole record (a torn one) goes.
    qint64 whole = 0;
    Json record;
    while (!file_.atEnd() && readRecord(file_, record))
        whole = file_.pos();
    file_.resize(whole);
    file_.seek(whole);
}

void CollectionJournal::append(int next, const QString& text, const Json* page) {
    if (!file_.isOpen())
        return;
    // The page is written as it is, not copied into the record.
    QByteArray line = QByteArray::fromStdString(Json{{"next", next}, {"text", text.toStdString()}}.dump());
    if (page) {
        line.chop(1);
        line += ",\"page\":" + QByteArray::fromStdString(page->dump()) + '}';
    }
    writeLine(line);
}

void CollectionJournal::finish() {
    file_.close();
    QFile::remove(path_);
}

void CollectionJournal::writeLine(const QByteArray& line) {
    // Appended and flushed at once: a crash loses at most the page on its way.
    if (file_.write(line + '\n') != line.size() + 1 || !file_.flush())
        throw UserError(QStringLiteral("cannot write %s: %s"), {path_, file_.errorString()});
}
