/*
 * Keeps a document's paragraphs in memory, each with its text, its per-character formats as runs,
 * its pictures at character offsets and its links, and lets Range, Font, ListFormat, Selection and
 * the paragraph lists edit them through document-wide character positions in which each
 * paragraph's text is followed by one paragraph mark. Edits go through insertText and removeText,
 * which shift pictures and links and then renumber the start of every later paragraph. Paragraphs
 * before released_ have been written to the package by release and dropped, so indices and
 * positions of held paragraphs are offset by released_ and releasedLength_. Saving is either
 * whole, through SaveAs, or streamed: BeginSaveAs, then release as paragraphs are finished, with
 * pictures fetched ahead through PrefetchPictures.
 */
#include "wordmodel.h"

#include "docxpackage.h"

#include <algorithm>

namespace word {

// ---- FormatRuns

std::size_t FormatRuns::find(int offset, int& runStart) const {
    // An offset at or past the end maps to one past the last run, with runStart at the total.
    if (offset >= total_) {
        runStart = total_;
        return runs_.size();
    }
    // The scan starts from whichever end is nearer. Runs of 3, 4 and 5 (total 12): offset 5 is
    // below 6, so it is scanned from the front and lands in run 1 at start 3; offset 10 is scanned
    // from the back, 12 - 5 = 7 <= 10, giving run 2 at start 7.
    if (offset < total_ / 2) {
        int position = 0;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            if (offset < position + runs_[i].length) {
                runStart = position;
                return i;
            }
            position += runs_[i].length;
        }
    }
    int position = total_;
    for (std::size_t i = runs_.size(); i-- > 0;) {
        position -= runs_[i].length;
        if (offset >= position) {
            runStart = position;
            return i;
        }
    }
    // Reached only when no run holds the offset; run 0 at start 0 is returned.
    runStart = 0;
    return 0;
}

// Makes `offset` a run boundary. A run at start 3 of length 4 split at 5 becomes runs of 2 and 2
// with the same format; an offset already on a boundary or past the end changes nothing.
void FormatRuns::split(int offset) {
    int start = 0;
    const std::size_t i = find(offset, start);
    if (i >= runs_.size() || offset <= start)
        return;
    Run& run = runs_[i];
    const Run tail{start + run.length - offset, run.format};
    run.length = offset - start;
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
}

// Compacts the window from the run before `first` to the run after `last` in place: zero-length
// runs are dropped and neighbours with equal formats are joined; the slots left over at the
// window's end are erased.
void FormatRuns::mergeAround(std::size_t first, std::size_t last) {
    std::size_t from = first > 0 ? first - 1 : 0;
    std::size_t to = std::min(last + 1, runs_.size()); // exclusive
    std::size_t out = from;
    for (std::size_t i = from; i < to; ++i) {
        if (runs_[i].length <= 0)
            continue;
        if (out > from && runs_[out - 1].format == runs_[i].format)
            runs_[out - 1].length += runs_[i].length;
        else
            runs_[out++] = runs_[i];
    }
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(out),
                runs_.begin() + static_cast<std::ptrdiff_t>(to));
}

void FormatRuns::insert(int offset, int count, const CharFormat& format) {
    if (count <= 0)
        return;
    // Appending extends the last run when the format matches, so typing in one format keeps a
    // single run.
    if (offset >= total_) { // the common case: at the end
        if (!runs_.empty() && runs_.back().format == format)
            runs_.back().length += count;
        else
            runs_.push_back({count, format});
        total_ += count;
        return;
    }
    // After the split a run starts exactly at `offset`, so find returns it and the new run goes in
    // front of it. Runs [5 A] with 3 B inserted at 2: split gives [2 A, 3 A], the insert gives [2
    // A, 3 B, 3 A].
    split(offset);
    int start = 0;
    const std::size_t i = find(offset, start);
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i), Run{count, format});
    total_ += count;
    mergeAround(i, i + 1);
}

void FormatRuns::remove(int offset, int count) {
    // The count is limited to what lies after the offset; nothing happens for a negative offset or
    // an empty count.
    count = std::min(count, total_ - offset);
    if (count <= 0 || offset < 0)
        return;
    // Splitting at both ends makes the removed span whole runs, which are zeroed and then dropped
    // by mergeAround, which also joins the runs that become neighbours.
    split(offset);
    split(offset + count);
    int start = 0;
    std::size_t i = find(offset, start);
    const std::size_t first = i;
    for (int removed = 0; i < runs_.size() && removed < count; ++i) {
        removed += runs_[i].length;
        runs_[i].length = 0;
    }
    total_ -= count;
    mergeAround(first, i);
}

CharFormat FormatRuns::at(int offset) const {
    if (runs_.empty())
        return CharFormat{};
    int start = 0;
    const std::size_t i = find(offset, start);
    // An offset past the end takes the format of the last run; an empty list gives the default
    // format.
    return i < runs_.size() ? runs_[i].format : runs_.back().format;
}

// ---- Document

std::size_t Document::held(int index) const {
    // Turns a document-wide paragraph index into a slot of paragraphs_, refusing indices already
    // written out or past the end.
    if (index < released_ || index >= paragraphCount())
        throw WordError(index < released_ ? "paragraph " + std::to_string(index) + " was written out already"
                                          : "there is no paragraph " + std::to_string(index));
    return static_cast<std::size_t>(index - released_);
}

// The end includes the last paragraph's mark; storyEnd below stops before it.
int Document::length() const {
    if (paragraphs_.empty())
        return releasedLength_;
    const ParagraphData& last = *paragraphs_.back();
    return last.start + last.length();
}

int Document::storyEnd() const {
    if (paragraphs_.empty())
        return releasedLength_;
    const ParagraphData& last = *paragraphs_.back();
    return last.start + static_cast<int>(last.text.size());
}

int Document::paragraphAt(int position) const {
    if (paragraphs_.empty())
        throw WordError("the document has no paragraphs");
    // A position past the end is clamped onto the last paragraph's mark.
    position = std::clamp(position, 0, length() - 1);
    if (position < paragraphs_.front()->start)
        throw WordError("position " + std::to_string(position) + " was written out already");
    // upper_bound finds the first paragraph starting after the position; the one before it holds
    // the position. Held starts 10, 15, 20 with released_ 2: position 17 stops at slot 2, giving 2
    // + 2 - 1 = 3.
    const auto it =
        std::upper_bound(paragraphs_.begin(), paragraphs_.end(), position,
                         [](int pos, const std::unique_ptr<ParagraphData>& p) { return pos < p->start; });
    return released_ + static_cast<int>(it - paragraphs_.begin()) - 1;
}

std::pair<int, int> Document::paragraphSpan(int start, int end) const {
    // The end is exclusive, so end - 1 is the last character covered; max keeps an empty range on
    // the paragraph of its start.
    return {paragraphAt(start), paragraphAt(std::max(start, end - 1))};
}

void Document::enter(ParagraphData& paragraph) {
    // Each paragraph gets a new serial, so under VELLUMO_CHECK_HANDLES a handle whose pointer now
    // belongs to a different paragraph fails the serial comparison in holds.
    paragraph.serial = ++serials_;
#ifdef VELLUMO_CHECK_HANDLES
    held_[&paragraph] = paragraph.serial;
#endif
}

bool Document::holds(const ParagraphData* paragraph, std::uint64_t serial) const {
#ifdef VELLUMO_CHECK_HANDLES
    const auto it = held_.find(paragraph);
    return it != held_.end() && it->second == serial;
#else
    (void)paragraph;
    (void)serial;
    // Without VELLUMO_CHECK_HANDLES every handle counts as held.
    return true;
#endif
}

ParagraphData* Paragraph::held() const {
#ifdef VELLUMO_CHECK_HANDLES
    if (!doc_->holds(p_, serial_))
        throw WordError("a paragraph that was written out already is used");
#endif
    return p_;
}

ParagraphData& Document::append() {
    auto paragraph = std::make_unique<ParagraphData>();
    enter(*paragraph);
    // Index and start are taken before the push, while paragraphCount and length still describe
    // the paragraphs before it.
    paragraph->index = paragraphCount();
    paragraph->start = length();
    paragraphs_.push_back(std::move(paragraph));
    return *paragraphs_.back();
}

// Skips trailing paragraphs left pending and empty by InsertParagraphAfter; null when every held
// paragraph is one of those.
ParagraphData* Document::lastMade() {
    for (auto it = paragraphs_.rbegin(); it != paragraphs_.rend(); ++it)
        if (!((*it)->pending && (*it)->text.isEmpty()))
            return it->get();
    return nullptr;
}

void Document::takeTableStarts(ParagraphData& paragraph, ParagraphData* previous) {
    // Starts of tables on the previous paragraph move here when that paragraph ends no table and
    // holdsSomething is false for it; then the starts queued on the document are added after them.
    if (previous && previous != &paragraph && !previous->tableStarts.empty() && previous->tableEnds.empty() &&
        !previous->holdsSomething())
        paragraph.tableStarts = std::exchange(previous->tableStarts, {});
    if (tableStarts_.empty())
        return;
    paragraph.tableStarts.insert(paragraph.tableStarts.end(), tableStarts_.begin(), tableStarts_.end());
    tableStarts_.clear();
}

void Document::EndTablePart(TableMark::Kind kind) {
    ParagraphData* last = lastMade();
    // A cell ends with a paragraph: one that has none yet, or whose last content is a table, gets an
    // empty one.
    if (kind == TableMark::Cell &&
        (tablePartWaiting() || !last ||
         (!last->tableEnds.empty() && last->tableEnds.back() == TableMark::Table))) {
        DocumentParagraphs(this).Add();
        // Add may reuse a pending empty paragraph instead of appending, but either way the
        // paragraph it leaves is the last one.
        last = &paragraph(paragraphCount() - 1);
    }
    if (!last)
        throw WordError("a table part ends where none began");
    // Table parts end on the last paragraph with content, so a pending empty one after it is
    // skipped.
    last->tableEnds.push_back(kind);
}

ParagraphData& Document::insertAfter(int index) {
    if (index == paragraphCount() - 1)
        return append();
    auto paragraph = std::make_unique<ParagraphData>();
    enter(*paragraph);
    ParagraphData& made = *paragraph;
    // The new paragraph is placed without index or start; renumberFrom sets them for it and every
    // paragraph after it.
    paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(held(index)) + 1,
                       std::move(paragraph));
    renumberFrom(index + 1);
    return made;
}

void Document::renumberFrom(int index) {
    // The first renumbered paragraph starts where the one before it ends, or at releasedLength_
    // when it is the first held paragraph.
    int position =
        index > released_ ? paragraph(index - 1).start + paragraph(index - 1).length() : releasedLength_;
    for (int i = index; i < paragraphCount(); ++i) {
        ParagraphData& p = paragraph(i);
        p.index = i;
        p.start = position;
        position += p.length();
    }
}

void Document::insertText(int position, const QString& text, const std::shared_ptr<PictureData>& picture) {
    if (text.isEmpty())
        return;
    if (paragraphs_.empty())
        append();
    const int index = paragraphAt(position);
    ParagraphData& p = paragraph(index);
    // A position on the paragraph mark is clamped to the end of the text, so the text goes before
    // the mark.
    const int offset = std::clamp(position - p.start, 0, static_cast<int>(p.text.size()));
    const int count = static_cast<int>(text.size());
    // New text takes the format of the character before it, as typing does.
    const CharFormat format = offset > 0 ? p.formats.at(offset - 1) : CharFormat{};
    p.text.insert(offset, text);
    p.formats.insert(offset, count, format);
    // A picture at the offset itself moves right, so the new picture added below at `offset` sits
    // before it.
    for (auto& [at, pic] : p.pictures)
        if (at >= offset)
            at += count;
    // Links are never empty: one that ends at or before the offset keeps its place.
    if (offset < p.hyperlinksEnd) {
        // A link starting at the offset moves with the text; one ending there does not grow. Link
        // 2..5: three characters inserted at 5 leave it 2..5; at 2 they make it 5..8.
        for (HyperlinkData& link : p.hyperlinks) {
            if (link.from >= offset)
                link.from += count;
            if (link.to > offset)
                link.to += count;
        }
        // hyperlinksEnd is the largest link end, so insertions after every link skip this loop.
        p.hyperlinksEnd += count;
    }
    if (picture)
        p.pictures.emplace_back(offset, picture);
    // The paragraph now has content, so Add will not reuse it and lastMade does not skip it.
    p.pending = false;
    if (index + 1 < paragraphCount())
        renumberFrom(index + 1);
}

void Document::removeText(int position, int count) {
    if (count <= 0 || paragraphs_.empty())
        return;
    const int index = paragraphAt(position);
    ParagraphData& p = paragraph(index);
    // The removal never crosses a paragraph: the count is limited to the paragraph's text, so the
    // mark always stays.
    const int offset = position - p.start;
    count = std::min(count, static_cast<int>(p.text.size()) - offset);
    if (count <= 0)
        return;
    p.text.remove(offset, count);
    p.formats.remove(offset, count);
    // Pictures inside the removed span go with it; those after it move back by the count.
    std::erase_if(p.pictures,
                  [&](const auto& entry) { return entry.first >= offset && entry.first < offset + count; });
    for (auto& [at, pic] : p.pictures)
        if (at >= offset + count)
            at -= count;
    for (HyperlinkData& link : p.hyperlinks) {
        // Link ends after the span move back; ends inside it collapse to the offset. Link 2..8
        // with 3 removed at 4 becomes 2..5; link 4..6 becomes 4..4 and is erased below.
        const auto shift = [&](int& x) { x = x >= offset + count ? x - count : std::min(x, offset); };
        shift(link.from);
        shift(link.to);
    }
    std::erase_if(p.hyperlinks, [](const HyperlinkData& link) { return link.to <= link.from; });
    // The largest end is recomputed because the removal may have shortened or erased the link that
    // set it.
    p.hyperlinksEnd = 0;
    for (const HyperlinkData& link : p.hyperlinks)
        p.hyperlinksEnd = std::max(p.hyperlinksEnd, link.to);
    if (index + 1 < paragraphCount())
        renumberFrom(index + 1);
}

void Document::Close(bool) {
    // What the document holds leaves memory: after a long build that is many thousands of paragraphs'
    // worth of links and text, so the builder closes it where the window does not wait for it.
    closed_ = true;
    paragraphs_.clear();
#ifdef VELLUMO_CHECK_HANDLES
    held_.clear();
#endif
    // Without the package, SaveAs, BeginSaveAs and PrefetchPictures raise "the document is
    // closed".
    package_.reset();
}

// ---- Range

Range::Range(Document* doc, int start, int end) : doc_(doc), start_(start), end_(end) {
    // The end may reach length(), so a range can include the last paragraph mark.
    if (start_ < 0 || end_ < start_ || end_ > doc_->length())
        throw WordError("a range from " + std::to_string(start) + " to " + std::to_string(end) +
                        " lies outside the document");
}

QString Range::Text() const {
    QString text;
    for (int position = start_; position < end_;) {
        const ParagraphData& p = doc_->paragraph(doc_->paragraphAt(position));
        const int from = position - p.start;
        const int to = std::min(end_ - p.start, p.length());
        for (int i = from; i < to; ++i) {
            // The offset just past the text is the paragraph mark, shown as a carriage return.
            if (i == static_cast<int>(p.text.size())) {
                text += u'\r';
                continue;
            }
            const bool isPicture = std::any_of(p.pictures.begin(), p.pictures.end(),
                                               [&](const auto& entry) { return entry.first == i; });
            // Picture positions read as the object replacement character, whatever is stored
            // there.
            text += isPicture ? QChar(0xFFFC) : p.text[i];
        }
        // The next pass starts at the following paragraph, or at end_ when the range stops in this
        // one.
        position = p.start + to;
    }
    return text;
}

void Range::SetText(const QString& text) {
    if (doc_->paragraphCount() == 0) {
        doc_->append();
    }
    const auto [first, last] = doc_->paragraphSpan(start_, end_);
    if (first != last)
        throw WordError("replacing text across paragraphs is not supported");
    ParagraphData& p = doc_->paragraph(first);
    // Only the text is replaced; the mark is never removed, even when the range covers it.
    const int textEnd = p.start + static_cast<int>(p.text.size());
    const int to = std::min(end_, textEnd);
    doc_->removeText(start_, to - start_);
    doc_->insertText(start_, text);
    // Set here as well, because an empty replacement makes insertText return before it marks the
    // paragraph.
    p.pending = false;
    // The new end covers the mark again when the old one did. Range 10..14 over "abc" and its mark
    // set to "xy" ends at 10 + 2 + 1 = 13.
    end_ = start_ + static_cast<int>(text.size()) + (end_ > textEnd ? 1 : 0);
}

void Range::SetStyle(int style) {
    if (doc_->paragraphCount() == 0)
        return;
    const auto [first, last] = doc_->paragraphSpan(start_, end_);
    // Every paragraph the range touches takes the style, including one it only partly covers.
    for (int i = first; i <= last; ++i)
        doc_->paragraph(i).style = style;
}

void Range::InsertAfter(const QString& text) {
    // After a paragraph mark is the start of the next paragraph; the document's last mark stays last.
    const int position = end_ >= doc_->length() ? doc_->storyEnd() : end_;
    doc_->insertText(position, text);
    end_ += static_cast<int>(text.size());
}

void Range::InsertParagraphAfter() {
    if (doc_->paragraphCount() == 0)
        doc_->append();
    const int index = doc_->paragraphSpan(start_, end_).second;
    const ParagraphData& before = doc_->paragraph(index);
    // The new paragraph follows the range's last paragraph; headings 1 and 2 are not carried on
    // and become Normal, while other styles, alignment and list settings are copied.
    const int style =
        before.style == wdStyleHeading1 || before.style == wdStyleHeading2 ? wdStyleNormal : before.style;
    const int alignment = before.alignment;
    const bool bullet = before.bullet;
    const int numberedList = before.numberedList;
    const int listLevel = before.listLevel;
    ParagraphData& made = doc_->insertAfter(index);
    made.style = style;
    made.alignment = alignment;
    made.bullet = bullet;
    made.numberedList = numberedList;
    made.listLevel = listLevel;
    // Pending and empty, it is the paragraph the next Add takes instead of appending another.
    made.pending = true;
    // The range now reaches the end of the new paragraph; its start is unchanged.
    end_ = made.start + made.length();
}

ParagraphList Range::Paragraphs() const {
    if (doc_->paragraphCount() == 0)
        return {doc_, 0, 0};
    const auto [first, last] = doc_->paragraphSpan(start_, end_);
    return {doc_, first, last - first + 1};
}

// Items are numbered from 1 within the range's paragraphs.
Paragraph ParagraphList::Item(int i) const {
    if (i < 1 || i > count_)
        throw WordError("there is no paragraph " + std::to_string(i) + " in the range");
    return {doc_, &doc_->paragraph(first_ + i - 1)};
}

void ListFormat::ApplyBulletDefault(int) {
    if (doc_->paragraphCount() == 0)
        return;
    const auto [first, last] = doc_->paragraphSpan(start_, end_);
    for (int i = first; i <= last; ++i) {
        // Bullets and numbering exclude each other: setting one clears the other here and in
        // ApplyNumbering.
        doc_->paragraph(i).bullet = true;
        doc_->paragraph(i).numberedList = 0;
    }
}

void ListFormat::ApplyNumbering(int list) {
    // Numbered lists are counted from 1 up to numberedListCount.
    if (list < 1 || list > doc_->numberedListCount())
        throw WordError("there is no numbered list " + std::to_string(list));
    if (doc_->paragraphCount() == 0)
        return;
    const auto [first, last] = doc_->paragraphSpan(start_, end_);
    for (int i = first; i <= last; ++i) {
        doc_->paragraph(i).numberedList = list;
        doc_->paragraph(i).bullet = false;
    }
}

void ListFormat::SetListLevelNumber(int level) {
    if (level < 1 || level > maxListLevels)
        throw WordError("list levels run from 1 to " + std::to_string(maxListLevels));
    if (doc_->paragraphCount() == 0)
        return;
    const auto [first, last] = doc_->paragraphSpan(start_, end_);
    for (int i = first; i <= last; ++i)
        doc_->paragraph(i).listLevel = level - 1;
}

// ---- Font

template <typename Change> void Font::apply(Change change) {
    for (int position = start_; position < end_;) {
        ParagraphData& p = doc_->paragraph(doc_->paragraphAt(position));
        const int from = position - p.start;
        // Only text characters change format; paragraph marks have none. p.formats.apply takes the
        // span from..to.
        const int to = std::min(end_ - p.start, static_cast<int>(p.text.size()));
        if (to > from)
            p.formats.apply(from, to, change);
        // Each pass moves to the next paragraph's start.
        position = p.start + p.length();
    }
}

void Font::SetBold(int on) {
    apply([on](CharFormat& f) { f.bold = on != 0; });
}
void Font::SetBoldBi(int on) {
    apply([on](CharFormat& f) { f.boldBi = on != 0; });
}
void Font::SetItalic(int on) {
    apply([on](CharFormat& f) { f.italic = on != 0; });
}
void Font::SetItalicBi(int on) {
    apply([on](CharFormat& f) { f.italicBi = on != 0; });
}
void Font::SetUnderline(int underline) {
    apply([underline](CharFormat& f) { f.underline = underline; });
}
void Font::SetColor(uint32_t color) {
    apply([color](CharFormat& f) { f.color = color; });
}
void Font::SetSize(double points) {
    apply([points](CharFormat& f) { f.size = points; });
}
void Font::SetSizeBi(double points) {
    apply([points](CharFormat& f) { f.sizeBi = points; });
}
void Font::SetFormat(const CharFormat& format) {
    apply([&format](CharFormat& f) { f = format; });
}

double Font::Size() const {
    // The size of the range's first character; a position on a mark, past the text, or with a size
    // of zero or less gives defaultFontSize.
    if (doc_->paragraphCount() == 0 || start_ >= doc_->storyEnd())
        return defaultFontSize;
    const ParagraphData& p = doc_->paragraph(doc_->paragraphAt(start_));
    const int offset = start_ - p.start;
    if (offset >= static_cast<int>(p.text.size()))
        return defaultFontSize;
    const double size = p.formats.at(offset).size;
    return size > 0 ? size : defaultFontSize;
}

// ---- Paragraphs

word::Range Paragraph::Range() const {
    const ParagraphData* p = held();
    // The range covers the paragraph's text and its mark.
    return word::Range(doc_, p->start, p->start + p->length());
}

Paragraph DocumentParagraphs::Add() {
    // Taken before the reuse or append, so table starts left on the last paragraph with content
    // can move to the one added.
    ParagraphData* previous = doc_->lastMade();
    // An empty paragraph left by InsertParagraphAfter at the end is the one that is added.
    if (doc_->paragraphCount() > 0) {
        ParagraphData& last = doc_->paragraph(doc_->paragraphCount() - 1);
        if (last.pending && last.text.isEmpty()) {
            const int start = last.start;
            const int index = last.index;
            const std::uint64_t serial = last.serial;
            // The reused paragraph is cleared but keeps its start, index and serial, so handles
            // already given out for it stay valid.
            last = ParagraphData{};
            last.start = start;
            last.index = index;
            last.serial = serial;
            doc_->takeTableStarts(last, previous);
            return {doc_, &last};
        }
    }
    ParagraphData& made = doc_->append();
    doc_->takeTableStarts(made, previous);
    return {doc_, &made};
}

int DocumentParagraphs::Count() const {
    return doc_->paragraphCount();
}

Paragraph DocumentParagraphs::Item(int i) const {
    if (i < 1 || i > doc_->paragraphCount())
        throw WordError("there is no paragraph " + std::to_string(i));
    return {doc_, &doc_->paragraph(i - 1)};
}

// ---- Pictures and links

namespace {

// No picture is taller than a page's text area: a taller one shrinks, its aspect kept.
void fitOnPage(PictureData& picture) {
    // With a text height of 600 points, a picture 400 by 1200 becomes 200 by 600.
    if (picture.heightPoints <= textHeightPoints)
        return;
    picture.widthPoints *= textHeightPoints / picture.heightPoints;
    picture.heightPoints = textHeightPoints;
}

} // namespace

void InlineShape::SetWidth(double points) {
    if (points <= 0)
        throw WordError("a picture's width must be positive");
    // The width is capped at the column; with the aspect locked, the height follows the pixels
    // (800 by 600 pixels at 300 points gives 225), and fitOnPage may then shrink both, so the
    // result can be narrower than asked.
    points = std::min(points, textColumnPoints);
    const QSize pixels = picture_->picture.pixels;
    if (picture_->lockAspectRatio && pixels.width() > 0)
        picture_->heightPoints = points * pixels.height() / pixels.width();
    picture_->widthPoints = points;
    fitOnPage(*picture_);
}

InlineShape InlineShapes::AddPicture(const QString& FileName, bool, const word::Range& range) {
    auto data = std::make_shared<PictureData>();
    // Taken from the background fetch when it brings the address, otherwise from the source.
    data->picture = doc_->picture(FileName, source_);
    data->id = doc_->nextPictureId();
    // Its natural size at 96 pixels per inch, no wider than the column.
    const QSize pixels = data->picture.pixels;
    // 0.75 points per pixel: 1000 by 500 pixels give 750 by 375 points, then scaled down to the
    // column's width with the same ratio.
    data->widthPoints = pixels.width() * 0.75;
    data->heightPoints = pixels.height() * 0.75;
    if (data->widthPoints > textColumnPoints) {
        data->heightPoints *= textColumnPoints / data->widthPoints;
        data->widthPoints = textColumnPoints;
    }
    fitOnPage(*data);
    int position = range.Start();
    const ParagraphData& p = doc_->paragraph(doc_->paragraphAt(position));
    const int textEnd = p.start + static_cast<int>(p.text.size());
    // Only the range's text in its first paragraph is replaced; a mark at the range's end stays.
    const int replaced = std::min(range.End(), textEnd) - position;
    if (replaced > 0)
        doc_->removeText(position, replaced);
    // The picture is one object replacement character with the picture tied to its offset; the
    // returned shape keeps that position for linking.
    doc_->insertText(position, QString(QChar(0xFFFC)), data);
    return {doc_, data, position};
}

namespace {

void addLink(Document* doc, int start, int end, const QString& address, const QString& tip,
             const QString& target) {
    // A link spanning paragraphs becomes one link in each, with paragraph-relative offsets over
    // text only, marks excluded.
    for (int position = start; position < end;) {
        ParagraphData& p = doc->paragraph(doc->paragraphAt(position));
        const int from = position - p.start;
        const int to = std::min(end - p.start, static_cast<int>(p.text.size()));
        if (to > from) {
            p.hyperlinks.push_back({from, to, address, tip, target});
            p.hyperlinksEnd = std::max(p.hyperlinksEnd, to);
        }
        position = p.start + p.length();
    }
}

} // namespace

void Hyperlinks::Add(const Range& Anchor, const QString& Address, const QString& ScreenTip,
                     const QString& TextToDisplay, const QString& Target) {
    Range anchor = Anchor;
    const QString shown = anchor.Text();
    // When the shown text differs, the anchor's text is replaced and the anchor narrowed to
    // exactly the new text, without the mark; SetText raises for an anchor across paragraphs.
    if (!TextToDisplay.isEmpty() && TextToDisplay != shown) {
        anchor.SetText(TextToDisplay);
        anchor = Range(doc_, anchor.Start(), anchor.Start() + static_cast<int>(TextToDisplay.size()));
    }
    // An empty anchor cannot carry a link.
    if (anchor.End() <= anchor.Start())
        throw WordError("a link needs text or a picture to anchor on");
    addLink(doc_, anchor.Start(), anchor.End(), Address, ScreenTip, Target);
}

void Hyperlinks::Add(const InlineShape& Anchor, const QString& Address, const QString& ScreenTip,
                     const QString&, const QString& Target) {
    // A picture's link covers its one character; any display text is ignored.
    addLink(doc_, Anchor.position(), Anchor.position() + 1, Address, ScreenTip, Target);
}

// ---- Selection and application

Document& Selection::doc() const {
    Document* doc = app_->activeDocument();
    if (!doc)
        throw WordError("no document is open");
    return *doc;
}

void Selection::EndKey(int unit) {
    if (unit != wdStory)
        throw WordError("EndKey supports the whole story only");
    // The selection collapses before the final mark, where new text can still go.
    start_ = end_ = doc().storyEnd();
}

void Selection::MoveLeft(int unit, int count, int extend) {
    if (unit != wdCharacter)
        throw WordError("MoveLeft supports characters only");
    // Extending keeps the end and moves the start `count` to the left; otherwise the selection
    // collapses and moves left from its start. Neither goes below 0.
    if (extend == wdExtend)
        start_ = std::max(0, end_ - count);
    else
        start_ = end_ = std::max(0, start_ - count);
}

void Selection::SetRange(int start, int end) {
    const int length = doc().length();
    // Start and end may come in either order and are clamped to the document.
    start_ = std::clamp(std::min(start, end), 0, length);
    end_ = std::clamp(std::max(start, end), 0, length);
}

word::Range Selection::Range() const {
    return word::Range(&doc(), start_, end_);
}
word::Font Selection::Font() const {
    return word::Font(&doc(), start_, end_);
}
ParagraphList Selection::Paragraphs() const {
    return Range().Paragraphs();
}
word::InlineShapes Selection::InlineShapes() const {
    return word::InlineShapes(&doc(), app_->pictureSource());
}
word::Hyperlinks Selection::Hyperlinks() const {
    return word::Hyperlinks(&doc());
}

Document& Documents::Add() {
    return app_->addDocument();
}

Application::Application(PictureSource* pictures) : pictures_(pictures) {}

Application::~Application() {
    // Quitting closes every document, releasing what they hold.
    Quit();
}

Document& Application::addDocument() {
    documents_.push_back(std::make_unique<Document>());
    // A new document starts with the selection at its beginning.
    selection_.SetRange(0, 0);
    return *documents_.back();
}

void Application::Quit() {
    for (const auto& doc : documents_)
        doc->Close(false);
}

// ---- Document

Document::Document() : package_(std::make_unique<DocxPackage>()) {}

Document::~Document() = default;

void Document::SaveAs(const QString& FileName) const {
    if (!package_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {FileName, QStringLiteral("the document is closed")});
    std::vector<const ParagraphData*> open;
    open.reserve(paragraphs_.size());
    for (const auto& p : paragraphs_)
        open.push_back(p.get());
    // Only paragraphs still held are passed; released ones are already in the package.
    package_->save(FileName, open, {language_, numberedLists_, title_, subject_, titlePage_});
}

void Document::BeginSaveAs(const QString& FileName) {
    if (!package_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {FileName, QStringLiteral("the document is closed")});
    // Begins the streamed write that release adds paragraphs to.
    package_->beginSave(FileName);
}

void Document::BeginSaveAs(QIODevice& device, const QString& Name) {
    if (!package_)
        throw WordError(QStringLiteral("cannot write %s: %s"),
                        {Name, QStringLiteral("the document is closed")});
    package_->beginSave(device, Name);
}

void Document::PrefetchPictures(PictureSource& source, const QStringList& addresses) {
    // The background fetch belongs to the package's write, so it can begin only after BeginSaveAs.
    if (!package_ || !package_->saving())
        throw WordError("pictures are fetched ahead only while the document is being written");
    package_->fetchPictures(source, addresses);
}

PictureFetch* Document::pictureFetch() const {
    return package_ ? package_->fetching() : nullptr;
}

Picture Document::picture(const QString& address, PictureSource* source) {
    if (PictureFetch* fetch = pictureFetch(); fetch && fetch->brings(address))
        return fetch->take(address);
    if (!source)
        throw WordError("no picture source");
    return source->fetch(address);
}

void Document::release(int before) {
    // The last paragraph is never released. With five held and released_ 0, release(10) becomes 4
    // and writes paragraphs 0 to 3.
    before = std::min(before, paragraphCount() - 1); // the last paragraph stays open
    const int count = before - released_;
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        // Released paragraphs are always the first held, so slot i is paragraph released_ + i.
        package_->writeParagraph(*paragraphs_[static_cast<std::size_t>(i)]);
#ifdef VELLUMO_CHECK_HANDLES
        held_.erase(paragraphs_[static_cast<std::size_t>(i)].get());
#endif
    }
    // Slot `count` exists because `before` is below paragraphCount; its start is where the held
    // text now begins, which renumberFrom and length use once nothing is held.
    releasedLength_ = paragraphs_[static_cast<std::size_t>(count)]->start;
    paragraphs_.erase(paragraphs_.begin(), paragraphs_.begin() + count);
    released_ = before;
}

} // namespace word
