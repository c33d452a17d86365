// document-bench <posts> <out.docx> <out.html>: builds and saves a document equivalent to that many
// text posts (headings, paragraphs with bold, italic and links, lists) with the document engine, and
// writes the same content as HTML for a comparison with other converters. Prints time and memory.
#include "worddoc/wordmodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <cstdio>
#include <sys/resource.h>

using namespace word;

namespace {

// Appends text to the paragraph, with a space before it when space is set, then jumps to the end
// of the whole story and extends the selection left by the text's length. Only the new words get
// the format, not the space: for " abc" the selection covers abc. This holds only while p is the
// document's last paragraph. Bold and italic are set for plain and bidirectional text alike, and
// each run gets size 11, automatic colour and no underline. The selection is left on the run.
void run(Application& app, Paragraph& p, const QString& text, bool bold, bool italic, bool space) {
    p.Range().InsertAfter(space ? u' ' + text : text);
    Selection& s = app.Selection();
    s.EndKey(wdStory);
    s.MoveLeft(wdCharacter, static_cast<int>(text.size()), wdExtend);
    Font f = s.Font();
    f.SetItalic(italic);
    f.SetItalicBi(italic);
    f.SetBold(bold);
    f.SetBoldBi(bold);
    f.SetColor(wdColorAutomatic);
    f.SetUnderline(wdUnderlineNone);
    f.SetSize(11);
    f.SetSizeBi(11);
}

// Adds a paragraph, empties it and gives it the Normal style, so that run() appends to an empty,
// plainly styled last paragraph.
Paragraph open(Document& doc) {
    Paragraph p = doc.Paragraphs().Add();
    p.Range().SetText(QString());
    p.Range().SetStyle(wdStyleNormal);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    // Without arguments it builds 10000 posts into bench.docx and bench.html; a count that atoi
    // cannot read gives 0 posts.
    const int posts = argc > 1 ? std::atoi(argv[1]) : 10000;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("bench.docx");
    const QString htmlOut = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("bench.html");
    static const char* words[] = {"Hafen", "Morgen",   "Straße", "über",    "river", "light",
                                  "Ωμέγα", "summer",   "Bäume",  "journey", "café",  "winter",
                                  "Käse",  "mountain", "Brücke", "sea"};
    // Picks each word by (seed * 7 + i * 3) % 16, so the same seed always gives the same text:
    // seed 1 with three words gives summer café mountain.
    const auto sentence = [&](int seed, int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += (i ? QStringLiteral(" ") : QString()) + QString::fromUtf8(words[(seed * 7 + i * 3) % 16]);
        return text;
    };

    QElapsedTimer timer;
    timer.start();
    Application app(nullptr);
    Document& doc = app.Documents().Add();
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n");
    // Posts are six hours apart, four a day, so a month heading comes about every 120 posts;
    // lastMonth starts at -1 so the first post always opens one.
    QDateTime when(QDate(2015, 1, 1), QTime(10, 0), Qt::UTC);
    int lastMonth = -1;
    for (int i = 0; i < posts; ++i, when = when.addSecs(6 * 3600)) {
        if (when.date().month() != lastMonth) {
            lastMonth = when.date().month();
            Paragraph month = doc.Paragraphs().Add();
            month.Range().SetText(when.toString("yyyy - MM"));
            month.SetStyle(wdStyleHeading1);
            month.Range().InsertParagraphAfter();
            html += "<h1>" + when.toString("yyyy - MM") + "</h1>\n";
        }
        const QString title = sentence(i, 4) + " - " + when.toString("dd.MM.yyyy hh:mm");
        Paragraph heading = doc.Paragraphs().Add();
        heading.Range().SetText(title);
        heading.Format().SetStyle(wdStyleHeading2);
        heading.Range().InsertParagraphAfter();
        html += "<h2>" + title + "</h2>\n";

        Paragraph body = open(doc);
        const QString plain = sentence(i, 40), bold = sentence(i + 1, 3), italic = sentence(i + 2, 4);
        run(app, body, plain, false, false, false);
        run(app, body, bold, true, false, true);
        run(app, body, italic, false, true, true);
        const QString linkText = sentence(i + 5, 2);
        // The run leaves linkText selected, so the hyperlink below is laid over exactly those
        // words.
        run(app, body, linkText, false, false, true);
        const QString address = QStringLiteral("https://example.org/post-%1").arg(i);
        app.Selection().Hyperlinks().Add(app.Selection().Range(), address, address, linkText,
                                         "Script Center");
        body.Range().InsertParagraphAfter();
        html += "<p>" + plain + " <b>" + bold + "</b> <i>" + italic + "</i> <a href=\"" + address + "\">" +
                linkText + "</a></p>\n";

        Paragraph list = open(doc);
        // Bulleting starts where the empty list paragraph ends; the selection then reaches the end
        // of the last item, and each paragraph in it gets the default bullet.
        const int bulletStart = list.Range().End();
        html += "<ul>";
        for (int k = 0; k < 2; ++k) {
            Paragraph item = open(doc);
            const QString entry = sentence(i + 3 + k, 5);
            run(app, item, entry, false, false, false);
            item.Range().InsertParagraphAfter();
            html += "<li>" + entry + "</li>";
        }
        html += "</ul>\n";
        app.Selection().SetRange(bulletStart, doc.Paragraphs().Item(doc.Paragraphs().Count()).Range().End());
        ParagraphList items = app.Selection().Paragraphs();
        for (int k = 1; k <= items.Count(); ++k)
            items.Item(k).Range().ListFormat().ApplyBulletDefault(wdWord10ListBehavior);

        const QString postUrl = QStringLiteral("https://bench.example/post/%1").arg(i);
        Paragraph closing = doc.Paragraphs().Add();
        closing.Range().SetText("(" + postUrl + ")");
        // Start + 1 skips the opening parenthesis and End - 2 leaves out the range's last two
        // characters, so the bold, blue, underlined format and the link cover the address.
        app.Selection().SetRange(closing.Range().Start() + 1, closing.Range().End() - 2);
        Font f = app.Selection().Font();
        f.SetBold(1);
        f.SetColor(wdColorBlue);
        f.SetUnderline(wdUnderlineSingle);
        app.Selection().Hyperlinks().Add(app.Selection().Range(), postUrl, postUrl, postUrl, "Script Center");
        closing.Range().InsertParagraphAfter();
        html += "<p>(<a href=\"" + postUrl + "\"><b>" + postUrl + "</b></a>)</p>\n";
    }
    // built is taken before saving and saved counts from the same start, so the save alone is
    // saved - built; writing the HTML is not timed.
    const qint64 built = timer.elapsed();
    doc.SaveAs(out);
    const qint64 saved = timer.elapsed();
    html += "</body></html>\n";
    QFile file(htmlOut);
    // An HTML file that cannot be opened is skipped without a message.
    if (file.open(QIODevice::WriteOnly))
        file.write(html.toUtf8());

    rusage usage{};
    // ru_maxrss is read in KiB and divided by 1024; it is the peak of the whole run, the HTML
    // string included.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("posts:                      %d (%d paragraphs)\n", posts, doc.paragraphCount());
    std::printf("document built:             %.2f s\n", built / 1000.0);
    std::printf("document saved:             %.2f s (%.1f MiB)\n", (saved - built) / 1000.0,
                QFileInfo(out).size() / 1048576.0);
    std::printf("vellumo total:              %.2f s (%.0f posts/s)\n", saved / 1000.0,
                posts * 1000.0 / saved);
    std::printf("peak memory (max RSS):      %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
