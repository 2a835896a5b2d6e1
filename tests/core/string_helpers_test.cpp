/*
 * Calls the text helpers on small literals: splitting and joining lists, editing in place,
 * tokenizing, scrambling bytes, and storing length-prefixed strings. The tests share no state, but
 * most reuse one output variable for several calls, so a helper that appended instead of replacing
 * would fail. The binary tests write through a CMemoryStream and read the same bytes through a
 * CByteCursor, so fields must be read in the order they were written.
 */
#include "core/string_helpers.h"

#include <gtest/gtest.h>

#include "core/byte_cursor.h"
#include "core/memory_stream.h"
#include "platform/crt_rand.h"

TEST(StringHelpers, SplittingKeepsOrDropsEmptyPieces) {
    CStringArray items;
    SplitString("a,,b", items, ',');
    EXPECT_EQ(items, (CStringArray{"a", "", "b"}));
    SplitStringAt("a,,b", items, ',');
    EXPECT_EQ(items, (CStringArray{"a", "b"}));
    // Pieces are trimmed; a piece of blanks is empty only after trimming.
    SplitString(" x , y ", items, ',');
    EXPECT_EQ(items, (CStringArray{"x", "y"}));
    // SplitStringAt looks for emptiness before it trims: the blank between the commas survives as
    // "", while ",," above lost its piece.
    SplitStringAt("a, ,b", items, ',');
    EXPECT_EQ(items, (CStringArray{"a", "", "b"}));
    // Empty input still gives one piece, so a caller cannot take a count of 0 to mean "nothing
    // there".
    SplitString("", items, ',');
    EXPECT_EQ(items, (CStringArray{""}));
}

TEST(StringHelpers, SplitWordsKeepsQuotedParts) {
    CStringArray words;
    SplitWords("say \"hello there\" now", words);
    EXPECT_EQ(words, (CStringArray{"say", "\"hello there\"", "now"}));
    // Leading, trailing and repeated blanks produce no empty words.
    SplitWords("  a   b ", words);
    EXPECT_EQ(words, (CStringArray{"a", "b"}));
}

TEST(StringHelpers, JoinReplaceAndTokens) {
    std::string out = "old";
    // The old text must go even when there is nothing to join.
    JoinStrings(out, {}, ',');
    EXPECT_EQ(out, "");
    JoinStrings(out, {"a", "b", "c"}, ';');
    EXPECT_EQ(out, "a;b;c");
    std::string text = "a b\r\nc\r";
    ReplaceChar(text, ' ', '_');
    // Both a '\r' before '\n' and a lone one at the end are removed; the '\n' stays.
    RemoveCarriageReturns(text);
    EXPECT_EQ(text, "a_b\nc");

    // The second argument is a set of separators, here blank and comma, not one string to look
    // for.
    CStringTokenizer t("one two,three", " ,");
    std::vector<std::string> tokens;
    for (const char* s = t.First(); s; s = t.Next()) tokens.push_back(s);
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two", "three"}));
    CStringVector v{"p", "q"};
    EXPECT_EQ(v.GetAt(1), "q");
    // An index past the end gives an empty string instead of reading out of range.
    EXPECT_EQ(v.GetAt(5), "");
}

TEST(StringHelpers, ScrambledBlocks) {
    // The key stream is the C run-time generator's: each byte is XOR-ed with
    // bits 16 to 23 of the next state.
    uint32_t state = 1;
    platform::CrtRandStep(state);
    const uint8_t firstKey = static_cast<uint8_t>(state >> 16);
    const auto block = ScrambleText("A", 1);
    // Four bytes precede the text, so one character makes five; the text itself starts at index 4.
    ASSERT_EQ(block.size(), 5u);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[4], static_cast<uint8_t>('A' ^ firstKey));

    for (const std::string& text : {std::string("a secret text"), std::string(300, 'q'), std::string("")}) {
        const auto scrambled = ScrambleText(text);
        EXPECT_EQ(scrambled.size(), text.size() + 4);
        EXPECT_EQ(UnscrambleText(scrambled), text);
    }
    // Two bytes are less than the four that precede the text, so the answer is empty.
    EXPECT_EQ(UnscrambleText(std::vector<uint8_t>{1, 2}), "");
}

TEST(StringHelpers, BinaryStringFields) {
    CMemoryStream stream;
    WriteString(stream, "abc");
    WriteString(stream, "");
    WriteString(stream, std::string(5000, 'z'));  // cut to the limit
    WriteStringArray(stream, {"x", "yy"});
    const uint8_t* data = stream.GetData();
    // "abc" takes eight bytes: the count 4 in bytes 0 to 3, the characters in 4 to 6, the NUL in
    // 7.
    EXPECT_EQ(data[0], 4);   // count: characters + 1
    EXPECT_EQ(data[7], 0);   // NUL
    CByteCursor cursor(stream.GetData(), static_cast<size_t>(stream.GetSize()));
    std::string s;
    ASSERT_TRUE(ReadString(cursor, s));
    EXPECT_EQ(s, "abc");
    ASSERT_TRUE(ReadString(cursor, s));
    EXPECT_EQ(s, "");
    ASSERT_TRUE(ReadString(cursor, s));
    EXPECT_EQ(s.size(), kMaxStoredString - 1);
    CStringArray items;
    ASSERT_TRUE(ReadStringArray(cursor, items));
    EXPECT_EQ(items, (CStringArray{"x", "yy"}));
    // Nothing may be left over, which also proves that the count stored for the cut string matches
    // its shortened length.
    EXPECT_EQ(cursor.Remaining(), 0u);
}

TEST(StringHelpers, BinaryStringCountsFromFilesAreChecked) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        const char* what;
    } cases[] = {
        {{0, 0, 0, 0}, true, "count 0 reads as empty"},
        {{0xFF, 0x0F, 0, 0, 'a'}, true, "4095 claimed, only checked against the data below"},
        {{0x00, 0x10, 0, 0}, false, "4096 is above the limit"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, false, "huge count"},
        {{5, 0, 0, 0, 'a', 'b'}, false, "count beyond the data"},
        {{2, 0}, false, "cut count"},
    };
    for (auto& c : cases) {
        if (std::string(c.what).rfind("4095", 0) == 0) {
            // Fills the row up to the 4095 bytes it claims, so that only the limit is tested and
            // not a lack of data.
            c.bytes.resize(4 + 4095, 'a');
        }
        CByteCursor cursor(c.bytes.data(), c.bytes.size());
        std::string s = "old";
        EXPECT_EQ(ReadString(cursor, s), c.ok) << c.what;
        if (!c.ok) {
            // A failed read clears the old text.
            EXPECT_EQ(s, "") << c.what;
        }
    }
    // An array count that the data cannot hold is refused before reserving.
    const std::vector<uint8_t> array = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0};
    CByteCursor cursor(array.data(), array.size());
    CStringArray items;
    // The count is 0x7FFFFFFF with only five bytes behind it.
    EXPECT_FALSE(ReadStringArray(cursor, items));
}
