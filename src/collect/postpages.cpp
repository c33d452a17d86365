#include "postpages.h"

#include "posttypes.h"

#include <QFuture>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <deque>
#include <optional>
#include <zstd.h>

namespace {

// A kept page, parsed, or why it could not be (memory ran out, say): raises nothing, so that it can
// run on the pool; the walk that asked for it raises the failure.
struct Parsed {
    Json page;
    std::string failure;
};

// A page's CBOR, compressed with Zstandard's fastest level: a page of real posts shrinks to about a
// quarter, and is made and read back in a small part of the time its parse takes (zlib's fastest
// level took six times as long to read it back).
QByteArray compressed(const std::vector<std::uint8_t>& cbor) {
    QByteArray stored(static_cast<qsizetype>(ZSTD_compressBound(cbor.size())), Qt::Uninitialized);
    const std::size_t size =
        ZSTD_compress(stored.data(), static_cast<std::size_t>(stored.size()), cbor.data(), cbor.size(), 1);
    if (ZSTD_isError(size))
        throw std::bad_alloc(); // Zstandard fails on nothing but memory
    stored.resize(static_cast<qsizetype>(size));
    stored.squeeze();
    return stored;
}

Parsed parsed(const QByteArray& stored) {
    try {
        const unsigned long long size =
            ZSTD_getFrameContentSize(stored.constData(), static_cast<std::size_t>(stored.size()));
        if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (1ull << 40))
            return {Json(), "its compressed bytes are damaged"};
        std::vector<std::uint8_t> cbor(static_cast<std::size_t>(size));
        const std::size_t read = ZSTD_decompress(cbor.data(), cbor.size(), stored.constData(),
                                                 static_cast<std::size_t>(stored.size()));
        if (ZSTD_isError(read) || read != cbor.size())
            return {Json(), "its compressed bytes are damaged"};
        return {Json::from_cbor(cbor.cbegin(), cbor.cend()), {}};
    } catch (const std::exception& error) {
        return {Json(), error.what()};
    } catch (...) {
        return {Json(), "unknown error"};
    }
}

// The page, or a JsonError: a page that cannot be read back is never passed over as one without posts.
Json pageOf(Parsed&& result) {
    if (!result.failure.empty())
        throw JsonError(QStringLiteral("a kept page of posts could not be read back: %s"),
                        {QString::fromStdString(result.failure)});
    return std::move(result.page);
}

PageOutline outlineOf(const Json& page) {
    PageOutline outline;
    if (const Json* blog = jsonFind(page, u"response.blog"); blog && blog->is_object())
        outline.blog = *blog;
    const Json* posts = jsonFind(page, u"response.posts");
    if (!posts || !posts->is_array())
        return outline;
    outline.posts.reserve(posts->size());
    for (const Json& post : *posts) {
        PageOutline::Post entry;
        entry.pictures = pictureAddressesOf(post);
        entry.isPost = post.is_object();
        if (entry.isPost) {
            entry.timestamp = postTimestamp(post);
            entry.type = textOf(post, u"type");
            if (const PostTypeFields* fields = postTypeFields(entry.type))
                entry.title = textOf(post, fields->documentTitle);
            if (entry.title.isEmpty())
                entry.summary = postSummary(post);
        }
        outline.posts.push_back(std::move(entry));
    }
    return outline;
}

// About the memory an outline takes.
std::size_t bytesOf(const PageOutline& outline) {
    std::size_t bytes = sizeof(PageOutline) + (outline.blog.is_null() ? 0 : outline.blog.dump().size() * 3);
    for (const PageOutline::Post& post : outline.posts) {
        bytes +=
            sizeof(PageOutline::Post) +
            static_cast<std::size_t>(post.type.capacity() + post.title.capacity() + post.summary.capacity()) *
                2;
        for (const QString& picture : post.pictures)
            bytes += sizeof(QString) + static_cast<std::size_t>(picture.capacity()) * 2;
    }
    return bytes;
}

} // namespace

PostPages::PostPages(const std::vector<Json>& pages) {
    pages_.reserve(pages.size());
    for (const Json& page : pages)
        push_back(page);
}

PostPages::PostPages(std::initializer_list<Json> pages) {
    for (const Json& page : pages)
        push_back(page);
}

void PostPages::push_back(const Json& page) {
    QByteArray stored = compressed(Json::to_cbor(page));
    storedBytes_ += static_cast<std::size_t>(stored.capacity());
    pages_.push_back(std::move(stored));
    outlines_.push_back(outlineOf(page));
    storedBytes_ += bytesOf(outlines_.back());
}

void PostPages::clear() {
    pages_.clear();
    pages_.shrink_to_fit();
    outlines_.clear();
    outlines_.shrink_to_fit();
    storedBytes_ = 0;
}

Json PostPages::at(std::size_t index) const {
    return pageOf(parsed(pages_.at(index)));
}

void PostPages::forEach(Order order, const std::function<void(const Json& page)>& visit) const {
    const std::size_t count = pages_.size();
    const auto stored = [&](std::size_t step) -> const QByteArray& {
        return pages_[order == Order::FirstToLast ? step : count - 1 - step];
    };
    // The next pages are parsed on the pool (parsed() raises nothing) while this one is visited, a few
    // ahead, so that the visit seldom waits for one or parses it itself; the page visited before is
    // given back there too. The guard waits for that work however the visit ends, as it reads the
    // stored bytes.
    constexpr std::size_t ahead = 3;
    std::deque<QFuture<Parsed>> next;
    const auto waitForNext = qScopeGuard([&] {
        for (QFuture<Parsed>& future : next)
            future.waitForFinished();
    });
    std::size_t asked = 0; // the pages whose parse was asked for
    Json visited;
    for (std::size_t step = 0; step < count; ++step) {
        while (asked < count && next.size() < ahead) {
            next.push_back(QtConcurrent::run([&bytes = stored(asked), old = std::move(visited)]() mutable {
                old = Json();
                return parsed(bytes);
            }));
            visited = Json();
            ++asked;
        }
        Json current = pageOf(next.front().takeResult());
        next.pop_front();
        visit(current);
        visited = std::move(current);
    }
}

const Json& PostPages::blog() const {
    static const Json none;
    for (const PageOutline& outline : outlines_)
        if (outline.blog.is_object())
            return outline.blog;
    return none;
}

std::int64_t PostPages::postCount() const {
    std::int64_t posts = 0;
    for (const PageOutline& outline : outlines_)
        posts += static_cast<std::int64_t>(outline.posts.size());
    return posts;
}
