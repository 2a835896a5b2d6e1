#pragma once
// The line form shared by the readable model and scene sources: "#" starts a
// comment, blank lines are ignored, and every other line is a keyword with
// its values.
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace modelwriter {

// Hands every line's keyword and the rest of the line to `parse`; at the
// first line it refuses, false with "line N: reason" in `error`.
bool ParseSourceLines(std::string_view source,
                      const std::function<bool(const std::string& keyword, std::istringstream& in, std::string& reason)>& parse,
                      std::string& error);

// `count` finite numbers from the line; false when one is missing or bad.
bool ParseFloats(std::istringstream& in, float* out, int count);

} // namespace modelwriter
