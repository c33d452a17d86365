// Fuzz target: a post's HTML in, a saved .docx out. The text goes through the whole document build
// (title, HTML conversion, pictures, links) and the saved package must hold well-formed XML in every
// part. With VELLUMO_FUZZ_SAMPLES set, every 500th document is kept there for schema validation.
#include "collect/jsonvalue.h"
#include "worddoc/documentbuilder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <zip.h>

namespace {

// Pictures without a network: an address holding "png" gives a small picture, any other fails.
class LocalPictures : public PictureSource {
public:
    Picture fetch(const QString& address) override {
        if (!address.contains(QStringLiteral("png")))
            throw PictureError(QStringLiteral("no picture at %s"), {address});
        static const QByteArray png = [] {
            QImage image(4, 3, QImage::Format_RGB32);
            image.fill(Qt::red);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        }();
        return pictureFromBytes(png, QStringLiteral("image/png"), address);
    }
};

[[noreturn]] void fail(const char* what, const char* part) {
    std::fprintf(stderr, "html-fuzz: %s: %s\n", what, part);
    std::abort();
}

// Every part of the package is well-formed XML (pictures aside).
void checkPackage(const QString& path) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        fail("the document is not a zip archive", qPrintable(path));
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        const QString part = QString::fromUtf8(name);
        if (!part.endsWith(QStringLiteral(".xml")) && !part.endsWith(QStringLiteral(".rels")))
            continue;
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!file || zip_fread(file, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            fail("a part cannot be read", name);
        zip_fclose(file);
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            fail(qPrintable(QStringLiteral("a part is not well-formed XML (%1)").arg(xml.errorString())),
                 name);
    }
    zip_close(zip);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static long long count = 0;
    const std::string html(reinterpret_cast<const char*>(data), size);
    // The HTML as a text post's body and title, and as a quote, as the service would send them.
    Json posts = Json::array();
    posts.push_back({{"type", "text"},
                     {"timestamp", 1615334400},
                     {"slug", "s"},
                     {"post_url", "https://b.example/1"},
                     {"title", html},
                     {"body", html}});
    posts.push_back({{"type", "quote"}, {"timestamp", 1615334401}, {"text", html}, {"source", html}});
    // Through the parser, so that malformed UTF-8 is handled as it is for the service's pages.
    Json page;
    if (!parseJson(
            Json{{"response", {{"posts", posts}}}}.dump(-1, ' ', false, Json::error_handler_t::replace),
            page))
        return 0;
    std::vector<Json> pages{std::move(page)};
    LocalPictures pictures;
    DocumentBuilder::Hooks hooks;
    hooks.pictureWidthText = [] { return QStringLiteral("5"); };
    const QString path = dir.filePath(QStringLiteral("fuzz.docx"));
    const DocumentBuilder::Result result =
        DocumentBuilder(pictures, hooks).createWordDocument(path, pages, 2);
    if (!result.saved)
        fail("the document was not saved", qPrintable(result.saveError + result.buildError));
    checkPackage(path);
    const QByteArray samples = qgetenv("VELLUMO_FUZZ_SAMPLES");
    if (!samples.isEmpty() && count++ % 500 == 0)
        QFile::copy(
            path,
            QDir(QString::fromLocal8Bit(samples)).filePath(QStringLiteral("sample-%1.docx").arg(count)));
    return 0;
}
