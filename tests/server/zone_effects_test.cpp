// The effects of a zone: the lights, sounds and particle sources of its
// object file are made at zone load, and the effect table with every
// effect's record goes with the zone save, the zone script's holds on its
// effects included.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "ai/ai_archive_services.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/spell_database.h"
#include "script/script.h"
#include "world/game_state_vars.h"
#include "world/lever_object.h"
#include "server/world_server_scripts.h"
#include "support/demo_databases.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "world/server_specific_manager.h"
#include "rpg/unit_database.h"
#include "units/mob_file.h"
#include "world/world_effects.h"
#include "world/world_managers.h"
#include "demo_zone_fixture.h"

namespace {

class ZoneEffects : public server_testing::DemoZoneTest {
protected:
    void SetUp() override {
        DemoZoneTest::SetUp();
        // The zone script compiles into the zone holder, as in the program.
        server().SetZoneScriptEntry(nullptr);
    }
    template <class T>
    std::vector<T*> Effects() {
        std::vector<T*> out;
        for (auto& [key, effect] : server().GetEffects())
            if (auto* e = dynamic_cast<T*>(effect)) out.push_back(e);
        return out;
    }
};

TEST_F(ZoneEffects, TheObjectFilesSourcesAreMadeAtZoneLoad) {
    LoadDemoZone();
    ASSERT_EQ(server().GetEffects().size(), 3u);
    ASSERT_EQ(Effects<CEffectPointLight>().size(), 1u);
    const CEffectPointLight& light = *Effects<CEffectPointLight>()[0];
    EXPECT_EQ(light.GetPosition(), CVector(104.0f, 70.0f, 3.0f));
    EXPECT_EQ(light.GetColour(), CVector(1.0f, 0.8f, 0.5f));
    EXPECT_EQ(light.GetRadius(), 8.0f);
    ASSERT_EQ(Effects<CEffectAmbientSound>().size(), 1u);
    const CEffectAmbientSound& frogs = *Effects<CEffectAmbientSound>()[0];
    EXPECT_EQ(frogs.GetNames(), (std::vector<std::string>{"nature\\frogs1.wav", "nature\\frogs2.wav"}));
    EXPECT_EQ(frogs.GetInner(), 6.0f);
    EXPECT_EQ(frogs.GetReach(), 20.0f);
    EXPECT_EQ(frogs.GetMinPause(), 1500);
    ASSERT_EQ(Effects<CEffectParticle>().size(), 1u);
    EXPECT_EQ(Effects<CEffectParticle>()[0]->GetType(), 0x2004);
    EXPECT_EQ(Effects<CEffectParticle>()[0]->GetSize(), 1.5f);
    EXPECT_EQ(light.GetStartTick(), server().GetTick());

    // Loading the zone again makes them anew; ending it takes them away.
    LoadDemoZone();
    EXPECT_EQ(server().GetEffects().size(), 3u);
    server().EndZone();
    EXPECT_TRUE(server().GetEffects().empty());
}

TEST_F(ZoneEffects, ASoundWithoutWavesIsMadeSilentAndATakenKeyMakesNothing) {
    CMobSoundSource silent;
    silent.id = 4000;
    silent.position = CVector(1.0f, 2.0f, 0.0f);
    EXPECT_EQ(server().CreateZoneEffect(silent), 4000);
    auto* sound = dynamic_cast<CEffectSound*>(server().FindEffect(4000));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetSampleName(), "");
    EXPECT_EQ(sound->GetFar(), 15.0f);
    EXPECT_TRUE(sound->IsLooping());

    CMobLightSource light;
    light.id = 4000;
    EXPECT_EQ(server().CreateZoneEffect(light), -1);
    EXPECT_EQ(server().FindEffect(4000), sound);
    server().ClearWorld();
}

TEST_F(ZoneEffects, TheEffectTableGoesWithTheZoneSave) {
    LoadDemoZone();
    // The sluice lever opens the gate: the zone script makes a spray source
    // it keeps, and a one-shot roar.
    auto* sluice = dynamic_cast<CLeverObject*>(server().GetObjectByKey(MakeNameId("Sluice lever")));
    ASSERT_NE(sluice, nullptr);
    CScript& zone = server().GetScripts().GetZoneScript();
    server().Step(true);
    sluice->SetState(1, -1);
    server().Step(true);
    ASSERT_EQ(zone.GetParticleSources().size(), 1u);
    CGameObject* spray = zone.GetParticleSources().front().effect.Get();
    ASSERT_NE(spray, nullptr);
    const int32_t sprayKey = spray->GetKey();
    server().Step(true);
    server().Step(true);  // the one-shot roar has ended
    std::map<int32_t, int32_t> classes;
    for (auto& [key, effect] : server().GetEffects()) classes[key] = effect->GetClassId();
    EXPECT_EQ(classes.size(), 4u) << "the zone's three sources and the spray";

    CMemoryStream save;
    save.SetVersion(116);
    server().WriteSave(save);
    server().EndZone();
    ASSERT_TRUE(server().GetEffects().empty());
    save.Seek(0);
    ASSERT_EQ(server().LoadSave(save, nullptr), 1);

    std::map<int32_t, int32_t> restored;
    for (auto& [key, effect] : server().GetEffects()) restored[key] = effect->GetClassId();
    EXPECT_EQ(restored, classes);
    auto* restoredSpray = dynamic_cast<CEffectParticle*>(server().FindEffect(sprayKey));
    ASSERT_NE(restoredSpray, nullptr);
    ASSERT_EQ(zone.GetParticleSources().size(), 1u);
    EXPECT_EQ(zone.GetParticleSources().front().effect.Get(), restoredSpray) << "the holder names the restored effect";
    EXPECT_EQ(restoredSpray->GetPosition(), CVector(116.0f, 66.0f, 0.5f));
    EXPECT_EQ(restoredSpray->GetSize(), 1.5f);
    const CEffectPointLight& light = *Effects<CEffectPointLight>()[0];
    EXPECT_EQ(light.GetColour(), CVector(1.0f, 0.8f, 0.5f));
    EXPECT_EQ(light.GetRadius(), 8.0f);
    ASSERT_EQ(Effects<CEffectAmbientSound>().size(), 1u);
    EXPECT_EQ(Effects<CEffectAmbientSound>()[0]->GetNames().size(), 2u);
    EXPECT_EQ(Effects<CEffectAmbientSound>()[0]->GetReach(), 20.0f);
}

// The weather's tornadoes: each start is drawn on open dry ground with an
// end 30 to 70 units away; a tornado over a unit wounds it.
TEST_F(ZoneEffects, TornadoesCrossTheZoneAndWoundTheUnitsNearThem) {
    // The zone's units with their server parts, which take the hits.
    struct UnitParts {
        UnitParts() : previous(CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart)) {}
        ~UnitParts() { CServerSpecificManager::SetUnitPartMaker(previous); }
        CServerSpecificManager::PartMaker previous;
    } parts;
    LoadDemoZone();
    ASSERT_NE(server().GetAIMap(), nullptr);
    server().SetGameMode(CWorldServer::kGameZone);
    // Repeatable draws; the game's generator is put back afterwards.
    const CRandom saved = GetRandom();
    GetRandom().Reset();
    GetRandom().InitWithSeed(20261213u);
    int spawned = 0;
    for (int i = 0; i < 400 && spawned == 0; ++i)
        if (server().SpawnTornado()) ++spawned;
    GetRandom() = saved;
    ASSERT_EQ(spawned, 1) << "some draw finds open ground";
    ASSERT_EQ(Effects<CEffectTornado>().size(), 1u);
    CEffectTornado& drawn = *Effects<CEffectTornado>()[0];
    const float speed = std::sqrt(drawn.GetVelocity().x * drawn.GetVelocity().x +
                                  drawn.GetVelocity().y * drawn.GetVelocity().y);
    EXPECT_GE(speed, 0.096f);
    EXPECT_LT(speed, 0.1441f);
    const float length = speed * static_cast<float>(drawn.GetRemaining());
    EXPECT_GT(length, 29.0f);
    EXPECT_LT(length, 100.0f);

    // One over a unit of the zone hits it at its first hitting tick.
    auto* unit = dynamic_cast<CUnit*>(server().GetObjectByKey(103));
    ASSERT_NE(unit, nullptr);
    CUnitBaseRecord* record = unit->GetServerHitPointRecord();
    ASSERT_NE(record, nullptr);
    const float before = record->hitPoints;
    auto* tornado = dynamic_cast<CEffectTornado*>(
        server().GetEffectManager()->RegisterInstant(CEffectTornado::kClassId, -1));
    ASSERT_NE(tornado, nullptr);
    // The unit settles first: its first step moves it off the spot the zone
    // file gives it to a place where its body fits.
    server().Step(false);
    const CVector settled = unit->Position();
    server().Step(false);
    ASSERT_LT((unit->Position() - settled).Length(), 0.5f) << "the unit stands still";
    // 25 ticks of path: the first hit comes at 24 remaining, in the second step.
    const CVector at = unit->Position();
    tornado->SetPathAtSpeed(at, at + CVector(2.5f, 0.0f, 0.0f), 0.1f);
    ASSERT_EQ(tornado->GetRemaining(), 25);
    server().AddEffect(tornado);
    server().Step(false);
    const float unhurt = record->hitPoints;
    EXPECT_EQ(unhurt, before);
    server().Step(false);
    EXPECT_LT(record->hitPoints, unhurt);
}

} // namespace
