// The word index: initial letters, their words and, per word, the posts it was found in, each list
// kept sorted by the user's collation without regard to letter case.
#pragma once

#include "postrecords.h"

#include <QCollator>
#include <QList>
#include <QLocale>
#include <QString>
#include <deque>
#include <vector>

class WordIndex {
public:
    struct Post {
        QString timeKey; // yyyymmddhhnnss
        tIndexEntry entry;
    };
    struct Word {
        QString word; // as first spelled
        // The word's posts (their places in post()), oldest first; posts mostly arrive newest first,
        // and a QList takes those at its front in constant time (and moves as cheaply as a pointer).
        // A word's entry is a number: a post stands under many words, and is kept once.
        QList<qint32> posts;
    };
    struct Letter {
        QString key; // as first entered
        std::vector<Word> words;
    };

    explicit WordIndex(const QLocale& locale = QLocale::system());

    // Records the word for the post; a post time already listed for the word keeps its first entry.
    void record(const QString& word, const tIndexEntry& entry);
    const std::vector<Letter>& letters() const { return letters_; }
    // The post at a place that a word's list holds.
    const Post& post(qint32 place) const { return posts_[static_cast<std::size_t>(place)]; }
    int wordCount() const;

private:
    template <typename List, typename Key>
    typename List::iterator find(List& list, const QString& key, Key keyOf);
    QString timeKey(double timeStamp);
    QCollator collator_;
    std::vector<Letter> letters_;
    std::deque<Post> posts_;    // every post recorded, each once, in the order they came
    double lastTimeStamp_ = -1; // the posts' words come one post at a time: its key is made once
    QString lastTimeKey_;
};
