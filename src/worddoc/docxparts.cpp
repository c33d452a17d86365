#include "docxparts.h"

#include "ooxmltext.h"

#include <cstring>
#include <limits>

namespace word {

namespace {

// The relationships at zlib's fastest level: they are compressed on the build's own thread, as they
// come, and their lines differ only in their addresses (a third larger than at the default level, in
// half the time).
constexpr int relationshipsLevel = 1;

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

int DocxParts::newRelationship(const char* type, const QString& target, bool external) {
    const int id = nextRelationship_++;
    element_ = "<Relationship Id=\"rId";
    element_ += std::to_string(id);
    element_ += "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    element_ += type;
    element_ += "\" Target=\"";
    appendXmlUtf8(element_, target);
    element_ += external ? "\" TargetMode=\"External\"/>" : "\"/>";
    if (relationships_)
        relationships_->write(element_.data(), element_.size());
    else
        added_.append(element_.data(), static_cast<qsizetype>(element_.size()));
    return id;
}

int DocxParts::linkId(const QString& address) {
    LinkKey key{address, qHash(address)};
    // The map by the hash's top bits: each map places its keys by the low ones, which must not be
    // the same for all of them.
    const std::size_t shard =
        (key.hash >> (std::numeric_limits<std::size_t>::digits - 6)) % std::tuple_size_v<decltype(linkIds_)>;
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->linkIds_[shard].constFind(key); it != parts->linkIds_[shard].constEnd())
            return *it;
    const int id = newRelationship("hyperlink", uriTarget(address), true);
    linkIds_[shard].insert(std::move(key), id);
    return id;
}

int DocxParts::mediaId(const QString& mediaName) {
    for (const DocxParts* parts = this; parts; parts = parts->origin_)
        if (const auto it = parts->mediaIds_.constFind(mediaName); it != parts->mediaIds_.constEnd())
            return *it;
    const int id = newRelationship("image", QStringLiteral("media/") + mediaName, false);
    mediaIds_.insert(mediaName, id);
    return id;
}

} // namespace word
