// The .docx package of a document as it is built: the body's paragraphs are compressed as they are
// written, pictures go into the archive as they arrive, and what is still open is written when the
// package is saved.
#pragma once

#include "picturesource.h"

#include <QByteArray>
#include <QHash>
#include <QSaveFile>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

struct z_stream_s;

namespace word {

struct ParagraphData;

// Raw deflate (as zip entries hold it) of text that arrives piece by piece, with its CRC-32 and size.
// In the background, blocks are compressed on a thread of the stream's own while the writer goes on.
class DeflateStream {
public:
    explicit DeflateStream(int level, bool background = false);
    DeflateStream(const DeflateStream& other); // a copy (in the foreground) that can be finished on its own
    DeflateStream& operator=(const DeflateStream&) = delete;
    ~DeflateStream();

    void write(const char* data, std::size_t size);
    void write(const QByteArray& data) { write(data.constData(), static_cast<std::size_t>(data.size())); }
    // Ends the stream: the compressed data is complete in chunks(), with its crc() and size().
    void finish();

    const std::vector<QByteArray>& chunks() const { return chunks_; }
    uint32_t crc() const { return crc_; }
    qint64 size() const { return size_; }
    qint64 compressedSize() const;

private:
    struct Worker;
    void deflateInto(int flush);
    void compress(const QByteArray& block, int flush);
    void waitForWorker() const; // until every block handed over is compressed
    std::unique_ptr<z_stream_s> stream_;
    std::vector<QByteArray> chunks_; // full chunks, then the one being filled
    QByteArray pending_;             // written, not yet handed over or compressed
    uint32_t crc_ = 0;
    qint64 size_ = 0;
    bool finished_ = false;
    std::unique_ptr<Worker> worker_;
};

// A zip archive written entry after entry, from any thread, into a temporary file beside the target
// that replaces the target only when commit() completes the archive; otherwise it is removed. A
// failed write is kept and raised by commit().
class ZipStream {
public:
    explicit ZipStream(const QString& path); // raises WordError
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // level 0 stores the bytes as they are. Returns false once writing has failed.
    bool add(const QString& name, const QByteArray& bytes, int level);
    // An entry whose data the stream compressed already.
    bool addDeflated(const QString& name, const DeflateStream& stream);
    void commit(); // raises WordError
    const QString& path() const { return path_; }

private:
    bool check(int status, const QString& name);
    QString path_;
    QSaveFile file_;
    void* zip_ = nullptr;
    QString error_;
};

struct MediaPart {
    QString name; // under word/media
    QByteArray bytes;
};

class DocxPackage;

// Relationships and pictures of the body. A copy made for saving looks up in its origin first and
// keeps what it adds to itself.
class DocxParts {
public:
    DocxParts(DocxPackage& package, const DocxParts* origin);

    QString linkId(const QString& address);
    QString mediaId(const Picture& picture);
    int nextDrawingId() { return ++drawingId_; }

    // The relationship elements, compressed as they come (the origin's) or as text (a copy's).
    const DeflateStream* relationshipStream() const { return relationships_.get(); }
    const QByteArray& addedRelationships() const { return added_; }
    const std::vector<MediaPart>& media() const { return media_; }

private:
    QString newRelationship(const QString& type, const QString& target, bool external);
    DocxPackage& package_;
    const DocxParts* origin_;
    std::unique_ptr<DeflateStream> relationships_;
    QByteArray added_;
    int nextRelationship_ = 10;
    int drawingId_ = 0;
    // address -> rId, in 64 standard maps by the address's hash: a standard map keeps each key's hash,
    // so growing it never hashes the addresses again, and each map is small enough to grow at once (a
    // single QHash of 20,000 addresses held the window for 70 ms each time it grew)
    struct QStringHash {
        std::size_t operator()(const QString& text) const noexcept { return qHash(text); }
    };
    using LinkMap = std::unordered_map<QString, QString, QStringHash>;
    std::array<LinkMap, 64> linkIds_;
    QHash<QString, QString> mediaIds_; // media name -> rId
    std::vector<MediaPart> media_;     // kept in memory until the save
};

class DocxPackage : public PictureStore {
public:
    DocxPackage();
    ~DocxPackage() override;

    // From now on pictures go into the archive at `path` as they come; save() completes it there.
    void beginSave(const QString& path); // raises WordError
    bool saving() const { return zip_ != nullptr; }

    // Writes the paragraph into the body for good.
    void writeParagraph(const ParagraphData& paragraph);
    // Saves the package with `open` as the rest of the body.
    void save(const QString& fileName, const std::vector<const ParagraphData*>& open, const QString& language,
              int numberedLists);

    QString store(const QByteArray& bytes, const QString& extension) override;

    // The media name of pictures with these bytes, and whether they still have to be written.
    QString mediaName(const QByteArray& bytes, const QString& extension, bool& isNew);

private:
    DeflateStream body_;
    std::unique_ptr<ZipStream> zip_;
    std::mutex mediaMutex_;
    QHash<QByteArray, QString> mediaByDigest_;
    int mediaCount_ = 0;
    DocxParts parts_; // after the members it uses
    bool anyParagraph_ = false;
    bool saved_ = false;
};

} // namespace word
