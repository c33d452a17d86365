// Plain text files of the content memo: lines ended by CR LF, in the encoding they were read with.
#pragma once

#include "util/usererror.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

enum class TextEncoding { Windows1252, Utf8Bom, Utf16LE, Utf16BE };

class FileError : public UserError {
public:
    using UserError::UserError;
};

struct LoadedText {
    QString text; // line breaks as LF
    TextEncoding encoding = TextEncoding::Windows1252;
    QStringList lines() const;
};

// Content files larger than this are refused.
constexpr qint64 maxContentFileBytes = 256LL * 1024 * 1024;

// The encoding is recognised from a byte-order mark (UTF-8, UTF-16 LE or BE); without one the file is
// read as Windows-1252, or with `utf8Unmarked` as UTF-8 where it is valid UTF-8 (JSON's own encoding,
// which editors write without a mark; its encoding is then Utf8Bom, as it is written back). Lines end at
// CR LF, LF or CR. Only a regular file of at most `maxBytes` is read; it is read in steps, with `step`
// called between them (it may raise to stop the load). Raises FileError when the file cannot be read.
LoadedText loadTextLines(const QString& path, const std::function<void()>& step = {},
                         qint64 maxBytes = maxContentFileBytes, bool utf8Unmarked = false);

// Writes each line followed by CR LF, with the encoding's byte-order mark. The file is written beside
// the target and renamed, so a failed save leaves an existing file as it was. Raises FileError.
void saveTextLines(const QString& path, const QStringList& lines, TextEncoding encoding);

// The same for a content's text, whose line breaks are LF: written piece by piece as it is kept, so
// that the whole text is never held at once (the last line gets its CR LF where the text ends without
// one).
// `tail`: UTF-8 written as it is after the text (its encoding is then UTF-8), each piece a span of a
// file, read in steps (the file may be the one the text replaces), or bytes at hand.
class ContentText;
struct TextTail {
    QString file; // empty: `bytes`
    qint64 from = 0, to = 0;
    QByteArray bytes;
};
void saveText(const QString& path, const ContentText& text, TextEncoding encoding,
              const std::vector<TextTail>& tail = {});

// Raises FileError when `path` is a file whose owner may not write it: a read-only file is never
// replaced, whoever runs the program.
void refuseReadOnlyTarget(const QString& path);

// The content's text, as collected or loaded, kept compressed piece by piece as it comes (zlib's
// fastest level, UTF-16 as it is, so any text comes back exactly; about a fifth of its size).
class ContentText {
public:
    // Appends the text with its line breaks made LF (lfLineBreaks).
    void append(const QString& text);
    static QString lfLineBreaks(QString text);
    // Appends the text as it is.
    void appendPiece(const QString& text);
    void clear();
    bool isEmpty() const { return length_ == 0; }
    qsizetype length() const { return length_; } // in characters
    QString text() const;
    QStringList lines() const;
    // Each piece as it was appended, in order, one at a time.
    void forEachPiece(const std::function<void(QStringView)>& piece) const;
    std::size_t storedBytes() const; // the memory the kept pieces take

private:
    std::vector<QByteArray> pieces_;
    qsizetype length_ = 0;
};

// The lines of a text whose line breaks are LF; a last line break does not start another line.
QStringList textLines(const QString& text);

// The text made a safe part of a file name: no folders, no characters a file system forbids.
QString safeFileNamePart(const QString& text);
// blogName-yyyymmddhhnnss.json, from the local time given.
QString proposedContentFileName(const QString& blogName, const QDateTime& now);
