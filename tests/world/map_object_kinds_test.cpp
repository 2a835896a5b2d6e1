/*
 * Checks the conversion between kind names and codes 50 to 60. Several names may share one code,
 * but a code gives back one name.
 */
#include "world/map_object_kinds.h"

#include <gtest/gtest.h>

TEST(MapObjectKinds, NamesConvertToCodesWithoutRegardToCase) {
    struct Case {
        const char* name;
        int32_t code;
    };
    // A name must match in full: "trees" and "tree " with its trailing blank fall to 56, as the
    // empty name does.
    const Case cases[] = {
        {"human", 50},  {"MONSTER", 51}, {"Animal", 52},    {"tree", 53},   {"TrEe", 53},  {"flora", 53},
        {"structure", 54}, {"BUILDING", 54}, {"stone", 55}, {"object", 56}, {"", 56},      {"barrel", 56},
        {"Unit", 57},   {"torch", 58},   {"trap", 59},      {"lever", 60},  {"trees", 56}, {"tree ", 56},
    };
    for (const Case& k : cases) EXPECT_EQ(MobKindFromName(k.name), k.code) << '"' << k.name << '"';
}

TEST(MapObjectKinds, CodesConvertToOneNameEach) {
    const char* names[] = {"human", "monster", "animal", "tree", "building", "stone",
                           "object", "unit", "torch", "trap", "lever"};
    for (int32_t code = 50; code <= 60; ++code) {
        EXPECT_EQ(MobKindName(code), names[code - 50]) << code;
        EXPECT_EQ(MobKindFromName(MobKindName(code)), code) << code;
    }
    // kMobTrap stands among the codes without a name, so it is not the 59 that "trap" converts to.
    for (int32_t code : {0, 49, 61, static_cast<int32_t>(kMobTrap), -1}) EXPECT_EQ(MobKindName(code), "") << code;
    EXPECT_TRUE(IsLivingMobKind(kMobAnimal));
    EXPECT_FALSE(IsLivingMobKind(kMobTree));
}
