// What the body's paragraphs refer to, registered as their XML is written: the relationships of
// links and pictures, and the ids of drawings and bookmarks. The content only registers here; the
// package writes the relationships part (and the pictures' bytes) from it when it saves.
#pragma once

#include "zipstream.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <string>

namespace word {

class DocxParts {
public:
    // Without `origin`, the body's own registry: its relationships are compressed as they come.
    // With it, a registry for what is written after the origin's paragraphs (those still open at a
    // save): it looks up in its origin first and keeps what it adds to itself, so that the origin
    // stays as it was.
    explicit DocxParts(const DocxParts* origin = nullptr);

    // The relationship of an external link to this address: its number n, of the id "rIdn".
    int linkId(const QString& address);
    // The relationship of the picture stored under this name in word/media.
    int mediaId(const QString& mediaName);
    int nextDrawingId() { return ++drawingId_; }
    int nextBookmarkId() { return ++bookmarkId_; }
    int lastBookmarkId() const { return bookmarkId_; }

    // The relationship elements, compressed as they came (the body's) or as text (a later one's).
    const DeflateStream* relationshipStream() const { return relationships_.get(); }
    const QByteArray& addedRelationships() const { return added_; }

private:
    int newRelationship(const char* type, const QString& target, bool external);
    const DocxParts* origin_ = nullptr;
    std::unique_ptr<DeflateStream> relationships_;
    QByteArray added_;
    int nextRelationship_ = 10;
    int drawingId_ = 0;
    int bookmarkId_ = 0;
    // address -> relationship, in 64 maps by the address's hash, which the key keeps: growing a map
    // never hashes the addresses again, and each map is small enough to grow at once (a single QHash
    // of 20,000 addresses, hashed again as it grew, held the window for 70 ms each time)
    struct LinkKey {
        QString address;
        std::size_t hash;
        bool operator==(const LinkKey& other) const { return hash == other.hash && address == other.address; }
        friend std::size_t qHash(const LinkKey& key, std::size_t seed) { return key.hash ^ seed; }
    };
    std::array<QHash<LinkKey, int>, 64> linkIds_;
    QHash<QString, int> mediaIds_; // media name -> relationship
    std::string element_;          // the relationship being written, its room kept for the next
};

} // namespace word
