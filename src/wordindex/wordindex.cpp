#include "wordindex.h"

#include "collect/jsonvalue.h"

#include <algorithm>

WordIndex::WordIndex(const QLocale& locale) : collator_(locale) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

template <typename List, typename Key>
typename List::iterator WordIndex::find(List& list, const QString& key, Key keyOf) {
    return std::lower_bound(list.begin(), list.end(), key, [&](const auto& item, const QString& wanted) {
        return collator_.compare(keyOf(item), wanted) < 0;
    });
}

void WordIndex::record(const QString& word, const tIndexEntry& entry) {
    if (word.isEmpty())
        return;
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
    auto post = std::lower_bound(posts.begin(), posts.end(), key,
                                 [](const Post& p, const QString& key) { return p.timeKey < key; });
    if (post == posts.end() || post->timeKey != key)
        posts.insert(post, Post{key, entry});
}

QString WordIndex::timeKey(double timeStamp) {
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
