#include "docxparts.h"

#include "ooxmltext.h"

#include <cstring>

namespace word {

namespace {

// The relationships at zlib's default level, as the body.
constexpr int relationshipsLevel = 6;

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

DocxParts::DocxParts(const DocxParts* origin) : origin_(origin) {
    if (origin_) {
        nextRelationship_ = origin_->nextRelationship_;
        drawingId_ = origin_->drawingId_;
        bookmarkId_ = origin_->bookmarkId_;
    } else {
        relationships_ = std::make_unique<DeflateStream>(relationshipsLevel);
        relationships_->write(documentRelationshipsHead, std::strlen(documentRelationshipsHead));
    }
}

QByteArray DocxParts::newRelationship(const char* type, const QString& target, bool external) {
    QByteArray id = "rId" + QByteArray::number(nextRelationship_++);
    std::string element = "<Relationship Id=\"" + id.toStdString() +
                          "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
                          type + "\" Target=\"";
    appendXmlUtf8(element, target);
    element += external ? "\" TargetMode=\"External\"/>" : "\"/>";
    if (relationships_)
        relationships_->write(element.data(), element.size());
    else
        added_.append(element.data(), static_cast<qsizetype>(element.size()));
    return id;
}

QByteArray DocxParts::linkId(const QString& address) {
    const std::size_t shard = (qHash(address) >> 7) % std::tuple_size_v<decltype(linkIds_)>;
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->linkIds_[shard].find(address); it != parts->linkIds_[shard].end())
            return it->second;
    QByteArray id = newRelationship("hyperlink", uriTarget(address), true);
    linkIds_[shard].emplace(address, id);
    return id;
}

QByteArray DocxParts::mediaId(const QString& mediaName) {
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->mediaIds_.constFind(mediaName); it != parts->mediaIds_.constEnd())
            return *it;
    QByteArray id = newRelationship("image", QStringLiteral("media/") + mediaName, false);
    mediaIds_.insert(mediaName, id);
    return id;
}

} // namespace word
