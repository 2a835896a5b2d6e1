// The world server's casts and alarms: which units an area spell reaches and
// in what order, who may be touched by whose spell, camp fires lit by a spell,
// and the five alarm slots.
#include <algorithm>

#include "party/player.h"
#include "ai/unit_ai.h"
#include "rpg/named_items.h"
#include "units/unit_ai_host.h"
#include "units/mob_file.h"
#include "world/trap_objects.h"
#include "units/zone_objects.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

// An area spell without a target filter.
constexpr uint32_t kArea = 0x40;

// Compares pointers, so two units with equal data still count as different. It tells membership
// only; a test that cares about the order compares the whole target list instead.
bool Has(const std::vector<CGameObject*>& list, CGameObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

class WorldServerSpells : public WorldServicesTest {};

// Both lesser targets stand within 4 of the caster, at 1 and 3, and far from the aim, so the area
// lies around the start point. The order is measured from the aim at (20, 20): the unit at x = 8
// is about 19.2 away and the one at x = 6 about 20.5, so the one farther from the caster comes
// first. The caster itself is not in the list.
TEST_F(WorldServerSpells, AnAreaSpellHitsTheAimedUnitFirstThenTheNearestToTheAim) {
    Server().SetGameMode(CWorldServer::kGameZone);
    CUnit* caster = MakeUnit(CVector(5.0f, 5.0f, 0.0f));
    CUnit* aimed = MakeUnit(CVector(20.0f, 20.0f, 0.0f));  // far outside the radius
    CUnit* near = MakeUnit(CVector(6.0f, 5.0f, 0.0f));
    CUnit* nearer = MakeUnit(CVector(8.0f, 5.0f, 0.0f));
    CSpell* spell = MakeSpell(3, kArea, 3, 4.0f);

    Server().CastSpellFrom(spell, caster, caster->Position(), aimed, aimed->Position(), 0);

    EXPECT_EQ(visuals.Targets(), (std::vector<CGameObject*>{aimed, nearer, near}));
}

TEST_F(WorldServerSpells, APlayersAreaSpellTouchesOnlyWhatItsClientWasToldOf) {
    f->StartZone();
    f->client.SendReady();
    f->client.Flush();
    CUnit* caster = MakeUnit(CVector(5.0f, 5.0f, 0.0f), f->Player());
    CUnit* announced = MakeUnit(CVector(6.0f, 5.0f, 0.0f), nullptr, 2);
    // The pin has to come before the tick, because the tick's update is what makes the object
    // known to the player. The assertion after it guards the precondition of the whole test.
    f->Link()->PinObject(announced);
    f->Tick();
    ASSERT_TRUE(Server().IsObjectKnown(f->Player(), announced));
    // Filed after the last update: this player's client knows nothing of it.
    CUnit* hidden = MakeUnit(CVector(7.0f, 5.0f, 0.0f), nullptr, 2);
    CSpell* spell = MakeSpell(3, kArea, 5, 6.0f);

    // The unknown unit is itself the aimed target here, so being aimed at does not get a unit past
    // the check of what the client knows.
    Server().CastSpellFrom(spell, caster, caster->Position(), hidden, hidden->Position(), 0);

    EXPECT_TRUE(Has(visuals.Targets(), announced));
    EXPECT_FALSE(Has(visuals.Targets(), hidden));
}

TEST_F(WorldServerSpells, AnAICastersAreaSpellTouchesAlliesItDoesNotPerceiveButNotOthers) {
    Server().SetGameMode(CWorldServer::kGameZone);
    // Sides are the third argument of MakeUnit. Only side 4 is made an ally of side 1; side 2
    // keeps its default relation, which is the sole difference between the two units within reach.
    Server().GetRelations().SetRelation(1, 4, CPlayerRelations::kAlly, nullptr);
    CUnit* caster = MakeUnit(CVector(5.0f, 5.0f, 0.0f), nullptr, 1);
    CUnit* ally = MakeUnit(CVector(6.0f, 5.0f, 0.0f), nullptr, 4);
    CUnit* stranger = MakeUnit(CVector(7.0f, 5.0f, 0.0f), nullptr, 2);
    CSpell* spell = MakeSpell(3, kArea, 5, 6.0f);

    // With no target unit the aim is a bare point, so both units can only be reached through the
    // area.
    Server().CastSpellFrom(spell, caster, caster->Position(), nullptr, CVector(6.0f, 5.0f, 0.0f), 0);

    EXPECT_TRUE(Has(visuals.Targets(), ally));
    EXPECT_FALSE(Has(visuals.Targets(), stranger));
}

TEST_F(WorldServerSpells, CastsWithACasterWaitForAGameZoneAndSomeSpellsAreNeverCastHere) {
    CUnit* caster = MakeUnit(CVector(5.0f, 5.0f, 0.0f));
    CUnit* target = MakeUnit(CVector(6.0f, 5.0f, 0.0f));
    Server().SetGameMode(CWorldServer::kBriefing);
    Server().CastSpellFrom(MakeSpell(3, 0, 1, 0.0f), caster, caster->Position(), target, target->Position(), 0);
    EXPECT_TRUE(visuals.launches.empty());

    Server().SetGameMode(CWorldServer::kGameZone);
    // The mode now allows casting, and the same call with prototype 3 goes through below. An empty
    // launch list therefore comes from the prototype, not from the mode.
    for (uint32_t prototype : {21u, 27u, 36u})
        Server().CastSpellFrom(MakeSpell(prototype, 0, 1, 0.0f), caster, caster->Position(), target, target->Position(), 0);
    EXPECT_TRUE(visuals.launches.empty());

    Server().CastSpellFrom(MakeSpell(3, 0, 1, 0.0f), caster, caster->Position(), target, target->Position(), 0);
    ASSERT_EQ(visuals.launches.size(), 1u);
    EXPECT_EQ(visuals.launches[0].target, target);
    EXPECT_EQ(visuals.launches[0].caster, caster);
    // The launch height is taken from the ground under the caster plus 0.3, not from the caster's
    // own z.
    EXPECT_FLOAT_EQ(visuals.launches[0].start.z, Server().GetSurfaceHeight(5.0f, 5.0f) + 0.3f);
}

TEST_F(WorldServerSpells, AHostileSpellProvokesItsTarget) {
    Server().SetGameMode(CWorldServer::kGameZone);
    CUnit* caster = MakeUnit(CVector(5.0f, 5.0f, 0.0f), nullptr, 1);
    CUnit* target = MakeUnit(CVector(6.0f, 5.0f, 0.0f), nullptr, 2);
    Server().CastSpellFrom(MakeSpell(19, 0, 1, 0.0f), caster, caster->Position(), target, target->Position(), 0);
    // The mask has one bit for each side, so the caster's side 1 shows up as 1 << 1 = 2 in the
    // target's mask.
    EXPECT_TRUE(target->GetEnemyMask() & (1 << 1));
    EXPECT_TRUE(target->GetFlags() & 0x80000u);
    EXPECT_TRUE(caster->GetFlags() & 0x80000u);
}

TEST_F(WorldServerSpells, ACampFireIsLitOnlyNearTheGround) {
    unit_testing::SpellTable spells;
    // The limit of 0.7 is exclusive: 0.69 still lights the fire, 0.7 does not, and neither does
    // the same distance below the ground.
    const struct {
        float fireZ;
        size_t casts;
    } cases[] = {{0.0f, 1}, {0.69f, 1}, {0.7f, 0}, {-0.7f, 0}, {2.0f, 0}};
    for (const auto& c : cases) {
        // The recorder is shared by all cases, so it is emptied first and the count below belongs
        // to this fire alone.
        visuals.launches.clear();
        CMobTrap fire;
        fire.kind = 58;
        fire.position = CVector(4.0f, 4.0f, 0.0f);
        fire.firePoint = CVector(0.0f, 0.0f, c.fireZ);
        CMapObject* made = MakeZoneObject(Server(), fire, 0);
        ASSERT_NE(made, nullptr) << c.fireZ;
        made->AddRef();
        made->Release();
        EXPECT_EQ(visuals.launches.size(), c.casts) << c.fireZ;
    }
}

TEST_F(WorldServerSpells, APlacedTrapWaitsForItsPlacerToStepOffThenSpringsAndStaysActive) {
    Server().SetGameMode(CWorldServer::kGameZone);
    CUnit* placer = MakeUnit(CVector(5.0f, 5.0f, 0.4f));
    // The unit leaves the grid while it still has its old position and enters again under the new
    // one, so the position never changes while the unit is filed.
    auto moveTo = [&](const CVector& at) {
        Part(*placer).LeaveGrid();
        placer->Position() = at;
        Part(*placer).EnterGrid();
    };
    const uint32_t armedAndFresh = CTrapObject::kArmed | CTrapObject::kFreshlyPlaced;

    const int32_t key = Server().PlaceSpellTrap(*placer);
    auto* trap = dynamic_cast<CTrapObject*>(Server().GetObjectByKey(key));
    ASSERT_NE(trap, nullptr);
    EXPECT_EQ(trap->GetTypeCode(), 0x3010);
    // The placer stands at z = 0.4 but the trap lies at 0: it takes the placer's x and y and not
    // the height.
    EXPECT_EQ(trap->Position(), CVector(5.0f, 5.0f, 0.0f));
    EXPECT_EQ(trap->GetFlags() & armedAndFresh, armedAndFresh);
    EXPECT_TRUE(Server().IsUnitActive(key));

    Server().StepObjects();
    EXPECT_EQ(trap->GetFlags() & armedAndFresh, armedAndFresh) << "its placer still stands on it";
    moveTo(CVector(9.0f, 9.0f, 0.0f));
    Server().StepObjects();
    // Stepping off clears only the fresh mark. The trap stays armed, and nothing has been sent to
    // the scripts yet.
    EXPECT_EQ(trap->GetFlags() & armedAndFresh, CTrapObject::kArmed);
    EXPECT_TRUE(scripts.worldTexts.empty());

    // Half a unit from the trap's centre is close enough to spring it, and once the fresh mark is
    // gone its own placer sets it off too.
    moveTo(CVector(5.5f, 5.0f, 0.0f));
    Server().StepObjects();
    EXPECT_FALSE(trap->IsArmed());
    ASSERT_EQ(scripts.worldTexts.size(), 1u);
    EXPECT_NE(scripts.worldTexts[0].find("CreateParticleSource"), std::string::npos);

    // Unlike a unit, a trap has no activity countdown to run out.
    for (int i = 0; i < 200; ++i) Server().StepObjects();
    EXPECT_TRUE(Server().IsUnitActive(key));
}

TEST_F(WorldServerSpells, ForcedAlarmZeroClearsAllFiveSlotsThenRaisesItself) {
    Server().InvokeAlarm(2, CVector(1.0f, 2.0f, 0.0f), false);
    Server().InvokeAlarm(4, CVector(3.0f, 4.0f, 0.0f), false);
    Server().InvokeAlarm(2, CVector(9.0f, 9.0f, 0.0f), false);  // raised already: unchanged
    CVector at;
    ASSERT_TRUE(Server().GetAlarmPoint(2, at));
    EXPECT_EQ(at, CVector(1.0f, 2.0f, 0.0f));
    Server().InvokeAlarm(7, CVector(), true);  // no such slot

    Server().InvokeAlarm(0, CVector(5.0f, 6.0f, 7.0f), true);

    // The loop starts at 1 because slot 0 is raised again by the same call that clears the others.
    for (int32_t slot = 1; slot < 5; ++slot) EXPECT_FALSE(Server().GetAlarm(slot).active) << slot;
    ASSERT_TRUE(Server().GetAlarmPoint(0, at));
    // The point is kept flat: the z of 7 that was passed in comes back as 0.
    EXPECT_EQ(at, CVector(5.0f, 6.0f, 0.0f));
    EXPECT_EQ(Server().GetAlarm(0).tick, Server().GetTick());
}

TEST_F(WorldServerSpells, AnAlarmWakesTheUnitsWithoutPlayerThatItAlerts) {
    f->StartZone();
    CUnit* alert = MakeUnit(CVector(5.0f, 5.0f, 0.0f));
    CUnit* calm = MakeUnit(CVector(8.0f, 5.0f, 0.0f));
    CUnit* hero = MakeUnit(CVector(6.0f, 5.0f, 0.0f), f->Player());
    CUnitAISetup normal;
    // Both setups handed to each unit are this one, so the alarm mode is 1 whichever of them is in
    // use.
    normal.alarmMode = 1;
    for (CUnit* unit : {alert, calm}) dynamic_cast<CUnitAIHost&>(Part(*unit).GetAI()).AI().SetSetups({normal, normal});
    // This is the only difference in AI state between the two units: the attack, even without a
    // known attacker, puts the first on alert, and the alarm then wakes it.
    dynamic_cast<CUnitAIHost&>(Part(*alert).GetAI()).AI().OnAttacked(nullptr);
    // All three start asleep, so a unit found active afterwards was woken by the alarm. The hero
    // is nearer to the alarm point than the calm unit and still sleeps on, because it has a
    // player.
    for (CUnit* unit : {alert, calm, hero}) Server().DeactivateUnit(unit->GetKey());

    Server().InvokeAlarm(1, CVector(5.0f, 5.0f, 0.0f), false);

    EXPECT_TRUE(Server().IsUnitActive(alert->GetKey()));
    EXPECT_FALSE(Server().IsUnitActive(calm->GetKey()));
    EXPECT_FALSE(Server().IsUnitActive(hero->GetKey()));
}

} // namespace
} // namespace server_testing
