// A document model that offers the word processor operations the document build uses, under their
// object-model names, and writes .docx files itself.
//
// Positions count UTF-16 code units from the start of the document. Every paragraph ends with its
// paragraph mark, which counts as one character; a picture and a manual line break (U+000B) count as
// one character each.
#pragma once

// Debug and checked builds check every use of a paragraph handle.
#if !defined(NDEBUG) || defined(VELLUMO_CHECKED_HANDLES)
#define VELLUMO_CHECK_HANDLES 1
#endif

#include "util/usererror.h"

#include "numbering.h"
#include "picturesource.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace word {

constexpr int wdStyleNormal = -1;
constexpr int wdStyleHeading1 = -2;
constexpr int wdStyleHeading2 = -3;
constexpr int wdStyleHeading3 = -4;
constexpr int wdStyleHeading4 = -5;
constexpr int wdStyleHeading5 = -6;
constexpr int wdStyleHeading6 = -7;
constexpr int wdStyleTitle = -63;
constexpr int wdStyleSubtitle = -75;
constexpr int wdStyleCaption = -35;
constexpr int wdStyleQuote = -181;
constexpr int wdStyleTOC1 = -20;
constexpr int wdStyleTOC2 = -21;
constexpr int wdStyleTOCHeading = -267; // the heading of the contents (no built-in number of Word's)
constexpr int wdAlignParagraphLeft = 0;
constexpr int wdAlignParagraphCenter = 1;
constexpr int wdCharacter = 1;
constexpr int wdStory = 6;
constexpr int wdExtend = 1;
constexpr int wdUnderlineNone = 0;
constexpr int wdUnderlineSingle = 1;
constexpr int wdWord10ListBehavior = 2;
constexpr int maxListLevels = 9;
constexpr int wdCentimeters = 1;
constexpr uint32_t wdColorAutomatic = 0xFF000000;
constexpr uint32_t wdColorBlue = 0xFF0000; // blue, green, red from the high byte down
constexpr double defaultFontSize = 11.0;
inline const QString monospaceFont = QStringLiteral("Courier New");
// A4 with margins of 2.5 cm: the text column is 16 cm wide.
constexpr double textColumnPoints = 16.0 * 72.0 / 2.54;
// The tallest picture a page holds: the text area's 25.2 cm less room for the paragraph around it.
constexpr double textHeightPoints = 24.0 * 72.0 / 2.54;
// How far each level of quotation indents its paragraphs, in twentieths of a point and in points.
constexpr int quoteIndentTwips = 567;
constexpr double quoteIndentPoints = quoteIndentTwips / 20.0;

class WordError : public UserError {
public:
    using UserError::UserError;
};

struct CharFormat {
    bool bold = false;
    bool boldBi = false;
    bool italic = false;
    bool italicBi = false;
    int underline = wdUnderlineNone;
    uint32_t color = wdColorAutomatic;
    double size = 0; // points; 0: the style's size
    double sizeBi = 0;
    bool strike = false;
    int vertical = 0;       // 0: on the line; 1: raised (superscript); -1: lowered (subscript)
    bool monospace = false; // code
    bool operator==(const CharFormat&) const = default;
};

// Character formats of a paragraph's text, run-length encoded. Runs are found from whichever end of
// the paragraph is nearer, so that the work of the build, which happens at the end, takes constant
// time however many runs a paragraph holds.
class FormatRuns {
public:
    struct Run {
        int length;
        CharFormat format;
    };
    void insert(int offset, int count, const CharFormat& format);
    void remove(int offset, int count);
    CharFormat at(int offset) const;
    template <typename Change> void apply(int from, int to, Change change) {
        if (from >= to)
            return;
        split(from);
        split(to);
        int position = 0;
        std::size_t i = find(from, position);
        const std::size_t first = i;
        for (; i < runs_.size() && position < to; ++i) {
            change(runs_[i].format);
            position += runs_[i].length;
        }
        mergeAround(first, i);
    }
    const std::vector<Run>& runs() const { return runs_; }
    int length() const { return total_; }

private:
    // The index of the run holding `offset` (runs_.size() at the end), and where that run starts.
    std::size_t find(int offset, int& runStart) const;
    void split(int offset);
    // Joins equal neighbours and drops empty runs among the runs first - 1 to last.
    void mergeAround(std::size_t first, std::size_t last);
    std::vector<Run> runs_;
    int total_ = 0;
};

struct PictureData {
    int id = 0; // unique in the document
    Picture picture;
    bool lockAspectRatio = false;
    double widthPoints = 0;
    double heightPoints = 0;
    QString description; // what the picture shows, for a reader who cannot see it (its "alt" text)
};

// A table's shape, known once it ends: the columns of its grid, and how deep in quotations it stands.
struct TableShape {
    int columns = 1;
    int quoteLevel = 0;
    bool borderless = false; // a row of pictures side by side, not a table of text
};

// A table, one of its rows or one of its cells begins before a paragraph. The paragraphs that follow
// are its content until a paragraph that ends it.
struct TableMark {
    enum Kind { Table, Row, Cell };
    Kind kind = Table;
    std::shared_ptr<TableShape> table; // the table it belongs to
    std::shared_ptr<bool> header;      // Row: a header row, repeated at the top of every page
    int span = 1;                      // Cell: how many columns of the grid it spans
};

struct HyperlinkData {
    int from = 0; // offsets in the paragraph's text, end exclusive
    int to = 0;
    QString address; // "#name": the bookmark of that name in the document
    QString screenTip;
    QString target;
};

struct ParagraphData {
    QString text; // without the paragraph mark
    FormatRuns formats;
    std::vector<std::pair<int, std::shared_ptr<PictureData>>> pictures; // offset in text, picture
    std::vector<HyperlinkData> hyperlinks;
    // Where the paragraph's last link ends (the largest `to`): text put in at or after it moves no link,
    // so adding text at the end is not a walk over every link of the paragraph.
    int hyperlinksEnd = 0;
    int style = wdStyleNormal;
    int alignment = wdAlignParagraphLeft;
    bool bullet = false;
    int numberedList = 0; // the numbered list the paragraph is an item of; 0 for none
    int listLevel = 0;    // 0 for an item of a list, 1 for an item of a list inside it, and so on
    int quoteLevel = 0;   // how deep in quotations (a reblog's text): each level indents further
    bool rule = false;    // a separator: a line across the column below the paragraph
    bool pageBreakBefore = false;
    bool keepWithNext = false;
    QString bookmark;                   // a bookmark of this name around the paragraph's text, or none
    QString pageReference;              // after the text: the number of the page where this bookmark stands
    bool emptyLine = false;             // shown even without text, as an empty line
    std::vector<TableMark> tableStarts; // before the paragraph, the outermost first
    std::vector<TableMark::Kind> tableEnds; // after it, the innermost first
    bool pending = false;                   // made by InsertParagraphAfter and not written to since
    int start = 0;                          // position of the first character
    int index = 0;                          // 0-based place in the document
    std::uint64_t serial = 0; // which paragraph of the document this is, for the checks of handles
    int length() const { return static_cast<int>(text.size()) + 1; }
    // Whether the saved document shows it: an empty paragraph is an empty line, which a browser
    // never shows for an empty paragraph of the HTML, so it is left out unless it carries something.
    bool shown() const { return holdsSomething() || !tableStarts.empty() || !tableEnds.empty(); }
    bool holdsSomething() const {
        return !text.isEmpty() || emptyLine || bullet || numberedList > 0 || rule || pageBreakBefore ||
               !bookmark.isEmpty() || !pageReference.isEmpty();
    }
};

class Document;
class InlineShape;

class Font {
public:
    Font(Document* doc, int start, int end) : doc_(doc), start_(start), end_(end) {}
    void SetBold(int on);
    void SetBoldBi(int on);
    void SetItalic(int on);
    void SetItalicBi(int on);
    void SetUnderline(int underline);
    void SetColor(uint32_t color);
    void SetSize(double points);
    void SetSizeBi(double points);
    // Every character format at once, in one pass over the range.
    void SetFormat(const CharFormat& format);
    // The size of the first character, or of the style where the range is empty.
    double Size() const;

private:
    template <typename Change> void apply(Change change);
    Document* doc_;
    int start_;
    int end_;
};

class Paragraph;

class ParagraphList {
public:
    ParagraphList(Document* doc, int first, int count) : doc_(doc), first_(first), count_(count) {}
    int Count() const { return count_; }
    Paragraph Item(int i) const; // 1-based

private:
    Document* doc_;
    int first_;
    int count_;
};

class ListFormat {
public:
    ListFormat(Document* doc, int start, int end) : doc_(doc), start_(start), end_(end) {}
    // A bullet for every paragraph of the range.
    void ApplyBulletDefault(int behavior = wdWord10ListBehavior);
    // Every paragraph of the range an item of the numbered list `list` (from Document::AddNumberedList).
    void ApplyNumbering(int list);
    // 1 for the outermost level, up to 9.
    void SetListLevelNumber(int level);

private:
    Document* doc_;
    int start_;
    int end_;
};

class Range {
public:
    Range(Document* doc, int start, int end);
    int Start() const { return start_; }
    int End() const { return end_; }
    // Paragraph marks read as "\r", pictures as U+FFFC.
    QString Text() const;
    // Replaces the range's text; a paragraph mark at the range's end stays.
    void SetText(const QString& text);
    void SetStyle(int style);
    // Appends after the range: after a paragraph mark means at the start of the next paragraph; the
    // document's last mark never moves, so text "after" it goes before it.
    void InsertAfter(const QString& text);
    // A new empty paragraph after the paragraph in which the range ends.
    void InsertParagraphAfter();
    word::Font Font() const { return {doc_, start_, end_}; }
    word::ListFormat ListFormat() const { return {doc_, start_, end_}; }
    ParagraphList Paragraphs() const;

private:
    Document* doc_;
    int start_;
    int end_;
};

class ParagraphFormat {
public:
    explicit ParagraphFormat(ParagraphData* p) : p_(p) {}
    void SetStyle(int style) { p_->style = style; }
    void SetAlignment(int alignment) { p_->alignment = alignment; }
    int Alignment() const { return p_->alignment; }
    // Indents the paragraph as a quotation `level` deep (0: none), with a rule at its left.
    void SetQuoteLevel(int level) { p_->quoteLevel = level; }
    void SetBottomRule(bool on) { p_->rule = on; }
    void SetPageBreakBefore(bool on) { p_->pageBreakBefore = on; }
    void SetEmptyLine(bool on) { p_->emptyLine = on; } // shown as an empty line though it holds nothing
    // After the text, the number of the page on which the bookmark of that name stands.
    void SetPageReference(const QString& bookmark) { p_->pageReference = bookmark; }
    void SetKeepWithNext(bool on) { p_->keepWithNext = on; }
    void SetBookmark(const QString& name) { p_->bookmark = name; } // around the paragraph's text

private:
    ParagraphData* p_;
};

// A handle on one paragraph; it stays valid as paragraphs are added. A handle on a paragraph that
// was let go (written into the package) must not be used: checked builds raise WordError for it.
class Paragraph {
public:
    Paragraph(Document* doc, ParagraphData* p) : doc_(doc), p_(p), serial_(p->serial) {}
    // A new range on every call: from the first character to just after the paragraph mark.
    word::Range Range() const;
    void SetStyle(int style) { held()->style = style; }
    int Style() const { return held()->style; }
    ParagraphFormat Format() const { return ParagraphFormat(held()); }
    const ParagraphData& data() const { return *held(); }
    bool operator==(const Paragraph& other) const { return p_ == other.p_ && serial_ == other.serial_; }

private:
    ParagraphData* held() const;
    Document* doc_;
    ParagraphData* p_;
    std::uint64_t serial_; // the paragraph's generation: an address reused later is another paragraph
};

class DocumentParagraphs {
public:
    explicit DocumentParagraphs(Document* doc) : doc_(doc) {}
    // An empty Normal paragraph at the end of the document.
    Paragraph Add();
    int Count() const;
    Paragraph Item(int i) const; // 1-based

private:
    Document* doc_;
};

class InlineShape {
public:
    InlineShape(Document* doc, std::shared_ptr<PictureData> picture, int position)
        : doc_(doc), picture_(std::move(picture)), position_(position) {}
    void SetLockAspectRatio(int on) { picture_->lockAspectRatio = on != 0; }
    void SetAlternativeText(const QString& text) { picture_->description = text; }
    // Points; with the aspect ratio locked the height follows. Never wider than the text column.
    void SetWidth(double points);
    double Width() const { return picture_->widthPoints; }
    double Height() const { return picture_->heightPoints; }
    int position() const { return position_; }
    const PictureData& data() const { return *picture_; }
    Document* document() const { return doc_; }

private:
    Document* doc_;
    std::shared_ptr<PictureData> picture_;
    int position_;
};

class InlineShapes {
public:
    InlineShapes(Document* doc, PictureSource* source) : doc_(doc), source_(source) {}
    // Fetches the picture and puts it into the range (replacing its text, if any). Raises PictureError
    // or WordError.
    InlineShape AddPicture(const QString& FileName, bool SaveWithDocument, const word::Range& range);

private:
    Document* doc_;
    PictureSource* source_;
};

class Hyperlinks {
public:
    explicit Hyperlinks(Document* doc) : doc_(doc) {}
    // A link over the anchor's text; a different TextToDisplay replaces that text first.
    void Add(const Range& Anchor, const QString& Address, const QString& ScreenTip,
             const QString& TextToDisplay, const QString& Target);
    void Add(const InlineShape& Anchor, const QString& Address, const QString& ScreenTip,
             const QString& TextToDisplay, const QString& Target);

private:
    Document* doc_;
};

class Application;

class Selection {
public:
    explicit Selection(Application* app) : app_(app) {}
    // wdStory: to the end of the last paragraph's text, collapsed.
    void EndKey(int unit);
    // wdCharacter with wdExtend: the n characters before the end of the selection become selected.
    void MoveLeft(int unit, int count, int extend);
    void SetRange(int start, int end);
    void Select() {}
    int Start() const { return start_; }
    int End() const { return end_; }
    word::Range Range() const;
    word::Font Font() const;
    ParagraphList Paragraphs() const;
    word::InlineShapes InlineShapes() const;
    word::Hyperlinks Hyperlinks() const;

private:
    Document& doc() const;
    Application* app_;
    int start_ = 0;
    int end_ = 0;
};

class DocxPackage;

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    DocumentParagraphs Paragraphs() { return DocumentParagraphs(this); }
    // Writes the .docx package; the target is replaced only by a complete package, and keeps its
    // permissions. Raises WordError.
    void SaveAs(const QString& FileName) const;
    // Starts writing the package to FileName while the document is built: pictures go in as they come
    // (see pictureStore()), and SaveAs(FileName) completes it; until then the target is untouched, and
    // it stays so if the document is closed unsaved. Raises WordError.
    void BeginSaveAs(const QString& FileName);
    // The same into a device open for writing and seeking, which the caller keeps; SaveAs(Name)
    // completes it.
    void BeginSaveAs(QIODevice& device, const QString& Name);
    // Fetches these pictures in the background, straight into the package being written (after
    // BeginSaveAs); AddPicture takes them from there. The fetching stops when the document is saved
    // or closed.
    void PrefetchPictures(PictureSource& source, const QStringList& addresses);
    // The pictures on their way, while they are; null otherwise.
    PictureFetch* pictureFetch() const;
    // The picture at the address: from the fetching when it brings it, else from `source`.
    Picture picture(const QString& address, PictureSource* source);
    // The language of the document's text for spelling and hyphenation, as a tag such as "en-US".
    void SetLanguage(const QString& tag) { language_ = tag; }
    const QString& language() const { return language_; }
    // The title and subject the saved document's properties carry.
    void SetProperties(const QString& title, const QString& subject) {
        title_ = title;
        subject_ = subject;
    }
    // The first page is a title page: it shows no page number.
    void SetTitlePage(bool on) { titlePage_ = on; }
    // Ends the document; nothing of it can be used or saved afterwards.
    void Close(bool SaveChanges = false);

    // Writes the paragraphs before the one at `index` into the package for good and lets them go; the
    // last paragraph always stays. No later operation may reach a paragraph that was let go.
    void release(int index);
    int releasedCount() const { return released_; }

    // Model access.
    int length() const;   // the position after the last paragraph mark
    int storyEnd() const; // the end of the last paragraph's text
    int paragraphCount() const { return released_ + static_cast<int>(paragraphs_.size()); }
    ParagraphData& paragraph(int index) { return *paragraphs_[held(index)]; }
    const ParagraphData& paragraph(int index) const { return *paragraphs_[held(index)]; }
    int paragraphAt(int position) const; // index of the paragraph holding the position
    // Indexes of the first and the last paragraph that the positions start to end touch.
    std::pair<int, int> paragraphSpan(int start, int end) const;
    ParagraphData& append();
    // The last paragraph that holds something or was made to (not an empty end InsertParagraphAfter left).
    ParagraphData* lastMade();
    // Hands the table parts begun to the paragraph, and those of `previous` if it holds nothing (an
    // empty paragraph at a cell's start shows nothing, as in a browser).
    void takeTableStarts(ParagraphData& paragraph, ParagraphData* previous);
    ParagraphData& insertAfter(int index);
    void insertText(int position, const QString& text, const std::shared_ptr<PictureData>& picture = {});
    void removeText(int position, int count);
    int nextPictureId() { return ++pictureIds_; }
    // A table, row or cell that begins before the next paragraph added; ends go after the last
    // paragraph that holds something. A cell holds at least one paragraph, and ends with one.
    void BeginTablePart(TableMark mark) { tableStarts_.push_back(std::move(mark)); }
    void EndTablePart(TableMark::Kind kind);
    // Whether a table part begun has no paragraph yet.
    bool tablePartWaiting() const { return !tableStarts_.empty(); }
    // Forgets the table parts begun that no paragraph took (a table without rows shows nothing).
    void DropWaitingTableParts(std::size_t keep) { tableStarts_.resize(std::min(keep, tableStarts_.size())); }
    std::size_t waitingTableParts() const { return tableStarts_.size(); }
    // A new numbered list, counting from its start (1 unless given); its items are numbered in
    // document order.
    int AddNumberedList(NumberedList numbering = {}) {
        numberedLists_.push_back(numbering);
        return static_cast<int>(numberedLists_.size());
    }
    int numberedListCount() const { return static_cast<int>(numberedLists_.size()); }
    const NumberedList& numberedList(int list) const {
        return numberedLists_.at(static_cast<std::size_t>(list - 1));
    }
    bool closed() const { return closed_; }
    // Whether the paragraph is still in the model (always true where handles are not checked).
    bool holds(const ParagraphData* paragraph, std::uint64_t serial) const;

private:
    void enter(ParagraphData& paragraph); // gives it its serial; checked builds record it as held
    void renumberFrom(int index);
    std::size_t held(int index) const;
    std::vector<std::unique_ptr<ParagraphData>> paragraphs_; // those not yet let go
    int released_ = 0;                                       // paragraphs written into the package and let go
    int releasedLength_ = 0;                                 // their characters
    std::unique_ptr<DocxPackage> package_;
    std::uint64_t serials_ = 0;
#ifdef VELLUMO_CHECK_HANDLES
    std::unordered_map<const ParagraphData*, std::uint64_t> held_; // the paragraphs in the model
#endif
    int pictureIds_ = 0;
    std::vector<NumberedList> numberedLists_;
    std::vector<TableMark> tableStarts_; // begun, waiting for their first paragraph
    QString language_ = QStringLiteral("en-US");
    QString title_;
    QString subject_;
    bool titlePage_ = false;
    bool closed_ = false;
};

class Documents {
public:
    explicit Documents(Application* app) : app_(app) {}
    Document& Add();

private:
    Application* app_;
};

class Options {
public:
    void SetMeasurementUnit(int unit) { measurementUnit_ = unit; }
    int MeasurementUnit() const { return measurementUnit_; }

private:
    int measurementUnit_ = 0;
};

// One instance per build. Pictures come from the source given.
class Application {
public:
    explicit Application(PictureSource* pictures);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    word::Documents Documents() { return word::Documents(this); }
    word::Options& Options() { return options_; }
    word::Selection& Selection() { return selection_; }
    static double CentimetersToPoints(double centimetres) { return centimetres * 72.0 / 2.54; }
    void SetAutoQuit(bool on) { autoQuit_ = on; }
    void Quit();

    Document* activeDocument() const { return documents_.empty() ? nullptr : documents_.back().get(); }
    Document& addDocument();
    PictureSource* pictureSource() const { return pictures_; }

private:
    PictureSource* pictures_;
    std::vector<std::unique_ptr<Document>> documents_;
    word::Options options_;
    word::Selection selection_{this};
    bool autoQuit_ = false;
};

} // namespace word
