#include "script/script_lexer.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/file.h"
#include "script/script_errors.h"
#include "script/script_vocabulary.h"

namespace {

// White space as the C locale's isspace sees it.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The characters that end a run unless they begin it or stand inside quotes.
bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == ',' || c == ':' || c == '=';
}

// Limits of one definition's substitution in one line. A definition whose
// replacement holds its own name would otherwise be replaced forever.
constexpr int kMaxReplacementsPerLine = 10000;
constexpr size_t kMaxSubstitutedLine = 65536;

void AddDefine(std::vector<ScriptDefine>& defines, ScriptDefine define) {
    // Longest name first; a new name goes after all names of equal or greater length.
    auto it = defines.begin();
    while (it != defines.end() && it->name.size() >= define.name.size()) ++it;
    defines.insert(it, std::move(define));
}

// Reads a "#define" line; false when it names nothing (such a definition would
// match at the start of every later line, so it is dropped).
bool ParseDefine(std::string_view line, ScriptDefine& define) {
    size_t i = 7;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t nameStart = i;
    while (i < line.size() && !IsWhiteSpace(line[i])) ++i;
    define.name = std::string(line.substr(nameStart, i - nameStart));
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    define.replacement = std::string(line.substr(i));
    return !define.name.empty();
}

bool SubstituteLine(std::string& line, const std::vector<ScriptDefine>& defines) {
    for (const ScriptDefine& define : defines) {
        int replacements = 0;
        for (size_t at = line.find(define.name); at != std::string::npos; at = line.find(define.name)) {
            if (++replacements > kMaxReplacementsPerLine) return false;
            line.replace(at, define.name.size(), define.replacement);
            if (line.size() > kMaxSubstitutedLine) return false;
        }
    }
    return true;
}

}  // namespace

LexemeClass ClassifyLexeme(std::string_view text) {
    if (text.empty()) return {script_token::kName, 0};
    const char first = text[0];
    if (IsDigit(first) || first == '.' || first == '-') {
        // That character, then digits with at most one "." in all.
        bool seenDot = first == '.';
        size_t i = 1;
        for (; i < text.size(); ++i) {
            if (IsDigit(text[i])) continue;
            if (text[i] == '.' && !seenDot) {
                seenDot = true;
                continue;
            }
            break;
        }
        return {script_token::kNumber, text.size() - i};
    }
    if (first == '"') {
        const size_t close = text.find('"', 1);
        if (close == std::string_view::npos) return {script_token::kName, 0};
        return {script_token::kString, text.size() - close - 1};
    }
    const VocabularyMatch match = MatchVocabularyWord(text);
    if (match.length == 0) return {script_token::kName, 0};
    return {match.tokenId, text.size() - match.length};
}

float NumberLexemeValue(std::string_view text) {
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too many digits for a double: what the decimal conversion gives, an infinity.
        return text[0] == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (result.ec != std::errc()) return 0.0f;
    if (std::fabs(value) > FLT_MAX) {
        return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

bool ReadScriptTextFile(const std::filesystem::path& path, std::string& text) {
    std::string raw;
    if (!platform::ReadWholeFile(path, raw)) return false;
    text.clear();
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
    }
    return true;
}

bool PreprocessScript(const std::string& text, std::string& out, ScriptFrontEndError& error) {
    std::vector<ScriptDefine> defines;
    std::string result;
    result.reserve(text.size() + 16);
    int32_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.compare(0, 7, "#define") == 0) {
            ScriptDefine define;
            if (ParseDefine(line, define)) AddDefine(defines, std::move(define));
            line.clear();
        } else if (!SubstituteLine(line, defines)) {
            // Name the definition that did not settle: the first one still found.
            std::string name;
            for (const ScriptDefine& define : defines) {
                if (line.find(define.name) != std::string::npos) {
                    name = define.name;
                    break;
                }
            }
            error = {script_error::kEndlessDefine, lineNumber, "Endless substitution of " + name};
            return false;
        }
        result += line;
        result += '\n';
    }
    out = std::move(result);
    return true;
}

bool TokenizeScript(std::string_view text, std::vector<ScriptToken>& tokens, ScriptFrontEndError& error) {
    int32_t line = 1;
    size_t pos = 0;
    const size_t size = text.size();
    while (true) {
        while (pos < size && IsWhiteSpace(text[pos])) {
            if (text[pos] == '\n') ++line;
            ++pos;
        }
        if (pos >= size) return true;

        // One run: up to white space (a blank inside quotes excepted) or a
        // delimiter that is neither its first character nor inside quotes.
        const size_t runStart = pos;
        bool inQuotes = false;
        size_t runEnd = runStart;
        for (; runEnd < size; ++runEnd) {
            const char c = text[runEnd];
            if (c == '\n') break;
            if (IsWhiteSpace(c) && !(c == ' ' && inQuotes)) break;
            if (IsDelimiter(c) && runEnd != runStart && !inQuotes) break;
            if (c == '"') inQuotes = !inQuotes;
        }
        const size_t runLength = runEnd - runStart;
        const std::string_view copy = text.substr(runStart, std::min(runLength, kMaxTokenLength));

        if (copy.starts_with("/*")) {
            // The search starts at the end of the run, so a closing marker in
            // the same run does not count; quotes carry on from the run.
            size_t i = runEnd;
            bool closed = false;
            for (; i < size; ++i) {
                const char c = text[i];
                if (c == '\n') ++line;
                if (c == '"') {
                    inQuotes = !inQuotes;
                } else if (!inQuotes && c == '*' && i + 1 < size && text[i + 1] == '/') {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                error = {script_error::kEndOfFile, line, "End of file before '*/'"};
                return false;
            }
            pos = i + 2;
            continue;
        }
        if (copy.starts_with("//")) {
            pos = runStart;
            while (pos < size && text[pos] != '\n') ++pos;
            continue;
        }
        const LexemeClass lexeme = ClassifyLexeme(copy);
        tokens.push_back({std::string(copy.substr(0, copy.size() - lexeme.rest)), line});
        // The rest of the run is scanned again as a run of its own; of a run
        // longer than the copy, the part between the token and the rest's
        // length before the run's end is skipped.
        pos = runStart + runLength - lexeme.rest;
    }
}
