/*
 * Strips comments from a source and passes each line that still holds a word to a caller's parser,
 * stopping at the first one refused.
 */
#include "modelwriter/source_lines.h"

#include <cmath>

namespace modelwriter {

bool ParseSourceLines(std::string_view source,
                      const std::function<bool(const std::string& keyword, std::istringstream& in, std::string& reason)>& parse,
                      std::string& error) {
    std::istringstream lines{std::string(source)};
    std::string line;
    // Blank and comment lines count too, so N matches the source text.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword)) continue;
        std::string reason;
        if (!parse(keyword, in, reason)) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    return true;
}

// On failure, values already read stay in `out`.
bool ParseFloats(std::istringstream& in, float* out, int count) {
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
    return true;
}

} // namespace modelwriter
