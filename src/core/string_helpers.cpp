/*
 * Splits, joins and trims text, scrambles it with a seeded key, and stores strings with a leading
 * count. ScrambleText puts its seed in the first four bytes, from which UnscrambleText rebuilds
 * the same key bytes and undoes the XOR. WriteString keeps within the limits that ReadString
 * enforces, and the array forms put an item count in front of such strings.
 */
#include "core/string_helpers.h"

#include <algorithm>
#include <cstring>

#include "core/byte_cursor.h"
#include "core/stream.h"
#include "platform/crt_rand.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

template <bool kKeepEmpty>
int Split(std::string_view text, CStringArray& out, char separator) {
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The emptiness test comes before trimming. With a comma, "a,,b" gives "a", "", "b" when
        // empty pieces are kept and "a", "b" when not, but "a, ,b" gives three items either way.
        // Empty text gives one empty item or none.
        if (kKeepEmpty || !piece.empty()) out.push_back(TrimText(piece));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return 1;
}

// The state is advanced in place, so successive calls yield successive key bytes, each taken from
// bits 16 to 23.
uint8_t KeyByte(uint32_t& state) {
    platform::CrtRandStep(state);
    return static_cast<uint8_t>(state >> 16);
}

} // namespace

std::string TrimText(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && IsSpace(text[start])) ++start;
    return std::string(text.substr(start, end - start));
}

int SplitString(std::string_view text, CStringArray& out, char separator) { return Split<true>(text, out, separator); }

int SplitStringAt(std::string_view text, CStringArray& out, char separator) { return Split<false>(text, out, separator); }

// Only a space outside quotes ends a word; tabs do not. The quotes stay in the word: a "b c"d e
// gives a, "b c"d and e. An unclosed quote runs to the end of the text.
int SplitWords(std::string_view text, CStringArray& out) {
    out.clear();
    enum { kBetween, kInWord, kInQuotes } state = kBetween;
    std::string word;
    for (char c : text) {
        if (c == ' ' && state != kInQuotes) {
            if (!word.empty()) out.push_back(word);
            word.clear();
            state = kBetween;
        } else if (c == '"') {
            word += c;
            state = state == kInQuotes ? kInWord : kInQuotes;
        } else {
            word += c;
            if (state == kBetween) state = kInWord;
        }
    }
    if (!word.empty()) out.push_back(word);
    return 1;
}

int JoinStrings(std::string& out, const CStringArray& items, char separator) {
    out.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return 1;
}

int ReplaceChar(std::string& text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return 1;
}

void RemoveCarriageReturns(std::string& text) { text.erase(std::remove(text.begin(), text.end(), '\r'), text.end()); }

const char* CStringTokenizer::First() {
    m_position = 0;
    return Next();
}

// Adjacent separators give an empty token, but a separator at the end gives none: "a;;b;" split at
// ";" yields "a", "", "b", then null. The returned pointer refers to m_token, so the next call may
// invalidate it.
const char* CStringTokenizer::Next() {
    if (m_position >= m_text.size()) return nullptr;
    const size_t end = m_text.find_first_of(m_separators, m_position);
    if (end == std::string::npos) {
        m_token = m_text.substr(m_position);
        m_position = m_text.size();
    } else {
        m_token = m_text.substr(m_position, end - m_position);
        m_position = end + 1;
    }
    return m_token.c_str();
}

std::vector<uint8_t> ScrambleText(std::string_view text) {
    return ScrambleText(text, static_cast<uint32_t>(platform::CrtRand()));
}

std::vector<uint8_t> ScrambleText(std::string_view text, uint32_t seed) {
    std::vector<uint8_t> block(4 + text.size());
    block[0] = static_cast<uint8_t>(seed);
    block[1] = static_cast<uint8_t>(seed >> 8);
    block[2] = static_cast<uint8_t>(seed >> 16);
    block[3] = static_cast<uint8_t>(seed >> 24);
    uint32_t state = seed;
    for (size_t i = 0; i < text.size(); ++i) block[4 + i] = static_cast<uint8_t>(text[i]) ^ KeyByte(state);
    return block;
}

std::string UnscrambleText(const uint8_t* block, size_t size) {
    // A block shorter than the seed gives empty text, as does one that holds nothing but the seed.
    if (size < 4) return std::string();
    uint32_t state = uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
    std::string text(size - 4, '\0');
    for (size_t i = 4; i < size; ++i) text[i - 4] = static_cast<char>(block[i] ^ KeyByte(state));
    return text;
}

void WriteString(CStream& stream, std::string_view text) {
    // ReadString stops at the first NUL, so nothing behind one is stored. The cut to
    // kMaxStoredString - 1 leaves room for the terminator in the count: "abc" is stored with count
    // 4.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.size() > kMaxStoredString - 1) text = text.substr(0, kMaxStoredString - 1);
    stream.WriteUInt32(static_cast<uint32_t>(text.size() + 1));
    stream.Write(text.data(), static_cast<int32_t>(text.size()));
    stream.WriteUInt8(0);
}

void WriteStringArray(CStream& stream, const CStringArray& items) {
    stream.WriteUInt32(static_cast<uint32_t>(items.size()));
    for (const auto& item : items) WriteString(stream, item);
}

bool ReadString(CByteCursor& cursor, std::string& out) {
    out.clear();
    const uint32_t count = cursor.ReadUInt32();
    if (cursor.IsShort() || count > kMaxStoredString || count > cursor.Remaining()) return false;
    if (count == 0) return true;
    const char* chars = reinterpret_cast<const char*>(cursor.Position());
    // The search for the NUL is bounded by count, so an unterminated field is not read past its
    // end. The whole count is skipped even when the NUL comes early, which puts the cursor at the
    // next field.
    out.assign(chars, strnlen(chars, count));
    cursor.Skip(count);
    return true;
}

bool ReadStringArray(CByteCursor& cursor, CStringArray& out) {
    out.clear();
    const uint32_t count = cursor.ReadUInt32();
    // Every string takes at least its 4-byte count.
    if (cursor.IsShort() || count > cursor.Remaining() / 4) return false;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string item;
        if (!ReadString(cursor, item)) {
            // Drops the strings already read, so a failed call never leaves a partial list.
            out.clear();
            return false;
        }
        out.push_back(std::move(item));
    }
    return true;
}
