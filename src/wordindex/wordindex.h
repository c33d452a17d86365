// The word index: initial letters, their words and, per word, the posts it was found in, each list
// kept sorted by the user's collation without regard to letter case.
#pragma once

#include "postrecords.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <vector>

class WordIndex {
public:
    struct Post {
        QString timeKey; // yyyymmddhhnnss
        tIndexEntry entry;
    };
    struct Word {
        QString word; // as first spelled
        std::vector<Post> posts;
    };
    struct Letter {
        QString key; // as first entered
        std::vector<Word> words;
    };

    explicit WordIndex(const QLocale& locale = QLocale::system());

    // Records the word for the post; a post time already listed for the word keeps its first entry.
    void record(const QString& word, const tIndexEntry& entry);
    const std::vector<Letter>& letters() const { return letters_; }
    int wordCount() const;

private:
    template <typename List, typename Key> typename List::iterator find(List& list, const QString& key, Key keyOf);
    QCollator collator_;
    std::vector<Letter> letters_;
};
