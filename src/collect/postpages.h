// The collected pages of posts, kept in their serialised form (CBOR): a parsed page takes about three
// times the memory of its JSON text, its CBOR a little less than the text. Each walk parses the pages
// as it reaches them.
#pragma once

#include "jsonvalue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class PostPages {
public:
    PostPages() = default;
    // From parsed pages, in their order.
    PostPages(const std::vector<Json>& pages); // NOLINT(google-explicit-constructor): pages are pages
    PostPages(std::initializer_list<Json> pages);

    void push_back(const Json& page);
    void clear();
    std::size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    // Bytes held by the stored pages.
    std::size_t storedBytes() const { return storedBytes_; }

    // The page at `index`, parsed.
    Json at(std::size_t index) const;

    enum class Order { FirstToLast, LastToFirst };
    // Calls `visit` with each page in the order asked for. While `visit` works on one page, the next
    // is parsed on a thread of Qt's pool; whatever `visit` raises ends the walk (after that parse is
    // done) and is raised here.
    void forEach(Order order, const std::function<void(const Json& page)>& visit) const;

    // The number of posts of every page ("response.posts").
    std::int64_t postCount() const;

private:
    std::vector<std::vector<std::uint8_t>> pages_;
    std::size_t storedBytes_ = 0;
};
