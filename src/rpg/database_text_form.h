/*
 * Turns vectors of records into lines of text and back, with "table" and "record" lines opening
 * the scopes and the lines below them giving a field's name and values. Writing runs from WriteAll
 * through WriteTable to a fresh TextOut per record. Reading first splits the whole text into
 * tables of tokens, then lets each record's VisitFields pull its own fields out through a TextIn.
 * The reading steps share one error string: empty means no fault so far, and once it is set, later
 * fields take no more values from the text.
 */
#pragma once
// The machinery of the databases' readable source form (docs/databases.md),
// shared by every database that has one: TextOut prints a record's fields
// through its field list, TextIn sets them from the parsed lines, and
// WriteAll / ReadAll move whole databases. A record nested in a record
// writes its fields as "outer.inner" lines.
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rpg/record_fields.h"

namespace dbtext {

// --- writing ---------------------------------------------------------------

inline std::string Quote(std::string_view text) {
    // Escaping keeps the result on one line of printable ASCII, which the line-by-line reader
    // needs: a newline inside the text becomes \x0A.
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, byte 0xE9 would widen to a negative int and print as FFFFFFE9; as
        // unsigned it gives \xE9, the two digits Tokenize expects.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + '"';
}

inline std::string Number(float v) {
    char buffer[32];
    // Nine significant digits are enough for a finite float to read back as the same value; 0.1f
    // prints as 0.100000001.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    return buffer;
}
inline std::string Number(int32_t v) { return std::to_string(v); }
inline std::string Number(uint32_t v) { return std::to_string(v); }
inline std::string Number(uint8_t v) { return std::to_string(v); }

class TextOut {
public:
    // Appends to the caller's string through a reference, so that string must outlive this object.
    explicit TextOut(std::string& out) : m_out(out) {}

    // The parameters are mutable references, as in TextIn, so that one VisitFields can drive
    // either class; nothing is changed through them here.
    void Field(int, const char* name, std::string& text) { Line(name, Quote(text)); }
    void Field(int, const char* name, int32_t& v) { Line(name, Number(v)); }
    void Field(int, const char* name, uint32_t& v) { Line(name, Number(v)); }
    void Field(int, const char* name, uint8_t& v) { Line(name, Number(v)); }
    void Field(int, const char* name, float& v) { Line(name, Number(v)); }
    void Field(int, const char* name, FourChars& code) {
        // Trailing zero bytes are dropped, and TextIn restores them by starting from zeros: the
        // bytes A, B, 0, 0 are written as "AB". A zero between other bytes stays, as \x00.
        size_t n = code.size();
        while (n > 0 && code[n - 1] == 0) --n;
        Line(name, Quote(std::string_view(code.data(), n)));
    }
    void Field(int, const char* name, ProtectionBlock& block) {
        // Scale, values, mask: TextIn takes the tokens by position, so the two orders must change
        // together.
        std::string values = Number(block.scale);
        for (float v : block.values) values += ' ' + Number(v);
        Line(name, values + ' ' + Number(block.mask));
    }
    template <class T, size_t N>
    void Field(int, const char* name, std::array<T, N>& values) {
        Line(name, Join(values));
    }
    // Preferred to the template for std::vector<T>, whose Join has no Number for strings. A quoted
    // text is at least its two quotes, so an empty text still holds its place in the list.
    void Field(int, const char* name, std::vector<std::string>& list) {
        std::string values;
        for (const std::string& s : list) values += (values.empty() ? "" : " ") + Quote(s);
        Line(name, values);
    }
    template <class T>
    void Field(int, const char* name, std::vector<T>& list) {
        Line(name, Join(list));
    }
    // A nested record: its fields as "name.field" lines.
    template <class Inner>
        requires requires(Inner& inner, TextOut& out) { inner.VisitFields(out); }
    void Field(int, const char* name, Inner& inner) {
        // The old length is kept so that the prefix can be cut back after the visit; otherwise the
        // fields that follow would carry this name too. Deeper nesting just lengthens the prefix.
        const size_t outer = m_prefix.size();
        m_prefix += name;
        m_prefix += '.';
        inner.VisitFields(*this);
        m_prefix.resize(outer);
    }

private:
    template <class Range>
    static std::string Join(Range& values) {
        std::string out;
        for (auto v : values) out += (out.empty() ? "" : " ") + Number(v);
        return out;
    }
    void Line(const char* name, const std::string& values) {
        m_out += "  ";
        m_out += m_prefix;
        m_out += name;
        // An empty list leaves the bare name on the line, which reads back as a field with no
        // values.
        if (!values.empty()) m_out += ' ' + values;
        m_out += '\n';
    }
    std::string& m_out;
    std::string m_prefix;
};

template <class Record>
void WriteTable(std::string& out, const char* name, std::vector<Record>& records) {
    out += "table ";
    out += name;
    out += '\n';
    // A table without records still gets its "table" line. Fields follow in the order in which
    // VisitFields names them.
    for (Record& record : records) {
        out += "record\n";
        TextOut fields(out);
        record.VisitFields(fields);
    }
}

// --- reading ---------------------------------------------------------------

struct Token {
    // Keeps "12" in quotes apart from a bare 12: number fields refuse quoted tokens, and text
    // fields refuse bare ones.
    bool quoted;
    std::string text;
};

struct ParsedRecord {
    int line = 0;
    // A nested field is stored flat under its whole dotted name, such as "outer.inner".
    std::map<std::string, std::pair<int, std::vector<Token>>> fields;  // name -> (line, values)
};

struct ParsedTable {
    std::string name;
    int line = 0;
    std::vector<ParsedRecord> records;
};

inline std::string At(int line, const std::string& reason) { return "line " + std::to_string(line) + ": " + reason; }

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits one line into bare words and quoted texts, resolving the escapes that Quote writes.
// Tokens are appended, so the caller passes an empty vector; on failure those found before the
// fault remain in it.
inline bool Tokenize(std::string_view line, int lineNumber, std::vector<Token>& tokens, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The carriage return counts as space, so lines ending in CR LF read like those ending in
        // LF.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    text += d;
                    continue;
                }
                // A backslash as the last character leaves closed false and is reported as an
                // unterminated string.
                if (i >= line.size()) break;
                const char e = line[i++];
                if (e == 'x') {
                    // A digit past the end of the line counts as -1, so a cut-off \x4 fails. \x41
                    // gives 4 * 16 + 1 = 65, the letter A.
                    const int hi = i < line.size() ? HexDigit(line[i]) : -1;
                    const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
                    if (hi < 0 || lo < 0) {
                        error = At(lineNumber, "bad \\x escape");
                        return false;
                    }
                    text += static_cast<char>(hi * 16 + lo);
                    i += 2;
                } else if (e == '"' || e == '\\') {
                    text += e;
                } else {
                    error = At(lineNumber, "unknown escape");
                    return false;
                }
            }
            if (!closed) {
                error = At(lineNumber, "unterminated string");
                return false;
            }
            tokens.push_back({true, std::move(text)});
            continue;
        }
        // The word has at least one character, since c is neither space nor quote here;
        // ForEachLine relies on that when it looks at text[0]. A quote also ends the word, so
        // name"x" makes two tokens.
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"') ++i;
        tokens.push_back({false, std::string(line.substr(start, i - start))});
    }
    return true;
}

// Tokenises the text line by line and hands each line that holds more than
// a comment to `visit(tokens, lineNumber)`, whose first token is a word;
// false at the first fault, with "line N: reason" in `error`.
template <class Visit>
bool ForEachLine(std::string_view text, std::string& error, Visit&& visit) {
    int lineNumber = 0;
    size_t at = 0;
    // With <=, empty text and the stretch after a final newline count as one last empty line,
    // where the break below ends the loop.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        std::vector<Token> tokens;
        if (!Tokenize(line, lineNumber, tokens, error)) return false;
        // A # marks a comment only at the start of the line's first word; further along it is an
        // ordinary value.
        if (!tokens.empty() && !(!tokens[0].quoted && tokens[0].text[0] == '#')) {
            if (tokens[0].quoted) {
                error = At(lineNumber, "a line starts with a word");
                return false;
            }
            // The visitor fills in error itself before it returns false; nothing is added here.
            if (!visit(std::move(tokens), lineNumber)) return false;
        }
        if (end == text.size()) break;
    }
    return true;
}

inline bool Parse(std::string_view text, std::vector<ParsedTable>& tables, std::string& error) {
    return ForEachLine(text, error, [&](std::vector<Token> tokens, int lineNumber) {
        const std::string& word = tokens[0].text;
        // Both keywords are tested before fields, so a field that is not nested cannot be called
        // "table" or "record". Lines belong to the table and record opened last.
        if (word == "table") {
            if (tokens.size() != 2 || tokens[1].quoted) {
                error = At(lineNumber, "\"table\" takes one name");
                return false;
            }
            tables.push_back({tokens[1].text, lineNumber, {}});
        } else if (word == "record") {
            if (tables.empty()) {
                error = At(lineNumber, "record outside a table");
                return false;
            }
            if (tokens.size() != 1) {
                error = At(lineNumber, "\"record\" takes nothing");
                return false;
            }
            tables.back().records.push_back({lineNumber, {}});
        } else {
            if (tables.empty() || tables.back().records.empty()) {
                error = At(lineNumber, "field outside a record");
                return false;
            }
            auto& fields = tables.back().records.back().fields;
            // Must come before the assignment below, which would silently replace the first
            // values.
            if (fields.count(word)) {
                error = At(lineNumber, "field \"" + word + "\" given twice");
                return false;
            }
            fields[word] = {lineNumber, std::vector<Token>(tokens.begin() + 1, tokens.end())};
        }
        return true;
    });
}

inline bool ParseInteger(const Token& t, int64_t low, int64_t high, int64_t& out) {
    // An empty text would leave end on the terminator and pass as 0.
    if (t.quoted || t.text.empty()) return false;
    // strtoll signals 64-bit overflow through errno but does not clear it on success, so an old
    // value would look like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 also takes hexadecimal and octal: 0x10 is 16 and 010 is 8. Leftover characters leave
    // *end non-zero, so 12a is refused.
    const long long v = std::strtoll(t.text.c_str(), &end, 0);
    if (errno || *end || v < low || v > high) return false;
    out = v;
    return true;
}

inline bool ParseFloat(const Token& t, float& out) {
    if (t.quoted || t.text.empty()) return false;
    char* end = nullptr;
    // The target is written even when the result is then false, so callers must go by the result.
    out = std::strtof(t.text.c_str(), &end);
    return *end == 0;
}

// Fills one record from its parsed lines. Each value is set to zero or empty before its line is
// looked up, so a field the text leaves out ends with that default. VisitFields has to run before
// CheckAllUsed, which holds the lines present against the names asked for.
class TextIn {
public:
    TextIn(ParsedRecord& record, std::string& error) : m_record(record), m_error(error) {}

    bool Ok() const { return m_error.empty(); }
    // Fails on a field that no visit asked for.
    bool CheckAllUsed() {
        // The map is walked by name, so of several unknown fields the first in sort order is
        // reported, not the first in the text.
        for (const auto& [name, entry] : m_record.fields) {
            if (!m_used.count(name)) {
                Fail(entry.first, "unknown field \"" + name + "\"");
                return false;
            }
        }
        return Ok();
    }

    void Field(int, const char* name, std::string& text) {
        text.clear();
        const auto* tokens = Take(name);
        if (!tokens) return;
        if (tokens->size() != 1 || !(*tokens)[0].quoted) return Fail(name, "expects one quoted text");
        text = (*tokens)[0].text;
    }
    void Field(int, const char* name, int32_t& v) { Integer(name, v); }
    void Field(int, const char* name, uint32_t& v) { Integer(name, v); }
    void Field(int, const char* name, uint8_t& v) { Integer(name, v); }
    void Field(int, const char* name, float& v) {
        v = 0;
        const auto* tokens = Take(name);
        if (!tokens) return;
        if (tokens->size() != 1 || !ParseFloat((*tokens)[0], v)) Fail(name, "expects one number");
    }
    void Field(int, const char* name, FourChars& code) {
        code = {};
        const auto* tokens = Take(name);
        if (!tokens) return;
        if (tokens->size() != 1 || !(*tokens)[0].quoted || (*tokens)[0].text.size() > 4)
            return Fail(name, "expects one quoted code of at most four characters");
        // The size was checked to be at most four; a shorter code leaves the remaining bytes zero.
        std::memcpy(code.data(), (*tokens)[0].text.data(), (*tokens)[0].text.size());
    }
    void Field(int, const char* name, ProtectionBlock& block) {
        block = {};
        const auto* tokens = Take(name);
        if (!tokens) return;
        if (tokens->size() != 9) return Fail(name, "expects a scale, seven values and a mask");
        bool ok = ParseFloat((*tokens)[0], block.scale);
        for (size_t i = 0; i < 7; ++i) ok = ok && ParseFloat((*tokens)[i + 1], block.values[i]);
        int64_t mask = 0;
        ok = ok && ParseInteger((*tokens)[8], INT32_MIN, UINT32_MAX, mask);
        if (!ok) return Fail(name, "holds a value that is no number");
        // The mask may be given signed or unsigned: 4294967295 and -1 both become 0xFFFFFFFF and
        // end as -1.
        block.mask = static_cast<int32_t>(static_cast<uint32_t>(mask));
    }
    template <class T, size_t N>
    void Field(int, const char* name, std::array<T, N>& values) {
        values = {};
        const auto* tokens = Take(name);
        if (!tokens) return;
        if (tokens->size() != N) return Fail(name, "expects " + std::to_string(N) + " values");
        for (size_t i = 0; i < N; ++i)
            if (!Element((*tokens)[i], values[i])) return Fail(name, "holds a value out of range");
    }
    void Field(int, const char* name, std::vector<std::string>& list) {
        list.clear();
        const auto* tokens = Take(name);
        if (!tokens) return;
        for (const Token& t : *tokens) {
            if (!t.quoted) return Fail(name, "expects quoted texts");
            list.push_back(t.text);
        }
    }
    template <class T>
    void Field(int, const char* name, std::vector<T>& list) {
        list.clear();
        const auto* tokens = Take(name);
        if (!tokens) return;
        // Sized beforehand so that Element can write in place.
        list.resize(tokens->size());
        for (size_t i = 0; i < tokens->size(); ++i)
            if (!Element((*tokens)[i], list[i])) return Fail(name, "holds a value out of range");
    }

    // A nested record: its fields from the "name.field" lines.
    template <class Inner>
        requires requires(Inner& inner, TextIn& in) { inner.VisitFields(in); }
    void Field(int, const char* name, Inner& inner) {
        const size_t outer = m_prefix.size();
        m_prefix += name;
        m_prefix += '.';
        inner.VisitFields(*this);
        m_prefix.resize(outer);
    }

private:
    const std::vector<Token>* Take(const char* name) {
        const std::string full = m_prefix + name;
        // Recorded whether or not the line exists; CheckAllUsed knows an unknown field by its
        // absence from this map.
        m_used[full] = true;
        if (!Ok()) return nullptr;
        const auto it = m_record.fields.find(full);
        return it == m_record.fields.end() ? nullptr : &it->second.second;
    }
    void Fail(const char* name, const std::string& reason) {
        const std::string full = m_prefix + name;
        // Called after Take has found the line, so this lookup meets an existing entry and yields
        // its line number.
        if (Ok()) Fail(m_record.fields[full].first, "\"" + full + "\" " + reason);
    }
    void Fail(int line, const std::string& reason) {
        // Only the first fault is kept; later ones would overwrite the message that matters.
        if (Ok()) m_error = At(line, reason);
    }
    // Being no template, this wins for float and keeps it out of the integer version below.
    static bool Element(const Token& t, float& v) { return ParseFloat(t, v); }
    template <class T>
    static bool Element(const Token& t, T& v) {
        // For uint8_t the lower bound is -127 - 1 = -128 and the upper 255: -1 is stored as 255,
        // while 256 fails.
        int64_t x = 0;
        // Unsigned fields also take negative numbers of their width, stored
        // as their two's complement.
        const int64_t low = std::is_signed_v<T> ? std::numeric_limits<T>::min()
                                                : -static_cast<int64_t>(std::numeric_limits<std::make_signed_t<T>>::max()) - 1;
        if (!ParseInteger(t, low, static_cast<int64_t>(std::numeric_limits<T>::max()), x)) return false;
        v = static_cast<T>(x);
        return true;
    }
    template <class T>
    void Integer(const char* name, T& v) {
        v = 0;
        const auto* tokens = Take(name);
        if (!tokens) return;
        if (tokens->size() != 1 || !Element((*tokens)[0], v)) Fail(name, "expects one whole number in range");
    }

    ParsedRecord& m_record;
    std::string& m_error;
    std::map<std::string, bool> m_used;
    std::string m_prefix;
};

// Reads the text's tables; `visit(fn)` hands every table of the database to
// `fn(name, records)`.
template <class Visit>
bool ReadTables(std::string_view text, Visit visit, std::string& error) {
    std::vector<ParsedTable> tables;
    // TextIn takes a non-empty error for a fault, so a message left from an earlier call would
    // stop every field.
    error.clear();
    if (!Parse(text, tables, error)) return false;
    std::map<std::string, bool> seen;
    for (ParsedTable& table : tables) {
        if (seen[table.name]) {
            error = At(table.line, "table \"" + table.name + "\" given twice");
            return false;
        }
        seen[table.name] = true;
        bool known = false;
        // Offers every table of the database and acts on the one whose name matches; known stays
        // false if none does.
        visit([&](const char* name, auto& records) {
            if (table.name != name || !error.empty()) return;
            known = true;
            using Record = typename std::decay_t<decltype(records)>::value_type;
            records.clear();
            for (ParsedRecord& parsed : table.records) {
                Record record;
                TextIn in(parsed, error);
                record.VisitFields(in);
                // Leaves with error set, which is tested right after the visit. Records read
                // before this one stay in the table, so a failed read can leave tables partly
                // filled.
                if (!in.CheckAllUsed()) return;
                records.push_back(std::move(record));
            }
        });
        if (!error.empty()) return false;
        if (!known) {
            error = At(table.line, "unknown table \"" + table.name + "\"");
            return false;
        }
    }
    // Tables the text leaves out are empty.
    visit([&](const char* name, auto& records) {
        if (!seen[name]) records.clear();
    });
    return true;
}


template <class Db, class Tables>
std::string WriteAll(Db& db, Tables tables) {
    std::string out;
    // The order in which the tables are handed out is their order in the text; reading goes by
    // name and takes them in another order too.
    tables(db, [&](const char* name, auto& records) { WriteTable(out, name, records); });
    return out;
}

// Reading through the database's own image keeps one path for every index.
template <class Db, class Tables>
bool ReadAll(std::string_view text, Db& db, Tables tables, std::string& error) {
    // Filled apart from db, because ReadTables can fail with some tables already done; db is then
    // emptied instead of holding a mixture.
    Db parsed;
    if (!ReadTables(text, [&](auto fn) { tables(parsed, fn); }, error)) {
        db.Clear();
        return false;
    }
    const std::vector<uint8_t> image = parsed.WriteImage();
    db.Clear();
    db.ReadImage(image.data(), image.size());
    return true;
}


} // namespace dbtext
