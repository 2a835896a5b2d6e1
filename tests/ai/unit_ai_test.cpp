// The unit AI: motivation choice and list, alarms and setups, orders and
// their upkeep, the look-around planner and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/memory_stream.h"
#include "unit_ai_support.h"

using namespace unit_ai_test;

namespace {

// Runs CUnitAI inside an AIField, whose units pair the AI with a recording owner and a sense
// record. A test sets up motivations, orders or perception, advances the unit with Step() or a
// single upkeep call, then checks the AI's getters and what the owner recorded. PowerMotivation
// stands in for real motivations: it has a settable power and counts its enters, leaves and acts,
// and AddPower hands it to the AI while the test keeps a plain pointer. The stored-form tests fill
// a unit, write it through Saved and read the bytes into another unit, whole, cut short or
// altered.
PowerMotivation* AddPower(CUnitAI& ai, int32_t kind, int32_t power) {
    auto* m = new PowerMotivation(kind, power);
    ai.AddMotivation(m);
    return m;
}

}  // namespace

// ------------------------------------------------------------------ choice

TEST(UnitAIChoice, PowersDecideAndTheCurrentKeepsItsPlace) {
    struct Case {
        const char* what;
        int32_t first, second;
        // The second's power after the first became current (0: unchanged).
        int32_t secondLater;
        int32_t expectFirst;  // the kind current at the end
    };
    // A challenger needs more than 100 above the current power to take over. With kind 3 current
    // at 60, a later 160 is exactly 60 + 100 and changes nothing, while 161 makes kind 4 current.
    // The first two rows have no current motivation yet, so there the plain higher power wins, and
    // list order settles a tie.
    const Case cases[] = {
        {"equal powers: the earlier wins", 50, 50, 0, 3},
        {"a stronger later one wins", 50, 60, 0, 4},
        {"the current wins a tie", 60, 50, 60, 3},
        {"the current wins against +100", 60, 50, 160, 3},
        {"+101 takes over", 60, 50, 161, 4},
    };
    for (const Case& c : cases) {
        AIField field;
        AIUnit& u = field.Add(1, 1, 10, 10);
        PowerMotivation* a = AddPower(u.ai, 3, c.first);
        PowerMotivation* b = AddPower(u.ai, 4, c.second);
        u.ai.Step();
        if (c.secondLater) {
            // Kind 3 must already hold the place before the power changes. Otherwise the second
            // step would test a first choice, where the margin of 100 plays no part.
            ASSERT_EQ(u.ai.GetCurrentKind(), 3) << c.what;
            b->power = c.secondLater;
            u.ai.Step();
        }
        EXPECT_EQ(u.ai.GetCurrentKind(), c.expectFirst) << c.what;
        (void)a;
    }
}

// A unit held by a talk keeps its motivations but they neither act nor
// give orders until it is let go.
TEST(UnitAIChoice, AHeldUnitsMotivationsRestUntilItIsLetGo) {
    AIField field;
    AIUnit& u = field.Add(7, 1, 10, 10);
    PowerMotivation* a = AddPower(u.ai, 3, 50);
    u.ai.SetHeld(true);
    u.ai.Step();
    u.ai.Step();
    EXPECT_EQ(a->enters, 0);
    EXPECT_EQ(a->acts, 0);
    // A held unit is not even told to idle, unlike a free unit without a motivation, which is told
    // so on each step. The two steps above show that the hold lasts until SetHeld(false) and is
    // not used up by a step.
    EXPECT_EQ(u.owner.idles, 0);
    u.ai.SetHeld(false);
    u.ai.Step();
    EXPECT_EQ(a->enters, 1);
    EXPECT_EQ(a->acts, 1);
}

TEST(UnitAIChoice, EnterLeaveActAndTheTraceLine) {
    AIField field;
    AIUnit& u = field.Add(7, 1, 10, 10);
    // Tracing has to be on before the first step, since the line is written when the motivation
    // changes.
    u.owner.tracing = true;
    PowerMotivation* a = AddPower(u.ai, 3, 50);
    PowerMotivation* b = AddPower(u.ai, 4, 10);
    u.ai.Step();
    EXPECT_EQ(a->enters, 1);
    EXPECT_EQ(a->acts, 1);
    ASSERT_EQ(u.owner.traces.size(), 1u);
    // The text is compared letter for letter, including the spelling of the motivation's name. It
    // carries the unit's id (7) and the power that won (50), and the losing motivation leaves no
    // line.
    EXPECT_EQ(u.owner.traces[0], "Unit 7 new motivation Suspection with power of 50");
    // 500 is well over 50 + 100, so the next step switches: the old motivation is left once and
    // the new one entered once.
    b->power = 500;
    u.ai.Step();
    EXPECT_EQ(a->leaves, 1);
    EXPECT_EQ(b->enters, 1);
    EXPECT_EQ(u.ai.GetCurrentKind(), 4);
}

TEST(UnitAIChoice, OnlyPowerOneLeavesNoMotivationAndClearsTheOrderEveryStep) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& other = field.Add(2, 1, 12, 10);
    // A power of 1 is too low to be chosen, so the unit stays at kNone although its list is not
    // empty.
    AddPower(u.ai, 3, 1);
    for (int step = 0; step < 3; ++step) {
        // The follow order is given again in every round because the step before has cleared it.
        // This shows that the clearing happens on each step without a motivation, not just when
        // one is lost. The three rounds also give three idles, one per step.
        u.ai.OrderFollow(&other);
        u.ai.Step();
        EXPECT_EQ(u.ai.GetCurrentKind(), CMotivation::kNone);
        EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
        EXPECT_EQ(u.ai.GetOrderObject(), nullptr);
    }
    EXPECT_EQ(u.owner.idles, 3);
}

// ------------------------------------------------------------------ list

TEST(UnitAIMotivations, OnePlaceKindAndOneOfEachKind) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    u.ai.AddMotivation(new CMotivationGuard(CVector(1, 1, 0), 5.0f, 1.0f));
    u.ai.AddMotivation(new CMotivationAggression(false));
    // The patrol replaces the guard, as both tie the unit to a place and it can have one such
    // kind. The second aggression likewise replaces the first, so four additions leave two
    // entries, and the aggression found is the later object, not the earlier one.
    u.ai.AddMotivation(new CMotivationPatrol());
    auto* second = new CMotivationAggression(true);
    u.ai.AddMotivation(second);
    ASSERT_EQ(u.ai.Motivations().size(), 2u);
    EXPECT_EQ(u.ai.Motivations()[0]->GetKind(), CMotivation::kPatrol);
    EXPECT_EQ(u.ai.Motivations()[1], second);
    EXPECT_EQ(u.ai.FindMotivation(CMotivation::kGuard), nullptr);
}

TEST(UnitAIMotivations, RemovingTheCurrentKindLeavesNoneUntilTheNextChoice) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    PowerMotivation* a = AddPower(u.ai, 3, 50);
    AddPower(u.ai, 4, 20);
    u.ai.Step();
    ASSERT_EQ(u.ai.GetCurrentKind(), 3);
    // The list gives up its reference on removal, so the test takes one of its own to look at the
    // motivation afterwards. The count of 1 below is that reference. After the Release the pointer
    // must not be used.
    a->AddRef();
    u.ai.RemoveMotivations(3);
    EXPECT_EQ(u.ai.GetCurrentKind(), CMotivation::kNone);
    // Removing the current motivation does not call its leave. Cleanup that a motivation does on
    // leaving therefore does not run on this path.
    EXPECT_EQ(a->leaves, 0);
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Release();
    // With no current motivation there is no margin to beat, so a power of 20 is enough to be
    // chosen.
    u.ai.Step();
    EXPECT_EQ(u.ai.GetCurrentKind(), 4);
}

TEST(UnitAIMotivations, AggressionLevelsAddTheirSets) {
    struct Case {
        float level;
        std::vector<int32_t> kinds;
        bool revenge;
        bool coward;
    };
    // The kinds are listed in the order they must stand in the unit's list after the place kind.
    // Level 0 gives a coward and 1.2 the same set without cowardice; 2.0 puts kind 4 in front with
    // revenge and 2.6 keeps it without. Both 4.0 and -1.0 lie outside the levels that add
    // anything.
    const Case cases[] = {
        {0.0f, {7, 3, 5}, false, true},
        {1.2f, {7, 3, 5}, false, false},
        {2.0f, {4, 7, 3, 5}, true, false},
        {2.6f, {4, 7, 3, 5}, false, false},
        {4.0f, {}, false, false},
        {-1.0f, {}, false, false},
    };
    for (const Case& c : cases) {
        AIField field;
        AIUnit& u = field.Add(1, 1, 10, 10);
        u.ai.AddMotivation(new CMotivationSentry(CVector(1, 1, 0)));
        // This suspicion is there to be cleared. At level 4.0 only the sentry is expected to
        // remain, so applying a level drops the earlier reaction kinds even when it adds none, and
        // leaves the place kind alone.
        u.ai.AddMotivation(new CMotivationSuspection());
        u.ai.ApplyAggressionLevel(c.level);
        std::vector<int32_t> kinds;
        for (CMotivation* m : u.ai.Motivations()) kinds.push_back(m->GetKind());
        std::vector<int32_t> expected{CMotivation::kSentry};
        expected.insert(expected.end(), c.kinds.begin(), c.kinds.end());
        EXPECT_EQ(kinds, expected) << c.level;
        // The revenge and coward columns are compared only where the motivation exists. For rows
        // without one, the comparison of the kinds above is the whole check.
        if (auto* a = static_cast<CMotivationAggression*>(u.ai.FindMotivation(CMotivation::kAggression))) {
            EXPECT_EQ(a->revenge != 0, c.revenge) << c.level;
        }
        if (auto* f = static_cast<CMotivationFear*>(u.ai.FindMotivation(CMotivation::kFear))) {
            EXPECT_EQ(f->coward != 0, c.coward) << c.level;
        }
    }
}

// ------------------------------------------------------------------ alarms and setups

TEST(UnitAIAlarms, EachModeAlertsOnlyByItsCause) {
    struct Case {
        int32_t mode;
        bool bySight, byAttack, byMotivation;
    };
    const Case cases[] = {{0, true, false, false}, {1, false, true, false}, {2, true, false, true}};
    for (const Case& c : cases) {
        {
            // Each cause gets a field and a unit of its own. An alert already raised by one cause
            // would otherwise still be set when the next one is checked.
            AIField field;
            AIUnit& u = field.Add(1, 1, 10, 10);
            AIUnit& enemy = field.Add(2, 2, 12, 10);
            u.ai.SetAlarmMode(c.mode);
            // The enemy is put straight into the seen list, so the result does not depend on the
            // perception's own search. The enemy counts as seen in all three modes; the mode
            // decides only whether that alerts the unit.
            u.ai.Perception().Seen().emplace_back(&enemy.sense);
            u.ai.Step();
            EXPECT_EQ(u.ai.IsEnemySeen(), true);
            EXPECT_EQ(u.ai.IsAlerted(), c.bySight) << "sight, mode " << c.mode;
        }
        {
            AIField field;
            AIUnit& u = field.Add(1, 1, 10, 10);
            AIUnit& enemy = field.Add(2, 2, 12, 10);
            u.ai.SetAlarmMode(c.mode);
            // The alert from an attack is checked without a Step, so it has to be set inside
            // OnAttacked itself.
            u.ai.OnAttacked(&enemy);
            EXPECT_EQ(u.ai.IsAlerted(), c.byAttack) << "attack, mode " << c.mode;
        }
        for (int32_t kind : {3, 4, 5, 7}) {
            AIField field;
            AIUnit& u = field.Add(1, 1, 10, 10);
            u.ai.SetAlarmMode(c.mode);
            AddPower(u.ai, kind, 50);
            u.ai.Step();
            EXPECT_EQ(u.ai.IsAlerted(), c.byMotivation) << "motivation " << kind << ", mode " << c.mode;
        }
    }
}

TEST(UnitAIAlarms, TheAlarmIsRaisedOnTheDelaysLastStep) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    // Alarm 2 with a delay of 3: the first two steps raise nothing and the third raises it. The
    // five steps after that show it is raised once, although the unit stays alerted.
    u.ai.SetAlarm(2, 3);
    u.ai.SetAlerted(true);
    u.ai.Step();
    u.ai.Step();
    EXPECT_TRUE(u.owner.alarms.empty());
    u.ai.Step();
    ASSERT_EQ(u.owner.alarms.size(), 1u);
    EXPECT_EQ(u.owner.alarms[0].alarm, 2);
    EXPECT_FALSE(u.owner.alarms[0].forced);
    EXPECT_EQ(u.owner.alertRequests, std::vector<int32_t>{8});
    for (int i = 0; i < 5; ++i) u.ai.Step();
    EXPECT_EQ(u.owner.alarms.size(), 1u);

    AIUnit& quiet = field.Add(2, 1, 12, 10);
    // Alarm 0 means there is none to raise. The delay of 1 would otherwise let it go off on the
    // very first step.
    quiet.ai.SetAlarm(0, 1);
    quiet.ai.SetAlerted(true);
    quiet.ai.Step();
    EXPECT_TRUE(quiet.owner.alarms.empty());
}

TEST(UnitAISetups, SwitchingHonoursTheEnabledFieldAndTheArray) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    std::vector<CUnitAISetup> setups(3);
    setups[0].kind = CUnitAISetup::kSentry;
    // The first setup is marked as not enabled and is still applied, both by SetSetups and by a
    // later switch back to index 0. The same mark on index 2 stops the switch, so the field counts
    // only for the later setups.
    setups[0].enabled = 0;
    setups[1].kind = CUnitAISetup::kGuard;
    setups[1].enabled = 1;
    setups[2].kind = CUnitAISetup::kGuard;
    setups[2].enabled = 0;
    u.ai.SetSetups(setups);
    ASSERT_NE(u.ai.FindMotivation(CMotivation::kSentry), nullptr);

    u.ai.SwitchToSetup(1);
    EXPECT_NE(u.ai.FindMotivation(CMotivation::kGuard), nullptr);
    EXPECT_EQ(u.ai.GetSetupIndex(), 1);
    u.ai.SwitchToSetup(0);
    EXPECT_NE(u.ai.FindMotivation(CMotivation::kSentry), nullptr);
    EXPECT_EQ(u.ai.GetSetupIndex(), 0);
    // One request for each of the two switches. Applying the first setup through SetSetups made
    // none.
    EXPECT_EQ(u.owner.alertRequests, (std::vector<int32_t>{7, 7}));

    u.ai.SwitchToSetup(2);
    EXPECT_NE(u.ai.FindMotivation(CMotivation::kSentry), nullptr) << "a disabled setup is not applied";
    // The switch to a disabled setup still makes its request, though the motivations stay as they
    // were. An index outside the array, 9 or -1, returns before that, so the count stays at 3
    // below.
    EXPECT_EQ(u.owner.alertRequests.size(), 3u);
    u.ai.SwitchToSetup(9);
    u.ai.SwitchToSetup(-1);
    EXPECT_EQ(u.owner.alertRequests.size(), 3u);
}

TEST(UnitAISetups, ApplyingASetupFillsTheMotivationsAndTheAlarm) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CUnitAISetup patrol;
    patrol.kind = CUnitAISetup::kPatrol;
    patrol.looped = 0;
    patrol.reaction = 3;
    patrol.alarmId = 4;
    // A delay of 0 is raised to 1 when the setup is applied, as checked below.
    patrol.alarmDelay = 0;
    patrol.flags = CUnitAISetup::kFlagActivate;
    // The default value is a marker, not a radius to use: applying the setup puts the general
    // radius from the AI parameters in its place.
    patrol.callForHelpRadius = g_AIParameters.callForHelpRadiusDefault;
    CSetupWaypoint a;
    a.position = CVector(1.2f, 2.9f, 0);
    CSetupLook look;
    look.x = 1.2f;
    // The look point has the waypoint's x and a larger y, so the direction is straight along +y,
    // which is the angle pi/2 expected below.
    look.y = 4.9f;
    look.wait = -5;
    look.restFlags = 3;
    a.looks.push_back(look);
    CSetupWaypoint b;
    b.position = CVector(6.0f, 2.0f, 0);
    patrol.waypoints = {a, b};
    u.ai.ApplySetup(patrol, 2);

    std::vector<int32_t> kinds;
    for (CMotivation* m : u.ai.Motivations()) kinds.push_back(m->GetKind());
    EXPECT_EQ(kinds, (std::vector<int32_t>{CMotivation::kPatrol, CMotivation::kCorpseWatcher, CMotivation::kFear}));
    auto* p = static_cast<CMotivationPatrol*>(u.ai.FindPatrolMotivation());
    // An unlooped route is stored as one round with the way back written out: a, b becomes a, b,
    // b, a, with x values 1.25, 6.25, 6.25, 1.25.
    ASSERT_EQ(p->points.size(), 4u) << "forth and back";
    // Waypoints are moved onto a half-unit grid with an offset of a quarter. The values here fit
    // rounding to the nearest half and adding 0.25: 1.2 gives 1.0 and then 1.25, 2.9 gives 3.0 and
    // then 3.25, and 6.0 gives 6.25.
    EXPECT_FLOAT_EQ(p->points[0].point.x, 1.25f);
    EXPECT_FLOAT_EQ(p->points[0].point.y, 3.25f);
    EXPECT_FLOAT_EQ(p->points[1].point.x, 6.25f);
    EXPECT_FLOAT_EQ(p->points[2].point.x, 6.25f);
    EXPECT_FLOAT_EQ(p->points[3].point.x, 1.25f);
    ASSERT_EQ(p->points[0].steps.size(), 1u);
    EXPECT_FLOAT_EQ(p->points[0].steps[0].angle, static_cast<float>(M_PI / 2));
    // A negative wait passes through unchanged, while the rest flags 3 come out as a plain 1.
    EXPECT_FLOAT_EQ(p->points[0].steps[0].wait, -5.0f);
    EXPECT_EQ(p->points[0].steps[0].rest, 1);
    EXPECT_TRUE(static_cast<CMotivationFear*>(u.ai.FindMotivation(CMotivation::kFear))->coward);
    EXPECT_EQ(u.ai.GetAlarmToRaise(), 4);
    EXPECT_EQ(u.ai.GetAlarmDelay(), 1);
    EXPECT_EQ(u.ai.GetSetupIndex(), 2);
    EXPECT_EQ(u.owner.activations, 1);
    EXPECT_FLOAT_EQ(u.ai.GetCallForHelpRadius(), g_AIParameters.callForHelpRadius);
}

TEST(UnitAIHelp, ACallReachesOnlyAlliesInsideTheRadius) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 20, 20);
    AIUnit& near = field.Add(2, 1, 24, 20);
    AIUnit& far = field.Add(3, 1, 40, 20);
    AIUnit& enemy = field.Add(4, 2, 22, 20);
    u.ai.SetCallForHelpRadius(10.0f);
    // The help call goes out inside OnAttacked. The ally 4 away hears it as a delayed sound at the
    // attacker's place (x 22, not the caller's 20), the one 20 away is beyond the radius of 10,
    // and neither the enemy nor the caller gets it.
    u.ai.OnAttacked(&enemy);
    ASSERT_EQ(near.ai.Perception().DelayedSounds().size(), 1u);
    EXPECT_EQ(near.ai.Perception().DelayedSounds()[0].delay, CUnitAI::kHelpCallDelay);
    EXPECT_FLOAT_EQ(near.ai.Perception().DelayedSounds()[0].x, 22.0f);
    EXPECT_EQ(near.ai.Perception().DelayedSounds()[0].text, "");
    EXPECT_TRUE(far.ai.Perception().DelayedSounds().empty());
    EXPECT_TRUE(enemy.ai.Perception().DelayedSounds().empty());
    EXPECT_TRUE(u.ai.Perception().DelayedSounds().empty());
    EXPECT_EQ(u.ai.GetAttacker(), &enemy);
    u.ai.Step();
    // The attacker is remembered only until the next step, so code that reacts to it has to run
    // before or within that step.
    EXPECT_EQ(u.ai.GetAttacker(), nullptr);

    // An allied attacker calls nobody.
    AIUnit& friendly = field.Add(5, 1, 21, 20);
    u.ai.OnAttacked(&friendly);
    EXPECT_EQ(near.ai.Perception().DelayedSounds().size(), 1u);
}

// ------------------------------------------------------------------ orders

TEST(UnitAIOrders, ALookSequenceWalksTurnsWaitsAndEnds) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CLookPlan plan;
    plan.point = CVector(10, 10, 0);
    plan.steps.push_back({0.0f, 0, 0.0f, 0});
    // The walk is ordered even though the unit already stands on the point, so the sequence always
    // begins by waiting for a move to finish.
    u.ai.OrderLookSequence(plan);
    ASSERT_EQ(u.owner.moves.size(), 1u);
    u.ai.UpdateLookSequence();
    EXPECT_EQ(u.ai.GetOrderClock(), CUnitAI::kClockIdle) << "the walk is still queued";
    // Changing the queued kind makes the action look finished. The first time this ends the walk
    // and starts the turn, the second time it ends the turn and starts the wait.
    u.owner.queuedKind = 9;
    u.ai.UpdateLookSequence();
    EXPECT_EQ(u.ai.GetOrderClock(), CUnitAI::kClockTurning);
    ASSERT_EQ(u.owner.turns.size(), 1u);
    u.owner.queuedKind = 9;
    u.ai.UpdateLookSequence();
    EXPECT_EQ(u.ai.GetOrderClock(), u.owner.now) << "wait 0: the clock is the tick";
    // The wait is over only when the tick has passed the stored clock, so even a wait of 0 lasts
    // until the next tick. The clock then goes back to idle with the order still in place, and one
    // more update finds no step left and ends it.
    u.owner.now++;
    u.ai.UpdateLookSequence();
    EXPECT_EQ(u.ai.GetOrderClock(), CUnitAI::kClockIdle);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kLookOrder);
    u.ai.UpdateLookSequence();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
}

TEST(UnitAIOrders, ALookSequenceWithoutStepsEndsAfterTheWalk) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CLookPlan plan;
    plan.point = CVector(10, 10, 0);
    u.ai.OrderLookSequence(plan);
    u.owner.queuedKind = 9;
    u.ai.UpdateLookSequence();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
}

TEST(UnitAIOrders, AFailedWalkAwayFromThePointEndsWithoutLooking) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CLookPlan plan;
    plan.point = CVector(20, 10, 0);
    plan.steps.push_back({0.0f, 0, 10.0f, 0});
    u.ai.OrderLookSequence(plan);
    u.owner.queuedKind = 9;
    // The unit still stands at x 10 with the point at x 20, so the failure means it never arrived.
    // The one planned step is dropped rather than carried out in the wrong place.
    u.owner.actionFailed = true;
    u.ai.UpdateLookSequence();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
    EXPECT_TRUE(u.owner.turns.empty());
}

TEST(UnitAIOrders, CastsThroughScrollSlotsLeaveTheOrderMode) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& t = field.Add(2, 2, 12, 10);
    // Slot 6 is a scroll slot: the cast reaches the owner, but no cast order is set, and the order
    // clock holds the slot number. Slot 2 below is an ordinary one and sets kCastOrder. Both casts
    // are recorded, hence two.
    u.owner.scrollSlots = {6};
    u.ai.OrderCastAt(6, &t, 0);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
    EXPECT_EQ(u.ai.GetOrderClock(), 6);
    u.ai.OrderCastAtPoint(2, CVector(1, 1, 0), 0);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kCastOrder);
    EXPECT_EQ(u.owner.casts.size(), 2u);
}

TEST(UnitAIOrders, AFailedCastIgnoresItsTarget) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& t = field.Add(2, 2, 12, 10);
    // The unit needs a current motivation here. A step without one clears the order anyway, and
    // the test could not tell that from the handling of the failed cast.
    AddPower(u.ai, 3, 50);
    u.ai.Step();
    u.ai.OrderCastAt(1, &t, 0);
    u.owner.actionFailed = true;
    u.ai.Step();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
    EXPECT_TRUE(u.ai.Perception().IsIgnored(t.sense));
}

TEST(UnitAIOrders, AttackNoticesAndTheAttackUpkeep) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& t = field.Add(2, 2, 12, 10);
    u.ai.OrderAttack(&t);
    ASSERT_EQ(u.owner.attacks.size(), 1u);
    // The notice is 28 for an ordinary unit and 255 once the owner is a player, as the second
    // order shows.
    EXPECT_EQ(u.owner.attacks[0].notice, 28);
    EXPECT_EQ(u.owner.attacks[0].part, IUnitAIOwner::kAnyPart);
    u.owner.player = true;
    u.ai.OrderAttack(&t);
    EXPECT_EQ(u.owner.attacks[1].notice, 255);

    // A player's unit keeps attacking while the action lasts; a dead target ends it.
    u.owner.currentKind = IUnitAIOwner::kAttack;
    // The owner must report an attack on this very target for the order to count as still running.
    // The target is not in the seen list at this point, so a player's attack does not depend on
    // perception.
    u.owner.currentTarget = &t;
    u.ai.UpdateAttackOrder();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kAttackOrder);
    t.sense.dead = true;
    u.ai.UpdateAttackOrder();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);

    // Without a player the target must be known; the danger point is noted.
    t.sense.dead = false;
    u.owner.player = false;
    u.ai.OrderAttack(&t);
    u.ai.UpdateAttackOrder();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder) << "an unknown target";
    // Being in the seen list is enough to make the target known. The same order that ended at once
    // above now survives its upkeep and sets the danger level to 1000.
    u.ai.Perception().Seen().emplace_back(&t.sense);
    u.ai.OrderAttack(&t);
    u.ai.UpdateAttackOrder();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kAttackOrder);
    EXPECT_EQ(u.ai.Perception().GetDangerLevel(), 1000);
}

TEST(UnitAIOrders, AFollowerStandsNearAndWalksWhenFar) {
    struct Case {
        float distance;
        bool idles;
        bool walks;
    };
    // Three bands of distance: at 1.5 the follower idles, at 3.0 it does neither, and at 5.0 it
    // walks. The middle band keeps it from switching back and forth between standing and walking
    // at a single limit.
    const Case cases[] = {{1.5f, true, false}, {3.0f, false, false}, {5.0f, false, true}};
    for (const Case& c : cases) {
        AIField field;
        AIUnit& u = field.Add(1, 1, 10, 10);
        AIUnit& leader = field.Add(2, 1, 10 + c.distance, 10);
        u.ai.OrderFollow(&leader);
        // Several updates are needed because walking is paced by the follow counter, which is
        // expected back at 0 after the ninth call.
        for (int i = 0; i < 9; ++i) u.ai.UpdateFollowOrder();
        EXPECT_EQ(u.owner.idles > 0, c.idles) << c.distance;
        EXPECT_EQ(!u.owner.moves.empty(), c.walks) << c.distance;
        if (c.walks) {
            EXPECT_EQ(u.ai.FollowCounter(), 0);
        }
    }
}

TEST(UnitAIOrders, ALostLeaderEndsTheFollowOrder) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& leader = field.Add(2, 1, 15, 10);
    u.ai.OrderFollow(&leader);
    EXPECT_EQ(u.ai.GetLeader(), &leader);
    leader.sense.dead = true;
    u.ai.UpdateFollowOrder();
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
    EXPECT_EQ(u.ai.GetOrderObject(), nullptr);
}

TEST(UnitAIOrders, LookAroundPlansByModelAndPosture) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    // The planner's step count and waits are not fixed, so the test checks bounds and repeats the
    // plan twenty times. For the wolf model these are 1 to 4 steps, each waiting at least 15 / 4 =
    // 3.75 and less than 15.
    for (int i = 0; i < 20; ++i) {
        CLookPlan plan;
        plan.point = CVector(10, 10, 0);
        u.owner.model = "unhuman_wolf";
        u.ai.PlanLookAround(plan, CVector(), 1.0f, true);
        ASSERT_GE(plan.steps.size(), 1u);
        ASSERT_LE(plan.steps.size(), 4u);
        for (const CLookStep& s : plan.steps) {
            EXPECT_EQ(s.rest, 0);
            EXPECT_GE(s.wait, 15.0f / 4.0f);
            EXPECT_LT(s.wait, 15.0f);
        }
        u.owner.model = "human";
        // The same plan is used again while it still holds at least one step. Finding exactly one
        // step afterwards shows that the planner replaces the old steps instead of adding to them.
        u.ai.PlanLookAround(plan, CVector(), 1.0f, true);
        ASSERT_EQ(plan.steps.size(), 1u);
        EXPECT_EQ(plan.steps[0].rest, 1);
        EXPECT_LT(plan.steps[0].wait, 60.0f);
        u.owner.combatPosture = true;
        u.ai.PlanLookAround(plan, CVector(), -1.0f, true);
        for (const CLookStep& s : plan.steps) EXPECT_EQ(s.rest, 0);
        // The posture has to be reset, since the next round expects a resting step from the human
        // model again.
        u.owner.combatPosture = false;
    }
}

TEST(UnitAIOrders, HomeTrack) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    u.ai.SetHome(CVector(0, 0, 0), 35, 80);
    EXPECT_TRUE(u.ai.IsNearHomeTrack(CVector(2.9f, 0, 0), 3.0f));
    EXPECT_FALSE(u.ai.IsNearHomeTrack(CVector(3.0f, 0, 0), 3.0f)) << "strictly within";
    // Setting a second home keeps the first as the other end, so the track is now the segment from
    // x 0 to x 20. The point (10, 2.5) is 2.5 from it and counts, 3.5 does not. The point at x -4
    // lies on the same line but 4 beyond the end, so the distance is to the segment, not to the
    // endless line.
    u.ai.SetHome(CVector(20, 0, 0), 35, 80);
    EXPECT_TRUE(u.ai.IsNearHomeTrack(CVector(10, 2.5f, 0), 3.0f));
    EXPECT_FALSE(u.ai.IsNearHomeTrack(CVector(10, 3.5f, 0), 3.0f));
    EXPECT_FALSE(u.ai.IsNearHomeTrack(CVector(-4, 0, 0), 3.0f));
}

TEST(UnitAIOrders, WanderPicksAreRefusedNearAllies) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 20, 20);
    CVector out;
    // A radius of 0 picks the centre, where the unit itself stands.
    EXPECT_FALSE(u.ai.PickWanderPoint(CVector(20, 20, 0), 0.0f, out));
    EXPECT_TRUE(u.ai.PickWanderPoint(CVector(30, 20, 0), 0.0f, out));
    EXPECT_FLOAT_EQ(out.x, 30.0f);
}

// ------------------------------------------------------------------ stored form

namespace {

// Setups are left out for streams older than the setups' reaction field, and
// so are the kinds whose stored fields differ in older versions (Guard, Fear,
// Player and Tamed).
void FillEveryKind(AIUnit& u, AIUnit& other, bool withSetups = true) {
    if (withSetups) {
        std::vector<CUnitAISetup> setups(2);
        setups[1].enabled = 1;
        u.ai.SetSetups(setups);
        u.ai.SwitchToSetup(1);
        // The place kinds replace each other, so of those added here and in the loop only the last
        // remains.
        u.ai.AddMotivation(new CMotivationGuard(CVector(1, 2, 0), 4.0f, 2.0f));
        for (int32_t kind : {3, 4, 5, 6, 7, 8, 1, 2, 10}) u.ai.AddMotivation(CMotivation::Create(kind));
    } else {
        for (int32_t kind : {3, 4, 5, 1, 2, 10}) u.ai.AddMotivation(CMotivation::Create(kind));
    }
    // The step picks the current motivation that gets stored. It comes before the order and the
    // alarm are set, because a step could advance or clear them.
    u.ai.Step();
    // Every kind with fields of its own gets values other than its defaults.
    if (auto* suspection = static_cast<CMotivationSuspection*>(u.ai.FindMotivation(CMotivation::kSuspection))) {
        suspection->point = CVector(9, 10, 0);
        suspection->level = 333;
    }
    if (auto* aggression = static_cast<CMotivationAggression*>(u.ai.FindMotivation(CMotivation::kAggression))) {
        motivation_io::Hold(aggression->target, &other);
        aggression->revenge = 1;
    }
    if (auto* follow = static_cast<CMotivationFollow*>(u.ai.FindMotivation(CMotivation::kFollow)))
        motivation_io::Hold(follow->leader, &other);
    for (int32_t kind : {CMotivation::kPlayer, CMotivation::kTamed})
        if (auto* player = static_cast<CMotivationPlayer*>(u.ai.FindMotivation(kind))) {
            player->HoldFollowTarget(&other);
            player->destination = CVector(11, 12, 1);
            // The two kinds share a class, so they get different move states. Mixing up their
            // records would show after reading.
            player->moveState = kind == CMotivation::kPlayer ? 1 : 2;
        }
    CLookPlan plan;
    plan.point = CVector(3, 4, 0);
    plan.steps.push_back({1.5f, 7, 20.0f, 1});
    u.ai.OrderLookSequence(plan);
    u.ai.SetOrderObject(&other);
    u.ai.SetHome(CVector(5, 6, 0), 35, 80);
    u.ai.SetAlarm(3, 12);
    u.ai.SetAlarmMode(2);
    u.ai.SetAlerted(true);
    // This replaces the fear made in the loop above, as a unit has one motivation of each kind,
    // and sets its coward field for the round trip.
    if (withSetups) u.ai.AddMotivation(new CMotivationFear(true));
    // The lists are emptied so that each holds exactly one record. The byte count of the attack
    // options in the older-version test relies on that.
    u.ai.AttackOptions().Clear();
    u.ai.AttackOptions().First().push_back({CAttackOption::kAreaSpell, 2, 9.0f, 1, 3.0f, 0, {0, 1, 2, 3, 4, 5, 6, 7}});
    u.ai.AttackOptions().Second().push_back({CAttackOption::kHealingSpell, 4, 5.0f, 0, 20.0f, 0, {}});
    u.ai.AttackOptions().SetBestAttackValue(9.1f);
}

CMemoryStream Saved(const CUnitAI& ai, int32_t version) {
    CMemoryStream s;
    // The version belongs to the stream and is set before writing; the reader takes it from the
    // same stream. The Seek(0) below returns the stream ready to be read from the start.
    s.SetVersion(version);
    ai.Write(s);
    s.Seek(0);
    return s;
}

}  // namespace

TEST(UnitAIStore, ARoundTripKeepsEveryField) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& other = field.Add(2, 2, 12, 10);
    FillEveryKind(u, other);
    CMemoryStream s = Saved(u.ai, 116);

    AIUnit& back = field.Add(3, 1, 10, 10);
    // Objects are stored by id and looked up again through these two functions when reading. Only
    // id 2 resolves, so a reference that comes back as the other unit was really stored and found.
    const auto objects = [&](int32_t id) -> CGameObject* { return id == 2 ? &other : nullptr; };
    const auto units = [&](int32_t id) -> ISenseUnit* { return id == 2 ? &other.sense : nullptr; };
    ASSERT_TRUE(back.ai.Read(s, objects, units));
    EXPECT_EQ(s.GetRemaining(), 0);

    std::vector<int32_t> a, b;
    for (CMotivation* m : u.ai.Motivations()) a.push_back(m->GetKind());
    for (CMotivation* m : back.ai.Motivations()) b.push_back(m->GetKind());
    EXPECT_EQ(a, b);
    EXPECT_EQ(back.ai.GetCurrentKind(), u.ai.GetCurrentKind());
    EXPECT_EQ(back.ai.GetOrderMode(), CUnitAI::kLookOrder);
    ASSERT_EQ(back.ai.LookSteps().size(), 1u);
    EXPECT_EQ(back.ai.LookSteps()[0].turn, 7);
    EXPECT_EQ(back.ai.LookSteps()[0].rest, 1);
    EXPECT_EQ(back.ai.GetOrderObject(), &other);
    EXPECT_EQ(back.ai.GetSetupIndex(), 1);
    EXPECT_EQ(back.ai.Setups().size(), 2u);
    EXPECT_EQ(back.ai.GetAlarmToRaise(), u.ai.GetAlarmToRaise());
    EXPECT_EQ(back.ai.GetAlarmDelay(), u.ai.GetAlarmDelay());
    EXPECT_FLOAT_EQ(back.ai.GetHome().x, 5.0f);
    EXPECT_FLOAT_EQ(back.ai.GetPursuitLimit(), 35.0f);
    ASSERT_EQ(back.ai.AttackOptions().First().size(), 1u);
    EXPECT_EQ(back.ai.AttackOptions().First()[0].damage[7], 7);
    EXPECT_EQ(back.ai.AttackOptions().Second()[0].kind, CAttackOption::kHealingSpell);
    EXPECT_FLOAT_EQ(back.ai.AttackOptions().GetBestAttackValue(), 9.1f);
    // The place kinds replace each other: their own round trips are with
    // the place motivations' tests.
    auto* follow = static_cast<CMotivationFollow*>(back.ai.FindMotivation(CMotivation::kFollow));
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->leader, &other);
    auto* suspection = static_cast<CMotivationSuspection*>(back.ai.FindMotivation(CMotivation::kSuspection));
    ASSERT_NE(suspection, nullptr);
    EXPECT_EQ(suspection->level, 333);
    EXPECT_FLOAT_EQ(suspection->point.y, 10.0f);
    auto* aggression = static_cast<CMotivationAggression*>(back.ai.FindMotivation(CMotivation::kAggression));
    ASSERT_NE(aggression, nullptr);
    EXPECT_EQ(aggression->target, &other);
    EXPECT_EQ(aggression->revenge, 1);
    auto* fear = static_cast<CMotivationFear*>(back.ai.FindMotivation(CMotivation::kFear));
    ASSERT_NE(fear, nullptr);
    EXPECT_EQ(fear->coward, 1);
    for (int32_t kind : {CMotivation::kPlayer, CMotivation::kTamed}) {
        auto* player = static_cast<CMotivationPlayer*>(back.ai.FindMotivation(kind));
        ASSERT_NE(player, nullptr) << kind;
        EXPECT_EQ(player->GetFollowTarget(), &other);
        EXPECT_FLOAT_EQ(player->destination.y, 12.0f);
        EXPECT_EQ(player->moveState, kind == CMotivation::kPlayer ? 1 : 2);
    }

    // Writing the restored unit again must give the same bytes. This covers stored fields that
    // have no check of their own above.
    CMemoryStream again = Saved(back.ai, 116);
    ASSERT_EQ(again.GetSize(), s.GetSize());
    EXPECT_EQ(0, std::memcmp(again.GetData(), s.GetData(), static_cast<size_t>(s.GetSize())));
}

TEST(UnitAIStore, OlderVersionsReadWhatTheyCarry) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& other = field.Add(2, 2, 12, 10);
    FillEveryKind(u, other, false);

    // Version 74 ends before the attack options: they stay as they were.
    CMemoryStream full = Saved(u.ai, 116);
    // Each list is a 4-byte count and one 40-byte record: six 4-byte fields and eight 2-byte
    // damages, 24 + 16. With the best value (4) and one closing byte the tail is 93 bytes. It must
    // change together with the record layout or the number of options in FillEveryKind.
    const int32_t optionsSize = 4 + 40 + 4 + 40 + 4 + 1;
    CMemoryStream v74;
    v74.SetVersion(74);
    v74.Write(full.GetData(), full.GetSize() - optionsSize);
    v74.Seek(0);
    AIUnit& a = field.Add(3, 1, 10, 10);
    // The unit starts with values of its own, so that leaving the options alone can be told apart
    // from clearing them.
    a.ai.AttackOptions().First().push_back({});
    a.ai.AttackOptions().SetBestAttackValue(4.0f);
    // No lookup functions are given although the record refers to another unit. Reading still
    // succeeds, so a reference that cannot be resolved is not an error.
    ASSERT_TRUE(a.ai.Read(v74, {}, {}));
    EXPECT_EQ(a.ai.AttackOptions().First().size(), 1u);
    EXPECT_FLOAT_EQ(a.ai.AttackOptions().GetBestAttackValue(), 4.0f);

    // Version 80: the first list in 24-byte records, best value 0.
    CMemoryStream v80;
    v80.SetVersion(80);
    v80.Write(full.GetData(), full.GetSize() - optionsSize);
    v80.WriteInt32(2);
    // Each record is a slot, one more 4-byte value and eight 2-byte damages, 4 + 4 + 16 = 24
    // bytes. Slot -1 is read as a weapon and slot 3 as a damage spell. The last damage of the
    // second record is 3 + 7 = 10.
    for (int32_t slot : {-1, 3}) {
        v80.WriteInt32(slot);
        v80.WriteInt32(0x7777);
        for (int16_t i = 0; i < 8; ++i) v80.WriteInt16(static_cast<int16_t>(slot + i));
    }
    v80.Seek(0);
    AIUnit& b = field.Add(4, 1, 10, 10);
    b.ai.AttackOptions().Second().push_back({});
    b.ai.AttackOptions().SetBestAttackValue(4.0f);
    ASSERT_TRUE(b.ai.Read(v80, {}, {}));
    const auto& first = b.ai.AttackOptions().First();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].kind, CAttackOption::kWeapon);
    EXPECT_EQ(first[1].kind, CAttackOption::kDamageSpell);
    EXPECT_EQ(first[1].slot, 3);
    EXPECT_FLOAT_EQ(first[1].range, 1.0f);
    EXPECT_EQ(first[1].damage[7], 10);
    // The second list is not part of this version and keeps the entry put in above, while the best
    // value is reset from 4 to 0.
    EXPECT_EQ(b.ai.AttackOptions().Second().size(), 1u);
    EXPECT_FLOAT_EQ(b.ai.AttackOptions().GetBestAttackValue(), 0.0f);
}

TEST(UnitAIStore, AnUnknownMotivationKindEndsTheRecordThere) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& other = field.Add(2, 2, 12, 10);
    u.ai.AddMotivation(new CMotivationSentry(CVector(1, 1, 0)));
    u.ai.AddMotivation(new CMotivationSuspection());
    CMemoryStream s = Saved(u.ai, 116);
    // The second motivation's kind follows the sentry's kind and post.
    // Order mode, point, no steps, clock, two objects, radius, limits and
    // mood, two homes, alarm mode, count, current index, the first kind and
    // the post.
    const int32_t kindAt = 4 + 12 + 4 + 4 + 8 + 4 + 12 + 24 + 4 + 4 + 4 + 4 + 12;
    uint8_t* data = s.GetData();
    ASSERT_EQ(data[kindAt], CMotivation::kSuspection);
    // Only the lowest byte of the stored kind is changed; the other bytes are zero for so small a
    // number, so the kind now reads as 9.
    data[kindAt] = 9;

    AIUnit& back = field.Add(3, 1, 10, 10);
    back.ai.SetAlarmDelay(77);
    // A refused record does not leave the unit as it was: the sentry read before the unknown kind
    // stays in the list. A caller that gets false has a partly filled unit.
    EXPECT_FALSE(back.ai.Read(s, {}, {}));
    ASSERT_EQ(back.ai.Motivations().size(), 1u);
    EXPECT_EQ(back.ai.Motivations()[0]->GetKind(), CMotivation::kSentry);
    EXPECT_EQ(back.ai.GetAlarmDelay(), 77) << "nothing after the unknown kind is read";
    (void)other;
}

TEST(UnitAIStore, TruncatedRecordsAreRefusedWithoutCrashing) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& other = field.Add(2, 2, 12, 10);
    FillEveryKind(u, other);
    CMemoryStream full = Saved(u.ai, 116);
    // Steps of 3 make the cuts fall at different places inside the 4-byte fields, not just between
    // them. The first cut is an empty stream, and no cut reaches the full size, so each one has to
    // be refused.
    for (int32_t cut = 0; cut < full.GetSize(); cut += 3) {
        CMemoryStream part;
        part.SetVersion(116);
        part.Write(full.GetData(), cut);
        part.Seek(0);
        // The ids start at 100 and grow with the cut, so they stay clear of units 1 and 2 and of
        // each other.
        AIUnit& back = field.Add(100 + cut, 1, 10, 10);
        EXPECT_FALSE(back.ai.Read(part, {}, {})) << cut;
    }
}
