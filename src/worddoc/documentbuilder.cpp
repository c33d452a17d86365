/*
 * Builds the whole document from the collected pages and saves it. build opens a document whose
 * package is written as it goes, runs scan once over the page outlines to learn every picture
 * address and the contents headings, starts fetching those pictures, then writes the front matter
 * and walks every post. Each post gets its title, the pieces its type's field table lists (through
 * writePiece), its source, its tags and its address. Finished paragraphs are released from memory
 * before the next post. WordBuildState carries the current post's details to the writers, and
 * readText records unreadable values under currentPost_, which build sets before each post.
 */
#include "documentbuilder.h"

#include "buildstate.h"
#include "collect/npfblocks.h"
#include "collect/posttypes.h"
#include "documentwriters.h"
#include "util/addresses.h"
#include "util/textformat.h"
#include "util/xmlstring.h"

#include <QRegularExpression>

#include "util/offthread.h"

using namespace word;

namespace {

// Saves and closes on a thread of its own while this thread's event loop keeps running, so that a
// window stays answerable during a long save and while the document's memory is given back. Nothing
// else touches the document meanwhile.
void saveWhileAnswering(Document& document, const QString& filePath) {
    // The lambda runs on another thread. The document is closed whether SaveAs succeeds or throws,
    // and a failure is rethrown so that build records it as the save error.
    runWhileAnswering([&] {
        try {
            document.SaveAs(filePath);
        } catch (...) {
            document.Close(false);
            throw;
        }
        document.Close(false);
    });
}

// Every hook is optional, so an unset processEvents hook simply does nothing here.
void processEvents(const DocumentBuilder::Hooks& hooks) {
    if (hooks.processEvents)
        hooks.processEvents();
}

// A paragraph of HTML holding plain text.
QString paragraphOf(const QString& text) {
    // Escaping keeps the text from being read as markup: "a < b" becomes "<p>a &lt; b</p>".
    return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// A quote's marks at the start of its first paragraph and the end of its last, inside the tags that
// open and close it.
QString withQuotationMarks(const QString& html) {
    // leading matches the run of tags and whitespace before the first visible text, and trailing
    // matches the run after the last, searched from start. For "<p><b>Hi</b></p>", start is 6 and
    // end is 8, giving "<p><b>"Hi"</b></p>".
    static const QRegularExpression leading(QStringLiteral(R"(^(?:\s*<[^>]*>)*\s*)"));
    static const QRegularExpression trailing(QStringLiteral(R"(\s*(?:<[^>]*>\s*)*$)"));
    const qsizetype start = leading.match(html).capturedEnd();
    qsizetype end = trailing.match(html, start).capturedStart();
    // Keeps the middle piece from being given a negative length.
    if (end < start)
        end = start;
    return html.left(start) + u'"' + html.mid(start, end - start) + u'"' + html.mid(end);
}

} // namespace

// An absent value gives the empty default. A value that cannot be read as text is logged as
// "<post>: <translated message>" and also treated as empty, so the post is still written without
// it.
QString DocumentBuilder::readText(const Json& node, QStringView path) {
    try {
        return jsonGetText(node, path, QString());
    } catch (const JsonError& error) {
        unreadable_ << currentPost_ + QStringLiteral(": ") + errorMessage(error, hooks_.translate);
        return QString();
    }
}

void DocumentBuilder::writePiece(DocumentWriters& writers, WordBuildState& state, const Json& post,
                                 const DocumentPiece& piece) {
    // An empty field name in the table means the type has no such field: nothing is read and
    // nothing is recorded as unreadable.
    const auto text = [&](QStringView field) { return field.isEmpty() ? QString() : readText(post, field); };
    DocumentWriters::TextOptions quotation;
    quotation.quoteLevel = 1;
    switch (piece.kind) {
    case DocumentPiece::Html:
        writers.createTextOf(text(piece.field));
        break;
    case DocumentPiece::LinkLine:
        // Links the data path to itself. build sets it from the type's data path, or its fallback,
        // before any piece is written.
        writers.createLinkTextOf(state.postDataPath, state.postDataPath, QString(), QString());
        break;
    case DocumentPiece::Quote: {
        const QString quote = text(piece.field);
        // A blank quote is left out. Otherwise it is set bold and italic, with marks placed inside
        // its outer tags.
        if (!quote.trimmed().isEmpty()) {
            DocumentWriters::TextOptions marked;
            marked.bold = marked.italic = true;
            writers.createTextOf(withQuotationMarks(quote), marked);
        }
        break;
    }
    case DocumentPiece::Quotation:
        writers.createTextOf(text(piece.field), quotation);
        break;
    case DocumentPiece::Text: {
        QString plain = text(piece.field);
        // The fallback is read only when the main field is blank. If both are blank, nothing is
        // written.
        if (plain.trimmed().isEmpty())
            plain = text(piece.fallback); // an audio post's title from its file's tags
        if (!plain.trimmed().isEmpty())
            writers.createTextOf(paragraphOf(plain));
        break;
    }
    case DocumentPiece::Asker:
        // The translated pattern is filled with the asker's name: "Ann" gives "<p>Ann asked:</p>"
        // before translation.
        if (const QString name = text(piece.field); !name.trimmed().isEmpty())
            writers.createTextOf(paragraphOf(formatText(translated(QStringLiteral("%s asked:")), {name})));
        break;
    case DocumentPiece::Byline: {
        // The field and fallback are each trimmed and escaped, and blank ones are dropped. "Ann"
        // and "Tale" give "<p><i>Ann · Tale</i></p>", and "Ann" alone gives "<p><i>Ann</i></p>".
        QStringList parts;
        for (const QString& part : {text(piece.field), text(piece.fallback)})
            if (!part.trimmed().isEmpty())
                parts << part.trimmed().toHtmlEscaped();
        if (!parts.isEmpty())
            writers.createTextOf(QStringLiteral("<p><i>") + parts.join(QStringLiteral(" · ")) +
                                 QStringLiteral("</i></p>"));
        break;
    }
    case DocumentPiece::Picture:
        // Nothing is written when the piece yields no address.
        if (const QString address = pictureOf(post, piece); !address.isEmpty())
            writers.createImageOf(address, pictureLinkOf(post, piece));
        break;
    case DocumentPiece::Photos:
        // A post without its array of pictures has none.
        if (const Json* photos = jsonFind(post, piece.field); photos && photos->is_array()) {
            DocumentWriters::TextOptions caption;
            caption.style = wdStyleCaption;
            // A photoset's layout ("122": a row of one, then two rows of two) sets the pictures of a row
            // side by side.
            std::vector<int> rows;
            int laidOut = 0;
            // Only the digits 1 to 9 count as row sizes; any other character in the layout is
            // skipped.
            for (const QChar digit : text(u"photoset_layout"))
                if (digit >= u'1' && digit <= u'9') {
                    rows.push_back(digit.unicode() - u'0');
                    laidOut += rows.back();
                }
            // Because the row sizes must add up to the number of photos, next never runs past the
            // array. For example, "122" with 4 photos sums to 5 and becomes {1,1,1,1}.
            if (laidOut != int(photos->size()))
                rows.assign(photos->size(), 1); // a layout that does not fit its photos: one under another
            std::size_t next = 0;
            for (const int count : rows) {
                // A photo alone in its row is written as an image at its original size with its
                // caption below. postDataPath keeps the address of the last such photo.
                if (count == 1) {
                    const Json& photo = (*photos)[next++];
                    state.postDataPath = readText(photo, u"original_size.url");
                    if (state.postDataPath.isEmpty())
                        state.postDataPath = photoAddress(photo); // a photo with only "alt_sizes"
                    writers.createImageOf(state.postDataPath, QString());
                    writers.createTextOf(textOf(photo, u"caption"), caption);
                    continue;
                }
                // A row of several photos is written as HTML figures. The address is escaped for
                // the attribute, while a caption is inserted as it stands.
                QString row = QStringLiteral("<div class=\"npf_row\">");
                for (int i = 0; i < count; ++i) {
                    const Json& photo = (*photos)[next++];
                    row += QStringLiteral("<figure><img src=\"") + photoAddress(photo).toHtmlEscaped() +
                           QStringLiteral("\">");
                    if (const QString said = textOf(photo, u"caption"); !said.trimmed().isEmpty())
                        row += QStringLiteral("<figcaption>") + said + QStringLiteral("</figcaption>");
                    row += QStringLiteral("</figure>");
                }
                writers.createTextOf(row + QStringLiteral("</div>"));
            }
        }
        break;
    case DocumentPiece::Blocks:
        // The post's blocks are rendered to HTML, with the renderer's English labels passed
        // through the translate hook.
        writers.createTextOf(
            npfPostHtml(post, [this](const QString& english) { return translated(english); }));
        break;
    case DocumentPiece::Dialogue: {
        QString lines;
        // A dialogue array gives one paragraph per line, with a bold label where there is one.
        // Without the array, the fallback text is split at newlines and each non-blank line
        // becomes a paragraph. The result is written even when it is empty.
        if (const Json* dialogue = jsonFind(post, piece.field); dialogue && dialogue->is_array()) {
            for (const Json& line : *dialogue) {
                const QString label = textOf(line, u"label").trimmed();
                const QString phrase = textOf(line, u"phrase");
                lines += QStringLiteral("<p>") +
                         (label.isEmpty()
                              ? QString()
                              : QStringLiteral("<b>") + label.toHtmlEscaped() + QStringLiteral("</b> ")) +
                         phrase.toHtmlEscaped() + QStringLiteral("</p>");
            }
        } else {
            for (const QString& line : text(piece.fallback).split(u'\n'))
                if (!line.trimmed().isEmpty())
                    lines += paragraphOf(line);
        }
        writers.createTextOf(lines);
        break;
    }
    }
}

// Walks pages and posts in the same order as build (last page first, each page's posts from the
// end), so the i-th heading here is the i-th heading the walk writes. That match is what the
// contents' numbered bookmarks rely on.
DocumentBuilder::Scan DocumentBuilder::scan(const PostPages& pages) const {
    // From the pages' outlines: no page is parsed for it.
    Scan scan;
    double last = 0;
    for (std::size_t index = pages.size(); index-- > 0;) {
        if (index % 64 == 0)
            processEvents(hooks_);
        const PageOutline& page = pages.outline(index);
        // Pages are visited from the last to the first, so the lowest-numbered page carrying a
        // blog object is the one kept.
        if (page.blog.is_object())
            scan.blog = page.blog;
        for (auto entry = page.posts.rbegin(); entry != page.posts.rend(); ++entry) {
            // Picture addresses are gathered for every entry, even when headings are not.
            scan.pictureAddresses << entry->pictures;
            if (!hooks_.frontMatter || !entry->isPost)
                continue;
            const double when = UnixDateTimeToDateTime(entry->timestamp);
            // The first counted post sets both bounds, and later posts widen them with min and
            // max.
            scan.first = scan.posts == 0 ? when : std::min(scan.first, when);
            scan.latest = scan.posts == 0 ? when : std::max(scan.latest, when);
            ++scan.posts;
            // last starts at 0, the value the build state starts from, so the first post always
            // opens a month heading here.
            if (DocumentWriters::newMonth(last, when)) {
                scan.headings.push_back({DocumentWriters::yearAndMonth(when), wdStyleTOC1});
                last = when;
            }
            scan.headings.push_back(
                {DocumentWriters::titleText(entry->title, when, entry->summary), wdStyleTOC2});
        }
    }
    return scan;
}

void DocumentBuilder::writeFrontMatter(DocumentWriters& writers, WordBuildState& state, const Scan& scan) {
    // The pages' blog information, else the service's: whichever tells the title and description.
    const auto field = [&](QStringView name) {
        // The page's value wins; the service's is used only when the page's is absent or blank.
        QString text = scan.blog.is_object() ? textOf(scan.blog, name).trimmed() : QString();
        if (text.isEmpty() && hooks_.blog.is_object())
            text = textOf(hooks_.blog, name).trimmed();
        return text;
    };
    const std::vector<Scan::Heading>& entries = scan.headings;
    const double first = scan.first, latest = scan.latest;
    const int posts = scan.posts;
    Document& document = *state.fWordDocument;
    const QString title = field(u"title");
    // If neither source has a name, the hook's blog name is used. The shown title falls back to
    // that name when there is no title.
    const QString name = !field(u"name").isEmpty() ? field(u"name") : hooks_.blogName;
    const QString shownTitle = !title.isEmpty() ? xmlStringToWordString(title) : name;
    document.SetProperties(shownTitle, name);
    document.SetTitlePage(true);

    if (!hooks_.avatarAddress.isEmpty())
        writers.createAvatarOf(hooks_.avatarAddress);
    DocumentWriters::TextOptions titleStyle, subtitle;
    titleStyle.style = wdStyleTitle;
    subtitle.style = wdStyleSubtitle;
    writers.createTextOf(paragraphOf(shownTitle), titleStyle);
    writers.createTextOf(field(u"description"), subtitle);
    // The range of days appears only when there are posts. Days from 03.01.2015 to 20.06.2020 give
    // "03.01.2015 to 20.06.2020" and then "N posts", both before translation.
    if (posts > 0) {
        const QString days =
            QStringLiteral("%1").arg(DateTimeToQDateTime(first).toString(QStringLiteral("dd.MM.yyyy")));
        const QString lastDay = DateTimeToQDateTime(latest).toString(QStringLiteral("dd.MM.yyyy"));
        writers.createTextOf(
            QStringLiteral("<p>") + formatText(translated(QStringLiteral("%s to %s")), {days, lastDay}) +
                QStringLiteral("</p><p>") +
                formatText(translated(QStringLiteral("%d posts")), {int64_t(posts)}) + QStringLiteral("</p>"),
            subtitle);
    }
    // Without headings there is no contents page, and pageBreakBeforeNextHeading stays false.
    if (entries.empty())
        return;

    // The contents: each entry a link to its heading, then after a dotted tab the number of the page
    // where the heading stands (a page reference, which LibreOffice lays out and Word updates).
    Paragraph heading = document.Paragraphs().Add();
    heading.Range().SetText(translated(QStringLiteral("Contents")));
    heading.SetStyle(wdStyleTOCHeading);
    heading.Format().SetPageBreakBefore(true);
    heading.Range().InsertParagraphAfter();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % 256 == 0)
            processEvents(hooks_);
        // Bookmarks are numbered from 1 in heading order, matching the headings the walk writes.
        const QString bookmark = DocumentWriters::headingBookmark(static_cast<int>(i) + 1);
        Paragraph paragraph = document.Paragraphs().Add();
        paragraph.Range().SetText(entries[i].text + u'\t');
        paragraph.SetStyle(entries[i].style);
        paragraph.Format().SetPageReference(bookmark);
        // The link covers only the entry's text, not the tab or the page number. An empty entry
        // gets no link.
        const Range text(&document, paragraph.Range().Start(),
                         paragraph.Range().Start() + static_cast<int>(entries[i].text.size()));
        if (!entries[i].text.isEmpty())
            state.fWordApplication->Selection().Hyperlinks().Add(text, u'#' + bookmark, QString(), QString(),
                                                                 QString());
        paragraph.Range().InsertParagraphAfter();
        // The contents leave memory as they are written, as the posts do.
        document.release(document.paragraphCount() - 1);
    }
    // The current paragraph is cleared so that the next writer does not continue inside the
    // contents.
    state.pageBreakBeforeNextHeading = true;
    state.fWordParagraph.reset();
}

QString DocumentBuilder::translated(const QString& english) const {
    // With no translate hook set, the English text is returned as it is.
    return hooks_.translate ? hooks_.translate(english) : english;
}

DocumentBuilder::Result DocumentBuilder::createWordDocument(const QString& filePath, const PostPages& pages,
                                                            int32_t countOfPosts) {
    // A null device means build saves to filePath itself.
    return build(nullptr, filePath, pages, countOfPosts);
}

DocumentBuilder::Result DocumentBuilder::createWordDocument(QIODevice& device, const QString& name,
                                                            const PostPages& pages, int32_t countOfPosts) {
    // Here filePath carries only the name used in messages, because the package goes to the
    // device.
    return build(&device, name, pages, countOfPosts);
}

DocumentBuilder::Result DocumentBuilder::build(QIODevice* device, const QString& filePath,
                                               const PostPages& pages, int32_t countOfPosts) {
    Result result;
    Application application(&pictures_);
    // Progress is reported only when the hook is set, a fetch is running, and it has a nonzero
    // total.
    const auto reportPictures = [&] {
        Document* document = application.activeDocument();
        PictureFetch* fetch = document ? document->pictureFetch() : nullptr;
        if (!hooks_.pictureProgress || !fetch)
            return;
        const PictureProgress progress = fetch->progress();
        if (progress.total > 0)
            hooks_.pictureProgress(progress.done, progress.total);
    };
    WordBuildState state;
    state.fWordApplication = &application;
    // Starting at 0 makes the first post's month get its heading, as scan assumes.
    state.lastPostDateTime = 0;
    DocumentWriters writers(
        state, {hooks_.pictureWidthText, hooks_.logLine, hooks_.translate, hooks_.pictureFailed});
    try {
        // Failure to create the document or begin writing the package ends the build at once. This
        // is reported as a save error, with nothing else done.
        state.fWordDocument = &application.Documents().Add();
        // The package is written as the build goes, so a target that cannot be written shows now.
        if (device)
            state.fWordDocument->BeginSaveAs(*device, filePath);
        else
            state.fWordDocument->BeginSaveAs(filePath);
    } catch (const std::exception& error) {
        result.saveError = errorMessage(error, hooks_.translate);
        return result;
    }
    Scan scanned;
    try {
        processEvents(hooks_);
        // One walk ahead of the build: the pictures it will ask for and what the front matter tells.
        scanned = scan(pages);
        if (hooks_.frontMatter && !hooks_.avatarAddress.isEmpty())
            scanned.pictureAddresses.prepend(hooks_.avatarAddress);
        // The pictures come in parallel, ahead of the walk and while it goes on, straight into the
        // package, which owns their fetching: however the build ends, the fetching stops before
        // anything it writes into goes.
        state.fWordDocument->PrefetchPictures(pictures_, scanned.pictureAddresses);
        // While the build waits for a picture, progress and events keep being handled, so a cancel
        // can arrive.
        if (PictureFetch* fetch = state.fWordDocument->pictureFetch())
            fetch->setWaiting([&] {
                reportPictures();
                processEvents(hooks_);
            });
    } catch (const Cancelled&) {
        result.cancelled = true;
        return result;
    }
    try {
        state.fWordDocument->SetLanguage(hooks_.documentLanguage);
        application.Options().SetMeasurementUnit(wdCentimeters);
        // The document's base size is read from the selection's font before anything is written.
        state.baseFontSize = static_cast<float>(application.Selection().Range().Font().Size());
        if (hooks_.frontMatter)
            writeFrontMatter(writers, state, scanned);
        // The range comes from the caller's count, not from the scan.
        if (hooks_.progressRange)
            hooks_.progressRange(0, countOfPosts);

        // Pages from the last and posts in reverse give the posts oldest first. An entry that is
        // not an object is skipped without a progress step.
        pages.forEach(PostPages::Order::LastToFirst, [&](const Json& page) {
            const Json* posts = jsonFind(page, u"response.posts");
            if (!posts || !posts->is_array())
                return; // a page without posts contributes nothing
            for (auto entry = posts->rbegin(); entry != posts->rend(); ++entry) {
                const Json& post = *entry;
                if (!post.is_object())
                    continue;
                if (hooks_.progressStep)
                    hooks_.progressStep();
                reportPictures();
                processEvents(hooks_);
                // A part of the post that cannot be read is left out and named, never the end of the book.
                currentPost_ = textOf(post, u"post_url");
                // A post without an address is named by its key in messages about unreadable
                // parts.
                if (currentPost_.isEmpty())
                    currentPost_ = QString::fromStdString(postKey(post));
                state.postUrl = readText(post, u"post_url");
                state.postDateTime = UnixDateTimeToDateTime(postTimestamp(post));
                state.postSlug = readText(post, u"slug");
                state.postDataPath.clear();
                if (hooks_.logLine)
                    hooks_.logLine(DocumentWriters::dayAndTime(state.postDateTime) + QStringLiteral(": ") +
                                   state.postSlug);
                processEvents(hooks_);

                // The post's heading, then the block of its type, as the field table lays it out.
                const PostTypeFields* fields = postTypeFields(readText(post, u"type"));
                const auto text = [&](QStringView field) {
                    return field.isEmpty() ? QString() : readText(post, field);
                };
                const QString title = fields ? text(fields->documentTitle) : QString();
                writers.createTitleOf(title, state.postDateTime,
                                      title.isEmpty() ? postSummary(post) : QString());
                if (fields) {
                    // The data path is set before the pieces, so a LinkLine piece can use it.
                    state.postDataPath = text(fields->documentDataPath);
                    if (state.postDataPath.isEmpty())
                        state.postDataPath = text(fields->documentDataPathFallback);
                    for (const DocumentPiece& piece : fields->documentPieces)
                        writePiece(writers, state, post, piece);
                }
                // Where the post comes from, as a blog's theme prints it: "(Source: title)", linked.
                if (const QString source = text(u"source_url").trimmed(); isWebAddress(source)) {
                    const QString title = text(u"source_title").trimmed();
                    const QString said = translated(QStringLiteral("(Source: %s)"));
                    // The translated pattern is split at "%s": "(Source: %s)" gives the prefix
                    // "(Source: " and the suffix ")", around the linked title, or the address when
                    // there is no title.
                    const qsizetype at = said.indexOf(QStringLiteral("%s"));
                    writers.createLinkTextOf((title.isEmpty() ? source : title).toHtmlEscaped(), source,
                                             said.left(at), said.mid(at + 2));
                }
                // Only string tags are kept; any other entries are skipped.
                if (const Json* tags = jsonFind(post, u"tags"); tags && tags->is_array()) {
                    QStringList names;
                    for (const Json& tag : *tags)
                        if (tag.is_string())
                            names << QString::fromStdString(tag.get<std::string>());
                    writers.createTagsOf(names);
                }
                writers.createLinkTextOf(state.postUrl, state.postUrl, QStringLiteral("("),
                                         QStringLiteral(")"), DocumentWriters::LinkLook::Quiet);
                // Nothing that a later post writes reaches back into this one: its paragraphs go
                // into the package and leave memory.
                int open = state.fWordDocument->paragraphCount() - 1;
                if (state.fWordParagraph)
                    open = std::min(open, state.fWordParagraph->data().index);
                state.fWordDocument->release(open);
            }
        });
    } catch (const Cancelled&) {
        // A cancel keeps the document, but the check below then drops it unsaved.
        result.cancelled = true;
    } catch (const PackageError& error) {
        // the package cannot be completed: nothing is saved
        result.saveError = errorMessage(error, hooks_.translate);
        // Dropping the document here means the save below is skipped.
        state.fWordDocument = nullptr;
    } catch (const std::exception& error) {
        // Any other failure ends the walk early and is reported as a build error.
        result.buildError = errorMessage(error, hooks_.translate);
    }

    try {
        // Nothing half-written is saved: a file that was there stays as it was.
        if (result.cancelled || !result.buildError.isEmpty())
            state.fWordDocument = nullptr;
        if (state.fWordDocument) {
            if (hooks_.saving)
                hooks_.saving();
            processEvents(hooks_);
            // Reached only when the walk finished without a cancel or an error.
            saveWhileAnswering(*state.fWordDocument, filePath);
            result.saved = true;
        }
    } catch (const Cancelled&) {
        result.cancelled = true; // asked to stop before the save began
    } catch (const std::exception& error) {
        result.saveError = errorMessage(error, hooks_.translate);
    }
    // The counts are copied out before state goes out of scope.
    result.pictures = state.pictures;
    result.picturesMissing = state.picturesMissing;
    // unreadable_ is cleared after the move so that a later build starts with an empty list.
    result.unreadable = std::move(unreadable_);
    unreadable_.clear();
    application.SetAutoQuit(true);
    application.Quit();
    return result;
}
