// Turns the texts of a post into the words the index records.
#pragma once

#include "collect/jsonvalue.h"
#include "wordindex.h"

class WordExtraction {
public:
    // `languageCode` is the interface language ("DE" lets only capitalised words count).
    WordExtraction(WordIndex& index, QString languageCode)
        : index_(index), languageCode_(std::move(languageCode)) {}

    // A post's text with its references decoded and its markup (line breaks, list items, paragraphs,
    // bold, italic, headings) taken out or turned into spaces, quotes dropped, and a space after every
    // full stop, question mark and exclamation mark: what checkText splits into words.
    static QString plainText(const QString& textString);
    void checkText(const QString& textString, tPostType postType, const QString& postUrl, double timeStamp,
                   const QString& slug, const QString& dataPath, const QString& summary);
    void checkJsonArray(const Json& parent, QStringView path, tPostType postType, const QString& postUrl,
                        double timeStamp, const QString& slug, const QString& dataPath,
                        const QString& summary);
    bool isValidWord(const QString& partToCheck, const QString& wordToCheck, bool endOfSentenceToCheck) const;

    static const QString partSeparators;

private:
    WordIndex& index_;
    QString languageCode_;
};
