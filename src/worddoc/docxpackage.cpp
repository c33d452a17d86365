/*
 * Assembles a .docx archive while the document is still being built. Paragraphs become XML and are
 * compressed into the body stream as they arrive, and pictures are named from a digest of their
 * bytes so identical ones share one media part. beginSave opens the archive early so pictures can
 * be stored straight into it; without it, new pictures are named and held as pending parts. save
 * closes the body with the still-open paragraphs and the section tail, writes relationships,
 * properties and the fixed parts, adds the held pictures and commits. A mutex guards the archive
 * and the name table, because fetching threads store pictures while paragraphs are written.
 */
#include "docxpackage.h"

#include "ooxmltext.h"
#include "wordmodel.h"

#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

namespace word {

namespace {
// The body's XML at zlib's default level: 10,000 posts make 32 MB of it, compressed to 3.4 %.
constexpr int bodyLevel = 6;
} // namespace

// ---- DocxPackage

DocxPackage::DocxPackage() : body_(bodyLevel, true) {
    // The body stream starts with the document's head, so each later paragraph is appended after
    // it.
    body_.write(documentHead, std::strlen(documentHead));
}

DocxPackage::~DocxPackage() = default;

void DocxPackage::refuseSecondSave(const QString& name) const {
    // Either an archive that is already open or a finished save blocks another save.
    if (zip_ || saved_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {name, QStringLiteral("the document is being saved already")});
}

void DocxPackage::beginSave(const QString& path) {
    refuseSecondSave(path);
    zip_ = std::make_unique<ZipStream>(path);
}

void DocxPackage::beginSave(QIODevice& device, const QString& name) {
    refuseSecondSave(name);
    zip_ = std::make_unique<ZipStream>(device, name);
}

QString DocxPackage::nameOf(const QByteArray& digest, const QString& extension, bool& isNew) {
    // Identical bytes share one name. New names are numbered from image1 in the order first met
    // and keep the given extension, for example image3.png. Callers record the name themselves.
    if (const auto it = mediaByDigest_.constFind(digest); it != mediaByDigest_.constEnd()) {
        isNew = false;
        return *it;
    }
    isNew = true;
    return QStringLiteral("image%1.%2").arg(++mediaCount_).arg(extension);
}

// Names a picture without writing it. The name is recorded at once, so the same bytes met again
// get isNew false and are not queued a second time.
QString DocxPackage::mediaName(const QByteArray& bytes, const QString& extension, bool& isNew) {
    const QByteArray digest = bytesDigest(bytes);
    const std::lock_guard lock(archiveMutex_);
    const QString name = nameOf(digest, extension, isNew);
    if (isNew)
        mediaByDigest_.insert(digest, name);
    return name;
}

// The digest is computed outside the lock. A new name is recorded only after its bytes are in the
// archive, so a failed add leaves no name pointing at absent media, though the number it took
// stays used.
QString DocxPackage::store(const QByteArray& bytes, const QString& extension) {
    const QByteArray digest = bytesDigest(bytes);
    const std::lock_guard lock(archiveMutex_);
    bool isNew = false;
    const QString name = nameOf(digest, extension, isNew);
    if (!isNew)
        return name;
    if (!zip_)
        throw PackageError(QStringLiteral("the document is not being written"));
    if (!zip_->add(QStringLiteral("word/media/") + name, bytes, 0))
        throw PackageError(QStringLiteral("cannot write %s: %s"), {zip_->path(), zip_->error()});
    mediaByDigest_.insert(digest, name); // only once its bytes are in
    return name;
}

void DocxPackage::fetchPictures(PictureSource& source, const QStringList& addresses) {
    // Fetching needs an open archive, because fetched pictures are stored into it.
    if (!zip_)
        throw WordError("pictures are fetched into a package that is being written");
    fetching_.reset(); // one fetching at a time: the last one's threads are joined first
    fetching_ = source.prefetch(addresses, *this);
}

std::vector<QString> DocxPackage::mediaNamesOf(const ParagraphData& paragraph,
                                               std::vector<MediaPart>& pending) {
    // Stored in the order they stand in the text, as the paragraph's XML meets them.
    std::vector<std::size_t> order(paragraph.pictures.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // The sort is stable, so pictures at one position keep their list order. Names go back into
    // their original slots, so the result lines up with paragraph.pictures. With positions 40 and
    // 10, the picture at 10 is named first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return paragraph.pictures[a].first < paragraph.pictures[b].first;
    });
    std::vector<QString> names(paragraph.pictures.size());
    for (const std::size_t k : order) {
        const Picture& picture = paragraph.pictures[k].second->picture;
        QString name = picture.stored;
        // A picture stored before keeps its name. Otherwise, while saving, it is written now; when
        // not saving, it is named and its bytes are queued for save.
        if (name.isEmpty() && saving()) {
            name = store(picture.bytes, picture.extension);
        } else if (name.isEmpty()) {
            bool isNew = false;
            name = mediaName(picture.bytes, picture.extension, isNew);
            if (isNew)
                pending.push_back({name, picture.bytes});
        }
        names[k] = name;
    }
    return names;
}

void DocxPackage::writeParagraph(const ParagraphData& paragraph) {
    if (!paragraph.shown())
        return;   // an empty paragraph shows nothing, as in a browser
    xml_.clear(); // its room is kept for the next paragraph
    appendParagraphXml(xml_, parts_, paragraph, mediaNamesOf(paragraph, pendingMedia_));
    try {
        body_.write(xml_.data(), xml_.size());
    } catch (const std::exception& error) {
        throw PackageError(QStringLiteral("cannot write %s: %s"),
                           {zip_ ? zip_->path() : QString(), QString::fromLocal8Bit(error.what())});
    }
    anyParagraph_ = true;
}

void DocxPackage::save(const QString& fileName, const std::vector<const ParagraphData*>& open,
                       const PackageInfo& info) {
    const QString& language = info.language;
    const std::vector<NumberedList>& numberedLists = info.numberedLists;
    // When an archive is already open, save must target the same file, compared by absolute path.
    if (zip_ && QFileInfo(zip_->path()).absoluteFilePath() != QFileInfo(fileName).absoluteFilePath())
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {fileName, QStringLiteral("the document is being written to ") + zip_->path()});
    if (saved_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {fileName, QStringLiteral("the document was saved already")});
    // No picture is on its way any more: those not taken by now are not needed.
    fetching_.reset();
    std::unique_ptr<ZipStream> zip;
    {
        const std::lock_guard lock(archiveMutex_);
        // Moved out under the lock; from here on, store throws because no archive is open.
        zip = std::move(zip_);
    }
    // Only an archive opened by beginSave marks the package saved; one created here leaves it
    // reusable.
    if (zip)
        saved_ = true; // its pictures went into this archive only
    else
        zip = std::make_unique<ZipStream>(fileName);
    DocxParts parts(&parts_);
    std::vector<MediaPart> openMedia; // of the open paragraphs' pictures, not stored yet
    std::optional<DeflateStream> copied;
    try {
        copied.emplace(body_); // raises what ended the body's compression
    } catch (const std::exception& error) {
        throw PackageError(QStringLiteral("cannot write %s: %s"),
                           {fileName, QString::fromLocal8Bit(error.what())});
    }
    DeflateStream& body = *copied;
    bool anyParagraph = anyParagraph_;
    // Open paragraphs go only into this save's body, and their new pictures are collected in
    // openMedia rather than pendingMedia_.
    for (const ParagraphData* p : open) {
        if (!p->shown())
            continue;
        std::string xml;
        appendParagraphXml(xml, parts, *p, mediaNamesOf(*p, openMedia));
        body.write(xml.data(), xml.size());
        anyParagraph = true;
    }
    // A body with no shown paragraph still gets one empty paragraph element.
    if (!anyParagraph)
        body.write("<w:p/>", 6);
    body.write(sectionAndTail(info.titlePage));
    body.finish();
    DeflateStream relationships(*parts_.relationshipStream());
    relationships.write(parts.addedRelationships());
    relationships.write(QByteArrayLiteral("</Relationships>"));
    relationships.finish();

    // Creation and modification both get the current UTC time.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // An empty title falls back to the file's base name, "posts" for posts.docx, and an empty
    // subject leaves its element out.
    const QByteArray core =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
            "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://"
            "purl.org/dc/terms/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
            "<dc:title>%1</dc:title>%3<dc:creator>vellumo</dc:creator>"
            "<dcterms:created xsi:type=\"dcterms:W3CDTF\">%2</dcterms:created>"
            "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">%2</dcterms:modified></cp:coreProperties>")
            .arg(xmlText(info.title.isEmpty() ? QFileInfo(fileName).completeBaseName() : info.title), now,
                 info.subject.isEmpty()
                     ? QString()
                     : QStringLiteral("<dc:subject>%1</dc:subject>").arg(xmlText(info.subject)))
            .toUtf8();
    const QByteArray app = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
        "<Application>vellumo</Application></Properties>");

    // The small parts at zlib's default level; pictures, compressed already, as they are.
    const std::lock_guard lock(archiveMutex_);
    zip->add(QStringLiteral("[Content_Types].xml"), contentTypes, 6);
    zip->add(QStringLiteral("_rels/.rels"), packageRelationships, 6);
    zip->addDeflated(QStringLiteral("word/document.xml"), body);
    zip->addDeflated(QStringLiteral("word/_rels/document.xml.rels"), relationships);
    // The styles part gets the document's language filled in.
    zip->add(QStringLiteral("word/styles.xml"), QString::fromLatin1(styles).arg(language).toUtf8(), 6);
    zip->add(QStringLiteral("word/numbering.xml"), numberingXml(numberedLists), 6);
    zip->add(QStringLiteral("word/footer1.xml"), footer, 6);
    zip->add(QStringLiteral("word/footer2.xml"), emptyFooter, 6);
    zip->add(QStringLiteral("word/settings.xml"), settings, 6);
    zip->add(QStringLiteral("docProps/core.xml"), core, 6);
    zip->add(QStringLiteral("docProps/app.xml"), app, 6);
    // Pictures queued by writeParagraph are added before those of the open paragraphs.
    for (const std::vector<MediaPart>* media : {&pendingMedia_, &openMedia})
        for (const MediaPart& part : *media)
            zip->add(QStringLiteral("word/media/") + part.name, part.bytes, 0);
    // The archive is finished only here, after every part has been added.
    zip->commit();
}

} // namespace word
