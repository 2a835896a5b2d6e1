/*
 * Splits an item text into lower-case name parts and an optional bracketed argument. The bracket
 * is cut off first, so dots inside the argument do not split it, and the argument keeps its letter
 * case.
 */
#include "rpg/item_name.h"

#include <cctype>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char above 127 may have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

SItemName ParseItemName(std::string_view text) {
    SItemName out;
    std::string_view rest = text;
    const size_t bracket = text.find('[');
    if (bracket != std::string_view::npos) {
        std::string_view argument = text.substr(bracket + 1);
        while (!argument.empty() && argument.front() == '[') argument.remove_prefix(1);
        while (!argument.empty() && argument.back() == ']') argument.remove_suffix(1);
        out.argument = TrimBlanks(argument);
        rest = text.substr(0, bracket);
    }
    for (;;) {
        const size_t dot = rest.find('.');
        // Without a dot, substr takes all that is left, so even an empty text yields one empty
        // part.
        out.parts.push_back(Lower(TrimBlanks(rest.substr(0, dot))));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return out;
}
