// The collected pages of posts, kept in their serialised form (CBOR, compressed): a parsed page takes
// about three times the memory of its JSON text, its compressed CBOR about a quarter of the text. Each
// walk parses the pages as it reaches them. Beside each page its outline is kept (what a look ahead of the
// document build needs), so that the build parses each page once.
#pragma once

#include "jsonvalue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

// What a page holds, in short: the blog's information, where the page carries it, and of each entry
// of its posts (in their order) the time, the type, the title the document gives it and the pictures
// it shows.
struct PageOutline {
    struct Post {
        bool isPost = false; // an object: a post (anything else is passed over)
        std::int64_t timestamp = 0;
        QString type;
        QString title;        // its type's title field
        QString summary;      // postSummary, where the title is empty
        QStringList pictures; // pictureAddressesOf
    };
    Json blog; // null when the page carries none
    std::vector<Post> posts;
};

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
    // Bytes held by the stored pages and their outlines (the outlines' about).
    std::size_t storedBytes() const { return storedBytes_; }

    // The page at `index`, parsed.
    Json at(std::size_t index) const;
    // Its outline.
    const PageOutline& outline(std::size_t index) const { return outlines_.at(index); }
    // The blog's information of the first page that carries it, or null.
    const Json& blog() const;

    enum class Order { FirstToLast, LastToFirst };
    // Calls `visit` with each page in the order asked for. While `visit` works on one page, the next
    // is parsed on a thread of Qt's pool; whatever `visit` raises ends the walk (after that parse is
    // done) and is raised here, and so is a JsonError for a page that cannot be read back.
    void forEach(Order order, const std::function<void(const Json& page)>& visit) const;

    // The number of posts of every page ("response.posts").
    std::int64_t postCount() const;

private:
    std::vector<QByteArray> pages_; // CBOR, compressed
    std::vector<PageOutline> outlines_;
    std::size_t storedBytes_ = 0;
};
