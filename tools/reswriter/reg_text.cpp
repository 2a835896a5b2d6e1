/*
 * Compiles registry sources in text form into images. ParseRegistryText feeds sections and typed
 * entries into a RegistryBuilder line by line, CompileRegistryFile builds the image of one file,
 * and CompileRegistryFolder gathers such images as archive entries. Errors gain context on the way
 * up: AddEntry gives a bare reason, the parser adds the line and the file step adds the path.
 * Length errors thrown by the builder are caught and reported in the same way.
 */
#include "reswriter/reg_text.h"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

// The database sources' tokenizer and number readers; header-only.
#include "platform/file.h"
#include "rpg/database_text_form.h"

namespace reswriter {

namespace {

// The result points into the caller's text. A carriage return is dropped at the end only, which
// takes care of Windows line ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, so other bytes, such as those of UTF-8 letters, stay as they are
// whatever the locale.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A 32-bit whole number: signed, or unsigned up to 0xFFFFFFFF (stored as its bits).
bool ReadInt(const dbtext::Token& t, int32_t& out) {
    // Read in 64 bits so that both ranges fit: -1 and 4294967295 are accepted and store the same
    // bits.
    int64_t v = 0;
    if (!dbtext::ParseInteger(t, INT32_MIN, UINT32_MAX, v)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// Adds one entry from its type word and value tokens; false with a reason.
bool AddEntry(RegistryBuilder& out, const std::string& section, const std::string& key,
              const std::vector<dbtext::Token>& tokens, std::string& reason) {
    if (tokens.empty() || tokens[0].quoted) {
        reason = "expects a type word after \"=\"";
        return false;
    }
    const std::string& type = tokens[0].text;
    const std::vector<dbtext::Token> values(tokens.begin() + 1, tokens.end());
    // A bare "[]" is too short to count as an array and ends up as an unknown type.
    const bool array = type.size() > 2 && type.compare(type.size() - 2, 2, "[]") == 0;
    const std::string element = array ? type.substr(0, type.size() - 2) : type;
    // Exactly one value for a plain type is what makes items[0] valid below. An array may have
    // none.
    if (!array && values.size() != 1) {
        reason = "\"" + type + "\" takes one value";
        return false;
    }
    if (element == "int") {
        std::vector<int32_t> items;
        for (const auto& t : values) {
            int32_t v = 0;
            if (!ReadInt(t, v)) {
                reason = "\"" + t.text + "\" is no 32-bit whole number";
                return false;
            }
            items.push_back(v);
        }
        array ? out.IntArray(section, key, items) : out.Int(section, key, items[0]);
    } else if (element == "float") {
        std::vector<float> items;
        for (const auto& t : values) {
            float v = 0;
            if (!dbtext::ParseFloat(t, v)) {
                reason = "\"" + t.text + "\" is no number";
                return false;
            }
            items.push_back(v);
        }
        array ? out.FloatArray(section, key, items) : out.Float(section, key, items[0]);
    } else if (element == "string") {
        std::vector<std::string> items;
        for (const auto& t : values) {
            if (!t.quoted) {
                reason = "texts are quoted";
                return false;
            }
            items.push_back(t.text);
        }
        array ? out.StringArray(section, key, items) : out.String(section, key, items[0]);
    } else {
        reason = "unknown type \"" + type + "\" (int, float, string, int[], float[], string[])";
        return false;
    }
    return true;
}

} // namespace

// On failure `out` keeps the entries added before the faulty line.
bool ParseRegistryText(std::string_view text, RegistryBuilder& out, std::string& error) {
    std::string section;
    bool inSection = false;
    std::set<std::string> seen;  // lower-cased section, a zero byte, lower-cased key
    int lineNumber = 0;
    size_t at = 0;
    // A last line without a newline puts `at` past the size and ends the loop; a final newline
    // only adds an empty line, which is skipped.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        auto fail = [&](const std::string& reason) {
            error = dbtext::At(lineNumber, reason);
            return false;
        };
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A lone "[" fails here too, so the substr below has both brackets to remove.
            if (line.back() != ']') return fail("a section header ends with \"]\"");
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            if (name.empty()) return fail("a section needs a name");
            section = std::string(name);
            inSection = true;
            try {
                out.Section(section);
            } catch (const std::length_error& e) {
                return fail(e.what());
            }
            continue;
        }
        // The first "=" splits the line, so a quoted value may contain more of them.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("expects \"KEY = TYPE VALUE...\" or \"[SECTION]\"");
        if (!inSection) return fail("an entry before the first section");
        const std::string key(Trim(line.substr(0, equals)));
        if (key.empty()) return fail("an entry needs a key");
        // The zero byte keeps section "a" with key "bc" apart from "ab" with "c". As names are
        // compared in lower case, a section opened again under another case still refuses a
        // repeated key.
        if (!seen.insert(Lower(section) + '\0' + Lower(key)).second)
            return fail("key \"" + key + "\" given twice in [" + section + "]");
        std::vector<dbtext::Token> tokens;
        std::string reason;
        if (!dbtext::Tokenize(line.substr(equals + 1), lineNumber, tokens, error)) return false;
        try {
            if (!AddEntry(out, section, key, tokens, reason)) return fail(reason);
        } catch (const std::length_error& e) {
            return fail(e.what());
        }
    }
    return true;
}

bool CompileRegistryFile(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::string text;
    if (!platform::ReadWholeFile(path, text)) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    RegistryBuilder builder;
    if (!ParseRegistryText(text, builder, error)) {
        error = path + ": " + error;
        return false;
    }
    try {
        image = builder.Build();
    } catch (const std::length_error& e) {
        error = path + ": " + e.what();
        return false;
    }
    return true;
}

bool CompileRegistryFolder(const std::string& folder, std::vector<ArchiveEntry>& entries, std::string& error) {
    namespace fs = std::filesystem;
    const std::string suffix = ".reg.txt";
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // The length test skips a file called just ".reg.txt", which would have no name of its
        // own.
        if (!e.is_regular_file(ec) || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // Cuts only ".txt": "user.reg.txt" becomes the entry "user.reg".
        ArchiveEntry entry{name.substr(0, name.size() - 4), {}};
        if (!CompileRegistryFile(e.path().string(), entry.data, error)) return false;
        entries.push_back(std::move(entry));
    }
    // A folder that cannot be opened gives an iterator already at its end, so the loop is skipped
    // and the error is reported here.
    if (ec) {
        error = "cannot read folder \"" + folder + "\": " + ec.message();
        return false;
    }
    return true;
}

} // namespace reswriter
