// The program's data service: the AI parameters, every database of the demo
// data through its own loader, and the zone list from the demo text packs.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

#include "ai/ai_parameters.h"
#include "app/debug_channels.h"
#include "app/game_data_service.h"
#include "app/sound_service.h"
#include "core/text_manager.h"
#include "core/zone_exit.h"
#include "reswriter/reg_writer.h"
#include "reswriter/res_writer.h"
#include "support/demo_databases.h"
#include "support/fatal_trap.h"
#include "units/unit_client.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"
#include "world/zone_list.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"
#include "terrain/prints_database.h"

namespace {

// Collects what reaches the console while alive.
struct DataConsoleCapture {
    DataConsoleCapture() {
        SetConsoleTextSink([this](const std::string& text) { lines.push_back(text); });
    }
    ~DataConsoleCapture() { SetConsoleTextSink(nullptr); }
    std::vector<std::string> lines;
};

const std::string kDemoResources = std::string(DM_DEMO_DATA_DIR) + "/res/";

TEST(GameDataServiceTest, LoadsTheProcessWideAIParametersOnce) {
    g_AIParameters.Reset();
    reswriter::RegistryBuilder registry;
    registry.Float("Logic", "GuardRadius", 12.0f);
    const auto path = testing_support::TestTempDir() / "service_ai.reg";
    ASSERT_TRUE(registry.Write(path));

    DataConsoleCapture console;
    CGameDataService service;
    service.LoadAIParameters(path.string());
    EXPECT_TRUE(g_AIParameters.IsLoaded());
    EXPECT_EQ(g_AIParameters.guardRadius, 12.0f);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "AI parameters read from \"" + path.string() + "\"\n");
    g_AIParameters.Reset();
}

TEST(GameDataServiceTest, LoadsEveryDatabaseOfTheDemoDataAndReportsTheCounts) {
    DataConsoleCapture console;
    CGameDataService service;
    for (const char* db : {"perks", "quests", "units", "spells", "items", "levers", "acks", "prints"})
        service.LoadDatabase(db, kDemoResources);

    const std::vector<std::string> expected = {
        "Perks database: 4 skills, 6 perks\n",
        "Quests database: 3 quests, 2 briefings\n",
        "Units database: 4 body parts, 7 models, 11 prototypes, 6 heroes\n",
        "Spells database: 25 prototypes, 4 runes, 4 recipes\n",
        "Items database: 3 materials, 3 weapons, 2 armour, 2 quick items, 1 quest items, 7 loot\n",
        "Levers database: 4 levers\n",
        "Acknowledgements database: 2 units, 2 creatures, 21 lines\n",
        "Prints database: 16 blood grounds, 16 foot grounds, 16 fire grounds\n",
    };
    EXPECT_EQ(console.lines, expected);

    // The loaders did their own work: names resolved, tables indexed.
    const CUnitPrototype* lurker = GetUnitDatabase().FindPrototype("Bog Lurker");
    ASSERT_NE(lurker, nullptr);
    EXPECT_EQ(lurker->modelIndex, 2);
    EXPECT_EQ(GetPerkDatabase().GetGroupPerk(1, 3), GetPerkDatabase().FindPerk("steadyaim3"));
    ASSERT_NE(GetSpellDatabase().FindRune("dlg"), nullptr);
    EXPECT_EQ(GetSpellDatabase().FindRune("dlg")->name, "Linger");
    EXPECT_NE(GetItemDatabase().Weapons().Find("fen bow"), nullptr);
    EXPECT_NE(GetQuestDatabase().Quests().Find("q_sluice"), nullptr);
    EXPECT_NE(GetLeverDatabase().Levers().Find("bell rope"), nullptr);
    // Prints find their parameters by ground material.
    SPrintParams grass;
    ASSERT_TRUE(GetPrintsDatabase().GetParams(IClientPrints::kFootTable, 0, false, grass));
    EXPECT_GT(grass.lifetime, 0);
    // The units' client parts know the acknowledgement lines by number.
    const std::vector<SAcknowledgement>* lines = GetAcknowledgementTable();
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->size(), 21u);
    EXPECT_EQ((*lines)[0].name, "hero_onmyway");
    EXPECT_EQ((*lines)[0].sample, "speech\\hero\\onmyway.wav");
    const auto phrases = service.GetAcknowledgementPhrases();
    ASSERT_EQ(phrases.size(), 18u);  // the creatures' cries have no text
    EXPECT_EQ(phrases[0], std::make_pair(std::string("hero_onmyway"), std::string("On my way.")));
}

// Each rank of a demo perk gives something, and more than the rank before:
// the camp's perk hint shows each rank's bonus.
TEST(GameDataServiceTest, EachRankOfADemoPerkGivesMoreThanTheRankBefore) {
    DataConsoleCapture console;
    CGameDataService service;
    service.LoadDatabase("perks", kDemoResources);
    const std::vector<CPerkRecord>& perks = GetPerkDatabase().Perks();
    ASSERT_FALSE(perks.empty());
    ASSERT_EQ(perks.size() % 3, 0u);
    for (size_t i = 0; i < perks.size(); ++i) {
        SCOPED_TRACE(perks[i].name);
        EXPECT_GT(perks[i].percentage, i % 3 == 0 ? 0u : perks[i - 1].percentage);
    }
}

TEST(GameDataServiceTest, StepSoundsAreCountedInTheSoundPacks) {
    DataConsoleCapture console;
    CSoundService sound(true);
    ASSERT_TRUE(sound.Init(44100, 16));
    sound.OpenArchive(kDemoResources + "sfx.res");
    CGameDataService service;
    service.LoadDatabase("units", kDemoResources);
    const CUnitModel* wayfarer = GetUnitDatabase().GetModel(0);
    ASSERT_NE(wayfarer, nullptr);
    EXPECT_EQ(wayfarer->stepSoundCounts, (std::vector<int32_t>{2, 2, 2}));
}

TEST(GameDataServiceTest, AMissingPackOrEntryIsFatal) {
    DataConsoleCapture console;
    CGameDataService service;
    const std::string missing = (testing_support::TestTempDir() / "none").string() + "/";
    const std::string folder = (testing_support::TestTempDir() / "noentries").string() + "/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(reswriter::WriteArchive(folder + "database.res", {{"items.idb", {1, 2, 3}}}));
    for (const auto& [which, text] : {std::pair<const char*, const char*>{"acks", "Can't open acks database\n"},
                                      {"prints", "Can't open terrain prints database\n"}}) {
        SCOPED_TRACE(which);
        EXPECT_EQ(testing_support::FatalTextOf([&] { service.LoadDatabase(which, missing); }),
                  "Can't open database file \"" + missing + "database.res\"\n");
        EXPECT_EQ(testing_support::FatalTextOf([&] { service.LoadDatabase(which, folder); }), text);
    }
}

TEST(GameDataServiceTest, FillsTheZoneListFromBothTextPacks) {
    DataConsoleCapture console;
    CGameDataService service;
    service.LoadZoneList(kDemoResources);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Zone list: 2 regions, 6 zones\n");

    const SZoneRecord* reedmarsh = g_ZoneList.FindZone("REEDMARSH");
    ASSERT_NE(reedmarsh, nullptr);
    EXPECT_EQ(reedmarsh->region, "Hollowmere");
    EXPECT_EQ(reedmarsh->mapFile, "reedmarsh");
    ASSERT_EQ(reedmarsh->exits.size(), 1u);
    EXPECT_EQ(reedmarsh->exits[0].targetZone, "gz1g");
    EXPECT_EQ(reedmarsh->exits[0].targetEntrance, 1);
    EXPECT_EQ(g_ZoneList.FindZone("HollowmereEdge")->kind, kZoneEdge);
    EXPECT_EQ(g_ZoneList.FindZone("FenBriefing")->kind, kZoneBrief);
    // "map-LMP.txt" comes from the second pack.
    const SZoneRegion* saltcairn = g_ZoneList.FindRegionByObjectFile("cairnstones");
    ASSERT_NE(saltcairn, nullptr);
    EXPECT_EQ(saltcairn->name, "Saltcairn");
    EXPECT_EQ(g_ZoneList.FindRegion("hollowmere")->zones.size(), 4u);
}

// Where a party arrives in a zone it is not asked whether to leave: no point
// of any exit's deploy area lies in an exit region of the same zone, which
// the client tests as the remove area turned by the exit's angle.
TEST(GameDataServiceTest, NoDemoZonePlacesAnArrivingPartyInAnExitRegion) {
    CGameDataService service;
    service.LoadZoneList(kDemoResources);
    int checked = 0;
    for (const char* name : {"gz1g", "Reedmarsh", "FenBriefing"}) {
        SCOPED_TRACE(name);
        const SZoneRecord* zone = g_ZoneList.FindZone(name);
        ASSERT_NE(zone, nullptr);
        for (const SZoneExitRecord& arrival : zone->exits) {
            const float* d = arrival.deployArea;
            for (float x = d[0]; x <= d[2]; x += 0.5f)
                for (float y = d[1]; y <= d[3]; y += 0.5f)
                    for (size_t i = 0; i < zone->exits.size(); ++i) {
                        const SZoneExitRecord& exit = zone->exits[i];
                        CZoneExit region;
                        region.x0 = exit.removeArea[0];
                        region.y0 = exit.removeArea[1];
                        region.x1 = exit.removeArea[2];
                        region.y1 = exit.removeArea[3];
                        region.angle = exit.areaAngle;
                        ASSERT_FALSE(region.Contains(x, y))
                            << "a party arriving by the way to " << arrival.targetZone << " stands at " << x << ","
                            << y << " in the exit to " << exit.targetZone;
                    }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 5);
}

// The captions the screens look up by a fixed name are in the demo texts:
// a missing one shows its key to the player (the battle log's quest and item
// lines, the quest log's marks, the exchange screen, the multiplayer switch).
TEST(GameDataServiceTest, TheDemoTextsHoldTheCaptionsTheScreensLookUpByName) {
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "texts.res"), 1);
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "textsLmp.res"), 1);
    for (const char* key :
         {"combat_get_quest", "combat_complete_quest", "combat_failed_quest", "combat_get_subobj",
          "combat_complete_subobj", "combat_failed_subobj", "combat_picked_up", "combat_crippled", "format_money",
          "format_item1", "format_item2", "obj_completed", "obj_failed", "reserved_04", "xch_current_money",
          "xch_accept", "xch_money_offer", "xch_money_remote", "xch_remote_header", "xch_remote_ok",
          "xch_remote_cancel", "end_of_game_msg"}) {
        std::string text;
        EXPECT_EQ(texts.GetString(key, text), 1) << key;
    }
    std::string money;
    texts.GetString("format_money", money);
    EXPECT_NE(money.find("%d"), std::string::npos) << "the amount goes into the money text";
}

// The tutorial tells a newcomer what the cursor shows over a fallen body:
// the battle display shows the use shape there, as over a lever (the cog of
// content/textures/cursors.sheet), and keeps the purse for stealing.
TEST(GameDataServiceTest, TheTutorialNamesTheCursorAFallenBodyShows) {
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "texts.res"), 1);
    ASSERT_EQ(texts.Open("tutor zone_search_text"), 1);
    std::string words;
    texts.ReadText(words, true);
    EXPECT_NE(words.find("fallen body"), std::string::npos) << words;
    EXPECT_NE(words.find("cog"), std::string::npos) << words;
    EXPECT_EQ(words.find("purse"), std::string::npos) << words;
}

} // namespace
