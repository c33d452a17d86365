#include "postpages.h"

#include <QFuture>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

namespace {

// Pages are written here only, so they always read back; a page that still does not comes back as
// null, which every walk passes over as a page without posts.
Json parsed(const std::vector<std::uint8_t>& stored) {
    try {
        return Json::from_cbor(stored);
    } catch (...) {
        return Json();
    }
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
    std::vector<std::uint8_t> stored = Json::to_cbor(page);
    stored.shrink_to_fit();
    storedBytes_ += stored.capacity();
    pages_.push_back(std::move(stored));
}

void PostPages::clear() {
    pages_.clear();
    pages_.shrink_to_fit();
    storedBytes_ = 0;
}

Json PostPages::at(std::size_t index) const {
    return parsed(pages_.at(index));
}

void PostPages::forEach(Order order, const std::function<void(const Json& page)>& visit) const {
    const std::size_t count = pages_.size();
    const auto stored = [&](std::size_t step) -> const std::vector<std::uint8_t>& {
        return pages_[order == Order::FirstToLast ? step : count - 1 - step];
    };
    if (count == 0)
        return;
    // The next page is parsed on the pool (parsed() raises nothing) while this one is visited; the
    // guard waits for it however the visit ends, as it reads the stored bytes.
    QFuture<Json> next;
    const auto waitForNext = qScopeGuard([&] {
        if (next.isValid())
            next.waitForFinished();
    });
    Json current = parsed(stored(0));
    for (std::size_t step = 0; step < count; ++step) {
        if (step + 1 < count)
            next = QtConcurrent::run([&bytes = stored(step + 1)] { return parsed(bytes); });
        visit(current);
        if (step + 1 < count) {
            current = next.takeResult();
            next = QFuture<Json>();
        }
    }
}

std::int64_t PostPages::postCount() const {
    std::int64_t posts = 0;
    forEach(Order::FirstToLast, [&](const Json& page) {
        if (const Json* list = jsonFind(page, u"response.posts"); list && list->is_array())
            posts += static_cast<std::int64_t>(list->size());
    });
    return posts;
}
