#include "archive.h"

#include "contentfile.h"
#include "posttypes.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

// The end of the JSON value that begins at `at` ('[' or '{'), strings and nesting followed; -1 when it
// does not end.
qsizetype endOfValue(const QString& text, qsizetype at) {
    int depth = 0;
    JsonTextPosition position;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text[i];
        if (position.take(c))
            continue;
        if (c == u'[' || c == u'{')
            ++depth;
        else if ((c == u']' || c == u'}') && --depth == 0)
            return i + 1;
    }
    return -1;
}

// "line 12, column 7" of a place in the text (both counted from 1).
QString placeIn(const QString& text, qsizetype at) {
    const qsizetype lineStart = at > 0 ? text.lastIndexOf(u'\n', at - 1) + 1 : 0;
    return QStringLiteral("line %1, column %2").arg(text.left(at).count(u'\n') + 1).arg(at - lineStart + 1);
}

// Where in a JSON text (UTF-8) its reading fails, in characters of its text.
qsizetype failureIn(const std::string& json) {
    std::size_t byte = json.size();
    try {
        const Json parsed = Json::parse(json); // it fails: where it stops is wanted
        (void)parsed;
    } catch (const Json::parse_error& error) {
        byte = std::min<std::size_t>(json.size(), error.byte > 0 ? error.byte - 1 : 0);
    } catch (const std::exception&) {
    }
    return QString::fromUtf8(json.data(), static_cast<qsizetype>(byte)).size();
}

// The blog a post names: blog_name, else the host of its address.
QString blogOf(const Json& post, const QString& blogSuffix) {
    QString name = textOf(post, u"blog_name");
    if (name.isEmpty()) {
        const QString host = QUrl(textOf(post, u"post_url")).host();
        if (!blogSuffix.isEmpty() && host.endsWith(blogSuffix, Qt::CaseInsensitive))
            name = host.left(host.size() - blogSuffix.size());
    }
    return name;
}

constexpr char16_t coverageTag[] = u"{\"vellumo-archive\":";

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

Json pageOf(Json posts, const Json& blog) {
    Json response = Json::object();
    if (blog.is_object())
        response["blog"] = blog;
    response["posts"] = std::move(posts);
    return Json{{"response", std::move(response)}};
}

} // namespace

QString ArchiveCoverage::line() const {
    Json record = Json::object();
    Json chosen = Json::object();
    selection.writeTo(chosen);
    record["selection"] = std::move(chosen);
    record["walked"] = walked;
    if (below)
        record["below"] = *below;
    Json spans = Json::array();
    for (const TimeGap& gap : gaps) {
        Json span = {{"before", gap.before}};
        if (gap.after)
            span["after"] = *gap.after;
        spans.push_back(std::move(span));
    }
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
    if (const auto walked = record->find("walked"); walked != record->end()) {
        ok = walked->is_boolean();
        coverage.walked = ok && walked->get<bool>();
    }
    coverage.below = timeOf(*record, "below", ok);
    coverage.total = timeOf(*record, "total", ok);
    coverage.fullAt = timeOf(*record, "fullAt", ok);
    if (const auto shortfall = record->find("shortfall"); shortfall != record->end()) {
        ok = ok && shortfall->is_number_integer();
        coverage.shortfall = ok ? shortfall->get<qint64>() : 0;
    }
    if (const auto uuid = record->find("uuid"); uuid != record->end()) {
        ok = ok && uuid->is_string();
        coverage.uuid = ok ? QString::fromStdString(uuid->get<std::string>()) : QString();
    }
    if (const auto gaps = record->find("gaps"); gaps != record->end()) {
        ok = ok && gaps->is_array();
        for (const Json& span : ok ? *gaps : Json::array()) {
            bool spanOk = span.is_object();
            const std::optional<qint64> before = spanOk ? timeOf(span, "before", spanOk) : std::nullopt;
            const std::optional<qint64> after = spanOk ? timeOf(span, "after", spanOk) : std::nullopt;
            if (!spanOk || !before) {
                ok = false;
                break;
            }
            coverage.gaps.push_back(TimeGap{*before, after});
        }
    }
    if (!ok)
        return std::nullopt;
    return coverage;
}

ArchiveRead readArchive(const QString& path, const QString& blogName, const QString& blogSuffix,
                        const QString& formerName) {
    ArchiveRead archive;
    if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
        return archive;
    const QString text = loadTextLines(path, {}, maxContentFileBytes, true).text;
    // The coverage's line: the last line of its kind (an archive written by a run that kept it).
    for (qsizetype at = text.lastIndexOf(QStringView(coverageTag)); at >= 0;
         at = at > 0 ? text.lastIndexOf(QStringView(coverageTag), at - 1) : -1) {
        if (at > 0 && text[at - 1] != u'\n')
            continue;
        const qsizetype end = text.indexOf(u'\n', at);
        archive.coverage = ArchiveCoverage::fromLine(QStringView(text).mid(at, end < 0 ? -1 : end - at));
        if (!archive.coverage && archive.damage.isEmpty())
            archive.damage = placeIn(text, at);
        break;
    }
    if (archive.coverage)
        archive.uuid = archive.coverage->uuid;
    for (qsizetype at = 0; at < text.size();) {
        // Each formatted array begins a line, or follows a page that was kept as text on its line; its
        // bracket ends the line.
        const bool begins = text[at] == u'[' && ((at > 0 && text[at - 1] == u'\n') || at == 0 ||
                                                 (at + 1 < text.size() && text[at + 1] == u'\n'));
        if (!begins) {
            const qsizetype next = text.indexOf(u'[', at + 1);
            at = next < 0 ? text.size() : next;
            continue;
        }
        const qsizetype end = endOfValue(text, at);
        Json posts;
        // A list that does not end is read to the end of the text, to find where it fails.
        const std::string list = text.mid(at, end < 0 ? -1 : end - at).toStdString();
        if (end < 0 || !parseJson(list, posts) || !posts.is_array()) {
            if (archive.damage.isEmpty())
                archive.damage = placeIn(text, at + failureIn(list));
            ++at;
            continue;
        }
        at = end;
        for (const Json& post : posts) {
            if (!post.is_object())
                continue;
            ++archive.posts;
            const qint64 time = postTimestamp(post);
            archive.newest = std::max(archive.newest.value_or(time), time);
            if (archive.uuid.isEmpty())
                if (const Json* uuid = jsonFind(post, u"blog.uuid"); uuid && uuid->is_string())
                    archive.uuid = QString::fromStdString(uuid->get<std::string>());
            const QString owner = blogOf(post, blogSuffix);
            if (owner.isEmpty())
                continue;
            if (owner.compare(blogName, Qt::CaseInsensitive) != 0 &&
                (formerName.isEmpty() || owner.compare(formerName, Qt::CaseInsensitive) != 0) &&
                archive.otherBlog.isEmpty())
                archive.otherBlog = owner;
        }
        archive.pages.push_back(pageOf(std::move(posts), Json()));
    }
    if (!archive.otherBlog.isEmpty()) {
        archive.state = ArchiveRead::State::OtherBlog;
        archive.pages.clear();
    } else if (archive.posts == 0) {
        archive.state = text.trimmed().isEmpty() ? ArchiveRead::State::Missing : ArchiveRead::State::NotPosts;
    } else {
        // Posts that name no blog at all are taken as the blog's: the file was given for it.
        archive.state = ArchiveRead::State::Ours;
    }
    return archive;
}

bool inOrder(const PostPages& pages) {
    std::unordered_set<std::string> ids;
    std::optional<std::int64_t> last;
    bool ordered = true;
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
    std::stable_sort(posts.begin(), posts.end(),
                     [](const Json& a, const Json& b) { return postTimestamp(a) > postTimestamp(b); });
    return posts;
}

PostPages paged(std::vector<Json>& posts, const Json& blog, int pageSize) {
    PostPages result;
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
    return paged(posts, pages.blog().is_object() ? pages.blog() : blog, pageSize);
}

PostPages chosenPosts(const PostPages& pages, const Selection& selection) {
    std::vector<Json> posts = postsNewestFirst(pages);
    std::erase_if(posts, [&](const Json& post) { return !selection.matches(post); });
    const qint64 count = selection.count();
    if (count > 0 && static_cast<qint64>(posts.size()) > count)
        posts.resize(static_cast<std::size_t>(count));
    const auto skipped =
        static_cast<std::size_t>(std::min<qint64>(selection.skipped(20), qint64(posts.size())));
    posts.erase(posts.begin(), posts.begin() + static_cast<std::ptrdiff_t>(skipped));
    return paged(posts, pages.blog(), 20);
}
