/*
 * Reads and writes archive files of collected posts: JSON arrays of posts, each beginning a line,
 * optionally ended by one coverage line that starts with coverageTag. readArchiveKeys first tries
 * readKeys, which streams the file in chunks and uses PostKeysReader to take only each post's key
 * and time. It falls back to readArchive whenever anything there cannot be followed; readArchive
 * loads the whole text and parses every list. ArchiveCoverage::line and fromLine turn the coverage
 * record into its line and back. inOrder, newestFirst and chosenPosts check, reorder, filter and
 * repage the posts into {"response":{"posts":[...]}} pages.
 */
#include "archive.h"

#include "contentfile.h"
#include "posttypes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

// The end of the JSON value that begins at `at` ('[' or '{'), strings and nesting followed; -1 when it
// does not end.
qsizetype endOfValue(const QString& text, qsizetype at) {
    // Depth counts '[' and '{' together, so the value ends when the bracket that returns depth to
    // zero is met; for "[1,[2]]" at 0 depth goes 1, 2, 1, 0 at index 6 and 7 is returned.
    int depth = 0;
    JsonTextPosition position;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text[i];
        // Characters that position claims, such as those inside a string as the comment above
        // says, are not counted as brackets.
        if (position.take(c))
            continue;
        if (c == u'[' || c == u'{')
            ++depth;
        else if ((c == u']' || c == u'}') && --depth == 0)
            return i + 1;
    }
    // Reached when the text ends with depth still above zero.
    return -1;
}

// "line 12, column 7" of a place in the text (both counted from 1).
QString placeIn(const QString& text, qsizetype at) {
    const qsizetype lineStart = at > 0 ? text.lastIndexOf(u'\n', at - 1) + 1 : 0;
    return QStringLiteral("line %1, column %2").arg(text.left(at).count(u'\n') + 1).arg(at - lineStart + 1);
}

// Where in a JSON text (UTF-8) its reading fails, in characters of its text.
qsizetype failureIn(const std::string& json) {
    // Stays the whole length when the text parses after all or fails with another exception, so
    // the failure is then placed at its end.
    std::size_t byte = json.size();
    try {
        const Json parsed = Json::parse(json); // it fails: where it stops is wanted
        (void)parsed;
    } catch (const Json::parse_error& error) {
        // The parse error's byte counts from 1; one less gives the 0-based index, clamped to the
        // text's size.
        byte = std::min<std::size_t>(json.size(), error.byte > 0 ? error.byte - 1 : 0);
    } catch (const std::exception&) {
    }
    // Decoding the bytes before the failure and taking their length turns a byte offset into a
    // count of characters, the unit placeIn expects.
    return QString::fromUtf8(json.data(), static_cast<qsizetype>(byte)).size();
}

// The blog a post names: blog_name, else the host of its address.
QString blogNamed(const QString& blogName, const QString& address, const QString& blogSuffix) {
    // A post's own blog_name takes precedence over its address.
    if (!blogName.isEmpty())
        return blogName;
    const QString host = QUrl(address).host();
    // Compared without case: with suffix ".example.com", the host "name.example.com" gives "name".
    // An empty suffix, or a host that does not end with it, gives an empty name, which callers
    // treat as naming no blog.
    if (!blogSuffix.isEmpty() && host.endsWith(blogSuffix, Qt::CaseInsensitive))
        return host.left(host.size() - blogSuffix.size());
    return {};
}

QString blogOf(const Json& post, const QString& blogSuffix) {
    return blogNamed(textOf(post, u"blog_name"), textOf(post, u"post_url"), blogSuffix);
}

// dump() writes the single-key object compactly, with no space after the brace, so every line from
// ArchiveCoverage::line begins with exactly these characters.
constexpr char16_t coverageTag[] = u"{\"vellumo-archive\":";

// An absent or null field leaves ok as it is. Only a non-integer or a negative value turns ok
// false, and nothing here sets it true again, so one bad field rejects the whole record.
std::optional<qint64> timeOf(const Json& json, const char* name, bool& ok) {
    const auto found = json.find(name);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number_integer() || found->get<qint64>() < 0) {
        ok = false;
        return std::nullopt;
    }
    return found->get<qint64>();
}

// The page takes the same shape as the service's pages. A blog that is not an object, such as the
// null Json() readArchive passes, is left out.
Json pageOf(Json posts, const Json& blog) {
    Json response = Json::object();
    if (blog.is_object())
        response["blog"] = blog;
    response["posts"] = std::move(posts);
    return Json{{"response", std::move(response)}};
}

} // namespace

// Unset optional times and an empty uuid are omitted, and fromLine reads each of them back as
// absent. dump() without indentation keeps the record on one line.
QString ArchiveCoverage::line() const {
    Json record = Json::object();
    Json chosen = Json::object();
    selection.writeTo(chosen);
    record["selection"] = std::move(chosen);
    record["walked"] = walked;
    if (below)
        record["below"] = *below;
    Json spans = Json::array();
    for (const TimeGap& gap : gaps)
        spans.push_back(timeGapJson(gap));
    record["gaps"] = std::move(spans);
    if (total)
        record["total"] = *total;
    record["shortfall"] = shortfall;
    if (fullAt)
        record["fullAt"] = *fullAt;
    if (!uuid.isEmpty())
        record["uuid"] = uuid.toStdString();
    return QString::fromStdString(Json{{"vellumo-archive", std::move(record)}}.dump());
}

// The line must start with the tag and parse as JSON. Every field that is present must have its
// type, or the whole line is rejected.
std::optional<ArchiveCoverage> ArchiveCoverage::fromLine(QStringView line) {
    Json json;
    if (!line.startsWith(QStringView(coverageTag)) || !parseJson(line.toString().toStdString(), json))
        return std::nullopt;
    const Json* record = jsonFind(json, u"vellumo-archive");
    if (!record || !record->is_object())
        return std::nullopt;
    ArchiveCoverage coverage;
    const std::optional<Selection> chosen = Selection::readFrom(record->value("selection", Json()));
    if (!chosen)
        return std::nullopt;
    coverage.selection = *chosen;
    bool ok = true;
    // walked is checked first, so setting ok outright here loses no earlier failure.
    if (const auto walked = record->find("walked"); walked != record->end()) {
        ok = walked->is_boolean();
        coverage.walked = ok && walked->get<bool>();
    }
    coverage.below = timeOf(*record, "below", ok);
    coverage.total = timeOf(*record, "total", ok);
    coverage.fullAt = timeOf(*record, "fullAt", ok);
    if (const auto shortfall = record->find("shortfall"); shortfall != record->end()) {
        // A shortfall that is not an integer rejects the line; when absent, the field keeps its
        // default.
        ok = ok && shortfall->is_number_integer();
        coverage.shortfall = ok ? shortfall->get<qint64>() : 0;
    }
    if (const auto uuid = record->find("uuid"); uuid != record->end()) {
        ok = ok && uuid->is_string();
        coverage.uuid = ok ? QString::fromStdString(uuid->get<std::string>()) : QString();
    }
    if (const auto gaps = record->find("gaps"); gaps != record->end()) {
        ok = ok && gaps->is_array();
        // When gaps is no array, the loop runs over an empty array and ok, already false, rejects
        // the line.
        for (const Json& span : ok ? *gaps : Json::array()) {
            const std::optional<TimeGap> gap = timeGapOf(span);
            if (!gap) {
                ok = false;
                break;
            }
            coverage.gaps.push_back(*gap);
        }
    }
    // ok gathers every check above; a single bad field makes the line unusable rather than partly
    // read.
    if (!ok)
        return std::nullopt;
    return coverage;
}

// Reads the whole file: the coverage line first, then every post list, sorting the file into the
// states set at the end.
ArchiveRead readArchive(const QString& path, const QString& blogName, const QString& blogSuffix,
                        const QString& formerName) {
    ArchiveRead archive;
    // A missing or empty file returns the default result at once, before formerName is stored at
    // the end.
    if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
        return archive;
    const QString text = loadTextLines(path, {}, maxContentFileBytes, true).text;
    // The coverage's line: the last line of its kind (an archive written by a run that kept it).
    for (qsizetype at = text.lastIndexOf(QStringView(coverageTag)); at >= 0;
         at = at > 0 ? text.lastIndexOf(QStringView(coverageTag), at - 1) : -1) {
        // Only a tag that begins a line counts; the same characters inside a post's text,
        // mid-line, are passed over.
        if (at > 0 && text[at - 1] != u'\n')
            continue;
        const qsizetype end = text.indexOf(u'\n', at);
        // The line runs to its '\n', or to the end of the text when it is the last one.
        archive.coverage = ArchiveCoverage::fromLine(QStringView(text).mid(at, end < 0 ? -1 : end - at));
        // Only the first damage found is kept, so a report points at one place.
        if (!archive.coverage && archive.damage.isEmpty())
            archive.damage = placeIn(text, at);
        // Only the last tag that begins a line is tried, whether or not it parses.
        break;
    }
    // The coverage's uuid is taken first; posts give one only when it is empty.
    if (archive.coverage)
        archive.uuid = archive.coverage->uuid;
    for (qsizetype at = 0; at < text.size();) {
        // Each formatted array begins a line, or follows a page that was kept as text on its line; its
        // bracket ends the line.
        const bool begins = text[at] == u'[' && ((at > 0 && text[at - 1] == u'\n') || at == 0 ||
                                                 (at + 1 < text.size() && text[at + 1] == u'\n'));
        // Any other '[' (inside a line of page text) is skipped; the scan jumps to the next '['.
        if (!begins) {
            const qsizetype next = text.indexOf(u'[', at + 1);
            at = next < 0 ? text.size() : next;
            continue;
        }
        // A list that never closes, or fails to parse or is no array, is reported at the place
        // where parsing fails inside it.
        const qsizetype end = endOfValue(text, at);
        Json posts;
        // A list that does not end is read to the end of the text, to find where it fails.
        const std::string list = text.mid(at, end < 0 ? -1 : end - at).toStdString();
        if (end < 0 || !parseJson(list, posts) || !posts.is_array()) {
            if (archive.damage.isEmpty())
                archive.damage = placeIn(text, at + failureIn(list));
            // Moving one past the failed '[' lets a later list that begins a line still be read.
            ++at;
            continue;
        }
        // Parsing resumes after the closing bracket, so brackets inside this list are not tried as
        // lists.
        at = end;
        for (const Json& post : posts) {
            if (!post.is_object())
                continue;
            ++archive.posts;
            // newest keeps the largest timestamp; value_or(time) makes the first post's time the
            // start value.
            const qint64 time = postTimestamp(post);
            archive.newest = std::max(archive.newest.value_or(time), time);
            // The uuid comes from the first post whose blog.uuid is a string, and only when the
            // coverage gave none.
            if (archive.uuid.isEmpty())
                if (const Json* uuid = jsonFind(post, u"blog.uuid"); uuid && uuid->is_string())
                    archive.uuid = QString::fromStdString(uuid->get<std::string>());
            // A post that names no blog is skipped for this check, so it counts as the blog's.
            const QString owner = blogOf(post, blogSuffix);
            if (owner.isEmpty())
                continue;
            // The first post owned by neither the requested name nor the former one is recorded as
            // the other blog.
            if (owner.compare(blogName, Qt::CaseInsensitive) != 0 &&
                (formerName.isEmpty() || owner.compare(formerName, Qt::CaseInsensitive) != 0) &&
                archive.otherBlog.isEmpty())
                archive.otherBlog = owner;
        }
        // Each list becomes a page without blog information, whatever its posts hold.
        archive.pages.push_back(pageOf(std::move(posts), Json()));
    }
    archive.formerName = formerName;
    // A file holding any other blog's post keeps none of its pages, although posts still counts
    // them.
    if (!archive.otherBlog.isEmpty()) {
        archive.state = ArchiveRead::State::OtherBlog;
        archive.pages.clear();
    } else if (archive.posts == 0) {
        // A text of whitespace only is Missing; anything else without a post, such as a lone
        // coverage line, is NotPosts.
        archive.state = text.trimmed().isEmpty() ? ArchiveRead::State::Missing : ArchiveRead::State::NotPosts;
    } else {
        // Posts that name no blog at all are taken as the blog's: the file was given for it.
        archive.state = ArchiveRead::State::Ours;
    }
    return archive;
}

// True when, from the first page to the last, timestamps never rise and no non-empty post key
// comes twice. Equal times pass; posts with an empty key escape the duplicate check.
bool inOrder(const PostPages& pages) {
    std::unordered_set<std::string> ids;
    std::optional<std::int64_t> last;
    bool ordered = true;
    // forEach cannot be stopped, so once ordered is false each later call returns at once.
    pages.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
        if (!ordered)
            return;
        if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
            for (const Json& post : *posts) {
                if (!post.is_object())
                    continue;
                const std::int64_t time = postTimestamp(post);
                const std::string id = postKey(post);
                if ((last && time > *last) || (!id.empty() && !ids.insert(id).second)) {
                    ordered = false;
                    return;
                }
                last = time;
            }
    });
    return ordered;
}

namespace {

// Every post of the pages once (the first met, or the last), newest first (stable).
std::vector<Json> postsNewestFirst(const PostPages& pages, bool latestWins = false) {
    // Posts are kept once by postKey, and every post with an empty key is kept. With latestWins
    // the pages are walked last to first, so the later page's copy of a post wins.
    std::vector<Json> posts;
    std::unordered_set<std::string> ids;
    pages.forEach(latestWins ? PostPages::Order::LastToFirst : PostPages::Order::FirstToLast,
                  [&](const Json& page) {
                      if (const Json* list = jsonFind(page, u"response.posts"); list && list->is_array())
                          for (const Json& post : *list) {
                              const std::string id = postKey(post);
                              if (post.is_object() && (id.empty() || ids.insert(id).second))
                                  posts.push_back(post);
                          }
                  });
    // Stable, so posts with the same timestamp keep the order in which the pages were walked.
    std::stable_sort(posts.begin(), posts.end(),
                     [](const Json& a, const Json& b) { return postTimestamp(a) > postTimestamp(b); });
    return posts;
}

// Moves the posts out of the vector, leaving its elements moved-from. pageSize must be above zero,
// since it is the loop's step.
PostPages paged(std::vector<Json>& posts, const Json& blog, int pageSize) {
    PostPages result;
    // For 45 posts and pageSize 20: pages of 20, 20 and 5; no posts give no pages.
    for (std::size_t at = 0; at < posts.size(); at += static_cast<std::size_t>(pageSize)) {
        Json list = Json::array();
        const std::size_t end = std::min(posts.size(), at + static_cast<std::size_t>(pageSize));
        for (std::size_t i = at; i < end; ++i)
            list.push_back(std::move(posts[i]));
        result.push_back(pageOf(std::move(list), blog));
    }
    return result;
}

} // namespace

PostPages newestFirst(const PostPages& pages, const Json& blog, int pageSize, bool latestWins) {
    std::vector<Json> posts = postsNewestFirst(pages, latestWins);
    // The pages' own blog object is preferred; the given blog is used only when they have none.
    return paged(posts, pages.blog().is_object() ? pages.blog() : blog, pageSize);
}

// Picks the posts the selection matches, newest first, and pages them by 20.
PostPages chosenPosts(const PostPages& pages, const Selection& selection) {
    std::vector<Json> posts = postsNewestFirst(pages);
    std::erase_if(posts, [&](const Json& post) { return !selection.matches(post); });
    // A count of zero or below leaves every matching post.
    const qint64 count = selection.count();
    if (count > 0 && static_cast<qint64>(posts.size()) > count)
        posts.resize(static_cast<std::size_t>(count));
    // The posts to skip are capped at those left, so erase never passes the end; for example,
    // count 50 and a skip of 40 leave posts 41 to 50 in one page.
    const auto skipped =
        static_cast<std::size_t>(std::min<qint64>(selection.skipped(20), qint64(posts.size())));
    posts.erase(posts.begin(), posts.begin() + static_cast<std::ptrdiff_t>(skipped));
    return paged(posts, pages.blog(), 20);
}

namespace {

// The posts of one list of an archive, as a night needs them: read event by event, without the
// posts' values being built. `usable` turns false at anything the list cannot be gone on from as it
// stands.
class PostKeysReader : public nlohmann::json_sax<Json> {
public:
    // One reader serves every list of a file, so the keys set and the previous post's time carry
    // over from list to list: order and duplicates are checked across the whole file.
    PostKeysReader(ArchiveRead& archive, std::unordered_set<std::string>& keys, const QString& blogName,
                   const QString& blogSuffix)
        : archive_(archive), keys_(keys), blogName_(blogName), blogSuffix_(blogSuffix) {}
    bool usable = true;

    bool null() override { return value(Value::Other); }
    bool boolean(bool) override { return value(Value::Other); }
    // Only non-negative integers count as numbers; the rest can serve neither as a time nor as a
    // numeric id.
    bool number_integer(number_integer_t number) override {
        return value(number >= 0 ? Value::Number : Value::Other, number);
    }
    // Unsigned values above qint64's maximum become Other; the cap only keeps the cast in range.
    bool number_unsigned(number_unsigned_t number) override {
        return value(number <= number_unsigned_t(std::numeric_limits<qint64>::max()) ? Value::Number
                                                                                     : Value::Other,
                     qint64(std::min<number_unsigned_t>(number, std::numeric_limits<qint64>::max())));
    }
    bool number_float(number_float_t, const string_t&) override { return value(Value::Other); }
    bool string(string_t& text) override { return value(Value::Text, 0, &text); }
    bool binary(binary_t&) override { return value(Value::Other); }
    // Depth 1 is the list, 2 a post, 3 a value nested in a post. An object as the whole value, or
    // as an id or a time, ends the read.
    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == 1 || (depth_ == 3 && (field_ == Field::Id || field_ == Field::Time)))
            return fail(false); // the list holds posts; an id or a time is no object
        // A new post starts with all its fields cleared.
        if (depth_ == 2)
            post_ = {};
        if (depth_ == 3)
            inBlog_ = field_ == Field::Blog;
        field_ = Field::None;
        return true;
    }
    // Only a post's own fields, and uuid directly inside its blog object, are recognised; every
    // other key sets no field, so its value is ignored.
    bool key(string_t& name) override {
        field_ = Field::None;
        if (depth_ == 2) {
            if (name == "id")
                field_ = Field::Id;
            else if (name == "timestamp")
                field_ = Field::Time;
            else if (name == "blog_name")
                field_ = Field::BlogName;
            else if (name == "post_url")
                field_ = Field::Address;
            else if (name == "blog")
                field_ = Field::Blog;
        } else if (depth_ == 3 && inBlog_ && name == "uuid") {
            field_ = Field::Uuid;
        }
        return true;
    }
    // Returning usable stops the parse as soon as endPost has turned it false.
    bool end_object() override {
        if (depth_ == 2)
            endPost();
        if (depth_ == 3)
            inBlog_ = false;
        --depth_;
        field_ = Field::None;
        return usable;
    }
    // An array inside the list, where a post belongs, or as an id or a time, ends the read.
    bool start_array(std::size_t) override {
        ++depth_;
        // A list's elements are posts; an id or a time is no list.
        if (depth_ == 2 || (depth_ == 3 && (field_ == Field::Id || field_ == Field::Time)))
            return fail(false);
        field_ = Field::None;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Any syntax error aborts, and readArchive then reads the file whole.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return fail(false);
    }

private:
    enum class Field { None, Id, Time, BlogName, Address, Blog, Uuid };
    enum class Value { Number, Text, Other };
    struct Post {
        std::optional<std::string> key; // the id, as postKey() writes it
        std::optional<qint64> time;
        bool timeUnusable = false;
        std::string blogName, address;
    };

    // usable can only turn false; the returned value tells the parser whether to go on.
    bool fail(bool ok) {
        usable = ok && usable;
        return usable;
    }
    bool value(Value kind, qint64 number = 0, const string_t* text = nullptr) {
        // A bare value in the list is no post.
        if (depth_ == 1)
            return fail(false); // a list's elements are posts
        // The field is consumed here, so a later value without its own key is not taken for it.
        const Field field = std::exchange(field_, Field::None);
        switch (field) {
        case Field::Id:
            // Id 123 gives "123" and id "abc" gives the quoted "\"abc\"", the JSON text of the
            // value.
            if (kind == Value::Number)
                post_.key = std::to_string(number);
            else if (kind == Value::Text)
                post_.key = Json(*text).dump();
            else
                return fail(false); // an id that is no number nor text: a post that cannot be told apart
            break;
        // A time that is no number or lies above the bound makes the post unusable here, not the
        // read; endPost then fails it.
        case Field::Time:
            // Times a post can have; anything else is a post the full reading names.
            if (kind == Value::Number && number <= 253402300799)
                post_.time = number;
            else
                post_.timeUnusable = true;
            break;
        case Field::BlogName:
            if (kind == Value::Text)
                post_.blogName = *text;
            break;
        case Field::Address:
            if (kind == Value::Text)
                post_.address = *text;
            break;
        case Field::Uuid:
            if (kind == Value::Text && archive_.uuid.isEmpty())
                archive_.uuid = QString::fromStdString(*text);
            break;
        case Field::Blog:
        case Field::None:
            break;
        }
        return true;
    }
    // A post without an id falls back to "url " plus its address; without either, or without a
    // usable time, the file is read whole instead.
    void endPost() {
        std::string key = post_.key               ? *post_.key
                          : post_.address.empty() ? std::string()
                                                  : "url " + post_.address;
        if (key.empty() || !post_.time || post_.timeUnusable) {
            fail(false);
            return;
        }
        const QString owner = blogNamed(QString::fromStdString(post_.blogName),
                                        QString::fromStdString(post_.address), blogSuffix_);
        // Here any other blog's post fails the read, so readArchive can mark the file OtherBlog. A
        // post newer than the one before, or a repeated key, fails it too.
        if ((!owner.isEmpty() && owner.compare(blogName_, Qt::CaseInsensitive) != 0 &&
             (archive_.formerName.isEmpty() ||
              owner.compare(archive_.formerName, Qt::CaseInsensitive) != 0)) ||
            (last_ && *post_.time > *last_) || !keys_.insert(key).second) {
            fail(false); // another blog's, out of order or twice: read whole
            return;
        }
        // Posts must come newest first, so the first accepted post's time is the newest.
        if (!archive_.newest)
            archive_.newest = post_.time;
        last_ = post_.time;
        ++archive_.posts;
        // Keys are recorded in file order, each with its time.
        archive_.keys->posts.emplace_back(std::move(key), *post_.time);
    }

    ArchiveRead& archive_;
    std::unordered_set<std::string>& keys_;
    const QString& blogName_;
    const QString& blogSuffix_;
    // Returns to 0 after each list, since sax_parse is called once per list.
    int depth_ = 0;
    Field field_ = Field::None;
    bool inBlog_ = false;
    Post post_;
    // Kept across posts and lists, so every post must be no newer than any post before it.
    std::optional<qint64> last_; // the time of the post before
};

// The keys of the archive's posts, read in steps; false where the file is to be read whole.
bool readKeys(ArchiveRead& archive, const QString& path, const QString& blogName, const QString& blogSuffix) {
    // Scans the raw bytes in chunks, hands each complete list to the reader and records from, to
    // and endsLine: byte offsets in the file of the part holding posts.
    QFile file(path);
    // A file above the size limit is left to readArchive.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxContentFileBytes)
        return false;
    archive.keys.emplace();
    archive.keys->path = path;
    std::unordered_set<std::string> keys;
    PostKeysReader reader(archive, keys, blogName, blogSuffix);
    QByteArray list; // the list being read
    QByteArray line; // the coverage's line being read
    bool inLine = false;
    int depth = 0;
    JsonTextPosition position;
    char previous = '\n';       // the byte before: a list begins a line
    bool pending = false;       // a '[' read whose next byte tells whether it begins a list
    bool pendingReturn = false; // and a '\r' after it
    qint64 at = 0;              // the place in the file of the chunk's first byte
    // Chunks of 1 MiB; a list may span chunks and is gathered in list until its bracket closes.
    constexpr qint64 chunkBytes = 1 << 20;
    // The decoder keeps its state from chunk to chunk, so a character split between two chunks is
    // still checked correctly; decoded is only its scratch buffer.
    QStringDecoder checker(QStringDecoder::Utf8);
    std::vector<QChar> decoded; // where the checker decodes each chunk
    const auto beginList = [&](QByteArray text) {
        list = std::move(text);
        depth = 1;
        position = {};
    };
    for (bool first = true; !file.atEnd(); first = false) {
        const QByteArray chunk = file.read(chunkBytes);
        if (chunk.isEmpty())
            return false;
        qint64 start = 0;
        // A UTF-8 byte order mark is skipped and from set past it; a UTF-16 mark sends the file to
        // readArchive.
        if (first) {
            if (chunk.startsWith("\xEF\xBB\xBF"))
                start = 3;
            else if (chunk.startsWith("\xFF\xFE") || chunk.startsWith("\xFE\xFF"))
                return false; // UTF-16
            archive.keys->from = start;
        }
        // Text that is not UTF-8 is read (and written back) in another encoding.
        const QByteArrayView text(chunk.constData() + start, chunk.size() - start);
        decoded.resize(std::size_t(checker.requiredSpace(text.size())));
        checker.appendToBuffer(decoded.data(), text);
        if (checker.hasError())
            return false;
        const char* bytes = chunk.constData();
        for (qint64 i = start; i < chunk.size(); ++i) {
            if (depth > 0) {
                // A list: to its end (or the chunk's), then read.
                const qint64 from = i;
                // Bytes of multibyte UTF-8 characters are all 0x80 or above, so none matches a
                // bracket; checking byte by byte follows the nesting.
                for (; i < chunk.size() && depth > 0; ++i) {
                    const char c = bytes[i];
                    if (position.take(QChar::fromLatin1(c)))
                        continue;
                    if (c == '[' || c == '{')
                        ++depth;
                    else if (c == ']' || c == '}')
                        --depth;
                }
                list.append(bytes + from, i - from);
                // The byte before is kept for the next chunk's line-start test. The --i undoes the
                // inner loop's last step, since the outer loop steps again.
                previous = bytes[i - 1];
                --i;
                if (depth == 0) {
                    // A list is parsed only once complete; any failure or unusable post makes the
                    // whole fast read fail.
                    if (!nlohmann::json::sax_parse(list.constBegin(), list.constEnd(), &reader) ||
                        !reader.usable)
                        return false;
                    list.clear();
                }
                continue;
            }
            const char c = bytes[i];
            // The coverage line is gathered to its '\n'; a trailing '\r' is dropped before
            // parsing.
            if (inLine) {
                if (c == '\n') {
                    inLine = false;
                    if (line.endsWith('\r'))
                        line.chop(1);
                    archive.coverage = ArchiveCoverage::fromLine(QString::fromUtf8(line));
                    if (!archive.coverage)
                        return false;
                } else {
                    line += c;
                }
                previous = c;
                continue;
            }
            // The coverage line must be the file's last: any byte after it, even a blank line,
            // fails the read.
            if (archive.coverage)
                return false; // text after the coverage's line
            // A '\r' right after a pending '[' is held, so "[\r\n" is also taken as a list's
            // start.
            if (pending && c == '\r' && !pendingReturn) {
                pendingReturn = true;
                continue;
            }
            // This test clears pending whatever the byte is; a pending '[' that is followed by
            // neither '\n' nor "\r\n" is dropped, and the byte is handled as usual.
            if (std::exchange(pending, false) && c == '\n') {
                // A list that follows a page kept as text on its line.
                beginList(std::exchange(pendingReturn, false) ? "[\r\n" : "[\n");
            } else if (std::exchange(pendingReturn, false)) {
                previous = '\r'; // not a list: the '\r' read before this byte is passed over too
                if (c == '[')
                    pending = true;
                else if (c == '{')
                    return false;
            } else if (c == '[') {
                // A '[' that begins a line starts a list at once; one elsewhere may still start a
                // list if a line end follows it.
                if (previous == '\n')
                    beginList("[");
                else
                    pending = true;
            } else if (c == '{' && previous == '\n') {
                // The coverage's line (and nothing but it) ends the posts.
                archive.keys->to = at + i;
                // Every other byte outside lists, such as text of a page kept on its own line, is
                // passed over; only '{' at a line start is taken for the coverage line.
                inLine = true;
                line = "{";
            }
            previous = c;
        }
        // at counts every byte read, BOM included, so the offsets stored in keys are positions in
        // the file.
        at += chunk.size();
    }
    // A list, a coverage line without its '\n', or a pending '[' at the end sends the file to
    // readArchive.
    if (depth > 0 || inLine || pending || checker.hasError())
        return false; // a list or the coverage's line cut short
    // Without a coverage line the posts run to the file's end; endsLine records whether the last
    // byte was '\n'.
    if (!archive.coverage) {
        archive.keys->to = at;
        archive.keys->endsLine = previous == '\n';
    }
    // No posts leaves readArchive to tell Missing from NotPosts.
    if (archive.posts == 0)
        return false;
    // Here a post's blog.uuid, read first, takes precedence over the coverage's.
    if (archive.coverage && archive.uuid.isEmpty())
        archive.uuid = archive.coverage->uuid;
    archive.state = ArchiveRead::State::Ours;
    return true;
}

} // namespace

ArchiveRead readArchiveKeys(const QString& path, const QString& blogName, const QString& blogSuffix,
                            const QString& formerName) {
    // Only a non-empty regular file is tried in steps; any other path goes straight to
    // readArchive.
    if (QFileInfo(path).isFile() && QFileInfo(path).size() > 0) {
        ArchiveRead archive;
        archive.formerName = formerName;
        // The partly filled result of a failed step read is dropped; readArchive builds its own
        // from scratch.
        if (readKeys(archive, path, blogName, blogSuffix))
            return archive;
    }
    return readArchive(path, blogName, blogSuffix, formerName);
}
