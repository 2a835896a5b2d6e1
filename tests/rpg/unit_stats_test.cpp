/*
 * Checks how CUnitStats and CUnitBaseRecord turn into fixed little-endian byte images and back,
 * then runs the unit rules on arbitrary records. The helpers wrap bytes in a stream stamped with a
 * version and flatten a record to a byte vector, so whole records can be compared bit for bit, NaN
 * patterns included. The version decides how long a prefix CUnitStats::Read takes, while Write
 * ignores it. The closing fuzz test uses the UnitRulesTest fixture, which resets the global
 * parameters and the perk table before and after it.
 */
#include "rpg/unit_stats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/memory_stream.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_rules.h"
#include "unit_stats_fakes.h"

namespace {

// Builds the word from single bytes, so the result depends neither on the host's byte order nor on
// the alignment of the offset.
uint32_t Le32(const uint8_t* image, int offset) {
    return static_cast<uint32_t>(image[offset]) | (static_cast<uint32_t>(image[offset + 1]) << 8) |
           (static_cast<uint32_t>(image[offset + 2]) << 16) | (static_cast<uint32_t>(image[offset + 3]) << 24);
}

// Floats are compared by bit pattern because a value comparison would treat 0.0 and -0.0 as equal
// and a NaN as different from itself.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Takes one generator draw per byte. Callers seed mt19937 with a constant, and the standard fixes
// its sequence, so a failing input comes back on each run; adding a draw anywhere shifts all the
// later data.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

CMemoryStream StreamOf(const std::vector<uint8_t>& bytes, int32_t version) {
    CMemoryStream stream;
    stream.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetVersion(version);
    return stream;
}

// The image covers reserved bytes too, so comparing two of these vectors also catches a change in
// a field that a test does not name.
std::vector<uint8_t> ImageOf(const CUnitStats& stats) {
    uint8_t image[CUnitStats::kImageSize];
    stats.WriteImage(image);
    return {image, image + CUnitStats::kImageSize};
}

}  // namespace

// Each field lands at its documented offset as little-endian bytes.
TEST(UnitStatsLayout, FieldsAtTheirOffsets) {
    CUnitStats s;
    struct Case {
        int offset;
        int size;
        uint32_t expected;
    };
    std::vector<Case> cases;
    // Each helper sets a field and notes the bits expected at its offset. The image is written
    // after all fields are set, so two fields that shared bytes would show up as a mismatch in one
    // of them.
    const auto f = [&](int offset, float& field, float value) {
        field = value;
        cases.push_back({offset, 4, Bits(value)});
    };
    const auto i32 = [&](int offset, int32_t& field, int32_t value) {
        field = value;
        cases.push_back({offset, 4, static_cast<uint32_t>(value)});
    };
    i32(0, s.flags, 0x11223344);
    f(4, s.totalExperience, 4.5f);
    f(8, s.spentExperience, 8.5f);
    f(12, s.baseStrength, 12.5f);
    f(16, s.strength, 16.5f);
    f(20, s.baseDexterity, 20.5f);
    f(24, s.dexterity, 24.5f);
    f(28, s.baseIntelligence, 28.5f);
    f(32, s.intelligence, 32.5f);
    f(36, s.baseMoveSpeed, 36.5f);
    f(40, s.moveSpeed, 40.5f);
    f(44, s.actionBase, 44.5f);
    f(48, s.actions, 48.5f);
    f(52, s.runSpeedFactor, 52.5f);
    f(56, s.walkSpeedFactor, 56.5f);
    f(60, s.crawlSpeedFactor, 60.5f);
    f(64, s.lieSpeedFactor, 64.5f);
    f(68, s.visionCosine, -2.0f);
    f(72, s.prototypeValue72, 72.5f);
    f(76, s.secondAngleCosine, 76.5f);
    f(80, s.currentLoad, 80.5f);
    f(84, s.loadLimit, 84.5f);
    f(88, s.legFactor, 88.5f);
    f(92, s.armFactor, 92.5f);
    i32(96, s.locomotionType, 2);
    i32(100, s.modelValue100, -100);
    // The movement classes are two bytes wide and do not fit the four-byte helpers, so their cases
    // are added by hand. The negative value shows the sign kept in 16 bits: -2 is stored as
    // 0xFFFE.
    s.standMoveClass = -2;
    s.reserved106 = 0xBEEF;
    s.lieMoveClass = 0x1234;
    s.crawlMoveClass = 0x0567;
    cases.push_back({104, 2, 0xFFFE});
    cases.push_back({106, 2, 0xBEEF});
    cases.push_back({108, 2, 0x1234});
    cases.push_back({110, 2, 0x0567});
    f(112, s.naturalReach, 112.5f);
    f(116, s.naturalAttack, 116.5f);
    f(120, s.spread, 120.5f);
    f(124, s.naturalDefence, 124.5f);
    f(128, s.naturalWeaponFactor, 128.5f);
    f(132, s.naturalMinDamage, 132.5f);
    f(136, s.naturalDamageRange, 136.5f);
    f(140, s.prototypeValue140, 140.5f);
    f(144, s.naturalDamageShares[0], 0.25f);
    f(168, s.naturalDamageShares[6], 0.75f);
    i32(172, s.naturalAttackKind, 5);
    f(176, s.pairsA[0].base, 176.5f);
    f(180, s.pairsA[0].current, 180.5f);
    // Pairs are 8 bytes with the base first, so the current value of pair 5 lies at 176 + 5 * 8 +
    // 4 = 220. Checking the first and last entries fixes both the start and the stride of the
    // array.
    f(220, s.pairsA[5].current, 220.5f);
    f(224, s.pairsB[0].base, 224.5f);
    f(268, s.pairsB[5].current, 268.5f);
    // Body part 0 and the last layer of the last body part.
    i32(272, s.bodyParts[0].kind, 3);
    i32(276, s.bodyParts[0].severMask, 0x41);
    i32(280, s.bodyParts[0].layers[0].flags, 0x777);
    f(284, s.bodyParts[0].layers[0].absorption[0], 1.5f);
    f(312, s.bodyParts[0].layers[0].further[0], 2.5f);
    i32(340, s.bodyParts[0].layers[0].presence, 3);
    i32(344, s.bodyParts[0].layers[0].reserved[0], 344);
    i32(348, s.bodyParts[0].layers[0].reserved[1], 348);
    i32(352, s.bodyParts[0].layers[1].flags, 352);
    i32(496, s.bodyParts[0].state, 2);
    f(500, s.bodyParts[0].hitPoints, -3.5f);
    f(504, s.bodyParts[0].maxHitPoints, 10.0f);
    f(508, s.bodyParts[0].hitPointFactor, 0.5f);
    f(512, s.bodyParts[0].share, 0.125f);
    i32(516, s.bodyParts[1].kind, 1);
    // A body part takes 244 bytes: kind and sever mask, then three layers of 72 bytes, then five
    // words. Part 5 thus starts at 272 + 1220 = 1492, its last layer at 1492 + 8 + 144 = 1644, and
    // its share at 1732, right before the skill bytes.
    const int last = 272 + 5 * 244;
    i32(last + 8 + 2 * 72, s.bodyParts[5].layers[2].flags, 0x5A5A);
    f(last + 8 + 2 * 72 + 4 + 6 * 4, s.bodyParts[5].layers[2].absorption[6], 6.5f);
    i32(last + 8 + 2 * 72 + 68, s.bodyParts[5].layers[2].reserved[1], 99);
    f(last + 240, s.bodyParts[5].share, 0.625f);
    i32(1784, s.hitFlags, 0x1F);
    f(1788, s.prototypeHitPoints, 1788.5f);
    f(1792, s.pendingExperience, -100.0f);
    // These arrays hold single bytes packed without gaps from 1736: 3 craft skills, 8 skills from
    // 1739, 26 perk tiers from 1747, 10 reserved tiers from 1773 and one reserved byte at 1783.
    // The next word then starts at 1784, a multiple of four.
    s.craftSkills = {1, 2, 3};
    s.skills = {11, 12, 13, 14, 15, 16, 17, 18};
    s.perkTiers.fill(0);
    s.perkTiers[0] = 1;
    s.perkTiers[25] = 3;
    s.reservedTiers.fill(0);
    s.reservedTiers[9] = 7;
    s.reserved1783 = 0xAA;

    const std::vector<uint8_t> image = ImageOf(s);
    for (const Case& c : cases) {
        const uint32_t got = c.size == 4 ? Le32(image.data(), c.offset)
                                         : static_cast<uint32_t>(image[c.offset] | (image[c.offset + 1] << 8));
        EXPECT_EQ(got, c.expected) << "offset " << c.offset;
    }
    EXPECT_EQ(image[1736], 1);
    EXPECT_EQ(image[1738], 3);
    EXPECT_EQ(image[1739], 11);
    EXPECT_EQ(image[1746], 18);
    EXPECT_EQ(image[1747], 1);
    EXPECT_EQ(image[1772], 3);
    EXPECT_EQ(image[1782], 7);
    EXPECT_EQ(image[1783], 0xAA);
}

// Any 1796 bytes survive a read and a write unchanged, reserved bytes and
// NaN patterns included: every byte of the image belongs to a field.
TEST(UnitStatsLayout, ArbitraryImageRoundTrips) {
    std::mt19937 rng(1796);
    for (int round = 0; round < 20; ++round) {
        const std::vector<uint8_t> bytes = RandomBytes(rng, CUnitStats::kImageSize);
        // Version 99 is the lowest one in the prefix table below that carries all 1796 bytes; an
        // older version would leave the tail unread and the comparison would fail.
        CMemoryStream in = StreamOf(bytes, 99);
        CUnitStats stats;
        ASSERT_TRUE(stats.Read(in));
        CMemoryStream out;
        stats.Write(out);
        ASSERT_EQ(out.GetSize(), CUnitStats::kImageSize);
        EXPECT_EQ(std::memcmp(out.GetData(), bytes.data(), bytes.size()), 0);
    }
}

TEST(UnitStatsStream, PrefixLengthByVersion) {
    // Versions 69, 80 and 99 each add one four-byte word at the end of the stored record. Each
    // threshold is tested with the version just below it, and a stream without a version counts as
    // the newest format.
    const struct {
        int32_t version;
        int32_t size;
    } cases[] = {{0, 1784},  {68, 1784}, {69, 1788}, {79, 1788},
                 {80, 1792}, {98, 1792}, {99, 1796}, {kStreamNoVersion, 1796}};
    for (const auto& c : cases) {
        EXPECT_EQ(CUnitStats::GetStoredSize(c.version), c.size) << c.version;

        // The record before the read: distinct values in the last three words.
        CUnitStats stats;
        stats.hitFlags = 0x55;
        stats.prototypeHitPoints = 77.0f;
        stats.pendingExperience = -40.0f;
        // The stream: an image of other values, cut to the version's prefix.
        CUnitStats source;
        // Total experience sits in the part that all versions carry, so it must arrive whatever
        // the prefix length.
        source.totalExperience = 123.0f;
        source.hitFlags = 0x0A;
        source.prototypeHitPoints = 11.0f;
        source.pendingExperience = 22.0f;
        std::vector<uint8_t> bytes = ImageOf(source);
        // Cutting the image to the exact prefix proves that Read asks for no byte more than the
        // version holds; one extra byte would make it fail.
        bytes.resize(static_cast<size_t>(c.size));
        CMemoryStream in = StreamOf(bytes, c.version);
        ASSERT_TRUE(stats.Read(in)) << c.version;
        EXPECT_EQ(in.GetPosition(), c.size);
        EXPECT_EQ(stats.totalExperience, 123.0f);
        // Words beyond the prefix keep what the record held before the read. At version 68 the hit
        // flags stay 0x55, while at 69 they become 0x0A.
        EXPECT_EQ(stats.hitFlags, c.size >= 1788 ? 0x0A : 0x55) << c.version;
        EXPECT_EQ(stats.prototypeHitPoints, c.size >= 1792 ? 11.0f : 77.0f) << c.version;
        // The pending experience is not carried by older streams: it starts at 0.
        EXPECT_EQ(stats.pendingExperience, c.size == 1796 ? 22.0f : 0.0f) << c.version;
    }
}

TEST(UnitStatsStream, WriteIsAlwaysWhole) {
    CUnitStats stats;
    CMemoryStream out;
    // Reading at version 50 would take 1784 bytes, yet Write still puts out all 1796. The version
    // set on a stream limits reading alone.
    out.SetVersion(50);
    stats.Write(out);
    EXPECT_EQ(out.GetSize(), CUnitStats::kImageSize);
}

TEST(UnitStatsStream, ShortStreamLeavesRecordAsItWas) {
    CUnitStats stats;
    stats.totalExperience = 5.0f;
    // A value other than zero matters here: Read sets pending experience to 0 for older streams,
    // and doing so before checking the length would change a record whose read fails.
    stats.pendingExperience = -3.0f;
    const std::vector<uint8_t> before = ImageOf(stats);
    // Version 99 needs 1796 bytes, so 1000 is too short, although it would be enough to fill many
    // of the leading fields.
    const std::vector<uint8_t> bytes(1000, 0x7F);
    CMemoryStream in = StreamOf(bytes, 99);
    EXPECT_FALSE(stats.Read(in));
    EXPECT_FALSE(in.IsGood());
    EXPECT_EQ(ImageOf(stats), before);
}

TEST(UnitStatsLifecycle, ConstructionState) {
    CUnitStats stats;
    EXPECT_EQ(stats.spread, 1.0f);
    EXPECT_EQ(stats.naturalAttackKind, CUnitStats::kUnarmed);
    // The tolerance is needed because a right angle has no exact float value; its computed cosine
    // comes out near -4.4e-8 instead of 0.
    EXPECT_NEAR(stats.secondAngleCosine, 0.0f, 1e-7f);
    for (const CBodyPart& part : stats.bodyParts) {
        EXPECT_EQ(part.kind, CBodyPart::kNoKind);
        EXPECT_EQ(part.state, CBodyPart::kAbsent);
    }
    EXPECT_EQ(stats.totalExperience, 0.0f);
    EXPECT_EQ(stats.prototypeHitPoints, 0.0f);
}

// Reset clears the listed fields, sets the three fixed values and keeps the
// rest byte for byte.
TEST(UnitStatsLifecycle, ResetClearsAndKeeps) {
    // Fills the record with a byte that is not zero, so a cleared byte and a kept one can be told
    // apart. As a float, 0x3C3C3C3C is a small ordinary number of about 0.011.
    std::vector<uint8_t> pattern(CUnitStats::kImageSize, 0x3C);
    CMemoryStream in = StreamOf(pattern, 99);
    CUnitStats stats;
    ASSERT_TRUE(stats.Read(in));
    stats.Reset();
    const std::vector<uint8_t> image = ImageOf(stats);

    // Bytes not marked here are expected to be zero after Reset. A field that Reset should keep
    // therefore needs its range added to this list.
    std::vector<bool> kept(CUnitStats::kImageSize, false);
    const auto keep = [&](int from, int to) {  // [from, to)
        for (int b = from; b < to; ++b) kept[b] = true;
    };
    keep(0, 4);        // flags word
    keep(52, 84);      // speed factors, vision, prototype values, second cosine, current load
    keep(88, 112);     // limb factors, locomotion, model value, movement classes
    keep(140, 144);    // prototype value
    keep(1783, 1784);  // reserved byte
    keep(1788, 1792);  // prototype hit points
    for (int i = 0; i < kBodyPartCount; ++i) {
        const int part = 272 + 244 * i;
        keep(part + 236, part + 244);  // hit-point factor and share
        // Within a 72-byte layer, Reset keeps bytes 32 to 59, the seven further values. The flags
        // and absorptions before them, and the presence and reserved words after them, are
        // cleared.
        for (int j = 0; j < kArmourLayerCount; ++j) keep(part + 8 + 72 * j + 32, part + 8 + 72 * j + 60);
    }
    std::vector<uint8_t> expected(CUnitStats::kImageSize, 0);
    for (int b = 0; b < CUnitStats::kImageSize; ++b)
        if (kept[b]) expected[b] = 0x3C;
    // Runs after the kept bytes are filled in, because the words it writes are neither zero nor
    // kept: Reset gives them fixed values.
    const auto put = [&](int offset, uint32_t v) {
        for (int k = 0; k < 4; ++k) expected[offset + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(120, Bits(1.0f));  // spread
    put(172, 8);           // unarmed
    for (int i = 0; i < kBodyPartCount; ++i) put(272 + 244 * i, 4);
    // Stops at the first wrong byte, since one field out of place would otherwise report hundreds
    // of lines.
    for (int b = 0; b < CUnitStats::kImageSize; ++b) ASSERT_EQ(image[b], expected[b]) << "byte " << b;
}

TEST(UnitBaseRecord, LayoutClearAndRoundTrip) {
    CUnitBaseRecord record;
    record.flags = 1;
    record.regenerationCounter = 7;
    record.hitPoints = 8.5f;
    record.maxHitPoints = 12.5f;
    record.hitPointRegeneration = 0.25f;
    record.mana = 20.5f;
    record.maxMana = 24.5f;
    record.manaRegeneration = 0.75f;
    // Absorption is seven pairs of floats from offset 32, so pair 6 starts at 32 + 6 * 8 = 80 and
    // the image ends at 88.
    record.absorption[0] = {32.5f, 36.5f};
    record.absorption[6] = {80.5f, 84.5f};
    uint8_t image[CUnitBaseRecord::kImageSize];
    record.WriteImage(image);
    const struct {
        int offset;
        uint32_t expected;
    } cases[] = {{0, 1},  {4, 7},  {8, Bits(8.5f)},  {12, Bits(12.5f)}, {16, Bits(0.25f)}, {20, Bits(20.5f)},
                 {24, Bits(24.5f)}, {28, Bits(0.75f)}, {32, Bits(32.5f)}, {36, Bits(36.5f)}, {80, Bits(80.5f)},
                 {84, Bits(84.5f)}};
    for (const auto& c : cases) EXPECT_EQ(Le32(image, c.offset), c.expected) << c.offset;

    std::mt19937 rng(88);
    const std::vector<uint8_t> bytes = RandomBytes(rng, CUnitBaseRecord::kImageSize);
    CMemoryStream in = StreamOf(bytes, 99);
    ASSERT_TRUE(record.Read(in));
    CMemoryStream out;
    record.Write(out);
    EXPECT_EQ(std::memcmp(out.GetData(), bytes.data(), bytes.size()), 0);

    // The flags now hold random bits from the read above, which makes the check stronger than a
    // plain 1 would: Clear must keep the whole word while it zeroes the other 84 bytes.
    const int32_t flags = record.flags;
    record.Clear();
    record.WriteImage(image);
    EXPECT_EQ(static_cast<int32_t>(Le32(image, 0)), flags);
    for (int b = 4; b < CUnitBaseRecord::kImageSize; ++b) EXPECT_EQ(image[b], 0) << b;
}

TEST(UnitBaseRecord, ShortStreamFails) {
    CUnitBaseRecord record;
    record.hitPoints = 3.0f;
    // One byte short of the 88 needed. The read must fail as a whole and leave the hit points at
    // 3, not take the fields that would still fit.
    CMemoryStream in = StreamOf(std::vector<uint8_t>(87, 0xFF), 99);
    EXPECT_FALSE(record.Read(in));
    EXPECT_FALSE(in.IsGood());
    EXPECT_EQ(record.hitPoints, 3.0f);
}

// Records from outside (saves, packets) hold anything: the readers accept
// any length and version, and the rules run on whatever they read without
// faults under the sanitizers.
TEST_F(UnitRulesTest, FuzzReadersAndRulesOnArbitraryRecords) {
    std::mt19937 rng(20261212);
    // Group 25 tier 3 is position 3 * 25 + 3 - 1 = 77, so the table grows to 78 perks. Group 25 is
    // the last of the 26 tier bytes.
    SetPerk(25, 3, 5);  // a perk table that some tier bytes reach
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 1835, which covers empty streams, cut records and records followed
        // by surplus bytes.
        const size_t length = rng() % (CUnitStats::kImageSize + 40);
        // In even rounds the loop below sets the top byte of each little-endian word to 0x3C
        // through 0x43, which as floats are positive values from about 0.008 to just under 512.
        std::vector<uint8_t> bytes = RandomBytes(rng, length);
        // Half the rounds use small floats so that the rules see sane-looking data.
        if (round % 2 == 0)
            for (size_t b = 3; b < bytes.size(); b += 4) bytes[b] = static_cast<uint8_t>(0x3C + rng() % 8);
        // Versions 0 to 119 reach all four prefix lengths.
        const int32_t version = static_cast<int32_t>(rng() % 120);
        CMemoryStream in = StreamOf(bytes, version);
        CUnitStats stats;
        const bool read = stats.Read(in);
        // Success depends on the length alone: content is not judged, and surplus bytes do no
        // harm. After a failed read the rules still run, on the record as constructed.
        EXPECT_EQ(read, static_cast<int32_t>(length) >= CUnitStats::GetStoredSize(version));

        CUnitBaseRecord base;
        CMemoryStream baseIn = StreamOf(RandomBytes(rng, rng() % 100), version);
        // The result is ignored on purpose. Lengths of 0 to 99 fail below 88 bytes, so the rules
        // see both constructed and random base records.
        base.Read(baseIn);
        FakeStatsUnit unit(static_cast<int32_t>(rng()), &base);
        // The draw is cast to signed before 1000 is subtracted; in unsigned arithmetic a draw
        // below 1000 would wrap to a huge number. Effects range from -1000 to 999.
        unit.effects[static_cast<int32_t>(rng() % 40)] = static_cast<float>(static_cast<int32_t>(rng() % 2000) - 1000);
        // None of the calls from here on has its result checked. They fail the test by crashing or
        // by a sanitizer report.
        stats.Recompute(base, &unit);
        base.Regenerate(stats, &unit, (rng() & 1) != 0);
        stats.GetMoveAbility(true);
        stats.GrantExperience(&unit, static_cast<float>(rng() % 1000));
        stats.RaiseStrength(static_cast<int32_t>(rng() % 5), &unit);
        stats.RefreshHitPoints(base, &unit);
        stats.ComputeDerived(static_cast<int32_t>(rng() % 100));
        stats.HealHitPoints(base.maxHitPoints, 3.0f);
        CCombatValues values;
        values.attack = static_cast<int32_t>(rng());
        values.defence = static_cast<int32_t>(rng());
        ApplyDifficultyToCombatValues(values, 0, static_cast<int32_t>(rng() % 5) - 1);

        CLockRecord lock;
        CMemoryStream lockIn = StreamOf(RandomBytes(rng, rng() % 16), version);
        lock.Read(lockIn);
    }
}
