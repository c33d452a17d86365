#include "vellumomain.h"

#include "collect/blogaddress.h"
#include "collect/serviceclient.h"
#include "newestfirstlines.h"
#include "util/textformat.h"
#include "util/version.h"
#include "wincursorservice.h"
#include "worddoc/documentrun.h"
#include "wordindex/indexrun.h"

#include <QAccessibleWidget>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

TtfVellumo* tfVellumo = nullptr;

namespace {

// A label as a screen reader is to take it: the progress labels are status lines (the bus reports them
// as a status bar), so that it may follow what they say; the notice is a notification, which it speaks
// as it is shown. Their name is their text.
class LabelAccessible : public QAccessibleWidget {
public:
    LabelAccessible(QWidget* label, QAccessible::Role role) : QAccessibleWidget(label, role) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

constexpr const char* statusLineProperty = "vellumoStatusLine";
constexpr const char* noticeProperty = "vellumoNotice";

QAccessibleInterface* statusLines(const QString& key, QObject* object) {
    if (key != QLatin1String("QLabel") || !object)
        return nullptr;
    if (object->property(statusLineProperty).toBool())
        return new LabelAccessible(static_cast<QWidget*>(object), QAccessible::StatusBar);
    if (object->property(noticeProperty).toBool())
        return new LabelAccessible(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

// A date edit that takes one Tab stop: Tab leaves it instead of moving to its next part (the arrow
// keys and the calendar still reach every part).
class DateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    // A date is typed as the field shows it, or as yyyy-mm-dd whatever it shows; a separator typed
    // moves to the field's next part, never out of the field.
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        const bool typed =
            text.size() == 1 && text[0].isPrint() && !(event->modifiers() & Qt::ControlModifier);
        typed_ = typed ? (typed_ + text).right(10) : QString();
        separator_ = typed && !text[0].isDigit();
        QDateEdit::keyPressEvent(event);
        separator_ = false;
        // The whole date typed: taken as it was typed, whatever the parts made of it on the way.
        static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        QDate date;
        if (iso.match(typed_).hasMatch())
            date = QDate::fromString(typed_, Qt::ISODate);
        else if (typed_.size() == displayFormat().size())
            date = QDate::fromString(typed_, displayFormat());
        if (date.isValid() && date >= minimumDate() && date <= maximumDate()) {
            setDate(date);
            typed_.clear();
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        typed_.clear();
        QDateEdit::focusInEvent(event);
    }
    // Tab leaves the field (to the next control, as everywhere); a separator typed moves between its
    // parts and stays in it at the first or last.
    bool focusNextPrevChild(bool next) override {
        if (!separator_)
            return QWidget::focusNextPrevChild(next);
        const int section = currentSectionIndex() + (next ? 1 : -1);
        return section < 0 || section >= sectionCount() || QDateEdit::focusNextPrevChild(next);
    }

private:
    QString typed_;          // the last characters typed, for a date typed whole
    bool separator_ = false; // a separator is being typed
};

// The text with a mnemonic (an Alt+letter) on the first word's letter not in `used`, else on any such
// letter; ampersands of the text itself stay ampersands.
QString withMnemonic(const QString& text, QString& used) {
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    const auto free = [&](qsizetype i) {
        return escaped[i].isLetter() && !used.contains(escaped[i].toLower()) && escaped[i] != u'&' &&
               (i == 0 || escaped[i - 1] != u'&');
    };
    for (const bool wordStartsOnly : {true, false})
        for (qsizetype i = 0; i < escaped.size(); ++i)
            if (free(i) && (!wordStartsOnly || i == 0 || !escaped[i - 1].isLetterOrNumber())) {
                used += escaped[i].toLower();
                return escaped.insert(i, u'&');
            }
    return escaped;
}

constexpr int clientWidth = 507;
constexpr int clientHeight = 405;
constexpr int panelHeight = 50;

// The icon drawn with its outlines in `ink`, the palette's colour of text on buttons, so that it
// shows on a light and a dark palette alike.
QIcon svgIcon(const QString& name, const QColor& ink) {
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    svg.replace("#2b2b2b", ink.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (int side : {32, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QWidget* addPanel(QWidget* parent, const char* objectName) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(objectName));
    panel->setFixedHeight(panelHeight);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return panel;
}

QProgressBar* addProgressBar(QWidget* parent, const char* objectName) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(objectName));
    bar->setFixedHeight(panelHeight);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

QListWidget* addListBox(QWidget* parent, const char* objectName) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(objectName));
    list->setUniformItemSizes(true);
    return list;
}

// A bar with nothing to count stays empty (a range of zero width would show Qt's busy stripes).
void setProgressRange(QProgressBar* bar, int min, int max) {
    if (max > min)
        bar->setRange(min, max);
    else
        bar->setRange(0, 1);
    bar->setValue(bar->minimum());
}

QVBoxLayout* tabColumn(QWidget* tab) {
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

TtfVellumo::TtfVellumo(Options options, QWidget* parent)
    : QWidget(parent), fLetterList(options.collationLocale), options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = std::make_shared<SystemClock>();
    static const bool statusLinesKnown = [] {
        QAccessible::installFactory(statusLines);
        return true;
    }();
    Q_UNUSED(statusLinesKnown);
    setObjectName(QStringLiteral("tfVellumo"));
    setWindowTitle(QStringLiteral("vellumo"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.vellumo.Vellumo.svg")));
    http_.setCancellation(&cancellation_);
    buildControls();
    for (QLabel* status : {laProgress, laCreateWordDocument, laProgressIndex})
        status->setProperty(statusLineProperty, true);
    laNotice->setProperty(noticeProperty, true);
    FormCreate();
    sizeFromFont();
}

void TtfVellumo::sizeFromFont() {
    // Sizes that follow the window's font (a theme's, a style sheet's): never below the window's own.
    const int pixels = QFontInfo(font()).pixelSize();
    // The header's size through its own style sheet: an application's style sheet that sets every
    // widget's font would otherwise make it as small as the body.
    QFont header = font();
    header.setPixelSize(std::max(20, pixels * 3 / 2));
    ToolBarLabel->setStyleSheet(QStringLiteral("color: white; font-size: %1px").arg(header.pixelSize()));
    sbAbout->setStyleSheet(
        QStringLiteral("QToolButton { color: white; font-size: %1px; }").arg(header.pixelSize()));
    const int headerHeight = std::max(48, QFontMetrics(header).height() + 16);
    HeaderToolBar->setFixedHeight(headerHeight);
    sbAbout->setFixedSize(headerHeight, headerHeight);
    QFont status = font();
    status.setPixelSize(std::max(14, pixels));
    for (QLabel* line : {laProgress, laCreateWordDocument, laProgressIndex}) // the status lines alike
        line->setFont(status);
    // Room for a blog's address in its field, whatever the font.
    teBlogPrefix->setMinimumWidth(teBlogPrefix->fontMetrics().averageCharWidth() * 24);
    for (QLineEdit* edit : {tePostCountRequest, tePictureWidth}) // room for six digits
        edit->setFixedWidth(
            std::max(64, edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16));
    for (QDateEdit* edit : {dePostsFrom, dePostsTo}) { // the whole date
        edit->setMinimumWidth(0);
        edit->setMaximumWidth(QWIDGETSIZE_MAX);
        edit->setFixedWidth(std::max(130, edit->sizeHint().width()));
    }
    fitToTexts();
}

void TtfVellumo::fitToTexts() {
    // The window's size, grown as far as its texts need (a larger system font), never below its own.
    setFixedSize(QSize(clientWidth, clientHeight).expandedTo(minimumSizeHint()));
}

void TtfVellumo::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintIcons();
    else if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        sizeFromFont();
}

void TtfVellumo::showEvent(QShowEvent* event) {
    // Shown, every control is polished: a style sheet's font is in place.
    sizeFromFont();
    QWidget::showEvent(event);
}

void TtfVellumo::paintIcons() {
    const QColor ink = palette().color(QPalette::ButtonText);
    for (const auto& [button, name] : iconButtons_)
        button->setIcon(svgIcon(name, ink));
}

void TtfVellumo::showAbout() {
    Dialogs::about(
        this, translate(QStringLiteral("about vellumo")),
        QStringLiteral("<h3>vellumo %1</h3><p>%2</p><p>%3</p><p>%4</p>")
            .arg(QStringLiteral(VELLUMO_VERSION),
                 translate(QStringLiteral("Turns the posts of a Tumblr blog into a Word document.")),
                 formatText(translate(QStringLiteral("The posts come from the blog service's API at %s; "
                                                     "they belong to their authors.")),
                            {options_.service.apiHost.toHtmlEscaped()}),
                 translate(QStringLiteral("Free software under the MIT licence."))));
}

TtfVellumo::~TtfVellumo() {
    if (tfVellumo == this)
        tfVellumo = nullptr;
}

void TtfVellumo::FormCreate() {
    language.useEnglishTable();
    applyTexts();
    // The content and index tabs are shown by no action of the user: their pages are taken out of
    // the tab bar, so that neither a key, a click nor a screen reader is offered them (a tab merely
    // made invisible is still listed on the accessibility bus). The program itself shows them through
    // showHiddenTab.
    for (QWidget* tab : {tabRawData, tabIndexOfWords})
        hideTab(tab);
    language.chooseLanguage(options_.osLanguageCode.value_or(getOSLanguageCode()));
    applyTexts();
    ToolBarLabel->setText(translate(QStringLiteral("vellumo")));
    tabControlVellumo->setCurrentWidget(tabConfiguration);
    teBlogPrefix->setFocus(); // where a user begins
    fListOfJSONValue.clear();
}

void TtfVellumo::teBlogPrefixChangeTracking() {
    const std::optional<BlogAddress> address =
        blogAddressOf(teBlogPrefix->text(), options_.service.blogSuffix);
    laBlogSuffix->setText(address && address->name.isEmpty() ? address->domain
                                                             : blogName() + options_.service.blogSuffix);
}

void TtfVellumo::applyTexts() {
    // Labels of edits and the tabs the user reaches carry a mnemonic each (Alt+letter).
    QString used;
    for (const auto& [page, english] : translatedTabs_) {
        const int index = tabControlVellumo->indexOf(page);
        if (index < 0)
            continue; // a hidden page: named when it is shown
        const bool reachable = page == tabConfiguration || page == tabWordDocument;
        tabControlVellumo->setTabText(
            index, reachable ? withMnemonic(translate(english), used)
                             : QString(translate(english)).replace(u'&', QStringLiteral("&&")));
    }
    for (const auto& [label, english] : translatedLabels_)
        label->setText(label->buddy() ? withMnemonic(translate(english), used) : translate(english));
    for (const auto& [control, english] : accessibleNames_) {
        control->setAccessibleName(translate(english));
        if (qobject_cast<QToolButton*>(control))
            control->setToolTip(translate(english)); // an icon alone says nothing
    }
    const QString dateFormat =
        language.tableName() == u"DE" ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("yyyy-MM-dd");
    dePostsFrom->setDisplayFormat(dateFormat);
    dePostsTo->setDisplayFormat(dateFormat);
    showWhetherThereArePosts();
}

QLabel* TtfVellumo::addLabel(QWidget* parent, const char* objectName, const QString& englishText) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    if (!englishText.isEmpty())
        translatedLabels_.emplace_back(label, englishText);
    return label;
}

QToolButton* TtfVellumo::addIconButton(QWidget* parent, const char* objectName, const QString& icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    iconButtons_.emplace_back(button, icon);
    button->setIcon(svgIcon(icon, palette().color(QPalette::ButtonText)));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(panelHeight, panelHeight);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

void TtfVellumo::buildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    HeaderToolBar = new QWidget(this);
    HeaderToolBar->setObjectName(QStringLiteral("HeaderToolBar"));
    HeaderToolBar->setFixedHeight(48);
    HeaderToolBar->setAutoFillBackground(true);
    QPalette headerPalette = HeaderToolBar->palette();
    headerPalette.setColor(QPalette::Window, QColor(0x35, 0x46, 0x5c));
    headerPalette.setColor(QPalette::WindowText, Qt::white);
    HeaderToolBar->setPalette(headerPalette);
    auto* headerRow = new QHBoxLayout(HeaderToolBar);
    headerRow->setContentsMargins(0, 0, 0, 0);
    ToolBarLabel = addLabel(HeaderToolBar, "ToolBarLabel", QString());
    // White on the header's blue, also where a style sheet sets the texts' colour (sizeFromFont).
    ToolBarLabel->setAlignment(Qt::AlignCenter);
    headerRow->addSpacing(48);
    headerRow->addWidget(ToolBarLabel, 1);
    // The About box, from the header and with F1.
    sbAbout = new QToolButton(HeaderToolBar);
    sbAbout->setObjectName(QStringLiteral("sbAbout"));
    sbAbout->setText(QStringLiteral("?"));
    sbAbout->setFixedSize(48, 48);
    sbAbout->setAutoRaise(true);
    sbAbout->setPalette(headerPalette);
    headerRow->addWidget(sbAbout);
    column->addWidget(HeaderToolBar);

    laNotice = new QLabel(this);
    laNotice->setObjectName(QStringLiteral("laNotice"));
    laNotice->setGeometry(0, 0, 0, 0); // no room on the screen: the status lines show what it says
    laNotice->hide();

    tabControlVellumo = new QTabWidget(this);
    tabControlVellumo->setObjectName(QStringLiteral("tabControlVellumo"));
    tabControlVellumo->setTabPosition(QTabWidget::North);
    tabControlVellumo->setDocumentMode(true);
    tabControlVellumo->tabBar()->setExpanding(true);
    tabControlVellumo->setStyleSheet(QStringLiteral("QTabBar::tab { height: 49px; padding: 0 14px; }"));
    column->addWidget(tabControlVellumo, 1);

    tabConfiguration = buildSettingsTab();
    tabWordDocument = buildWordDocumentTab();
    tabRawData = buildContentTab();
    tabIndexOfWords = buildIndexTab();
    const std::pair<QWidget*, QString> tabs[] = {{tabConfiguration, QStringLiteral("settings")},
                                                 {tabWordDocument, QStringLiteral("word-document")},
                                                 {tabRawData, QStringLiteral("content (json)")},
                                                 {tabIndexOfWords, QStringLiteral("index of words")}};
    for (const auto& [tab, english] : tabs) {
        translatedTabs_.emplace_back(tab, english);
        tabControlVellumo->addTab(tab, english);
    }
    tabControlVellumo->tabBar()->setUsesScrollButtons(false); // two tabs always fit

    // What a screen reader announces for each control; the edits are also named by their labels.
    accessibleNames_ = {{teBlogPrefix, QStringLiteral("blog")},
                        {tePostCountRequest, QStringLiteral("load n-th latest posts (0: all)")},
                        {dePostsFrom, QStringLiteral("load posts from")},
                        {dePostsTo, QStringLiteral("load posts to")},
                        {tePictureWidth, QStringLiteral("width of picture [cm]")},
                        {sbSearch, QStringLiteral("collect posts")},
                        {pgbLoad, QStringLiteral("progress of the collection")},
                        {lbWordLog, QStringLiteral("log of the word document")},
                        {sbSaveWordDocument, QStringLiteral("create word document")},
                        {pgWordDocument, QStringLiteral("progress of the word document")},
                        {meRawData, QStringLiteral("contents of the blog (json)")},
                        {sbRawDataSave, QStringLiteral("save contents")},
                        {sbRawDataClear, QStringLiteral("clear contents")},
                        {spRawDataLoad, QStringLiteral("load contents")},
                        {sbIndexOfWordsCreate, QStringLiteral("create index of words")},
                        {pgIndexOfWords, QStringLiteral("progress of the index of words")},
                        {lbIndexOfWords, QStringLiteral("statistics of the index of words")},
                        {sbIndexOfWordSave, QStringLiteral("save index of words")},
                        {sbIndexOfWordsClear, QStringLiteral("clear index of words")},
                        {sbAbout, QStringLiteral("about vellumo")}};
    blog->setBuddy(teBlogPrefix);
    laPostCountRequest->setBuddy(tePostCountRequest);
    laPostsFrom->setBuddy(dePostsFrom);
    laPostsTo->setBuddy(dePostsTo);
    laPictureWidth->setBuddy(tePictureWidth);

    // Long actions: while one runs, no other may start and the working set may not change.
    for (QWidget* control : std::initializer_list<QWidget*>{sbSearch, sbSaveWordDocument, sbRawDataClear,
                                                            spRawDataLoad, sbIndexOfWordsCreate})
        busy_.guard(control);
    busy_.onIdle([this] { showWhetherThereArePosts(); });
    connect(tabControlVellumo, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget* shown = tabControlVellumo->widget(index);
        const QPointer<QWidget> left = shownTab_;
        shownTab_ = shown;
        // A hidden page the program showed goes out of the bar again once another tab is chosen.
        if (!showingHiddenTab_ && left && left != shown && (left == tabRawData || left == tabIndexOfWords))
            hideTab(left);
        showRawDataIfShown();
    });
    connect(sbSearch, &QToolButton::clicked, this, &TtfVellumo::sbSearchClick);
    // Enter in the blog's field presses the magnifier; Ctrl+Q closes the window as its close button
    // does.
    connect(teBlogPrefix, &QLineEdit::returnPressed, this, [this] {
        if (sbSearch->isEnabled())
            sbSearchClick();
    });
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &TtfVellumo::showAbout);
    connect(sbAbout, &QToolButton::clicked, this, &TtfVellumo::showAbout);
    connect(sbRawDataSave, &QToolButton::clicked, this, &TtfVellumo::sbRawDataSaveClick);
    connect(sbRawDataClear, &QToolButton::clicked, this, &TtfVellumo::sbRawDataClearClick);
    connect(spRawDataLoad, &QToolButton::clicked, this, &TtfVellumo::spRawDataLoadClick);
    connect(sbSaveWordDocument, &QToolButton::clicked, this, &TtfVellumo::sbSaveWordDocumentClick);
    connect(sbIndexOfWordsCreate, &QToolButton::clicked, this, &TtfVellumo::sbIndexOfWordsCreateClick);
    connect(sbIndexOfWordSave, &QToolButton::clicked, this, &TtfVellumo::sbIndexOfWordSaveClick);
    connect(sbIndexOfWordsClear, &QToolButton::clicked, this, &TtfVellumo::sbIndexOfWordsClearClick);
}

QWidget* TtfVellumo::buildSettingsTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("tabConfiguration"));
    auto* column = tabColumn(tab);

    auto* form = new QGridLayout;
    form->setContentsMargins(12, 10, 12, 6);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(4);
    form->setColumnStretch(1, 1);
    const auto caption = [&](const char* name, const QString& english, int row) {
        QLabel* label = addLabel(tab, name, english);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form->addWidget(label, row, 0);
        return label;
    };
    const auto narrowEdit = [&](const char* name, const QString& text) {
        auto* edit = new QLineEdit(text, tab);
        edit->setObjectName(QLatin1String(name));
        return edit; // its width: sizeFromFont
    };
    const auto dateEdit = [&](const char* name, QDate date) {
        auto* edit = new DateEdit(tab);
        edit->setObjectName(QLatin1String(name));
        edit->setCalendarPopup(true);
        edit->calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
        edit->setMinimumDate(QDate(1900, 1, 1));
        edit->setMaximumDate(QDate(9999, 12, 31));
        edit->setDate(date);
        // its width: sizeFromFont
        return edit;
    };

    blog = caption("blog", QStringLiteral("blog"), 0);
    teBlogPrefix = new QLineEdit(tab);
    teBlogPrefix->setObjectName(QStringLiteral("teBlogPrefix"));
    form->addWidget(teBlogPrefix, 0, 1);
    laBlogSuffix = addLabel(tab, "laBlogSuffix", QString());
    laBlogSuffix->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    laBlogSuffix->setText(options_.service.blogSuffix);
    form->addWidget(laBlogSuffix, 1, 1);
    connect(teBlogPrefix, &QLineEdit::textChanged, this, &TtfVellumo::teBlogPrefixChangeTracking);

    laPostCountRequest = caption("laPostCountRequest", QStringLiteral("load n-th latest posts (0: all)"), 2);
    tePostCountRequest = narrowEdit("tePostCountRequest", QStringLiteral("0"));
    form->addWidget(tePostCountRequest, 2, 1, Qt::AlignLeft);
    laPostsFrom = caption("laPostsFrom", QStringLiteral("load posts from"), 3);
    dePostsFrom = dateEdit("dePostsFrom", QDate(1970, 1, 1));
    form->addWidget(dePostsFrom, 3, 1, Qt::AlignLeft);
    laPostsTo = caption("laPostsTo", QStringLiteral("load posts to"), 4);
    dePostsTo = dateEdit("dePostsTo", QDate(2050, 12, 31));
    form->addWidget(dePostsTo, 4, 1, Qt::AlignLeft);
    laPictureWidth = caption("laPictureWidth", QStringLiteral("width of picture [cm]"), 5);
    tePictureWidth = narrowEdit("tePictureWidth", QStringLiteral("12"));
    form->addWidget(tePictureWidth, 5, 1, Qt::AlignLeft);
    column->addLayout(form);
    column->addStretch(1);

    paConfigurationButtons = addPanel(tab, "paConfigurationButtons");
    laProgress =
        addLabel(paConfigurationButtons, "laProgress", QStringLiteral("press magnifier to collect posts"));
    laProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    laProgress->setContentsMargins(8, 4, 8, 4);
    sbSearch = addIconButton(paConfigurationButtons, "sbSearch", QStringLiteral("magnifier"));
    paConfigurationButtons->layout()->addWidget(laProgress);
    paConfigurationButtons->layout()->addWidget(sbSearch);
    column->addWidget(paConfigurationButtons);
    pgbLoad = addProgressBar(tab, "pgbLoad");
    column->addWidget(pgbLoad);
    return tab;
}

QWidget* TtfVellumo::buildWordDocumentTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("tabWordDocument"));
    auto* column = tabColumn(tab);
    lbWordLog = new QListView(tab);
    lbWordLog->setObjectName(QStringLiteral("lbWordLog"));
    lbWordLog->setUniformItemSizes(true);
    lbWordLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbWordLog->setModel(new NewestFirstLines(lbWordLog));
    column->addWidget(lbWordLog, 1);
    paWordDocumentButtons = addPanel(tab, "paWordDocumentButtons");
    laCreateWordDocument = addLabel(paWordDocumentButtons, "laCreateWordDocument",
                                    QStringLiteral("press button to create word document"));
    laCreateWordDocument->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    laCreateWordDocument->setContentsMargins(8, 4, 8, 4);
    sbSaveWordDocument =
        addIconButton(paWordDocumentButtons, "sbSaveWordDocument", QStringLiteral("organizer"));
    paWordDocumentButtons->layout()->addWidget(laCreateWordDocument);
    paWordDocumentButtons->layout()->addWidget(sbSaveWordDocument);
    column->addWidget(paWordDocumentButtons);
    pgWordDocument = addProgressBar(tab, "pgWordDocument");
    column->addWidget(pgWordDocument);
    return tab;
}

QWidget* TtfVellumo::buildContentTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("tabRawData"));
    auto* column = tabColumn(tab);
    meRawData = new QPlainTextEdit(tab);
    meRawData->setObjectName(QStringLiteral("meRawData"));
    meRawData->setReadOnly(true);
    meRawData->setLineWrapMode(QPlainTextEdit::NoWrap);
    column->addWidget(meRawData, 1);
    paContentButtons = addPanel(tab, "paContentButtons");
    sbRawDataSave = addIconButton(paContentButtons, "sbRawDataSave", QStringLiteral("organizer"));
    sbRawDataClear = addIconButton(paContentButtons, "sbRawDataClear", QStringLiteral("trash"));
    spRawDataLoad = addIconButton(paContentButtons, "spRawDataLoad", QStringLiteral("uparrow"));
    spRawDataLoad->setVisible(false);
    laProgressIndex =
        addLabel(paContentButtons, "laProgressIndex", QStringLiteral("press magnifier to create index"));
    laProgressIndex->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    laProgressIndex->setContentsMargins(4, 4, 8, 4);
    sbIndexOfWordsCreate =
        addIconButton(paContentButtons, "sbIndexOfWordsCreate", QStringLiteral("magnifier"));
    for (QWidget* control : std::initializer_list<QWidget*>{sbRawDataSave, sbRawDataClear, spRawDataLoad,
                                                            laProgressIndex, sbIndexOfWordsCreate})
        paContentButtons->layout()->addWidget(control);
    column->addWidget(paContentButtons);
    pgIndexOfWords = addProgressBar(tab, "pgIndexOfWords");
    column->addWidget(pgIndexOfWords);
    return tab;
}

QWidget* TtfVellumo::buildIndexTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("tabIndexOfWords"));
    auto* column = tabColumn(tab);
    lbIndexOfWords = addListBox(tab, "lbIndexOfWords");
    column->addWidget(lbIndexOfWords, 1);
    paIndexOfWordsButtons = addPanel(tab, "paIndexOfWordsButtons");
    sbIndexOfWordSave =
        addIconButton(paIndexOfWordsButtons, "sbIndexOfWordSave", QStringLiteral("organizer"));
    sbIndexOfWordsClear =
        addIconButton(paIndexOfWordsButtons, "sbIndexOfWordsClear", QStringLiteral("trash"));
    paIndexOfWordsButtons->layout()->addWidget(sbIndexOfWordSave);
    paIndexOfWordsButtons->layout()->addWidget(sbIndexOfWordsClear);
    static_cast<QHBoxLayout*>(paIndexOfWordsButtons->layout())->addStretch(1);
    column->addWidget(paIndexOfWordsButtons);
    return tab;
}

void TtfVellumo::closeEvent(QCloseEvent* event) {
    // A long action runs in nested event loops on this window's objects: it is asked to stop, and the
    // window closes as soon as it has.
    if (busy_.isBusy()) {
        closeWhenIdle_ = true;
        cancellation_.request();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TtfVellumo::processEventsOrStop() {
    // A person sees a few repaints a second; answering the event loop after every small step of a long
    // action costs more than the action itself.
    if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= eventIntervalMs) {
        flushWordLog(false);
        flushProgress(false);
        QCoreApplication::processEvents();
        sinceEvents_.start();
    }
    cancellation_.throwIfRequested();
}

void TtfVellumo::stepProgress(QProgressBar* bar) {
    if (bar != steppedBar_)
        flushProgress();
    steppedBar_ = bar;
    ++pendingSteps_;
}

void TtfVellumo::showLoadProgress(bool now) {
    if (!now && sinceLoadShown_.isValid() && sinceLoadShown_.elapsed() < loadRepaintIntervalMs)
        return;
    if (pendingLoadValue_)
        pgbLoad->setValue(*std::exchange(pendingLoadValue_, std::nullopt));
    if (pendingLoadText_)
        laProgress->setText(*std::exchange(pendingLoadText_, std::nullopt));
    sinceLoadShown_.start();
}

void TtfVellumo::flushProgress(bool now) {
    if (!now && sinceProgressShown_.isValid() && sinceProgressShown_.elapsed() < progressIntervalMs)
        return;
    sinceProgressShown_.start();
    if (steppedBar_ && pendingSteps_ > 0)
        steppedBar_->setValue(steppedBar_->value() + pendingSteps_);
    pendingSteps_ = 0;
}

NewestFirstLines* TtfVellumo::wordLog() const {
    return static_cast<NewestFirstLines*>(lbWordLog->model());
}

void TtfVellumo::flushWordLog(bool now) {
    // A list view lays out all its lines again whenever lines come: a few times a second keeps that
    // from growing with the square of the posts.
    if (pendingWordLog_.isEmpty() ||
        (!now && sinceLogShown_.isValid() && sinceLogShown_.elapsed() < logIntervalMs))
        return;
    sinceLogShown_.start();
    wordLog()->add(pendingWordLog_); // shown newest first
    pendingWordLog_.clear();
}

bool TtfVellumo::closeIfAsked() {
    if (!closeWhenIdle_)
        return false;
    closeWhenIdle_ = false;
    close();
    return true;
}

QString TtfVellumo::errorText(const std::exception& error) const {
    return errorMessage(error, [this](const QString& english) { return translate(english); });
}

bool TtfVellumo::rawDataIsEmpty() const {
    return rawData_.isEmpty();
}

qsizetype TtfVellumo::rawDataLength() const {
    return rawData_.length();
}

std::size_t TtfVellumo::rawDataStoredBytes() const {
    return rawData_.storedBytes();
}

QString TtfVellumo::rawDataText() const {
    return rawData_.text();
}

// The memo's text is kept here, as collected or loaded; the widget only shows it, and is filled only
// while its tab is shown. Its plain text would not do as the text to save: it gives no-break spaces
// back as spaces and U+2028, U+2029, U+FDD0 and U+FDD1 as line ends.
void TtfVellumo::appendRawData(const QString& text) {
    rawData_.append(text);
    showWhetherThereArePosts();
    if (memoShown() && !memoStale_) {
        QTextCursor end(meRawData->document());
        end.movePosition(QTextCursor::End);
        end.insertText(ContentText::lfLineBreaks(text));
    } else {
        memoStale_ = true;
    }
}

void TtfVellumo::clearRawData() {
    rawData_.clear();
    meRawData->clear();
    memoStale_ = false;
    showWhetherThereArePosts();
}

void TtfVellumo::showWhetherThereArePosts() {
    if (busy_.isBusy())
        return; // the end of the long action decides
    const bool posts = !rawDataIsEmpty();
    sbSaveWordDocument->setEnabled(posts);
    const QString name = translate(QStringLiteral("create word document"));
    const QString why =
        posts ? QString()
              : translate(QStringLiteral("no posts to write yet: collect them first with the magnifier"));
    sbSaveWordDocument->setToolTip(posts ? name : name + u'\n' + why);
    sbSaveWordDocument->setAccessibleDescription(why);
}

void TtfVellumo::setRawDataText(const QString& text) {
    ContentText content;
    // In pieces of 4 Mi characters, as a collection would append them.
    for (qsizetype at = 0; at < text.size(); at += qsizetype(4) << 20)
        content.appendPiece(text.mid(at, qsizetype(4) << 20));
    setRawData(std::move(content));
}

void TtfVellumo::setRawData(ContentText content) {
    rawData_ = std::move(content);
    memoStale_ = true;
    showWhetherThereArePosts();
    showRawDataIfShown();
}

bool TtfVellumo::memoShown() const {
    return tabControlVellumo->currentWidget() == tabRawData;
}

void TtfVellumo::showRawDataIfShown() {
    if (!memoStale_ || !memoShown())
        return;
    meRawData->setPlainText(rawDataText());
    memoStale_ = false;
}

void TtfVellumo::sbSearchClick() {
    if (collecting_) {
        // Pressed again while the collection runs (or waits for the service): it may end here, with
        // what it has.
        if (Dialogs::question(this, translate(QStringLiteral(
                                        "stop the collection and keep the posts collected so far?"))) ==
                Dialogs::Answer::Yes &&
            collecting_) {
            stopKeeping_ = true;
            cancellation_.request();
        }
        return;
    }
    if (teBlogPrefix->text().trimmed().isEmpty()) {
        Dialogs::message(this, translate(QStringLiteral("please enter the name of a blog")));
        return;
    }
    const std::optional<BlogAddress> address =
        blogAddressOf(teBlogPrefix->text(), options_.service.blogSuffix);
    if (!address) {
        Dialogs::warning(this,
                         formatText(translate(QStringLiteral("not the name or the address of a blog: %s")),
                                    {teBlogPrefix->text().trimmed()}));
        return;
    }
    QString blogName = address->name;
    QStringList losses; // what the collection could not read, said at its end
    for (const QString& warning : keyWarnings(language, options_.settingsWarnings))
        losses << warning;
    TWinCursorService::SetCursorOverride(TWinCursorService::crHourGlass);
    CollectionOutcome outcome;
    {
        BusyScope busy(busy_);
        // The magnifier stays pressable: it asks whether to stop.
        sbSearch->setEnabled(true);
        collecting_ = true;
        stopKeeping_ = false;
        pgbLoad->setValue(pgbLoad->minimum()); // not full from the collection before
        const auto done = qScopeGuard([this] { collecting_ = false; });
        CollectionSink sink;
        sink.progressRange = [this](int min, int max) { setProgressRange(pgbLoad, min, max); };
        // Pages come hundreds a second: their progress is shown a few times a second, the last always.
        const auto shownAtLast = qScopeGuard([this] { showLoadProgress(true); });
        // The bar's value comes just before the text that says it: both are shown at once, so that the
        // bar and its text never tell two numbers.
        sink.progressValue = [this](int value) { pendingLoadValue_ = value; };
        sink.progress = [this](const QString& text) {
            pendingLoadText_ = text;
            showLoadProgress(false);
        };
        sink.waiting = [this](const QString& text) {
            showLoadProgress(true);
            laProgress->setText(text);
        };
        sink.countdown = [this](const QString& text, int) {
            showLoadProgress(true);
            laProgress->setText(text);
        };
        // A collection of the same posts that did not finish can go on where it stopped.
        sink.goOn = [&](qint64 posts) {
            TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
            const bool yes =
                Dialogs::question(this, formatText(translate(QStringLiteral(
                                                       "continue the collection of %s stopped at %d posts?")),
                                                   {blogName, posts})) == Dialogs::Answer::Yes;
            TWinCursorService::SetCursorOverride(TWinCursorService::crHourGlass);
            return yes;
        };
        sink.note = [&](const QString& line) { losses << line; };
        sink.processEvents = [this] { processEventsOrStop(); };
        // Asked to stop and keep what came: the collection ends as if done. Otherwise the window is
        // closing: what was collected stays, nothing more is shown.
        sink.stopKeeps = [this] { return stopKeeping_ && !closeWhenIdle_; };
        sink.begins = [this] {
            laCreateWordDocument->setText(translate(QStringLiteral("press button to create word document")));
            clearRawData();
            rawDataEncoding_.reset(); // the memo's text no longer comes from a file
        };
        sink.appendText = [this](const QString& text) { appendRawData(text); };
        sink.contentRemade = [this](ContentText&& text) { setRawData(std::move(text)); };
        cancellation_.reset();
        if (blogName.isEmpty()) {
            // A blog's own domain: the service names the blog, which the journal and the files follow.
            try {
                ServiceClient client(http_, options_.service, options_.retry, {});
                blogName = blogNameAt(client, address->domain);
                namedDomain_ = address->domain;
                domainName_ = blogName;
            } catch (const Cancelled&) {
                outcome.end = CollectionOutcome::End::Stopped;
            } catch (const std::exception& error) {
                outcome.end = CollectionOutcome::End::Failed;
                outcome.message = errorMessage(error, translator());
            }
        }
        if (!blogName.isEmpty())
            outcome = collectionRun().run(
                {blogName, Selection{tePostCountRequest->text(), dePostsFrom->date(), dePostsTo->date()}},
                fListOfJSONValue, fCountOfPosts, sink);
        if (outcome.end != CollectionOutcome::End::Busy && outcome.end != CollectionOutcome::End::Stopped)
            blogInfo_ = outcome.blogInfo;
    }
    TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
    if (closeIfAsked() || outcome.end == CollectionOutcome::End::Stopped)
        return;
    switch (outcome.end) {
    case CollectionOutcome::End::Busy:
        Dialogs::warning(this, outcome.message);
        return;
    case CollectionOutcome::End::DailyLimit:
        // What was collected stays, ready for the book.
        Dialogs::message(this, outcome.message);
        break;
    case CollectionOutcome::End::Failed:
        Dialogs::warning(this, translate(QStringLiteral("loading posts failed")) + QStringLiteral("\n\n") +
                                   outcome.message);
        break;
    default:
        break;
    }
    losses << outcome.problems << outcome.losses(translator());
    if (!losses.isEmpty())
        Dialogs::warning(this, losses.join(QStringLiteral("\n\n")));
    if (!rawDataIsEmpty()) {
        const QString collected =
            formatText(translate(QStringLiteral("%d posts collected")), {outcome.posts});
        // The focus goes straight to the next step, the document: taken off first, so that switching
        // the tabs does not hand it on through other controls on its way (a screen reader would say
        // each).
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
        tabControlVellumo->setCurrentWidget(tabWordDocument);
        sbSaveWordDocument->setFocus();
        // The status lines of both tabs say what was collected; a screen reader says it after the
        // button that now has the focus.
        laProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        laProgress->setText(collected);
        laCreateWordDocument->setText(collected);
        announce(collected);
    } else if (outcome.end != CollectionOutcome::End::Failed) {
        // One failure, one message: a failure said above is not said again.
        Dialogs::warning(this, translate(QStringLiteral("loading posts failed")));
    }
}

void TtfVellumo::sbRawDataSaveClick() {
    const QString proposed = proposedContentFileName(blogName(), options_.clock->now());
    const std::optional<QString> path = Dialogs::saveFileName(this, sdRawDataSave, proposed);
    if (!path)
        return;
    try {
        saveText(*path, rawData_, rawDataEncoding_.value_or(TextEncoding::Utf8Bom));
    } catch (const std::exception& error) {
        Dialogs::error(this, errorText(error));
    }
}

void TtfVellumo::sbRawDataClearClick() {
    if (Dialogs::question(this, translate(QStringLiteral("clear all content?"))) == Dialogs::Answer::Yes)
        clearRawData();
}

void TtfVellumo::spRawDataLoadClick() {
    if (!rawDataIsEmpty()) {
        if (Dialogs::question(this, translate(QStringLiteral("overwite existing contents?"))) !=
            Dialogs::Answer::Yes)
            return;
        clearRawData();
    }
    TWinCursorService::SetCursorOverride(TWinCursorService::crHourGlass);
    {
        BusyScope busy(busy_);
        QCoreApplication::processEvents();
        const QString proposed = proposedContentFileName(blogName(), options_.clock->now());
        const std::optional<QString> path = Dialogs::openFileName(this, odRawDataLoad, proposed);
        if (path) {
            try {
                const LoadedText loaded = loadTextLines(*path, [this] { processEventsOrStop(); });
                setRawDataText(loaded.text);
                rawDataEncoding_ = loaded.encoding;
                fListOfJSONValue.clear();
            } catch (const Cancelled&) {
                // the window is closing: the memo stays as it was before the load
            } catch (const std::exception& error) {
                TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
                Dialogs::error(this, errorText(error));
            }
        }
    }
    TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
    closeIfAsked();
}

void TtfVellumo::sbSaveWordDocumentClick() {
    if (rawDataIsEmpty()) { // the button is disabled then; a click that came before is told why
        Dialogs::message(
            this, translate(QStringLiteral("no posts to write yet: collect them first with the magnifier")));
        return;
    }
    wordLog()->clear();
    const QString proposed = safeFileNamePart(blogName()) + u'-' + translate(QStringLiteral("book")) + u'-' +
                             options_.clock->now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                             QStringLiteral(".docx");
    sdWordDocumentSave.title = translate(QStringLiteral("select filename of word-document"));
    const std::optional<QString> path = Dialogs::saveFileName(this, sdWordDocumentSave, proposed);
    if (path)
        createWordDocument(*path);
}

void TtfVellumo::createWordDocument(const QString& filePath) {
    TWinCursorService::SetCursorOverride(TWinCursorService::crHourGlass);
    DocumentOutcome outcome;
    {
        BusyScope busy(busy_);
        DocumentSink sink;
        sink.progressRange = [this](int min, int max) {
            flushProgress();
            setProgressRange(pgWordDocument, min, max);
        };
        sink.progressStep = [this] { stepProgress(pgWordDocument); };
        sink.logLine = [this](const QString& line) { pendingWordLog_ << line; };
        sink.processEvents = [this] { processEventsOrStop(); };
        sink.pictureProgress = [this, shown = -1](const QString& text, int fetched, int) mutable {
            if (fetched == shown)
                return;
            shown = fetched;
            laCreateWordDocument->setText(text);
        };
        sink.saving = [this](const QString& text) { laCreateWordDocument->setText(text); };
        cancellation_.reset();
        outcome = documentRun().run(
            {filePath, tePictureWidth->text(), blogName(), blogInfo_, language.documentTag()},
            fListOfJSONValue, fCountOfPosts, sink);
        flushWordLog(true);
        flushProgress();
        laCreateWordDocument->setText(translate(QStringLiteral("press button to create word document")));
    }
    TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
    if (closeIfAsked() || outcome.result.cancelled)
        return;
    if (outcome.created.isEmpty()) {
        for (const QString& error : std::as_const(outcome.errors))
            Dialogs::warning(this, error);
        return;
    }
    announce(outcome.created);
    // Pictures that could not be had are named in the log; the end says how many, and names the parts
    // of posts that could not be read.
    QStringList lost;
    for (const QString& loss : {outcome.unreadable, outcome.picturesMissing})
        if (!loss.isEmpty())
            lost << loss;
    // The message offers the next step: to open the document, or the folder that holds it.
    const int chosen = Dialogs::offer(
        this,
        lost.isEmpty() ? outcome.created
                       : outcome.created + QStringLiteral("\n\n") + lost.join(QStringLiteral("\n\n")),
        {translate(QStringLiteral("open it")), translate(QStringLiteral("show folder"))}, !lost.isEmpty());
    if (chosen == Dialogs::closed)
        return;
    const QString shown = chosen == 0 ? filePath : QFileInfo(filePath).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(shown)))
        Dialogs::warning(
            this, formatText(translate(QStringLiteral("%s cannot be opened: no program for it was found")),
                             {QDir::toNativeSeparators(shown)}));
}

void TtfVellumo::sbIndexOfWordsCreateClick() {
    TWinCursorService::SetCursorOverride(TWinCursorService::crHourGlass);
    bool stopped = false;
    QString done; // how the index ended, said once the focus is on it
    {
        BusyScope busy(busy_);
        IndexRun::Hooks hooks;
        hooks.translate = [this](const QString& english) { return translate(english); };
        hooks.progressRange = [this](int min, int max) {
            flushProgress();
            setProgressRange(pgIndexOfWords, min, max);
        };
        hooks.progressStep = [this] { stepProgress(pgIndexOfWords); };
        hooks.processEvents = [this] { processEventsOrStop(); };
        hooks.appendLine = [this](const QString& line) { lbIndexOfWords->addItem(line); };
        // A page's name a few times a second: each change is an event a screen reader must work
        // through, and a flood of them makes it drop what comes after (how the index ended).
        hooks.setLabel = [this, shown = QElapsedTimer()](const QString& text) mutable {
            if (shown.isValid() && shown.elapsed() < statusRepaintIntervalMs)
                return;
            shown.start();
            laProgressIndex->setText(text);
        };
        hooks.askDirectory = [this](const QString& prompt) {
            return Dialogs::directory(this, prompt, QString());
        };
        hooks.message = [this, &done](const QString& text) {
            flushProgress();
            done = text;
            Dialogs::message(this, text);
        };
        try {
            cancellation_.reset();
            IndexRun run(fLetterList, language.code(), hooks, options_.collationLocale);
            run.run(fListOfJSONValue, fCountOfPosts);
            flushProgress();
            if (!run.unreadable().isEmpty())
                Dialogs::warning(
                    this, formatText(translate(QStringLiteral(
                                         "parts of posts left out of the index, they cannot be read: %s")),
                                     {run.unreadable().join(QStringLiteral("; "))}));
        } catch (const Cancelled&) {
            stopped = true; // the window is closing: the pages written so far are complete files
        } catch (const std::exception& error) {
            flushProgress();
            TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
            Dialogs::error(this, errorText(error));
        }
    }
    TWinCursorService::SetCursorOverride(TWinCursorService::crDefault);
    if (closeIfAsked() || stopped)
        return;
    laProgressIndex->setText(translate(QStringLiteral("press magnifier to create index")));
    // The focus goes straight to the index's lines, taken off first so that it passes no other
    // control on the way; a screen reader then says how the index ended.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    showHiddenTab(tabIndexOfWords);
    lbIndexOfWords->setFocus();
    if (!done.isEmpty())
        announce(done);
}

Translate TtfVellumo::translator() const {
    return [this](const QString& english) { return translate(english); };
}

CollectionRun TtfVellumo::collectionRun() {
    return CollectionRun(
        http_, {options_.service, options_.retry, options_.journalDir, options_.clock.get(), translator()});
}

DocumentRun TtfVellumo::documentRun() {
    return DocumentRun(http_, {options_.service, options_.pictureOptions, translator()});
}

QString TtfVellumo::blogName() const {
    const std::optional<BlogAddress> address =
        blogAddressOf(teBlogPrefix->text(), options_.service.blogSuffix);
    if (!address)
        return teBlogPrefix->text().trimmed();
    if (address->name.isEmpty() && address->domain == namedDomain_)
        return domainName_;
    return address->identifier();
}

void TtfVellumo::announce(const QString& text) {
    // Hidden and shown again: each time a notification that appears (the same words too).
    laNotice->hide();
    laNotice->setText(text);
    laNotice->show();
}

void TtfVellumo::showHiddenTab(QWidget* tab) {
    showingHiddenTab_ = true;
    if (tabControlVellumo->indexOf(tab) < 0) {
        // Back into the bar, in its place among the pages there.
        int at = 0;
        QString english;
        for (const auto& [page, name] : translatedTabs_) {
            if (page == tab) {
                english = name;
                break;
            }
            at += tabControlVellumo->indexOf(page) >= 0 ? 1 : 0;
        }
        tabControlVellumo->insertTab(at, tab,
                                     QString(translate(english)).replace(u'&', QStringLiteral("&&")));
    }
    tabControlVellumo->setCurrentWidget(tab);
    showingHiddenTab_ = false;
}

void TtfVellumo::hideTab(QWidget* tab) {
    if (const int index = tabControlVellumo->indexOf(tab); index >= 0) {
        const bool was = showingHiddenTab_;
        showingHiddenTab_ = true;
        tabControlVellumo->removeTab(index);
        showingHiddenTab_ = was;
    }
}

void TtfVellumo::sbIndexOfWordSaveClick() {
    const QString proposed = teBlogPrefix->text() + u'-' + translate(QStringLiteral("Index Of Words")) +
                             u'-' + options_.clock->now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                             QStringLiteral(".txt");
    const std::optional<QString> path = Dialogs::saveFileName(this, sdIndexOfWordsSave, proposed);
    if (!path)
        return;
    QStringList lines;
    for (int i = 0; i < lbIndexOfWords->count(); ++i)
        lines << lbIndexOfWords->item(i)->text();
    try {
        saveTextLines(*path, lines, TextEncoding::Windows1252);
    } catch (const std::exception& error) {
        Dialogs::error(this, errorText(error));
    }
}

void TtfVellumo::sbIndexOfWordsClearClick() {
    if (Dialogs::question(this, translate(QStringLiteral("clear all content?"))) == Dialogs::Answer::Yes)
        lbIndexOfWords->clear();
}
