/*
 * Checks the table of water surfaces, each with a key, a level, a step size and a number of steps
 * left. SetTarget plans a move, Step carries it out for the whole table and answers whether
 * anything moved, and a surface resting at 0 is dropped by a later Step. Write and ReadAndApply
 * carry the table to a client, where the levels also go to the terrain. Each test builds its own
 * table, so the order of the tests does not matter.
 */
#include "world/water_levels.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "core/memory_stream.h"

namespace {

// Keeps the last level set for each layer; an empty map therefore proves that nothing was applied.
class CFakeTerrain : public IWaterTerrain {
public:
    void SetWaterLevel(int32_t layer, float level) override { levels[layer] = level; }
    std::map<int32_t, float> levels;
};

float LevelOf(const CWaterLevels& water, int32_t key) {
    for (const auto& record : water.GetLevels()) {
        if (record.key == key) return record.level;
    }
    // A level that none of the tests uses, so a missing surface cannot pass for one at 0.
    return -1000.0f;
}

}  // namespace

// Counts of 0 and below act like 1: the first Step lands on the target, the second has nothing to
// do, and the surface stays because its level is not 0.
TEST(WaterLevels, ZeroStepsMovesInOneStep) {
    for (int32_t steps : {0, -5, 1}) {
        CWaterLevels water;
        water.SetTarget(4, 5.0f, steps);
        EXPECT_TRUE(water.Step());
        EXPECT_EQ(LevelOf(water, 4), 5.0f) << steps;
        EXPECT_FALSE(water.Step());
        EXPECT_EQ(water.GetLevels().size(), 1u);
    }
}

TEST(WaterLevels, LoweringToZeroRemovesTheSurfaceOneStepLater) {
    CWaterLevels water;
    water.SetTarget(2, 5.0f, 0);
    water.Step();
    // From 5 to 0 in ten steps is 0.5 a step. The tenth step leaves the surface listed at level 0;
    // the eleventh removes it and answers false, since nothing moved.
    water.SetTarget(2, 0.0f, 10);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(water.Step());
        EXPECT_NEAR(LevelOf(water, 2), 5.0f - 0.5f * static_cast<float>(i), 1e-5f) << i;
    }
    ASSERT_EQ(water.GetLevels().size(), 1u);
    EXPECT_EQ(LevelOf(water, 2), 0.0f);  // 0.5 is exact in binary: ten steps land on 0
    EXPECT_FALSE(water.Step());
    EXPECT_TRUE(water.GetLevels().empty());
}

TEST(WaterLevels, RemovalKeepsTheOrderOfTheOthers) {
    CWaterLevels water;
    water.SetTarget(1, 2.0f, 1);
    water.SetTarget(2, 0.0f, 1);  // a new surface aimed at 0: level 0, step 0
    water.SetTarget(3, 4.0f, 2);
    EXPECT_TRUE(water.Step());
    // Surface 3 climbs 2 a step and reaches 4 here, so the answer is still true although surface 2
    // is at rest.
    EXPECT_TRUE(water.Step());
    std::vector<int32_t> keys;
    for (const auto& record : water.GetLevels()) keys.push_back(record.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(LevelOf(water, 3), 4.0f);
    water.Clear();
    EXPECT_TRUE(water.GetLevels().empty());
}

TEST(WaterLevels, StreamFormAndApply) {
    CWaterLevels water;
    water.SetTarget(7, 2.0f, 2);
    water.Step();
    CMemoryStream stream;
    water.Write(stream);
    ASSERT_EQ(stream.GetSize(), 20);
    stream.Seek(0);
    std::vector<uint8_t> bytes(20);
    stream.Read(bytes.data(), 20);
    // Little-endian: a count of 1, then one 16-byte record of key 7, one step left, and two floats
    // of 1.0, the step and the level. That is 4 + 16 = 20 bytes.
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F};
    EXPECT_EQ(bytes, expected);

    stream.Seek(0);
    CWaterLevels client;
    // This entry must be gone after the read: a received table replaces the old one and is not
    // merged into it.
    client.SetTarget(99, 1.0f, 1);
    CFakeTerrain terrain;
    ASSERT_TRUE(client.ReadAndApply(stream, terrain));
    ASSERT_EQ(client.GetLevels().size(), 1u);
    EXPECT_EQ(client.GetLevels()[0].stepsLeft, 1);
    EXPECT_EQ(client.GetLevels()[0].step, 1.0f);
    EXPECT_EQ(terrain.levels, (std::map<int32_t, float>{{7, 1.0f}}));
}

TEST(WaterLevels, BadStreamsLeaveTheArray) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The fourth case claims two records, 36 bytes in all, but brings 20. The last claims so many
    // that its size in bytes would not fit in 32 bits.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"short count", {1, 0}},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"count beyond the data", {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        CMemoryStream stream;
        if (!c.bytes.empty()) stream.Write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        stream.Seek(0);
        CWaterLevels water;
        water.SetTarget(5, 1.0f, 3);
        CFakeTerrain terrain;
        EXPECT_FALSE(water.ReadAndApply(stream, terrain)) << c.what;
        EXPECT_EQ(water.GetLevels().size(), 1u) << c.what;
        EXPECT_TRUE(terrain.levels.empty()) << c.what;
    }
}

TEST(WaterLevels, FuzzedStreamsNeverCrash) {
    // The fixed seed gives the same 2000 inputs on each run, so a failure can be repeated.
    std::mt19937 rng(2020);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(rng() % 80);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // A random count would nearly always be refused, so about half the longer inputs get a
        // count of 0 to 5. At most 79 bytes are made, room for four records, so a count of 5 still
        // has to be refused.
        if (bytes.size() >= 4 && rng() % 2) {
            bytes[0] = static_cast<uint8_t>(rng() % 6);
            bytes[1] = bytes[2] = bytes[3] = 0;
        }
        CMemoryStream stream;
        if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.Seek(0);
        CWaterLevels water;
        if (water.Read(stream)) {
            EXPECT_LE(water.GetLevels().size() * 16 + 4, bytes.size());
            water.Step();
        }
    }
}
