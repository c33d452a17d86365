/*
 * Runs the word index over a blog's post pages. Each indexed post's texts, block HTML and tags go
 * through WordExtraction into the WordIndex, and posts are counted by type. run() then reports the
 * counts and each letter's word count through the hooks and asks for a folder. Only after that
 * does writePages() turn each letter into an HTML page through pageLines(), which builds each
 * post's line with entryLine(). The progress hooks are given a new range for each phase: posts,
 * then letters, then words.
 */
#include "indexrun.h"

#include "util/addresses.h"

#include "collect/contentfile.h"
#include "collect/npfblocks.h"
#include "collect/posttypes.h"
#include "util/textformat.h"
#include "util/zelkorclasses.h"
#include "wordextraction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

IndexRun::IndexRun(WordIndex& index, QString languageCode, Hooks hooks, QLocale locale, QString patternPath)
    : index_(index), languageCode_(std::move(languageCode)), hooks_(std::move(hooks)),
      locale_(std::move(locale)), patternPath_(std::move(patternPath)) {}

// Advances the progress and lets the event loop run; each hook is optional, so a run without a
// window passes none.
void IndexRun::step() const {
    if (hooks_.progressStep)
        hooks_.progressStep();
    if (hooks_.processEvents)
        hooks_.processEvents();
}

void IndexRun::run(const PostPages& pages, int32_t countOfPosts) {
    // Both per-run lists are emptied first, so no cached lines or unreadable parts of an earlier
    // run carry over.
    entryLines_.clear();
    unreadable_.clear();
    int countText = 0, countPhoto = 0, countLink = 0, countQuote = 0, countAudio = 0, countVideo = 0,
        countAnswer = 0;
    // The range is the caller's post count, but step() is called once per post object found, so
    // the two need not agree.
    if (hooks_.progressRange)
        hooks_.progressRange(0, countOfPosts);
    WordExtraction extraction(index_, languageCode_);
    pages.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
        const Json* posts = jsonFind(page, u"response.posts");
        if (!posts || !posts->is_array())
            return;
        for (const Json& post : *posts) {
            if (!post.is_object())
                continue;
            step();
            // A part of the post that cannot be read is left out and named, never the end of the index.
            const QString address = textOf(post, u"post_url");
            // A value that is present but not text raises JsonError. It is recorded under the
            // post's address, or under postKey() when that address is empty, and read as an empty
            // string, so the post is still indexed.
            const auto read = [&](QStringView field) {
                try {
                    return jsonGetText(post, field, QString());
                } catch (const JsonError& error) {
                    unreadable_ << (address.isEmpty() ? QString::fromStdString(postKey(post)) : address) +
                                       QStringLiteral(": ") + errorMessage(error, hooks_.translate);
                    return QString();
                }
            };
            const QString postUrl = read(u"post_url");
            const double postDateTime = UnixDateTimeToDateTime(postTimestamp(post));
            const QString slug = read(u"slug");
            const QString summary = read(u"summary");
            const QString type = read(u"type");
            const PostTypeFields* fields = postTypeFields(type);
            // Types with no fields, or not marked indexed, are skipped, though anything unreadable
            // in the four fields above is already recorded.
            if (!fields || !fields->indexed)
                continue;
            // Any indexed type not named here counts as an answer; "blocks" posts count as text
            // posts.
            int& counter = type == u"text" || type == u"blocks" ? countText
                           : type == u"photo"                   ? countPhoto
                           : type == u"link"                    ? countLink
                           : type == u"quote"                   ? countQuote
                           : type == u"audio"                   ? countAudio
                           : type == u"video"                   ? countVideo
                                                                : countAnswer;
            ++counter;
            // The data path is read only where the type names one, so no unreadable part is
            // recorded for types without it.
            const QString dataPath = fields->dataPath.isEmpty() ? QString() : read(fields->dataPath);
            for (QStringView field : fields->indexTexts)
                extraction.checkText(read(field), fields->indexType, postUrl, postDateTime, slug, dataPath,
                                     summary);
            // The block HTML is checked in addition to the type's own index texts.
            if (type == u"blocks") // the words of its blocks and of its trail
                extraction.checkText(npfPostHtml(post, {}), fields->indexType, postUrl, postDateTime, slug,
                                     dataPath, summary);
            extraction.checkJsonArray(post, u"tags", fields->indexType, postUrl, postDateTime, slug, dataPath,
                                      summary);
        }
    });

    const auto line = [&](const char* format, std::initializer_list<FormatArg> args) {
        if (hooks_.appendLine)
            hooks_.appendLine(formatText(tr(QString::fromUtf8(format)), args));
    };
    // The total is the sum of the seven counters, e.g. 3 text, 2 photo and 1 quote give 6; posts
    // of unindexed types are in none of them.
    line("number of all posts: %d",
         {int64_t(countText + countPhoto + countLink + countQuote + countAudio + countVideo + countAnswer)});
    line("number of text-posts: %d", {int64_t(countText)});
    line("number of photo-posts: %d", {int64_t(countPhoto)});
    line("number of link-posts: %d", {int64_t(countLink)});
    line("number of quote-posts: %d", {int64_t(countQuote)});
    line("number of audio-posts: %d", {int64_t(countAudio)});
    line("number of video-posts: %d", {int64_t(countVideo)});
    line("number of answer-posts: %d", {int64_t(countAnswer)});

    int countWords = 0;
    if (hooks_.progressRange)
        hooks_.progressRange(0, static_cast<int>(index_.letters().size()));
    for (const WordIndex::Letter& letter : index_.letters()) {
        step();
        line("%s: contains %d words", {letter.key, int64_t(letter.words.size())});
        countWords += static_cast<int>(letter.words.size());
    }

    // Without an askDirectory hook, or with a cancelled prompt, the run ends here: the index and
    // the lines so far stay, but no pages are written and the word total is not printed.
    const std::optional<QString> folder =
        hooks_.askDirectory ? hooks_.askDirectory(tr(QStringLiteral("path for html-index files")))
                            : std::nullopt;
    if (!folder)
        return;
    // The third phase steps once per word inside pageLines, so its range is the word total summed
    // above.
    if (hooks_.progressRange)
        hooks_.progressRange(0, countWords);
    if (hooks_.processEvents)
        hooks_.processEvents();
    line("number of words: %d", {int64_t(countWords)});
    writePages(*folder);
    if (hooks_.message)
        hooks_.message(formatText(tr(QStringLiteral("index files created at %s")), {*folder}));
}

QString IndexRun::pageFileName(const QString& letterKey) const {
    // Lower-cased with the run's locale before the umlauts are spelled out, so "Ä" becomes "ä",
    // then "ae", giving index-ae.html.
    QString name = locale_.toLower(letterKey);
    name.replace(u'ä', QStringLiteral("ae"));
    name.replace(u'ö', QStringLiteral("oe"));
    name.replace(u'ü', QStringLiteral("ue"));
    return QStringLiteral("index-") + name + QStringLiteral(".html");
}

std::optional<QStringList> IndexRun::pageLines(const QStringList& pattern, const WordIndex::Letter& letter) {
    // The first line equal to the placeholder, ignoring case, is the insertion point; the whole
    // line must match, so a placeholder with other text on its line is not found.
    const qsizetype insertAtPosition = [&] {
        for (qsizetype i = 0; i < pattern.size(); ++i)
            if (pattern[i].compare(QLatin1String(placeholder), Qt::CaseInsensitive) == 0)
                return i;
        return qsizetype(-1);
    }();
    if (insertAtPosition < 0)
        return std::nullopt;
    // Words, addresses and summaries come from the posts: they are escaped, never taken as markup.
    QStringList generated;
    generated << QStringLiteral("<h2 class=\"text\">") + tr(QStringLiteral("index")) + QStringLiteral(" - ") +
                     letter.key.toHtmlEscaped() + QStringLiteral("</h2>");
    // Each word opens a paragraph, its posts' lines follow, and the paragraph is closed after
    // them.
    for (const WordIndex::Word& word : letter.words) {
        step();
        generated << QStringLiteral("<p class=\"text\"><strong>%1</strong></p><p class=\"text\">")
                         .arg(word.word.toHtmlEscaped());
        if (hooks_.appendLine)
            hooks_.appendLine(formatText(tr(QStringLiteral("%s: used %d times in posts")),
                                         {word.word, int64_t(word.posts.size())}));
        for (const qint32 place : word.posts)
            generated << entryLine(index_.post(place).entry);
        generated << QStringLiteral("</p>");
    }
    // The placeholder line is removed and the generated lines are inserted at its index in order,
    // e.g. a 5-line pattern with the placeholder at index 2 and 3 generated lines gives 7 lines.
    QStringList page = pattern;
    page.removeAt(insertAtPosition);
    for (qsizetype i = 0; i < generated.size(); ++i)
        page.insert(insertAtPosition + i, generated[i]);
    return page;
}

const QString& IndexRun::entryLine(const tIndexEntry& entry) {
    // Cached by post address and time stamp; the line is reused only while summary and type still
    // match, otherwise it is rebuilt in place. The returned reference points into the hash, so it
    // is copied at once by the caller.
    EntryLine& kept = entryLines_[{entry.postUrl(), entry.timeStamp()}];
    if (!kept.line.isEmpty() && kept.summary == entry.summary() && kept.type == entry.postType())
        return kept.line;
    const QString when = DateTimeToQDateTime(entry.timeStamp()).toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    // The unshaped summary is kept for the cache comparison above.
    const QString summary = zelkorFormStr(u'*', u' ', entry.summary(), 50).toHtmlEscaped();
    kept.summary = entry.summary();
    kept.type = entry.postType();
    // Only a web address becomes a link; any other (javascript:, file:, ...) stays text.
    if (isWebAddress(entry.postUrl()))
        kept.line = QStringLiteral("%1: <a href=\"%2\">%3</a> (%4)<br />")
                        .arg(when, entry.postUrl().toHtmlEscaped(), summary, entry.typeAsString());
    else
        kept.line = QStringLiteral("%1: %2 (%3)<br />").arg(when, summary, entry.typeAsString());
    return kept.line;
}

void IndexRun::writePages(const QString& folder) {
    // Without useBuiltInPatternWhenMissing() the file is always used, so a missing pattern makes
    // the open below raise FileError, and the pages of earlier letters stay written.
    const bool ownPattern = !builtInWhenMissing_ || QFileInfo::exists(patternPath_);
    if (!ownPattern && hooks_.note)
        hooks_.note(
            formatText(tr(QStringLiteral("no page pattern %s: the pages are made from the one built in")),
                       {QFileInfo(patternPath_).absoluteFilePath()}));
    for (const WordIndex::Letter& letter : index_.letters()) {
        if (hooks_.setLabel)
            hooks_.setLabel(formatText(tr(QStringLiteral("creating index file of %s (%d words)")),
                                       {letter.key, int64_t(letter.words.size())}));
        if (hooks_.processEvents)
            hooks_.processEvents();
        // The pattern is read anew for every letter, as UTF-8.
        QByteArray bytes(builtInPattern);
        if (ownPattern) {
            QFile file(patternPath_);
            if (!file.open(QIODevice::ReadOnly))
                throw FileError(QStringLiteral("cannot read the page pattern %s: %s"),
                                {QFileInfo(patternPath_).absoluteFilePath(), file.errorString()});
            bytes = file.readAll();
        }
        // A UTF-8 byte order mark is dropped so it does not stand before the first line.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QString text = QString::fromUtf8(bytes);
        // CRLF is replaced first, then any lone CR, so every line break becomes a single LF before
        // textLines splits the text.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        const std::optional<QStringList> page = pageLines(textLines(text), letter);
        // A pattern without the placeholder line gives no page for that letter and raises nothing.
        if (!page)
            continue;
        saveTextLines(QDir(folder).filePath(pageFileName(letter.key)), *page, TextEncoding::Utf8Bom);
    }
}
