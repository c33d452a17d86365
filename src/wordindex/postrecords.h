// Post types, the index entry that records one post of a word, and the post fields read per type.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

enum tPostType { ptText = 0, ptPhoto = 1, ptVideo = 2, ptAudio = 3, ptQuote = 4, ptLink = 5, ptUnknown = 6 };

class tIndexEntry {
public:
    tIndexEntry() = default; // create: empty texts, time 0, ptUnknown
    tIndexEntry(tPostType aPostType, const QString& aPostUrl, double aTimeStamp, const QString& aSlug,
                const QString& aDataPath, const QString& aSummary)
        : fPostUrl(aPostUrl), fTimeStamp(aTimeStamp), fSlug(aSlug), fDataPath(aDataPath),
          fPostType(aPostType), fSummary(aSummary) {}

    QString postUrl() const { return fPostUrl; }
    void setPostUrl(const QString& v) { fPostUrl = v; }
    double timeStamp() const { return fTimeStamp; }
    void setTimeStamp(double v) { fTimeStamp = v; }
    QString slug() const { return fSlug; }
    void setSlug(const QString& v) { fSlug = v; }
    QString dataPath() const { return fDataPath; }
    void setDataPath(const QString& v) { fDataPath = v; }
    tPostType postType() const { return fPostType; }
    void setPostType(tPostType v) { fPostType = v; }
    QString summary() const { return fSummary; }
    void setSummary(const QString& v) { fSummary = v; }

    // "text", "photo", "video", "audio", "quote", "link"; "unknown" for anything else.
    QString typeAsString() const;

private:
    QString fPostUrl;
    double fTimeStamp = 0;
    QString fSlug;
    QString fDataPath;
    tPostType fPostType = ptUnknown;
    QString fSummary;
};

// One piece of a post's block in the document, in writing order after its title.
struct DocumentPiece {
    enum Kind {
        Html,     // the field's HTML as paragraphs
        LinkLine, // a paragraph linking to the document's data path
        Photos,   // each picture of the field's array, at its "original_size.url"
        Quote,    // the field's text in quotation marks, bold and italic
    };
    Kind kind;
    QStringView field;
};

// The fields of one post type: what the index of words and the document read.
struct PostTypeFields {
    QStringView type;                    // the "type" value, compared exactly
    tPostType indexType;                 // the type the index gives its entries
    QStringView dataPath;                // the index's data path field, or empty
    std::vector<QStringView> indexTexts; // texts the index reads, in order; "tags" follows them
    QStringView documentDataPath;        // the document's link line address field, or empty
    QStringView documentTitle;           // the field written as the post's title, or empty: no block
    std::vector<DocumentPiece> documentPieces;
};

// The fields of a known type, or nullptr for any other (chat, a missing type, 'Text').
const PostTypeFields* postTypeFields(const QString& type);
