/*
 * GoogleTest checks for the vellumo main window (TtfVellumo) and the pieces it is built from:
 * language detection and the translation tables, Qt's own translated dialog texts, accessible
 * names, mnemonics and tab order, the Dialogs recorder, BusyState and the cursor service, and
 * rendered pictures under other fonts and palettes. Each window test builds a fresh window through
 * makeWindow and compares widgets, texts and focus against fixed expectations. Dialogs keeps
 * recorded dialogs and queued answers between calls, so tests that touch it call Dialogs::reset
 * before and after. Tests that change the application's font, palette, style sheet or translators
 * put them back before they end. The picture tests also save PNGs under VELLUMO_PICTURES_DIR.
 */
#include "busystate.h"
#include "dialogs.h"
#include "language.h"
#include "util/version.h"
#include "vellumomain.h"
#include "wincursorservice.h"

#include "qtprinters.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QTabBar>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Builds a window that takes osLanguage as the system's language instead of detecting it. The
// service points at the loopback address, port 9. Its third field, the suffix, is the initial text
// of laBlogSuffix and reappears in SuffixLabelFollowsEveryKeystroke. The window is shown and the
// function waits until it is exposed, because sizes, focus, shortcuts and grab() depend on a
// realised window. EXPECT_TRUE is used rather than ASSERT_TRUE because GoogleTest's fatal
// assertions only work in functions that return void.
std::unique_ptr<TtfVellumo> makeWindow(const QString& osLanguage,
                                       const QString& suffix = QStringLiteral(".tumblr.com")) {
    TtfVellumo::Options options;
    options.osLanguageCode = osLanguage;
    // The address given here is what the About box is expected to mention in
    // KeyboardMnemonicsOneTabStopPerEditAndTheAboutBox.
    options.service = ServiceSettings{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("k"), suffix};
    auto window = std::make_unique<TtfVellumo>(options);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// A label's or tab's text as shown: without the ampersand of its mnemonic.
QString shownText(QString text) {
    // Built once and shared by every call. Each ampersand is replaced by the character after it,
    // so "&Blog" becomes "Blog" and the escaped "a&&b" becomes "a&b". A trailing lone ampersand
    // has no following character, so it is left in place.
    static const QRegularExpression mnemonic(QStringLiteral("&(.)"));
    return text.replace(mnemonic, QStringLiteral("\\1"));
}

// Walks every index of the tab widget and keeps only tabs whose isTabVisible is true, in bar
// order, with the mnemonic stripped.
QStringList visibleTabTexts(const TtfVellumo& w) {
    QStringList texts;
    for (int i = 0; i < w.tabControlVellumo->count(); ++i)
        if (w.tabControlVellumo->isTabVisible(i))
            texts << shownText(w.tabControlVellumo->tabText(i));
    return texts;
}

// Each case pairs a set of environment variables with the system's interface languages. The cases
// show the order expected: LC_ALL first, then LC_MESSAGES, then LANG. An empty value counts as
// unset. The values C, C.UTF-8 and POSIX mean English. Codeset and modifier suffixes are ignored,
// and the letter case of the code does not matter ("DE_de" gives "de"). The interface languages
// are used only when no variable is set, and English is the result when there are none.
TEST(Language, OsLanguageFromTheLocaleVariables) {
    struct Case {
        QMap<QByteArray, QByteArray> env;
        QString expected;
        // Defaults to empty, so the cases that give no list get the English fallback when the
        // environment is empty too.
        QStringList uiLanguages = {};
    };
    const Case cases[] = {
        // Without the variables, the system's languages of the user interface (Windows, macOS).
        {{}, "de", {"de-DE", "en-US"}},
        {{{"LANG", ""}}, "de", {"de-AT"}},
        {{{"LANG", "en_GB.UTF-8"}}, "en", {"de-DE"}},
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "fr"},
        {{{"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, "it"},
        {{{"LC_ALL", ""}, {"LANG", "de_AT@euro"}}, "de"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, "en"},
        {{}, "en"},
        {{{"LANG", "DE_de"}}, "de"},
    };
    for (const Case& c : cases) {
        // Stands in for the environment reader: an unset name gives an empty QByteArray, the same
        // as the empty values in the cases, so both paths are exercised.
        const auto env = [&](const char* name) { return c.env.value(QByteArray(name)); };
        // The failure message lists the variable names of the case, because the table rows carry
        // no label of their own.
        EXPECT_EQ(getOSLanguageCode(env, c.uiLanguages), c.expected) << c.env.keys().join(',').toStdString();
    }
}

// chooseLanguage takes a lower-case code, and code() reports it in upper case. translate looks up
// an exact key in the chosen table. A key that the German table lacks comes back in its English
// form.
TEST(Language, LookupIsExactAndFallsBackToTheEnglishTable) {
    Language de;
    de.chooseLanguage(QStringLiteral("de"));
    EXPECT_EQ(de.code(), "DE");
    EXPECT_EQ(de.translate("settings"), "Einstellungen");
    EXPECT_EQ(de.translate("please enter the name of a blog"), "Bitte geben Sie den Namen des Blogs ein.");
    // The expected value ends with a space: the table text is compared character for character, so
    // trimming it would fail this line.
    EXPECT_EQ(de.translate("press magnifier to collect posts"), "zum Laden der Beiträge bitte Lupe drücken ");
    // Rows that the German table lacks stay English.
    EXPECT_EQ(de.translate("number of all posts: %d"), "number of all posts: %d");
    // The German table has a row for the text-posts count (next line) but none for the word count,
    // so each of these counters is checked separately.
    EXPECT_EQ(de.translate("number of words: %d"), "number of words: %d");
    EXPECT_EQ(de.translate("number of text-posts: %d"), "Anzahl der Textbeiträge: %d");
    EXPECT_EQ(de.translate("select filename of word-document"), "select filename of word-document");
    // Letter case counts.
    EXPECT_EQ(de.translate("Index Of Words"), "Stichwortverzeichnis");
    EXPECT_EQ(de.translate("index of words"), "Wort-Index");
    EXPECT_EQ(de.translate("Settings"), "Settings");

    Language en;
    en.chooseLanguage(QStringLiteral("en"));
    // The English table maps keys to the texts shown, so even English output passes through
    // translate. The expected strings copy the table's text exactly.
    EXPECT_EQ(en.translate("word-document"), "word document");
    EXPECT_EQ(en.translate("please enter the name of a blog"), "Please enter the name of a blog.");
    EXPECT_EQ(en.translate("number of answer-posts: %d"), "number pf answer-posts: %d");
    EXPECT_EQ(en.translate("overwite existing contents?"), "overwrite existing contents?");
    // A key found in no table is returned exactly as given.
    EXPECT_EQ(en.translate("select filename of word-document"), "select filename of word-document");

    // Languages without a table keep their own code() but use the English table, as tableName()
    // reports.
    for (const char* system : {"fr", "it"}) {
        Language other;
        other.chooseLanguage(QString::fromLatin1(system));
        EXPECT_EQ(other.code(), QString::fromLatin1(system).toUpper());
        EXPECT_EQ(other.tableName(), "EN");
        EXPECT_EQ(other.translate("word-document"), "word document");
        EXPECT_EQ(other.translate("press magnifier to create index"), "press magifier to create index");
    }
}

TEST(Language, QtsOwnDialogTextsFollowTheLanguage) {
    // For "en" nothing is installed and false comes back. For "de" a translator is installed, and
    // Qt's QPlatformTheme context, which holds the texts of the standard dialog buttons, switches
    // to German.
    EXPECT_FALSE(installQtTranslations("en"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
    ASSERT_TRUE(installQtTranslations("de"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), "&Nein");
    // Removes every translator that is a child of the application object, so later tests see Qt's
    // untranslated texts again. It finds only translators that were given the application as their
    // parent.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
}

// Every German row's English key must also be an English-table key, so a misspelt key in the
// German table shows up here.
TEST(Language, EveryGermanRowHasAnEnglishRowOrIsMeantToLackOne) {
    QStringList english;
    for (const Language::Row& row : Language::table("EN"))
        english << row.english.toString();
    for (const Language::Row& row : Language::table("DE"))
        EXPECT_TRUE(english.contains(row.english.toString())) << row.english.toString().toStdString();
    // The fixed counts make any row that is added or removed fail this test until the numbers are
    // updated. English has two rows more than German.
    EXPECT_EQ(Language::table("DE").size(), 200u);
    EXPECT_EQ(Language::table("EN").size(), 202u);
}

// Each case lists the accessible names expected for five controls, in the order of the initializer
// list at the first loop below.
TEST(Window, EveryControlIsNamedForScreenReadersInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        QStringList names; // of sbSearch, sbSaveWordDocument, teBlogPrefix, tePictureWidth, pgbLoad
    };
    for (const Case& c : {Case{"en",
                               {"collect posts", "create word document", "blog", "width of picture [cm]",
                                "progress of the collection"}},
                          Case{"de",
                               {"Beiträge laden", "Word-Dokument erstellen", "Blog", "Breite der BIlder [cm]",
                                "Fortschritt des Ladens"}}}) {
        auto w = makeWindow(c.language);
        // Returns an empty name when Qt offers no accessible interface for the widget, so that
        // such a control fails the non-empty check.
        const auto name = [](QWidget* widget) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            return accessible ? accessible->text(QAccessible::Name) : QString();
        };
        QStringList names;
        for (QWidget* control : std::initializer_list<QWidget*>{
                 w->sbSearch, w->sbSaveWordDocument, w->teBlogPrefix, w->tePictureWidth, w->pgbLoad})
            names << name(control);
        EXPECT_EQ(names, c.names) << c.language;
        // No control the user can reach is anonymous; icon buttons say what they do when pointed at.
        for (QWidget* control : w->findChildren<QWidget*>()) {
            // Only input controls and progress bars are checked, and only those whose object name
            // starts with a lower-case letter and not with "qt_". This skips Qt's internal widgets
            // and upper-case names such as HeaderToolBar.
            if (!(qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                  qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QAbstractItemView*>(control) ||
                  qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QProgressBar*>(control)) ||
                control->objectName().isEmpty() || control->objectName().startsWith("qt_") ||
                !control->objectName().front().isLower())
                continue; // not a control of the window's own (Qt's tab scroll buttons, say)
            EXPECT_FALSE(name(control).isEmpty()) << c.language << " " << control->objectName().toStdString();
            if (qobject_cast<QToolButton*>(control)) { // (a disabled one says why on a line of its own)
                // section(u'\n', 0, 0) takes the tooltip up to its first line break. For example,
                // "save\nno posts yet" gives "save", which must equal the accessible name.
                EXPECT_EQ(control->toolTip().section(u'\n', 0, 0), name(control))
                    << control->objectName().toStdString();
            }
        }
        EXPECT_EQ(w->windowIcon().isNull(), false);
    }
}

// Pins the initial layout and values of an English window. Minimum size equal to maximum size
// means the window is a fixed 507 by 405.
TEST(Window, StartsOnTheSettingsTabWithItsInitialValues) {
    auto w = makeWindow("en");
    EXPECT_EQ(w->windowTitle(), "vellumo");
    EXPECT_EQ(w->size(), QSize(507, 405));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->ToolBarLabel->text(), "vellumo");
    EXPECT_EQ(w->HeaderToolBar->height(), 48);
    EXPECT_EQ(w->ToolBarLabel->font().pixelSize(), 20);
    // The raw-data and index pages are out of the tab widget until the program shows them, so only
    // two pages count here.
    EXPECT_EQ(w->tabControlVellumo->count(), 2); // the content and index pages are out of the bar
    EXPECT_EQ(visibleTabTexts(*w), QStringList({"settings", "word document"}));
    EXPECT_EQ(w->tabControlVellumo->currentWidget(), w->tabConfiguration);
    // The blog field has the focus when the window opens, so typing a name works straight away.
    EXPECT_EQ(w->focusWidget(), w->teBlogPrefix); // where a user begins
    EXPECT_EQ(w->tabControlVellumo->tabBar()->tabRect(0).height(), 49);

    EXPECT_EQ(w->teBlogPrefix->text(), "");
    EXPECT_EQ(w->laBlogSuffix->text(), ".tumblr.com");
    EXPECT_EQ(w->tePostCountRequest->text(), "0");
    EXPECT_EQ(w->tePictureWidth->text(), "12");
    // The default date range runs from 1970-01-01 to 2050-12-31, which puts every post inside the
    // default filter.
    EXPECT_EQ(w->dePostsFrom->date(), QDate(1970, 1, 1));
    EXPECT_EQ(w->dePostsTo->date(), QDate(2050, 12, 31));
    EXPECT_TRUE(w->dePostsFrom->calendarPopup());
    EXPECT_EQ(w->dePostsTo->calendarWidget()->verticalHeaderFormat(), QCalendarWidget::ISOWeekNumbers);
    EXPECT_EQ(w->laProgress->text(), "press magnifier to collect posts");
    EXPECT_EQ(w->laProgress->font().pixelSize(), 14);
    EXPECT_EQ(w->laProgress->contentsMargins(), QMargins(8, 4, 8, 4));
    EXPECT_TRUE(w->laProgress->alignment() & Qt::AlignRight);
    EXPECT_EQ(w->laCreateWordDocument->text(), "press button to create word document");
    EXPECT_EQ(w->laProgressIndex->text(), "press magifier to create index");
    EXPECT_EQ(w->laProgressIndex->contentsMargins(), QMargins(4, 4, 8, 4));
    EXPECT_EQ(w->pgbLoad->height(), 50);
    EXPECT_EQ(w->sbSearch->size(), QSize(50, 50));
    EXPECT_TRUE(w->spRawDataLoad->isHidden());
    EXPECT_TRUE(w->meRawData->isReadOnly());
    // No posts are loaded yet: the list of JSON values is empty and the post count is zero.
    EXPECT_TRUE(w->fListOfJSONValue.empty());
    EXPECT_EQ(w->fCountOfPosts, 0);
    // "blog" is the object name of the label in front of the blog field. findChild is dereferenced
    // without a check, so every name here must exist.
    for (const char* label : {"blog", "laPostCountRequest", "laPostsFrom", "laPostsTo", "laPictureWidth"})
        EXPECT_TRUE(w->findChild<QLabel*>(label)->alignment() & Qt::AlignRight) << label;
}

// findChildren with a name must find exactly one widget for each name. This fails both when a name
// is absent and when it is given twice. The hidden pages are included, so they stay children of
// the window while out of the bar.
TEST(Window, EveryControlCarriesItsName) {
    auto w = makeWindow("en");
    const char* names[] = {"HeaderToolBar",
                           "ToolBarLabel",
                           "tabControlVellumo",
                           "tabConfiguration",
                           "tabWordDocument",
                           "tabRawData",
                           "tabIndexOfWords",
                           "blog",
                           "teBlogPrefix",
                           "laBlogSuffix",
                           "laPostCountRequest",
                           "tePostCountRequest",
                           "laPostsFrom",
                           "dePostsFrom",
                           "laPostsTo",
                           "dePostsTo",
                           "laPictureWidth",
                           "tePictureWidth",
                           "paConfigurationButtons",
                           "laProgress",
                           "sbSearch",
                           "pgbLoad",
                           "lbWordLog",
                           "paWordDocumentButtons",
                           "laCreateWordDocument",
                           "sbSaveWordDocument",
                           "pgWordDocument",
                           "meRawData",
                           "paContentButtons",
                           "sbRawDataSave",
                           "sbRawDataClear",
                           "spRawDataLoad",
                           "laProgressIndex",
                           "sbIndexOfWordsCreate",
                           "pgIndexOfWords",
                           "lbIndexOfWords",
                           "paIndexOfWordsButtons",
                           "sbIndexOfWordSave",
                           "sbIndexOfWordsClear"};
    for (const char* name : names)
        EXPECT_EQ(w->findChildren<QWidget*>(QLatin1String(name)).size(), 1) << name;
    // Icon buttons show a rendered icon and no text.
    for (QToolButton* button :
         {w->sbSearch, w->sbSaveWordDocument, w->sbRawDataSave, w->sbRawDataClear, w->spRawDataLoad,
          w->sbIndexOfWordsCreate, w->sbIndexOfWordSave, w->sbIndexOfWordsClear}) {
        // Each icon is rendered at 32 by 32 (1024 pixels), and more than 60 of them must have some
        // alpha. A blank or almost empty icon therefore fails. ASSERT stops the test at the first
        // icon that does not render at all.
        const QImage icon = button->icon().pixmap(32, 32).toImage();
        ASSERT_FALSE(icon.isNull()) << button->objectName().toStdString();
        int painted = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                painted += qAlpha(icon.pixel(x, y)) > 0;
        EXPECT_GT(painted, 60) << button->objectName().toStdString();
        EXPECT_TRUE(button->text().isEmpty());
    }
}

// In a German window the dialog titles stay as written while the filter names are German, so only
// the filters pass through the language.
TEST(Window, FileDialogsAsDeclared) {
    auto w = makeWindow("de");
    EXPECT_EQ(w->sdRawDataSave.title, "save shown contents of blog");
    EXPECT_EQ(w->odRawDataLoad.title, "load saved contents of blog");
    EXPECT_EQ(w->sdIndexOfWordsSave.title, "save word statistics");
    EXPECT_EQ(Dialogs::qtNameFilters(w->sdRawDataSave.filter),
              QStringList({"Json-Dateien (*.json)", "Alle Dateien (*)"}));
    EXPECT_EQ(Dialogs::qtNameFilters(w->sdIndexOfWordsSave.filter),
              QStringList({"Text-Dateien (*.txt)", "Alle Dateien (*)"}));
    EXPECT_EQ(Dialogs::qtNameFilters(w->sdWordDocumentSave.filter),
              QStringList({"Word-Dateien (*.docx)", "Alle Dateien (*)"}));
    // qtNameFilters turns "Name|*.a;*.b" into Qt's "Name (*.a *.b)", with semicolons becoming
    // spaces.
    EXPECT_EQ(Dialogs::qtNameFilters("Bilder|*.png;*.jpg"), QStringList({"Bilder (*.png *.jpg)"}));
    // The default suffixes carry no dot. The Dialogs test shows one being appended to a name
    // chosen without an extension.
    EXPECT_EQ(w->sdRawDataSave.defaultSuffix, "json");
    EXPECT_EQ(w->odRawDataLoad.defaultSuffix, "json");
    EXPECT_EQ(w->sdIndexOfWordsSave.defaultSuffix, "txt");
    EXPECT_EQ(w->sdWordDocumentSave.defaultSuffix, "docx");
}

TEST(Window, SpeaksGermanOnAGermanSystem) {
    auto w = makeWindow("de");
    EXPECT_EQ(w->currentLanguage().code(), "DE");
    EXPECT_EQ(visibleTabTexts(*w), QStringList({"Einstellungen", "Word-Dokument"}));
    // showHiddenTab inserts the raw-data page as the third tab with its German title. Making
    // another page current removes it from the bar again, so the count returns to 2.
    w->showHiddenTab(w->tabRawData); // named in the language when the program shows it
    EXPECT_EQ(w->tabControlVellumo->tabText(2), "Blogbeiträge (json)");
    w->tabControlVellumo->setCurrentWidget(w->tabConfiguration); // and out of the bar again
    EXPECT_EQ(w->tabControlVellumo->count(), 2);
    // The header label and the window title differ in letter case, and each is checked on its own.
    EXPECT_EQ(w->ToolBarLabel->text(), "Vellumo");
    EXPECT_EQ(w->windowTitle(), "vellumo");
    EXPECT_EQ(shownText(w->blog->text()), "Blog");
    EXPECT_EQ(shownText(w->laPostCountRequest->text()), "lade die letzten n Beiträge (0: alle)");
    EXPECT_EQ(shownText(w->laPictureWidth->text()), "Breite der BIlder [cm]");
    EXPECT_EQ(w->laProgress->text(), "zum Laden der Beiträge bitte Lupe drücken ");
    EXPECT_EQ(w->laCreateWordDocument->text(), "zum Erstellen des Word-Dokuments bitte Ablage drücken");
    EXPECT_EQ(w->translate("loading posts failed"), "Das Laden der Beiträge ist fehlgeschlagen.");

    // A French system has no table: the code is "FR" while every text is English.
    auto fr = makeWindow("fr");
    EXPECT_EQ(fr->currentLanguage().code(), "FR");
    EXPECT_EQ(visibleTabTexts(*fr), QStringList({"settings", "word document"}));
    EXPECT_EQ(fr->translate("please enter the name of a blog"), "Please enter the name of a blog.");
}

// Four Ctrl+Tab presses, starting from the word-document page, only move between the two tabs in
// the bar. The hidden pages can never become current this way.
TEST(Window, TheHiddenTabsAreOutOfReachOfKeysAndAccessibility) {
    auto w = makeWindow("en");
    w->tabControlVellumo->setCurrentWidget(w->tabWordDocument);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(w->tabControlVellumo, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_NE(w->tabControlVellumo->currentWidget(), w->tabRawData);
        EXPECT_NE(w->tabControlVellumo->currentWidget(), w->tabIndexOfWords);
    }
    // A screen reader is offered the two tabs a user reaches, and no scroll buttons.
    QTabBar* bar = w->tabControlVellumo->tabBar();
    // The tab bar's accessible children include every tab. Those flagged invisible are skipped, so
    // what is left is what a screen reader offers.
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(tabs, nullptr);
    QStringList offered;
    for (int i = 0; i < tabs->childCount(); ++i)
        if (!tabs->child(i)->state().invisible)
            offered << tabs->child(i)->text(QAccessible::Name);
    EXPECT_EQ(offered, QStringList({"settings", "word document"}));
    // The program itself still shows them.
    w->showHiddenTab(w->tabIndexOfWords);
    EXPECT_EQ(w->tabControlVellumo->currentWidget(), w->tabIndexOfWords);
}

TEST(Window, EnterCollectsAndCtrlQCloses) {
    auto w = makeWindow("en");
    // Clears anything recorded earlier, so only this test's message is compared below.
    Dialogs::reset();
    w->teBlogPrefix->setFocus();
    // Return in the blog field does what the magnifier does. With the field empty, the message
    // asking for a name is recorded instead of shown.
    QTest::keyClick(w->teBlogPrefix, Qt::Key_Return); // as the magnifier: a blog's name is asked for
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Message), QStringList({"Please enter the name of a blog."}));
    ASSERT_TRUE(w->isVisible());
    // Ctrl+Q closes the window. The unique_ptr still owns it, so it is only hidden and the test
    // can check it.
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w->isVisible());
    Dialogs::reset();
}

TEST(Window, KeyboardMnemonicsOneTabStopPerEditAndTheAboutBox) {
    for (const char* code : {"en", "de"}) {
        auto w = makeWindow(code);
        // Shortcuts and mnemonics reach only the active window, so the window is activated both
        // ways before any Alt key is sent.
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        // Each edit's label and each reachable tab: one mnemonic, none twice; Alt+letter goes to the edit.
        QString letters;
        std::vector<std::pair<QLabel*, QWidget*>> labelled = {{w->blog, w->teBlogPrefix},
                                                              {w->laPostCountRequest, w->tePostCountRequest},
                                                              {w->laPostsFrom, w->dePostsFrom},
                                                              {w->laPostsTo, w->dePostsTo},
                                                              {w->laPictureWidth, w->tePictureWidth}};
        for (const auto& [label, edit] : labelled) {
            const QString text = label->text();
            // Exactly one ampersand per label. The letter after it, lowered, is the mnemonic:
            // "&Blog" gives 'b'. A letter already taken by another label fails the next check.
            ASSERT_EQ(text.count(u'&'), 1) << text.toStdString();
            const QChar letter = text[text.indexOf(u'&') + 1].toLower();
            EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
            letters += letter;
            // The focus is moved away first, so landing on the edit proves the Alt+letter shortcut
            // moved it. QKeySequence(letter)[0].key() turns the character into its Qt::Key.
            w->sbSearch->setFocus();
            QTest::keyClick(w.get(), QKeySequence(letter)[0].key(), Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), edit) << text.toStdString() << " in " << code;
        }
        // The two reachable tabs' mnemonics share one set with the labels, so no tab letter may
        // equal a label letter.
        for (int tab : {0, 1}) {
            const QString text = w->tabControlVellumo->tabText(tab);
            ASSERT_EQ(text.count(u'&'), 1) << text.toStdString();
            EXPECT_FALSE(letters.contains(text[text.indexOf(u'&') + 1].toLower())) << text.toStdString();
            letters += text[text.indexOf(u'&') + 1].toLower();
        }
        // Tab goes from edit to edit: a date edit is one stop, not one a part.
        w->teBlogPrefix->setFocus();
        QStringList stops;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        EXPECT_EQ(stops, QStringList({"tePostCountRequest", "dePostsFrom", "dePostsTo", "tePictureWidth",
                                      "sbSearch"}))
            << code;
        // F1 and the header's button show the About box: name, version, licence, where the posts come from.
        Dialogs::reset();
        // F1 and the header button each show the About box, so two are recorded. Only the first
        // one's text is checked.
        QTest::keyClick(w.get(), Qt::Key_F1);
        w->findChild<QToolButton*>("sbAbout")->click();
        const QStringList about = Dialogs::shownTexts(Dialogs::Kind::About);
        ASSERT_EQ(about.size(), 2) << code;
        // VELLUMO_VERSION is a string literal joined to "vellumo " at compile time, so the version
        // is compared exactly as built.
        EXPECT_TRUE(about[0].contains("vellumo " VELLUMO_VERSION));
        EXPECT_TRUE(about[0].contains("MIT"));
        EXPECT_TRUE(about[0].contains("http://127.0.0.1:9"));
        EXPECT_TRUE(about[0].contains(QString(code) == "de" ? "Freie Software" : "Free software"));
        Dialogs::reset();
    }
}

// setNextFileCancel queues a cancel, so no real dialog opens. Each save is only recorded, with its
// folder and proposed name.
TEST(Window, FileDialogsStartInTheDocumentsFolderThenWhereTheUserSaved) {
    auto w = makeWindow("en");
    w->teBlogPrefix->setText("name");
    Dialogs::reset();
    Dialogs::setNextFileCancel();
    w->sbRawDataSaveClick();
    Dialogs::setNextFileCancel();
    w->sbIndexOfWordSaveClick();
    ASSERT_EQ(Dialogs::shown().size(), 2);
    for (const Dialogs::Shown& shown : Dialogs::shown()) {
        EXPECT_EQ(shown.folder, Dialogs::startFolder());
        // The proposed file name starts with the blog's name and a hyphen: "name" gives "name-…".
        EXPECT_TRUE(shown.proposed.startsWith("name-")) << shown.proposed.toStdString(); // the name as before
    }
    EXPECT_FALSE(Dialogs::startFolder().isEmpty());
    // Within one run, the next dialog opens where the user last saved; a new run starts afresh.
    QTemporaryDir chosen;
    const QString documents = Dialogs::startFolder();
    // The answer is a file in a fresh temporary folder. The next dialog must then start in that
    // folder, and after reset the start folder returns to the documents folder. The temporary
    // folder is removed at the end of the test.
    Dialogs::setNextFileName(chosen.filePath("name.json"));
    w->sbRawDataSaveClick();
    Dialogs::setNextFileCancel();
    w->sbIndexOfWordSaveClick();
    ASSERT_EQ(Dialogs::shown().size(), 4);
    EXPECT_EQ(Dialogs::shown().last().folder, chosen.path());
    Dialogs::reset();
    EXPECT_EQ(Dialogs::startFolder(), documents);
}

TEST(Window, SuffixLabelFollowsEveryKeystroke) {
    // A non-default suffix shows that the label takes its suffix from the service settings, not a
    // fixed ".tumblr.com".
    auto w = makeWindow("en", QStringLiteral(".example.test"));
    EXPECT_EQ(w->laBlogSuffix->text(), ".example.test");
    w->teBlogPrefix->setFocus();
    QString typed;
    for (QChar c : QStringLiteral("mein-blög")) {
        // Sends the character as key text with Key_unknown, so that characters without a key code,
        // such as 'ö', arrive as typed. After each one the label must be the prefix typed so far
        // plus the suffix.
        QTest::sendKeyEvent(QTest::Click, w->teBlogPrefix, Qt::Key_unknown, QString(c), Qt::NoModifier);
        typed += c;
        EXPECT_EQ(w->laBlogSuffix->text(), typed + ".example.test");
    }
    QTest::keyClick(w->teBlogPrefix, Qt::Key_Backspace);
    // Backspace removes the last character: "mein-blög" becomes "mein-blö", and the label follows.
    EXPECT_EQ(w->laBlogSuffix->text(), "mein-blö.example.test");
    w->teBlogPrefix->selectAll();
    QTest::keyClick(w->teBlogPrefix, Qt::Key_Delete);
    EXPECT_EQ(w->laBlogSuffix->text(), ".example.test");
}

// A date is typed as the field shows it, or as yyyy-mm-dd, and the typing never leaves the field (a '-'
// once sent the rest of the date into the picture width).
TEST(Window, DatesAreTypedAsDates) {
    // Each row gives a language, the characters typed and the date they must produce. Every row is
    // typed into both date edits, each time in a fresh window.
    struct Row {
        const char* language;
        QString typed;
        QDate date;
    };
    const Row rows[] = {
        {"en", "2016-06-19", QDate(2016, 6, 19)},
        {"en", "2020-12-31", QDate(2020, 12, 31)},
        {"de", "19.06.2016", QDate(2016, 6, 19)},
        {"de", "2016-06-19", QDate(2016, 6, 19)},
    };
    for (const Row& row : rows)
        for (const bool to : {false, true}) {
            auto w = makeWindow(row.language);
            QDateEdit* edit = to ? w->dePostsTo : w->dePostsFrom;
            edit->setFocus();
            QApplication::processEvents();
            // Selects the first section so that typing starts at the beginning of the date
            // whatever section was selected before.
            edit->setCurrentSectionIndex(0);
            // Keys go to whatever widget has the focus, because inside a date edit it may be the
            // inner line edit. Sending them to that widget lets focus escapes show up.
            for (const QChar c : row.typed)
                QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            const std::string label =
                std::string(row.language) + " " + row.typed.toStdString() + (to ? " to" : " from");
            EXPECT_EQ(edit->date(), row.date) << label;
            // The focus must still be in the date edit or one of its children.
            EXPECT_TRUE(QApplication::focusWidget() == edit ||
                        edit->isAncestorOf(QApplication::focusWidget()))
                << label;
            // The picture width keeps its initial "12", so no typed character reached that field.
            EXPECT_EQ(w->tePictureWidth->text(), "12") << label;
        }
}

// While the window is busy the focus goes to no other control (Space then opened the About box), and
// it is the busy control's again afterwards.
TEST(BusyCursor, TheFocusStaysWhereTheUserIs) {
    auto w = makeWindow("en");
    // The button is enabled by hand, as it would be once posts were loaded, so that it can hold
    // the focus.
    w->sbSaveWordDocument->setEnabled(true); // as with posts to write
    w->tabControlVellumo->setCurrentWidget(w->tabWordDocument);
    w->sbSaveWordDocument->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w->sbSaveWordDocument);
    BusyState busy;
    // Guarding registers controls that begin() disables. Disabling the focused button is the
    // moment Qt would pass the focus on, and the test is about that moment.
    busy.guard(w->sbSaveWordDocument);
    busy.guard(w->sbSearch);
    // No other control takes the focus, not even for a moment (a screen reader would name it).
    QStringList tookTheFocus;
    // Records every widget that receives the focus between begin() and end(). Losing the focus
    // (now is null) is not recorded.
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (now)
            tookTheFocus << now->objectName();
    });
    busy.begin();
    EXPECT_TRUE(QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == w->sbSaveWordDocument)
        << QApplication::focusWidget()->objectName().toStdString();
    // The single recorded entry expected below is the busy button getting the focus back here. Any
    // other control taking the focus in between would add its name to the list.
    busy.end();
    QObject::disconnect(watch);
    EXPECT_EQ(QApplication::focusWidget(), w->sbSaveWordDocument);
    EXPECT_EQ(tookTheFocus, QStringList({"sbSaveWordDocument"}));
}

TEST(BusyCursor, HourGlassOverEveryControlAndNoNesting) {
    auto w = makeWindow("en");
    // The hour-glass becomes Qt's application override cursor, WaitCursor, and GetCursor reports
    // the hour-glass.
    TWinCursorService::SetCursorOverride(TWinCursorService::crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(TWinCursorService::GetCursor(), TWinCursorService::crHourGlass);
    // A control asking for its own cursor does not end the hour-glass.
    w->teBlogPrefix->setCursor(Qt::IBeamCursor);
    QTest::mouseMove(w->teBlogPrefix);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Two hour-glass requests followed by one default request clear the override completely. The
    // service does not stack overrides the way repeated QGuiApplication::setOverrideCursor calls
    // do.
    TWinCursorService::SetCursorOverride(TWinCursorService::crHourGlass);
    TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TWinCursorService::GetCursor(), TWinCursorService::crDefault);
    EXPECT_EQ(TWinCursorService::CursorOverride(), TWinCursorService::crDefault);
    TWinCursorService::SetCursorOverride(TWinCursorService::crDefault); // clearing twice is harmless
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(BusyState, DisablesGuardedControlsAndRestoresOnlyThose) {
    // The buttons are owned by parent and deleted with it. Only the first two are guarded.
    QWidget parent;
    auto* enabled = new QToolButton(&parent);
    auto* alreadyOff = new QToolButton(&parent);
    alreadyOff->setEnabled(false);
    auto* unguarded = new QToolButton(&parent);
    BusyState busy;
    busy.guard(enabled);
    busy.guard(alreadyOff);
    // outer disables only the guarded button that was enabled. The empty inner scope must not end
    // the outer busy state. The exception then unwinds outer, whose destructor ends the busy
    // state.
    try {
        BusyScope outer(busy);
        EXPECT_TRUE(busy.isBusy());
        EXPECT_FALSE(enabled->isEnabled());
        EXPECT_TRUE(unguarded->isEnabled());
        { BusyScope inner(busy); }
        EXPECT_FALSE(enabled->isEnabled()) << "an inner scope must not end the outer one";
        throw std::runtime_error("failure inside a long action");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(busy.isBusy());
    EXPECT_TRUE(enabled->isEnabled());
    // The button that was already disabled when the busy state began stays disabled afterwards, so
    // only controls that were enabled are re-enabled.
    EXPECT_FALSE(alreadyOff->isEnabled());
}

TEST(BusyState, WindowGuardsTheLongActions) {
    auto w = makeWindow("en");
    w->sbSearch->setEnabled(true);
    w->sbRawDataSave->setEnabled(true);
    {
        // The window's own busy state guards the magnifier but not the raw-data save button.
        BusyScope scope(w->busy());
        EXPECT_FALSE(w->sbSearch->isEnabled());
        EXPECT_TRUE(w->sbRawDataSave->isEnabled()) << "saving does not change the working set";
    }
    EXPECT_TRUE(w->sbSearch->isEnabled());
}

TEST(Dialogs, QueuedAnswersAreUsedInOrderAndRecorded) {
    Dialogs::reset();
    // Filters are written as "name|pattern" pairs. The expected result at the end shows "Alle
    // Dateien (*.*)|*.*" becoming "Alle Dateien (*)": the pattern in parentheses comes from the
    // second field, and "*.*" becomes "*".
    const FileDialogSpec settings{"save word statistics", "Text-Dateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*",
                                  "txt"};
    // Answers are queued and used in order, first in first out. The first name has no extension
    // and gets the spec's "txt". The second keeps its own ".csv". The third answer is a cancel,
    // which gives nullopt.
    Dialogs::setNextFileName("/tmp/statistics");
    Dialogs::setNextFileName("/tmp/statistics.csv");
    Dialogs::setNextFileCancel();
    EXPECT_EQ(Dialogs::saveFileName(nullptr, settings, "proposed.txt"), QString("/tmp/statistics.txt"));
    EXPECT_EQ(Dialogs::saveFileName(nullptr, settings, "proposed.txt"), QString("/tmp/statistics.csv"));
    EXPECT_EQ(Dialogs::saveFileName(nullptr, settings, "proposed.txt"), std::nullopt);
    // Unattended and nothing queued: cancelled, not shown.
    EXPECT_EQ(Dialogs::openFileName(nullptr, settings, "x.txt"), std::nullopt);

    Dialogs::setNextAnswer(Dialogs::Answer::Yes);
    EXPECT_EQ(Dialogs::question(nullptr, "clear all content?"), Dialogs::Answer::Yes);
    // With no answer queued, a question is answered No.
    EXPECT_EQ(Dialogs::question(nullptr, "clear all content?"), Dialogs::Answer::No);
    Dialogs::setNextDirectory("/tmp");
    EXPECT_EQ(Dialogs::directory(nullptr, "path for html-index files", "."), QString("/tmp"));
    Dialogs::message(nullptr, "done");

    // Three saves, one open, two questions, one directory and one message make eight recorded
    // dialogs.
    ASSERT_EQ(Dialogs::shown().size(), 8);
    EXPECT_EQ(Dialogs::shown()[0].kind, Dialogs::Kind::SaveFile);
    EXPECT_EQ(Dialogs::shown()[0].text, "save word statistics");
    EXPECT_EQ(Dialogs::shown()[0].proposed, "proposed.txt");
    EXPECT_EQ(Dialogs::shown()[0].filters, QStringList({"Text-Dateien (*.txt)", "Alle Dateien (*)"}));
    EXPECT_EQ(Dialogs::shown()[3].kind, Dialogs::Kind::OpenFile);
    EXPECT_EQ(Dialogs::shownTexts(Dialogs::Kind::Message), QStringList({"done"}));
    Dialogs::reset();
    EXPECT_TRUE(Dialogs::shown().isEmpty());
}

// Renders each visible tab to PNG and checks that no text is cut off.
TEST(Pictures, VisibleTabsInBothLanguagesShowTheirTextsWhole) {
    // Creates the picture folder, with any missing parents, so that each save below can succeed.
    QDir().mkpath(VELLUMO_PICTURES_DIR);
    for (const char* code : {"en", "de"}) {
        auto w = makeWindow(code);
        QTabWidget* tabs = w->tabControlVellumo;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            // Makes each visible tab current and processes events, so that the layout is final
            // before the window is grabbed and measured.
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            const QString file =
                QStringLiteral("%1/%2-%3.png")
                    .arg(VELLUMO_PICTURES_DIR, tabs->widget(i)->objectName(), QString::fromLatin1(code));
            ASSERT_TRUE(w->grab().save(file)) << file.toStdString();

            const QRect tabRect = tabs->tabBar()->tabRect(i);
            // The tab must be at least as wide as its text without the ampersand.
            EXPECT_GE(tabRect.width(),
                      tabs->tabBar()->fontMetrics().horizontalAdvance(shownText(tabs->tabText(i))))
                << "tab " << i << " in " << code;
            for (QLabel* label : tabs->widget(i)->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                // TextShowMnemonic measures the text as shown, without the ampersand. The label's
                // size is mapped to window coordinates and must lie inside the window, so a label
                // pushed past the fixed size fails even if it is wide enough.
                const QRect room = label->contentsRect().marginsRemoved(label->contentsMargins());
                const QSize needed =
                    label->fontMetrics().size(Qt::TextSingleLine | Qt::TextShowMnemonic, label->text());
                EXPECT_LE(needed.width(), room.width())
                    << label->objectName().toStdString() << " in " << code;
                EXPECT_LE(needed.height(), room.height())
                    << label->objectName().toStdString() << " in " << code;
                EXPECT_TRUE(w->rect().contains(QRect(label->mapTo(w.get(), QPoint(0, 0)), label->size())))
                    << label->objectName().toStdString();
            }
        }
        // The header label.
        EXPECT_LE(w->ToolBarLabel->fontMetrics().horizontalAdvance(w->ToolBarLabel->text()),
                  w->ToolBarLabel->width());
    }
}

// Every text of the window whole, and inside the window: labels, the header, the date edits.
void expectTextsWhole(TtfVellumo& w, const std::string& what) {
    // Checks every label of the window, not one tab, including labels on pages out of the bar that
    // are visible.
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QSize needed =
            label->fontMetrics().size(Qt::TextSingleLine | Qt::TextShowMnemonic, label->text());
        EXPECT_LE(needed.width(), label->contentsRect().width()) << label->objectName().toStdString() << what;
        EXPECT_LE(needed.height(), label->contentsRect().height())
            << label->objectName().toStdString() << what;
        EXPECT_TRUE(w.rect().contains(QRect(label->mapTo(&w, QPoint(0, 0)), label->size())))
            << label->objectName().toStdString() << what;
    }
    for (QDateEdit* edit : {w.dePostsFrom, w.dePostsTo}) {
        // The text of a date edit is drawn by its inner line edit. That text must fit the line
        // edit's content width, or the date shows cut off.
        const QLineEdit* text = edit->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->contentsRect().width())
            << edit->objectName().toStdString() << what;
    }
}

// A font the platform theme sets (as qt6ct does: DejaVu Sans, 16 pt) and a font a style sheet sets:
// every control grows with it, the header's text stays white on its blue.
TEST(Pictures, ThemeFontAndStyleSheetFont) {
    const QFont normalFont = QApplication::font();
    // Puts the application's font and style sheet back even when an ASSERT returns early, so later
    // tests start from the normal look.
    const auto restore = qScopeGuard([&] {
        QApplication::setFont(normalFont);
        qApp->setStyleSheet(QString());
    });
    for (const char* code : {"en", "de"}) {
        // The status lines of every tab alike, also in the system's small font.
        auto plain = makeWindow(code);
        // In the normal font, the status lines of the document and index tabs have the same pixel
        // size as the settings tab's.
        for (const QLabel* line : {plain->laCreateWordDocument, plain->laProgressIndex})
            EXPECT_EQ(QFontInfo(line->font()).pixelSize(), QFontInfo(plain->laProgress->font()).pixelSize())
                << line->objectName().toStdString();
        // A 16 pt application font stands for a font set by the platform theme. Both the status
        // line and the header must grow beyond their usual 14 and 20 pixels.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 16));
        auto themed = makeWindow(code);
        themed->tabControlVellumo->setCurrentWidget(themed->tabConfiguration);
        QCoreApplication::processEvents();
        ASSERT_TRUE(
            themed->grab().save(QStringLiteral("%1/theme-font-%2.png").arg(VELLUMO_PICTURES_DIR, code)));
        expectTextsWhole(*themed, std::string(" (theme font, ") + code + ")");
        EXPECT_GT(QFontInfo(themed->laProgress->font()).pixelSize(), 14); // grown with the font
        EXPECT_GT(QFontInfo(themed->ToolBarLabel->font()).pixelSize(), 20);
        // The font is reset before the style-sheet step, so only the style sheet enlarges the next
        // window.
        QApplication::setFont(normalFont);

        qApp->setStyleSheet(QStringLiteral("* { font-size: 17pt }"));
        auto styled = makeWindow(code);
        QCoreApplication::processEvents();
        const QImage picture = styled->grab().toImage();
        ASSERT_TRUE(
            picture.save(QStringLiteral("%1/style-sheet-font-%2.png").arg(VELLUMO_PICTURES_DIR, code)));
        expectTextsWhole(*styled, std::string(" (style-sheet font, ") + code + ")");
        // The header's text: light pixels on the header's blue.
        const QRect header(styled->ToolBarLabel->mapTo(styled.get(), QPoint(0, 0)),
                           styled->ToolBarLabel->size());
        // Counts light pixels (lightness above 200) inside the header label's area of the grabbed
        // picture. More than 50 shows that white text is still drawn on the header.
        int light = 0;
        for (int y = header.top(); y <= header.bottom(); ++y)
            for (int x = header.left(); x <= header.right(); ++x)
                light += picture.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        EXPECT_GT(light, 50) << code;
        // The font reaches every label: the status lines are as large as the body, the header larger,
        // and the blog's field keeps room for an address.
        const int body = QFontInfo(styled->font()).pixelSize();
        for (const QLabel* line : {styled->laProgress, styled->laCreateWordDocument, styled->laProgressIndex})
            EXPECT_GE(QFontInfo(line->font()).pixelSize(), body) << line->objectName().toStdString() << code;
        // The header must be at least a quarter larger than the body text. With a 23-pixel body,
        // 23 * 5 / 4 in integer division asks for 28 pixels.
        EXPECT_GE(QFontInfo(styled->ToolBarLabel->font()).pixelSize(), body * 5 / 4) << code;
        // The blog field must be wide enough to show a sample blog name in the enlarged font.
        EXPECT_GE(styled->teBlogPrefix->width(), styled->teBlogPrefix->fontMetrics().horizontalAdvance(
                                                     QStringLiteral("vellumo-sample.tumblr")))
            << code;
        styled->tabControlVellumo->setCurrentWidget(styled->tabWordDocument);
        QCoreApplication::processEvents();
        ASSERT_TRUE(styled->grab().save(
            QStringLiteral("%1/style-sheet-font-document-%2.png").arg(VELLUMO_PICTURES_DIR, code)));
        expectTextsWhole(*styled, std::string(" (style-sheet font, document tab, ") + code + ")");
        // The style sheet is cleared for each language as well as by the guard, so the "de" pass
        // starts without it.
        qApp->setStyleSheet(QString());
    }
}

// A larger system font: the window grows as far as its texts need; a dark palette: the icons' outlines
// take its light text colour.
TEST(Pictures, LargerFontAndDarkPalette) {
    const QFont normalFont = QApplication::font();
    const QPalette normalPalette = QApplication::palette();
    // Restores the font and the palette even when an ASSERT returns early.
    const auto restore = qScopeGuard([&] {
        QApplication::setFont(normalFont);
        QApplication::setPalette(normalPalette);
    });
    // A German window in the normal font still has the fixed 507 by 405 size, which the
    // larger-font checks compare against.
    const QSize normalSize = makeWindow("de")->size();
    EXPECT_EQ(normalSize, QSize(507, 405));

    QFont large = normalFont;
    // Scales the point size by 1.6: for example, 9 pt becomes 14.4 pt. The window may grow beyond
    // its normal size but never shrink below it.
    large.setPointSizeF(normalFont.pointSizeF() * 1.6);
    QApplication::setFont(large);
    for (const char* code : {"en", "de"}) {
        auto w = makeWindow(code);
        EXPECT_GE(w->width(), 507);
        EXPECT_GE(w->height(), 405);
        ASSERT_TRUE(w->grab().save(QStringLiteral("%1/large-font-%2.png").arg(VELLUMO_PICTURES_DIR, code)));
        // Only the settings tab's labels are checked for width here.
        for (QLabel* label : w->tabConfiguration->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            const QSize needed =
                label->fontMetrics().size(Qt::TextSingleLine | Qt::TextShowMnemonic, label->text());
            EXPECT_LE(needed.width(), label->contentsRect().width())
                << label->objectName().toStdString() << code;
        }
        for (QDateEdit* edit : {w->dePostsFrom, w->dePostsTo}) {
            const QLineEdit* text = edit->findChild<QLineEdit*>();
            ASSERT_NE(text, nullptr);
            EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->contentsRect().width())
                << edit->objectName().toStdString() << code;
        }
    }
    QApplication::setFont(normalFont);

    // A dark palette: near-black window, base and button colours, with light grey for every text
    // role.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::Button, QColor(0x20, 0x20, 0x20));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    auto w = makeWindow("en");
    ASSERT_TRUE(w->grab().save(QStringLiteral("%1/dark-palette-en.png").arg(VELLUMO_PICTURES_DIR)));
    // The magnifier's outline: light pixels on the dark button, as many as dark ones on a light palette.
    const QImage icon = w->sbSearch->icon().pixmap(32, 32).toImage();
    int light = 0;
    // Counts opaque pixels that are light and nearly grey (saturation below 40). A tinted or dark
    // outline would not count.
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (const QColor c = icon.pixelColor(x, y);
                c.alpha() > 200 && c.lightness() > 200 && c.saturation() < 40)
                ++light;
    EXPECT_GT(light, 60);
    QApplication::setPalette(normalPalette);
    // With the normal palette back, the same icon must show at least as many dark opaque pixels,
    // so the outline follows the palette's text colour both ways.
    const QImage lightIcon = makeWindow("en")->sbSearch->icon().pixmap(32, 32).toImage();
    int darkOutline = 0;
    for (int y = 0; y < lightIcon.height(); ++y)
        for (int x = 0; x < lightIcon.width(); ++x)
            if (const QColor c = lightIcon.pixelColor(x, y); c.alpha() > 200 && c.lightness() < 80)
                ++darkOutline;
    EXPECT_GT(darkOutline, 60);
}

} // namespace
