// Builds the document of the collected posts, oldest first, and saves it.
#pragma once

#include "collect/jsonvalue.h"
#include "collect/postpages.h"
#include "collect/posttypes.h"
#include "picturesource.h"

class QIODevice;

#include <QString>
#include <functional>
#include <vector>

class DocumentWriters;
struct WordBuildState;

class DocumentBuilder {
public:
    struct Hooks {
        std::function<void(int min, int max)> progressRange;
        std::function<void()> progressStep;                // one post more
        std::function<void(const QString&)> logLine;       // newest first
        std::function<void(const QString&)> pictureFailed; // the log line of a picture that is missing
        std::function<void()> processEvents;
        std::function<void(int fetched, int total)> pictureProgress; // pictures fetched ahead so far
        std::function<void()> saving;                                // the walk is done; saving begins
        std::function<QString()> pictureWidthText;
        std::function<QString(const QString&)> translate;   // of error messages
        QString documentLanguage = QStringLiteral("en-US"); // the language tag of the document's text
        QString blogName;        // the blog's name, where the pages do not carry its title
        Json blog;               // the blog's information from the service, where the pages carry none
        QString avatarAddress;   // the blog's avatar, above the title; none where it cannot be had
        bool frontMatter = true; // a title page and the contents before the posts
    };

    struct Result {
        QString buildError; // what ended the walk early; nothing was saved (a file there stays as it was)
        QString saveError;  // the document could not be saved
        // (both translated through the translate hook)
        bool saved = false;
        bool cancelled = false;  // asked to stop: nothing was saved
        int pictures = 0;        // pictures the document was to show
        int picturesMissing = 0; // of those, the ones that could not be had (named in the log)
        // Parts of posts left out because they cannot be read ("<post address>: the value at title is
        // not a text"): the post is in the book without them.
        QStringList unreadable;
    };

    DocumentBuilder(PictureSource& pictures, Hooks hooks) : pictures_(pictures), hooks_(std::move(hooks)) {}

    // Walks the pages from the last to the first and each page's posts from the last to the first,
    // while the pictures are fetched in the background (kept beside the target until it is saved).
    // A Cancelled raised by the hooks or the picture source ends the build without saving anything.
    Result createWordDocument(const QString& filePath, const PostPages& pages, int32_t countOfPosts);
    // The same into a device open for writing and seeking, which the caller keeps (and, for a file,
    // commits); `name` names it in messages.
    Result createWordDocument(QIODevice& device, const QString& name, const PostPages& pages,
                              int32_t countOfPosts);

private:
    Result build(QIODevice* device, const QString& filePath, const PostPages& pages, int32_t countOfPosts);
    // What one walk ahead of the build finds: every picture address the build will ask for, in its
    // order, and (with the front matter) the headings it will write and what the title page tells.
    struct Scan {
        struct Heading {
            QString text;
            int style;
        };
        QStringList pictureAddresses;
        std::vector<Heading> headings;
        double first = 0, latest = 0; // the earliest and the latest post's time
        int posts = 0;
        Json blog; // the blog's information, where a page carries it
    };
    Scan scan(const PostPages& pages) const;
    // The title page (the blog's title and description, its days and number of posts) and the
    // contents, whose entries link to the headings the walk will write.
    void writeFrontMatter(DocumentWriters& writers, WordBuildState& state, const Scan& scan);
    QString translated(const QString& english) const; // through the translate hook, where there is one
    void writePiece(DocumentWriters& writers, WordBuildState& state, const Json& post,
                    const DocumentPiece& piece);
    // The text at a path of a post (or a part of it), empty where there is none; a value that is no
    // text is left out and named in `unreadable_` under the current post's address.
    QString readText(const Json& node, QStringView path);
    PictureSource& pictures_;
    Hooks hooks_;
    QString currentPost_;
    QStringList unreadable_;
};
