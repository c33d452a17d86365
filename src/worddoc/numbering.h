// How a numbered list of the document counts.
#pragma once

namespace word {

// A numbered list's numbering: how its numbers look and the number of its first item.
struct NumberedList {
    enum Format { Decimal, LowerLetter, UpperLetter, LowerRoman, UpperRoman };
    Format format = Decimal;
    int start = 1;
    bool operator==(const NumberedList&) const = default;
};

} // namespace word
