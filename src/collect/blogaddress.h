// The blog named by what a user types or pastes: its name, its address on the service in any of the
// forms people copy from a browser, or a blog's own domain.
#pragma once

#include <QString>
#include <optional>

struct BlogAddress {
    QString name;   // the blog's name, where the address gives it
    QString domain; // else a blog's own domain ("www.example.com"), sent to the service as it is

    // How the service's addresses name the blog: its name, else its domain.
    const QString& identifier() const { return name.isEmpty() ? domain : name; }
    bool operator==(const BlogAddress&) const = default;
};

// Reads, around surrounding spaces: "name", "@name", "name.tumblr.com", "https://name.tumblr.com/post/
// 123/slug", "https://www.tumblr.com/name", "tumblr.com/name/123", "https://www.tumblr.com/@name",
// "www.tumblr.com/blog/view/name", a blog's own domain with or without a path ("www.example.com/
// post/1"). Nothing for what names no blog (empty text, a name with other characters than letters,
// digits and hyphens, the service's own pages, other schemes). `blogSuffix` is the service's
// (".tumblr.com").
std::optional<BlogAddress> blogAddressOf(const QString& typed, const QString& blogSuffix);
