// Spell visuals on the world server: the power factor, the fire wall's
// periodic hits, the fire ball's flight, the special spells' refusals, the
// lasting fire area cast at a point, and the visuals' zone save records.
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "ai/ai_map.h"
#include "ai/motivations.h"
#include "ai/unit_ai.h"
#include "core/memory_stream.h"
#include "rpg/spell_database.h"
#include "rpg/unit_rules.h"
#include "server/spell_visual.h"
#include "units/unit_ai_host.h"
#include "world/world_effects.h"
#include "world/world_effects_client.h"
#include "world/world_managers.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

enum : uint32_t { kFireArrow = 0, kFireBall = 3, kAcidColumn = 5, kFireWall = 6, kFireworks = 18, kClairvoyance = 20,
                  kPossession = 21, kLink = 27, kTeleport = 28, kCharm = 36, kFireArea = 39 };

class SpellVisuals : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        // One prototype per spell type, reference power 10 and area 4.
        CSpellDatabase& spells = GetSpellDatabase();
        spells.Clear();
        for (int i = 0; i < 42; ++i) {
            CSpellPrototype prototype;
            prototype.name = "type" + std::to_string(i);
            prototype.effect = 10.0f;
            prototype.area = 4.0f;
            prototype.lightRed = 1.0f;
            prototype.lightRadius = 4.0f;
            prototype.lightDivisor = 2.0f;
            spells.Prototypes().Append(prototype);
        }
        Server().SetSpellVisuals(&List());
    }
    void TearDown() override {
        SetUnitAILog(nullptr);
        GetSpellDatabase().Clear();
        WorldServicesTest::TearDown();
    }
    CSpellVisuals& List() { return Server().GetOwnSpellVisuals(); }

    CSpell* Spell(uint32_t type, float power, uint32_t duration, float radius) {
        CSpell* spell = MakeSpell(type, 0, 1, radius);
        spell->State().effect = power;
        spell->State().duration = duration;
        return spell;
    }
    // Casts and runs the start stage; the visual, or null when the start
    // finished it.
    CSpellVisual* Cast(CSpell* spell, CUnit* caster, CGameObject* target, const CVector& point) {
        const CVector start = caster ? caster->Position() : point;
        const int32_t before = List().GetCount();
        List().Launch(Server(), *spell, target, point, caster, start, 0);
        return List().GetCount() > before ? List().Get(List().GetCount() - 1) : nullptr;
    }
    int CountEffects(int32_t classId) const {
        int n = 0;
        for (auto& [key, effect] : f->server.GetEffects()) n += effect->GetClassId() == classId ? 1 : 0;
        return n;
    }
    const CEffectParticle* FindParticle(int32_t type) const {
        for (auto& [key, effect] : f->server.GetEffects())
            if (auto* particle = dynamic_cast<const CEffectParticle*>(effect))
                if (particle->GetType() == type) return particle;
        return nullptr;
    }
    // The hazard spans (cost-doubling) on the AI map's tile at a point.
    int CostlySpans(float x, float y) {
        CAIMap& map = Server().GetMap();
        std::vector<SSpanRecord> spans;
        map.GetSpans(WorldToTile(x), WorldToTile(y), spans);
        int n = 0;
        for (const SSpanRecord& span : spans) n += span.kind == kSpanCostDoubling ? 1 : 0;
        return n;
    }
    bool HasSound(const std::string& name) const {
        for (auto& [key, effect] : f->server.GetEffects())
            if (auto* sound = dynamic_cast<const CEffectSound*>(effect))
                if (sound->GetSampleName() == name) return true;
        return false;
    }
};

TEST_F(SpellVisuals, ThePowerFactorRunsFromPointEightToOnePointSevenEightSix) {
    struct Case {
        float power;
        float factor;
    };
    const Case cases[] = {
        {5.0f, 0.8f},                                  // below the reference power
        {10.0f, 0.8f},                                 // at it
        {20.0f, std::pow(2.0f, 0.33f) - 0.2f},
        {80.0f, 1.786f},                               // eight times
        {500.0f, 1.786f},                              // beyond
    };
    for (const Case& c : cases) {
        CSpellVisual visual;
        visual.Init(&Server(), *Spell(kFireBall, c.power, 0, 1.0f), nullptr, CVector(), nullptr, CVector(), false);
        EXPECT_NEAR(visual.GetPowerFactor(), c.factor, 0.001f) << "power " << c.power;
    }
}

TEST_F(SpellVisuals, AFireWallOfDurationTwentyHitsSixTimesAndOnlyTheFirstHitNamesTheCaster) {
    CUnit* caster = MakeUnit(CVector(10.0f, 20.0f, 0.0f));
    CUnit* victim = MakeUnit(CVector(20.0f, 20.5f, 0.0f));   // on the wall across the line of cast
    CUnit* aside = MakeUnit(CVector(21.5f, 20.0f, 0.0f));    // 1.5 off the wall's line
    std::ostringstream log;
    SetUnitAILog(&log);

    CSpellVisual* wall = Cast(Spell(kFireWall, 10.0f, 20, 3.0f), caster, nullptr, CVector(20.0f, 20.0f, 0.0f));
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(wall->HasHazard());
    EXPECT_EQ(CostlySpans(20.0f, 20.0f), 1) << "the wall lies on the AI map";
    EXPECT_EQ(CostlySpans(20.0f, 22.5f), 1) << "along its length";
    EXPECT_EQ(CostlySpans(20.0f, 24.5f), 0) << "and no farther";
    EXPECT_EQ(Server().GetMap().GetLastEffectKey(), Server().GetTick()) << "the map's last change";
    const auto* effect = dynamic_cast<CEffectWall*>(wall->GetEffect(0));
    ASSERT_NE(effect, nullptr);
    EXPECT_NEAR(effect->GetWallVector().y, 3.0f, 1e-5f) << "the wall stands across the line of cast";
    for (int step = 0; step < 120 && List().GetCount() > 0; ++step) List().Step(Server());
    EXPECT_EQ(List().GetCount(), 0) << "the wall lingers to -80 and ends";
    EXPECT_EQ(CostlySpans(20.0f, 20.0f), 0) << "its hazard goes with it";

    std::istringstream lines(log.str());
    std::vector<std::string> hits;
    for (std::string line; std::getline(lines, line);)
        if (line.find("was attacked by") != std::string::npos) hits.push_back(line);
    ASSERT_EQ(hits.size(), 6u) << log.str();
    const std::string byCaster = "Unit " + std::to_string(victim->GetKey()) + " was attacked by " +
                                 std::to_string(caster->GetKey()) + " ";
    EXPECT_EQ(hits[0].rfind(byCaster, 0), 0u) << hits[0];
    EXPECT_NE(hits[0].find("damage=2 "), std::string::npos) << "power x 4 / 20: " << hits[0];
    for (size_t i = 1; i < hits.size(); ++i) EXPECT_NE(hits[i].find(" by xz "), std::string::npos) << hits[i];
    EXPECT_EQ(log.str().find("Unit " + std::to_string(aside->GetKey())), std::string::npos);
}

TEST_F(SpellVisuals, AFireBallFliesHitsTheAreaAndLeavesABlast) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CUnit* target = MakeUnit(CVector(20.0f, 10.0f, 0.0f));
    CSpell* spell = Spell(kFireBall, 10.0f, 0, 2.0f);
    spell->SetFixedValue(5.0f);
    std::ostringstream log;
    SetUnitAILog(&log);
    CSpellVisual* ball = Cast(spell, caster, target, target->Position());
    ASSERT_NE(ball, nullptr);
    // 10 units at 5 / 15 a step: 30 steps, counted from 28.
    EXPECT_EQ(ball->GetCountDown(), 28);
    EXPECT_EQ(ball->GetStage(), CSpellVisual::kFlight);
    const auto* flying = FindParticle(0x2000);
    ASSERT_NE(flying, nullptr);
    EXPECT_EQ(flying->GetHandUnit(), caster->GetKey());
    EXPECT_EQ(CountEffects(CEffectSoundSeq::kClassId), 1) << "a long throw plays the start and the loop";
    int steps = 0;
    while (ball->GetStage() == CSpellVisual::kFlight && steps < 60) {
        List().Step(Server());
        ++steps;
    }
    EXPECT_EQ(steps, 30);
    const auto* blast = FindParticle(0x2002);
    ASSERT_NE(blast, nullptr);
    EXPECT_FLOAT_EQ(blast->GetParam(1), 2.0f) << "the blast's second parameter is the radius";
    EXPECT_EQ(FindParticle(0x2000), nullptr) << "the ball is gone";
    EXPECT_TRUE(HasSound("magic\\fireball\\end.wav"));
    EXPECT_NE(log.str().find("Unit " + std::to_string(target->GetKey()) + " was attacked by " +
                             std::to_string(caster->GetKey())),
              std::string::npos);
}

// A spell without a caster, as a zone script or a trap casts it, acts as a
// unit's does: the fire ball flies from the given point, and its blast hurts
// the target with no attacker named.
TEST_F(SpellVisuals, AFireBallCastWithoutACasterHurtsItsTarget) {
    CUnit* target = MakeUnit(CVector(20.0f, 10.0f, 0.0f));
    float before = 0.0f;
    for (const CBodyPart& part : Part(*target).Stats().bodyParts) before += part.hitPoints;
    CSpell* spell = Spell(kFireBall, 10.0f, 0, 2.0f);
    spell->SetFixedValue(5.0f);
    std::ostringstream log;
    SetUnitAILog(&log);
    Server().CastSpellFrom(spell, nullptr, CVector(10.0f, 10.0f, 0.0f), target, target->Position(), 0);
    ASSERT_EQ(List().GetCount(), 1);
    const auto* flying = FindParticle(0x2000);
    ASSERT_NE(flying, nullptr);
    EXPECT_EQ(flying->GetHandUnit(), -1) << "no hand to start from";
    for (int step = 0; step < 80 && List().GetCount() > 0; ++step) List().Step(Server());
    SetUnitAILog(nullptr);
    EXPECT_EQ(List().GetCount(), 0);
    float after = 0.0f;
    for (const CBodyPart& part : Part(*target).Stats().bodyParts) after += part.hitPoints;
    EXPECT_LT(after, before);
    EXPECT_NE(log.str().find("Unit " + std::to_string(target->GetKey()) + " was attacked by xz"), std::string::npos)
        << log.str();
}

TEST_F(SpellVisuals, AFireBallAtItsOwnFeetExplodesAtItsFirstFlightStep) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CSpellVisual* ball = Cast(Spell(kFireBall, 10.0f, 0, 2.0f), caster, nullptr, caster->Position());
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->GetCountDown(), -2);
    EXPECT_TRUE(HasSound("magic\\FireBall\\start.wav")) << "a short throw plays one start sound";
    List().Step(Server());
    EXPECT_EQ(ball->GetStage(), CSpellVisual::kEnd);
    EXPECT_NE(FindParticle(0x2002), nullptr);
}

TEST_F(SpellVisuals, SpecialSpellsThatCannotActTellTheCaster) {
    Server().SetGameMode(CWorldServer::kGameZone);
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f));

    // A link to oneself.
    CSpellVisual* link = Cast(Spell(kLink, 10.0f, 50, 1.0f), caster, caster, caster->Position());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetLastEvent(), 24);
    EXPECT_EQ(link->GetStage(), CSpellVisual::kFinished);
    EXPECT_EQ(FindParticle(0x2014), nullptr);
    List().Step(Server());
    EXPECT_EQ(List().GetCount(), 0);

    // A teleport to where the caster cannot stand: the caster stays and the
    // spell lingers until its count-down ends.
    const CVector outside(-40.0f, 10.0f, 0.0f);
    CSpellVisual* teleport = Cast(Spell(kTeleport, 10.0f, 0, 1.0f), caster, nullptr, outside);
    ASSERT_NE(teleport, nullptr);
    EXPECT_EQ(teleport->GetCountDown(), 31);
    for (int i = 0; i < 30; ++i) List().Step(Server());
    EXPECT_EQ(teleport->GetLastEvent(), 16);
    EXPECT_FLOAT_EQ(caster->Position().x, 10.0f);
    EXPECT_EQ(teleport->GetStage(), CSpellVisual::kEnd);

    // A teleport to open ground moves the caster.
    Cast(Spell(kTeleport, 10.0f, 0, 1.0f), caster, nullptr, CVector(30.0f, 12.0f, 0.0f));
    for (int i = 0; i < 30; ++i) List().Step(Server());
    EXPECT_FLOAT_EQ(caster->Position().x, 30.0f);
}

TEST_F(SpellVisuals, ACharmOfOnesOwnUnitPlaysTheSoundAndChangesNothing) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f), nullptr, 2);
    CUnit* own = MakeUnit(CVector(12.0f, 10.0f, 0.0f), nullptr, 2);
    const int32_t enemies = own->GetEnemyMask();
    EXPECT_EQ(Cast(Spell(kCharm, 50.0f, 0, 1.0f), caster, own, own->Position())->GetStage(), CSpellVisual::kFinished);
    EXPECT_TRUE(HasSound("magic\\Charm\\start.wav"));
    EXPECT_EQ(own->GetPlayerNumber(), 2);
    EXPECT_EQ(own->GetEnemyMask(), enemies);
    EXPECT_EQ(List().Get(0)->GetLastEvent(), -1);
}

// What the caster's player may watch far from its own units: the units in a
// clairvoyance's area, a possessed unit.
TEST_F(SpellVisuals, ClairvoyanceAndPossessionKeepTheirUnitsKnownToTheCastersPlayer) {
    f->StartZone();
    ASSERT_NE(f->Link(), nullptr);
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f), f->Player());
    CUnit* seen = MakeUnit(CVector(20.0f, 22.0f, 0.0f), nullptr, 1);
    CUnit* beyond = MakeUnit(CVector(27.0f, 22.0f, 0.0f), nullptr, 1);
    auto pinned = [&](const CUnit* unit) {
        const CObjectArray& objects = f->Link()->PinnedObjects();
        for (int32_t i = 0; i < objects.GetSize(); ++i)
            if (objects[i] == unit) return true;
        return false;
    };
    ASSERT_NE(Cast(Spell(kClairvoyance, 10.0f, 30, 4.0f), caster, nullptr, seen->Position()), nullptr);
    List().Step(Server());
    EXPECT_TRUE(pinned(seen)) << "a unit in the area";
    EXPECT_FALSE(pinned(beyond)) << "one outside it";
    f->Tick();
    EXPECT_TRUE(f->Link()->IsObjectKnown(seen)) << "known to the player";

    CUnit* victim = MakeUnit(CVector(14.0f, 26.0f, 0.0f), nullptr, 1);
    ASSERT_NE(Cast(Spell(kPossession, 10.0f, 30, 1.0f), caster, victim, victim->Position()), nullptr);
    List().Step(Server());
    EXPECT_TRUE(pinned(victim));
    EXPECT_NE(victim->GetFlags() & 0x2000000u, 0u) << "marked possessed";

    // A caster without a player shows nobody anything.
    CUnit* wild = MakeUnit(CVector(20.0f, 10.0f, 0.0f), nullptr, 1);
    ASSERT_NE(Cast(Spell(kClairvoyance, 10.0f, 30, 4.0f), wild, nullptr, beyond->Position()), nullptr);
    List().Step(Server());
    EXPECT_FALSE(pinned(beyond));
}

// A possession holds its target for the caster's player while it lasts: the
// target and the units following it (on their player's word or on an order
// of their own) are sent to the player wherever its units are, and the
// player's link names the target as its possessed unit; it forgets it when
// the spell ends, however it ends. A zone save keeps the spell, which names
// the target again at its next step.
class Possessions : public SpellVisuals {
protected:
    void SetUp() override {
        SpellVisuals::SetUp();
        f->StartZone();
        ASSERT_NE(f->Link(), nullptr);
        target = MakeUnit(CVector(40.0f, 40.0f, 0.0f), nullptr, 1);
        byPlayer = MakeUnit(CVector(43.0f, 40.0f, 0.0f), nullptr, 1);
        byOrder = MakeUnit(CVector(40.0f, 43.0f, 0.0f), nullptr, 1);
        stranger = MakeUnit(CVector(44.0f, 44.0f, 0.0f), nullptr, 1);
        auto* told = new CMotivationPlayer();
        AI(*byPlayer).AddMotivation(told);
        ASSERT_TRUE(told->SetFollowTarget(AI(*byPlayer), target));
        AI(*byOrder).OrderFollow(target);
    }
    static CUnitAI& AI(CUnit& unit) {
        auto* host = dynamic_cast<CUnitAIHost*>(&Part(unit).GetAI());
        EXPECT_NE(host, nullptr);
        return host->AI();
    }
    bool Pinned(const CUnit* unit) const {
        const CObjectArray& objects = f->Link()->PinnedObjects();
        for (int32_t i = 0; i < objects.GetSize(); ++i)
            if (objects[i] == unit) return true;
        return false;
    }
    int32_t Possessed() const { return f->Link()->GetPossessedUnit(); }

    CUnit* target = nullptr;
    CUnit* byPlayer = nullptr;
    CUnit* byOrder = nullptr;
    CUnit* stranger = nullptr;
};

TEST_F(Possessions, TheTargetAndItsFollowersGoToTheCastersPlayer) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f), f->Player());
    EXPECT_EQ(Possessed(), -1);
    ASSERT_NE(Cast(Spell(kPossession, 10.0f, 30, 1.0f), caster, target, target->Position()), nullptr);
    EXPECT_EQ(Possessed(), -1) << "not before the spell takes hold";
    List().Step(Server());
    EXPECT_EQ(Possessed(), target->GetKey());
    EXPECT_TRUE(Pinned(target));
    EXPECT_TRUE(Pinned(byPlayer)) << "following on its player's word";
    EXPECT_TRUE(Pinned(byOrder)) << "following on an order of its own";
    EXPECT_FALSE(Pinned(stranger)) << "standing by without following";
    f->Tick();
    for (const CUnit* unit : {target, byPlayer, byOrder})
        EXPECT_TRUE(f->Link()->IsObjectKnown(unit)) << "known to the player far from its units";
    EXPECT_EQ(target->GetPlayer(), nullptr) << "the target keeps its own side";
    EXPECT_EQ(byPlayer->GetPlayerNumber(), 1);
}

TEST_F(Possessions, ThePlayerForgetsThePossessedUnitWhenTheSpellEnds) {
    struct Case {
        const char* how;
        uint32_t duration;
        int steps;  // steps that hold the target before the ending
        bool casterLeaves, targetLeaves;
        int32_t visualsLeft;  // right after the ending
    };
    const Case cases[] = {
        {"its time runs out", 2, 2, false, false, 1},
        {"the caster leaves the world", 30, 1, true, false, 1},
        {"the target leaves the world", 30, 1, false, true, 0},
    };
    for (const Case& c : cases) {
        CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f), f->Player());
        CUnit* victim = c.targetLeaves ? MakeUnit(CVector(30.0f, 30.0f, 0.0f), nullptr, 1) : target;
        ASSERT_NE(Cast(Spell(kPossession, 10.0f, c.duration, 1.0f), caster, victim, victim->Position()), nullptr)
            << c.how;
        for (int i = 0; i < c.steps; ++i) List().Step(Server());
        EXPECT_EQ(Possessed(), victim->GetKey()) << c.how;
        if (c.casterLeaves) List().OnObjectGone(caster);
        if (c.targetLeaves) List().OnObjectGone(victim);
        if (!c.casterLeaves && !c.targetLeaves) List().Step(Server());
        EXPECT_EQ(Possessed(), -1) << c.how;
        EXPECT_EQ(List().GetCount(), c.visualsLeft) << c.how;
        for (int i = 0; i < 2; ++i) List().Step(Server());
        EXPECT_EQ(List().GetCount(), 0) << c.how << ": the ended spell is dropped";
        EXPECT_EQ(Possessed(), -1) << c.how;
    }
}

TEST_F(Possessions, AnEndingPossessionLeavesAnotherPossessedUnitNamed) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f), f->Player());
    ASSERT_NE(Cast(Spell(kPossession, 10.0f, 30, 1.0f), caster, stranger, stranger->Position()), nullptr);
    ASSERT_NE(Cast(Spell(kPossession, 10.0f, 30, 1.0f), caster, target, target->Position()), nullptr);
    List().Step(Server());
    EXPECT_EQ(Possessed(), target->GetKey()) << "the later spell named its target last";
    List().OnObjectGone(stranger);
    EXPECT_EQ(List().GetCount(), 1);
    EXPECT_EQ(Possessed(), target->GetKey());
}

TEST_F(Possessions, ASavedPossessionNamesItsTargetAgainAfterLoading) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f), f->Player());
    ASSERT_NE(Cast(Spell(kPossession, 10.0f, 30, 1.0f), caster, target, target->Position()), nullptr);
    List().Step(Server());
    CMemoryStream saved;
    List().Write(0, saved);
    List().Clear();
    // A link made afresh for the loaded zone has no possessed unit and
    // pins nothing.
    f->Link()->ClearKnown();
    f->Link()->SetPossessedUnit(-1);

    saved.Seek(0);
    ASSERT_TRUE(List().Read(Server(), saved));
    EXPECT_EQ(List().Get(0)->GetCountDown(), 29);
    List().Step(Server());
    EXPECT_EQ(Possessed(), target->GetKey());
    EXPECT_TRUE(Pinned(target));
    EXPECT_TRUE(Pinned(byPlayer));
    EXPECT_TRUE(Pinned(byOrder));
    EXPECT_EQ(List().Get(0)->GetCountDown(), 28);
}

// Fireworks draw the eyes of the units around them: each takes the show's
// point to look into, the more pressing the more of the show is left.
TEST_F(SpellVisuals, FireworksDrawTheEyesOfTheUnitsInTheirArea) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CUnit* near = MakeUnit(CVector(22.0f, 10.0f, 0.0f), nullptr, 1);
    CUnit* far = MakeUnit(CVector(30.0f, 10.0f, 0.0f), nullptr, 1);
    auto perception = [](CUnit* unit) {
        return static_cast<CUnitServer*>(unit->GetUnitSpecific())->GetPerception();
    };
    const CVector show(20.0f, 10.0f, 0.0f);
    ASSERT_NE(Cast(Spell(kFireworks, 10.0f, 20, 4.0f), caster, nullptr, show), nullptr);
    EXPECT_EQ(perception(near)->GetDangerLevel(), 0) << "nothing before the show";
    List().Step(Server());
    // 19 of the 20 steps left: 19 / 20 * 250 + 50.
    EXPECT_EQ(perception(near)->GetDangerLevel(), 287);
    EXPECT_FLOAT_EQ(perception(near)->GetDangerX(), show.x);
    EXPECT_FLOAT_EQ(perception(near)->GetDangerY(), show.y);
    EXPECT_EQ(perception(far)->GetDangerLevel(), 0) << "beyond the radius";
    EXPECT_EQ(perception(caster)->GetDangerLevel(), 0);
}

// Cast at a point, no target removal can end the burning: it burns for its
// duration and ends.
TEST_F(SpellVisuals, ALastingFireAreaCastWithoutATargetEnds) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CSpellVisual* fire = Cast(Spell(kFireArea, 10.0f, 16, 2.0f), caster, nullptr, CVector(20.0f, 10.0f, 0.0f));
    ASSERT_NE(fire, nullptr);
    int steps = 0;
    while (List().GetCount() > 0 && steps < 100) {
        List().Step(Server());
        ++steps;
    }
    EXPECT_EQ(List().GetCount(), 0);
    EXPECT_LE(steps, 20);
}

// An acid column passes under the units in the air: those in the flyers'
// movement class whose prototype flies 0.5 or higher. The same unit landed
// (another class), or a unit of that class that does not fly, is hit.
TEST_F(SpellVisuals, AnAreaHitPassesUnderUnitsInTheAir) {
    GetUnitDatabase().Prototypes().Records()[1].flightHeight = 2.0f;  // the "Wolf" flies
    struct Case {
        const char* prototype;
        int16_t movementClass;
        bool hit;
    };
    const Case cases[] = {
        {"Wolf", 0, false},  // in the air
        {"Wolf", 3, true},   // landed
        {"Guard", 0, true},  // the flyers' class, but on the ground
        {"Guard", 3, true},
    };
    std::vector<CUnit*> units;
    for (size_t i = 0; i < std::size(cases); ++i) {
        CUnit* unit = MakeUnit(CVector(20.0f + 0.5f * static_cast<float>(i), 10.0f, 0.0f), nullptr, 0,
                               cases[i].prototype);
        Part(*unit).Stats().standMoveClass = cases[i].movementClass;
        unit->UpdateMotionValues();
        units.push_back(unit);
    }
    std::ostringstream log;
    SetUnitAILog(&log);
    ASSERT_NE(Cast(Spell(kAcidColumn, 10.0f, 0, 4.0f), nullptr, nullptr, CVector(20.5f, 10.0f, 0.0f)), nullptr);
    for (int step = 0; step < 40 && List().GetCount() > 0; ++step) List().Step(Server());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string hit = "Unit " + std::to_string(units[i]->GetKey()) + " was attacked by";
        EXPECT_EQ(log.str().find(hit) != std::string::npos, cases[i].hit)
            << cases[i].prototype << " in class " << cases[i].movementClass;
        EXPECT_EQ(units[i]->IsHitByArea(), cases[i].hit);
    }
}

// Fireworks and clairvoyance mark their area: the units in the object
// grid's cells around it are stepped again (they react, and the players who
// see them see them move); units farther off stay idle.
TEST_F(SpellVisuals, FireworksAndClairvoyanceWakeTheUnitsAroundThem) {
    MakeField(8, 1);  // 256 by 32 units
    struct Case {
        const char* name;
        uint32_t type;
        bool caster;
    };
    const Case cases[] = {{"fireworks", kFireworks, false}, {"clairvoyance", kClairvoyance, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* caster = c.caster ? MakeUnit(CVector(20.0f, 10.0f, 0.0f)) : nullptr;
        CUnit* near = MakeUnit(CVector(40.0f, 10.0f, 0.0f));
        CUnit* far = MakeUnit(CVector(200.0f, 10.0f, 0.0f));
        for (CUnit* unit : {near, far}) Server().DeactivateUnit(unit->GetKey());
        ASSERT_NE(Cast(Spell(c.type, 10.0f, 20, 3.0f), caster, nullptr, CVector(40.0f, 10.0f, 0.0f)), nullptr);
        EXPECT_FALSE(Server().IsUnitActive(near->GetKey())) << "the start marks nothing";
        List().Step(Server());
        EXPECT_TRUE(Server().IsUnitActive(near->GetKey()));
        EXPECT_FALSE(Server().IsUnitActive(far->GetKey()));
        List().Clear();
    }
}

TEST_F(SpellVisuals, AVisualReadsBackWithItsEffectsFoundOrItsSlotsEmpty) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    Cast(Spell(kFireWall, 10.0f, 20, 3.0f), caster, nullptr, CVector(20.0f, 10.0f, 0.0f));
    Cast(Spell(kAcidColumn, 10.0f, 0, 3.0f), caster, nullptr, CVector(20.0f, 15.0f, 0.0f));
    ASSERT_EQ(List().GetCount(), 2);
    List().Step(Server());
    CMemoryStream saved;
    for (int32_t i = 0; i < List().GetCount(); ++i) List().Write(i, saved);
    const int32_t wallKeys[3] = {List().Get(0)->GetEffect(0)->GetKey(), List().Get(0)->GetEffect(1)->GetKey(),
                                 List().Get(0)->GetEffect(2)->GetKey()};

    // Read back while the effects exist: the slots hold them and the wall
    // marks its hazard again.
    CSpellVisuals copy;
    Server().SetSpellVisuals(&copy);
    saved.Seek(0);
    ASSERT_TRUE(copy.Read(Server(), saved));
    ASSERT_TRUE(copy.Read(Server(), saved));
    for (int slot = 0; slot < 3; ++slot) ASSERT_NE(copy.Get(0)->GetEffect(slot), nullptr) << slot;
    EXPECT_EQ(copy.Get(0)->GetEffect(0)->GetKey(), wallKeys[0]);
    EXPECT_EQ(copy.Get(0)->GetStage(), CSpellVisual::kEnd);
    EXPECT_EQ(copy.Get(0)->GetCountDown(), 19);
    EXPECT_EQ(CostlySpans(20.0f, 10.0f), 2) << "the wall's hazard laid again beside the first";
    EXPECT_EQ(CostlySpans(20.0f, 15.0f), 0) << "the column has none";
    copy.Clear();
    EXPECT_EQ(CostlySpans(20.0f, 10.0f), 1) << "the copies take theirs away";

    // Read back once the effects are gone: empty slots, no hazard.
    Server().SetSpellVisuals(&List());
    Server().ClearEffects();
    Server().GetEffectManager()->ReleaseUnreferenced();
    CSpellVisuals bare;
    saved.Seek(0);
    ASSERT_TRUE(bare.Read(Server(), saved));
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(bare.Get(0)->GetEffect(slot), nullptr) << wallKeys[slot];
    EXPECT_EQ(CostlySpans(20.0f, 10.0f), 0) << "no wall, no hazard";

    // A record cut short is refused.
    CMemoryStream cut;
    cut.Write(saved.GetData(), 20);
    cut.Seek(0);
    EXPECT_FALSE(bare.Read(Server(), cut));
    EXPECT_EQ(bare.GetCount(), 1);
}

TEST_F(SpellVisuals, TheTargetsRemovalEndsItsVisualAndTheCastersOnlyLetsItGo) {
    CUnit* caster = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CUnit* target = MakeUnit(CVector(20.0f, 10.0f, 0.0f));
    CSpellVisual* arrow = Cast(Spell(kFireArrow, 10.0f, 0, 1.0f), caster, target, target->Position());
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(CountEffects(CEffectArrow::kClassId), 1);
    List().OnObjectGone(caster);
    EXPECT_EQ(List().GetCount(), 1);
    List().OnObjectGone(target);
    EXPECT_EQ(List().GetCount(), 0);
    EXPECT_EQ(CountEffects(CEffectArrow::kClassId), 0) << "the missile leaves with its visual";
}

} // namespace
} // namespace server_testing

namespace server_testing {
namespace {

// A client world whose effects go into a real client effect table.
struct EffectCopies : RecordingClientWorld {
    bool CreateEffect(int32_t key, int32_t classId, CMemoryStream& state) override {
        return table.Create(key, classId, state);
    }
    bool UpdateEffect(int32_t key, CMemoryStream& state) override { return table.Update(key, state); }
    bool RemoveEffect(int32_t key) override { return table.Remove(key); }
    CClientEffectTable table;
};

// A fire ball cast by a unit on the server flies, hits and blasts; the
// player's client holds the same effects, under the same keys and classes,
// at the same places within the link's quantum, at every step of the way.
TEST_F(SpellVisuals, AFireBallSeenByAClientFliesAndBlastsAsOnTheServer) {
    f->StartZone();
    EffectCopies copies;
    f->client.SetWorld(&copies);
    f->Tick();
    f->client.SendReady();
    f->client.Flush();
    f->Tick();
    CUnit* caster = MakeUnit(CVector(20.0f, 20.0f, 0.0f));
    CUnit* target = MakeUnit(CVector(30.0f, 20.0f, 0.0f));
    f->Link()->SetViewPosition(CVector(25.0f, 20.0f, 0.0f));
    float before = 0.0f;
    for (const CBodyPart& part : Part(*target).Stats().bodyParts) before += part.hitPoints;

    CSpell* spell = Spell(kFireBall, 10.0f, 0, 2.0f);
    spell->SetFixedValue(7.5f);  // half a unit a step
    Server().CastSpellFrom(spell, caster, caster->Position(), target, target->Position(), 0);
    ASSERT_EQ(List().GetCount(), 1);

    const float quantumXY = 1.0f / 120.46875f, quantumZ = 1.0f / 341.328125f;
    bool sawBall = false, sawBlast = false;
    for (int step = 0; step < 40 && List().GetCount() > 0; ++step) {
        // The client's tick steps its copies; then the server's step and
        // its packets arrive.
        for (auto& [key, copy] : copies.table.GetEffects()) copy->Segment();
        f->Tick();
        std::map<int32_t, CEffect*> relevant;
        for (auto& [key, effect] : Server().GetEffects()) {
            const CVector d = effect->GetPlacement() - CVector(25.0f, 20.0f, 0.0f);
            if (d.x * d.x + d.y * d.y < effect->GetReach() * effect->GetReach()) relevant[key] = effect;
        }
        ASSERT_EQ(copies.table.GetCount(), static_cast<int32_t>(relevant.size())) << "step " << step;
        for (auto& [key, effect] : relevant) {
            CEffect* copy = copies.table.Find(key);
            ASSERT_NE(copy, nullptr) << "step " << step << " key " << key;
            EXPECT_EQ(copy->GetClassId(), effect->GetClassId());
            EXPECT_NEAR(copy->GetPosition().x, effect->GetPosition().x, quantumXY) << "step " << step << " key " << key;
            EXPECT_NEAR(copy->GetPosition().y, effect->GetPosition().y, quantumXY) << "step " << step << " key " << key;
            EXPECT_NEAR(copy->GetPosition().z, effect->GetPosition().z, quantumZ) << "step " << step << " key " << key;
            if (auto* particle = dynamic_cast<CEffectParticle*>(copy)) {
                sawBall = sawBall || particle->GetType() == 0x2000;
                sawBlast = sawBlast || particle->GetType() == 0x2002;
            }
        }
    }
    EXPECT_TRUE(sawBall);
    EXPECT_TRUE(sawBlast);
    float after = 0.0f;
    for (const CBodyPart& part : Part(*target).Stats().bodyParts) after += part.hitPoints;
    EXPECT_LT(after, before) << "the blast wounds the target";
}

} // namespace
} // namespace server_testing
