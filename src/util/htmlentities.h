// The named character references of HTML, sorted by name (byte order), without the closing ";".
#pragma once

#include <cstddef>
#include <string_view>

struct HtmlEntity {
    std::string_view name;
    int length; // UTF-16 code units of the replacement: 1 or 2
    char16_t replacement[2];
};

extern const HtmlEntity htmlEntities[];
extern const std::size_t htmlEntityCount;
