/*
 * Tests the table of relations between 32 players, where 0 is ally, 2 is enemy and 1 is neither.
 * Changes to the table go through SetRelation, which can also pass them on to a player's units,
 * while Provoke reads the table but marks units only. Fake units record the enemy bits and flags
 * they are given, so both sides can be compared. The last tests check the 256-byte stream form,
 * including input that is too short or random.
 */
#include "world/player_relations.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/memory_stream.h"

namespace {

class CFakeUnit : public IRelationUnit {
public:
    explicit CFakeUnit(int32_t player) : m_player(player) {}
    int32_t GetPlayerNumber() const override { return m_player; }
    // One bit per player: bit 5 set means that player 5 is an enemy. Other bits are kept, so
    // separate relations add up.
    void SetEnemies(uint32_t players, bool set) override {
        enemies = set ? (enemies | players) : (enemies & ~players);
    }
    void AddEnemies(uint32_t players) override { enemies |= players; }
    void SetStateFlag(uint32_t flag) override { flags |= flag; }
    std::vector<IRelationUnit*> GetGroupUnits() override { return group; }

    uint32_t enemies = 0;
    uint32_t flags = 0;
    std::vector<IRelationUnit*> group;

private:
    int32_t m_player;
};

class CFakeUnits : public IRelationUnitSource {
public:
    void ForEachUnit(const std::function<void(IRelationUnit&)>& visit) override {
        for (auto& unit : units) visit(*unit);
    }
    std::vector<std::unique_ptr<CFakeUnit>> units;
};

}  // namespace

TEST(PlayerRelations, ResetMakesEachPlayerItsOwnAllyOnly) {
    CPlayerRelations relations;
    relations.SetRelation(1, 2, CPlayerRelations::kEnemy, nullptr);
    relations.Reset();
    for (int32_t i = 0; i < 32; ++i) {
        for (int32_t j = 0; j < 32; ++j) EXPECT_EQ(relations.GetRelation(i, j), i == j ? 0 : 1) << i << " " << j;
        EXPECT_EQ(relations.GetHostileMask(i), 0);
    }
}

TEST(PlayerRelations, SetRelationIsOneSided) {
    struct Case {
        int32_t relation;
        int32_t expected;  // starting from ally
    };
    // Each case starts as ally, so the 0 left by 3 and -1 shows that unknown relations do not
    // change the table.
    const std::vector<Case> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        CPlayerRelations relations;
        relations.SetRelation(3, 5, CPlayerRelations::kAlly, nullptr);
        const int32_t before = relations.GetRelation(5, 3);
        relations.SetRelation(3, 5, c.relation, nullptr);
        EXPECT_EQ(relations.GetRelation(3, 5), c.expected) << c.relation;
        EXPECT_EQ(relations.GetRelation(5, 3), before) << c.relation;
    }
    CPlayerRelations relations;
    relations.SetRelation(3, 5, CPlayerRelations::kEnemy, nullptr);
    relations.SetRelation(3, 31, CPlayerRelations::kEnemy, nullptr);
    // Player 31 takes the sign bit, so the mask is built unsigned and then cast; as an int32_t it
    // is negative.
    EXPECT_EQ(relations.GetHostileMask(3), static_cast<int32_t>((1u << 5) | (1u << 31)));
}

TEST(PlayerRelations, PlayersOutsideTheTable) {
    CPlayerRelations relations;
    for (int32_t bad : {-1, 32, 1000}) {
        relations.SetRelation(bad, 1, CPlayerRelations::kEnemy, nullptr);
        relations.SetRelation(1, bad, CPlayerRelations::kEnemy, nullptr);
        EXPECT_EQ(relations.GetRelation(bad, 1), 1);
        EXPECT_EQ(relations.GetRelation(1, bad), 1);
        // For a player outside the table the mask is -1, which has all bits set, so callers must
        // not take it for a list of enemies.
        EXPECT_EQ(relations.GetHostileMask(bad), -1);
    }
    EXPECT_EQ(relations.GetHostileMask(1), 0);
}

TEST(PlayerRelations, SetRelationReachesTheUnitsOfThePlayer) {
    CFakeUnits units;
    units.units.push_back(std::make_unique<CFakeUnit>(3));
    units.units.push_back(std::make_unique<CFakeUnit>(4));
    CPlayerRelations relations;
    relations.SetRelation(3, 5, CPlayerRelations::kEnemy, &units);
    EXPECT_EQ(units.units[0]->enemies, 1u << 5);
    EXPECT_EQ(units.units[1]->enemies, 0u);
    // A relation that changes no table bit still clears the unit's bit.
    relations.SetRelation(3, 5, 7, &units);
    EXPECT_EQ(relations.GetRelation(3, 5), 2);
    EXPECT_EQ(units.units[0]->enemies, 0u);
}

TEST(PlayerRelations, ProvokeMarksTargetAndGroupUnlessAllied) {
    CPlayerRelations relations;
    CFakeUnit actor(2);
    CFakeUnit target(6);
    CFakeUnit mate(6);
    // The group includes the target itself, and the mark is a bit set by OR, so reaching a unit
    // twice does no harm.
    target.group = {&target, &mate};
    relations.Provoke(&actor, nullptr);
    relations.Provoke(nullptr, &target);
    EXPECT_EQ(target.enemies, 0u);

    relations.Provoke(&actor, &target);
    EXPECT_EQ(target.enemies, 1u << 2);
    EXPECT_EQ(mate.enemies, 1u << 2);
    EXPECT_EQ(target.flags, CPlayerRelations::kChangedFlag);
    EXPECT_EQ(relations.GetRelation(6, 2), 1);  // the table does not change

    CFakeUnit other(6);
    // The relation that counts is the target's view of the actor, 6 towards 2; the opposite
    // direction stays at 1.
    relations.SetRelation(6, 2, CPlayerRelations::kAlly, nullptr);
    relations.Provoke(&actor, &other);
    EXPECT_EQ(other.enemies, 0u);
    EXPECT_EQ(other.flags, 0u);

    CFakeUnit stray(40);  // no player bit to give
    relations.Provoke(&stray, &other);
    EXPECT_EQ(other.enemies, 0u);
}

TEST(PlayerRelations, StreamFormIsFriendsThenEnemies) {
    CPlayerRelations relations;
    relations.SetRelation(0, 1, CPlayerRelations::kEnemy, nullptr);
    CMemoryStream stream;
    relations.Write(stream);
    // Two tables of 32 words with 4 bytes each: 2 x 32 x 4 = 256.
    ASSERT_EQ(stream.GetSize(), 256);
    stream.Seek(0);
    std::vector<uint8_t> bytes(256);
    stream.Read(bytes.data(), 256);
    EXPECT_EQ(bytes[0], 0x01);           // friends word 0
    EXPECT_EQ(bytes[4], 0x02);           // friends word 1
    // Player 31 is its own friend through bit 31, which lies in the last byte of its word because
    // words are stored low byte first.
    EXPECT_EQ(bytes[31 * 4 + 3], 0x80);  // friends word 31
    EXPECT_EQ(bytes[128], 0x02);         // enemies word 0
    // Player 1 has no enemies, since the relation was set only from 0 to 1.
    EXPECT_EQ(bytes[132], 0x00);

    stream.Seek(0);
    CPlayerRelations back;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back.GetRelation(0, 1), 2);
    EXPECT_EQ(back.GetRelation(1, 1), 0);

    CMemoryStream shortStream;
    shortStream.Write(bytes.data(), 255);
    shortStream.Seek(0);
    // The 255 bytes include player 0's enemy bit, so a mask still at 0 shows that a failed read
    // applies nothing, not even the complete words.
    CPlayerRelations untouched;
    EXPECT_FALSE(untouched.Read(shortStream));
    EXPECT_EQ(untouched.GetRelation(0, 0), 0);
    EXPECT_EQ(untouched.GetHostileMask(0), 0);
}

TEST(PlayerRelations, FuzzedStreamsNeverCrash) {
    std::mt19937 rng(5114);
    for (int round = 0; round < 500; ++round) {
        // Sizes run from 0 to 299, so both refused and accepted streams occur, and the fixed seed
        // makes every run the same.
        std::vector<uint8_t> bytes(rng() % 300);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        CMemoryStream stream;
        if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.Seek(0);
        CPlayerRelations relations;
        EXPECT_EQ(relations.Read(stream), bytes.size() >= 256);
        // The values are random, so only the lookups themselves are exercised, with both indices
        // kept from 0 to 31.
        for (int32_t i = 0; i < 32; ++i) relations.GetRelation(i, static_cast<int32_t>(rng() % 32));
    }
}
