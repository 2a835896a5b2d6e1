/*
 * Builds registry images in memory with RegistryBuilder, attaches a CFileRegistry to them and
 * compares what its getters return. An entry is found by section and key, ignoring case, and a
 * scalar getter falls back to the caller's default when the entry is missing or cannot be
 * converted. Type mismatches are reported through the trace warning hook, which TraceCapture
 * records. The fixture tests share the image from Sample(), so a change to its entries changes the
 * counts and values they expect. The last tests build images of their own, to open from disk or to
 * damage.
 */
#include "core/file_registry.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/file.h"
#include "reswriter/reg_writer.h"

using reswriter::RegistryBuilder;

namespace {

// Collects trace warnings for as long as it lives and then puts the previous hook back. The hook
// holds this object's address, so an instance has to stay where it was constructed. Nested
// instances must end in reverse order, which block scope takes care of.
class TraceCapture {
public:
    TraceCapture() {
        m_previous = SetTraceWarningHook([this](const std::string& text) { texts.push_back(text); });
    }
    ~TraceCapture() { SetTraceWarningHook(m_previous); }
    std::vector<std::string> texts;

private:
    TraceWarningHook m_previous;
};

std::vector<uint8_t> Sample() {
    RegistryBuilder b;
    // The entries cover edge cases: "wide" needs more than one byte, "huge" lies outside int32_t,
    // "three" has the wrong count for both a point and a rectangle, "empty" has no items, and
    // "Nothing" is a section without keys.
    b.Int("General", "answer", 42)
        .Int("General", "wide", 0x1234)
        .Float("General", "up", 2.9f)
        .Float("General", "down", -2.9f)
        .Float("General", "huge", 1e20f)
        .String("General", "name", "0123456789")
        .IntArray("General", "point", {3, 4})
        .IntArray("General", "three", {1, 2, 3})
        .IntArray("General", "rect", {10, 20, 30, 40})
        .IntArray("General", "empty", {})
        .FloatArray("General", "floats", {0.5f, -1.25f})
        .StringArray("General", "words", {"alpha", "", "gamma"})
        .Section("Nothing");
    // Enough sections and keys to put names on shared chains.
    for (int i = 0; i < 40; ++i) {
        std::string section = "Sec" + std::to_string(i);
        // Since k stays below 12, i * 100 + k differs for each entry, so a lookup that stops at
        // the wrong one returns a wrong number: Sec3 key7 holds 307.
        for (int k = 0; k < 12; ++k) b.Int(section, "key" + std::to_string(k), i * 100 + k);
    }
    return b.Build();
}

class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_image = Sample();
        ASSERT_EQ(m_reg.Attach(m_image.data(), m_image.size()), 1);
    }
    // Declared before m_reg and therefore destroyed after it, so the bytes outlive the registry
    // attached to them.
    std::vector<uint8_t> m_image;
    CFileRegistry m_reg;
};

TEST(RegistryNameHash, SignedBytesAndLowerCase) {
    EXPECT_EQ(RegistryNameHash("AB"), RegistryNameHash("ab"));
    EXPECT_EQ(RegistryNameHash("\xFF"), 0xFFFFFFFFu);  // -1
    // The characters add up as signed bytes: 97 - 128 wraps to 0xFFFFFFE1. Counting 0x80 as
    // unsigned would give 225, a different hash for the same name.
    EXPECT_EQ(RegistryNameHash("a\x80"), 97u - 128u);
}

TEST_F(FileRegistryTest, LookupsIgnoreCaseAndWalkChains) {
    for (int i = 0; i < 40; ++i) {
        std::string section = "SEC" + std::to_string(i);
        for (int k = 0; k < 12; ++k) {
            std::string key = "KEY" + std::to_string(k);
            // Asks in upper case for all 480 generated entries, which were stored in mixed and
            // lower case. The default of -1 is not among the stored values, so a miss cannot pass
            // for a hit.
            ASSERT_EQ(m_reg.GetInt(section.c_str(), key.c_str(), -1), i * 100 + k) << section << key;
        }
    }
    EXPECT_EQ(m_reg.GetInt("general", "ANSWER", -1), 42);
    EXPECT_EQ(m_reg.GetInt("General", "answe", -1), -1);   // shorter
    EXPECT_EQ(m_reg.GetInt("General", "answers", -1), -1); // longer
    EXPECT_EQ(m_reg.GetInt("Nothing", "x", -1), -1);
    EXPECT_EQ(m_reg.GetInt("Missing", "x", -1), -1);
    EXPECT_NE(m_reg.FindData("nothing", nullptr, 0), nullptr);  // the section record
}

TEST_F(FileRegistryTest, NumericGetters) {
    struct Case {
        const char* key;
        int32_t asInt;
        double asDouble;
    } cases[] = {
        {"answer", 42, 42.0},
        {"up", 2, static_cast<double>(2.9f)},
        {"down", -2, static_cast<double>(-2.9f)},
        {"huge", INT32_MIN, static_cast<double>(1e20f)},  // out of range, as the processor converts it
    };
    for (const Case& c : cases) {
        // The type of the default argument selects the result type, hence the cast. 7 is none of
        // the expected values, so an unwanted fallback would be noticed.
        EXPECT_EQ(m_reg.GetInt("General", c.key, int32_t(7)), c.asInt) << c.key;
        EXPECT_EQ(m_reg.GetDouble("General", c.key, 7.0), c.asDouble) << c.key;
        EXPECT_EQ(m_reg.GetFloat("General", c.key, 7.0f), static_cast<float>(c.asDouble)) << c.key;
    }
    // Narrowing keeps the low bits, so 0x1234 becomes 0x34 in eight bits. -2.9 is truncated to -2,
    // which reads as 0xFFFFFFFE when unsigned. A string is not converted to a number, so the
    // default of -5 comes back.
    EXPECT_EQ(m_reg.GetInt("General", "wide", uint8_t(0)), 0x34);
    EXPECT_EQ(m_reg.GetInt("General", "wide", int8_t(0)), 0x34);
    EXPECT_EQ(m_reg.GetInt("General", "wide", uint16_t(0)), 0x1234);
    EXPECT_EQ(m_reg.GetInt("General", "down", uint32_t(0)), 0xFFFFFFFEu);
    EXPECT_EQ(m_reg.GetInt("General", "name", int16_t(-5)), -5);
}

TEST_F(FileRegistryTest, TheOtherNumericKindAnswersAfterOneReport) {
    TraceCapture trace;
    // The float is still converted, 2.9 to 2; the mismatch costs a single warning and not the
    // value.
    EXPECT_EQ(m_reg.GetInt("General", "up", 0), 2);
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_EQ(trace.texts[0], "CFileRegistry::FindData().\nWrong type of entry.\n");
}

TEST_F(FileRegistryTest, Strings) {
    EXPECT_EQ(m_reg.GetString("General", "name", "def"), "0123456789");
    EXPECT_EQ(m_reg.GetString("General", "answer", "def"), "def");
    char buffer[8];
    // Filled with a non-zero character so that a missing terminator would show in the comparisons.
    std::memset(buffer, 'x', sizeof buffer);
    // Goes in as the buffer's capacity, terminator included, and comes back as the length without
    // it: 8 in, 7 out, with the first seven of ten characters kept. It has to be set again before
    // each call.
    int32_t size = 8;
    EXPECT_EQ(m_reg.GetString("General", "name", buffer, size, "default"), 1);
    EXPECT_EQ(size, 7);
    EXPECT_STREQ(buffer, "0123456");
    size = 8;
    // A return value of 0 says that the default was used. The default is cut to the buffer in the
    // same way as a stored string.
    EXPECT_EQ(m_reg.GetString("General", "missing", buffer, size, "abcdefghij"), 0);
    EXPECT_EQ(size, 7);
    EXPECT_STREQ(buffer, "abcdefg");
    size = 8;
    m_reg.GetString("General", "missing", buffer, size, "short");
    EXPECT_EQ(size, 5);
    EXPECT_STREQ(buffer, "short");
}

TEST_F(FileRegistryTest, ArrayReaders) {
    CAlignedArray<int32_t> ints;
    EXPECT_EQ(m_reg.GetIntArray("General", "three", ints), 1);
    ASSERT_EQ(ints.GetSize(), 3);
    EXPECT_EQ(ints[2], 3);
    // The array is reused on purpose: a read replaces the old contents, so three items become one.
    EXPECT_EQ(m_reg.GetIntArray("General", "answer", ints), 1);  // a scalar is one item
    ASSERT_EQ(ints.GetSize(), 1);
    EXPECT_EQ(ints[0], 42);
    CAlignedArray<uint8_t> bytes;
    EXPECT_EQ(m_reg.GetIntArray("General", "wide", bytes), 1);
    EXPECT_EQ(bytes[0], 0x34);
    std::vector<uint16_t> words{9, 9};
    EXPECT_EQ(m_reg.GetIntArray("General", "empty", words), 1);  // count 0 empties
    EXPECT_TRUE(words.empty());

    TraceCapture trace;
    // Unlike GetInt, an integer array read does not convert floats. It reports the mismatch,
    // returns 0 and drops the item left by the previous read.
    EXPECT_EQ(m_reg.GetIntArray("General", "floats", ints), 0);
    EXPECT_EQ(ints.GetSize(), 0);
    EXPECT_EQ(ints.GetData(), nullptr);
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_EQ(trace.texts[0], "CFileRegistry::FindData().\nWrong type of entry.\n");

    CAlignedArray<double> doubles;
    EXPECT_EQ(m_reg.GetFloatArray("General", "floats", doubles), 1);
    ASSERT_EQ(doubles.GetSize(), 2);
    EXPECT_EQ(doubles[1], -1.25);
    CAlignedArray<float> floats;
    EXPECT_EQ(m_reg.GetFloatArray("General", "up", floats), 1);
    EXPECT_EQ(floats[0], 2.9f);

    std::vector<std::string> words2;
    EXPECT_EQ(m_reg.GetStringArray("General", "words", words2), 1);
    EXPECT_EQ(words2, (std::vector<std::string>{"alpha", "", "gamma"}));
    EXPECT_EQ(m_reg.GetStringArray("General", "name", words2), 1);
    EXPECT_EQ(words2, (std::vector<std::string>{"0123456789"}));
    // A missing key also empties the vector, so the previous result cannot be mistaken for a new
    // one.
    EXPECT_EQ(m_reg.GetStringArray("General", "missing", words2), 0);
    EXPECT_TRUE(words2.empty());
}

TEST_F(FileRegistryTest, PointsSizesAndRectangles) {
    auto p = m_reg.GetCPoint("General", "point", -1, -1);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    auto s = m_reg.GetCSize("General", "point", -1, -1);
    EXPECT_EQ(s.cx, 3);
    auto r = m_reg.GetCRect("General", "rect", 0, 0, 0, 0);
    EXPECT_EQ(r.bottom, 40);

    TraceCapture trace;
    // Three items are neither the four of a rectangle nor the two of a point, so the caller's
    // defaults come back whole and none of the stored numbers is used. The warning names the
    // getter that was called.
    auto d = m_reg.GetCRect("General", "three", 5, 6, 7, 8);
    EXPECT_EQ(d.left, 5);
    EXPECT_EQ(d.bottom, 8);
    auto q = m_reg.GetCPoint("General", "three", 1, 2);
    EXPECT_EQ(q.y, 2);
    ASSERT_EQ(trace.texts.size(), 2u);
    EXPECT_EQ(trace.texts[0], "CFileRegistry::GetCRect().\nWrong type of entry.\n");
    EXPECT_EQ(trace.texts[1], "CFileRegistry::GetCPoint().\nWrong type of entry.\n");
    EXPECT_EQ(m_reg.GetCSize("General", "missing", 9, 9).cy, 9);
}

TEST_F(FileRegistryTest, SectionAndEntryLists) {
    std::vector<std::string> sections;
    EXPECT_EQ(m_reg.GetSections(sections), 1);
    // General, Nothing and Sec0 to Sec39 make 42.
    EXPECT_EQ(sections.size(), 42u);
    // A successful call replaces the old contents, as the count of 12 without "stale" shows. The
    // failed call below leaves its vector as it was, whereas the string array getter empties its
    // vector on a missing key.
    std::vector<std::string> keys{"stale"};
    EXPECT_EQ(m_reg.GetEntries("sec3", keys), 1);
    EXPECT_EQ(keys.size(), 12u);
    TraceCapture trace;
    std::vector<std::string> untouched{"keep"};
    EXPECT_EQ(m_reg.GetEntries("nowhere", untouched), 0);
    EXPECT_EQ(untouched, std::vector<std::string>{"keep"});
    EXPECT_EQ(trace.texts.back(), "CFileRegistry::GetEntries().\nUnable to find section.\n");
}

TEST(FileRegistry, AttachWithABadMagicLeavesTheImageAlone) {
    std::vector<uint8_t> image = Sample();
    // One flipped bit is enough to spoil the magic. The copy taken next proves that a refused
    // image is left unaltered byte for byte.
    image[0] ^= 1;
    std::vector<uint8_t> copy = image;
    CFileRegistry reg;
    TraceCapture trace;
    EXPECT_EQ(reg.Attach(image.data(), image.size()), 0);
    EXPECT_FALSE(reg.IsOpen());
    EXPECT_EQ(image, copy);
    EXPECT_EQ(trace.texts.back(), "CFileRegistry::IsValid().\nThat is not registry file.\n");
    // Getters may be called on a registry that is not open: the scalar one gives its default and
    // GetSections returns 0.
    EXPECT_EQ(reg.GetInt("General", "answer", 5), 5);
    std::vector<std::string> sections;
    EXPECT_EQ(reg.GetSections(sections), 0);
}

TEST(FileRegistry, OpensAFile) {
    auto path = testing_support::TestTempDir() / "dm_file_registry_open.reg";
    RegistryBuilder b;
    b.Int("A", "b", 5);
    ASSERT_TRUE(b.Write(path));
    CFileRegistry reg;
    ASSERT_EQ(reg.Open(path.string().c_str()), 1);
    EXPECT_EQ(reg.GetInt("a", "B", 0), 5);
    reg.Close();
    // After Close the same lookup gives the default, here 0 instead of 5.
    EXPECT_EQ(reg.GetInt("a", "B", 0), 0);
    std::filesystem::remove(path);
    EXPECT_EQ(reg.Open(path.string().c_str()), 0);
}

TEST(FileRegistry, MutatedImagesNeverReadOutsideTheImage) {
    RegistryBuilder b;
    b.Int("S", "i", 1).Float("S", "f", 2.0f).String("S", "s", "text").IntArray("T", "ia", {1, 2, 3, 4})
        .FloatArray("T", "fa", {1.0f}).StringArray("T", "sa", {"a", "bc"});
    const std::vector<uint8_t> good = b.Build();
    std::mt19937 rng(7);
    TraceCapture quiet;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image = good;
        // Offsets start at 4, and the cut below keeps at least 4 bytes, so the start of the image
        // survives. Damage to the first byte would make Attach refuse the image, and the code
        // behind it would not be reached.
        for (int k = 0; k < 3; ++k) image[4 + rng() % (image.size() - 4)] = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0) image.resize(4 + rng() % (image.size() - 4));
        // A heap copy of exactly the image size lets the sanitizer see any overrun.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size()]);
        std::memcpy(exact.get(), image.data(), image.size());
        CFileRegistry reg;
        // The result is ignored, because a refused image must be as harmless to the calls below as
        // an accepted one. No values are compared in this test; a round fails only if a call
        // crashes or the sanitizer reports an access outside the block.
        reg.Attach(exact.get(), image.size());
        for (const char* sec : {"S", "T"}) {
            // The six keys are read through numeric, string, array and rectangle getters alike and
            // in both sections, so mismatched types and absent keys are covered along with the
            // damaged data.
            for (const char* key : {"i", "f", "s", "ia", "fa", "sa"}) {
                (void)reg.GetInt(sec, key, 0);
                (void)reg.GetDouble(sec, key, 0.0);
                (void)reg.GetString(sec, key, "");
                CAlignedArray<int32_t> ints;
                reg.GetIntArray(sec, key, ints);
                CAlignedArray<float> floats;
                reg.GetFloatArray(sec, key, floats);
                std::vector<std::string> strings;
                reg.GetStringArray(sec, key, strings);
                (void)reg.GetCRect(sec, key, 0, 0, 0, 0);
            }
            std::vector<std::string> keys;
            reg.GetEntries(sec, keys);
        }
        std::vector<std::string> sections;
        reg.GetSections(sections);
    }
}

} // namespace
