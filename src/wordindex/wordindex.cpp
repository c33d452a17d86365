/*
 * Builds the index in three sorted layers. letters_ is sorted by first character, each letter
 * holds its words, and each word holds places in posts_ ordered by time key. Letters and words are
 * found by binary search with the case-insensitive collator, so "Haus" and "haus" share one Word,
 * spelled as first seen. posts_ holds each post once: back-to-back record calls for the same post
 * reuse its last slot.
 */
#include "wordindex.h"

#include "collect/jsonvalue.h"

#include <algorithm>

WordIndex::WordIndex(const QLocale& locale) : collator_(locale) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

template <typename List, typename Key>
typename List::iterator WordIndex::find(List& list, const QString& key, Key keyOf) {
    // lower_bound needs the list in collator order; record keeps that order by inserting at the
    // position it returns.
    return std::lower_bound(list.begin(), list.end(), key, [&](const auto& item, const QString& wanted) {
        return collator_.compare(keyOf(item), wanted) < 0;
    });
}

void WordIndex::record(const QString& word, const tIndexEntry& entry) {
    if (word.isEmpty())
        return;
    // Takes two code units when the word starts with a surrogate pair, so the letter key holds the
    // whole character.
    const QString letterKey = word.left(QChar::isHighSurrogate(word[0].unicode()) ? 2 : 1);
    auto letter = find(letters_, letterKey, [](const Letter& l) -> const QString& { return l.key; });
    if (letter == letters_.end() || collator_.compare(letter->key, letterKey) != 0)
        letter = letters_.insert(letter, Letter{letterKey, {}});

    auto& words = letter->words;
    auto found = find(words, word, [](const Word& w) -> const QString& { return w.word; });
    if (found == words.end() || collator_.compare(found->word, word) != 0)
        found = words.insert(found, Word{word, {}});

    const QString key = timeKey(entry.timeStamp());
    auto& posts = found->posts;
    auto post = std::lower_bound(posts.begin(), posts.end(), key, [&](qint32 place, const QString& key) {
        return this->post(place).timeKey < key;
    });
    // Keys are exact to the second: a later post of the same second as one already listed is not
    // added for this word.
    if (post != posts.end() && this->post(*post).timeKey == key)
        return; // the time's first entry stays
    // A post's words come one after the other: its entry is kept once for all of them.
    const bool samePost =
        !posts_.empty() && posts_.back().timeKey == key && posts_.back().entry.postUrl() == entry.postUrl() &&
        posts_.back().entry.slug() == entry.slug() && posts_.back().entry.dataPath() == entry.dataPath() &&
        posts_.back().entry.summary() == entry.summary() &&
        posts_.back().entry.postType() == entry.postType() &&
        posts_.back().entry.timeStamp() == entry.timeStamp();
    if (!samePost)
        posts_.push_back(Post{key, entry});
    posts.insert(post, static_cast<qint32>(posts_.size() - 1));
}

QString WordIndex::timeKey(double timeStamp) {
    // Only the last stamp is cached: all the words of one post share its stamp, so the date is
    // formatted once per post.
    if (timeStamp != lastTimeStamp_) {
        lastTimeStamp_ = timeStamp;
        lastTimeKey_ = DateTimeToQDateTime(timeStamp).toString(QStringLiteral("yyyyMMddhhmmss"));
    }
    return lastTimeKey_;
}

int WordIndex::wordCount() const {
    int count = 0;
    for (const Letter& letter : letters_)
        count += static_cast<int>(letter.words.size());
    return count;
}
