#include "contentfile.h"

#include "util/cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace {

FileError cannot(const char* what, const QString& path, const QString& reason) {
    return FileError(QString::fromLatin1(what), {path, reason});
}

FileError tooLarge(const QString& path, qint64 maxBytes) {
    return FileError(QStringLiteral("cannot read %s: the file is larger than %d MiB"),
                     {path, int64_t(maxBytes / (1024 * 1024))});
}

} // namespace

LoadedText loadTextLines(const QString& path, const std::function<void()>& step, qint64 maxBytes,
                         bool utf8Unmarked) {
    // Nothing but a regular file: a pipe would wait for ever, a device never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw FileError(QStringLiteral("cannot read %s: it is not a regular file"), {path});
    if (info.size() > maxBytes)
        throw tooLarge(path, maxBytes);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cannot("cannot read %s: %s", path, file.errorString());
    QByteArray bytes;
    bytes.reserve(info.size());
    constexpr qint64 chunk = 4 * 1024 * 1024;
    for (;;) {
        const QByteArray piece = file.read(chunk);
        if (file.error() != QFileDevice::NoError)
            throw cannot("cannot read %s: %s", path, file.errorString());
        if (piece.isEmpty())
            break;
        bytes += piece;
        if (bytes.size() > maxBytes) // grew while it was read
            throw tooLarge(path, maxBytes);
        if (step)
            step();
    }

    LoadedText loaded;
    qsizetype bomSize = 0;
    std::optional<QStringConverter::Encoding> unicode;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        loaded.encoding = TextEncoding::Utf8Bom;
        unicode = QStringConverter::Utf8;
        bomSize = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        loaded.encoding = TextEncoding::Utf16LE;
        unicode = QStringConverter::Utf16LE;
        bomSize = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        loaded.encoding = TextEncoding::Utf16BE;
        unicode = QStringConverter::Utf16BE;
        bomSize = 2;
    } else if (utf8Unmarked) {
        QStringDecoder probe(QStringConverter::Utf8);
        for (qsizetype at = 0; at < bytes.size() && !probe.hasError(); at += chunk)
            (void)probe.decode(
                QByteArrayView(bytes).sliced(at, std::min<qsizetype>(chunk, bytes.size() - at)));
        if (!probe.hasError()) {
            loaded.encoding = TextEncoding::Utf8Bom;
            unicode = QStringConverter::Utf8;
        }
    }
    // Decoded in steps too; a CR LF split between two steps is still one line break.
    std::optional<QStringDecoder> decoder;
    if (unicode)
        decoder.emplace(*unicode);
    QString& text = loaded.text;
    text.reserve(bytes.size() - bomSize);
    bool pendingCr = false;
    for (qsizetype at = bomSize; at < bytes.size(); at += chunk) {
        const QByteArrayView piece =
            QByteArrayView(bytes).sliced(at, std::min<qsizetype>(chunk, bytes.size() - at));
        QString decoded = decoder ? QString(decoder->decode(piece)) : decodeWindows1252(piece.toByteArray());
        if (pendingCr && decoded.startsWith(u'\n'))
            decoded.remove(0, 1);
        pendingCr = decoded.endsWith(u'\r');
        decoded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        decoded.replace(u'\r', u'\n');
        text += decoded;
        if (step)
            step();
    }
    if (decoder)
        text += decoder->decode(QByteArrayView()); // what an unfinished sequence at the end leaves
    return loaded;
}

QStringList LoadedText::lines() const {
    return textLines(text);
}

namespace {

// A text file written as its text comes, with the encoding's byte-order mark; surrogates cut between
// two pieces are carried over whole, so that each piece encodes alone. Replaces the target only when
// committed.
class TextFileWriter {
public:
    TextFileWriter(const QString& path, TextEncoding encoding)
        : path_(path), file_(path), encoding_(encoding) {
        refuseReadOnlyTarget(path);
        // Unbuffered: a failed write (a full disk) shows at once, with the system's reason, rather
        // than at the commit, which tells none.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw cannot("cannot write %s: %s", path, reason());
        if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE)
            encoder_.emplace(encoding == TextEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                               : QStringConverter::Utf16BE);
    }
    void byteOrderMark() {
        switch (encoding_) {
        case TextEncoding::Windows1252:
            break;
        case TextEncoding::Utf8Bom:
            put(QByteArrayLiteral("\xEF\xBB\xBF"));
            break;
        case TextEncoding::Utf16LE:
            put(QByteArray("\xFF\xFE", 2));
            break;
        case TextEncoding::Utf16BE:
            put(QByteArray("\xFE\xFF", 2));
            break;
        }
    }
    void write(QString text) {
        text.prepend(std::exchange(carried_, QString()));
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            carried_ = text.back();
            text.chop(1);
        }
        put(encode(text));
    }
    void commit() {
        put(encode(std::exchange(carried_, QString()))); // a lone half at the very end
        if (!file_.commit())
            throw cannot("cannot write %s: %s", path_, reason());
    }

    // Bytes as they are. A write that takes only part of the bytes is tried on with the rest: the next
    // one fails with the system's reason (no space left, the file too large).
    void put(const QByteArray& bytes) {
        for (qint64 done = 0; done < bytes.size();) {
            const qint64 written = file_.write(bytes.constData() + done, bytes.size() - done);
            if (written <= 0)
                throw cannot("cannot write %s: %s", path_, reason());
            done += written;
        }
    }

private:
    QByteArray encode(const QString& text) {
        if (encoder_)
            return encoder_->encode(text);
        return encoding_ == TextEncoding::Utf8Bom ? text.toUtf8() : encodeWindows1252(text);
    }
    QString reason() const {
        const QString why = file_.errorString();
        return why.isEmpty() || why == u"Unknown error"
                   ? QStringLiteral("the file cannot be written whole (is the disk full?)")
                   : why;
    }
    QString path_;
    QSaveFile file_;
    TextEncoding encoding_;
    std::optional<QStringEncoder> encoder_;
    QString carried_;
};

} // namespace

void saveTextLines(const QString& path, const QStringList& lines, TextEncoding encoding) {
    TextFileWriter file(path, encoding);
    // No lines: an empty file, without a byte-order mark either.
    if (!lines.isEmpty())
        file.byteOrderMark();
    // A batch of lines at a time: never all of them joined and encoded at once.
    QString batch;
    for (const QString& line : lines) {
        batch += line;
        batch += QStringLiteral("\r\n");
        if (batch.size() >= (qsizetype(1) << 20))
            file.write(std::exchange(batch, QString()));
    }
    file.write(batch);
    file.commit();
}

void saveText(const QString& path, const ContentText& content, TextEncoding encoding,
              const std::vector<TextTail>& tail) {
    if (!tail.empty())
        encoding = TextEncoding::Utf8Bom;
    TextFileWriter file(path, encoding);
    // No text: an empty file, without a byte-order mark either, as saveTextLines writes no lines.
    if (!content.isEmpty() || !tail.empty())
        file.byteOrderMark();
    if (!content.isEmpty()) {
        bool endsWithLineBreak = false;
        content.forEachPiece([&](QStringView piece) {
            if (piece.isEmpty())
                return;
            endsWithLineBreak = piece.back() == u'\n';
            QString text = piece.toString();
            text.replace(u'\n', QStringLiteral("\r\n"));
            file.write(std::move(text));
        });
        if (!endsWithLineBreak)
            file.write(QStringLiteral("\r\n"));
    }
    for (const TextTail& piece : tail) {
        if (piece.file.isEmpty()) {
            file.put(piece.bytes);
            continue;
        }
        QFile source(piece.file);
        if (!source.open(QIODevice::ReadOnly) || !source.seek(piece.from))
            throw cannot("cannot read %s: %s", piece.file, source.errorString());
        for (qint64 left = piece.to - piece.from; left > 0;) {
            const QByteArray bytes = source.read(std::min<qint64>(left, 1 << 20));
            if (bytes.isEmpty())
                throw cannot("cannot read %s: %s", piece.file, QStringLiteral("it ended early"));
            file.put(bytes);
            left -= bytes.size();
        }
    }
    file.commit();
}

void refuseReadOnlyTarget(const QString& path) {
    const QFileInfo target(path);
    if (target.exists() && target.isFile() && !(target.permissions() & QFileDevice::WriteOwner))
        throw FileError(QStringLiteral("cannot write %s: the file is read-only"), {path});
}

QStringList textLines(const QString& text) {
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

QString safeFileNamePart(const QString& text) {
    // Letters, digits, '_' and '.' stay; every other run of characters (separators of folders,
    // characters that Windows forbids, spaces, controls) becomes one '-'. No leading dots: the name
    // can neither climb out of its folder nor hide. Nothing is left of a text without letters.
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == u'_' || c == u'.')
            out += c;
        else if (!out.endsWith(u'-'))
            out += u'-';
    }
    while (!out.isEmpty() && (out.front() == u'-' || out.front() == u'.'))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == u'-' || out.back() == u'.'))
        out.chop(1);
    return out;
}

QString proposedContentFileName(const QString& blogName, const QDateTime& now) {
    return safeFileNamePart(blogName) + u'-' + now.toString(QStringLiteral("yyyyMMddhhmmss")) +
           QStringLiteral(".json");
}

void ContentText::append(const QString& text) {
    appendPiece(lfLineBreaks(text));
}

QString ContentText::lfLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void ContentText::appendPiece(const QString& text) {
    if (text.isEmpty())
        return;
    QByteArray piece = qCompress(reinterpret_cast<const uchar*>(text.constData()),
                                 static_cast<qsizetype>(text.size() * sizeof(QChar)), 1);
    piece.squeeze(); // qCompress leaves the capacity of the uncompressed text
    pieces_.push_back(std::move(piece));
    length_ += text.size();
}

void ContentText::clear() {
    pieces_.clear();
    length_ = 0;
}

QString ContentText::text() const {
    QString text;
    text.reserve(length_);
    for (const QByteArray& piece : pieces_) {
        const QByteArray bytes = qUncompress(piece);
        text.append(QStringView(reinterpret_cast<const char16_t*>(bytes.constData()),
                                bytes.size() / qsizetype(sizeof(QChar))));
    }
    return text;
}

void ContentText::forEachPiece(const std::function<void(QStringView)>& piece) const {
    for (const QByteArray& stored : pieces_) {
        const QByteArray bytes = qUncompress(stored);
        piece(QStringView(reinterpret_cast<const char16_t*>(bytes.constData()),
                          bytes.size() / qsizetype(sizeof(QChar))));
    }
}

QStringList ContentText::lines() const {
    return textLines(text());
}

std::size_t ContentText::storedBytes() const {
    std::size_t bytes = 0;
    for (const QByteArray& piece : pieces_)
        bytes += static_cast<std::size_t>(piece.capacity());
    return bytes;
}
