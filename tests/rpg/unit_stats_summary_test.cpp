// The integer summary of a unit's parameters that clients see.
#include <gtest/gtest.h>

#include "rpg/hit_point_summary.h"
#include "rpg/unit_stats_summary.h"
#include "unit_stats_fakes.h"

namespace {

// Pins the conversion from float to byte. Move speed and speed factors stop at 255, so 10.0 and
// 10.5 give the same speed byte, while strength keeps its low byte: 300 becomes 300 - 256 = 44.
// Ties go to the even number, so 25.5 gives 26 but 24.5 gives 24.
TEST(UnitStatsSummary, BytesRoundClampAndWrap) {
    struct Case {
        float moveSpeed;
        float factor;
        float strength;
        uint8_t speedByte;
        uint8_t factorByte;
        uint8_t strengthByte;
    };
    for (const Case& c : {Case{10.0f, 1.0f, 300.0f, 255, 128, 44}, Case{10.5f, 2.0f, 25.5f, 255, 255, 26},
                          Case{0.2f, 0.13333334f, 24.5f, 5, 17, 24}}) {
        CUnitStats stats;
        stats.moveSpeed = c.moveSpeed;
        stats.runSpeedFactor = c.factor;
        stats.strength = c.strength;
        CUnitStatsSummary summary;
        summary.Fill(stats);
        EXPECT_EQ(summary.moveSpeed, c.speedByte) << c.moveSpeed;
        EXPECT_EQ(summary.speedFactors[0], c.factorByte) << c.factor;
        EXPECT_EQ(summary.strength, c.strengthByte) << c.strength;
    }
}

TEST(UnitStatsSummary, PartsKeepSignedHitPointsAndLayerSums) {
    CUnitStats stats;
    CBodyPart& part = stats.bodyParts[2];
    part.kind = CBodyPart::kArm;
    part.severMask = 0x105;
    part.state = CBodyPart::kSevered;
    part.hitPoints = -50.0f;
    part.maxHitPoints = 10.0f;
    // Layers 0 and 2 both carry type 3 and must be added before rounding: 1.5 + 1.0 = 2.5 gives 2,
    // whereas rounding each layer first would give 2 + 1 = 3.
    part.layers[0].absorption[3] = 1.5f;
    part.layers[2].absorption[3] = 1.0f;
    stats.naturalMinDamage = 3.9f;
    stats.hitFlags = 0x113;
    CUnitStatsSummary summary;
    summary.lastHitSource = 20;
    summary.Fill(stats);
    EXPECT_EQ(summary.parts[2].hitPoints, -50);
    EXPECT_EQ(summary.parts[2].severMask, 5);
    EXPECT_EQ(summary.parts[2].absorption[3], 2) << "2.5 rounds to even";
    EXPECT_EQ(summary.naturalMinDamage, 3) << "truncated";
    EXPECT_EQ(summary.hitFlags, 0x13);
    EXPECT_EQ(summary.lastHitSource, 20) << "Fill keeps the last-hit source";

    uint8_t image[CUnitStatsSummary::kImageSize];
    summary.WriteImage(image);
    // Part images are 28 bytes each from offset 48 and hold hit points 24 bytes in, so those of
    // part 2 start at 128. The low 16 bits of -50 are 0xFFCE, stored low byte first.
    EXPECT_EQ(image[48 + 2 * 28 + 24], 0xCE);
    EXPECT_EQ(image[48 + 2 * 28 + 25], 0xFF);
    CUnitStatsSummary copy;
    copy.ReadImage(image);
    EXPECT_EQ(copy, summary);
}

TEST(UnitStatsSummary, ClearGivesPartKindsFourAndMagicSource) {
    CUnitStatsSummary summary;
    summary.totalExperience = 9;
    summary.Clear();
    for (const auto& part : summary.parts) EXPECT_EQ(part.kind, 4);
    EXPECT_EQ(summary.lastHitSource, 7);
    EXPECT_EQ(summary.totalExperience, 0);
}

TEST(UnitStatsSummary, ShownAbsorptionWeighsPartsByKind) {
    CUnitStatsSummary summary;
    summary.parts[0].kind = 0;
    summary.parts[0].state = CBodyPart::kWhole;
    summary.parts[0].absorption[1] = 10;
    summary.parts[1].kind = 1;
    summary.parts[1].state = CBodyPart::kWhole;
    summary.parts[1].absorption[1] = 50;
    CHitPointSummary hitPoints;
    hitPoints.absorption[1] = 2;
    float shown[kDamageTypeCount];
    summary.GetShownAbsorption(hitPoints, true, shown);
    // Kind 0 weighs 10 and kind 1 weighs 30: (100 + 1500) / 40 = 40, plus 2 from the hit-point
    // summary makes 42. Parts left as constructed add nothing to the divisor.
    EXPECT_FLOAT_EQ(shown[1], (10.0f * 10 + 30.0f * 50) / 40.0f + 2.0f);
    summary.GetShownAbsorption(hitPoints, false, shown);
    EXPECT_FLOAT_EQ(shown[1], 2.0f);
}

TEST(UnitStatsSummary, SightRadiusFollowsTheNight) {
    CUnitStatsSummary summary;
    summary.pairsA[0] = 20;
    summary.pairsA[1] = 50;
    EXPECT_FLOAT_EQ(summary.GetSightRadius(0.0f), 20.0f);
    // At full night the radius falls to 50 percent of 20, the second entry of pairsA acting as a
    // percentage of the first.
    EXPECT_FLOAT_EQ(summary.GetSightRadius(1.0f), 10.0f);
}

} // namespace
