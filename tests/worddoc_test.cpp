/*
 * Tests a Word-like object model (Application, Document, Paragraph, Range, Selection, Font,
 * InlineShape, hyperlinks) that writes .docx packages, together with its FormatRuns run list, its
 * DeflateStream and its HTTP picture source. Documents are built through the same calls the HTML
 * conversion makes (writeRun, writeLinkParagraph), saved with SaveAs, and then read back through
 * readDocx's JSON and packagePart's raw bytes, with expectValidOoxml and expectLibreOfficeOpens as
 * the final checks. The calls follow a fixed order: Documents().Add first, then BeginSaveAs if
 * pictures should stream into the package as they arrive, then paragraphs (some let go with
 * release), and SaveAs last. The Pictures fixture fills a temporary blogs folder with sample and
 * hostile pictures and serves it over HTTP through sample::Service, so the picture tests fetch
 * real HTTP answers.
 */
#include "docxreader.h"
#include "fakepictures.h"
#include "sampleservice.h"
#include "worddoc/picturesource.h"
#include "worddoc/wordmodel.h"
#include "worddoc/zipstream.h"

#include "qtprinters.h"
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <zlib.h>

namespace {

using namespace word;

// Writes one run as the HTML conversion does: appended to the paragraph, then selected and formatted.
void writeRun(Application& app, Paragraph& paragraph, const QString& text, bool bold, bool italic,
              double size, bool joinWithSpace = false) {
    // InsertAfter on the paragraph's range puts the text before the paragraph mark (the second
    // paragraph's text below reads "see (this), ok\r"). With joinWithSpace the space is added here
    // but not counted in the selection made below, so it keeps the format of the run before it.
    paragraph.Range().InsertAfter(joinWithSpace ? u' ' + text : text);
    Selection& s = app.Selection();
    // EndKey goes to the end of the whole document, so the selection covers the new text only
    // while this paragraph is the document's last one, as it is for every caller here.
    s.EndKey(wdStory);
    // Moves left by the text's length in UTF-16 code units, so a surrogate pair counts two and a
    // leading join space stays outside. For "this" after "see (", the selection covers exactly
    // "this".
    s.MoveLeft(wdCharacter, static_cast<int>(text.size()), wdExtend);
    Font font = s.Font();
    // Each property is set in both its plain and its Bi form, italic, bold and size alike.
    font.SetItalic(italic);
    font.SetItalicBi(italic);
    font.SetBold(bold);
    font.SetBoldBi(bold);
    // Colour and underline are set explicitly rather than inherited, so a plain run never picks up
    // a link's blue underline.
    font.SetColor(wdColorAutomatic);
    font.SetUnderline(wdUnderlineNone);
    font.SetSize(size);
    font.SetSizeBi(size);
}

// A paragraph holding one link between a prefix and a suffix, as the link writer makes it.
void writeLinkParagraph(Application& app, Document& doc, const QString& prefix, const QString& text,
                        const QString& suffix, const QString& address) {
    // Add gives the empty paragraph at the document's end, which is the one a previous
    // InsertParagraphAfter left there.
    Paragraph p = doc.Paragraphs().Add();
    p.Range().SetText(prefix + text + suffix);
    p.Range().SetStyle(wdStyleNormal);
    Selection& s = app.Selection();
    const Range range = p.Range();
    // The end is moved back past the suffix and also past the paragraph mark that End() includes.
    // For "(" + 23 characters + ")" in a paragraph starting at 0, the range is 0..26 and the
    // selection is 1..24, exactly the link text.
    s.SetRange(range.Start() + static_cast<int>(prefix.size()),
               range.End() - static_cast<int>(suffix.size()) - 1);
    s.Select();
    // An ASSERT in a void helper returns only from the helper, which is why callers check
    // HasFatalFailure afterwards.
    ASSERT_EQ(s.Range().Text(), text);
    Font font = s.Font();
    font.SetBold(1);
    font.SetBoldBi(1);
    font.SetColor(wdColorBlue);
    font.SetUnderline(wdUnderlineSingle);
    // The arguments are the anchor, the address, the tooltip, the shown text and the target frame;
    // the feature test reads each of them back under those names.
    s.Hyperlinks().Add(s.Range(), address, address, text, "Script Center");
    p.Range().SetStyle(wdStyleNormal);
    // Leaves an empty paragraph behind, so the caller's next Paragraphs().Add continues after the
    // link.
    p.Range().InsertParagraphAfter();
}

// A randomised model check of FormatRuns: every edit is mirrored on a vector holding one
// CharFormat per character, and after each step the runs must expand to exactly that vector.
TEST(FormatRunsModel, AgreesWithOneFormatPerCharacter) {
    // Random edits anywhere in a paragraph, checked against a plain list of one format per character.
    std::mt19937 random(20261212);
    FormatRuns runs;
    std::vector<CharFormat> model;
    // pick(below) returns a value in [0, below). Every call passes below ≥ 1: inserts use size +
    // 1, and removes and applies run only when size > 0.
    const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    for (int step = 0; step < 4000; ++step) {
        const int size = static_cast<int>(model.size());
        const int kind = pick(3);
        // An empty paragraph always takes an insert, because remove and apply need at least one
        // character.
        if (kind == 0 || size == 0) {
            // The offset may equal the size, which appends at the end.
            const int offset = pick(size + 1), count = 1 + pick(4);
            CharFormat format;
            format.bold = pick(2);
            format.size = 10 + pick(3);
            runs.insert(offset, count, format);
            model.insert(model.begin() + offset, static_cast<std::size_t>(count), format);
        } else if (kind == 1) {
            // The count stays between 1 and the smaller of what remains after the offset and 5, so
            // a remove never runs past the end.
            const int offset = pick(size), count = 1 + pick(std::min(size - offset, 5));
            runs.remove(offset, count);
            model.erase(model.begin() + offset, model.begin() + offset + count);
        } else {
            // The range is half-open, [from, to), with to in (from, size], so at least one
            // character is touched.
            const int from = pick(size), to = from + 1 + pick(size - from);
            const bool italic = pick(2);
            runs.apply(from, to, [&](CharFormat& f) { f.italic = italic; });
            for (int i = from; i < to; ++i)
                model[static_cast<std::size_t>(i)].italic = italic;
        }
        // Rebuilds the per-character list from the runs while checking two invariants: no run is
        // empty, and no two neighbouring runs hold equal formats, so runs must merge after every
        // edit.
        std::vector<CharFormat> expanded;
        for (std::size_t r = 0; r < runs.runs().size(); ++r) {
            const FormatRuns::Run& run = runs.runs()[r];
            ASSERT_GT(run.length, 0) << "step " << step;
            if (r > 0) {
                ASSERT_FALSE(runs.runs()[r - 1].format == run.format) << "equal neighbours at step " << step;
            }
            expanded.insert(expanded.end(), static_cast<std::size_t>(run.length), run.format);
        }
        ASSERT_TRUE(expanded == model) << "step " << step;
        // The total length must agree as well, since expansion alone would not catch a length
        // field that drifts from the sum of the runs.
        ASSERT_EQ(runs.length(), static_cast<int>(model.size()));
        if (!model.empty()) {
            // at() is spot-checked at one random offset per step.
            const int offset = pick(static_cast<int>(model.size()));
            ASSERT_TRUE(runs.at(offset) == model[static_cast<std::size_t>(offset)]) << "step " << step;
        }
    }
}

TEST(WordPositions, ParagraphsRangesAndTheSelection) {
    FakePictures pictures;
    Application app(&pictures);
    Document& doc = app.Documents().Add();
    EXPECT_EQ(doc.length(), 0);
    // A new document's selection already reports an 11 point font.
    EXPECT_DOUBLE_EQ(app.Selection().Range().Font().Size(), 11.0);

    Paragraph first = doc.Paragraphs().Add();
    // The emoji is a surrogate pair, so positions count UTF-16 code units rather than visible
    // characters.
    first.Range().SetText("Title 😀");
    EXPECT_EQ(first.Range().Start(), 0);
    EXPECT_EQ(first.Range().End(), 9); // 7 code units with the surrogate pair, and the mark
    first.SetStyle(wdStyleHeading2);
    // InsertParagraphAfter adds an empty paragraph after the mark, and the next Paragraphs().Add
    // returns that paragraph.
    first.Range().InsertParagraphAfter();

    // The paragraph left by InsertParagraphAfter is the one the next Add gives.
    Paragraph second = doc.Paragraphs().Add();
    EXPECT_EQ(doc.paragraphCount(), 2);
    // The second paragraph starts at 9, just after the first paragraph's mark.
    EXPECT_EQ(second.Range().Start(), 9);
    EXPECT_EQ(second.Style(), wdStyleNormal);

    writeRun(app, second, "see (", false, false, 11);
    writeRun(app, second, "this", true, false, 11);
    writeRun(app, second, "), ok", false, false, 11);
    EXPECT_EQ(second.Range().Text(), "see (this), ok\r");
    // The selection is left on the last run written.
    EXPECT_EQ(app.Selection().Range().Text(), "), ok");
    // Start + 5 skips "see (", and + 9 ends just after "this".
    app.Selection().SetRange(second.Range().Start() + 5, second.Range().Start() + 9);
    EXPECT_EQ(app.Selection().Range().Text(), "this");

    // A line break counts one character.
    second.Range().InsertAfter(QString(QChar(0x000B)));
    writeRun(app, second, "next line", false, true, 13);
    // 14 characters of "see (this), ok", 1 for the break, 9 for "next line" and 1 for the mark
    // give 25.
    EXPECT_EQ(second.Range().End() - second.Range().Start(), 14 + 1 + 9 + 1);

    // Text after InsertParagraphAfter on a paragraph's range goes into the new paragraph.
    Paragraph item = doc.Paragraphs().Add();
    item.Range().SetText("item one");
    item.Range().InsertParagraphAfter();
    item.Range().InsertAfter("item two");
    // Four paragraphs: the title, the second paragraph, "item one" and "item two".
    EXPECT_EQ(doc.paragraphCount(), 4);
    // Item is 1-based, as in Word's own collections.
    EXPECT_EQ(doc.Paragraphs().Item(4).Range().Text(), "item two\r");

    writeLinkParagraph(app, doc, "(", "https://example.org/p/1", ")", "https://example.org/p/1");
    // Stops here if the helper's ASSERT failed, since that ASSERT does not end this test by
    // itself.
    ASSERT_FALSE(HasFatalFailure());

    // A selection over several paragraphs reports each of them.
    app.Selection().SetRange(item.Range().Start(), doc.Paragraphs().Item(5).Range().End());
    ParagraphList selected = app.Selection().Paragraphs();
    // "item one", "item two" and the link paragraph; the empty paragraph after the link lies past
    // Item(5)'s end.
    ASSERT_EQ(selected.Count(), 3);
    EXPECT_EQ(selected.Item(1), item);
    EXPECT_EQ(selected.Item(2).Range().Text(), "item two\r");
    EXPECT_EQ(selected.Item(3).Range().Text(), "(https://example.org/p/1)\r");
    // An index past Count() throws rather than returning an empty paragraph.
    EXPECT_THROW(selected.Item(4), WordError);
    // A range ending one past the document's length is refused when it is constructed.
    EXPECT_THROW(Range(&doc, 0, doc.length() + 1), WordError);

    // A picture counts one character.
    Paragraph picture = doc.Paragraphs().Add();
    picture.Range().SetText("");
    const int before = doc.length();
    InlineShape shape =
        app.Selection().InlineShapes().AddPicture("https://example.org/red.png", true, picture.Range());
    EXPECT_EQ(doc.length(), before + 1);
    shape.SetLockAspectRatio(1);
    // 12 cm is 12 / 2.54 × 72 ≈ 340.157 points.
    shape.SetWidth(Application::CentimetersToPoints(12));
    EXPECT_NEAR(shape.Width(), 340.157, 0.01);
    // With the aspect ratio locked, setting the width scales the height by the same factor:
    // 340.157 × 300 / 400 ≈ 255.12.
    EXPECT_NEAR(shape.Height(), 340.157 * 300 / 400, 0.01);
    InlineShape wide =
        app.Selection().InlineShapes().AddPicture("https://example.org/wide.png", true, picture.Range());
    wide.SetLockAspectRatio(1);
    // 30 cm is about 850 points, which is wider than the text column, so the width is held at
    // textColumnPoints.
    wide.SetWidth(Application::CentimetersToPoints(30));
    EXPECT_NEAR(wide.Width(), textColumnPoints, 0.01); // no wider than the text column
    // An address the fake does not know throws PictureError out of AddPicture.
    EXPECT_THROW(
        app.Selection().InlineShapes().AddPicture("https://example.org/missing.png", true, picture.Range()),
        PictureError);
}

TEST(WordOutput, EveryFeatureReadsBackAndOpensInLibreOffice) {
    FakePictures pictures;
    Application app(&pictures);
    Document& doc = app.Documents().Add();
    // The measurement unit is set to centimetres, while every size below is still converted to
    // points with CentimetersToPoints.
    app.Options().SetMeasurementUnit(wdCentimeters);

    Paragraph month = doc.Paragraphs().Add();
    month.Range().SetText("2015 - 03");
    month.SetStyle(wdStyleHeading1);
    month.Range().InsertParagraphAfter();
    Paragraph title = doc.Paragraphs().Add();
    title.Range().SetText("Über Bäume - 03.03.2015 10:00");
    // The style is set here through Format(), and through the paragraph itself elsewhere, so both
    // paths get written.
    title.Format().SetStyle(wdStyleHeading2);
    title.Range().InsertParagraphAfter();

    Paragraph text = doc.Paragraphs().Add();
    text.Range().SetText("");
    text.Range().SetStyle(wdStyleNormal);
    writeRun(app, text, "plain", false, false, 11);
    // Joining with spaces makes the paragraph read "plain bold italic" before the break.
    writeRun(app, text, "bold", true, false, 11, true);
    writeRun(app, text, "italic", false, true, 13, true);
    // U+000B is written as a line break and comes back as "\n" inside the italic run.
    text.Range().InsertAfter(QString(QChar(0x000B)));
    writeRun(app, text, "linked", false, false, 11);
    // Adds the link over the selection writeRun left on "linked".
    app.Selection().Hyperlinks().Add(app.Selection().Range(), "https://example.org/a?x=1&y=2",
                                     "https://example.org/a?x=1&y=2", app.Selection().Range().Text(),
                                     "Script Center");
    text.Range().InsertParagraphAfter();

    // A bulleted list of two items.
    Paragraph list = doc.Paragraphs().Add();
    list.Range().SetText("");
    // The bullets start at the end of the list's own empty paragraph, so that paragraph gets no
    // bullet.
    const int bulletStart = list.Range().End();
    for (const char* entry : {"Map", "Compass"}) {
        Paragraph li = doc.Paragraphs().Add();
        li.Range().SetText("");
        li.Range().SetStyle(wdStyleNormal);
        writeRun(app, li, entry, false, false, 11);
        li.Range().InsertParagraphAfter();
    }
    // Item(Count() - 1) is "Compass"; the last paragraph is the empty one its InsertParagraphAfter
    // left, and it stays outside the list.
    app.Selection().SetRange(bulletStart, doc.Paragraphs().Item(doc.Paragraphs().Count() - 1).Range().End());
    ParagraphList items = app.Selection().Paragraphs();
    for (int i = 1; i <= items.Count(); ++i)
        items.Item(i).Range().ListFormat().ApplyBulletDefault(wdWord10ListBehavior);

    // Pictures: centred and linked; the same picture twice is stored once.
    for (const char* address :
         {"https://example.org/red.png", "https://example.org/red.png", "https://example.org/green.png"}) {
        Paragraph p = doc.Paragraphs().Add();
        p.Range().SetText("");
        p.Format().SetAlignment(wdAlignParagraphCenter);
        InlineShape shape = app.Selection().InlineShapes().AddPicture(address, true, p.Range());
        shape.SetLockAspectRatio(1);
        shape.SetWidth(Application::CentimetersToPoints(8));
        // With the shape as the anchor, the picture itself becomes the link.
        app.Selection().Hyperlinks().Add(shape, address, address, address, "Script Center");
        p.Range().InsertParagraphAfter();
    }
    writeLinkParagraph(app, doc, "(", "https://vellumo.example/post/1", ")",
                       "https://vellumo.example/post/1");

    QTemporaryDir dir;
    const QString path = dir.filePath("feature.docx");
    doc.SaveAs(path);
    // Closes without saving again, after which Quit must leave nothing but the saved file in the
    // folder.
    doc.Close(false);
    app.Quit();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"feature.docx"}));

    // readDocx describes the package as JSON: its paragraphs, the drawing ids, the part names and
    // the style names.
    const QJsonObject read = readDocx(path);
    const QJsonArray ps = read["paragraphs"].toArray();
    QStringList styles, texts;
    for (const auto& p : ps) {
        styles << p.toObject()["style"].toString();
        texts << p.toObject()["text"].toString();
    }
    // The list's own empty paragraph shows nothing and is left out, as a browser shows no line there.
    EXPECT_EQ(texts, QStringList({"2015 - 03", "Über Bäume - 03.03.2015 10:00", "plain bold italic\nlinked",
                                  "Map", "Compass", "", "", "", "(https://vellumo.example/post/1)"}));
    EXPECT_EQ(styles[0], "Heading 1");
    EXPECT_EQ(styles[1], "Heading 2");
    EXPECT_EQ(styles[2], "Normal");

    const QJsonArray runs = ps[2].toObject()["runs"].toArray();
    ASSERT_GE(runs.size(), 4);
    EXPECT_EQ(runs[0].toObject()["text"].toString(), "plain "); // a joining space takes the format before it
    EXPECT_EQ(runs[0].toObject()["size"].toDouble(), 11.0);
    // A plain run may either omit "bold" or set it to false.
    EXPECT_TRUE(runs[0].toObject()["bold"].isNull() || !runs[0].toObject()["bold"].toBool());
    EXPECT_EQ(runs[1].toObject()["text"].toString(), "bold ");
    EXPECT_EQ(runs[1].toObject()["bold"], true);
    EXPECT_EQ(runs[2].toObject()["text"].toString(), "italic\n");
    EXPECT_EQ(runs[2].toObject()["italic"], true);
    EXPECT_EQ(runs[2].toObject()["size"].toDouble(), 13.0);
    // The line break is reported both as "\n" in the text and as a break count on the run.
    EXPECT_EQ(runs[2].toObject()["breaks"].toInt(), 1);
    const QJsonArray textLinks = ps[2].toObject()["links"].toArray();
    ASSERT_EQ(textLinks.size(), 1);
    EXPECT_EQ(textLinks[0].toObject()["text"].toString(), "linked");
    EXPECT_EQ(textLinks[0].toObject()["address"].toString(), "https://example.org/a?x=1&y=2");
    EXPECT_EQ(textLinks[0].toObject()["tooltip"].toString(), "https://example.org/a?x=1&y=2");
    // The link is external, pointing at an address rather than at a place in the document.
    EXPECT_EQ(textLinks[0].toObject()["external"], true);
    EXPECT_EQ(textLinks[0].toObject()["frame"].toString(), "Script Center");

    EXPECT_TRUE(ps[3].toObject()["bullet"].toBool());
    EXPECT_TRUE(ps[4].toObject()["bullet"].toBool());
    // Bulleted paragraphs are stored in the List Paragraph style.
    EXPECT_EQ(ps[4].toObject()["style"].toString(), "List Paragraph");

    for (int i = 5; i <= 7; ++i) {
        EXPECT_EQ(ps[i].toObject()["alignment"].toString(), "CENTER (1)");
        const QJsonArray pics = ps[i].toObject()["pictures"].toArray();
        ASSERT_EQ(pics.size(), 1);
        // An EMU is 1/360000 cm, so 8 cm is 2 880 000 EMU wide, and the 4:3 pictures are 2 160 000
        // EMU high.
        EXPECT_EQ(pics[0].toObject()["cx"].toInteger(), 8 * 360000);
        EXPECT_EQ(pics[0].toObject()["cy"].toInteger(), 8 * 360000 * 3 / 4);
        EXPECT_TRUE(pics[0].toObject()["link"].toString().startsWith("https://example.org/"));
    }
    // Both uses of red.png point at one media part, and green.png at a different one.
    EXPECT_EQ(ps[5].toObject()["pictures"].toArray()[0].toObject()["media"],
              ps[6].toObject()["pictures"].toArray()[0].toObject()["media"]);
    EXPECT_NE(ps[5].toObject()["pictures"].toArray()[0].toObject()["media"],
              ps[7].toObject()["pictures"].toArray()[0].toObject()["media"]);
    const QJsonArray ids = read["drawing_ids"].toArray();
    // Each of the three drawings has an id of its own, even where two of them share a media part.
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(ids[0] != ids[1] && ids[1] != ids[2] && ids[0] != ids[2]);

    // ps[8] is the link paragraph, made of three runs: "(", the link and ")".
    ASSERT_GE(ps.size(), 9);
    const QJsonArray closing = ps[8].toObject()["runs"].toArray();
    ASSERT_EQ(closing.size(), 3);
    EXPECT_EQ(closing[0].toObject()["text"].toString(), "(");
    EXPECT_EQ(closing[1].toObject()["color"].toString(), "0000FF");
    EXPECT_EQ(closing[1].toObject()["bold"], true);
    EXPECT_EQ(closing[1].toObject()["underline"], true);
    // The suffix run has no colour of its own, so the link's blue stops at the link.
    EXPECT_TRUE(closing[2].toObject()["color"].isNull());
    EXPECT_EQ(ps[8].toObject()["links"].toArray()[0].toObject()["text"].toString(),
              "https://vellumo.example/post/1");

    for (const char* part :
         {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml", "word/document.xml",
          "word/numbering.xml", "word/styles.xml", "word/_rels/document.xml.rels"})
        EXPECT_TRUE(read["parts"].toArray().contains(QString::fromLatin1(part))) << part;
    for (const char* style : {"Normal", "Heading 1", "Heading 2", "Hyperlink", "List Paragraph"})
        EXPECT_TRUE(read["styles"].toArray().contains(QString::fromLatin1(style))) << style;

    // Checks the package against the format rules, then that an office suite opens it.
    expectValidOoxml(path);
    expectLibreOfficeOpens(path);
}

// One part of a saved package, as unzip reads it.
TEST(WordModel, ParagraphsLetGoCannotBeReachedAgain) {
    FakePictures pictures;
    Application app(&pictures);
    Document& doc = app.Documents().Add();
    QTemporaryDir dir;
    // The package is begun before any paragraph is let go, as the build does.
    doc.BeginSaveAs(dir.filePath("x.docx"));
    Paragraph first = doc.Paragraphs().Add();
    first.Range().SetText("first");
    Paragraph second = doc.Paragraphs().Add();
    second.Range().SetText("second");
    // release(n) lets go of the first n paragraphs; the streaming test checks releasedCount
    // against this. Here only "first" goes.
    doc.release(1);
    // By index, always; by handle, in checked builds (debug and sanitized), where the handle's generation
    // tells a paragraph that was let go from one that reuses its memory.
    EXPECT_THROW(doc.paragraph(0), WordError);
    // A paragraph after the released ones keeps its text.
    EXPECT_EQ(second.Range().Text(), "second\r");
    Paragraph third = doc.Paragraphs().Add();
    // A paragraph added after a release is fully usable.
    EXPECT_NO_THROW(third.Range());
#ifdef VELLUMO_CHECK_HANDLES
    // Under VELLUMO_CHECK_HANDLES a stale handle throws even for a write.
    EXPECT_THROW(first.Range(), WordError);
    EXPECT_THROW(first.SetStyle(wdStyleHeading1), WordError);
#endif
}

TEST(WordOutput, ParagraphsLetGoDuringTheBuildAreSavedAsIfKept) {
    // The same posts written twice: once kept whole until the save, once let go after every post as the
    // build does. Both packages must hold the same parts, byte for byte.
    FakePictures pictures;
    QTemporaryDir dir;
    // Each pass uses a fresh Application; only the shared FakePictures survives between the two
    // passes.
    for (const bool letGo : {false, true}) {
        Application app(&pictures);
        Document& doc = app.Documents().Add();
        if (letGo)
            doc.BeginSaveAs(dir.filePath("streamed.docx")); // pictures go into the package as they come
        for (int post = 0; post < 40; ++post) {
            Paragraph title = doc.Paragraphs().Add();
            title.Range().SetText(QStringLiteral("Post %1 - 0%2.03.2015").arg(post).arg(post % 9 + 1));
            title.Format().SetStyle(wdStyleHeading2);
            title.Range().InsertParagraphAfter();
            Paragraph text = doc.Paragraphs().Add();
            text.Range().SetText("");
            writeRun(app, text, "plain", false, false, 11);
            // The bold run holds XML-special characters, an entity-like text and a non-ASCII
            // character, so escaping must come out the same both ways.
            writeRun(app, text, QString::fromUtf8("bold ✨ &amp; <b>"), true, false, 11, true);
            writeRun(app, text, "linked", false, true, 11, true);
            app.Selection().Hyperlinks().Add(app.Selection().Range(),
                                             QStringLiteral("https://example.org/%1").arg(post % 7), "tip",
                                             app.Selection().Range().Text(), "Script Center");
            text.Range().InsertParagraphAfter();
            Paragraph item = doc.Paragraphs().Add();
            item.Range().SetText("");
            writeRun(app, item, "item", false, false, 11);
            item.Range().ListFormat().ApplyBulletDefault(wdWord10ListBehavior);
            item.Range().InsertParagraphAfter();
            // Posts 0, 3, …, 39 get a picture, 14 in all: odd posts use red.png and even posts
            // green.png.
            if (post % 3 == 0) {
                // The same picture every third post: stored once, by its bytes.
                Paragraph p = doc.Paragraphs().Add();
                p.Range().SetText("");
                p.Format().SetAlignment(wdAlignParagraphCenter);
                const QString address =
                    post % 2 ? "https://example.org/red.png" : "https://example.org/green.png";
                InlineShape shape = app.Selection().InlineShapes().AddPicture(address, true, p.Range());
                shape.SetLockAspectRatio(1);
                shape.SetWidth(Application::CentimetersToPoints(8));
                app.Selection().Hyperlinks().Add(shape, address, address, address, "Script Center");
                p.Range().InsertParagraphAfter();
            }
            writeLinkParagraph(app, doc, "(", QStringLiteral("https://vellumo.example/post/%1").arg(post),
                               ")", QStringLiteral("https://vellumo.example/post/%1").arg(post));
            if (letGo) {
                // Lets go of everything except the last paragraph, the empty one
                // writeLinkParagraph left for the next post.
                doc.release(doc.paragraphCount() - 1);
                // releasedCount is the running total, so after each post exactly one paragraph
                // remains held.
                EXPECT_EQ(doc.releasedCount(), doc.paragraphCount() - 1);
            }
        }
        if (letGo) {
            // What was let go cannot be reached any more; the open end still can.
            EXPECT_THROW(doc.paragraph(0), WordError);
            // A range reading released characters throws even when it only reads text.
            EXPECT_THROW(Range(&doc, 0, 3).Text(), WordError);
            EXPECT_NO_THROW(doc.Paragraphs().Item(doc.Paragraphs().Count()).Range().Text());
        }
        // The streamed pass saves to the same path it began.
        doc.SaveAs(dir.filePath(letGo ? "streamed.docx" : "kept.docx"));
    }
    const QString kept = dir.filePath("kept.docx"), streamed = dir.filePath("streamed.docx");
    // Two distinct pictures, so two media parts. Every part named here must be byte-identical in
    // both packages.
    for (const char* part : {"word/document.xml", "word/_rels/document.xml.rels", "word/numbering.xml",
                             "word/media/image1.png", "word/media/image2.png"}) {
        const QByteArray expected = packagePart(kept, part);
        EXPECT_FALSE(expected.isEmpty()) << part;
        EXPECT_EQ(packagePart(streamed, part), expected) << part;
    }
    const QJsonArray read = readDocx(streamed)["paragraphs"].toArray();
    // Each post has a title, a text, an item and a link paragraph, and the 14 picture posts add
    // one paragraph each: 40 × 4 + 14 = 174.
    EXPECT_EQ(read.size(), 40 * 4 + 14); // every post's paragraphs
    // The whole read-back JSON must also match, paragraph by paragraph.
    EXPECT_EQ(read, readDocx(kept)["paragraphs"].toArray());
    expectValidOoxml(streamed);
}

namespace {

// Text of words that repeat near and far, as a document's XML does: what the blocks' dictionaries keep
// is found across their borders.
QByteArray wordsOfSize(qsizetype size, unsigned seed) {
    static const char* const words[] = {"<w:p>", "<w:r>", "<w:t xml:space=\"preserve\">", "the ",
                                        "blog ", "post ", "</w:t></w:r></w:p>",           "\xc3\xa4 "};
    // Seeded by the caller, so the same size always gives the same text.
    std::mt19937 random(seed);
    QByteArray text;
    while (text.size() < size)
        text += words[random() % std::size(words)];
    // Cut to exactly the requested size, which may split a word or a multi-byte character.
    text.truncate(size);
    return text;
}

// The text a raw deflate stream holds, or a marker that it holds none.
QByteArray inflated(const std::vector<QByteArray>& chunks) {
    QByteArray in;
    for (const QByteArray& chunk : chunks)
        in += chunk;
    z_stream z{};
    // Negative window bits make zlib read a raw deflate stream, with no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return "inflateInit failed";
    QByteArray out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int status = Z_OK;
    // Each pass gives inflate a full buffer and appends whatever it produced. A status other than
    // Z_OK ends the loop, whether the stream ended or failed.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
    }
    // The stream counts as whole only if inflate reached its end and no input was left over. A
    // cut-off stream, or bytes after its end, give the marker text, which then fails the
    // comparison.
    const bool ended = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ended ? out : QByteArray("not one whole deflate stream");
}

// The CRC-32 zlib computes from a seed of 0, the same value a zip entry records.
uint32_t crcOf(const QByteArray& text) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.constData()), static_cast<uInt>(text.size())));
}

} // namespace

// Written in pieces of every size, compressed on the writer's thread or in blocks on the stream's own
// threads, the stream is one raw deflate stream of the text, with its CRC and size; a copy made on the
// way (as a save makes one) goes on and ends on its own, and the original is as it was.
TEST(DeflateStreams, EveryWayOfWritingGivesOneStreamOfTheText) {
    // Sizes include 0 and 1, values on either side of 262144 bytes, and one spanning more than
    // three times that.
    const qsizetype sizes[] = {0, 1, 4000, 262143, 262144, 262145, 3 * 262144 + 12345};
    // Piece sizes cycle through this list, so the writes mix single bytes, odd sizes and large
    // blocks.
    const std::size_t pieces[] = {1, 7, 4096, 100000};
    for (const bool background : {false, true}) {
        for (const qsizetype size : sizes) {
            const QByteArray text = wordsOfSize(size, static_cast<unsigned>(size));
            // Compression level 6, with the blocks compressed either on the writer's thread or on
            // the stream's own threads.
            DeflateStream stream(6, background);
            std::size_t at = 0;
            std::optional<DeflateStream> copy;
            for (std::size_t k = 0; at < static_cast<std::size_t>(text.size()); ++k) {
                const std::size_t piece =
                    std::min(pieces[k % std::size(pieces)], static_cast<std::size_t>(text.size()) - at);
                stream.write(text.constData() + at, piece);
                at += piece;
                // A copy is taken once, at the first piece boundary at or past the halfway point,
                // and only for non-empty text.
                if (!copy && at >= static_cast<std::size_t>(text.size()) / 2 && size > 0)
                    copy.emplace(stream);
            }
            const std::string what = (background ? "background, " : "foreground, ") + std::to_string(size);
            if (copy) {
                // The copy continues with 300000 bytes from another seed and finishes on its own,
                // while the original is still open.
                const QByteArray tail = wordsOfSize(300000, 99);
                copy->write(tail);
                copy->finish();
                // copy->size() counts every byte written into the copy, so subtracting the tail
                // leaves the length of text it shared with the original. For size 4000 the pieces
                // are 1, 7 and then 3992 clipped, so the copy is taken at 4000 and the shared text
                // is text.left(4000).
                const QByteArray copied =
                    text.left(static_cast<qsizetype>(copy->size() - tail.size())) + tail;
                EXPECT_EQ(inflated(copy->chunks()), copied) << what;
                EXPECT_EQ(copy->crc(), crcOf(copied)) << what;
            }
            // The original is finished after the copy, and it must hold only its own text.
            stream.finish();
            EXPECT_EQ(inflated(stream.chunks()), text) << what;
            EXPECT_EQ(stream.crc(), crcOf(text)) << what;
            EXPECT_EQ(stream.size(), text.size()) << what;
            // The reported compressed size must equal the sum of the chunks handed out.
            EXPECT_EQ(stream.compressedSize(), [&] {
                qint64 total = 0;
                for (const QByteArray& chunk : stream.chunks())
                    total += chunk.size();
                return total;
            }()) << what;
        }
    }
}

TEST(WordOutput, ControlCharactersAndLoneSurrogatesStillGiveAValidFile) {
    FakePictures pictures;
    Application app(&pictures);
    Document& doc = app.Documents().Add();
    QString nasty;
    // All 32 C0 control characters, NUL included.
    for (char16_t c = 0; c < 0x20; ++c)
        nasty += QChar(c);
    // XML's special characters, followed by U+FFFE and U+FFFF, which XML cannot hold.
    nasty += QString::fromUtf16(u"<&>\"' \uFFFE\uFFFF end");
    nasty += QChar(0xD800); // a high surrogate alone
    nasty += QStringLiteral("x");
    nasty += QChar(0xDC00); // a low surrogate alone
    Paragraph p = doc.Paragraphs().Add();
    p.Range().SetText(nasty);
    // Quotes, angle brackets and an ampersand in both the link text and its address, with no
    // prefix or suffix.
    writeLinkParagraph(app, doc, "", "a \"quoted\" <link> & more", "", "https://example.org/?q=<&>\"");
    // Characters of every length in UTF-8 and escaped ones, a pair of surrogates standing across the
    // pieces the text is written in (of 512).
    const QString wide = QString(511, u'a') + QString::fromUtf16(u"\U0001F600\u00E4\u20AC&\U00010348") +
                         QString(600, u'"') + QString::fromUtf16(u"\u00DF");
    Paragraph third = doc.Paragraphs().Add();
    third.Range().SetText(wide);
    QTemporaryDir dir;
    const QString path = dir.filePath("nasty.docx");
    doc.SaveAs(path);
    const QJsonObject read = readDocx(path);
    const QJsonArray ps = read["paragraphs"].toArray();
    ASSERT_EQ(ps.size(), 3);
    // The wide text must come back unchanged, every character and escape included.
    EXPECT_EQ(ps[2].toObject()["text"].toString(), wide);
    // Tab stays, and three control characters come back as newlines, one of them U+000B as the
    // next check shows. The other controls, U+FFFE and U+FFFF are dropped, which is why two spaces
    // end up before "end". Each lone surrogate becomes U+FFFD.
    EXPECT_EQ(ps[0].toObject()["text"].toString(), QString::fromUtf16(u"\t\n\n\n<&>\"'  end\uFFFDx\uFFFD"));
    EXPECT_EQ(ps[0].toObject()["runs"].toArray()[0].toObject()["breaks"].toInt(),
              1); // U+000B became a line break
    // The address as a valid URI: what a URI may not hold is percent-encoded.
    EXPECT_EQ(ps[1].toObject()["links"].toArray()[0].toObject()["address"].toString(),
              "https://example.org/?q=%3C&%3E%22");
    expectValidOoxml(path);
    expectLibreOfficeOpens(path);
}

TEST(WordOutput, EmptyDocumentAndFailedSave) {
    // A null picture source is enough for a document without pictures.
    Application app(nullptr);
    Document& doc = app.Documents().Add();
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.docx");
    doc.SaveAs(path);
    // An empty document may save as a single empty paragraph.
    EXPECT_TRUE(readDocx(path)["paragraphs"].toArray().size() <= 1);

    // A folder in the way: the save fails and leaves no temporary file behind.
    QDir(dir.path()).mkdir("taken.docx");
    EXPECT_THROW(doc.SaveAs(dir.filePath("taken.docx")), WordError);
    // A missing parent folder fails the same way as a folder standing in the file's place.
    EXPECT_THROW(doc.SaveAs(dir.filePath("no/such/folder/x.docx")), WordError);
    // Neither failed save left a temporary file behind, and the earlier file is still there.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"empty.docx"}));
    // Saving again replaces the file.
    Paragraph p = doc.Paragraphs().Add();
    p.Range().SetText("second version");
    // Saving again over the same path replaces the package's contents.
    doc.SaveAs(path);
    EXPECT_EQ(readDocx(path)["paragraphs"].toArray()[0].toObject()["text"].toString(), "second version");
}

TEST(WordOutput, LinkTargetsAreValidAddressesWhateverThePostHolds) {
    Application app(nullptr);
    Document& doc = app.Documents().Add();
    // The address as the post gives it, and the target expected in the package. Stray "%", spaces,
    // quotes, non-ASCII bytes and a "]" outside the host are percent-encoded. Valid escapes stay.
    // A second "#" is encoded, since a URI holds only one fragment. Scheme and host are
    // lowercased, and "%7e" becomes "~".
    const struct {
        const char* address;
        const char* target;
    } cases[] = {
        {"https://x.org/a%enb", "https://x.org/a%25enb"}, // a "%" that begins no escape
        {"https://x.org/a b?q=\"1\"", "https://x.org/a%20b?q=%221%22"},
        {"https://x.org/%C3%A4?z=https%3A%2F%2Fy.org", "https://x.org/%C3%A4?z=https%3A%2F%2Fy.org"},
        {"https://x.org/Stra\xc3\x9f"
         "e",
         "https://x.org/Stra%C3%9Fe"},
        {"mailto:me@x.org", "mailto:me@x.org"},
        {"http://www.x.org/2014/04/ban]na-lassi.html", "http://www.x.org/2014/04/ban%5Dna-lassi.html"},
        {"https://x.org/a#b#c", "https://x.org/a#b%23c"},
        {"http://[::1]:8080/p", "http://[::1]:8080/p"}, // brackets of an IPv6 host stay
        // The common shape is its own target; what only looks like it is put as a URI's normal form.
        {"https://text.tumblr.com/post/123456/a-slug_here.html?a=1&b=x+y,z", //
         "https://text.tumblr.com/post/123456/a-slug_here.html?a=1&b=x+y,z"},
        {"HTTPS://X.org/Path", "https://x.org/Path"},
        {"https://X.ORG/p", "https://x.org/p"},
        {"https://x.org/%7euser", "https://x.org/~user"},
        {"https://x.org/p@q:r", "https://x.org/p@q:r"},
    };
    for (const auto& c : cases) {
        Paragraph p = doc.Paragraphs().Add();
        p.Range().SetText("link");
        // End() - 1 leaves the paragraph mark out of the link.
        app.Selection().SetRange(p.Range().Start(), p.Range().End() - 1);
        app.Selection().Hyperlinks().Add(app.Selection().Range(), QString::fromUtf8(c.address),
                                         QString::fromUtf8(c.address), "link", "Script Center");
        p.Range().InsertParagraphAfter();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("links.docx");
    doc.SaveAs(path);
    expectValidOoxml(path);
    QStringList targets;
    // Targets are collected in document order, one link per paragraph, so they line up with the
    // cases.
    for (const auto& p : readDocx(path)["paragraphs"].toArray())
        for (const auto& link : p.toObject()["links"].toArray())
            targets << link.toObject()["address"].toString();
    QStringList expected;
    for (const auto& c : cases)
        expected << QString::fromUtf8(c.target);
    EXPECT_EQ(targets, expected);
}

TEST(WordOutput, SavedWithTheTargetsPermissionsAndLanguage) {
    Application app(nullptr);
    Document& doc = app.Documents().Add();
    doc.Paragraphs().Add().Range().SetText("text");
    QTemporaryDir dir;
    // The umask is changed only around the first save and restored straight after.
    const mode_t mask = umask(027);
    const QString fresh = dir.filePath("fresh.docx");
    doc.SaveAs(fresh);
    umask(mask);
    // 0x7777 keeps Qt's four permission groups and drops nothing else of interest.
    EXPECT_EQ(QFileInfo(fresh).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup); // 0666 less the umask 027
    // A document with no language set is saved as en-US.
    EXPECT_EQ(readDocx(fresh)["language"].toString(), "en-US");

    // Saving over a file keeps its permissions; the language follows the document.
    const QString shared = dir.filePath("shared.docx");
    doc.SaveAs(shared);
    const auto groupWritable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                               QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    // Makes the file group-writable, so the next save has permissions to keep that differ from the
    // umask's.
    ASSERT_TRUE(QFile::setPermissions(shared, groupWritable));
    doc.SetLanguage("de-DE");
    doc.SaveAs(shared);
    EXPECT_EQ(QFileInfo(shared).permissions() & 0x7777, groupWritable);
    EXPECT_EQ(readDocx(shared)["language"].toString(), "de-DE");

    // A read-only target is refused (whoever runs the program) and stays as it was.
    ASSERT_TRUE(QFile::setPermissions(fresh, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    // The bytes before the attempt, to check that the file stays as it was.
    const QByteArray before = [&] {
        QFile f(fresh);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    try {
        doc.SaveAs(fresh);
        ADD_FAILURE() << "a read-only document was replaced";
    } catch (const std::exception& error) {
        // The message names the path and gives the reason.
        EXPECT_EQ(QString::fromUtf8(error.what()), "cannot write " + fresh + ": the file is read-only");
    }
    QFile f(fresh);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The refused save left no temporary file beside the two documents.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"fresh.docx", "shared.docx"}));
}

// A PNG of that size as far as its header and the start of its data, cut off there.
QByteArray truncatedPng(quint32 width, quint32 height) {
    // Builds one PNG chunk: the data length as a big-endian 32-bit value (QDataStream's default
    // order), the type, the data, and a CRC-32 over type and data computed bit by bit with the
    // reflected polynomial.
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out;
        QDataStream stream(&out, QIODevice::WriteOnly);
        stream << quint32(data.size());
        out += type + data;
        quint32 crc = 0xFFFFFFFF;
        for (const char c : type + data) {
            crc ^= static_cast<quint8>(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
        }
        QDataStream(&out, QIODevice::Append) << (crc ^ 0xFFFFFFFF);
        return out;
    };
    QByteArray header;
    // IHDR holds the width and height followed by five one-byte fields.
    QDataStream(&header, QIODevice::WriteOnly)
        << width << height << quint8(8) << quint8(2) << quint8(0) << quint8(0) << quint8(0);
    // The PNG signature, the IHDR chunk, and an IDAT chunk whose three bytes begin its data but
    // never finish it.
    return QByteArray("\x89PNG\r\n\x1A\n") + chunk("IHDR", header) +
           chunk("IDAT", QByteArray("\x78\x9C\x01", 3));
}

// What fetching the address raises, or "no error".
QString fetchMessage(PictureSource& source, const QString& address) {
    // Only a PictureError is turned into text; any other exception leaves the function.
    try {
        source.fetch(address);
    } catch (const PictureError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

class Pictures : public ::testing::Test {
protected:
    // Builds the served folder under the temporary blogs folder at pics/media, which the service
    // publishes under /media/pics/. It holds four sample pictures, a BMP and a TIFF, an HTML page
    // and the hostile files.
    void SetUp() override {
        const QString media = blogs.filePath("pics/media");
        QDir().mkpath(media);
        const QString sample = QStringLiteral(VELLUMO_SAMPLE_BLOGS_DIR "/vellumo-sample/media/");
        for (const char* file : {"harbour.png", "forest.jpg", "lantern.gif", "dunes.webp"})
            QFile::copy(sample + file, media + "/" + file);
        QImage bmp(30, 20, QImage::Format_RGB32);
        bmp.fill(Qt::blue);
        bmp.save(media + "/tile.bmp", "BMP");
        bmp.save(media + "/tile.tiff", "TIFF");
        // A page that is not a picture, served with an HTML content type.
        QFile html(media + "/page.html");
        html.open(QIODevice::WriteOnly);
        html.write("<html><body>not a picture</body></html>");
        html.close();
        // Hostile pictures: a header that claims 40000 x 40000 pixels with nothing after it, a picture
        // cut off halfway, and one a million times taller than wide.
        QFile huge(media + "/claims-huge.png");
        huge.open(QIODevice::WriteOnly);
        huge.write(truncatedPng(40000, 40000));
        huge.close();
        QImage noise(400, 300, QImage::Format_RGB32);
        std::mt19937 random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random());
        QByteArray noisy;
        QBuffer noisyBuffer(&noisy);
        noisyBuffer.open(QIODevice::WriteOnly);
        noise.save(&noisyBuffer, "PNG");
        for (int copy = 1; copy <= 3; ++copy) {
            // Changing pixel (0, 0) for each copy gives the three noise files different bytes, so
            // none of them is stored as a duplicate of another.
            noise.setPixel(0, 0, copy); // bytes of its own
            noise.save(media + QStringLiteral("/noise%1.png").arg(copy), "PNG");
        }
        QFile truncated(media + "/truncated.png");
        truncated.open(QIODevice::WriteOnly);
        // The first half of the noise PNG as it was saved before any pixel changed: a valid start
        // whose data breaks off.
        truncated.write(noisy.left(noisy.size() / 2));
        truncated.close();
        // One pixel wide and 200000 high.
        QImage tall(1, 200000, QImage::Format_RGB32);
        tall.fill(Qt::black);
        tall.save(media + "/tall.png", "PNG");
        QFile unknown(media + "/unknown.png");
        unknown.open(QIODevice::WriteOnly);
        // Sixty-four copies of one byte value, which is no picture format, under a .png name.
        unknown.write(QByteArray(64, '\x07'));
        unknown.close();
        sample::Options options;
        options.blogsDir = blogs.path().toStdString();
        service = std::make_unique<sample::Service>(options);
        // The service is started with 0; a result of zero or less stops the fixture here.
        ASSERT_GT(service->start(0), 0);
        base = QString::fromStdString(service->baseUrl()) + "/media/pics/";
    }

    QTemporaryDir blogs;
    std::unique_ptr<sample::Service> service;
    QString base;
};

TEST_F(Pictures, FormatsAreRecognisedFromTheBytes) {
    HttpClient http;
    HttpPictureSource source(http);
    struct Case {
        const char* file;
        const char* extension;
        QSize pixels;
    };
    // JPEG and GIF keep their format. WebP, BMP and TIFF come back as PNG, with their pixel sizes
    // read from the bytes.
    const Case cases[] = {{"harbour.png", "png", {640, 400}}, {"forest.jpg", "jpeg", {800, 600}},
                          {"lantern.gif", "gif", {300, 300}}, {"dunes.webp", "png", {720, 480}},
                          {"tile.bmp", "png", {30, 20}},      {"tile.tiff", "png", {30, 20}}};
    for (const Case& c : cases) {
        const Picture picture = source.fetch(base + c.file);
        EXPECT_EQ(picture.extension, c.extension) << c.file;
        EXPECT_EQ(picture.pixels, c.pixels) << c.file;
        if (QString(c.extension) == "png") {
            // Converted pictures must hold PNG bytes, whatever their source format was.
            EXPECT_TRUE(picture.bytes.startsWith("\x89PNG")) << c.file;
        }
    }
}

TEST_F(Pictures, PreparedPicturesAreFetchedOnceAhead) {
    HttpClient http;
    HttpPictureSource source(http);
    // Six addresses: harbour.png twice, a missing file, a file URL and an HTML page among them.
    source.prepare({base + "harbour.png", base + "dunes.webp", base + "harbour.png", base + "nothing.png",
                    "file:///etc/passwd", base + "page.html"});
    // Four requests are made. The duplicate is fetched once, and the file URL never reaches the
    // service.
    EXPECT_EQ(service->mediaRequests(), 4);
    // These fetches are answered from what prepare kept, failures included, so the request count
    // stays at 4.
    EXPECT_EQ(source.fetch(base + "harbour.png").pixels, QSize(640, 400));
    EXPECT_EQ(source.fetch(base + "dunes.webp").extension, "png");
    EXPECT_THROW(source.fetch(base + "nothing.png"), PictureError);
    EXPECT_THROW(source.fetch(base + "page.html"), PictureError);
    EXPECT_THROW(source.fetch("file:///etc/passwd"), PictureError);
    EXPECT_EQ(service->mediaRequests(), 4);
    // One not prepared is fetched when asked for, and kept as well.
    source.fetch(base + "forest.jpg");
    source.fetch(base + "forest.jpg");
    EXPECT_EQ(service->mediaRequests(), 5);
}

TEST_F(Pictures, PicturesFetchedInTheBackgroundGoStraightIntoThePackage) {
    HttpClient http;
    QTemporaryDir out;
    const QString target = out.filePath("book.docx");
    const auto entries = [&] {
        return QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    {
        HttpPictureSource source(http);
        Application app(&source);
        Document& doc = app.Documents().Add();
        // The package is begun before the prefetch, so each picture is written into it as soon as
        // it arrives.
        doc.BeginSaveAs(target);
        doc.PrefetchPictures(source, {base + "harbour.png", base + "forest.jpg", base + "harbour.png",
                                      base + "nothing.png", base + "dunes.webp", "file:///etc/passwd"});
        const auto fetch = [&](const QString& address) { return doc.picture(address, &source); };
        const Picture harbour = fetch(base + "harbour.png");
        EXPECT_TRUE(harbour.bytes.isEmpty()); // in the package, not in memory
        // Stored names are imageN.png, with N counting the three distinct pictures the prefetch
        // stores.
        EXPECT_TRUE(QRegularExpression("^image[1-3]\\.png$").match(harbour.stored).hasMatch())
            << harbour.stored.toStdString();
        EXPECT_EQ(harbour.pixels, QSize(640, 400));
        EXPECT_EQ(fetch(base + "dunes.webp").extension, "png");
        try {
            fetch(base + "nothing.png");
            ADD_FAILURE() << "a missing picture was fetched";
        } catch (const PictureError& error) {
            // A prefetched failure comes back with the same message a direct fetch gives.
            EXPECT_EQ(QString::fromUtf8(error.what()), "HTTP 404 Not Found from " + base + "nothing.png");
        }
        EXPECT_THROW(fetch("file:///etc/passwd"), PictureError);
        const Picture forest = fetch(base + "forest.jpg");
        ASSERT_NE(doc.pictureFetch(), nullptr);
        // Four HTTP addresses are done out of four. The duplicate counts once, the failure counts
        // as done, and the file URL is not counted.
        EXPECT_EQ(doc.pictureFetch()->progress().done, 4);
        EXPECT_EQ(doc.pictureFetch()->progress().total, 4);
        EXPECT_EQ(service->mediaRequests(), 4);        // each address once
        EXPECT_FALSE(entries().contains("book.docx")); // the target waits for the save

        // harbour.png is used twice here. Both uses take the picture already in the package.
        for (const QString& address : {base + "harbour.png", base + "forest.jpg", base + "harbour.png"}) {
            Paragraph p = doc.Paragraphs().Add();
            app.Selection().InlineShapes().AddPicture(address, true, p.Range());
            p.Range().InsertParagraphAfter();
        }
        doc.SaveAs(target);
        QFile served(blogs.filePath("pics/media/harbour.png"));
        ASSERT_TRUE(served.open(QIODevice::ReadOnly));
        // The stored media part holds the served PNG's bytes unchanged.
        EXPECT_EQ(packagePart(target, "word/media/" + harbour.stored), served.readAll());
        const QByteArray relationships = packagePart(target, "word/_rels/document.xml.rels");
        EXPECT_EQ(relationships.count("media/" + harbour.stored.toUtf8()), 1); // one picture, used twice
        EXPECT_EQ(relationships.count("media/" + forest.stored.toUtf8()), 1);
        const QJsonArray read = readDocx(target)["paragraphs"].toArray();
        int pictures = 0;
        for (const auto& p : read)
            pictures += p.toObject()["pictures"].toArray().size();
        // Three pictures are placed, even though only two media parts exist.
        EXPECT_EQ(pictures, 3);
        expectValidOoxml(target);
    }
    // Once the scope ends, only the saved book is left in the folder.
    EXPECT_EQ(entries(), QStringList({"book.docx"}));

    // Given up while a picture is still on its way: the fetching stops at once, and a package begun but
    // never saved leaves nothing behind.
    sample::Options slowOptions;
    slowOptions.blogsDir = blogs.path().toStdString();
    // Answers take 3000 ms, long enough that the picture is still on its way at Close.
    slowOptions.latencyMs = 3000;
    sample::Service slow(slowOptions);
    ASSERT_GT(slow.start(0), 0);
    QTemporaryDir unsaved;
    QElapsedTimer timer;
    {
        HttpPictureSource source(http);
        Application app(&source);
        Document& doc = app.Documents().Add();
        doc.BeginSaveAs(unsaved.filePath("book.docx"));
        doc.PrefetchPictures(source, {QString::fromStdString(slow.baseUrl()) + "/media/pics/harbour.png"});
        // Waits so that the request is already in flight.
        QTest::qWait(200);
        timer.start();
        doc.Close(); // the package goes, and its fetching with it
        EXPECT_EQ(doc.pictureFetch(), nullptr);
    }
    // Close must return well before the 3000 ms answer arrives.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(
        QDir(unsaved.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Pictures, HostilePicturesAreRefusedOrBounded) {
    HttpClient http;
    HttpPictureSource source(http);
    const auto message = [&](const QString& address) { return fetchMessage(source, address); };
    // 40000 × 40000 is 1.6 billion pixels. The header alone is enough to refuse it.
    EXPECT_EQ(message(base + "claims-huge.png"),
              "the PNG picture from " + base + "claims-huge.png has more than 50 megapixels");
    EXPECT_TRUE(message(base + "truncated.png").startsWith("cannot read the PNG picture from " + base))
        << message(base + "truncated.png").toStdString();
    // An answer without a length is read only up to the cap.
    EXPECT_EQ(message(base + "endless.png"),
              "the picture from " + base + "endless.png is larger than 50 MiB");
    // The service sent less than 80 MiB, so the read stopped near the 50 MiB cap rather than going
    // on.
    EXPECT_LT(service->mediaBytesSent(), 80LL << 20);

    // A picture far taller than wide fits on the page, its aspect kept.
    Application app(&source);
    Document& doc = app.Documents().Add();
    Paragraph p = doc.Paragraphs().Add();
    InlineShape shape = app.Selection().InlineShapes().AddPicture(base + "tall.png", true, p.Range());
    shape.SetLockAspectRatio(1);
    // 12 cm of width would make the picture far taller than the page, so the height is held at
    // textHeightPoints, and the width shrinks to keep the 1 : 200000 aspect.
    shape.SetWidth(Application::CentimetersToPoints(12));
    // The picture's sizes are read from the first paragraph's picture list; each entry is a pair
    // whose second half points at the picture's data.
    const PictureData& picture = *doc.paragraph(0).pictures.front().second;
    EXPECT_NEAR(picture.heightPoints, textHeightPoints, 0.01);
    EXPECT_NEAR(picture.widthPoints / picture.heightPoints, 1.0 / 200000, 1e-9);
}

TEST_F(Pictures, AFailingStoreEndsTheFetchingWithItsReason) {
    // The fetching thread meets an error that is no picture's fault: every wait for a picture ends
    // with it, so the build ends instead of going on without its pictures.
    struct BrokenStore : PictureStore {
        // Every store attempt throws, whichever picture it is for.
        QString store(const QByteArray&, const QString&) override {
            throw std::runtime_error("the disk went away");
        }
    } store;
    HttpClient http;
    HttpPictureSource source(http);
    const std::unique_ptr<PictureFetch> fetch =
        source.prefetch({base + "harbour.png", base + "forest.jpg"}, store);
    ASSERT_NE(fetch, nullptr);
    // Asked for in the opposite order to the prefetch. Both waits still end with the store's
    // error, as a PackageError carrying the store's message.
    for (const QString& address : {base + "forest.jpg", base + "harbour.png"}) {
        try {
            fetch->take(address);
            ADD_FAILURE() << "a picture arrived in a broken store";
        } catch (const PackageError& error) {
            EXPECT_STREQ(error.what(), "the disk went away");
        }
    }
}

TEST_F(Pictures, AFullDiskEndsTheFetchingAndTheSaveWithTheReason) {
    // A disk of 256 KiB that the first picture fills. Mounting needs root; elsewhere this is skipped.
    QTemporaryDir mountPoint;
    QProcess mount;
    // A 256 KiB tmpfs disk. Without the rights to mount it, the test is skipped.
    mount.start("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", mountPoint.path()});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount a small disk here";
    // The scope guard unmounts the disk on every way out of the test, failed assertions included.
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mountPoint.path()}); });
    const QString target = mountPoint.filePath("book.docx");
    HttpClient http;
    HttpPictureSource source(http);
    QString taken, saved;
    {
        Application app(&source);
        Document& doc = app.Documents().Add();
        doc.BeginSaveAs(target);
        doc.PrefetchPictures(source, {base + "noise1.png", base + "noise2.png", base + "noise3.png"});
        try {
            // Asking for the third picture ends with the write error that filling the disk caused.
            doc.picture(base + "noise3.png", &source);
        } catch (const PackageError& error) {
            taken = QString::fromUtf8(error.what());
        }
        try {
            doc.SaveAs(target);
        } catch (const WordError& error) {
            saved = QString::fromUtf8(error.what());
        }
    }
    // Both the picture wait and the save report the system's own reason for the failed write.
    EXPECT_EQ(taken, "cannot write " + target + ": No space left on device");
    EXPECT_EQ(saved, "cannot write " + target + ": No space left on device");
    // Nothing is left on the full disk, not even a partial package.
    EXPECT_TRUE(
        QDir(mountPoint.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Pictures, FailuresHaveClearMessages) {
    HttpClient http;
    HttpOptions quick = HttpPictureSource::defaultOptions();
    // 400 ms is shorter than the 1500 ms the slow service below takes to answer.
    quick.timeoutMs = 400;
    HttpPictureSource source(http, quick);
    const auto message = [&](const QString& address) { return fetchMessage(source, address); };
    EXPECT_EQ(message(base + "nothing.png"), "HTTP 404 Not Found from " + base + "nothing.png");
    EXPECT_EQ(message(base + "page.html"), "not a picture (text/html) from " + base + "page.html");
    // The name and the served type say PNG, but the bytes are recognised as no picture.
    EXPECT_EQ(message(base + "unknown.png"), "not a picture (image/png) from " + base + "unknown.png");
    // File URLs, bare paths and Windows paths are refused by their address, before any request is
    // made.
    EXPECT_EQ(message("file:///etc/passwd"),
              "only http and https pictures are fetched, not file:///etc/passwd");
    EXPECT_EQ(message("/etc/passwd"), "only http and https pictures are fetched, not /etc/passwd");
    EXPECT_EQ(message("C:\\pictures\\x.png"),
              "only http and https pictures are fetched, not C:\\pictures\\x.png");

    sample::Options slowOptions;
    slowOptions.blogsDir = blogs.path().toStdString();
    slowOptions.latencyMs = 1500;
    sample::Service slow(slowOptions);
    ASSERT_GT(slow.start(0), 0);
    const QString late = QString::fromStdString(slow.baseUrl()) + "/media/pics/harbour.png";
    const QString timedOut = message(late);
    // The timeout message must say that no answer came, and name the address it waited for.
    EXPECT_TRUE(timedOut.contains("no answer within")) << timedOut.toStdString();
    EXPECT_TRUE(timedOut.contains("/media/pics/harbour.png")) << timedOut.toStdString();
    slow.stop();
}

} // namespace
