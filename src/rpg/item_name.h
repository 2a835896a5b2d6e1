#pragma once
// How items are named in item lists and scripts: "prototype[.material]" with
// an optional "[argument]" (the spell of a scroll or spell container, the
// count of a material).
#include <string>
#include <string_view>
#include <vector>

struct SItemName {
    // The dot-separated parts, trimmed and lower-cased; never empty (the
    // first is the prototype's name).
    std::vector<std::string> parts;
    // The text between the brackets, trimmed; empty without brackets.
    std::string argument;
};

SItemName ParseItemName(std::string_view text);

// The text without leading and trailing blanks (space, tab, line ends, vertical
// tab, form feed).
std::string_view TrimBlanks(std::string_view text);
