// The target motivations: the suspicion that wears off at its point, the
// revenge that only enemies start, the danger that a won fight ends, the
// corpse watcher's one corpse a step, and fear's ranged retreat, its powers
// and its flights.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/memory_stream.h"
#include "unit_ai_support.h"

using namespace unit_ai_test;

namespace {

// The entry goes straight into the seen list, so no sight range, view cone or visibility takes
// part; a test decides by hand who is seen.
void See(AIUnit& u, AIUnit& other) { u.ai.Perception().Seen().emplace_back(&other.sense); }

}  // namespace

// Two calls of Act near the point take 5 each, 1000 - 5 - 5 = 990. The cases at 21.0 and 24.9 lie
// 1 and 4.9 from x = 20, inside the limit of 5; the one at 26.0 lies 6 away and keeps its 1000.
TEST(SuspectionMotivation, LooksAroundTheDangerAndLosesFivePerStepNearIt) {
    struct Case {
        float unitX;  // the danger point is at x = 20
        int32_t after;
    };
    // Within 5 of the point the suspicion wears off; farther it holds.
    const Case cases[] = {{21.0f, 990}, {24.9f, 990}, {26.0f, 1000}};
    for (const Case& c : cases) {
        AIField field;
        AIUnit& u = field.Add(1, 1, c.unitX, 20);
        u.ai.Perception().NoteDangerPoint(CVector(20, 20, 0), 1000, 0);
        CMotivationSuspection s;
        // The power has to be asked before Enter, because GetPower is where the motivation takes
        // the danger point over from the perception record.
        ASSERT_EQ(s.GetPower(u.ai), 1000);
        s.Enter(u.ai);
        EXPECT_TRUE(u.owner.combatPosture);
        EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kLookOrder);
        EXPECT_FLOAT_EQ(u.ai.GetOrderPoint().x, 20.0f);
        s.Act(u.ai);
        s.Act(u.ai);
        EXPECT_EQ(s.level, c.after) << c.unitX;
        EXPECT_EQ(s.GetPower(u.ai), c.after) << "the lower of its own and the danger level";
        s.Leave(u.ai);
        EXPECT_FALSE(u.owner.combatPosture);
        // The list is compared as a whole, so entering and leaving account for both requests and
        // the two calls of Act may add none.
        EXPECT_EQ(u.owner.alertRequests, (std::vector<int32_t>{5, 3}));
    }
}

// The motivation holds 1000 at x = 20 when the new danger of 400 at x = 30 arrives. GetPower must
// give up the stored level together with the stored point; keeping the higher level would carry an
// old suspicion over to a new place.
TEST(SuspectionMotivation, ANewDangerPointReplacesEvenALowerLevel) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CMotivationSuspection s;
    u.ai.Perception().NoteDangerPoint(CVector(20, 20, 0), 1000, -2);
    ASSERT_EQ(s.GetPower(u.ai), 1000);
    // Calming between the two dangers keeps the test independent of how the record weighs a second
    // danger against one it still holds.
    u.ai.Perception().CalmDanger();
    u.ai.Perception().NoteDangerPoint(CVector(30, 20, 0), 400, -2);
    EXPECT_EQ(s.GetPower(u.ai), 400);
    EXPECT_FLOAT_EQ(s.point.x, 30.0f);
    EXPECT_FLOAT_EQ(s.point.z, 0.0f);
}

// The grudge is built up and ended through GetPower: it takes the attacker as target only if that
// unit is an enemy, and drops the target once it is dead. Players 1 and 2 are enemies through the
// AIUnit constructor, and the friendly unit shares player 1.
TEST(AggressionMotivation, ARevengeStartsOnlyWithAnEnemysBlow) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& friendly = field.Add(2, 1, 11, 10);
    AIUnit& enemy = field.Add(3, 2, 12, 10);
    // The test never deletes the motivation after handing it to the unit AI; it keeps the pointer
    // only to look at the target and the choice.
    auto* revenge = new CMotivationAggression(true);
    u.ai.AddMotivation(revenge);
    EXPECT_EQ(revenge->GetPower(u.ai), -1000) << "no attacker, no target";
    u.ai.OnAttacked(&friendly);
    EXPECT_EQ(revenge->GetPower(u.ai), -1000) << "an ally's blow starts no grudge";
    EXPECT_EQ(revenge->target, nullptr);
    // A whole step with -1000 as the only power on offer must leave the unit without a current
    // motivation.
    u.ai.Step();
    EXPECT_EQ(u.ai.GetCurrentKind(), CMotivation::kNone);

    u.ai.OnAttacked(&enemy);
    See(u, enemy);
    EXPECT_EQ(revenge->GetPower(u.ai), 10000);
    EXPECT_EQ(revenge->target, &enemy);
    EXPECT_EQ(revenge->choice, (CAttackChoice{-1, &enemy.sense}));
    // The grudge lasts after the attacker field is cleared, until the target dies.
    u.ai.Step();
    EXPECT_EQ(u.ai.GetCurrentKind(), CMotivation::kAggression);
    EXPECT_EQ(u.ai.GetAggressionTarget(), &enemy);
    ASSERT_FALSE(u.owner.attacks.empty());
    EXPECT_EQ(u.owner.attacks.back().target, &enemy);
    // No step and no Leave follow here, so it is GetPower itself that lets go of the dead target.
    enemy.sense.dead = true;
    EXPECT_EQ(revenge->GetPower(u.ai), -1000);
    EXPECT_EQ(revenge->target, nullptr);
}

// Leave looks at the target as it is at that moment: alive, the danger stays at 500; dead, it
// falls to 0. The target is released and the combat posture ends in both cases.
TEST(AggressionMotivation, LeavingAfterTheTargetDiedEndsTheDanger) {
    struct Case {
        bool targetDead;
        int32_t dangerAfter;
    };
    for (const Case& c : {Case{false, 500}, Case{true, 0}}) {
        AIField field;
        AIUnit& u = field.Add(1, 1, 10, 10);
        AIUnit& enemy = field.Add(2, 2, 12, 10);
        CMotivationAggression aggression(false);
        // The target is put in by hand because GetPower, which would choose one, is not called in
        // this test.
        motivation_io::Hold(aggression.target, &enemy);
        u.ai.Perception().NoteDangerPoint(CVector(12, 10, 0), 500, -2);
        aggression.Enter(u.ai);
        EXPECT_TRUE(u.owner.combatPosture);
        // The death falls between Enter and Leave, so the motivation can't have known of it when
        // it began.
        enemy.sense.dead = c.targetDead;
        aggression.Leave(u.ai);
        EXPECT_EQ(u.ai.Perception().GetDangerLevel(), c.dangerAfter) << c.targetDead;
        EXPECT_EQ(aggression.target, nullptr);
        EXPECT_FALSE(u.owner.combatPosture);
        EXPECT_EQ(u.owner.alertRequests, (std::vector<int32_t>{6, 4}));
    }
}

// The watcher works on the perception record without ever becoming the current motivation. Of two
// corpses in the queue, the first turns into a danger at x = 20 and the second, at x = 30, is
// dropped in the same step.
TEST(CorpseWatcherMotivation, NeverCurrentAndOneCorpseAStep) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& first = field.Add(2, 1, 20, 10);
    AIUnit& second = field.Add(3, 1, 30, 10);
    first.sense.dead = second.sense.dead = true;
    u.ai.AddMotivation(new CMotivationCorpseWatcher());
    u.ai.Perception().AllyCorpses().emplace_back(&first.sense);
    u.ai.Perception().AllyCorpses().emplace_back(&second.sense);
    u.ai.Step();
    EXPECT_EQ(u.ai.GetCurrentKind(), CMotivation::kNone);
    EXPECT_FLOAT_EQ(u.ai.Perception().GetDangerX(), 20.0f);
    EXPECT_EQ(u.ai.Perception().GetDangerLevel(), 800);
    EXPECT_EQ(u.ai.Perception().GetDangerChange(), -3);
    EXPECT_TRUE(u.ai.Perception().AllyCorpses().empty()) << "the rest of the queue is dropped";
}

// A ranged unit gets 15000 when an enemy is close enough to retreat from, otherwise 3000 for
// merely seeing one. The limit is 7, shrinking to 4 while aggression is current, so an enemy at 5
// counts only for a unit that isn't fighting.
TEST(FearMotivation, RangedRetreatAndSeenEnemies) {
    struct Case {
        const char* what;
        float enemyDistance;
        bool aggressionCurrent;
        bool spellInSlot0;
        int32_t power;
    };
    const Case cases[] = {
        {"archer, enemy at 6 within RangedAttackDist 7", 6.0f, false, false, 15000},
        {"enemy at 5 beyond RangedRunDist 4 while fighting", 5.0f, true, false, 3000},
        {"enemy at 3 within RangedRunDist 4 while fighting", 3.0f, true, false, 15000},
        {"a spell in slot 0 keeps the unit from retreating", 6.0f, false, true, 3000},
        {"enemy beyond RangedAttackDist", 8.0f, false, false, 3000},
    };
    for (const Case& c : cases) {
        AIField field;
        AIUnit& u = field.Add(1, 1, 20, 20);
        AIUnit& enemy = field.Add(2, 2, 20 + c.enemyDistance, 20);
        // The case at distance 3 depends on this height: in space the enemy would be sqrt(9 + 9) =
        // 4.24 away, beyond the limit of 4, and the retreat would not start.
        enemy.sense.position.z = 3.0f;  // the retreat measures planar distances
        u.owner.ranged = true;
        // An entry with default values is enough, since the fake part reports a spell for a slot
        // as soon as the map has that key.
        if (c.spellInSlot0) u.owner.spells[0] = SSpellOptionInfo{};
        See(u, enemy);
        if (c.aggressionCurrent) {
            // Its fixed power of 500 is there only to make aggression the current kind in the step
            // below.
            auto* fight = new PowerMotivation(CMotivation::kAggression, 500);
            u.ai.AddMotivation(fight);
        }
        // The step must come before the power is asked: it settles whether an enemy is seen and
        // which motivation is current, and both asserts check this.
        u.ai.Step();
        ASSERT_TRUE(u.ai.IsEnemySeen());
        ASSERT_EQ(u.ai.GetCurrentKind(), c.aggressionCurrent ? CMotivation::kAggression : CMotivation::kNone);
        u.owner.currentKind = IUnitAIOwner::kMove;
        // This fear was never added to the unit AI, so the step can't have chosen or changed it.
        CMotivationFear fear;
        EXPECT_EQ(fear.GetPower(u.ai), c.power) << c.what;
    }
}

// A danger counts when it lies inside the fear radius or when this very fear is already current,
// and its level must be above 50 in both cases.
TEST(FearMotivation, ADangerNearbyOrWhileCurrent) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 20, 20);
    auto* fear = new CMotivationFear();
    u.ai.AddMotivation(fear);
    // A danger inside the fear radius makes the fear current.
    u.ai.Perception().NoteDangerPoint(CVector(22, 20, 0), 300, 0);
    u.ai.Step();
    ASSERT_EQ(u.ai.GetCurrentKind(), CMotivation::kFear);
    // Far away the danger still frightens a current fear: 300 / 6.
    u.ai.Perception().CalmDanger();
    u.ai.Perception().NoteDangerPoint(CVector(60, 20, 0), 300, 0);
    EXPECT_EQ(fear->GetPower(u.ai), 50);

    // The unit's current kind is still fear, yet this second object gets -1000, so being current
    // is a matter of the object and not of its kind.
    CMotivationFear other;
    EXPECT_EQ(other.GetPower(u.ai), -1000) << "not current and the danger outside the radius";
    u.ai.Perception().CalmDanger();
    u.ai.Perception().NoteDangerPoint(CVector(60, 20, 0), 50, 0);
    EXPECT_EQ(fear->GetPower(u.ai), -1000) << "a danger of 50 or less frightens nobody";
}

// The power is a sixth of the danger level, 900 / 6 = 150. Act doubles the flee distance, 3 to 6,
// and each GetPower moves it a third of the way back to 3: (2 x 6 + 3) / 3 = 5, then (2 x 5 + 3) /
// 3 = 13 / 3. Asking for the power therefore changes state, and an extra call would upset these
// numbers.
TEST(FearMotivation, FleeDistanceDoublesWithAFlightAndRelaxesTowardThree) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 30, 30);
    CMotivationFear fear;
    u.ai.Perception().NoteDangerPoint(CVector(32, 30, 0), 900, 0);
    EXPECT_EQ(fear.GetPower(u.ai), 150);
    EXPECT_FLOAT_EQ(fear.fleeDistance, 3.0f);
    fear.Act(u.ai);
    ASSERT_EQ(u.owner.moves.size(), 1u) << "the unit flees";
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kMoveOrder);
    EXPECT_LT(u.owner.moves[0].x, 30.0f - 5.0f + 3.0f + 0.001f) << "away from the danger";
    EXPECT_FLOAT_EQ(fear.fleeDistance, 6.0f);
    fear.GetPower(u.ai);
    EXPECT_FLOAT_EQ(fear.fleeDistance, 5.0f);
    fear.GetPower(u.ai);
    EXPECT_NEAR(fear.fleeDistance, 13.0f / 3.0f, 1e-5f);
}

// Doubling 100 would give 200, but the flee distance comes out as 5, five times the fear radius of
// 1. The goal stays within half of that, 2.5, on each axis. Ten fresh fields give the scatter
// several chances to break the bound.
TEST(FearMotivation, AFlightScattersByAtMostTwoAndAHalfFearRadii) {
    for (int i = 0; i < 10; ++i) {
        AIField field;
        AIUnit& u = field.Add(1, 1, 30, 30);
        CMotivationFear fear;
        fear.fearRadius = 1.0f;
        fear.fleeDistance = 100.0f;
        // The danger lies exactly on the unit, so no direction leads away from it.
        u.ai.Perception().NoteDangerPoint(CVector(30, 30, 0), 900, 0);
        fear.Act(u.ai);
        EXPECT_FLOAT_EQ(fear.fleeDistance, 5.0f);
        ASSERT_EQ(u.owner.moves.size(), 1u);
        EXPECT_LE(std::fabs(u.owner.moves[0].x - 30.0f), 2.5f);
        EXPECT_LE(std::fabs(u.owner.moves[0].y - 30.0f), 2.5f);
    }
}

// Newer versions add their fields at the end, so the first bytes of a full record serve as an
// older one. All 33 bytes hold two floats, the shelter, the coward byte and three retreat floats;
// version 100 stops after the coward byte at 21, version 80 before it at 20. A field that isn't
// stored keeps its default.
TEST(FearMotivation, StoredFieldsByVersion) {
    CMotivationFear fear(true);
    fear.fearRadius = 12.0f;
    fear.fleeDistance = 4.0f;
    fear.shelter = CVector(1, 2, 3);
    fear.retreatX = 7.0f;
    fear.retreatY = 8.0f;
    fear.retreatFlag = 1.0f;
    CMemoryStream s;
    fear.Write(s);
    ASSERT_EQ(s.GetSize(), 4 + 4 + 12 + 1 + 12);
    struct Case {
        int32_t version;
        int32_t bytes;
        uint8_t coward;
        float retreatFlag;
    };
    for (const Case& c : {Case{116, 33, 1, 1.0f}, Case{100, 21, 1, 0.0f}, Case{80, 20, 0, 0.0f}}) {
        CMemoryStream in;
        in.SetVersion(c.version);
        in.Write(s.GetData(), c.bytes);
        // Writing left the position at the end; Read has to start from the first byte.
        in.Seek(0);
        CMotivationFear back;
        ASSERT_TRUE(back.Read(in, {})) << c.version;
        // Nothing may remain: a reader that took the wrong layout for the version would stop early
        // or run out of data.
        EXPECT_EQ(in.GetRemaining(), 0);
        EXPECT_FLOAT_EQ(back.fearRadius, 12.0f);
        EXPECT_FLOAT_EQ(back.shelter.z, 3.0f);
        EXPECT_EQ(back.coward, c.coward) << c.version;
        EXPECT_FLOAT_EQ(back.retreatFlag, c.retreatFlag) << c.version;
    }
}
