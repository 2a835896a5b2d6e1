// The unit AI setup record: stream form, older streams without the reaction,
// and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ai/unit_ai_setup.h"
#include "core/memory_stream.h"

namespace {

// The two pointers select the range constructor of the vector, not a list of two elements, because
// a pointer doesn't convert to a byte.
std::vector<uint8_t> Bytes(const CMemoryStream& s) { return {s.GetData(), s.GetData() + s.GetSize()}; }

// The version travels beside the bytes and not in them, so one record can be read under different
// versions. Reading starts at the first byte without a Seek.
CMemoryStream StreamOf(const std::vector<uint8_t>& bytes, int32_t version) {
    CMemoryStream s;
    s.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetVersion(version);
    return s;
}

// No version is set on the stream, and the record then ends with the reaction in its last four
// bytes; the test of older streams relies on that.
std::vector<uint8_t> Written(const CUnitAISetup& setup) {
    CMemoryStream out;
    setup.Write(out);
    return Bytes(out);
}

// A setup with every field away from its default and a route of two points,
// the first with two looks and the second with none.
CUnitAISetup SampleSetup() {
    // The written form takes 128 bytes: 8 for kind and waypoint count, 12 + 4 + 2 x 20 = 56 for
    // the first waypoint, 16 for the second, 12 for the position and 36 for nine words. The
    // offsets patched further down depend on this layout.
    CUnitAISetup setup;
    setup.kind = CUnitAISetup::kPatrol;
    CSetupWaypoint first;
    first.position = {1.5f, -2.0f, 3.25f};
    CSetupLook look;
    look.x = 4.0f;
    look.y = 5.5f;
    look.unused = -7.0f;
    look.turn = 0x7FC00001;  // a NaN pattern must survive bit for bit
    // -300 needs both bytes and the sign, so a reader that narrowed the wait or took it as
    // unsigned would be noticed.
    look.wait = -300;
    look.restFlags = 1;
    look.spare = 0xAB;
    first.looks = {look, CSetupLook{}};
    CSetupWaypoint second;
    second.position = {10.0f, 20.0f, 30.0f};
    setup.waypoints = {first, second};
    setup.position = {-1.0f, -2.0f, -3.0f};
    setup.looped = 0;
    setup.flags = CUnitAISetup::kFlagActivate | 0x04;
    setup.radius = 12.5f;
    // The value differs from the default so that a reader which did restore it would show up in
    // the round trip.
    setup.spareFloat = 99.0f;
    setup.alarmId = 4;
    setup.enabled = 1;
    setup.callForHelpRadius = 7.0f;
    setup.alarmMode = 2;
    setup.alarmDelay = 30;
    setup.reaction = 3;
    return setup;
}

// Floats are compared exactly, because storing and reading back must not round. The spare float is
// left out, as it isn't stored.
void ExpectSameStoredFields(const CUnitAISetup& a, const CUnitAISetup& b) {
    EXPECT_EQ(a.kind, b.kind);
    // Equal sizes are asserted and not just expected: on a mismatch the helper returns before the
    // loop could index past the shorter list.
    ASSERT_EQ(a.waypoints.size(), b.waypoints.size());
    for (size_t i = 0; i < a.waypoints.size(); ++i) {
        SCOPED_TRACE(i);
        const CSetupWaypoint& wa = a.waypoints[i];
        const CSetupWaypoint& wb = b.waypoints[i];
        EXPECT_EQ(wa.position.x, wb.position.x);
        EXPECT_EQ(wa.position.y, wb.position.y);
        EXPECT_EQ(wa.position.z, wb.position.z);
        ASSERT_EQ(wa.looks.size(), wb.looks.size());
        for (size_t j = 0; j < wa.looks.size(); ++j) {
            EXPECT_EQ(wa.looks[j].x, wb.looks[j].x);
            EXPECT_EQ(wa.looks[j].y, wb.looks[j].y);
            EXPECT_EQ(wa.looks[j].unused, wb.looks[j].unused);
            EXPECT_EQ(wa.looks[j].turn, wb.looks[j].turn);
            EXPECT_EQ(wa.looks[j].wait, wb.looks[j].wait);
            EXPECT_EQ(wa.looks[j].restFlags, wb.looks[j].restFlags);
            EXPECT_EQ(wa.looks[j].spare, wb.looks[j].spare);
        }
    }
    EXPECT_EQ(a.position.x, b.position.x);
    EXPECT_EQ(a.position.y, b.position.y);
    EXPECT_EQ(a.position.z, b.position.z);
    EXPECT_EQ(a.looped, b.looped);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.alarmId, b.alarmId);
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.callForHelpRadius, b.callForHelpRadius);
    EXPECT_EQ(a.alarmMode, b.alarmMode);
    EXPECT_EQ(a.alarmDelay, b.alarmDelay);
    EXPECT_EQ(a.reaction, b.reaction);
}

// All three versions read the same bytes, with the reaction as the last word. A remainder of 0
// shows that none of them stops short of it.
TEST(UnitAISetupTest, RoundTripKeepsEveryStoredFieldWithTheReaction) {
    const CUnitAISetup setup = SampleSetup();
    for (int32_t version : {83, 116, kStreamNoVersion}) {
        SCOPED_TRACE(version);
        CMemoryStream in = StreamOf(Written(setup), version);
        CUnitAISetup back;
        ASSERT_TRUE(back.Read(in));
        EXPECT_EQ(in.GetRemaining(), 0);
        ExpectSameStoredFields(setup, back);
        // The spare float is no part of the stream form.
        EXPECT_EQ(back.spareFloat, -1.0f);
    }
}

// The record is 92 bytes long. Its waypoint position fills bytes 8 to 19, the look count 20 to 23
// and the look 24 to 43: four words, then a two-byte wait and two single bytes. The wait of -2 is
// 0xFFFE and so appears as FE FF.
TEST(UnitAISetupTest, LooksAreTwentyLittleEndianBytesAfterTheirWaypoint) {
    CUnitAISetup setup;
    CSetupWaypoint waypoint;
    CSetupLook look;
    look.x = 1.0f;        // 0x3F800000
    look.y = -2.0f;       // 0xC0000000
    look.unused = 0.5f;   // 0x3F000000
    look.turn = 0x11223344;
    look.wait = -2;
    look.restFlags = 1;
    look.spare = 0x7E;
    waypoint.looks = {look};
    setup.waypoints = {waypoint};
    const std::vector<uint8_t> bytes = Written(setup);
    // kind, waypoint count, position, look count, one look, position, nine words.
    ASSERT_EQ(bytes.size(), 4u + 4u + 12u + 4u + 20u + 12u + 36u);
    const std::vector<uint8_t> count(bytes.begin() + 20, bytes.begin() + 24);
    EXPECT_EQ(count, (std::vector<uint8_t>{1, 0, 0, 0}));
    const std::vector<uint8_t> stored(bytes.begin() + 24, bytes.begin() + 44);
    const std::vector<uint8_t> expected = {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F,
                                           0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 1, 0x7E};
    EXPECT_EQ(stored, expected);
}

// Without waypoints the record is 4 + 4 + 12 + 36 = 56 bytes. The position fills bytes 8 to 19,
// which is why the checks go from offset 4 to 20.
TEST(UnitAISetupTest, NoWaypointsWritesACountOfZeroAndDefaultsInOrder) {
    const std::vector<uint8_t> bytes = Written(CUnitAISetup{});
    // Words are taken in the host's byte order, so the expected values hold on a little-endian
    // machine. The copy avoids reading through a misaligned pointer.
    const auto word = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(word(0), 3u);   // kind: sentry
    EXPECT_EQ(word(4), 0u);   // no waypoints, and no waypoint data follows
    EXPECT_EQ(word(20), 1u);  // looped
    EXPECT_EQ(word(24), 0u);  // flags
    EXPECT_EQ(word(28), 0x41200000u);  // radius 10.0
    EXPECT_EQ(word(40), 0x41200000u);  // call for help radius 10.0
    EXPECT_EQ(word(48), 75u);          // alarm delay
    EXPECT_EQ(word(52), 0u);           // reaction
}

// The table fixes how the flags choose the reaction: 0x10 alone gives 3; with 0x01 added it gives
// 0, with 0x04 added 2, and with 0x02 and 0x04 added 1. Without 0x10, both 0x00 and 0x08 give 2.
TEST(UnitAISetupTest, OlderStreamsDeriveTheReactionFromTheFlags) {
    struct Case {
        int32_t flags;
        int32_t reaction;
    };
    const Case cases[] = {
        {0x14, 2}, {0x10, 3}, {0x00, 2}, {0x11, 0}, {0x16, 1}, {0x08, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CUnitAISetup setup = SampleSetup();
        setup.flags = c.flags;
        // This 1 lies in the four bytes cut off below, so the reaction read back can come only
        // from the flags.
        setup.reaction = 1;
        std::vector<uint8_t> bytes = Written(setup);
        bytes.erase(bytes.end() - 4, bytes.end());  // a version 82 record ends before the reaction
        CMemoryStream in = StreamOf(bytes, 82);
        CUnitAISetup back;
        ASSERT_TRUE(back.Read(in));
        EXPECT_EQ(in.GetRemaining(), 0);
        EXPECT_EQ(back.flags, c.flags);
        EXPECT_EQ(back.reaction, c.reaction);
        EXPECT_EQ(back.waypoints.size(), 2u);
    }
}

TEST(UnitAISetupTest, ShortStreamsAndImpossibleCountsFailCleanly) {
    const std::vector<uint8_t> full = Written(SampleSetup());
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        // Version 83 matters here: the first 124 of the 128 bytes would be a complete record under
        // version 82, which has no reaction.
        CMemoryStream in = StreamOf({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)}, 83);
        CUnitAISetup back;
        EXPECT_FALSE(back.Read(in));
        EXPECT_FALSE(in.IsGood());
    }

    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Offset 4 holds the waypoint count and offset 20 the look count of the first waypoint. Twenty
    // waypoints need at least 20 x 16 = 320 bytes, more than the record has. 0x40000000 looks of
    // 20 bytes each would wrap to 0 in 32 bits, so a size check done in that width would let the
    // count pass.
    const Case cases[] = {
        {"huge waypoint count", 4, 0x7FFFFFFF},
        {"negative waypoint count", 4, 0xFFFFFFFF},
        {"waypoint count beyond the data", 4, 20},
        {"huge look count", 20, 0x40000000},
        {"negative look count", 20, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = full;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        CMemoryStream in = StreamOf(bytes, 83);
        CUnitAISetup back;
        EXPECT_FALSE(back.Read(in));
        EXPECT_FALSE(in.IsGood());
    }
}

TEST(UnitAISetupTest, MutatedStreamsNeverCrash) {
    const std::vector<uint8_t> full = Written(SampleSetup());
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(20261212);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = full;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        // About a quarter of the rounds lose their tail. The remainder is below the size, so at
        // least one byte goes, and a cut at 0 leaves an empty stream.
        if (rng() % 4 == 0) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % bytes.size()), bytes.end());
        if (rng() % 8 == 0) {
            for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
        }
        CMemoryStream in = StreamOf(bytes, rng() % 2 == 0 ? 82 : 83);
        CUnitAISetup back;
        if (back.Read(in)) {
            size_t looks = 0;
            for (const CSetupWaypoint& w : back.waypoints) looks += w.looks.size();
            // Damaged data may still read well, so success isn't judged, only its size: a waypoint
            // takes at least 16 bytes and a look 20. The undamaged sample gives 2 x 16 + 2 x 20 =
            // 72, within its 128 bytes.
            EXPECT_LE(back.waypoints.size() * 16 + looks * 20, bytes.size());
        }
    }
}

} // namespace
