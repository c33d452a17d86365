#include "docxpackage.h"

#include "ooxmltext.h"
#include "wordmodel.h"

#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <cstring>
#include <optional>

namespace word {

namespace {
// The body's XML at zlib's default level: 10,000 posts make 32 MB of it, compressed to 3.4 %.
constexpr int bodyLevel = 6;
} // namespace

// ---- DocxParts

namespace {

const char* documentRelationshipsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/numbering\" Target=\"numbering.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/footer\" Target=\"footer1.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/settings\" Target=\"settings.xml\"/>"
    "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/footer\" Target=\"footer2.xml\"/>";

} // namespace

DocxParts::DocxParts(DocxPackage& package, const DocxParts* origin) : package_(package), origin_(origin) {
    if (origin_) {
        nextRelationship_ = origin_->nextRelationship_;
        drawingId_ = origin_->drawingId_;
        bookmarkId_ = origin_->bookmarkId_;
    } else {
        relationships_ = std::make_unique<DeflateStream>(bodyLevel);
        relationships_->write(documentRelationshipsHead, std::strlen(documentRelationshipsHead));
    }
}

QString DocxParts::newRelationship(const QString& type, const QString& target, bool external) {
    const QString id = QStringLiteral("rId%1").arg(nextRelationship_++);
    const QByteArray element =
        QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
                       "officeDocument/2006/relationships/%2\" Target=\"%3\"%4/>")
            .arg(id, type, target, external ? QStringLiteral(" TargetMode=\"External\"") : QString())
            .toUtf8();
    if (relationships_)
        relationships_->write(element);
    else
        added_ += element;
    return id;
}

QString DocxParts::linkId(const QString& address) {
    const std::size_t shard = (qHash(address) >> 7) % std::tuple_size_v<decltype(linkIds_)>;
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->linkIds_[shard].find(address); it != parts->linkIds_[shard].end())
            return it->second;
    const QString id = newRelationship(QStringLiteral("hyperlink"), xmlText(uriTarget(address)), true);
    linkIds_[shard].emplace(address, id);
    return id;
}

QString DocxParts::mediaId(const Picture& picture) {
    QString name = picture.stored;
    if (name.isEmpty() && package_.saving()) {
        name = package_.store(picture.bytes, picture.extension); // the package is being written: now
    } else if (name.isEmpty()) {
        bool isNew = false;
        name = package_.mediaName(picture.bytes, picture.extension, isNew);
        if (isNew)
            media_.push_back({name, picture.bytes}); // with the save
    }
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->mediaIds_.constFind(name); it != parts->mediaIds_.constEnd())
            return *it;
    const QString id = newRelationship(QStringLiteral("image"), QStringLiteral("media/") + name, false);
    mediaIds_.insert(name, id);
    return id;
}

// ---- DocxPackage

DocxPackage::DocxPackage() : body_(bodyLevel, true), parts_(*this, nullptr) {
    body_.write(documentHead, std::strlen(documentHead));
}

DocxPackage::~DocxPackage() = default;

void DocxPackage::refuseSecondSave(const QString& name) const {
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
    if (const auto it = mediaByDigest_.constFind(digest); it != mediaByDigest_.constEnd()) {
        isNew = false;
        return *it;
    }
    isNew = true;
    return QStringLiteral("image%1.%2").arg(++mediaCount_).arg(extension);
}

QString DocxPackage::mediaName(const QByteArray& bytes, const QString& extension, bool& isNew) {
    const QByteArray digest = bytesDigest(bytes);
    const std::lock_guard lock(archiveMutex_);
    const QString name = nameOf(digest, extension, isNew);
    if (isNew)
        mediaByDigest_.insert(digest, name);
    return name;
}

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
    if (!zip_)
        throw WordError("pictures are fetched into a package that is being written");
    fetching_.reset(); // one fetching at a time: the last one's threads are joined first
    fetching_ = source.prefetch(addresses, *this);
}

void DocxPackage::writeParagraph(const ParagraphData& paragraph) {
    if (!paragraph.shown())
        return; // an empty paragraph shows nothing, as in a browser
    const QByteArray xml = paragraphXml(parts_, paragraph).toUtf8();
    try {
        body_.write(xml);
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
        zip = std::move(zip_);
    }
    if (zip)
        saved_ = true; // its pictures went into this archive only
    else
        zip = std::make_unique<ZipStream>(fileName);
    DocxParts parts(*this, &parts_);
    std::optional<DeflateStream> copied;
    try {
        copied.emplace(body_); // raises what ended the body's compression
    } catch (const std::exception& error) {
        throw PackageError(QStringLiteral("cannot write %s: %s"),
                           {fileName, QString::fromLocal8Bit(error.what())});
    }
    DeflateStream& body = *copied;
    bool anyParagraph = anyParagraph_;
    for (const ParagraphData* p : open) {
        if (!p->shown())
            continue;
        body.write(paragraphXml(parts, *p).toUtf8());
        anyParagraph = true;
    }
    if (!anyParagraph)
        body.write("<w:p/>", 6);
    body.write(sectionAndTail(info.titlePage));
    body.finish();
    DeflateStream relationships(*parts_.relationshipStream());
    relationships.write(parts.addedRelationships());
    relationships.write(QByteArrayLiteral("</Relationships>"));
    relationships.finish();

    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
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
    zip->add(QStringLiteral("word/styles.xml"), QString::fromLatin1(styles).arg(language).toUtf8(), 6);
    zip->add(QStringLiteral("word/numbering.xml"), numberingXml(numberedLists), 6);
    zip->add(QStringLiteral("word/footer1.xml"), footer, 6);
    zip->add(QStringLiteral("word/footer2.xml"), emptyFooter, 6);
    zip->add(QStringLiteral("word/settings.xml"), settings, 6);
    zip->add(QStringLiteral("docProps/core.xml"), core, 6);
    zip->add(QStringLiteral("docProps/app.xml"), app, 6);
    for (const std::vector<MediaPart>* media : {&parts_.media(), &parts.media()})
        for (const MediaPart& part : *media)
            zip->add(QStringLiteral("word/media/") + part.name, part.bytes, 0);
    zip->commit();
}

} // namespace word
