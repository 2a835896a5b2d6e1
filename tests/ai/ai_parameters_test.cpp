// The AI parameter record read from registries written with the project's own
// registry writer.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/ai_parameters.h"
#include "reswriter/reg_writer.h"

namespace {

namespace fs = std::filesystem;

// Checks how CAIParameters loads registry files that the tests build, write to the temporary
// directory and pass in by path. The cases cover files that cannot be read, keys that override
// single defaults, arrays shorter or longer than their field, and a second load into the same
// record. Expected values are spelled out here instead of being taken from the class, so a changed
// default shows up as a failure. A failed write is reported with EXPECT, since ASSERT cannot be
// used in a function that returns a value; the test then goes on to the load.
std::string WriteRegistry(const reswriter::RegistryBuilder& registry, const std::string& name) {
    const fs::path path = testing_support::TestTempDir() / name;
    EXPECT_TRUE(registry.Write(path));
    return path.string();
}

// Compares floats exactly, so a default has to be the same float literal as here. It covers only
// part of the record: followMinDist, lostMoney and backstabAdd are checked in other tests.
void ExpectDefaults(const CAIParameters& p) {
    EXPECT_EQ(p.guardStayTime, 10.0f);
    EXPECT_EQ(p.followMaxDist, 4.0f);
    EXPECT_EQ(p.callForHelpRadiusDefault, 7.0f);
    EXPECT_EQ(p.playerCallForHelp, 16.0f);
    EXPECT_EQ(p.rotateSpeedMult, 100.0f);
    EXPECT_EQ(p.damageLevel2Value, 0.33f);
    EXPECT_EQ(p.hpVal, (std::array<float, 5>{25.0f, 30.0f, 50.0f, 1.1f, 1.61f}));
    EXPECT_EQ(p.mpVal, p.hpVal);
    EXPECT_EQ(p.considerModifier, 200.0f);
    EXPECT_EQ(p.considerLogBase, 1.61f);
    EXPECT_EQ(p.lostXP, 0.1f);
    EXPECT_EQ(p.questsToRespawn, 3);
    EXPECT_EQ(p.itemDurabilityCritical, 0.3f);
    EXPECT_EQ(p.attack, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
}

TEST(AIParametersTest, MissingOrForeignFileKeepsEveryDefault) {
    const fs::path foreign = testing_support::TestTempDir() / "foreign_ai.reg";
    {
        // The inner block closes the stream, so the text is on disk before Load opens the file.
        std::ofstream out(foreign, std::ios::binary);
        out << "not a registry at all";
    }
    for (const fs::path& path : {testing_support::TestTempDir() / "no_such_ai.reg", foreign}) {
        SCOPED_TRACE(path.string());
        CAIParameters p;
        EXPECT_FALSE(p.Load(path.string()));
        // IsLoaded turns true even though Load returned false: it marks that a load was tried, not
        // that it worked.
        EXPECT_TRUE(p.IsLoaded());
        ExpectDefaults(p);
    }
}

TEST(AIParametersTest, PresentKeysReplaceDefaultsAndMissingKeysStay) {
    reswriter::RegistryBuilder registry;
    registry.Float("Logic", "GuardRadius", 12.5f)
        .Float("Logic", "SwarmRadius", 6.0f)
        .Float("RPG", "HP Val 3", 60.0f)
        .Float("RPG", "MP Val 5", 2.0f)
        .Float("RPG", "Item Durability Critical", 0.4f)
        .Float("LMP", "Lost XP", 0.25f)
        .Int("Scenario", "QuestsToRespawn", 5);
    CAIParameters p;
    ASSERT_TRUE(p.Load(WriteRegistry(registry, "ai_keys.reg")));

    EXPECT_EQ(p.guardRadius, 12.5f);
    EXPECT_EQ(p.swarmRadius, 6.0f);
    // Key numbers count from 1: "HP Val 3" lands in hpVal[2] and turns 50 into 60, and "MP Val 5"
    // lands in mpVal[4]. The neighbouring elements keep their defaults.
    EXPECT_EQ(p.hpVal, (std::array<float, 5>{25.0f, 30.0f, 60.0f, 1.1f, 1.61f}));
    EXPECT_EQ(p.mpVal, (std::array<float, 5>{25.0f, 30.0f, 50.0f, 1.1f, 2.0f}));
    EXPECT_EQ(p.itemDurabilityCritical, 0.4f);
    EXPECT_EQ(p.lostXP, 0.25f);
    EXPECT_EQ(p.questsToRespawn, 5);
    // Keys the file lacks.
    EXPECT_EQ(p.guardStayTime, 10.0f);
    EXPECT_EQ(p.lostMoney, 0.1f);
    EXPECT_EQ(p.backstabAdd, 3.0f);
}

TEST(AIParametersTest, DifficultyArraysTakeAtMostThreeValues) {
    struct Case {
        const char* what;
        std::vector<float> stored;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {"four values", {0.5f, 0.75f, 2.0f, 9.0f}, {0.5f, 0.75f, 2.0f}},
        {"one value", {0.8f}, {0.8f, 1.0f, 1.0f}},
        {"no values", {}, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reswriter::RegistryBuilder registry;
        registry.FloatArray("DifficultyLevels", "Attack", c.stored).Float("DifficultyLevels", "Defence", 1.5f);
        // Each case needs a fresh record, because one that has been loaded refuses another Load.
        CAIParameters p;
        ASSERT_TRUE(p.Load(WriteRegistry(registry, "ai_arrays.reg")));
        EXPECT_EQ(p.attack, c.expected);
        // A single value counts as an array of one.
        EXPECT_EQ(p.defence, (std::array<float, 3>{1.5f, 1.0f, 1.0f}));
        EXPECT_EQ(p.absorption, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    }
}

TEST(AIParametersTest, OnlyTheFirstLoadReads) {
    reswriter::RegistryBuilder first;
    first.Float("Logic", "FollowMinDist", 3.0f);
    reswriter::RegistryBuilder second;
    second.Float("Logic", "FollowMinDist", 5.0f);
    const std::string firstPath = WriteRegistry(first, "ai_first.reg");
    const std::string secondPath = WriteRegistry(second, "ai_second.reg");

    CAIParameters p;
    ASSERT_TRUE(p.Load(firstPath));
    // The refused load returns false and leaves the 3.0 from the first file in place.
    EXPECT_FALSE(p.Load(secondPath));
    EXPECT_EQ(p.followMinDist, 3.0f);

    // Reset does two things: it brings back the default of 2.0 and lets Load read a file again.
    p.Reset();
    EXPECT_EQ(p.followMinDist, 2.0f);
    EXPECT_TRUE(p.Load(secondPath));
    EXPECT_EQ(p.followMinDist, 5.0f);
}

} // namespace
