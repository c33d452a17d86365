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

Json pageOf(Json posts, const Json& blog) {
    Json response = Json::object();
    if (blog.is_object())
        response["blog"] = blog;
    response["posts"] = std::move(posts);
    return Json{{"response", std::move(response)}};
}

} // namespace

ArchiveRead readArchive(const QString& path, const QString& blogName, const QString& blogSuffix) {
    ArchiveRead archive;
    if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
        return archive;
    const QString text = loadTextLines(path, {}, maxContentFileBytes, true).text;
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
            const QString owner = blogOf(post, blogSuffix);
            if (owner.isEmpty())
                continue;
            if (owner.compare(blogName, Qt::CaseInsensitive) != 0 && archive.otherBlog.isEmpty())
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

// Every post of the pages once, newest first (stable).
std::vector<Json> postsNewestFirst(const PostPages& pages) {
    std::vector<Json> posts;
    std::unordered_set<std::string> ids;
    pages.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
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

PostPages newestFirst(const PostPages& pages, const Json& blog, int pageSize) {
    std::vector<Json> posts = postsNewestFirst(pages);
    return paged(posts, pages.blog().is_object() ? pages.blog() : blog, pageSize);
}

PostPages chosenPosts(const PostPages& pages, const Selection& selection) {
    std::vector<Json> posts = postsNewestFirst(pages);
    const qint64 newest = selection.count();
    if (newest > 0 && static_cast<qint64>(posts.size()) > newest)
        posts.resize(static_cast<std::size_t>(newest));
    std::erase_if(posts, [&](const Json& post) { return !selection.matches(post); });
    return paged(posts, pages.blog(), 20);
}
