/*
 * Tests the word index: how words are taken from post text under English and German rules, the
 * plain-text conversion checked against a replace-pass model, letter keys and post merging in the
 * index, and the window's index run. The index run reads the collected JSON pages, lists
 * statistics, writes one HTML page per letter from a pattern file, and saves the statistics as
 * text. IndexWindow builds a main window with a fixed clock and locale. Dialogs is reset and
 * scripted before each click, so the run's directory, answer and file-name prompts are answered
 * without a user. IndexRunTest switches the working directory to a temporary folder, where
 * page-pattern.html is looked for, and restores it afterwards.
 */
#include "collect/contentfile.h"
#include "collect/jsonvalue.h"
#include "qtprinters.h"
#include "util/xmlstring.h"
#include "vellumomain.h"
#include "wordindex/indexrun.h"
#include "wordindex/wordextraction.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace {

// Collation locales for the index; under the German one, A and Ä become separate letter keys that
// sort next to each other (see the key order in CaseBlindKeysFirstSpellingAndOnePostPerSecond).
const QLocale german(QLocale::German, QLocale::Germany);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// "word:count" for every word of the index, in index order.
QStringList words(const WordIndex& index) {
    QStringList out;
    for (const WordIndex::Letter& letter : index.letters())
        for (const WordIndex::Word& word : letter.words)
            out << word.word + u':' + QString::number(word.posts.size());
    return out;
}

// Noon UTC is the default, so at(2020, 1, 3) gives the time key "20200103120000" that is checked
// below.
double at(int y, int m, int d, int h = 12, int min = 0, int s = 0) {
    return UnixDateTimeToDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC).toSecsSinceEpoch());
}

// Across the cases, a word is kept only if it has at least six letters and does not start a
// sentence, and in German only if it is capitalised. "Hello" and "World" are too short, "Morgen"
// follows ". ", and "wunderbar" is lower case under DE but kept under EN.
TEST(WordExtraction, TextsToWordsInBothLanguages) {
    struct Case {
        const char* language;
        const char* text;
        QStringList expected;
    };
    // Each text gets a fresh index, so every expected list is the whole index after a single
    // checkText call.
    const Case cases[] = {
        {"EN", "<p>Hello wonderful World.</p>", {"wonderful:1"}},
        {"DE", "Das Wetter ist wunderbar. Morgen kommt Regen", {"Wetter:1"}},
        {"EN", "Das Wetter ist wunderbar. Morgen kommt Regen", {"Wetter:1", "wunderbar:1"}},
        {"EN", "Great Mountains, lovely valleys", {"lovely:1", "Mountains:1", "valleys:1"}},
        {"DE", "Wir fahren nach M&uuml;nchen heute", {"München:1"}},
        {"EN", "a well-known fact", {}},
        {"EN", "Sommer\nWinter", {}},
        {"EN", "it is wonderful<br>beautiful", {"wonderfulbeautiful:1"}},
        {"EN", "photography", {}},
        {"EN", "street photography", {"photography:1"}},
        {"EN",
         "The mission continues. Mission accomplished!",
         {"accomplished:1", "continues:1", "mission:1"}},
        {"EN", "&amp;lt;p&amp;gt;Zusammenfassung", {}},
        {"EN", "see Version2. and more", {"Version:1"}},
        {"EN", "Straße ÄÖÜäöü Ωμέγα naïveté", {"ÄÖÜäöü:1"}},
        {"EN", "<P>Capital</P> <B>tagged</B> words", {"tagged:1"}},
        {"DE", "", {}},
        // references of the real service decode to their characters first
        {"EN",
         "It&rsquo;s a wonderful&nbsp;morning &mdash; sunny&hellip; &#8220;Gr&uuml;&szlig;e&#8221; und "
         "Gem&uuml;se &#10024;",
         {"Gemüse:1", "morning:1", "wonderful:1"}},
    };
    for (const Case& c : cases) {
        WordIndex index(c.language == QStringLiteral("DE") ? german : english);
        WordExtraction extraction(index, QString::fromLatin1(c.language));
        extraction.checkText(QString::fromUtf8(c.text), ptText, "https://b/1", at(2020, 1, 1), "s", "",
                             "sum");
        // Words come out sorted without regard to case, e.g. "lovely", "Mountains", "valleys".
        EXPECT_EQ(words(index), c.expected) << c.language << ": " << c.text;
    }
}

TEST(WordExtraction, PlainTextAgreesWithCaseBlindReplacePasses) {
    // The markup taken out as a series of whole-text, case-blind replacements, the way it reads.
    const auto model = [](const QString& input) {
        // The order of the passes matters: "<br>" is removed before "</br>" becomes a space, and
        // ". " is added after the tags are gone, so "</p>." turns into " . ".
        static const std::pair<QString, QString> table[] = {
            {"<br>", ""},  {"</br>", " "}, {"<br/>", " "}, {"<li>", ""},  {"</li>", " "},
            {"<ul>", ""},  {"</ul>", " "}, {"<p>", ""},    {"</p>", " "}, {"<i>", ""},
            {"</i>", " "}, {"<b>", ""},    {"</b>", " "},  {"<h2>", ""},  {"</h2>", " "},
            {"\"", ""},    {".", ". "},    {"?", "? "},    {"!", "! "}};
        // Character references are decoded before any pass, and no-break spaces become plain
        // spaces, as the plain-text conversion is expected to do.
        QString text = xmlStringToString(input);
        text.replace(QChar(0x00A0), u' ');
        for (const auto& [find, replace] : table)
            text.replace(find, replace, Qt::CaseInsensitive);
        return text;
    };
    // Tag letters in both cases, and letters whose case folding is not plain ASCII (long s, Kelvin
    // sign, dotted and dotless I).
    const char16_t alphabet[] = {u'<', u'<', u'/', u'>',   u'>',   u'b',   u'B',   u'r',   u'R', u'l', u'L',
                                 u'i', u'I', u'u', u'U',   u'p',   u'P',   u'h',   u'H',   u'2', u'"', u'.',
                                 u'?', u'!', u' ', 0x017F, 0x212A, 0x0130, 0x0131, 0x00A0, u'&'};
    // A fixed seed of 11 makes a failing input repeat on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 5000; ++round) {
        QString input;
        // Lengths run from 0 to 39, so the empty input is tested too.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            input += QChar(alphabet[random() % std::size(alphabet)]);
        // ASSERT stops at the first mismatch and prints the input that caused it.
        ASSERT_EQ(WordExtraction::plainText(input), model(input)) << input.toStdString();
    }
}

TEST(WordExtraction, RulesOfAWord) {
    WordIndex index(english);
    WordExtraction en(index, "EN"), de(index, "DE");
    EXPECT_TRUE(en.isValidWord("valley", "valley", false));
    EXPECT_FALSE(en.isValidWord("valley", "valley", true));     // sentence start
    EXPECT_FALSE(en.isValidWord("valley's", "valleys", false)); // letters were removed
    EXPECT_TRUE(en.isValidWord("valley's.", "valleys", false)); // ... but the part ends a sentence
    EXPECT_FALSE(en.isValidWord("river", "river", false));      // five letters
    EXPECT_FALSE(de.isValidWord("wunder", "wunder", false));    // lower case in German
    EXPECT_TRUE(de.isValidWord("Wunder", "Wunder", false));
}

TEST(WordIndex, CaseBlindKeysFirstSpellingAndOnePostPerSecond) {
    // German collation but EN word rules, so lower-case words such as "rivers" are still accepted.
    WordIndex index(german);
    WordExtraction extraction(index, "EN");
    const auto post = [&](const char* text, double when, const char* url) {
        extraction.checkText(QString::fromUtf8(text), ptText, url, when, "slug", "", "summary");
    };
    // Each text starts with a short word because the first word starts a sentence and is never
    // indexed.
    post("one rivers", at(2020, 1, 1), "https://b/1");
    post("two Rhineland", at(2020, 1, 2), "https://b/2");
    post("one Kaffee", at(2020, 1, 3), "https://b/3");
    // "kaffee" joins the key of "Kaffee" without regard to case, and the first spelling is kept,
    // giving "Kaffee:2".
    post("two kaffee", at(2020, 1, 4), "https://b/4");
    post("three Kaffee Kaffee", at(2020, 1, 4), "https://b/5"); // the same second: the first post stays
    post("one Äpfelchen", at(2020, 1, 5), "https://b/6");
    post("one Apfelbaum", at(2020, 1, 5), "https://b/7");
    QStringList keys;
    for (const WordIndex::Letter& letter : index.letters())
        keys << letter.key;
    // The letter key takes the spelling of its first word, so "rivers", posted first, gives "r",
    // and "Rhineland" files under it.
    EXPECT_EQ(keys, QStringList({"A", "Ä", "K", "r"}));
    // Within "r", "Rhineland" sorts before "rivers" because h comes before i when case is ignored.
    EXPECT_EQ(words(index),
              QStringList({"Apfelbaum:1", "Äpfelchen:1", "Kaffee:2", "Rhineland:1", "rivers:1"}));
    // Index 2 is the "K" letter, whose only word is Kaffee.
    const WordIndex::Word& kaffee = index.letters()[2].words[0];
    EXPECT_EQ(index.post(kaffee.posts[0]).timeKey, "20200103120000");
    EXPECT_EQ(index.post(kaffee.posts[1]).entry.postUrl(), "https://b/4");
    // Five distinct words, counted across all letters.
    EXPECT_EQ(index.wordCount(), 5);

    const tIndexEntry created;
    EXPECT_EQ(created.typeAsString(), "unknown");
    EXPECT_EQ(created.timeStamp(), 0);
    EXPECT_EQ(tIndexEntry(ptLink, "u", 1, "s", "d", "x").typeAsString(), "link");
    EXPECT_FALSE(postTypeFields("chat")->indexed); // written into the document, not read by the index
    // A capitalised type name finds no entry, while "chat" and "quote" are found.
    EXPECT_EQ(postTypeFields("Text"), nullptr);
    EXPECT_EQ(postTypeFields("quote")->indexType, ptText);
}

// Wraps a posts array as {"response":{"posts":...}}. A parse failure is recorded by EXPECT, but
// the document is still returned.
Json pageOf(const char* posts) {
    Json document;
    EXPECT_TRUE(parseJson(std::string(R"({"response":{"posts":)") + posts + "}}", document));
    return document;
}

struct IndexWindow {
    // The language picks both the window's texts and the collation: "de" gives German texts and
    // German sorting.
    explicit IndexWindow(const QString& language = QStringLiteral("en")) {
        Dialogs::reset();
        TtfVellumo::Options options;
        options.osLanguageCode = language;
        options.collationLocale = language == u"de" ? german : english;
        // The fixed clock supplies the 20261212090507 stamp in the proposed file name of the saved
        // statistics.
        options.clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 12, 12), QTime(9, 5, 7)));
        w = std::make_unique<TtfVellumo>(options);
        w->show();
    }
    QStringList lines() const {
        QStringList out;
        for (int i = 0; i < w->lbIndexOfWords->count(); ++i)
            out << w->lbIndexOfWords->item(i)->text();
        return out;
    }
    std::unique_ptr<TtfVellumo> w;
};

class IndexRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previous = QDir::currentPath();
        // The run works in `work`, where the pattern lives; `folder` is only the chosen output
        // directory.
        QDir::setCurrent(work.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }
    // The file is closed when it goes out of scope, before the run reads it.
    void pattern(const QByteArray& text) {
        QFile file(work.filePath("page-pattern.html"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTemporaryDir work;
    QTemporaryDir folder;
    QString previous;
};

// b/1 and b/2 share one second, so "mountains" lists only b/1. The chat posts are not indexed. The
// title, tags, quote text and quote source are all read, giving the letters m, p, Q, S and W.
const char* smallSet = R"([
  {"type":"text","timestamp":1577880000,"post_url":"https://b/1","summary":"first","title":"one Wonderful","body":"<p>the mountains</p>","tags":["street photography"]},
  {"type":"text","timestamp":1577880000,"post_url":"https://b/2","summary":"same second","body":"<p>see mountains</p>"},
  {"type":"text","timestamp":1577966400,"post_url":"https://b/3","summary":"second day","body":"<p>big mountains</p>"},
  {"type":"quote","timestamp":1578052800,"post_url":"https://b/4","summary":"quoted","text":"many Quotations","source":"<p>by Someone</p>"},
  {"type":"chat","timestamp":1578139200,"post_url":"https://b/5","body":"ignored chatter words"},
  {"type":"chat","timestamp":1578139300,"post_url":"https://b/6"}
])";

TEST_F(IndexRunTest, StatisticsLinesAndCancelledFolder) {
    IndexWindow iw;
    iw.w->fListOfJSONValue.push_back(pageOf(smallSet));
    iw.w->fCountOfPosts = 6;
    // Cancelling the directory prompt keeps the statistics but writes no pages.
    Dialogs::setNextDirectoryCancel();
    iw.w->sbIndexOfWordsCreate->click();
    const QStringList first = iw.lines();
    // "all posts: 4" counts the three text posts and the one quote; the two chat posts of the six
    // are left out.
    EXPECT_EQ(first,
              QStringList({"number of all posts: 4", "number of text-posts: 3", "number of photo-posts: 0",
                           "number of link-posts: 0", "number of quote-posts: 1", "number of audio-posts: 0",
                           "number of video-posts: 0", "number pf answer-posts: 0", "m: contains 1 words",
                           "p: contains 1 words", "Q: contains 1 words", "S: contains 1 words",
                           "W: contains 1 words"}));
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Directory), QStringList({"path for html-index files"}));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_EQ(iw.w->tabControlVellumo->currentWidget(), iw.w->tabIndexOfWords);
    EXPECT_EQ(iw.w->laProgressIndex->text(), "press magifier to create index");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A second run adds the same lines again.
    Dialogs::setNextDirectoryCancel();
    iw.w->sbIndexOfWordsCreate->click();
    // The lines are appended rather than replaced, so two runs give the 13 lines twice.
    EXPECT_EQ(iw.lines(), first + first);

    // Clearing asks; No keeps the lines.
    Dialogs::setNextAnswer(Dialogs::Answer::No);
    iw.w->sbIndexOfWordsClear->click();
    // 26 lines means two runs of 13, kept because the answer was No.
    EXPECT_EQ(iw.lines().size(), 26);
    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    iw.w->sbIndexOfWordsClear->click();
    EXPECT_TRUE(iw.lines().isEmpty());
}

// A post of the service's own format is a text post to the index, which reads the words of its blocks
// and of its trail.
TEST_F(IndexRunTest, ThePostsOfBlocksAreRead) {
    // "big" and "the" are too short; "volcanoes" comes from content and "glaciers" from the trail,
    // which gives the v and g letters.
    IndexWindow iw;
    iw.w->fListOfJSONValue.push_back(pageOf(R"([
      {"type":"blocks","timestamp":1577880000,"post_url":"https://b/1","summary":"blocks",
       "trail":[{"blog":{"name":"origin"},"content":[{"type":"text","text":"the glaciers"}]}],
       "content":[{"type":"text","text":"big volcanoes"}]}
    ])"));
    iw.w->fCountOfPosts = 1;
    Dialogs::setNextDirectoryCancel();
    iw.w->sbIndexOfWordsCreate->click();
    const QStringList lines = iw.lines();
    EXPECT_TRUE(lines.contains("number of text-posts: 1")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("g: contains 1 words")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("v: contains 1 words")) << lines.join('\n').toStdString();
}

TEST_F(IndexRunTest, PagesFromThePattern) {
    // A pattern with a byte-order mark, CRLF line ends and the placeholder on a line of its own;
    // the generated content takes the placeholder's place.
    pattern("\xEF\xBB\xBF<html><head>\r\n<title>Index</title>\r\n$orvanta-content$\r\n</body></html>\r\n");
    IndexWindow iw("de");
    iw.w->fListOfJSONValue.push_back(pageOf(smallSet));
    iw.w->fListOfJSONValue.push_back(pageOf(R"([
      {"type":"photo","timestamp":1578225600,"post_url":"https://b/7?a=1&b=<x>","image_permalink":"https://b/img",
       "summary":"<script>alert(1)</script> and a summary that is far longer than fifty characters","caption":"<p>grosse Äpfelchen Überraschung</p>"},
      {"type":"text","timestamp":1578225601,"post_url":"javascript:alert(2);","summary":"scripted","body":"<p>Ähnliche Überraschung</p>"},
      {"type":"text","timestamp":1578225602,"post_url":"file:///etc/passwd","summary":"local","body":"<p>eine Überraschung</p>"}
    ])"));
    // 7 posts: the four indexed posts of smallSet plus the three below, five of them text posts.
    iw.w->fCountOfPosts = 7;
    Dialogs::setNextDirectory(folder.path());
    iw.w->sbIndexOfWordsCreate->click();
    EXPECT_TRUE(Dialogs::shownTexts(Dialogs::Kind::Error).isEmpty())
        << Dialogs::shownTexts(Dialogs::Kind::Error).join("").toStdString();
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Directory),
              QStringList({"Verzeichnis für die HTML-Index-Dateien"}));
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Message),
              QStringList({"Index-Dateien wurden erstellt im Verzeichnis " + folder.path()}));
    const QStringList lines = iw.lines();
    EXPECT_EQ(lines[0], "number of all posts: 7");
    EXPECT_EQ(lines[1], "Anzahl der Textbeiträge: 5");
    // Under German rules, lower-case words such as "mountains" and "photography" are dropped. That
    // leaves five: Wonderful, Quotations, Someone, Äpfelchen and Überraschung. "Ähnliche" starts
    // its sentence.
    EXPECT_TRUE(lines.contains("number of words: 5")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("Wonderful: in 1 Beiträgen enthalten"));
    EXPECT_TRUE(lines.contains("Überraschung: in 3 Beiträgen enthalten"));
    // One page per letter: Ä and Ü are written as "ae" and "ue", and every name is in lower case.
    EXPECT_EQ(
        QDir(folder.path()).entryList(QDir::Files),
        QStringList({"index-ae.html", "index-q.html", "index-s.html", "index-ue.html", "index-w.html"}));

    const QByteArray w = [&] {
        QFile f(folder.filePath("index-w.html"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // A page keeps the pattern's bytes around the content. Each post line reads "dd.MM.yyyy HH:mm:
    // link (type)".
    EXPECT_EQ(QString::fromUtf8(w),
              QString::fromUtf8("\xEF\xBB\xBF<html><head>\r\n<title>Index</title>\r\n"
                                "<h2 class=\"text\">Stichwortverzeichnis - W</h2>\r\n"
                                "<p class=\"text\"><strong>Wonderful</strong></p><p class=\"text\">\r\n"
                                "01.01.2020 12:00: <a href=\"https://b/1\">first</a> (text)<br />\r\n"
                                "</p>\r\n</body></html>\r\n"));
    const QString ae = QString::fromUtf8([&] {
        QFile f(folder.filePath("index-ae.html"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    // Summaries and addresses are escaped, the summary fitted to 50 characters.
    EXPECT_TRUE(
        ae.contains("<a href=\"https://b/7?a=1&amp;b=&lt;x&gt;\">&lt;script&gt;alert(1)&lt;/script&gt; and a "
                    "summary that is...</a> (photo)<br />"))
        << ae.toStdString();
    EXPECT_FALSE(ae.contains("<script>"));
    const QString ue = QString::fromUtf8([&] {
        QFile f(folder.filePath("index-ue.html"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    // Addresses that are not of the web are shown as text, never as links.
    EXPECT_TRUE(ue.contains("05.01.2020 12:00: scripted (text)<br />")) << ue.toStdString();
    EXPECT_TRUE(ue.contains("05.01.2020 12:00: local (text)<br />")) << ue.toStdString();
    // Neither scheme appears anywhere on the page, not even inside an attribute.
    EXPECT_FALSE(ue.contains("javascript:") || ue.contains("file:")) << ue.toStdString();
}

TEST_F(IndexRunTest, PatternWithoutPlaceholderOrMissing) {
    // An upper-case name with a leading space does not count as the placeholder.
    pattern("<html>\n $ORVANTA-CONTENT$\n</html>\n"); // indented: not the placeholder
    IndexWindow iw;
    iw.w->fListOfJSONValue.push_back(pageOf(smallSet));
    Dialogs::setNextDirectory(folder.path());
    iw.w->sbIndexOfWordsCreate->click();
    // With no placeholder, no page is written, yet the success message is still shown.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Message),
              QStringList({"index files created at " + folder.path()}));
    EXPECT_TRUE(iw.lines().filter("used").isEmpty());

    // Without the pattern file, the run reports one error naming the file, shows no success
    // message, and still restores the cursor and the tab.
    QFile::remove(work.filePath("page-pattern.html"));
    Dialogs::reset();
    Dialogs::setNextDirectory(folder.path());
    iw.w->sbIndexOfWordsCreate->click();
    ASSERT_EQ(Dialogs::shownTexts(Dialogs::Kind::Error).size(), 1);
    EXPECT_TRUE(Dialogs::shownTexts(Dialogs::Kind::Error)[0].contains("page-pattern.html"));
    EXPECT_TRUE(Dialogs::shownTexts(Dialogs::Kind::Message).isEmpty());
    EXPECT_EQ(iw.w->tabControlVellumo->currentWidget(), iw.w->tabIndexOfWords);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(IndexRunTest, StatisticsSavedAsText) {
    IndexWindow iw("de");
    iw.w->fListOfJSONValue.push_back(pageOf(smallSet));
    iw.w->teBlogPrefix->setText("myblog");
    Dialogs::setNextDirectoryCancel();
    iw.w->sbIndexOfWordsCreate->click();
    Dialogs::reset();
    // A chosen name without an extension gets ".txt" added.
    Dialogs::setNextFileName(folder.filePath("statistik"));
    iw.w->sbIndexOfWordSave->click();
    // The proposed name combines the blog prefix, a German word and the clock's timestamp.
    EXPECT_EQ(Dialogs::shown()[0].proposed, "myblog-Stichwortverzeichnis-20261212090507.txt");
    EXPECT_EQ(Dialogs::shown()[0].text, "save word statistics");
    QFile saved(folder.filePath("statistik.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The file uses a single-byte encoding (ä is the byte E4, not UTF-8) and CRLF line ends.
    EXPECT_TRUE(bytes.startsWith("number of all posts: 4\r\nAnzahl der Textbeitr\xE4ge: 3\r\n"));
    EXPECT_TRUE(bytes.endsWith("W: enth\xE4lt 1 W\xF6rter\r\n"));
}

TEST(IndexPages, FileNamesOfLetters) {
    WordIndex index(german);
    // File names depend only on the letter: letters are put in lower case, umlauts become two
    // letters, and ß is kept as it is.
    IndexRun run(index, "DE", {}, german);
    EXPECT_EQ(run.pageFileName("T"), "index-t.html");
    EXPECT_EQ(run.pageFileName("Ä"), "index-ae.html");
    EXPECT_EQ(run.pageFileName("ö"), "index-oe.html");
    EXPECT_EQ(run.pageFileName("Ü"), "index-ue.html");
    EXPECT_EQ(run.pageFileName("ß"), "index-ß.html");
}

} // namespace
