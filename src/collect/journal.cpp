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

} // namespace

CollectionJournal::CollectionJournal(const QString& folder, const QString& blogName)
    : path_(QDir(folder).filePath(safeFileNamePart(blogName.toLower()) + QStringLiteral(".journal"))) {}

std::optional<std::vector<CollectionJournal::Page>> CollectionJournal::read(const JournalKey& key) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Json header;
    if (!parseJson(file.readLine().trimmed().toStdString(), header) || header != keyJson(key))
        return std::nullopt;
    std::vector<Page> pages;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        Json record;
        // A record is whole only with its line's end: the last one may have been cut by a crash.
        if (!line.endsWith('\n') || !parseJson(line.trimmed().toStdString(), record) || !record.is_object())
            break;
        Page page;
        page.next = static_cast<int>(jsonGetInt64(record, u"next", 0));
        page.text = jsonGetText(record, u"text", QString());
        if (const Json* kept = jsonFind(record, u"page"); kept && !kept->is_null())
            page.page = *kept;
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
    while (!file_.atEnd()) {
        const QByteArray line = file_.readLine();
        Json record;
        if (!line.endsWith('\n') || !parseJson(line.trimmed().toStdString(), record))
            break;
        whole = file_.pos();
    }
    file_.resize(whole);
    file_.seek(whole);
}

void CollectionJournal::append(const Page& page) {
    if (!file_.isOpen())
        return;
    Json record = {{"next", page.next}, {"text", page.text.toStdString()}};
    if (page.page)
        record["page"] = *page.page;
    writeLine(QByteArray::fromStdString(record.dump()));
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
