/*
 * Checks what units hear, see and remember. Sounds and sight passes go through the field's senses
 * and end up in a unit's perception record, which the tests read back. A heard sound is first
 * queued there and takes effect when stepping the record has counted its delay down. Sight works
 * from a candidate list that is renewed when its countdown has run out, so tests set the countdown
 * to force or prevent a renewal. The record counts references on the units it names and must be
 * emptied before those units go.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/visibility_grid.h"
#include "core/memory_stream.h"
#include "sense_test_support.h"

using sense_test::FakeSenseUnit;
using sense_test::SenseField;

namespace {

// Player numbers: they are given to each unit and listed in the enemies set of the units hostile
// to that player.
constexpr int32_t kGuards = 1;
constexpr int32_t kIntruders = 2;
constexpr int32_t kNeutrals = 3;

// Copies the stream's content for comparison. An empty stream gives an empty vector without its
// data pointer being used.
std::vector<uint8_t> BytesOf(const CMemoryStream& s) {
    return s.GetSize() > 0 ? std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize()) : std::vector<uint8_t>{};
}

// A guard at (32, 40) looking along -y (the identity orientation) and an
// intruder it counts as an enemy; the intruder hears the guard's noises.
class UnitSensesTest : public ::testing::Test {
protected:
    UnitSensesTest() : guard(1, kGuards, 32.0f, 40.0f), intruder(2, kIntruders, 32.0f, 21.0f) {
        // Enmity is one-way, so both sides are set: the guard needs it for its enemy queries, the
        // intruder to hear the guard.
        guard.enemies = {kIntruders};
        intruder.enemies = {kGuards};
    }
    // The records hold references on each other: emptied before either goes.
    ~UnitSensesTest() override {
        guard.perception.Reset();
        intruder.perception.Reset();
    }
    void SetUp() override {
        field.Place(guard);
        field.Place(intruder);
    }
    // Runs the guard's sight with a fresh candidate list.
    void Look() {
        // A countdown of 0 makes this pass gather candidates anew. The seen list isn't emptied, so
        // a test that wants a first sighting resets the record before.
        guard.perception.CandidateCountdown() = 0;
        field.senses.UpdateSight(guard, guard.perception);
    }
    bool Sees(const FakeSenseUnit& unit) const { return CUnitPerception::Contains(guard.perception.Seen(), &unit); }
    void Move(FakeSenseUnit& unit, float x, float y) { field.map.GetObjectGrid().MoveObject(unit, {x, y, 0.0f}); }
    // An opaque wall across the line from the guard to the intruder.
    void BuildWall() {
        // There are two tiles to a world unit, so row 60 lies at y 30, between the guard at 40 and
        // the intruder at 21. Columns 58 to 70 spread around x 32, which is column 64.
        for (int32_t c = 58; c <= 70; ++c) {
            SSpanCandidate span;
            span.column = c;
            span.row = 60;
            span.kind = kSpanDense;
            span.transparency = 0;
            span.bottom = 90;
            span.top = 200;
            ASSERT_TRUE(field.map.AddSpan(span));
        }
    }

    // Declared before the units, so it is built first and destroyed last.
    SenseField field;
    FakeSenseUnit guard;
    FakeSenseUnit intruder;
};

// ---------------------------------------------------------------- hearing

TEST_F(UnitSensesTest, HearingReachIsHearingTimesFactorTimesLoudnessWithinFiftyUnits) {
    struct Case {
        float distance;
        float loudness;
        bool heard;
    };
    // Loudness 2 reaches 20 units, so this fixture's hearing times factor comes to 10. Loudness
    // 1000 would reach 10000 but is held to 50. Both limits are exclusive: at exactly 20 or 50
    // nothing is heard.
    const Case cases[] = {{19.9f, 2.0f, true}, {20.0f, 2.0f, false}, {49.9f, 1000.0f, true}, {50.0f, 1000.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // Clears the sound of the previous case, which would otherwise still be pending and be
        // counted.
        intruder.perception.Reset();
        // 0.6 and 0.8 are the sides of a right triangle with hypotenuse 1, so the intruder stands
        // exactly c.distance away on a slant. A check along one axis alone would give other
        // results.
        Move(intruder, 32.0f - c.distance * 0.6f, 40.0f - c.distance * 0.8f);
        field.senses.EmitSound(guard, c.loudness, 26);
        EXPECT_EQ(intruder.perception.DelayedSounds().size(), c.heard ? 1u : 0u);
    }
    // A friend of the emitter hears nothing, however near.
    FakeSenseUnit friendUnit(3, kGuards, 33.0f, 40.0f);
    field.Place(friendUnit);
    field.senses.EmitSound(guard, 2.0f, 26);
    EXPECT_TRUE(friendUnit.perception.DelayedSounds().empty());
}

TEST_F(UnitSensesTest, HeardEntryRecordsTheEmitterAndAnAlarmedUnitIsDeaf) {
    Move(intruder, 32.0f, 30.0f);
    const CVector elsewhere(30.0f, 35.0f, 0.0f);
    std::vector<std::string> lines;
    field.senses.SetTrace([&](const std::string& line) { lines.push_back(line); });
    // A separate position is passed along, but the entry keeps the emitter's own place at (32,
    // 40), and the text gives the distance to the emitter: 40 - 30 = 10.
    field.senses.EmitSound(guard, 2.0f, 4, &elsewhere);
    ASSERT_EQ(intruder.perception.DelayedSounds().size(), 1u);
    const CDelayedSound& entry = intruder.perception.DelayedSounds()[0];
    EXPECT_EQ(entry.x, 32.0f);
    EXPECT_EQ(entry.y, 40.0f);
    EXPECT_EQ(entry.delay, 4);
    EXPECT_EQ(entry.text, "Unit 2 heard unit 1 from 10.000000m distance");

    intruder.perception.Reset();
    // Level 900 is already enough to make the unit deaf. The change of 0 keeps the level from
    // falling.
    intruder.perception.NoteDangerPoint({0.0f, 0.0f, 0.0f}, 900, 0);
    field.senses.EmitSound(guard, 2.0f, 4);
    EXPECT_TRUE(intruder.perception.DelayedSounds().empty());
}

TEST_F(UnitSensesTest, StepSoundIsNoiseTimesFactorTimesTheTilesStepSound) {
    field.map.Descriptions()[0].StepSound = 2.0f;
    guard.values.noise = 1.0f;
    guard.values.noiseFactor = 0.5f;  // loudness 1.0: heard within 10 units
    // The guard is at y 40, so this is 9.5 units away, inside the reach of 10. The later move to
    // 29.5 makes it 10.5, just outside.
    Move(intruder, 32.0f, 30.5f);
    field.senses.MakeStepSound(guard.position, guard);
    ASSERT_EQ(intruder.perception.DelayedSounds().size(), 1u);
    EXPECT_EQ(intruder.perception.DelayedSounds()[0].delay, 26);
    intruder.perception.Reset();
    Move(intruder, 32.0f, 29.5f);
    field.senses.MakeStepSound(guard.position, guard);
    EXPECT_TRUE(intruder.perception.DelayedSounds().empty());
}

TEST(PerceptionTest, ANewSoundReplacesPendingSoundsThatWouldFireLaterButNotEvents) {
    CUnitPerception p;
    // The sound due after 26 steps gives way to the one due after 4.
    p.AddDelayedSound({}, 26, "");
    p.AddDelayedSound({}, 4, "");
    ASSERT_EQ(p.DelayedSounds().size(), 1u);
    EXPECT_EQ(p.DelayedSounds()[0].delay, 4);

    p.Reset();
    p.AddDelayedSound({}, 4, "");
    p.AddDelayedEvent(7, 30, "declared");
    // This one is due later than the pending sound and removes nothing. The event stays although
    // it is due last.
    p.AddDelayedSound({}, 26, "");
    ASSERT_EQ(p.DelayedSounds().size(), 3u);
    // A delay of 1 comes before both pending sounds and replaces them, leaving the event, still in
    // front, and the new sound.
    p.AddDelayedSound({}, 1, "");
    ASSERT_EQ(p.DelayedSounds().size(), 2u);
    EXPECT_EQ(p.DelayedSounds()[0].event, 7);
    p.DropDelayedEvents();
    ASSERT_EQ(p.DelayedSounds().size(), 1u);
    EXPECT_EQ(p.DelayedSounds()[0].delay, 1);
}

TEST_F(UnitSensesTest, DelayedSoundFiresInTheStepAfterItsDelayAndSetsTheDangerPoint) {
    struct Case {
        int32_t levelBefore;
        int32_t levelAfterFiring;
    };
    // 950 is too alarmed to care; from 850 the sound raises the level to 900.
    for (const Case c : {Case{950, 950}, Case{850, 897}}) {
        SCOPED_TRACE(c.levelBefore);
        CUnitPerception& p = guard.perception;
        p.Reset();
        // The change of 0 holds the level still, so any difference seen later comes from the
        // sound.
        p.NoteDangerPoint({1.0f, 1.0f, 0.0f}, c.levelBefore, 0);
        p.AddDelayedSound({5.0f, 6.0f, 0.0f}, 26, "");
        // 26 steps count the delay down without firing; the sound goes off in the 27th.
        for (int step = 0; step < 26; ++step) p.Step(guard, field.senses);
        EXPECT_EQ(p.DelayedSounds().size(), 1u);
        p.Step(guard, field.senses);
        EXPECT_TRUE(p.DelayedSounds().empty());
        // From 850 the sound sets 900 with a change of -3, and the same step already applies it,
        // giving 897. The next step gives 894.
        EXPECT_EQ(p.GetDangerLevel(), c.levelAfterFiring);
        if (c.levelBefore == 850) {
            EXPECT_EQ(p.GetDangerX(), 5.0f);
            EXPECT_EQ(p.GetDangerY(), 6.0f);
            EXPECT_EQ(p.GetDangerChange(), -3);
            p.Step(guard, field.senses);
            EXPECT_EQ(p.GetDangerLevel(), 894);
        }
    }
}

TEST_F(UnitSensesTest, DelayedEventsGoToTheUnitOnce) {
    guard.perception.AddDelayedEvent(42, 1, "war");
    // With a delay of 1 the event fires in the second step. The two further steps show that it
    // isn't delivered again, and the level of 0 that it isn't treated as a sound.
    for (int step = 0; step < 4; ++step) guard.perception.Step(guard, field.senses);
    EXPECT_EQ(guard.events, std::vector<int32_t>{42});
    EXPECT_EQ(guard.perception.GetDangerLevel(), 0);
}

// ---------------------------------------------------------------- record

TEST(PerceptionTest, DangerPointIsReplacedOnlyByAHigherLevel) {
    CUnitPerception p;
    EXPECT_TRUE(p.NoteDangerPoint({1.0f, 0.0f, 0.0f}, 1000, -2));
    // An equal level is refused even for a place far away, so the first point stays.
    EXPECT_FALSE(p.NoteDangerPoint({9.0f, 9.0f, 0.0f}, 1000, -1));
    EXPECT_EQ(p.GetDangerX(), 1.0f);
    // Higher by no more than 100 and barely moved: stored, but not news.
    EXPECT_FALSE(p.NoteDangerPoint({2.0f, 0.0f, 0.0f}, 1050, -5));
    EXPECT_EQ(p.GetDangerX(), 2.0f);
    EXPECT_EQ(p.GetDangerLevel(), 1050);
    EXPECT_EQ(p.GetDangerChange(), -5);
    // The level rises by just 10, so the shift of 4 in z is what makes this news; the shift of 1
    // above was not enough.
    EXPECT_TRUE(p.NoteDangerPoint({2.0f, 0.0f, 4.0f}, 1060, -5));  // the point's own z counts
}

TEST_F(UnitSensesTest, IgnoreKeepsTheLargerCountAndExpiresBelowZero) {
    CUnitPerception& p = guard.perception;
    // The second call finds the unit already listed: no new entry, no second reference, and the
    // smaller count is dropped.
    p.Ignore(intruder, 3);
    p.Ignore(intruder, 1);
    ASSERT_EQ(p.Ignored().size(), 1u);
    EXPECT_EQ(p.Ignored()[0].ticks, 3);
    EXPECT_EQ(intruder.references, 1);
    p.Reset();
    // A count of 0 still ignores the unit until the next step takes it below zero, which also
    // gives its reference back.
    p.Ignore(intruder, 0);
    EXPECT_TRUE(p.IsIgnored(intruder));
    p.CandidateCountdown() = 100;  // no sight refresh: only the ignore list refers
    p.Step(guard, field.senses);
    EXPECT_FALSE(p.IsIgnored(intruder));
    EXPECT_EQ(intruder.references, 0);
}

TEST_F(UnitSensesTest, EnemyQueriesSkipTheDeadTheIgnoredAndFriends) {
    FakeSenseUnit near(3, kIntruders, 32.0f, 38.0f);
    FakeSenseUnit friendUnit(4, kGuards, 32.0f, 39.0f);
    CUnitPerception& p = guard.perception;
    // The seen list is filled directly, with no sight pass, so the two extra units needn't be
    // placed on the field.
    p.Seen().emplace_back(&intruder);
    p.Seen().emplace_back(&friendUnit);
    p.Seen().emplace_back(&near);
    std::vector<ISenseUnit*> found;
    p.GetSeenEnemies(guard, found);
    EXPECT_EQ(found, (std::vector<ISenseUnit*>{&intruder, &near}));
    EXPECT_EQ(p.GetNearestEnemy(guard), &near);
    // The intruder is 1 unit from this point and the other enemy 16, so a radius of 5 takes in
    // just the first.
    p.GetEnemiesNear(guard, found, {32.0f, 22.0f, 0.0f}, 5.0f);
    EXPECT_EQ(found, std::vector<ISenseUnit*>{&intruder});
    p.Ignore(intruder, 5);
    near.dead = true;
    p.GetSeenEnemies(guard, found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(p.GetNearestEnemy(guard), &intruder);  // ignoring does not hide the nearest
    EXPECT_TRUE(p.IsKnown(guard, friendUnit));        // same player
    // The intruder is in both the seen list and the ignore list; Forget has to release both
    // references.
    p.Forget(intruder);
    EXPECT_EQ(intruder.references, 0);
    // The two extra units are locals and end before the fixture's destructor runs, so the record
    // must let go of them here.
    p.Reset();
}

TEST_F(UnitSensesTest, DetectionRatiosAreThreeWithoutEnemiesAndBelowOneWhenNoticed) {
    float r[5];
    // With no candidates each of the five ratios has the value 3, which also stands for a sense
    // that can't notice the unit.
    guard.perception.GetDetectionRatios(guard, &field.map, r);
    for (float v : r) EXPECT_EQ(v, 3.0f);
    guard.perception.Candidates().emplace_back(&intruder);
    intruder.values.sightRange = 40.0f;
    intruder.values.smell = 10.0f;
    guard.values.scent = 1.0f;
    guard.values.visibility = 1.0f;
    guard.perception.GetDetectionRatios(guard, &field.map, r);
    // With visibility and scent at 1, a ratio is the distance over the sense's range. Sight gives
    // 19 / 40 = 0.475, below 1 and so noticed; smell gives 19 / 10 = 1.9, out of reach.
    EXPECT_NEAR(r[0], 19.0f / 40.0f, 1e-5f);
    EXPECT_NEAR(r[1], 1.9f, 1e-5f);
    EXPECT_EQ(r[2], 3.0f);  // the guard makes no noise
    EXPECT_EQ(r[3], 3.0f);
    EXPECT_EQ(r[4], 3.0f);
    guard.perception.Reset();
}

TEST_F(UnitSensesTest, StoredFormRoundTrips) {
    FakeSenseUnit dead(5, kGuards, 30.0f, 30.0f);
    CUnitPerception& p = guard.perception;
    p.Candidates().emplace_back(&intruder);
    p.Candidates().emplace_back(&dead);
    p.Seen().emplace_back(&intruder);
    p.Corpses().emplace_back(&dead);
    p.AllyCorpses().emplace_back(&dead);
    p.NoteDangerPoint({3.5f, -2.0f, 0.0f}, 1000, -2);
    p.CandidateCountdown() = 9;
    p.Ignore(intruder, 17);
    p.AddDelayedSound({1.0f, 2.0f, 3.0f}, 26, "heard");
    p.AddDelayedEvent(12, 30, "");

    CMemoryStream first;
    p.Write(first);
    // The stored form names units by their ids, and this turns an id back into a unit, or null for
    // an unknown one.
    const auto resolve = [&](int32_t id) -> ISenseUnit* {
        return id == 2 ? static_cast<ISenseUnit*>(&intruder) : id == 5 ? static_cast<ISenseUnit*>(&dead) : nullptr;
    };
    CUnitPerception copy;
    first.Seek(0);
    ASSERT_TRUE(copy.Read(first, resolve));
    EXPECT_EQ(copy.Candidates().size(), 2u);
    EXPECT_EQ(copy.Corpses()[0].Get(), &dead);
    EXPECT_EQ(copy.GetDangerLevel(), 1000);
    EXPECT_EQ(copy.GetDangerChange(), -2);
    EXPECT_EQ(copy.CandidateCountdown(), 9);
    ASSERT_EQ(copy.DelayedSounds().size(), 2u);
    EXPECT_EQ(copy.DelayedSounds()[0].text, "heard");
    EXPECT_EQ(copy.DelayedSounds()[1].event, 12);
    CMemoryStream second;
    copy.Write(second);
    // Writing the copy again and comparing bytes also covers the stored fields that have no check
    // of their own above.
    EXPECT_EQ(BytesOf(first), BytesOf(second));
    EXPECT_EQ(intruder.references, 6);  // candidate, seen, ignore: twice
    copy.Reset();
    // This record belongs to the fixture and outlives the local unit it refers to, so it must be
    // emptied before the test ends.
    p.Reset();
    EXPECT_EQ(intruder.references, 0);
    EXPECT_EQ(dead.references, 0);

    // Cut short: false, with what was read kept and nothing leaked.
    const std::vector<uint8_t> bytes = BytesOf(first);
    CMemoryStream cut;
    // Without its last three bytes the final stored value is incomplete. The danger change then
    // reads -1 instead of the written -2.
    cut.Assign(bytes.data(), static_cast<int32_t>(bytes.size() - 3));
    EXPECT_FALSE(copy.Read(cut, resolve));
    EXPECT_EQ(copy.GetDangerChange(), -1);
    copy.Reset();
}

// ---------------------------------------------------------------- sight

TEST_F(UnitSensesTest, AGuardSeesAnEnemyAheadWithAClearLineOnly) {
    Look();
    // The guard itself stands on the field too but isn't among its own candidates.
    EXPECT_EQ(guard.perception.Candidates().size(), 1u);
    EXPECT_NE(guard.GetSenseFlags() & ISenseUnit::kCandidatesRefreshedFlag, 0u);
    // Any new countdown from 8 to 11 is accepted, so no code here may rely on an exact number of
    // passes between renewals.
    EXPECT_GE(guard.perception.CandidateCountdown(), 8);
    EXPECT_LE(guard.perception.CandidateCountdown(), 11);
    EXPECT_TRUE(Sees(intruder));
    // Needed before the wall goes up: an enemy already in an AI unit's seen list would be kept
    // there.
    guard.perception.Reset();

    BuildWall();
    Look();
    EXPECT_FALSE(Sees(intruder));
    // The intruder is 19 units ahead, so a range of 20 takes it in.
    guard.values.peripheralRange = 20.0f;  // close by, the wall does not matter
    Look();
    EXPECT_TRUE(Sees(intruder));
}

TEST_F(UnitSensesTest, BehindTheObserverOnlySenseLifeSees) {
    // The guard looks along -y, so y 45 is 5 units behind it. The peripheral range of 10 would
    // cover that distance but doesn't help at the back.
    Move(intruder, 32.0f, 45.0f);
    guard.values.peripheralRange = 10.0f;
    Look();
    EXPECT_FALSE(Sees(intruder));
    // Sense life reaches 6 units here and ignores the facing, provided the other unit has a life
    // visibility, as set next.
    guard.values.senseLifeRange = 6.0f;
    intruder.values.lifeVisibility = 1.0f;
    Look();
    EXPECT_TRUE(Sees(intruder));
}

TEST_F(UnitSensesTest, SeenUnitsAreKeptByRangeUnlessTheyAreAnAIUnitsEnemies) {
    struct Case {
        const char* name;
        bool playerObserver;
        bool enemy;
        float keptUpTo;  // -1: at any distance
    };
    // An AI unit loses sight of a neutral beyond 21 units, and a player's unit loses even an enemy
    // beyond 20. An AI unit keeps an enemy, tried here out to 38.
    const Case cases[] = {{"AI guard, enemy", false, true, -1.0f},
                          {"AI guard, neutral", false, false, 21.0f},
                          {"player's unit, enemy", true, true, 20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guard.perception.Reset();
        guard.player = c.playerObserver;
        guard.enemies = c.enemy ? std::set<int32_t>{kIntruders} : std::set<int32_t>{};
        // The previous case has moved the intruder, so it is put back before being listed as seen.
        Move(intruder, 32.0f, 21.0f);
        guard.perception.Seen().emplace_back(&intruder);
        guard.perception.CandidateCountdown() = 100;  // no refresh: the seen list alone
        const float limit = c.keptUpTo < 0.0f ? 38.0f : c.keptUpTo;
        // Places the intruder 0.01 inside the limit, and the later move 0.01 outside it, so the
        // test pins the limit closely without depending on rounding at the exact value.
        Move(intruder, 32.0f, 40.0f - limit + 0.01f);
        field.senses.UpdateSight(guard, guard.perception);
        EXPECT_TRUE(Sees(intruder));
        Move(intruder, 32.0f, 40.0f - limit - 0.01f);
        field.senses.UpdateSight(guard, guard.perception);
        EXPECT_EQ(Sees(intruder), c.keptUpTo < 0.0f);
        if (c.playerObserver) {
            // The danger point moves to where the enemy was lost.
            EXPECT_EQ(guard.perception.GetDangerLevel(), 1000);
            EXPECT_EQ(guard.perception.GetDangerChange(), -2);
            EXPECT_NEAR(guard.perception.GetDangerY(), 40.0f - limit - 0.01f, 1e-4f);
            // One step applies the change of -2 to the level of 1000.
            guard.perception.Step(guard, field.senses);
            EXPECT_EQ(guard.perception.GetDangerLevel(), 998);
        }
    }
    guard.perception.Reset();
}

TEST_F(UnitSensesTest, ADeadAllyInTheSeenListBecomesACorpseAndRaisesTheDanger) {
    FakeSenseUnit ally(3, kGuards, 32.0f, 35.0f);
    // Entered directly, because a sight pass normally passes over friends. The unit dies
    // afterwards, so the pass finds a listed ally dead.
    guard.perception.Seen().emplace_back(&ally);
    ally.dead = true;
    guard.perception.CandidateCountdown() = 100;
    field.senses.UpdateSight(guard, guard.perception);
    EXPECT_FALSE(Sees(ally));
    EXPECT_EQ(guard.perception.Corpses().size(), 1u);
    ASSERT_EQ(guard.perception.AllyCorpses().size(), 1u);
    // A dead ally sets level 800 with a change of -3. The pass alone doesn't lower it; that
    // happens in the record's Step.
    EXPECT_EQ(guard.perception.GetDangerLevel(), 800);
    EXPECT_EQ(guard.perception.GetDangerChange(), -3);
    // Popping takes the unit off the ally list but hands the reference to the caller, and the
    // general corpse list still holds its own. Both must be released before the count can be 0.
    CSenseRef popped = guard.perception.PopAllyCorpse();
    EXPECT_EQ(popped.Get(), &ally);
    EXPECT_TRUE(guard.perception.AllyCorpses().empty());
    popped.Reset();
    guard.perception.Reset();
    EXPECT_EQ(ally.references, 0);
}

TEST_F(UnitSensesTest, FullSightFlagMakesTheNextPassConsiderFriendsOnce) {
    FakeSenseUnit friendUnit(3, kGuards, 32.0f, 30.0f);
    field.Place(friendUnit);
    Look();
    EXPECT_FALSE(Sees(friendUnit));
    // The flag works for a single pass, which clears it again; the friend stays in the seen list
    // afterwards.
    guard.SetSenseFlags(ISenseUnit::kFullSightFlag);
    Look();
    EXPECT_TRUE(Sees(friendUnit));
    EXPECT_EQ(guard.GetSenseFlags() & ISenseUnit::kFullSightFlag, 0u);
    // The friend is a local and ends before the fixture's destructor, so its reference is released
    // here.
    guard.perception.Reset();
}

TEST_F(UnitSensesTest, ForcedSightPutsTheAttackerFirstOnce) {
    FakeSenseUnit neutral(3, kNeutrals, 32.0f, 39.0f);
    guard.perception.Seen().emplace_back(&neutral);
    Move(intruder, 32.0f, 55.0f);  // behind, out of every reach
    // The first call puts the intruder ahead of the neutral, and the second must not list it
    // again.
    guard.perception.ForceSee(guard, intruder);
    guard.perception.ForceSee(guard, intruder);
    ASSERT_EQ(guard.perception.Seen().size(), 2u);
    EXPECT_EQ(guard.perception.Seen()[0].Get(), &intruder);
    guard.perception.Reset();
}

TEST_F(UnitSensesTest, VisibilityAreaWithoutSideAndLifeRangesIsTheSightCone) {
    // Never placed on the field: the area asks what the guard could see of such a unit, so its
    // position isn't used in the comparison below.
    FakeSenseUnit seen(3, kIntruders, 0.0f, 0.0f);
    CVisibilityGrid area;
    field.senses.MarkVisibilityArea(guard, seen, area);
    CVisibilityGrid cone;
    // Range 20, the direction -y and 0.5 repeat the guard's own sight values, so they have to
    // follow if the fixture's defaults change.
    field.map.MarkVisibleTiles(guard.GetEyePosition(), 20.0f, {0.0f, -1.0f, 0.0f}, 0.5f, seen.GetEyeHeight(), cone);
    ASSERT_FALSE(area.IsEmpty());
    CMemoryStream a;
    CMemoryStream b;
    // Grids are compared through their written bytes, which must match in full.
    area.Write(a);
    cone.Write(b);
    EXPECT_EQ(BytesOf(a), BytesOf(b));
    // Sense life adds the whole disc, behind the viewer too.
    guard.values.senseLifeRange = 3.0f;
    seen.values.lifeVisibility = 1.0f;
    field.senses.MarkVisibilityArea(guard, seen, area);
    // y 42 is 2 units behind the guard, outside the cone but within the sense-life range of 3.
    EXPECT_EQ(area.Get(WorldToTile(32.0f), WorldToTile(42.0f)), 1);
}

} // namespace
