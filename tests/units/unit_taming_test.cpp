// Taming a unit through its unit AI, and players' orders reaching units
// through their Player motivation.
#include <gtest/gtest.h>

#include "ai/motivations.h"
#include "server/world_server.h"
#include "unit_server_support.h"
#include "units/unit_ai_host.h"

using namespace unit_testing;

namespace {

// Checks how a unit is won over in stages by a player's unit and how players' orders reach a
// unit's AI. TamingWorld makes units with a chosen player number and resistance and releases them
// at the end. Tame passes an attempt to the target's AI, and the tests follow the stage, player
// number, enemy mask and owner through success, failure and release. Orders go through
// MotivationPlayerOrders and take hold when the unit's AI has a Player motivation, so tests that
// expect an order to work add one first.
class TamingWorld : public ServerUnitWorld {
public:
    TamingWorld() : ServerUnitWorld({}, true) {}
    // A unit of the player number, with the resistance to taming.
    CUnit* Make(const CVector& at, int32_t number, IUnitPlayer* player = nullptr, uint8_t resistance = 10) {
        CUnit* unit = MakeGuard(at, player);
        unit->SetPlayerNumber(number);
        // All bits set makes every side an enemy, so the one bit that taming clears can be seen,
        // and so can its return.
        unit->SetEnemyMask(-1);
        // Resistance to taming is kept in craft skill 2, not in a field of its own.
        Server(*unit).Stats().craftSkills[2] = resistance;
        units.push_back(unit);
        return unit;
    }
    ~TamingWorld() {
        for (CUnit* unit : units) unit->Release();
    }
    std::vector<CUnit*> units;
};

// Dereferences at once, so it may be called only for a unit that has the unit AI.
CUnitAI& TamedAIOf(CUnit& unit) { return *GetUnitAI(ServerUnitWorld::Server(unit)); }
bool Tame(CUnit& unit, CUnit& tamer, float power) { return ServerUnitWorld::Server(unit).GetAI().TryTame(tamer, power); }

}  // namespace

TEST(Taming, EachStageIsHarderAndAFailureUndoesTheProgress) {
    FakePlayer player(1);
    TamingWorld w;
    CUnit* tamer = w.Make(CVector(20.25f, 20.25f, 0), 1, &player);
    CUnit* wild = w.Make(CVector(22.25f, 20.25f, 0), 5);
    CUnitServer& part = ServerUnitWorld::Server(*wild);

    // Power 25 against resistance 10: 10 and 20 are below it.
    ASSERT_TRUE(Tame(*wild, *tamer, 25.0f));
    EXPECT_EQ(part.GetTameStage(), 1);
    EXPECT_EQ(wild->GetEnemyMask() & (1 << 1), 0) << "the tamer's side is no enemy any more";
    // The first stage changes just the enemy mask; the player number follows at the second stage.
    EXPECT_EQ(wild->GetPlayerNumber(), 5);
    ASSERT_TRUE(Tame(*wild, *tamer, 25.0f));
    EXPECT_EQ(part.GetTameStage(), 2);
    EXPECT_EQ(wild->GetPlayerNumber(), 1);
    EXPECT_EQ(part.GetTamer(), 1);
    EXPECT_TRUE(w.world.provoked.empty());

    // 30 reaches 25: the attempt fails, the same player's progress is undone
    // and the unit's side is provoked.
    EXPECT_FALSE(Tame(*wild, *tamer, 25.0f));
    EXPECT_EQ(part.GetTameStage(), 0);
    // A failure restores both earlier changes: the number goes from 1 back to 5 and the mask gets
    // its cleared bit back.
    EXPECT_EQ(wild->GetPlayerNumber(), 5);
    EXPECT_EQ(wild->GetEnemyMask(), -1);
    ASSERT_EQ(w.world.provoked.size(), 1u);
    EXPECT_EQ(w.world.provoked[0].first, tamer);
    EXPECT_EQ(w.world.provoked[0].second, wild);
    // The Tamed motivation belongs to a completed taming, and this attempt stopped at two stages.
    EXPECT_EQ(TamedAIOf(*wild).FindMotivation(CMotivation::kTamed), nullptr);
}

TEST(Taming, ATamedUnitObeysOnlyItsTamedMotivationAndOneAtATime) {
    FakePlayer player(1);
    TamingWorld w;
    CUnit* tamer = w.Make(CVector(20.25f, 20.25f, 0), 1, &player);
    CUnit* first = w.Make(CVector(22.25f, 20.25f, 0), 5);
    CUnit* second = w.Make(CVector(24.25f, 20.25f, 0), 5);
    // Without this motivation the tamer would ignore the move order below, and the comparison with
    // the tamed unit would show nothing.
    TamedAIOf(*tamer).AddMotivation(new CMotivationPlayer());
    // Power 100 is above all three thresholds, 10, 20 and 30, so three attempts complete the
    // taming.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tame(*first, *tamer, 100.0f));
    EXPECT_EQ(ServerUnitWorld::Server(*first).GetTameStage(), 3);
    EXPECT_EQ(first->GetPlayer(), &player);
    EXPECT_NE(TamedAIOf(*first).FindMotivation(CMotivation::kTamed), nullptr);
    EXPECT_EQ(TamedAIOf(*first).FindPlayerMotivation(), nullptr) << "commands find no Player motivation";
    // The motivation is already there, but it becomes the current one only when the AI has been
    // stepped.
    w.Step({first});
    EXPECT_EQ(TamedAIOf(*first).GetCurrentKind(), CMotivation::kTamed);

    // A move command reaches the tamer but not the tamed unit.
    IPlayerOrders& orders = MotivationPlayerOrders();
    for (CUnit* unit : {tamer, first})
        orders.OrderMove(*unit, CVector(40.25f, 40.25f, 0), false, 0, CVector(), false);
    EXPECT_EQ(TamedAIOf(*tamer).GetOrderMode(), CUnitAI::kMoveOrder);
    EXPECT_EQ(static_cast<CMotivationPlayer*>(TamedAIOf(*tamer).FindPlayerMotivation())->moveState,
              CMotivationPlayer::kMove);
    // The call itself is harmless on a tamed unit: it finds no Player motivation and leaves the
    // order mode alone.
    EXPECT_NE(TamedAIOf(*first).GetOrderMode(), CUnitAI::kMoveOrder);

    // The second creature tamed by the same player releases the first.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tame(*second, *tamer, 100.0f));
    EXPECT_EQ(second->GetPlayer(), &player);
    EXPECT_EQ(first->GetPlayer(), nullptr);
    // Another attempt on a unit the player has tamed lets it go.
    EXPECT_FALSE(Tame(*second, *tamer, 100.0f));
    // Power is not the reason for this refusal: a fourth threshold of 40 would still be below 100.
    // A completed taming is undone instead of being carried further.
    EXPECT_EQ(ServerUnitWorld::Server(*second).GetTameStage(), 0);
    EXPECT_EQ(second->GetPlayer(), nullptr);
    EXPECT_EQ(TamedAIOf(*second).FindMotivation(CMotivation::kTamed), nullptr);
}

TEST(Taming, AUnitOfAPlayerResists) {
    FakePlayer player(1), other(2);
    TamingWorld w;
    CUnit* tamer = w.Make(CVector(20.25f, 20.25f, 0), 1, &player);
    CUnit* owned = w.Make(CVector(22.25f, 20.25f, 0), 2, &other);
    // Power 1000 is far above the resistance of 10, so the refusal comes from the unit having a
    // player.
    EXPECT_FALSE(Tame(*owned, *tamer, 1000.0f));
    EXPECT_EQ(ServerUnitWorld::Server(*owned).GetTameStage(), 0);
    // The refusal still counts as a provocation, as a failed attempt does.
    EXPECT_EQ(w.world.provoked.size(), 1u);
}

TEST(PlayerOrders, AUnitWithTheUnitAIButNoPlayerMotivationIgnoresOrders) {
    FakePlayer player(1);
    TamingWorld w;
    CUnit* unit = w.Make(CVector(20.25f, 20.25f, 0), 1, &player);
    CUnit* target = w.Make(CVector(22.25f, 20.25f, 0), 5);
    IPlayerOrders& orders = MotivationPlayerOrders();
    // The unit has a player and a unit AI here, which is not enough: both orders must pass without
    // effect.
    orders.OrderMove(*unit, CVector(40.25f, 40.25f, 0), false, 0, CVector(), false);
    orders.OrderTarget(*unit, *target, 6, 0);
    EXPECT_EQ(TamedAIOf(*unit).GetOrderMode(), CUnitAI::kNoOrder);

    auto* motivation = new CMotivationPlayer();
    TamedAIOf(*unit).AddMotivation(motivation);
    // The same call as before, now with the motivation in place, sets the order mode and the
    // attack target.
    orders.OrderTarget(*unit, *target, 6, 0);
    EXPECT_EQ(TamedAIOf(*unit).GetOrderMode(), CUnitAI::kAttackOrder);
    EXPECT_EQ(motivation->GetAttackHint(), target);
    orders.OrderTarget(*unit, *unit, 6, 0);
    EXPECT_EQ(motivation->GetAttackHint(), target) << "an attack on the unit itself is no order";
    orders.SetFollowTarget(*unit, target);
    // Following is set by its own call and kept apart from the attack target.
    EXPECT_EQ(motivation->GetFollowTarget(), target);
}
