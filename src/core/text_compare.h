#pragma once
// Names of files, zones, objects and items compare without regard to case:
// data authored on a case-insensitive disk spells them as it likes.
#include <cctype>
#include <string_view>

inline bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
