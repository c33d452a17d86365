// The main window: its controls, the working set and the handlers of the user's actions.
#pragma once

#include "appoptions.h"
#include "busystate.h"
#include "collect/collectionrun.h"
#include "collect/contentfile.h"
#include "collect/httpclient.h"
#include "collect/postcollector.h"
#include "collect/postpages.h"
#include "dialogs.h"
#include "language.h"
#include "util/clock.h"
#include "util/servicesettings.h"
#include "worddoc/documentrun.h"
#include "worddoc/picturesource.h"
#include "wordindex/wordindex.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QCloseEvent;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class NewestFirstLines;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class QToolButton;

class TtfVellumo : public QWidget {
    Q_OBJECT

public:
    using Options = TtfVellumoOptions;

    explicit TtfVellumo(Options options = Options(), QWidget* parent = nullptr);
    ~TtfVellumo() override;

    // Shown through the current translation table.
    QString translate(const QString& english) const { return language.translate(english); }
    const Language& currentLanguage() const { return language; }
    const ServiceSettings& serviceSettings() const { return options_.service; }
    const Clock& clock() const { return *options_.clock; }
    BusyState& busy() { return busy_; }
    // Shows the content or index tab, which no action of the user reaches.
    void showHiddenTab(QWidget* tab);
    // The blog's name in the blog field (a pasted address gives the name it holds; a blog's own domain
    // the name the service gave for it, once asked). As typed where it names no blog.
    QString blogName() const;

    // Working set.
    PostPages fListOfJSONValue; // the collected pages, kept serialised
    int32_t fCountOfPosts = 0;
    Json blogInfo_; // the service's information on the blog last collected, for the title page
    // A blog's own domain last collected and the blog's name the service gave for it.
    QString namedDomain_, domainName_;
    WordIndex fLetterList;

    // File dialogs.
    const FileDialogSpec sdRawDataSave{QStringLiteral("save shown contents of blog"),
                                       QStringLiteral("Json-Dateien (*.json)|*.json|Alle Dateien (*.*)|*.*"),
                                       QStringLiteral("json")};
    const FileDialogSpec odRawDataLoad{QStringLiteral("load saved contents of blog"), sdRawDataSave.filter,
                                       QStringLiteral("json")};
    const FileDialogSpec sdIndexOfWordsSave{
        QStringLiteral("save word statistics"),
        QStringLiteral("Text-Dateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*"), QStringLiteral("txt")};
    // Its title is set before each use.
    FileDialogSpec sdWordDocumentSave{QString(),
                                      QStringLiteral("Word-Dateien (*.docx)|*.docx|Alle Dateien (*.*)|*.*"),
                                      QStringLiteral("docx")};

public slots:
    void teBlogPrefixChangeTracking();
    void sbSearchClick();
    void sbRawDataSaveClick();
    void sbRawDataClearClick();
    void spRawDataLoadClick();
    void sbSaveWordDocumentClick();
    void sbIndexOfWordsCreateClick();
    void sbIndexOfWordSaveClick();
    void sbIndexOfWordsClearClick();
    // The About box: name, version, licence and where the posts come from.
    void showAbout();

public:
    // Builds the document of the collected posts into `filePath` and reports the result.
    void createWordDocument(const QString& filePath);
    // The content memo's text as collected or loaded (the widget shows it).
    QString rawDataText() const;
    // Bytes the content's text takes as it is kept (compressed).
    std::size_t rawDataStoredBytes() const;
    // Characters of the content's text (without making it).
    qsizetype rawDataLength() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void fitToTexts(); // the window's size: its own, or larger where its texts need more
    // The header, the progress line and the edits sized from the window's font, then fitToTexts.
    void sizeFromFont();
    void paintIcons(); // the buttons' icons in the palette's colours
    void buildControls();
    QWidget* buildSettingsTab();
    QWidget* buildWordDocumentTab();
    QWidget* buildContentTab();
    QWidget* buildIndexTab();
    QLabel* addLabel(QWidget* parent, const char* objectName, const QString& englishText);
    QToolButton* addIconButton(QWidget* parent, const char* objectName, const QString& icon);
    // Shows every control text through the current table.
    void applyTexts();
    // Lets the window repaint and answer; raises Cancelled once the window was asked to close.
    void processEventsOrStop();
    // Closes the window when it was asked to during the action that has just ended.
    bool closeIfAsked();
    // Shows the log lines of the running build not shown yet (oldest first): `now`, or when the log
    // was last shown logIntervalMs ago.
    void flushWordLog(bool now);
    static constexpr int logIntervalMs = 250;
    QElapsedTimer sinceLogShown_;
    NewestFirstLines* wordLog() const;
    // One step more on the bar; steps are shown when the window next answers, at most every
    // progressIntervalMs (a bar repaints on the spot whenever its value changes what it shows).
    void stepProgress(QProgressBar* bar);
    // Shows the steps not shown yet: `now`, or when they were last shown progressIntervalMs ago.
    void flushProgress(bool now = true);
    static constexpr int progressIntervalMs = 100;
    QElapsedTimer sinceProgressShown_;
    Translate translator() const; // through the current table
    CollectionRun collectionRun();
    DocumentRun documentRun();
    // An error's message in the interface language.
    QString errorText(const std::exception& error) const;
    void appendRawData(const QString& text);
    void clearRawData();
    bool rawDataIsEmpty() const;
    void setRawDataText(const QString& text);
    void setRawData(ContentText content); // the same, kept as it is
    bool memoShown() const;
    void showRawDataIfShown();

    Options options_;
    Language language;
    BusyState busy_;
    HttpClient http_;
    // The encoding of the file the memo's text was loaded from; nothing when it did not come from one.
    std::optional<TextEncoding> rawDataEncoding_;
    // The content memo's text, line ends as "\n": what is saved, whatever the widget makes of it
    // (kept compressed: a blog's formatted pages would otherwise be the most the window holds).
    ContentText rawData_;
    bool memoStale_ = false; // the widget does not show the memo's text yet
    bool closeWhenIdle_ = false;
    Cancellation cancellation_;     // requested when the window is closed during a long action
    bool collecting_ = false;       // a collection runs (the magnifier then asks whether to stop it)
    bool showingHiddenTab_ = false; // the program itself shows a hidden tab
    QPointer<QWidget> shownTab_;    // the tab shown last
    // Takes a hidden page out of the tab bar again (it stays a child of the tab widget's stack).
    void hideTab(QWidget* tab);
    // Says how a long action ended: to a screen reader, through the notice, which the accessibility
    // bus reports as a notification shown (what Orca speaks, whichever control has the focus).
    void announce(const QString& text);
    // The document button: enabled while there are posts to write (and no long action runs), else
    // disabled with a tooltip that says why.
    void showWhetherThereArePosts();
    bool stopKeeping_ = false; // the user stopped the collection, keeping what it had
    static constexpr int eventIntervalMs = 20;
    // The collection's progress: shown at most every loadRepaintIntervalMs, or `now`.
    void showLoadProgress(bool now);
    static constexpr int loadRepaintIntervalMs = 100;
    static constexpr int statusRepaintIntervalMs = 250; // the index's status line
    std::optional<int> pendingLoadValue_;
    std::optional<QString> pendingLoadText_;
    QElapsedTimer sinceLoadShown_;
    QElapsedTimer sinceEvents_; // since long actions last let the event loop run
    QStringList pendingWordLog_;
    QProgressBar* steppedBar_ = nullptr;
    int pendingSteps_ = 0;
    // Controls whose text is an English original shown translated.
    std::vector<std::pair<QLabel*, QString>> translatedLabels_;
    std::vector<std::pair<QWidget*, QString>> translatedTabs_;  // every page, in its order, with its name
    std::vector<std::pair<QToolButton*, QString>> iconButtons_; // each with its icon's name
    // Controls and the English original of their accessible name (and, for icon buttons, tooltip).
    std::vector<std::pair<QWidget*, QString>> accessibleNames_;

public:
    QWidget* HeaderToolBar = nullptr;
    QToolButton* sbAbout = nullptr;
    QLabel* ToolBarLabel = nullptr;
    QTabWidget* tabControlVellumo = nullptr;
    QWidget* tabConfiguration = nullptr;
    QWidget* tabWordDocument = nullptr;
    QWidget* tabRawData = nullptr;
    QWidget* tabIndexOfWords = nullptr;

    QLabel* blog = nullptr;
    QLineEdit* teBlogPrefix = nullptr;
    QLabel* laBlogSuffix = nullptr;
    QLabel* laPostCountRequest = nullptr;
    QLineEdit* tePostCountRequest = nullptr;
    QLabel* laPostsFrom = nullptr;
    QDateEdit* dePostsFrom = nullptr;
    QLabel* laPostsTo = nullptr;
    QDateEdit* dePostsTo = nullptr;
    QLabel* laPictureWidth = nullptr;
    QLineEdit* tePictureWidth = nullptr;
    QWidget* paConfigurationButtons = nullptr;
    QLabel* laProgress = nullptr;
    QToolButton* sbSearch = nullptr;
    QProgressBar* pgbLoad = nullptr;

    QListView* lbWordLog = nullptr; // the lines of NewestFirstLines
    QWidget* paWordDocumentButtons = nullptr;
    QLabel* laCreateWordDocument = nullptr;
    QToolButton* sbSaveWordDocument = nullptr;
    QProgressBar* pgWordDocument = nullptr;

    QPlainTextEdit* meRawData = nullptr;
    QWidget* paContentButtons = nullptr;
    QToolButton* sbRawDataSave = nullptr;
    QToolButton* sbRawDataClear = nullptr;
    QToolButton* spRawDataLoad = nullptr;
    QLabel* laProgressIndex = nullptr;
    QToolButton* sbIndexOfWordsCreate = nullptr;
    QProgressBar* pgIndexOfWords = nullptr;

    QListWidget* lbIndexOfWords = nullptr;
    QWidget* paIndexOfWordsButtons = nullptr;
    QToolButton* sbIndexOfWordSave = nullptr;
    QToolButton* sbIndexOfWordsClear = nullptr;
    // How the last long action ended, for a screen reader: a notification without room on the screen
    // (the status lines show the same).
    QLabel* laNotice = nullptr;
};

// The single main window of the running program.
extern TtfVellumo* tfVellumo;
