#pragma once
// Helpers that cut, join and rewrite texts, the scrambled text blocks, and the
// binary string fields of files and streams.
//
// Texts are single-byte text of the game's code page; a trimmed piece has its
// white space removed at the end, then at the start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CByteCursor;
class CStream;

using CStringArray = std::vector<std::string>;

// Removes white space at the end, then at the start.
std::string TrimText(std::string_view text);

// Every piece between separators, trimmed; empty pieces count ("a,,b" gives
// three pieces). Returns 1.
int SplitString(std::string_view text, CStringArray& out, char separator);
// The same, but a piece that is empty before trimming is left out.
int SplitStringAt(std::string_view text, CStringArray& out, char separator);
// Blank-separated words; a double quote starts or ends a quoted part in which
// blanks do not separate (the quotes stay in the word). Returns 1.
int SplitWords(std::string_view text, CStringArray& out);
// The items with the separator between them. Returns 1.
int JoinStrings(std::string& out, const CStringArray& items, char separator);
// Replaces every occurrence in place. Returns 1.
int ReplaceChar(std::string& text, char from, char to);
void RemoveCarriageReturns(std::string& text);

// Walks the tokens of a text between any of the separator characters.
class CStringTokenizer {
public:
    CStringTokenizer(std::string text, std::string separators)
        : m_text(std::move(text)), m_separators(std::move(separators)) {}

    // Starts over; the first token, or null when the text is empty.
    const char* First();
    // The text from the position to the next separator (or the end); null once
    // the position has reached the end of the text.
    const char* Next();

private:
    std::string m_text;
    std::string m_separators;
    size_t m_position = 0;
    std::string m_token;
};

struct CStringVector : CStringArray {
    using CStringArray::CStringArray;
    // A copy of the string at the index ("" outside the array).
    std::string GetAt(size_t index) const { return index < size() ? (*this)[index] : std::string(); }
};

// A scrambled block: a 32-bit seed (a fresh draw of the C run-time generator),
// then the text's bytes XOR-ed with a key stream of that generator.
std::vector<uint8_t> ScrambleText(std::string_view text);
// The same with a given seed (the seed is what the block stores).
std::vector<uint8_t> ScrambleText(std::string_view text, uint32_t seed);
// Undoes the scrambling; a block shorter than its seed gives "".
std::string UnscrambleText(const uint8_t* block, size_t size);
inline std::string UnscrambleText(const std::vector<uint8_t>& block) { return UnscrambleText(block.data(), block.size()); }

// Binary string fields: an unsigned 32-bit count (characters + 1), then the
// characters and their NUL. A stored string is at most this many bytes long.
constexpr uint32_t kMaxStoredString = 4095;

// Writes one string to a stream; a longer text is cut to fit the limit.
void WriteString(CStream& stream, std::string_view text);
// Writes a string array: an unsigned 32-bit item count, then its strings.
void WriteStringArray(CStream& stream, const CStringArray& items);
// Reads one string from a cursor and moves it past what it read. A count of 0
// reads as "". A count above the limit or beyond the data fails (false, out
// empty).
bool ReadString(CByteCursor& cursor, std::string& out);
bool ReadStringArray(CByteCursor& cursor, CStringArray& out);
