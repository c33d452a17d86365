// hostile-bench: times whole document builds of single posts whose HTML is built to find scans that
// grow faster than the text (long runs of "<", thousands of tags, runs, links, list items and
// references), and the formatted text of a deeply nested page. Prints one line per case.
#include "collect/jsonvalue.h"
#include "worddoc/documentbuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

class NoPictures : public PictureSource {
public:
    Picture fetch(const QString& address) override {
        throw PictureError(QStringLiteral("no pictures here: %s"), {address});
    }
};

QString repeated(const QString& piece, int times) {
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::pair<const char*, QString> cases[] = {
        {"100,000 \"<\" and one \">\"", QString(100000, u'<') + u'>'},
        {"100,000 \"<\" without \">\"", QString(100000, u'<')},
        {"50,000 bold and plain runs", repeated(QStringLiteral("<b>x</b> y "), 50000)},
        {"50,000 paragraphs", repeated(QStringLiteral("<p>a</p>"), 50000)},
        {"20,000 links", repeated(QStringLiteral("<a href=\"https://e.org/\">l</a> "), 20000)},
        // Linear when the links of one paragraph are many: twice the links, about twice the time.
        {"50,000 links in one paragraph",
         repeated(QStringLiteral("<a href=\"https://e.org/\">l</a> "), 50000)},
        {"100,000 links in one paragraph",
         repeated(QStringLiteral("<a href=\"https://e.org/\">l</a> "), 100000)},
        {"20,000 list items", QStringLiteral("<ul>") + repeated(QStringLiteral("<li>i</li>"), 20000)},
        {"20,000 nested lists", repeated(QStringLiteral("<ul><li>i"), 20000)},
        {"100,000 references", repeated(QStringLiteral("&amp;&rsquo;&#128640;"), 100000)},
        {"100,000 line breaks", QStringLiteral("<p>") + repeated(QStringLiteral("a<br/>"), 100000)},
        {"50,000 image tags", repeated(QStringLiteral("<img src=\"x\">"), 50000)},
    };
    for (const auto& [name, body] : cases) {
        Json posts = Json::array();
        posts.push_back(
            {{"type", "text"}, {"timestamp", 1615334400}, {"title", "t"}, {"body", body.toStdString()}});
        std::vector<Json> pages{Json{{"response", {{"posts", posts}}}}};
        NoPictures pictures;
        DocumentBuilder::Hooks hooks;
        QElapsedTimer timer;
        timer.start();
        const DocumentBuilder::Result result =
            DocumentBuilder(pictures, hooks).createWordDocument(dir.filePath("hostile.docx"), pages, 1);
        std::printf("%-34s %8.3f s%s\n", name, timer.nsecsElapsed() / 1e9,
                    result.saved ? ""
                                 : qPrintable(QStringLiteral("  (not saved: %1)").arg(result.saveError)));
    }

    // A page nested as deep as a page may be: its formatted text.
    const std::string deep = std::string(maxJsonDepth - 2, '[') + std::string(maxJsonDepth - 2, ']');
    Json page;
    QElapsedTimer timer;
    timer.start();
    const bool parsed = parseJson("{\"a\":" + deep + "}", page);
    const QString text = parsed ? formattedJsonText(page) : QString();
    std::printf("%-34s %8.3f s, %lld characters from %zu\n", "formatted text of a deepest page",
                timer.nsecsElapsed() / 1e9, static_cast<long long>(text.size()), deep.size() + 6);
    return 0;
}
