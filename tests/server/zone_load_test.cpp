// The world server's zone loading over the demo zone's object file, its end,
// and its zone save written and restored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_archive_services.h"
#include "core/memory_stream.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/spell_database.h"
#include "support/demo_databases.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "units/unit_server.h"
#include "server/access_facades.h"
#include "server/progress_movie.h"
#include "server/world_server_scripts.h"
#include "world/zone_list.h"
#include "demo_zone_fixture.h"

namespace {

using ZoneLoadTest = server_testing::DemoZoneTest;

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

// The keys of the server's static objects among the first thousand.
std::vector<int32_t> StaticKeys(CWorldServer& server) {
    std::vector<int32_t> keys;
    for (int32_t key = 0; key < 1000; ++key)
        if (server.IsStaticObject(key)) keys.push_back(key);
    return keys;
}

// The zone's two trees and the toll hut never change: they leave the dynamic tables, are
// announced once in the static-object packet, stay when the zone ends, and
// entering the same zone again keeps them while everything that changes in
// play is made anew from the file.
TEST_F(ZoneLoadTest, EnteringTheSameZoneAgainKeepsItsStaticObjects) {
    LoadDemoZone();
    const std::vector<int32_t> statics = StaticKeys(server());
    ASSERT_EQ(statics.size(), 3u);
    for (int32_t key : {100, 101, 103, 300}) EXPECT_FALSE(server().IsStaticObject(key)) << key;
    CGameObject* tree = server().GetObjectByKey(statics[0]);
    ASSERT_NE(tree, nullptr);
    CPacketStream& packet = server().GetStaticObjectPacket();
    ASSERT_GT(packet.GetSize(), 5);
    EXPECT_EQ(packet.GetData()[0], link_packets::kCreateObject);
    int32_t firstKey = 0;
    std::memcpy(&firstKey, packet.GetData() + 1, 4);
    EXPECT_EQ(firstKey, statics[0]);
    const std::vector<uint8_t> announced(packet.GetData(), packet.GetData() + packet.GetSize());

    // The zone save lists only what changes in play.
    CMemoryStream save;
    save.SetVersion(116);
    server().WriteSave(save);
    const std::string bytes(reinterpret_cast<const char*>(save.GetData()), static_cast<size_t>(save.GetSize()));
    EXPECT_EQ(bytes.find("tree"), std::string::npos);

    auto* unit = dynamic_cast<CMapObject*>(server().GetObjectByKey(100));
    ASSERT_NE(unit, nullptr);
    const CVector start = unit->Position();
    unit->Position() = CVector(1.0f, 1.0f, 0.0f);
    server().EndZone();
    EXPECT_EQ(server().GetObjectByKey(100), nullptr);
    EXPECT_EQ(server().GetObjectByKey(statics[0]), tree);
    EXPECT_EQ(StaticKeys(server()), statics);

    LoadDemoZone();
    EXPECT_EQ(StaticKeys(server()), statics) << "no second set of trees";
    EXPECT_EQ(server().GetObjectByKey(statics[0]), tree) << "the same tree";
    EXPECT_EQ(std::vector<uint8_t>(packet.GetData(), packet.GetData() + packet.GetSize()), announced);
    unit = dynamic_cast<CMapObject*>(server().GetObjectByKey(100));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Position(), start) << "made anew from the file";
    EXPECT_NE(script.find("Sluice"), std::string::npos);
}

// Building a zone for its save takes only the static objects from the files:
// the save brings back the dynamic objects, the effects and the script.
TEST_F(ZoneLoadTest, AZoneBuiltForItsSaveTakesOnlyTheStaticObjects) {
    CMemoryStream graph;
    ASSERT_TRUE(server().LoadAIGraph("fenbridge.mpr", "fenbridge.mob", graph));
    server().BeginMapUpdate();
    ASSERT_EQ(server().LoadZoneMap("fenbridge.mpr", "fenbridge.mob", graph, true), 1);
    server().EndMapUpdate();
    EXPECT_EQ(StaticKeys(server()).size(), 3u);
    for (int32_t key : {100, 101, 103, 300}) EXPECT_EQ(server().GetObjectByKey(key), nullptr) << key;
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(server().GetRelations().GetRelation(1, 2), CPlayerRelations().GetRelation(1, 2));
    // The switches are on again: objects made later are made.
    EXPECT_TRUE(server().TakesDynamicObjects());
    EXPECT_TRUE(server().TakesStaticObjects());
}

// The client world of a process loads the zone it is told of: the server
// builds those files once and ends the zone again, keeping their static
// objects and packet; files it holds already change nothing.
TEST_F(ZoneLoadTest, AClientsZoneIsBuiltOnlyWhenItsFilesChanged) {
    SetAccessWorldServer(&server());
    CServerAccess::ReloadZoneIfChanged("fenbridge.mpr", "fenbridge.mob");
    const std::vector<int32_t> statics = StaticKeys(server());
    EXPECT_EQ(statics.size(), 3u);
    EXPECT_EQ(server().GetObjectByKey(100), nullptr);
    EXPECT_FALSE(server().IsZoneRunning());
    EXPECT_GT(CServerAccess::GetStaticObjectPacket().GetSize(), 0);
    CGameObject* tree = server().GetObjectByKey(statics[0]);
    CServerAccess::ReloadZoneIfChanged("fenbridge.mpr", "fenbridge.mob");
    EXPECT_EQ(server().GetObjectByKey(statics[0]), tree);
    EXPECT_EQ(StaticKeys(server()), statics);
    SetAccessWorldServer(nullptr);
    EXPECT_EQ(CServerAccess::GetStaticObjectPacket().GetSize(), 0);
}

struct RecordingMovie : IProgressMovie {
    void Choose(const std::string& movie) override { chosen.push_back(movie); }
    void Show(int32_t step) override { steps.push_back(step); }
    std::vector<std::string> chosen;
    std::vector<int32_t> steps;
};

TEST(ProgressMovie, TheZonesRegionChoosesItsMovie) {
    CZoneList zones;
    zones.ParseText("#ostel rozuv\na\nb\nc\nd\ne\n#ostel zozid\na\nb\nc\nd\ne\n"
                    "#ostel vovarudir\na\nb\nc\nd\ne\n#ostel moor\na\nb\nc\nd\ne\n"
                    "#zone r1 rozuv game\n#res\nm o\n#zone z1 zozid game\n#res\nm o\n"
                    "#zone v1 vovarudir game\n#res\nm o\n#zone m1 moor game\n#res\nm o\n"
                    "#zone gz1g rozuv game\n#res\nm o\n#zone bz7g zozid game\n#res\nm o\n");
    const struct {
        const char* zone;
        const char* movie;
    } cases[] = {{"r1", "progres2.bik"},   {"z1", "progres3.bik"},   {"v1", "progres4.bik"},
                 {"m1", "progres.bik"},    {"unknown", "progres.bik"}, {"gz1g", "progres1.bik"},
                 {"BZ7G", "progres1.bik"}, {"", "progres.bik"}};
    for (const auto& c : cases) EXPECT_EQ(ProgressMovieFor(zones, c.zone), c.movie) << c.zone;
}

TEST_F(ZoneLoadTest, ANewZoneShowsItsLoadingMovieFromFirstToLastStep) {
    CZoneList zones;
    zones.ParseText("#ostel zozid\na\nb\nc\nd\ne\n#zone Fenbridge zozid game\n#res\nfenbridge fenbridge\n");
    RecordingMovie movie;
    server().SetZoneList(&zones);
    server().SetProgressMovie(&movie);
    LoadDemoZone();
    server().SetProgressMovie(nullptr);
    server().SetZoneList(&g_ZoneList);
    EXPECT_EQ(movie.chosen, std::vector<std::string>{"progres3.bik"});
    EXPECT_EQ(server().GetProgressMovieName(), "progres3.bik");
    ASSERT_GE(movie.steps.size(), 3u);
    EXPECT_EQ(movie.steps.front(), 0);
    EXPECT_EQ(movie.steps[movie.steps.size() - 2], 6);
    EXPECT_EQ(movie.steps.back(), 7);
}

} // namespace
