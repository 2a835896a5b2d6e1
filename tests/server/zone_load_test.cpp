// The world server's zone loading over the demo zone's object file, its end,
// and its zone save written and restored.
#include <gtest/gtest.h>

#include <string>

#include "ai/ai_archive_services.h"
#include "core/memory_stream.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/spell_database.h"
#include "support/demo_databases.h"
#include "units/perk_database.h"
#include "units/unit.h"
#include "units/unit_database.h"
#include "units/unit_server.h"
#include "server/world_server_scripts.h"
#include "world_server_support.h"

namespace {

class ZoneLoadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        fixture = std::make_unique<server_testing::ServerFixture>();
        server().SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
        server().SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        server().SetZoneScriptEntry([this](const std::string& text) { script = text; });
    }
    void TearDown() override {
        fixture.reset();
        GetLeverDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
    CWorldServer& server() { return fixture->server; }
    void LoadDemoZone() {
        const std::string name = "Fenbridge";
        ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    }

    std::unique_ptr<server_testing::ServerFixture> fixture;
    std::string script;
};

// A briefing zone's script is read again from its object file into the
// zone holder, replacing what the holder had.
TEST_F(ZoneLoadTest, TheZoneScriptIsReplacedFromTheObjectFile) {
    CScript& zone = server().GetScripts().GetZoneScript();
    std::string other = "GlobalVars( stale : float )\n";
    ASSERT_EQ(zone.LoadSource(other, 1), 1);
    server().LoadZoneScript("fenbridge.mob");
    EXPECT_LT(zone.GetGlobals().FindInKind(script_kind::kFloat, "stale"), 0);
    EXPECT_GE(zone.GetGlobals().FindInKind(script_kind::kObject, "sluice"), 0);

    server().LoadZoneScript("none.mob");
    EXPECT_GE(zone.GetGlobals().FindInKind(script_kind::kObject, "sluice"), 0) << "an unreadable file changes nothing";
}

TEST_F(ZoneLoadTest, TheDemoZoneLoadsAndEnds) {
    LoadDemoZone();
    EXPECT_EQ(server().GetZoneName(), "Fenbridge");
    EXPECT_EQ(server().GetObjectFile(), "fenbridge.mob");
    EXPECT_TRUE(server().IsZoneRunning());
    // The four units and the lever of the zone are in the server's tables.
    for (int32_t key : {100, 101, 103, 300}) EXPECT_NE(server().GetObjectByKey(key), nullptr) << key;
    EXPECT_NE(script.find("Sluice"), std::string::npos);

    // A missing object file answers 0 and changes nothing.
    EXPECT_EQ(server().NewZone("none.mpr", "none.mob", nullptr), 0);
    EXPECT_NE(server().GetObjectByKey(100), nullptr);

    server().SetAcceptMode(CWorldServer::kAcceptLocal);
    server().SetGameMode(CWorldServer::kGameZone);
    server().EndZone();
    EXPECT_EQ(server().GetObjectByKey(100), nullptr);
    EXPECT_FALSE(server().IsZoneRunning());
    EXPECT_EQ(server().GetAcceptMode(), CWorldServer::kAcceptNone);
    EXPECT_EQ(server().GetGameMode(), CWorldServer::kNoGame);
    // Loading the same zone again builds its objects anew.
    LoadDemoZone();
    EXPECT_NE(server().GetObjectByKey(100), nullptr);
}

TEST_F(ZoneLoadTest, AZoneSaveRestoresTheZoneAndItsEnvironment) {
    LoadDemoZone();
    server().SetGameMode(CWorldServer::kBriefing);
    server().SetWeather(CWorldServer::kTornado);
    server().SetCaveFlag(1);
    server().SetPrecipitation(2, 12.5f);
    server().SetWind(CVector(0.0f, 1.0f, 0.0f), 0.25f);
    server().GetRelations().SetRelation(1, 2, 2, nullptr);
    server().SetTimeSpeed(30.0f);
    server().SetWorldTime(13.5f);
    for (int i = 0; i < 5; ++i) server().AdvanceTick();
    const int32_t tick = server().GetTick();
    const float hour = server().GetHour();

    CMemoryStream save;
    save.SetVersion(116);
    server().WriteSave(save);

    server().EndZone();
    server().SetWeather(CWorldServer::kRain);
    server().SetCaveFlag(0);
    server().GetRelations().Reset();
    save.Seek(0);
    ASSERT_EQ(server().LoadSave(save, nullptr), 1);
    EXPECT_EQ(server().GetZoneName(), "Fenbridge");
    EXPECT_NE(server().GetObjectByKey(103), nullptr);
    EXPECT_EQ(server().GetGameMode(), CWorldServer::kBriefing);
    EXPECT_EQ(server().GetWeather(), CWorldServer::kTornado);
    EXPECT_EQ(server().GetPrecipitation(), 2);
    EXPECT_EQ(server().GetPrecipitationValue(), 12.5f);
    EXPECT_EQ(server().GetWindStrength(), 0.25f);
    EXPECT_EQ(server().GetRelations().GetRelation(1, 2), 2);
    EXPECT_EQ(server().GetTick(), tick);
    EXPECT_NEAR(server().GetHour(), hour, 0.001f);
}

TEST_F(ZoneLoadTest, UnitsHealTheirWoundedBodyPartsBeforeASave) {
    // Units of the zone get their server part, as in the program.
    const auto previous = CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart);
    LoadDemoZone();
    CServerSpecificManager::SetUnitPartMaker(previous);
    auto* unit = dynamic_cast<CUnit*>(server().GetObjectByKey(100));
    ASSERT_NE(unit, nullptr);
    auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
    ASSERT_NE(part, nullptr);
    CBodyPart& body = part->Stats().bodyParts[0];
    body.state = CBodyPart::kWhole;
    body.maxHitPoints = 50.0f;
    body.hitPoints = 1.0f;
    server().HealUnitsForSave();
    EXPECT_EQ(part->Stats().bodyParts[0].hitPoints, 50.0f);
}

TEST_F(ZoneLoadTest, ASaveThatCannotBeReadChangesNothing) {
    LoadDemoZone();
    CMemoryStream save;
    save.SetVersion(116);
    server().WriteSave(save);
    // Cut before its end: the restore refuses it and the zone runs on.
    CMemoryStream cut;
    cut.Assign(save.GetData(), save.GetSize() - 3);
    cut.SetVersion(116);
    server().SetWeather(CWorldServer::kSnow);
    EXPECT_EQ(server().LoadSave(cut, nullptr), 0);
    EXPECT_EQ(server().GetWeather(), CWorldServer::kSnow);
    EXPECT_NE(server().GetObjectByKey(100), nullptr);
    EXPECT_TRUE(server().IsZoneRunning());
}

} // namespace
