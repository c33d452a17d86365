#include "contentfile.h"

#include "util/cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

FileError cannot(const char* what, const QString& path, const QString& reason) {
    return FileError(QString::fromLatin1(what), {path, reason});
}

} // namespace

LoadedText loadTextLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cannot("cannot read %s: %s", path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw cannot("cannot read %s: %s", path, file.errorString());

    LoadedText loaded;
    QString text;
    const auto decode = [&](QStringConverter::Encoding encoding, qsizetype bomSize) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        text = decoder.decode(bytes.mid(bomSize));
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        loaded.encoding = TextEncoding::Utf8Bom;
        decode(QStringConverter::Utf8, 3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        loaded.encoding = TextEncoding::Utf16LE;
        decode(QStringConverter::Utf16LE, 2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        loaded.encoding = TextEncoding::Utf16BE;
        decode(QStringConverter::Utf16BE, 2);
    } else {
        loaded.encoding = TextEncoding::Windows1252;
        text = decodeWindows1252(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    loaded.lines = textLines(text);
    return loaded;
}

void saveTextLines(const QString& path, const QStringList& lines, TextEncoding encoding) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    QByteArray bytes;
    // No lines: an empty file, without a byte-order mark either.
    switch (lines.isEmpty() ? TextEncoding::Windows1252 : encoding) {
    case TextEncoding::Windows1252:
        bytes = encodeWindows1252(text);
        break;
    case TextEncoding::Utf8Bom:
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
        break;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const bool little = encoding == TextEncoding::Utf16LE;
        QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        bytes = QByteArray(little ? "\xFF\xFE" : "\xFE\xFF", 2) + QByteArray(encoder.encode(text));
        break;
    }
    }
    refuseReadOnlyTarget(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw cannot("cannot write %s: %s", path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw cannot("cannot write %s: %s", path, file.errorString());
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

QString proposedContentFileName(const QString& blogName, const QDateTime& now) {
    return blogName + u'-' + now.toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".json");
}
