// The .docx package of a document as it is built: the body's paragraphs are compressed as they are
// written, pictures go into the archive as they arrive, and what is still open is written when the
// package is saved.
//
// Which thread touches what:
// - The build thread (the window's, or the caller's) makes the package, writes paragraphs into the
//   body, starts the archive (beginSave) and the picture fetching (fetchPictures), takes pictures
//   from the fetching, and finally hands the package to the save thread and waits for it.
// - The fetching threads (owned by `fetching_`) call store(): it takes `archiveMutex_` and writes the
//   picture into the archive, or finds its bytes stored already. They touch nothing else here.
// - The body's deflate threads (owned by `body_`) compress blocks of the body's XML, a block each;
//   they touch only their own stream.
// - The save thread runs save(): it stops the fetching first (joining its threads), then takes the
//   archive under `archiveMutex_` and writes the rest. The build thread waits meanwhile, and after
//   the save the package is closed (destroyed) on the same thread.
// Destroying the package, at any point, stops the fetching before anything it writes into goes.
#pragma once

#include "docxparts.h"
#include "numbering.h"
#include "picturesource.h"
#include "zipstream.h"

#include <QByteArray>
#include <QHash>
#include <QSaveFile>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace word {

struct ParagraphData;

struct MediaPart {
    QString name; // under word/media
    QByteArray bytes;
};

// What a saved package says of itself besides its body.
struct PackageInfo {
    QString language;                        // of the text, as a tag such as "en-US"
    std::vector<NumberedList> numberedLists; // the numbered lists the body uses, from the first
    QString title;                           // the document's title; the file's name when empty
    QString subject;
    bool titlePage = false; // the first page is a title page, without the page number
};

class DocxPackage : public PictureStore {
public:
    DocxPackage();
    ~DocxPackage() override;

    // From now on pictures go into the archive at `path` as they come; save() completes it there.
    void beginSave(const QString& path); // raises WordError
    // The same into a device open for writing and seeking, which the caller keeps; `name` is the
    // name save() is given and messages say.
    void beginSave(QIODevice& device, const QString& name); // raises WordError
    bool saving() const { return zip_ != nullptr; }
    // Fetches these pictures from `source` in the background, straight into the archive (after
    // beginSave). The fetching belongs to the package: it stops when the package is saved or goes.
    void fetchPictures(PictureSource& source, const QStringList& addresses);
    PictureFetch* fetching() const { return fetching_.get(); }

    // Writes the paragraph into the body for good. Raises PackageError when the body's compression
    // failed.
    void writeParagraph(const ParagraphData& paragraph);
    // Saves the package with `open` as the rest of the body.
    void save(const QString& fileName, const std::vector<const ParagraphData*>& open,
              const PackageInfo& info);

    // Reserves the name and writes the bytes under one lock: no thread sees a name whose bytes are
    // not in the archive yet.
    QString store(const QByteArray& bytes, const QString& extension) override;

    // The media name of pictures with these bytes, and whether they still have to be written (for a
    // package that is not being written yet: the bytes go in with the save).
    QString mediaName(const QByteArray& bytes, const QString& extension, bool& isNew);

private:
    // The media names of the paragraph's pictures, in its order: a picture not stored yet goes into
    // the archive now, or (before the archive is begun) into `pending`, written with the save.
    std::vector<QString> mediaNamesOf(const ParagraphData& paragraph, std::vector<MediaPart>& pending);
    // Raises WordError when the package is being written or was saved already.
    void refuseSecondSave(const QString& name) const;
    // The name for these bytes; archiveMutex_ is held.
    QString nameOf(const QByteArray& digest, const QString& extension, bool& isNew);

    DeflateStream body_;
    std::unique_ptr<ZipStream> zip_;
    std::mutex archiveMutex_; // guards zip_ (once beginSave made it), mediaByDigest_, mediaCount_
    QHash<QByteArray, QString> mediaByDigest_;
    int mediaCount_ = 0;
    DocxParts parts_;                     // what the body's paragraphs refer to
    std::vector<MediaPart> pendingMedia_; // pictures named before the archive was begun
    std::string xml_;                     // the paragraph being written, its room kept for the next
    bool anyParagraph_ = false;
    bool saved_ = false;
    // Last, so destroyed first: its threads store into the archive under the mutex above.
    std::unique_ptr<PictureFetch> fetching_;
};

} // namespace word
