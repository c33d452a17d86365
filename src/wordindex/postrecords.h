// The index entry that records one post of a word.
#pragma once

#include "collect/posttypes.h"

#include <QString>
#include <QStringView>
#include <vector>

// A plain value type: the constructor or a setter sets each field, and no setter checks its input.
// WordIndex compares the fields one by one to tell whether two entries describe the same post.
class tIndexEntry {
public:
    tIndexEntry() = default; // create: empty texts, time 0, ptUnknown
    tIndexEntry(tPostType aPostType, const QString& aPostUrl, double aTimeStamp, const QString& aSlug,
                const QString& aDataPath, const QString& aSummary)
        : fPostUrl(aPostUrl), fTimeStamp(aTimeStamp), fSlug(aSlug), fDataPath(aDataPath),
          fPostType(aPostType), fSummary(aSummary) {}

    // Getters return QString by value; Qt's implicit sharing makes each copy a reference-count
    // increment.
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
    // A day count with fractions of a day, as DateTimeToQDateTime reads it: 25570.5 is noon on
    // 1970-01-02. WordIndex turns it into a yyyyMMddhhmmss key.
    double fTimeStamp = 0;
    QString fSlug;
    QString fDataPath;
    tPostType fPostType = ptUnknown;
    QString fSummary;
};
