#include "platform/ini_store.h"

#include <optional>

#include "platform/file.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// One line of the file as read: its text without the line ending, and the
// ending itself, so that a rewrite gives back every untouched byte.
struct Line {
    std::string text;
    std::string ending;
};

struct Document {
    std::vector<Line> lines;
    // The line ending that added lines get: the file's first one; CR LF for a
    // new file or one without any.
    std::string newline = "\r\n";
};

// Lines end at LF, CR LF or a lone CR.
Document Parse(const std::string& content) {
    Document doc;
    bool endingSeen = false;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t end = content.find_first_of("\r\n", pos);
        Line line;
        if (end == std::string::npos) {
            line.text = content.substr(pos);
            pos = content.size();
        } else {
            line.text = content.substr(pos, end - pos);
            const bool crlf = content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n';
            line.ending = crlf ? "\r\n" : std::string(1, content[end]);
            pos = end + line.ending.size();
            if (!endingSeen) doc.newline = line.ending;
            endingSeen = true;
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

std::optional<Document> Load(const fs::path& file) {
    std::string content;
    if (!ReadWholeFile(file, content)) return std::nullopt;
    return Parse(content);
}

// The section name of a header line, or nothing when the line is no header.
std::optional<std::string_view> SectionOf(std::string_view lineText) {
    std::string_view t = Trim(lineText);
    if (t.empty() || t.front() != '[') return std::nullopt;
    t.remove_prefix(1);
    size_t close = t.find(']');
    if (close != std::string_view::npos) t = t.substr(0, close);
    return Trim(t);
}

bool IsComment(std::string_view trimmed) { return !trimmed.empty() && trimmed.front() == ';'; }

// Index of the header line of the first section with this name, or -1.
long FindSection(const Document& doc, std::string_view section) {
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        auto name = SectionOf(doc.lines[i].text);
        if (name && SameName(*name, section)) return static_cast<long>(i);
    }
    return -1;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const Document& doc, size_t header) {
    size_t i = header + 1;
    while (i < doc.lines.size() && !SectionOf(doc.lines[i].text)) ++i;
    return i;
}

// Splits a key line; false for lines without "=".
bool SplitKeyLine(std::string_view text, std::string_view& key, std::string_view& value) {
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return true;
}

long FindKey(const Document& doc, size_t header, std::string_view key) {
    size_t end = SectionEnd(doc, header);
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (SplitKeyLine(doc.lines[i].text, k, v) && SameName(k, key)) return static_cast<long>(i);
    }
    return -1;
}

std::optional<std::string> FindValue(const fs::path& file, std::string_view section, std::string_view key) {
    auto doc = Load(file);
    if (!doc) return std::nullopt;
    long header = FindSection(*doc, section);
    if (header < 0) return std::nullopt;
    long line = FindKey(*doc, static_cast<size_t>(header), key);
    if (line < 0) return std::nullopt;
    std::string_view k, v;
    SplitKeyLine(doc->lines[static_cast<size_t>(line)].text, k, v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// The list as a buffer of bufferSize bytes receives it: each item followed by
// a terminator, then one more. A list that does not fit, or that fills the
// buffer exactly, is cut: the buffer keeps as much of its last string as fits
// before the two terminators, and the answered length is bufferSize - 2.
// Empty items are left out: in the buffer they would end the list.
IniList FitToBuffer(const std::vector<std::string_view>& items, size_t bufferSize) {
    std::string packed;
    for (std::string_view item : items) {
        if (item.empty()) continue;
        packed.append(item);
        packed.push_back('\0');
    }
    IniList list;
    if (packed.size() + 1 < bufferSize || packed.empty()) {
        list.length = packed.size();
    } else {
        list.complete = false;
        list.length = bufferSize >= 2 ? bufferSize - 2 : 0;
        packed.resize(list.length);
    }
    for (size_t start = 0; start < packed.size();) {
        size_t end = packed.find('\0', start);
        if (end == std::string::npos) end = packed.size();
        if (end > start) list.items.emplace_back(packed, start, end - start);
        start = end + 1;
    }
    return list;
}

} // namespace

std::string IniReadString(const fs::path& file, std::string_view section, std::string_view key,
                          std::string_view defaultText, size_t bufferSize) {
    std::string text;
    if (auto value = FindValue(file, section, key)) {
        text = std::move(*value);
    } else {
        std::string_view def = defaultText;
        while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
        text.assign(def);
    }
    if (bufferSize == 0) return {};
    if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
    return text;
}

uint32_t IniReadInt(const fs::path& file, std::string_view section, std::string_view key, int32_t defaultValue) {
    auto value = FindValue(file, section, key);
    if (!value) return static_cast<uint32_t>(defaultValue);
    std::string_view s = *value;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    uint32_t result = 0;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        for (char c : s) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (Lower(c) >= 'a' && Lower(c) <= 'f') digit = Lower(c) - 'a' + 10;
            else break;
            result = result * 16u + static_cast<uint32_t>(digit);
        }
    } else {
        for (char c : s) {
            if (c < '0' || c > '9') break;
            result = result * 10u + static_cast<uint32_t>(c - '0');
        }
    }
    return negative ? 0u - result : result;
}

IniList IniReadSectionNames(const fs::path& file, size_t bufferSize) {
    auto doc = Load(file);
    if (!doc) return {};
    std::vector<std::string_view> names;
    for (const Line& line : doc->lines)
        if (auto name = SectionOf(line.text)) names.push_back(*name);
    return FitToBuffer(names, bufferSize);
}

IniList IniReadSection(const fs::path& file, std::string_view section, size_t bufferSize) {
    auto doc = Load(file);
    if (!doc) return {};
    long header = FindSection(*doc, section);
    if (header < 0) return {};
    std::vector<std::string_view> lines;
    size_t end = SectionEnd(*doc, static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        std::string_view t = Trim(doc->lines[i].text);
        if (t.empty() || IsComment(t)) continue;
        lines.push_back(t);
    }
    return FitToBuffer(lines, bufferSize);
}

bool IniWriteString(const fs::path& file, std::string_view section, std::string_view key, std::string_view text) {
    Document doc;
    std::string content;
    if (ReadWholeFile(file, content)) doc = Parse(content);
    const std::string newline = doc.newline;
    // A last line without an ending gets one before anything is added behind it.
    auto terminateLast = [&] {
        if (!doc.lines.empty() && doc.lines.back().ending.empty()) doc.lines.back().ending = newline;
    };

    std::string keyLine = std::string(key) + "=" + std::string(text);
    long header = FindSection(doc, section);
    if (header < 0) {
        terminateLast();
        doc.lines.push_back({"[" + std::string(section) + "]", newline});
        doc.lines.push_back({keyLine, newline});
    } else {
        long line = FindKey(doc, static_cast<size_t>(header), key);
        if (line >= 0) {
            doc.lines[static_cast<size_t>(line)].text = keyLine;
        } else {
            // Behind the section's last non-blank line, so blank separators stay
            // between sections.
            size_t end = SectionEnd(doc, static_cast<size_t>(header));
            size_t at = end;
            while (at > static_cast<size_t>(header) + 1 && Trim(doc.lines[at - 1].text).empty()) --at;
            if (at == doc.lines.size()) terminateLast();
            else if (doc.lines[at - 1].ending.empty()) doc.lines[at - 1].ending = newline;
            doc.lines.insert(doc.lines.begin() + static_cast<long>(at), Line{keyLine, newline});
        }
    }

    std::string out;
    for (const Line& line : doc.lines) {
        out += line.text;
        out += line.ending;
    }
    return WriteWholeFile(file, out);
}

} // namespace platform
