/*
 * Turns typed reads and writes into text lookups in the platform's ini store, resolving the file
 * path again on each call and keeping no values in between. Integers use the store's integer
 * lookup, while floating-point values and lists arrive as strings and are converted here. Number
 * lists pass through three stages: GetList splits and trims the text, ReadNumbers turns the pieces
 * into 32-bit values, and a fill helper resizes the caller's container and narrows each item.
 * Writers format their value as text and all end in WriteString.
 */
#include "core/ini_file.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ini_store.h"
#include "platform/paths.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Cuts blanks from the end first, then from the front; an all-blank string runs down to e == b in
// the first loop and comes back empty.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (e > b && IsBlank(s[e - 1])) --e;
    while (b < e && IsBlank(s[b])) ++b;
    return s.substr(b, e - b);
}

// Lets callers pass null for a section, key, text or default: it becomes an empty string, so no
// null pointer goes on to the store.
const char* Safe(const char* s) { return s ? s : ""; }

// The element type is deduced from out[0], so one body serves each CAlignedArray width. The cast
// keeps the low bits: 300 put into uint8_t items becomes 44.
template <class Target>
int FillAligned(const std::vector<int32_t>& numbers, Target& out) {
    out.SetSize(static_cast<int32_t>(numbers.size()));
    using T = std::remove_reference_t<decltype(out[0])>;
    for (size_t i = 0; i < numbers.size(); ++i) out[static_cast<int32_t>(i)] = static_cast<T>(numbers[i]);
    return 1;
}

// Replaces the old contents, since resize matches the count and the loop overwrites each slot. The
// constant 1 lets the GetIntList overloads return the call's result directly.
template <class T>
int FillVector(const std::vector<int32_t>& numbers, std::vector<T>& out) {
    out.resize(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) out[i] = static_cast<T>(numbers[i]);
    return 1;
}

} // namespace

std::string CIniFile::NativePath() const { return platform::ToNativePath(m_path); }

// The names found are handed over even when the list is not complete and 0 is returned, so a 0
// does not mean that out is empty.
int CIniFile::GetSections(std::vector<std::string>& out) const {
    out.clear();
    platform::IniList list = platform::IniReadSectionNames(NativePath(), kListBufferSize);
    out = list.items;
    return !list.items.empty() && list.complete ? 1 : 0;
}

int CIniFile::GetKeys(const char* section, std::vector<std::string>& out) const {
    out.clear();
    platform::IniList list = platform::IniReadSection(NativePath(), Safe(section), kListBufferSize);
    for (const std::string& line : list.items) {
        // Only the first '=' splits, so "a = b=c" gives the key "a"; a line without one is taken
        // whole and untrimmed.
        size_t eq = line.find('=');
        out.push_back(eq == std::string::npos ? line : Trimmed(line.substr(0, eq)));
    }
    return !list.items.empty() && list.complete ? 1 : 0;
}

// In the narrow overloads the store's result is cut to the return width: 300 read as uint8_t gives
// 44.
int8_t CIniFile::GetInt(const char* section, const char* key, int8_t def) const {
    return static_cast<int8_t>(platform::IniReadInt(NativePath(), Safe(section), Safe(key), def));
}
uint8_t CIniFile::GetInt(const char* section, const char* key, uint8_t def) const {
    return static_cast<uint8_t>(platform::IniReadInt(NativePath(), Safe(section), Safe(key), def));
}
int16_t CIniFile::GetInt(const char* section, const char* key, int16_t def) const {
    return static_cast<int16_t>(platform::IniReadInt(NativePath(), Safe(section), Safe(key), def));
}
uint16_t CIniFile::GetInt(const char* section, const char* key, uint16_t def) const {
    return static_cast<uint16_t>(platform::IniReadInt(NativePath(), Safe(section), Safe(key), def));
}
int32_t CIniFile::GetInt(const char* section, const char* key, int32_t def) const {
    return static_cast<int32_t>(platform::IniReadInt(NativePath(), Safe(section), Safe(key), def));
}
uint32_t CIniFile::GetInt(const char* section, const char* key, uint32_t def) const {
    // A default above INT32_MAX crosses the signed parameter by its bit pattern: 4000000000 goes
    // in as -294967296 and, handed back unchanged, converts to 4000000000 again.
    return platform::IniReadInt(NativePath(), Safe(section), Safe(key), static_cast<int32_t>(def));
}

double CIniFile::GetDouble(const char* section, const char* key, double def) const {
    // The default travels as text, so a missing key and a stored default read alike.
    char text[64];
    // "%g" keeps six significant digits, so a default of 1234567 becomes "1.23457e+06" and reads
    // back as 1234570.
    std::snprintf(text, sizeof text, "%g", def);
    std::string value = platform::IniReadString(NativePath(), Safe(section), Safe(key), text, kStringBufferSize);
    // Text that does not start with a number gives 0, not the default.
    return std::strtod(value.c_str(), nullptr);
}

float CIniFile::GetFloat(const char* section, const char* key, float def) const {
    return static_cast<float>(GetDouble(section, key, static_cast<double>(def)));
}

std::string CIniFile::GetString(const char* section, const char* key, const char* def) const {
    return platform::IniReadString(NativePath(), Safe(section), Safe(key), Safe(def), kStringBufferSize);
}

// Items are appended to out, whose earlier contents stay; an empty value returns 0 and adds
// nothing.
int CIniFile::GetList(const char* section, const char* key, std::vector<std::string>& out, char separator) const {
    std::string value = platform::IniReadString(NativePath(), Safe(section), Safe(key), "", kStringBufferSize);
    if (value.empty()) return 0;
    // The added separator closes the last item, so the loop needs no special case for it: "a, b"
    // becomes "a, b," and gives "a" and "b", while "a,,b" keeps an empty middle item.
    value += separator;
    size_t pos = 0;
    while (pos < value.size()) {
        size_t sep = value.find(separator, pos);
        if (sep == std::string::npos) break;
        out.push_back(Trimmed(value.substr(pos, sep - pos)));
        pos = sep + 1;
    }
    return 1;
}

bool CIniFile::ReadNumbers(const char* section, const char* key, std::vector<int32_t>& numbers) const {
    std::vector<std::string> pieces;
    if (!GetList(section, key, pieces, ',')) return false;
    numbers.clear();
    // Parsing in 64 bits and keeping the low 32 lets one list serve signed and unsigned targets:
    // "4294967295" becomes -1 here and 4294967295 again in a uint32_t container. A piece that does
    // not start with a number gives 0.
    for (const std::string& piece : pieces)
        numbers.push_back(static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(piece.c_str(), nullptr, 10))));
    return true;
}

// The numbers go into a local list first, so out is resized only once the value has proved
// non-empty; on 0 it keeps what it held.
int CIniFile::GetIntList(const char* section, const char* key, CAlignedArray<int32_t>& out) const {
    std::vector<int32_t> n;
    return ReadNumbers(section, key, n) ? FillAligned(n, out) : 0;
}
int CIniFile::GetIntList(const char* section, const char* key, CAlignedArray<uint8_t>& out) const {
    std::vector<int32_t> n;
    return ReadNumbers(section, key, n) ? FillAligned(n, out) : 0;
}
int CIniFile::GetIntList(const char* section, const char* key, CAlignedArray<uint16_t>& out) const {
    std::vector<int32_t> n;
    return ReadNumbers(section, key, n) ? FillAligned(n, out) : 0;
}
int CIniFile::GetIntList(const char* section, const char* key, std::vector<uint8_t>& out) const {
    std::vector<int32_t> n;
    return ReadNumbers(section, key, n) ? FillVector(n, out) : 0;
}
int CIniFile::GetIntList(const char* section, const char* key, std::vector<uint16_t>& out) const {
    std::vector<int32_t> n;
    return ReadNumbers(section, key, n) ? FillVector(n, out) : 0;
}
int CIniFile::GetIntList(const char* section, const char* key, std::vector<int32_t>& out) const {
    std::vector<int32_t> n;
    return ReadNumbers(section, key, n) ? FillVector(n, out) : 0;
}
int CIniFile::GetIntList(const char* section, const char* key, std::vector<uint32_t>& out) const {
    std::vector<int32_t> n;
    return ReadNumbers(section, key, n) ? FillVector(n, out) : 0;
}

int CIniFile::WriteString(const char* section, const char* key, const char* text) const {
    return platform::IniWriteString(NativePath(), Safe(section), Safe(key), Safe(text)) ? 1 : 0;
}

namespace {
// Signed widths print as "%d" would, unsigned ones as "%u" would.
std::string Decimal(long long value) {
    // The lowest long long takes 20 characters and a terminator, so 32 bytes hold any value.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return text;
}
} // namespace

int CIniFile::WriteInt(const char* section, const char* key, int8_t value) const {
    return WriteString(section, key, Decimal(value).c_str());
}
int CIniFile::WriteInt(const char* section, const char* key, uint8_t value) const {
    return WriteString(section, key, Decimal(value).c_str());
}
int CIniFile::WriteInt(const char* section, const char* key, int16_t value) const {
    return WriteString(section, key, Decimal(value).c_str());
}
int CIniFile::WriteInt(const char* section, const char* key, uint16_t value) const {
    return WriteString(section, key, Decimal(value).c_str());
}
int CIniFile::WriteInt(const char* section, const char* key, int32_t value) const {
    return WriteString(section, key, Decimal(value).c_str());
}
// Widening to long long keeps the value positive: 4294967295 is written as such and not as -1.
int CIniFile::WriteInt(const char* section, const char* key, uint32_t value) const {
    return WriteString(section, key, Decimal(value).c_str());
}

int CIniFile::WriteFloat(const char* section, const char* key, float value) const {
    char text[512];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return WriteString(section, key, text);
}

int CIniFile::WriteDouble(const char* section, const char* key, double value) const {
    // "%lf" writes out every integer digit: the largest double has 309, plus sign, point and six
    // decimals, which fits in 512 bytes.
    char text[512];
    std::snprintf(text, sizeof text, "%lf", value);
    return WriteString(section, key, text);
}

int CIniFile::WriteList(const char* section, const char* key, const std::vector<std::string>& items,
                        char separator) const {
    // An empty list writes nothing, so the key keeps its previous value.
    if (items.empty()) return 0;
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        // Items must not contain the separator, as it is joined in without escaping: "a,b" and "c"
        // joined with ',' would read back as three items.
        if (i) joined += separator;
        joined += items[i];
    }
    return WriteString(section, key, joined.c_str());
}
