// The parts of a .docx package that grow with the document: the body's paragraphs, compressed as they
// are written, and the relationships and pictures they refer to. Paragraphs written here have left
// memory; what is still open is written only into a copy when the package is saved.
#pragma once

#include "picturesource.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct z_stream_s;

namespace word {

struct ParagraphData;

// Raw deflate (as zip entries hold it) of text that arrives piece by piece, with its CRC-32 and size.
class DeflateStream {
public:
    explicit DeflateStream(int level);
    DeflateStream(const DeflateStream& other); // a copy that can be finished on its own
    DeflateStream& operator=(const DeflateStream&) = delete;
    ~DeflateStream();

    void write(const char* data, std::size_t size);
    void write(const QByteArray& data) { write(data.constData(), static_cast<std::size_t>(data.size())); }
    // Ends the stream: the compressed data is complete in chunks().
    void finish();

    const std::vector<QByteArray>& chunks() const { return chunks_; }
    uint32_t crc() const { return crc_; }
    qint64 size() const { return size_; }
    qint64 compressedSize() const;

private:
    void deflateInto(int flush);
    std::unique_ptr<z_stream_s> stream_;
    std::vector<QByteArray> chunks_; // full chunks, then the one being filled
    uint32_t crc_ = 0;
    qint64 size_ = 0;
    bool finished_ = false;
};

struct MediaPart {
    QString name; // under word/media
    QByteArray bytes;
    QString file; // the spooled picture, when `bytes` is empty
};

// Relationships and pictures of the body. A copy made for saving looks up in its origin first and
// keeps what it adds to itself.
class DocxParts {
public:
    explicit DocxParts(const DocxParts* origin = nullptr);

    QString linkId(const QString& address);
    QString mediaId(const Picture& picture);
    int nextDrawingId() { return ++drawingId_; }

    // The relationship elements, compressed as they come (the origin's) or as text (a copy's).
    const DeflateStream* relationshipStream() const { return relationships_.get(); }
    const QByteArray& addedRelationships() const { return added_; }
    std::vector<const MediaPart*> media() const;

private:
    QString newRelationship(const QString& type, const QString& target, bool external);
    const DocxParts* origin_;
    std::unique_ptr<DeflateStream> relationships_;
    QByteArray added_;
    int nextRelationship_ = 10;
    int drawingId_ = 0;
    std::unordered_map<QString, QString> linkIds_; // address -> rId
    std::vector<MediaPart> media_;
    QHash<QByteArray, QString> mediaIds_; // digest of the bytes -> rId
};

class DocxPackage {
public:
    DocxPackage();
    ~DocxPackage();
    // Writes the paragraph into the body for good.
    void writeParagraph(const ParagraphData& paragraph);
    // Saves the package with `open` as the rest of the body; nothing of this package changes.
    void save(const QString& fileName, const std::vector<const ParagraphData*>& open, const QString& language,
              int numberedLists) const;

private:
    DeflateStream body_;
    DocxParts parts_;
    bool anyParagraph_ = false;
};

} // namespace word
