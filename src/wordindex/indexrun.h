// The index run: every post's words into the word index, the statistics lines, and one HTML page per
// initial letter written from a page pattern into a chosen folder.
#pragma once

#include "collect/jsonvalue.h"
#include "collect/postpages.h"
#include "wordindex.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class IndexRun {
public:
    struct Hooks {
        std::function<QString(const QString&)> translate;
        std::function<void(int min, int max)> progressRange; // the value goes to the minimum
        std::function<void()> progressStep;
        std::function<void()> processEvents;
        std::function<void(const QString&)> appendLine;
        std::function<void(const QString&)> setLabel;
        std::function<std::optional<QString>(const QString& prompt)> askDirectory;
        std::function<void(const QString&)> message;
        // A line of how the pages are made (the pattern built in, where none is at hand).
        std::function<void(const QString&)> note;
    };

    // The page pattern, read from the working folder; where it is not there, the pattern built in.
    static constexpr const char* patternFileName = "page-pattern.html";
    static constexpr const char* builtInPattern =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<style>body { font-family: sans-serif; max-width: 50em; margin: 2em auto; line-height: 1.4; "
        "}</style>\n"
        "</head>\n<body>\n$ORVANTA-CONTENT$\n</body>\n</html>\n";
    static constexpr const char* placeholder = "$ORVANTA-CONTENT$";

    IndexRun(WordIndex& index, QString languageCode, Hooks hooks, QLocale locale = QLocale::system(),
             QString patternPath = QString::fromLatin1(patternFileName));

    // Where the page pattern is not at hand, the pages are made from the one built in (said through
    // the note hook), rather than ending the run (the window's way: the user supplies the pattern).
    void useBuiltInPatternWhenMissing() { builtInWhenMissing_ = true; }

    // Raises FileError or JsonError; what was recorded and written before stays. A part of a post that
    // cannot be read is left out and named (unreadable()).
    void run(const PostPages& pages, int32_t countOfPosts);
    // The parts of posts the last run left out: "<post address>: the value at summary is not a text".
    const QStringList& unreadable() const { return unreadable_; }

    // index-<letter in lower case, with ä, ö, ü as ae, oe, ue>.html
    QString pageFileName(const QString& letterKey) const;
    // The pattern's lines with the placeholder line replaced by the letter's index; nothing when the
    // pattern has no placeholder line.
    std::optional<QStringList> pageLines(const QStringList& pattern, const WordIndex::Letter& letter);

private:
    QString tr(const QString& english) const {
        return hooks_.translate ? hooks_.translate(english) : english;
    }
    void step() const;
    void writePages(const QString& folder);
    // The line of one post under a word; a post stands under many words, so its line is made once.
    const QString& entryLine(const tIndexEntry& entry);

    struct EntryLine {
        QString summary;
        tPostType type;
        QString line;
    };
    QHash<std::pair<QString, double>, EntryLine> entryLines_; // by address and time of the post

    WordIndex& index_;
    QString languageCode_;
    Hooks hooks_;
    QLocale locale_;
    QString patternPath_;
    bool builtInWhenMissing_ = false;
    QStringList unreadable_;
};
