// The unit server part in combat: resolution of blows, the damage rules
// between players, reactions, deaths and experience; spell costs, charges
// and item spells; the planning of action sequences; and a duel fought
// through the real orders, paths and sequences.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

#include "ai/move_controller.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/spell_manager.h"
#include "unit_server_support.h"
#include "units/unit_server_helpers.h"

namespace unit_testing {
namespace {

// These numbers are positions in the quick item table and hold as long as SetUp appends the wand
// first and the scroll second. MakeSpellItem shifts them into the upper 16 bits of the item code,
// so the scroll becomes 0x00010000.
constexpr uint32_t kWandPrototype = 0;
constexpr uint32_t kScrollPrototype = 1;

// Fixture that extends the shared unit setup with two quick items, eight spell prototypes and one
// unit prototype worth experience. The tests address these by number, so the order of the appends
// is part of what they rely on.
class UnitServerCombatTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        CItemDatabase& items = GetItemDatabase();
        CQuickItemPrototype wand;
        wand.name = "wand";
        wand.quickKind = 5;
        items.QuickItems().Append(wand);
        CQuickItemPrototype scroll;
        scroll.name = "scroll";
        scroll.quickKind = 8;
        items.QuickItems().Append(scroll);
        CSpellDatabase& spells = GetSpellDatabase();
        spells.Clear();
        // The table is cleared first so that a prototype's index equals its school, 0 to 7. The
        // tests count on the table ending there: index 200 serves as a missing prototype, and the
        // estimate test appends its own entry as index 8.
        for (int school = 0; school < 8; ++school) {
            CSpellPrototype prototype;
            prototype.name = "school" + std::to_string(school);
            prototype.school = school;
            spells.Prototypes().Append(prototype);
        }
        // Taken by value, since the copy is edited and then appended to the very table it came
        // from; the source entry stays as it was and no reference has to outlive the append.
        CUnitPrototype bandit = *GetUnitDatabase().Prototypes().GetAt(0);
        bandit.name = "Bandit";
        bandit.experienceValue = 40.0f;
        GetUnitDatabase().Prototypes().Append(bandit);
        GetUnitDatabase().ResolveReferences();
    }
    // The spell table is global and would carry its entries over to the next test. It is emptied
    // before the base class takes down the rest.
    void TearDown() override {
        GetSpellDatabase().Clear();
        UnitTest::TearDown();
    }
};

using World = ServerUnitWorld;

CUnitServer& Part(CUnit* unit) { return World::Server(*unit); }

// Natural fighting values: no spread, no weapon factor, crushing blows.
void Arm(CUnit* unit, float attack, float defence, float damage = 10.0f) {
    // Held by reference, so the values go straight into the unit. Tests may adjust single fields
    // afterwards, as the duel does to bring chance back in.
    CUnitStats& s = Part(unit).Stats();
    s.naturalAttack = attack;
    s.naturalDefence = defence;
    s.naturalMinDamage = damage;
    // With no range the damage stays at the minimum, and with no spread below the roll is the
    // plain attack value. That lets the tests state exact outcomes, such as attack 12 giving a
    // roll of 12.
    s.naturalDamageRange = 0.0f;
    // The third share, index 2, carries the whole blow; the hit record test reads it back as
    // shares[2]. Index 4 is the one the resolution test sets to make a blow magic.
    s.naturalDamageShares = {0, 0, 1, 0, 0, 0, 0};
    s.spread = 0.0f;
    s.naturalWeaponFactor = 0.0f;
    s.naturalReach = 1.0f;
    s.naturalAttackKind = CUnitStats::kUnarmed;
    s.prototypeValue140 = 10.0f;
    for (CValuePair& pair : s.pairsA) pair.base = pair.current = 30.0f;
}

// Registers a spell with the world's spell manager and fills in what the tests vary. The interval
// is stored as the cast time, which the item spell tests use as the recurrence interval and the
// casting tests as the length of the cast.
CSpell* MakeSpell(World& w, uint32_t prototype, float cost, uint32_t flags, uint32_t interval = 0) {
    auto* spell = dynamic_cast<CSpell*>(w.world.GetSpellManager()->RegisterInstant(kSpellTypeTag, -1));
    // The upper 16 bits of the code select the spell prototype, so prototype 8 becomes 0x00080000.
    spell->SetCode(prototype << 16);
    spell->SetCost(cost);
    spell->SetSpellFlags(flags);
    spell->SetCastTime(interval);
    spell->SetRange(10.0f);
    return spell;
}

// Builds an item that carries the spell. The charges go into the refill value, which pays for
// casts from quick slots, armour and weapons; tests that cast through AddSpell pass 0 because
// there the mana pays.
CItem* MakeSpellItem(World& w, uint32_t typeTag, uint32_t prototype, CSpell* spell, float charges) {
    CItem* item = w.MakeItem(static_cast<int32_t>(typeTag), prototype << 16);
    item->SetSpell(spell);
    item->SetRefillValue(charges);
    return item;
}

// ---------------------------------------------------------------- resolution

TEST_F(UnitServerCombatTest, BlowsResolveAgainstDefenceWithMagicBackstabAndCalledShots) {
    // One row is one blow. The attack must reach the defence plus a surcharge for a called part:
    // against defence 10 the head needs 10 + 25 = 35, so 34 misses and 35 hits, and equality
    // counts as a hit.
    struct Case {
        const char* name;
        float attack;
        float defence;
        bool magic;
        float backstab;
        // The target is given an attack order of its own first, which takes away the backstab
        // advantage: attack 0 then has to face defence 50 and misses.
        bool targetAttacks;
        bool called;
        // Follows the row names: 0 is the head, 1 the body, 2 a hand and 5 a leg. The part raises
        // the needed roll in the rows where the shot is called.
        int32_t part;
        bool hits;
    };
    const Case cases[] = {
        {"equal roll hits", 10, 10, false, 1, false, false, 1, true},
        {"lower roll misses", 9, 10, false, 1, false, false, 1, false},
        {"magic always hits", 0, 100, true, 1, false, false, 1, true},
        {"backstab meets no defence", 0, 50, false, 2, false, false, 1, true},
        {"an attacking target cannot be stabbed", 0, 50, false, 2, true, false, 1, false},
        {"head needs 25 more", 34, 10, false, 1, false, true, 0, false},
        {"head with 25 more", 35, 10, false, 1, false, true, 0, true},
        {"hand needs 10 more", 19, 10, false, 1, false, true, 2, false},
        {"leg with 10 more", 20, 10, false, 1, false, true, 5, true},
        {"body needs nothing more", 10, 10, false, 1, false, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each row keeps the attack stance of one case from leaking into the
        // next. The units are released before the world goes out of scope.
        World w;
        CUnit* attacker = w.MakeGuard(CVector(10, 10, 0));
        CUnit* target = w.MakeGuard(CVector(10, 10, 0));
        Arm(attacker, c.attack, 0);
        Arm(target, 0, c.defence);
        // The stance has to come from a real order and a step, as it is state of the unit part and
        // not a field of the hit. The assertion stops the row if the stance was not reached, since
        // a miss would then prove nothing.
        if (c.targetAttacks) {
            Part(target).Attack(attacker, CUnitAction::kAnyPart, 0, -1);
            w.Step({target});
            ASSERT_TRUE(Part(target).IsInAttackStance());
        }
        CHitInfo hit;
        // Fills the record from the attacker's stats, so the backstab and magic overrides must
        // follow it or they would be overwritten.
        Part(attacker).BuildHitInfo(hit, false, c.part, c.called);
        hit.backstabMultiplier = c.backstab;
        if (c.magic) hit.shares[4] = 1.0f;
        EXPECT_EQ(Part(target).ResolveHit(hit, attacker), c.hits);
        // ResolveHit replaces the numeric roll by its verdict: the largest float for a hit, its
        // negative for a miss. Code that wants the attack value has to read it before this call.
        EXPECT_EQ(hit.roll, c.hits ? FLT_MAX : -FLT_MAX);
        attacker->Release();
        target->Release();
    }
}

TEST_F(UnitServerCombatTest, HitRecordOfANaturalAttackAndTheLethalRecordOfAnInvulnerablePlayer) {
    World w;
    FakePlayer player;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
    Arm(unit, 12, 0, 7);
    CHitInfo hit;
    // The unit's own blow, called at part 3, keeps the part and the call in the record. The roll
    // is still the attack value here because the blow has not been resolved.
    Part(unit).BuildHitInfo(hit, false, 3, true);
    EXPECT_EQ(hit.shares[2], 1.0f);
    EXPECT_EQ(hit.bodyPart, 3);
    EXPECT_EQ(hit.calledShot, 1);
    EXPECT_EQ(hit.backstabMultiplier, 1.0f);
    EXPECT_EQ(hit.roll, 12.0f) << "the natural attack value at difficulty 1.0";
    EXPECT_GT(hit.total, 0.0f);

    // At setting 2 a blow by a player's unit becomes lethal: it goes to all parts whatever part
    // was asked for, and its total is left unset. The same record is used again, which also shows
    // that BuildHitInfo overwrites the earlier values.
    w.world.invulnerability = 2;
    Part(unit).BuildHitInfo(hit, false, 3, false);
    EXPECT_EQ(hit.bodyPart, CHitInfo::kAllParts);
    EXPECT_EQ(hit.total, CHitInfo::kUnset);
    unit->Release();
}

// ---------------------------------------------------------------- damage rules

TEST_F(UnitServerCombatTest, PlayersUnitsAreSparedByOtherPlayersAndWhenInvulnerable) {
    World w;
    FakePlayer red(1);
    FakePlayer blue(2);
    CUnit* attacker = w.MakeGuard(CVector(10, 10, 0), &red);
    CUnit* target = w.MakeGuard(CVector(11, 10, 0), &blue);
    // Attack 50 against defence 0 cannot miss, so a return of 0 from TakeHit must come from the
    // rules between players and not from the roll.
    Arm(attacker, 50, 0, 30);
    Arm(target, 0, 0);
    CHitInfo hit;
    Part(attacker).BuildHitInfo(hit, false, 1, false);
    const float before = target->GetServerHitPointRecord()->hitPoints;
    EXPECT_EQ(Part(target).TakeHit(hit, attacker, attacker), 0);
    EXPECT_EQ(target->GetServerHitPointRecord()->hitPoints, before);

    // A unit without a player is not covered by the rule between players, so this part of the test
    // isolates the invulnerability setting.
    CUnit* wild = w.MakeGuard(CVector(12, 10, 0));
    Arm(wild, 50, 0, 30);
    w.world.invulnerability = 1;
    Part(wild).BuildHitInfo(hit, false, 1, false);
    EXPECT_EQ(Part(target).TakeHit(hit, wild, wild), 0);
    EXPECT_EQ(target->GetServerHitPointRecord()->hitPoints, before);
    // Same attacker, same record, only the setting differs. The blow now counts, which proves that
    // the refusal above was due to invulnerability.
    w.world.invulnerability = 0;
    EXPECT_EQ(Part(target).TakeHit(hit, wild, wild), 1);
    EXPECT_LT(target->GetServerHitPointRecord()->hitPoints, before);
    for (CUnit* u : {attacker, target, wild}) u->Release();
}

TEST_F(UnitServerCombatTest, KillSendsNotice48AndAwardsThePrototypesExperience) {
    World w;
    FakePlayer player;
    CUnit* killer = w.MakeGuard(CVector(10, 10, 0), &player);
    CUnit* victim = w.MakeGuard(CVector(11, 10, 0));
    victim->SetTag(2);  // the "Bandit"
    // The damage is far beyond any health the guard has, so a single blow kills and the death path
    // runs inside TakeHit.
    Arm(killer, 50, 0, 10000);
    Arm(victim, 0, 0);
    // Drops what creating the units has sent, so the notices examined later stem from the blow.
    w.ClearPackets();
    std::ostringstream log;
    SetUnitAILog(&log);
    CHitInfo hit;
    Part(killer).BuildHitInfo(hit, false, CHitInfo::kAllParts, false);
    EXPECT_EQ(Part(victim).TakeHit(hit, killer, killer), 1);
    // The log is a local stream and the logger keeps a pointer to it, so it is detached here,
    // before checks that could leave the function early.
    SetUnitAILog(nullptr);
    const std::string victimKey = std::to_string(victim->GetKey());
    // The skill in the text is FLT_MAX printed with the stream's default six digits, which shows
    // that the line is written after the roll was replaced by the hit verdict.
    EXPECT_NE(log.str().find("Unit " + victimKey + " was attacked by " + std::to_string(killer->GetKey()) +
                             " skill=3.40282e+38 damage="),
              std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("destHL=all\nUnit " + victimKey + " damaged to death\n"), std::string::npos) << log.str();
    EXPECT_TRUE(victim->IsDead());
    const std::vector<int32_t> notices = w.Notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), CUnitServer::kNoticeKill), notices.end());
    // A fatal check, because the lines below index the first award. The 40 comes from the
    // prototype set up in the fixture, not from the victim's own stats.
    ASSERT_EQ(w.world.awards.size(), 1u);
    EXPECT_EQ(w.world.awards[0].first, &player);
    EXPECT_EQ(w.world.awards[0].second, 40.0f);
    EXPECT_EQ(Part(victim).GetBodyState(), CUnitServer::kPlayingOnce) << "the death animation plays";
    EXPECT_EQ(w.world.forgotten, std::vector<CUnit*>{victim}) << "the senses forget the dead unit";
    killer->Release();
    victim->Release();
}

TEST_F(UnitServerCombatTest, OnlyWitnessesOnTheVictimsSideLookAgain) {
    World w;
    FakePlayer red(1);
    FakePlayer blue(2);
    CUnit* victim = w.MakeGuard(CVector(10, 10, 0), &red);
    CUnit* killer = w.MakeGuard(CVector(11, 10, 0), &blue);
    CUnit* friendOfVictim = w.MakeGuard(CVector(12, 10, 0), &red);
    CUnit* friendOfKiller = w.MakeGuard(CVector(13, 10, 0), &blue);
    // The player numbers are set to agree with the player objects, so both ways of telling the
    // sides apart give the same answer.
    for (CUnit* u : {victim, friendOfVictim}) u->SetPlayerNumber(1);
    for (CUnit* u : {killer, friendOfKiller}) u->SetPlayerNumber(2);
    // Called directly with a hand-picked list of witnesses, so no sight check takes part. The
    // victim's friend gets a sight update and the flag; the killer's friend is in the same list
    // and gets neither.
    Part(victim).WitnessKilling({friendOfVictim, friendOfKiller}, *victim, *killer);
    EXPECT_EQ(w.world.sightUpdates, std::vector<CUnit*>{friendOfVictim});
    EXPECT_NE(friendOfVictim->GetFlags() & CUnitServer::kSawKillingFlag, 0u);
    EXPECT_EQ(friendOfKiller->GetFlags() & CUnitServer::kSawKillingFlag, 0u);
    for (CUnit* u : {victim, killer, friendOfVictim, friendOfKiller}) u->Release();
}

TEST_F(UnitServerCombatTest, ReactionCodeFollowsTheSideTheBlowCameFrom) {
    World w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));  // faces -Y
    struct Case {
        CVector from;
        int32_t code;
    };
    // The unit looks towards -Y, so an attacker at y = 8 is in front and one at y = 12 behind.
    // With that facing its right hand points to -X, which makes x = 8 the right side and x = 12
    // the left.
    for (const Case& c : {Case{CVector(10, 8, 0), CUnitServer::kFromFront}, Case{CVector(10, 12, 0), CUnitServer::kFromBehind},
                          Case{CVector(8, 10, 0), CUnitServer::kFromRight}, Case{CVector(12, 10, 0), CUnitServer::kFromLeft}}) {
        CUnit* attacker = w.MakeGuard(c.from);
        EXPECT_EQ(Part(unit).GetHitDirection(attacker, 0), c.code) << c.from.x << "," << c.from.y;
        EXPECT_EQ(Part(unit).GetHitDirection(attacker, 1), 0) << "no reaction";
        attacker->Release();
    }
    // A blow without an attacker has no direction, and the null pointer must yield 0, the code for
    // no reaction.
    EXPECT_EQ(Part(unit).GetHitDirection(nullptr, 0), 0);
    unit->Release();
}

// The tested points fit a logarithmic scale to base 1.61 that starts at 200: 200 gives level 0 and
// 200 * 1.61 * 1.61 gives level 2. Zero has no logarithm, so it must be handled apart and is
// expected to equal the level of 1 point, which is negative.
TEST_F(UnitServerCombatTest, LevelOfAUnitWithoutExperienceIsDefinedAndLowest) {
    World w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnitServer& part = Part(unit);
    part.Stats().totalExperience = 0.0f;
    const int32_t none = part.GetLevel();
    part.Stats().totalExperience = 1.0f;
    EXPECT_EQ(none, part.GetLevel());
    part.Stats().totalExperience = 200.0f;
    EXPECT_EQ(part.GetLevel(), 0);
    EXPECT_LT(none, 0);
    part.Stats().totalExperience = 200.0f * 1.61f * 1.61f;
    EXPECT_EQ(part.GetLevel(), 2);
    unit->Release();
}

// ---------------------------------------------------------------- spells

TEST_F(UnitServerCombatTest, SpellSlotCostsTwentyFiveOverIntelligenceAndManaStopsAtZero) {
    // The price is cost * 25 / intelligence. From 30 mana, cost 10 takes 10 at intelligence 25 and
    // leaves 20, and takes 5 at intelligence 50 and leaves 25. A cost of 100 exceeds the mana,
    // which stops at 0.
    struct Case {
        float intelligence;
        float cost;
        float manaAfter;
    };
    for (const Case& c : {Case{25, 10, 20}, Case{50, 10, 25}, Case{25, 100, 0}}) {
        World w;
        FakePlayer player;
        CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
        CSpell* spell = MakeSpell(w, 0, c.cost, 0);
        unit->AddSpell(MakeSpellItem(w, kItemTypeQuick, kWandPrototype, spell, 0));
        CUnitServer& part = Part(unit);
        part.Stats().intelligence = c.intelligence;
        CUnitBaseRecord& record = *unit->GetServerHitPointRecord();
        record.mana = 30.0f;
        record.maxMana = 30.0f;
        // The action is written straight into the current slot, so no order, affordability check
        // or animation comes before the release. Parameter 0 means the first spell slot.
        part.CurrentAction().kind = CUnitAction::kCastAtPoint;
        part.CurrentAction().parameter = 0;
        part.CastNow();
        EXPECT_EQ(record.mana, c.manaAfter) << c.intelligence << " " << c.cost;
        // The cast happens even in the row where 30 mana meets a cost of 100: CastNow takes what
        // is there and does not refuse. Refusing is the job of CanAffordSpell, before the action
        // starts.
        EXPECT_EQ(w.world.casts.size(), 1u);
        // The slot number is wiped after the release, so the same action does not name a spell any
        // more.
        EXPECT_EQ(part.CurrentAction().parameter, -1);
        unit->Release();
    }
}

TEST_F(UnitServerCombatTest, ChargesEqualToTheCostServeCastsAndHitsButNotRecurrence) {
    World w;
    FakePlayer player;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
    CUnit* target = w.MakeGuard(CVector(11, 10, 0));
    CUnitServer& part = Part(unit);

    CItem* wand = MakeSpellItem(w, kItemTypeQuick, kWandPrototype, MakeSpell(w, 0, 5, 0), 5);
    unit->AddQuickItem(wand);
    CUnitAction cast;
    cast.kind = CUnitAction::kCast;
    // The bit marks the number as a quick slot instead of a spell slot. With no lower bits set it
    // names slot 0, where the wand was put.
    cast.parameter = static_cast<int32_t>(CUnitAction::kQuickSlotBit);
    EXPECT_TRUE(part.CanAffordSpell(cast));
    wand->SetRefillValue(4.9f);
    EXPECT_FALSE(part.CanAffordSpell(cast));

    // The armour has exactly as many charges as its spell costs, the same balance that sufficed
    // for the wand. Recurrence compares strictly, so 5 against 5 does not fire.
    CItem* armour = MakeSpellItem(w, kItemTypeArmor, 1, MakeSpell(w, 0, 5, CUnitServer::kSpellRecurs), 5);
    EXPECT_EQ(unit->EquipArmor(armour), nullptr);
    // The list of worn item spells is rebuilt from the equipment here; StepItemSpells works on
    // that list. The size check shows that the armour's spell was listed, so the silence below is
    // due to the charges.
    part.RefreshItemSpells();
    ASSERT_EQ(part.GetItemSpells().size(), 1u);
    for (int i = 0; i < 20; ++i) part.StepItemSpells();
    EXPECT_TRUE(w.world.casts.empty()) << "recurrence needs charges above the cost";

    CItem* sword = MakeSpellItem(w, kItemTypeWeapon, 0, MakeSpell(w, 0, 5, CUnitServer::kSpellFiresOnHit), 5);
    unit->AddWeapon(sword);
    part.SelectWeapon(0);
    // The blow's spell spends its cost from the weapon: 5 charges minus 5 leave 0, and the second
    // call finds too little and casts nothing.
    part.CastWeaponSpell(target);
    ASSERT_EQ(w.world.casts.size(), 1u);
    EXPECT_EQ(w.world.casts[0].target, target);
    EXPECT_EQ(sword->GetRefillValue(), 0.0f);
    part.CastWeaponSpell(target);
    EXPECT_EQ(w.world.casts.size(), 1u) << "spent";
    unit->Release();
    target->Release();
}

TEST_F(UnitServerCombatTest, RecurringSpellOfShortIntervalFiresEveryNinthTickAndHealingOnlyWhenHurt) {
    World w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnitServer& part = Part(unit);
    // The interval of 3 is shorter than the nine-tick spacing the test expects, and 1000 charges
    // at cost 1 cannot run out in 27 ticks.
    CItem* ring = MakeSpellItem(w, kItemTypeArmor, 1, MakeSpell(w, 0, 1, CUnitServer::kSpellRecurs, 3), 1000);
    unit->EquipArmor(ring);
    part.RefreshItemSpells();
    std::vector<int> fired;
    // The loop calls the step without advancing the world, so the spacing found is counted in
    // calls. The first call fires at once, hence 0, 9 and 18.
    for (int tick = 0; tick < 27; ++tick) {
        const size_t before = w.world.casts.size();
        part.StepItemSpells();
        if (w.world.casts.size() != before) fired.push_back(tick);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 9, 18}));
    EXPECT_TRUE(w.world.casts[0].recurring);

    World h;
    CUnit* healer = h.MakeGuard(CVector(10, 10, 0));
    CUnitServer& hp = Part(healer);
    // Two pieces of armour in different slots each carry a healing spell, so both are listed and
    // both could fire in the same tick.
    for (int slot = 1; slot <= 2; ++slot)
        healer->EquipArmor(MakeSpellItem(h, kItemTypeArmor, static_cast<uint32_t>(slot),
                                         MakeSpell(h, CUnitServer::kHealingFamily, 1, CUnitServer::kSpellRecurs, 20), 100));
    hp.RefreshItemSpells();
    ASSERT_EQ(hp.GetItemSpells().size(), 2u);
    hp.StepItemSpells();
    EXPECT_TRUE(h.world.casts.empty()) << "an unhurt unit";
    // The first step left both spells unused because the unit had full health. Now they are
    // wanted, but one step releases one of them and the other has to wait for the next step.
    healer->GetServerHitPointRecord()->hitPoints -= 10.0f;
    hp.StepItemSpells();
    EXPECT_EQ(h.world.casts.size(), 1u) << "one healing spell per tick";
    hp.StepItemSpells();
    EXPECT_EQ(h.world.casts.size(), 2u);
    unit->Release();
    healer->Release();
}

TEST_F(UnitServerCombatTest, ScrollIsReadAtOnceDespiteSilenceAndQueuesNothing) {
    World w;
    FakePlayer player;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
    // Cost 50 with no charges, on a unit that is then silenced: a wand in this state could not be
    // afforded, whereas the scroll must still work.
    unit->AddQuickItem(MakeSpellItem(w, kItemTypeQuick, kScrollPrototype, MakeSpell(w, 0, 50, 0), 0));
    unit->SetFlags(unit->GetFlags() | CUnitServer::kSilencedFlag);
    // The return of 0 does not mean that nothing happened. The spell is released inside the call,
    // without a step of the world, and the queued action stays empty because there is nothing left
    // to carry out.
    EXPECT_EQ(Part(unit).CastAtPoint(static_cast<int32_t>(CUnitAction::kQuickSlotBit), CVector(12, 10, 0), 0), 0);
    EXPECT_EQ(Part(unit).QueuedAction().kind, CUnitAction::kNone);
    EXPECT_EQ(w.world.casts.size(), 1u);
    unit->Release();
}

TEST_F(UnitServerCombatTest, ScienceOpenerComesOnlyFromAnItemTheUnitHolds) {
    struct LockedObject : world_test::TestMapObject {
        bool Use(const CLockRecord& opener, CMapObject*) override {
            offered.push_back(opener);
            return false;
        }
        std::vector<CLockRecord> offered;
    };
    World w;
    FakePlayer player;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
    // Both items have the same code and therefore match the same lock entry. They differ in
    // whether the unit holds them, which is what the test turns on.
    CItem* key = w.MakeItem(kItemTypeQuick, 0x00070000u);
    CItem* foreign = w.MakeItem(kItemTypeQuick, 0x00070000u);
    CLockRecord lock;
    lock.mask = 8;
    lock.keyId = 77;
    w.world.itemLocks.push_back({0x00070000u, lock});
    unit->AddQuickItem(key);
    LockedObject door;
    CUnitServer& part = Part(unit);
    w.ClearPackets();
    // The item is named by its key in the action's second field. The foreign one goes first, so a
    // pass cannot be due to data left over from the real key.
    for (CItem* item : {foreign, key}) {
        part.CurrentAction().kind = CUnitAction::kSkill;
        part.CurrentAction().parameter = CUnitServer::kSkillUseObject;
        part.CurrentAction().second = item->GetKey();
        part.UseSkillNow(&door);
    }
    ASSERT_EQ(door.offered.size(), 2u);
    // Without a held item the opener falls back to mask 1 and key 0. The attempt itself still
    // reaches the door.
    EXPECT_EQ(door.offered[0].mask, 1) << "an item the unit does not hold lends nothing";
    EXPECT_EQ(door.offered[0].keyId, 0);
    EXPECT_EQ(door.offered[1].mask, 8);
    EXPECT_EQ(door.offered[1].keyId, 77);
    EXPECT_EQ(w.Notices(), (std::vector<int32_t>{17, 17}));
    unit->Release();
}

// ---------------------------------------------------------------- sequences

TEST_F(UnitServerCombatTest, BlowAimedAnywhereDrawsBodyPartsByTheirShares) {
    World w;
    CUnit* attacker = w.MakeGuard(CVector(10, 10, 0));
    CUnit* target = w.MakeGuard(CVector(10, 9, 0));
    std::array<int, 6> counts{};
    // For the most frequent part, with share 0.30, the standard deviation over 20000 draws is
    // about 0.0032. The tolerance of 0.015 is more than four times that, so chance alone will
    // hardly fail the test.
    constexpr int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
        CUnitServer::CActionSequence sequence;
        int32_t impact = 0;
        Part(attacker).ChooseAttackAnimation(sequence, impact, target, CUnitAction::kAnyPart);
        // Fatal checks, because the part is used as an index into six counters right below.
        ASSERT_GE(sequence.bodyPart, 0);
        ASSERT_LE(sequence.bodyPart, 5);
        ++counts[static_cast<size_t>(sequence.bodyPart)];
    }
    // In order of the part numbers: the head 0.10, the body 0.30 and the four limbs 0.15 each,
    // which add up to 1.
    const double expected[6] = {0.10, 0.30, 0.15, 0.15, 0.15, 0.15};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(counts[i] / static_cast<double>(kDraws), expected[i], 0.015) << i;
    attacker->Release();
    target->Release();
}

TEST_F(UnitServerCombatTest, TargetOffTheFacingStartsAfterTheTicksOfTheTurn) {
    World w;
    FakePlayer player;
    CUnit* attacker = w.MakeGuard(CVector(10, 10, 0), &player);  // faces -Y
    Arm(attacker, 10, 0);
    float move = 0.0f;
    float turn = 0.0f;
    // Both speeds are per tick, so an angle divided by the turn speed gives the number of ticks.
    attacker->GetMoveSpeeds(move, turn);
    ASSERT_GT(turn, 0.0f);
    struct Case {
        CVector at;
        float angle;
    };
    for (const Case& c : {Case{CVector(10, 9, 0), 0.0f}, Case{CVector(11, 10, 0), 1.5707963f},
                          Case{CVector(10.7f, 9.3f, 0), 0.7853982f}, Case{CVector(10, 11, 0), 3.1415927f}}) {
        CUnit* target = w.MakeGuard(c.at);
        CUnitAction attack;
        attack.kind = CUnitAction::kAttack;
        attack.parameter = CUnitAction::kAnyPart;
        attack.SetTarget(target);
        CUnitServer::CActionSequence sequence;
        // Planning alone does not turn the attacker, so it still faces -Y in each case and the
        // listed angles stay valid.
        ASSERT_TRUE(Part(attacker).PlanActionSequence(attack, sequence)) << c.angle;
        // Whole ticks plus one: at a turn speed of 0.2 a quarter turn gives 1.57 / 0.2 = 7.85,
        // floored to 7, so the blow begins 8 ticks later. A target already ahead costs no wait at
        // all.
        const int32_t wait = c.angle > 0.01f ? static_cast<int32_t>(std::floor(c.angle / turn)) + 1 : 0;
        EXPECT_EQ(sequence.beginTick - w.world.GetTick(), wait) << c.angle;
        EXPECT_EQ(sequence.targetId, target->GetKey());
        EXPECT_EQ(sequence.calledShot, 0);
        target->Release();
    }
    attacker->Release();
}

TEST_F(UnitServerCombatTest, TurnInTheSequenceFollowsTheTargetToWhereItIsNow) {
    // The target starts a quarter turn off the attacker's facing, 0.8 units
    // away, and circles it by the given angle each tick while the attacker
    // turns and swings: from the begin tick on the attacker faces the target
    // where it is, not where it was when the blow was planned.
    for (const float sweep : {0.0f, 0.1f}) {
        World w;
        FakePlayer player;
        CUnit* attacker = w.MakeGuard(CVector(10, 10, 0), &player);  // faces -Y
        Arm(attacker, 10, 0);
        CUnit* target = w.MakeGuard(CVector(10.8f, 10, 0));
        w.world.known.push_back(target);
        CUnitServer& part = Part(attacker);
        ASSERT_EQ(part.Attack(target, CUnitAction::kAnyPart, 0, -1), 1);
        const int32_t start = w.world.GetTick();
        // The order matters: the tick advances, the target moves to its place for that tick, and
        // then the attacker acts. Were the target moved last, the measured heading would lag by
        // one sweep step.
        const auto step = [&] {
            w.world.AdvanceTick();
            const float a = sweep * static_cast<float>(w.world.GetTick() - start);
            target->Position() = CVector(10.0f + 0.8f * std::cos(a), 10.0f + 0.8f * std::sin(a), 0.0f);
            part.Segment();
        };
        // Measures how far the attacker looks past the target now. The model looks along its
        // negative Y axis, hence the reversed sign; the wrap keeps headings of 3.1 and -3.1 about
        // 0.08 apart instead of 6.2.
        const auto headingError = [&] {
            const CVector facing = attacker->Orientation().GetAxisY() * -1.0f;
            const CVector to = target->Position() - attacker->Position();
            return std::fabs(WrapAngle(std::atan2(facing.y, facing.x) - std::atan2(to.y, to.x)));
        };
        for (int i = 0; i < 10 && part.GetBodyState() != CUnitServer::kInSequence; ++i) step();
        ASSERT_EQ(part.GetBodyState(), CUnitServer::kInSequence) << sweep;
        // Copied as soon as the sequence starts, so it can be compared at the end with the
        // direction the attacker really took.
        const CVector planned = part.Sequence().direction;
        const int32_t begin = part.GetSequenceBeginTick();
        const int32_t effect = part.GetSequenceEffectTick();
        ASSERT_GT(begin, w.world.GetTick()) << "the attacker must turn first";
        while (w.world.GetTick() < begin) step();
        EXPECT_LT(headingError(), 0.01f) << sweep;
        // Stops one tick short of the effect, so the heading is checked throughout the swing but
        // not in the step that delivers the blow.
        while (w.world.GetTick() + 1 < effect) {
            step();
            EXPECT_LT(headingError(), 0.01f) << sweep << " at " << w.world.GetTick();
        }
        const CVector facing = attacker->Orientation().GetAxisY() * -1.0f;
        // Tells real tracking from a turn that merely finishes the plan: with a sweep of 0.1 per
        // tick the target has left the planned direction well behind, while a resting target must
        // still be met along it.
        const float offPlan = std::fabs(WrapAngle(std::atan2(facing.y, facing.x) - std::atan2(planned.y, planned.x)));
        if (sweep == 0.0f)
            EXPECT_LT(offPlan, 0.01f) << "a target standing still is faced along the planned direction";
        else
            EXPECT_GT(offPlan, 0.05f) << "the target has moved away from the planned direction";
        attacker->Release();
        target->Release();
    }
}

TEST_F(UnitServerCombatTest, EstimateWaitsOnThePathUntilAnAimedSpellsPointIsInSight) {
    // The caster walks east along y = 6 towards (18, 6), about 3.7 units in
    // each five ticks, to cast at (18, 12) (range 10: in reach from x = 10
    // on). A wall beside the path, x 14..17 by y 8.5..10, hides the point
    // from everywhere in reach short of x = 16.3.
    CSpellPrototype aimed;
    aimed.name = "aimed";
    aimed.aimed = 1;
    GetSpellDatabase().Prototypes().Append(aimed);
    constexpr uint32_t kAimedPrototype = 8;
    constexpr uint32_t kUnaimedPrototype = 0;
    struct Case {
        uint32_t prototype;
        bool wall;
        // At (10, 6) the distance to (18, 12) is the square root of 64 + 36, exactly the range of
        // 10. With the wall, the line to the point clears the corner at (17, 8.5) from about x =
        // 16.3.
        float seenFrom;  // x from which the estimate may stop
        // The path is sampled every five ticks, so the stop may come up to 3.7 units after the
        // spot where it became possible: 10 + 3.7 stays below 13.8.
        float seenBy;    // x by which it must have stopped
    };
    for (const Case& c : {Case{kAimedPrototype, false, 10.0f, 13.8f}, Case{kAimedPrototype, true, 16.3f, 18.0f},
                          Case{kUnaimedPrototype, true, 10.0f, 13.8f}}) {
        World w;
        FakePlayer player;
        CUnit* caster = w.MakeGuard(CVector(6, 6, 0), &player, 0.4f);
        // The corners are in tiles of half a unit: 28 to 34 is x 14 to 17, and 17 to 20 is y 8.5
        // to 10.
        if (c.wall) w.world.SetTileHeights(28, 17, 34, 20, 50);
        caster->AddSpell(MakeSpellItem(w, kItemTypeQuick, kWandPrototype, MakeSpell(w, c.prototype, 0, 0), 0));
        CUnitAction cast;
        cast.kind = CUnitAction::kCastAtPoint;
        cast.parameter = 0;
        cast.point = CVector(18, 12, 0);
        CUnitPath order;
        // The map gets the world's tick before the path is sought, since the path's start tick is
        // used below to turn the estimate into a point in time.
        w.world.map.SetServerTick(w.world.GetTick());
        ASSERT_TRUE(w.world.map.FindPath(Part(caster).GetMapView(), CVector(18, 6, 0), order, 1.0e6f, 0.0f));
        const int32_t t = Part(caster).EstimateTime(cast, order);

        // Where the caster stands when the estimate stopped.
        CMoveController controller;
        float move = 0.0f;
        float turn = 0.0f;
        caster->GetMoveSpeeds(move, turn);
        controller.SetSpeeds(move, turn);
        // The estimate returns a time and not a place, so the same path is walked again with the
        // caster's own speeds and read at start tick plus estimate.
        controller.Start(order);
        SMotion motion;
        // Path positions are in half units, so the caster's (6, 6) is written as 12, 12 and the
        // result is halved before it is compared.
        motion.position = CVector(12.0f, 12.0f, 0.0f);
        controller.Evaluate(nullptr, order, static_cast<float>(order.startTick + t), motion);
        const float x = 0.5f * motion.position.x;
        EXPECT_GE(x, c.seenFrom) << c.prototype << " " << c.wall;
        EXPECT_LE(x, c.seenBy) << c.prototype << " " << c.wall;
        EXPECT_NEAR(0.5f * motion.position.y, 6.0f, 0.05f);
        EXPECT_EQ(t % 5, 0) << "the path is looked at every fifth tick";
        caster->Release();
    }
}

TEST_F(UnitServerCombatTest, CastingParticleFollowsTheSpellsSchool) {
    // Indexed by school. The codes do not rise with the school from 3 on, so they cannot be
    // computed from it; the ninth is the fallback for a spell without a prototype.
    const int32_t codes[9] = {8231, 8232, 8233, 8235, 8234, 8237, 8238, 8236, 8203};
    for (int school = 0; school <= 8; ++school) {
        World w;
        FakePlayer player;
        CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
        // The record is handed out as const, but the effect depends on this model setting, so the
        // test switches it on in place.
        const_cast<CUnitModel*>(unit->GetModelRecord())->castingEffects = 1;
        // School 8 stands for a spell whose prototype is missing.
        CSpell* spell = MakeSpell(w, school < 8 ? static_cast<uint32_t>(school) : 200u, 0, 0);
        unit->AddSpell(MakeSpellItem(w, kItemTypeQuick, kWandPrototype, spell, 0));
        CUnitServer& part = Part(unit);
        part.QueuedAction().kind = CUnitAction::kCastAtPoint;
        part.QueuedAction().parameter = 0;
        part.QueuedAction().point = CVector(10, 7, 0);
        // One step turns the queued action into a running sequence. The point lies straight ahead,
        // so no turn delays it, and the effect appears at the start while the spell itself is
        // released later.
        w.Step({unit});
        ASSERT_EQ(part.GetBodyState(), CUnitServer::kInSequence) << school;
        ASSERT_EQ(w.world.castingEffects.size(), 1u) << school;
        EXPECT_EQ(w.world.castingEffects[0], codes[school]) << school;
        for (int i = 0; i < 200 && w.world.casts.empty(); ++i) w.Step({unit});
        EXPECT_EQ(w.world.casts.size(), 1u) << "released at the effect tick";
        unit->Release();
    }
}

// The model's two casting animations (a walking human draws either), 20
// frames with the spell released at frame 8.
std::vector<reswriter::ArchiveEntry> CastingAnimations() {
    std::vector<uint8_t> adb = world_test::AnimationDatabase({{"castA", 0x18C0000u, 100}, {"castB", 0x28C0000u, 100}});
    // The records lie 88 bytes apart, counted from byte 44. Offset 32 holds the frame count and
    // offset 64 the release frame, so for the second record they are written at bytes 164 and 196.
    // Both get the same timing because either may be drawn.
    for (size_t i = 0; i < 2; ++i) {
        world_test::Put32(adb, 44 + 88 * i + 32, 20);
        world_test::Put32(adb, 44 + 88 * i + 64, 8);
    }
    return {{"biped.adb", adb}};
}

TEST_F(UnitServerCombatTest, CastBrokenOffInItsStartOrHoldPlaysItsEndPartAtOnce) {
    // A cast longer than its animation plays start, hold and end; one that
    // fits plays in one part, which runs on when the cast is broken off.
    enum When { kInStart, kInHold, kOnePart };
    for (const When when : {kInStart, kInHold, kOnePart}) {
        SCOPED_TRACE(static_cast<int>(when));
        World w(CastingAnimations());
        FakePlayer player;
        CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player, 0.4f);
        CUnitServer& part = Part(unit);
        part.Stats().actions = 15.0f;
        // A cast time of 1 fits into the animation and gives one part; 60 exceeds it and gives
        // three. The check on the number of parts below confirms that the case is the one
        // intended.
        const uint32_t castTime = when == kOnePart ? 1 : 60;
        unit->AddSpell(MakeSpellItem(w, kItemTypeQuick, kWandPrototype, MakeSpell(w, 0, 0, 0, castTime), 0));
        part.QueuedAction().kind = CUnitAction::kCastAtPoint;
        part.QueuedAction().parameter = 0;
        part.QueuedAction().point = CVector(10, 7, 0);
        for (int i = 0; i < 10 && part.GetBodyState() != CUnitServer::kInSequence; ++i) w.Step({unit});
        ASSERT_EQ(part.GetBodyState(), CUnitServer::kInSequence);
        // A copy, because the running sequence may be changed when the cast breaks off, while the
        // durations are needed for the checks afterwards.
        const CUnitServer::CActionSequence plan = part.Sequence();
        const std::vector<CQueuedAnimation>& parts = plan.animation.entries;
        ASSERT_EQ(parts.size(), when == kOnePart ? 1u : 3u);
        const int32_t startPart = parts[0].duration;
        // Picks a tick in the middle of the start part, in the middle of the hold after the whole
        // start part, or two ticks into the single part. The steps stop one tick earlier, so the
        // break falls exactly on this tick.
        const int32_t breakAt = when == kInStart ? plan.beginTick + startPart / 2
                                : when == kInHold ? plan.beginTick + startPart + parts[1].duration / 2
                                                  : plan.beginTick + 2;
        while (w.world.GetTick() + 1 < breakAt) w.Step({unit});
        ASSERT_EQ(part.GetBodyState(), CUnitServer::kInSequence);
        // Also a copy: in the one-part case the queue after the break is compared with this state
        // and must be untouched.
        const CAnimationList before = part.AnimationQueue();
        // Silence is what breaks the cast off, and it takes effect in the next step. The unit then
        // leaves the sequence without releasing the spell.
        unit->SetFlags(unit->GetFlags() | CUnitServer::kSilencedFlag);
        w.Step({unit});
        const int32_t now = w.world.GetTick();
        ASSERT_EQ(now, breakAt);
        EXPECT_EQ(part.GetBodyState(), CUnitServer::kPlayingOnce);
        EXPECT_TRUE(w.world.casts.empty());
        const CAnimationList& queue = part.AnimationQueue();
        if (when == kOnePart) {
            EXPECT_EQ(queue.entries, before.entries);
            EXPECT_EQ(queue.start, before.start);
        } else {
            // The animation jumps to the moment of release and plays its end.
            ASSERT_EQ(queue.entries.size(), 1u);
            EXPECT_EQ(queue.entries[0].action, parts[0].action);
            // Start and end are joined into one entry that is dated back by the length of the
            // start. With 8 ticks of start and 12 of end it lasts 20 ticks and began 8 ticks ago,
            // so it is now at the release and the 12 ticks of the end remain.
            EXPECT_EQ(queue.entries[0].duration, startPart + parts[2].duration);
            EXPECT_EQ(queue.entries[0].mode, CQueuedAnimation::kPlain);
            EXPECT_EQ(queue.start, now - startPart);
            EXPECT_EQ(unit->GetAnimationStart(), now - startPart);
        }
        unit->Release();
    }
}

// ---------------------------------------------------------------- the duel

struct DuelResult {
    // Tick, red's health and blue's health, with an entry added when either health differs from
    // the last one.
    std::vector<std::tuple<int32_t, float, float>> trace;
    int32_t winner = -1;
    int32_t endTick = 0;
    float walked = 0.0f;
    // Compares the members exactly, floats included, so two fights are equal only if they agree
    // blow by blow.
    bool operator==(const DuelResult&) const = default;
};

DuelResult FightDuel(uint32_t seed) {
    // The generator is shared by the whole program, so it is reset and seeded before the world is
    // built. Draws made while creating the units then repeat as well.
    GetRandom().Reset();
    GetRandom().InitWithSeed(seed);
    World w;
    CUnit* red = w.MakeGuard(CVector(20, 20, 0), nullptr, 0.4f);
    CUnit* blue = w.MakeGuard(CVector(32, 25, 0), nullptr, 0.4f);
    red->SetPlayerNumber(1);
    blue->SetPlayerNumber(2);
    // The mask has one bit per player number: red is hostile to player 2 through bit 2, and blue
    // to player 1 through bit 1.
    red->SetEnemyMask(1 << 2);
    blue->SetEnemyMask(1 << 1);
    Arm(red, 12, 8, 19);
    Arm(blue, 11, 9, 20);
    for (CUnit* u : {red, blue}) {
        // Arm removed chance from the blows; damage range and spread are put back here so that the
        // outcome depends on the seed.
        Part(u).Stats().naturalDamageRange = 6.0f;
        Part(u).Stats().spread = 4.0f;
    }
    Part(red).Attack(blue, CUnitAction::kAnyPart, 0, -1);
    Part(blue).Attack(red, CUnitAction::kAnyPart, 0, -1);
    DuelResult result;
    const CVector redStart = red->Position();
    // The limit ends a fight in which nobody dies. The winner then stays -1, which the test treats
    // as a failure.
    for (int tick = 0; tick < 3000 && !red->IsDead() && !blue->IsDead(); ++tick) {
        w.Step({red, blue});
        const float r = red->GetServerHitPointRecord()->hitPoints;
        const float b = blue->GetServerHitPointRecord()->hitPoints;
        if (result.trace.empty() || std::get<1>(result.trace.back()) != r || std::get<2>(result.trace.back()) != b)
            result.trace.emplace_back(w.world.GetTick(), r, b);
    }
    // The straight distance between red's first and last position, not the length of its path. The
    // fighters start 13 units apart, so more than 2 means that red really approached.
    result.walked = std::sqrt(unit_server::PlaneDistanceSquared(red->Position(), redStart));
    // Red is looked at first, so if both died in the same tick the result would name blue.
    result.winner = red->IsDead() ? 2 : blue->IsDead() ? 1 : -1;
    result.endTick = w.world.GetTick();
    red->Release();
    blue->Release();
    return result;
}

TEST_F(UnitServerCombatTest, DuelOfHostileUnitsEndsInADeathAndRepeatsWithTheSameSeeds) {
    const DuelResult first = FightDuel(99);
    ASSERT_NE(first.winner, -1) << "someone dies";
    EXPECT_GT(first.walked, 2.0f) << "the fighters closed in along paths";
    // Entry 0 is the health recorded at the first step, so entry 1 is the first change, made by
    // the first blow that landed.
    EXPECT_GT(std::get<0>(first.trace[1]), 5) << "the first blow lands after the approach";
    EXPECT_GT(first.trace.size(), 3u) << "several blows land";
    // The whole fight is run again from the seed in a new world. A draw or a state carried over
    // from the first run would show up as a different trace.
    EXPECT_EQ(FightDuel(99), first);
}

} // namespace
} // namespace unit_testing
