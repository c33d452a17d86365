// The post types of the service's legacy format: which fields hold a post's text and pictures, as the
// document, the index of words and the picture pre-scan read them; and the one scanner of picture
// addresses in a post's HTML.
#pragma once

#include "jsonvalue.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

enum tPostType { ptText = 0, ptPhoto = 1, ptVideo = 2, ptAudio = 3, ptQuote = 4, ptLink = 5, ptUnknown = 6 };

// One piece of a post's block in the document, in writing order after its title.
struct DocumentPiece {
    enum Kind {
        Html,      // the field's HTML as paragraphs
        LinkLine,  // a paragraph linking to the document's data path
        Photos,    // each picture of the field's array, at its "original_size.url", with its caption
        Quote,     // the field's text in quotation marks, bold and italic
        Quotation, // the field's HTML set off as a quotation
        Text,      // the field's plain text as a paragraph, else `fallback`'s
        Asker,     // "<name> asked:", of the field's name
        Byline,    // the field and `fallback` (an author and a publisher) in one line
        Picture,   // the picture at the field (an address, or an array of photos: the first), else at
                   // `fallback`; linked to `link`, else `linkFallback`
        Dialogue,  // a chat's lines: each "label" in bold, then its "phrase"; else the lines of `fallback`
        Blocks,    // the post in the service's own format: its trail and its content blocks
    };
    Kind kind;
    QStringView field;
    QStringView fallback = {};
    QStringView link = {};
    QStringView linkFallback = {};
};

// The fields of one post type: what the index of words and the document read.
struct PostTypeFields {
    QStringView type;                    // the "type" value, compared exactly
    tPostType indexType;                 // the type the index gives its entries
    QStringView dataPath;                // the index's data path field, or empty
    std::vector<QStringView> indexTexts; // texts the index reads, in order; "tags" follows them
    QStringView documentDataPath;        // the document's link line address field, or empty
    QStringView documentTitle;           // the field written as the post's title, or empty: its date alone
    std::vector<DocumentPiece> documentPieces;
    QStringView documentDataPathFallback = {}; // the link line's address where the first field has none
    bool indexed = true;                       // whether the index of words reads the type
};

// The fields of a known type, or nullptr for any other (a missing type, 'Text').
const PostTypeFields* postTypeFields(const QString& type);

// The picture address of an image tag's text (what stands between "<" and ">"), or empty.
QString imageAddress(const QString& command);
// The picture addresses of every image tag in a post's HTML.
QStringList imageAddressesIn(const QString& html);
// Every picture address the document asks for when it writes the post, in writing order.
QStringList pictureAddressesOf(const Json& post);
// A field's text where it is a text; empty where it is missing or of another kind.
QString textOf(const Json& post, QStringView field);
// The widest picture of a list of media objects ({"url", "width"}), or the one object's; empty where
// there is none.
QString widestPictureOf(const Json* media);
// A photo's picture: its "original_size", else the widest of its "alt_sizes" (the service's own
// example of a photo has only those); empty where it has neither.
QString photoAddress(const Json& photo);
// The address a Picture piece shows, and the one it links to.
QString pictureOf(const Json& post, const DocumentPiece& piece);
QString pictureLinkOf(const Json& post, const DocumentPiece& piece);
// What names an untitled post in its heading and the contents: its "summary" (else the text of its
// first field of HTML or text without the tags), white space collapsed, cut on a whole word at about
// `length` characters with "…". Empty when the post carries no words.
QString postSummary(const Json& post, int length = 60);
