/*
 * Drives one CGameFlow through zone changes, saves, loads, menu visits and recordings, with a fake
 * world and a fake host that log or count what the flow asks of them. The fixture attaches the
 * flow to both fakes, a small parsed zone list and a folder of its own, so save files are really
 * written and read back. Most tests place the stored party, make a request and call Execute, since
 * the request only notes the work and Execute carries it out. The expected results are then read
 * from the logs, the party's variables and the files under "saves".
 */
#include "server/game_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/random.h"
#include "core/text_manager.h"
#include "platform/file.h"
#include "party/party.h"
#include "rpg/quest_database.h"
#include "reswriter/reg_writer.h"
#include "reswriter/res_writer.h"
#include "world/save_container.h"
#include "server/world_server.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A world server that records what the flow asks of it. Its "zone" is a
// name and a counter; the save is the zone name and the counter.
class FlowFakeWorld : public IGameFlowWorld {
public:
    // Both modes drop to 0 here, so a mode a test reads after a zone change must have been set by
    // the flow after it ended the old zone.
    void EndZone() override {
        log.push_back("end");
        acceptMode = 0;
        gameMode = 0;
    }
    // The log line is written before the menu scene can be refused with 0, so a refused build
    // still shows up in the log. Success zeroes the counter, which lets a test tell a newly built
    // zone from a restored one. Without a name the old zone name stays.
    int32_t NewZone(const std::string& map, const std::string& objects, const std::string* name) override {
        log.push_back("new " + map + " " + objects);
        if (map == "ZoneMainMenuNew.mpr" && !menuSceneExists) return 0;
        if (name) zone = *name;
        counter = 0;
        return 1;
    }
    // Reads the name and counter in the order WriteSave puts them; party bytes that may follow are
    // left unread. The override map is logged only when one is given, so a plain restore logs
    // "restore za" and one with an override logs "restore gz6g zone6_2.mpr".
    int32_t LoadSave(CMemoryStream& save, const std::string* map) override {
        std::string name;
        save.ReadSz(name, 100);
        counter = save.ReadInt32();
        zone = name;
        log.push_back("restore " + name + (map ? " " + *map : ""));
        return save.IsGood() ? 1 : 0;
    }
    // The optional party goes last so that the name and counter stay at the front, where LoadSave
    // and the tests read them.
    void WriteSave(CStream& stream) override {
        stream.WriteSz(zone);
        stream.WriteInt32(counter);
        if (savedParty) savedParty->Write(stream, true);
        ++saves;
    }
    void HealUnitsForSave() override { log.push_back("heal"); }
    int32_t GetGameMode() const override { return gameMode; }
    void SetGameMode(int32_t mode) override { gameMode = mode; }
    int32_t GetAcceptMode() const override { return acceptMode; }
    void SetAcceptMode(int32_t mode) override { acceptMode = mode; }
    void SetTimeSpeed(float scale) override { timeSpeed = scale; }
    void SetWorldTime(float hour) override { worldTime = hour; }
    void SetWeather(int32_t kind) override { weather = kind; }
    void SetCaveFlag(int32_t value) override { cave = value; }
    void SetZoneExits(const std::vector<SZoneExitRecord>& e) override { exits = e; }
    void ActivateUnitsNear(const CVector& point, float radius) override {
        activations.push_back(point);
        radiusUsed = radius;
    }
    // Advances the zone's counter as well as the step count, so catch-up steps change what the
    // next save of the zone holds.
    void Step(bool runZoneScript) override {
        ++steps;
        ++counter;
        scriptRan = runZoneScript;
    }
    void Segment() override { log.push_back("segment"); }
    std::string GetZoneName() const override { return zone; }
    void LoadZoneScript(const std::string& file) override { log.push_back("script " + file); }
    void RestartZoneScript() override { log.push_back("restart script"); }
    // Fails for numbers other than 0 and while no test has supplied a party, so by default the
    // flow gets no player party from the world.
    bool GetPlayerParty(int32_t number, CParty& party) override {
        if (number != 0 || !playerParty) return false;
        party.Assign(*playerParty);
        return true;
    }
    void LoadMap(const std::string& file) override { log.push_back("add " + file); }

    std::vector<std::string> log;
    std::string zone;
    int32_t counter = 0;
    int32_t saves = 0;
    int32_t gameMode = 0;
    int32_t acceptMode = 0;
    float timeSpeed = 0.0f;
    float worldTime = -1.0f;
    int32_t weather = -1;
    int32_t cave = -1;
    std::vector<SZoneExitRecord> exits;
    std::vector<CVector> activations;
    float radiusUsed = 0.0f;
    int32_t steps = 0;
    bool scriptRan = false;
    bool menuSceneExists = true;
    const CParty* playerParty = nullptr;
    // A party the zone save writes in its stored form, as a zone's parties are.
    const CParty* savedParty = nullptr;
};

// The campaign keeps one stored party; the rest records.
class FlowFakeHost : public IGameFlowHost {
public:
    FlowFakeHost() { stored.Create(); }
    void CloseAllScreens() override { ++closes; }
    void ConnectLocal() override { ++connects; }
    void SetSendPartyWithLogin(bool on) override { sendParty = on; }
    void LoadPlayerParty(CParty& party) override { party.Assign(stored); }
    void StorePlayerParty(const CParty& party) override { stored.Assign(party); }
    void WriteCampaign(CStream& stream) override { stream.WriteInt32(campaign); }
    // Takes back the single number WriteCampaign wrote; a stream that has run out or failed makes
    // the result false.
    bool ReadCampaign(CStream& stream) override {
        campaign = stream.ReadInt32();
        return stream.IsGood();
    }
    void WriteCameraShortcuts(CStream& stream) override { stream.WriteInt32(shortcuts); }
    void ReadCameraShortcuts(CStream& stream) override { shortcuts = stream.ReadInt32(); }
    void StoreCameraShortcut(int32_t slot) override { storedShortcuts.push_back(slot); }
    void ConsolePrint(const std::string& line) override { console.push_back(line); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // A fixed 18:30 makes the menu scene's hour predictable: 18 + 30/60 = 18.5.
    void GetLocalTime(int32_t& hour, int32_t& minute) override {
        hour = 18;
        minute = 30;
    }
    void ExecuteConsoleCommand(const std::string& line) override { commands.push_back(line); }
    void NewCampaign() override { ++newCampaigns; }
    bool IsClientSessionActive() override { return clientSession; }
    void ReleaseServerSession() override { released.push_back("server"); }
    void ReleaseClientSession() override { released.push_back("client"); }
    void ReloadDatabases(const std::string& pack) override { packs.push_back(pack); }
    int32_t GetDifficulty() override { return difficulty; }
    void SetDifficulty(int32_t level) override { difficulty = level; }
    // The file name is kept even when the connection is refused, and "missing.apl" is the one name
    // that is refused.
    bool ConnectRecording(const std::string& file) override {
        replayFile = file;
        return file != "missing.apl";
    }
    void SetReplay(bool on) override { replay = on; }
    void StartRecording(const std::string& file) override { recordingTo = file; }
    void StopRecording() override { recordingTo.clear(); }
    bool IsLinkConnected() override { return linkConnected; }
    void DropLink() override { ++drops; }
    void PlayMovieModal(const std::string& path) override { movies.push_back(path); }
    std::string GetCdRomPath() override { return "cd\\"; }
    CTextManager* GetTexts() override { return texts; }
    // Stores the number of screen closings so far inside the record, so a test can prove that the
    // screens were closed before the zone change was sent and not after it.
    void SendZoneChange(const std::string& zone, int32_t value) override {
        zoneChanges.push_back(zone + " " + std::to_string(value) + " after " + std::to_string(closes) + " closes");
    }

    CParty stored;
    int32_t campaign = 0;
    int32_t shortcuts = 0;
    std::vector<int32_t> storedShortcuts;
    int32_t closes = 0;
    int32_t connects = 0;
    // Starts as true so that a later false can only come from a call by the flow.
    bool sendParty = true;
    int32_t newCampaigns = 0;
    std::vector<std::string> console, messages, commands;
    bool clientSession = false;
    std::vector<std::string> released, packs;
    int32_t difficulty = 2;
    std::string replayFile, recordingTo;
    bool replay = false;
    bool linkConnected = false;
    int32_t drops = 0;
    std::vector<std::string> zoneChanges;
    std::vector<std::string> movies;
    CTextManager* texts = nullptr;
};

// Two regions, Marsh and Hills, with game, edge and brief zones. The tests depend on the numbers:
// za has one exit and the deploy area 10 20 30 40, and hill and bz7g lie outside the region of za.
// Changing a record here can change expected step counts, centres and kept files.
constexpr const char* kFlowZones =
    "#ostel Marsh\na\nb\nc\nd\ne\n#ostel Hills\na\nb\nc\nd\ne\n"
    "#zone za Marsh game\n#res\nmap_a obj_a\n#weather\nsnow\n#exit\nzb 0\n#deploy\n10 20 30 40\n"
    "#zone zb Marsh game\n#res\nmap_b obj_b\n#exit\nza 0\n#deploy\n0 0 2 2\n"
    "#zone edge Marsh edge\n#res\nmap_e obj_e\n"
    "#zone brief Marsh brief\n#res\nmap_r obj_r\n"
    "#zone hill Hills game\n#res\nmap_h obj_h\n"
    "#zone bz7g Hills game\n#res\nmap_7 obj_7\n"
    "#zone gz6g Marsh game\n#res\nzone6 obj_6\n"
    "#zone bz3g Marsh game\n#res\nmap_3 obj_3\n";

class GameFlowTest : public ::testing::Test {
protected:
    // The folder is named after the running test and emptied first, so saves left by an earlier
    // run cannot make a zone look visited or a file look written.
    void SetUp() override {
        root = testing_support::TestTempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        fs::create_directories(root);
        zones.ParseText(kFlowZones);
        flow.Attach(&world, &host, &zones, root);
    }
    // Sets where the stored party stands and by which entrance it came in. Execute works from
    // this, so it must be called before Execute, though it may come before or after the request.
    void PlaceParty(const std::string& zone, int32_t entrance = 0) {
        host.stored.SetZoneName(zone);
        host.stored.SetZoneEntryIndex(entrance);
    }
    CGameStateVars& Vars() { return host.stored.Vars(); }
    // Enters a zone as a fresh local game zone.
    void Enter(const std::string& zone) {
        // Calls GoToZone directly, without a request. Tests that need the save of the zone being
        // left go through RequestZone and Execute instead.
        PlaceParty(zone);
        flow.GoToZone(zone, CGameFlow::kModeByKind);
    }
    // With an empty name the path ends in a separator, so its parent_path() is the working folder
    // itself; some tests use that to create the folder.
    fs::path Current(const std::string& file) const { return root / "saves" / "current" / file; }

    fs::path root;
    CZoneList zones;
    FlowFakeWorld world;
    FlowFakeHost host;
    // Declared last and therefore destroyed first, while the world, host and zone list whose
    // addresses it was given still exist.
    CGameFlow flow;
};

// The first entry into a zone adds the quest and briefings of the zone's
// quest file and the records of its zone list, from the named texts; a
// second entry adds nothing, and a zone without a quest file brings none.
TEST_F(GameFlowTest, TheFirstEntryIntoAZoneAddsItsQuestsAndZoneList) {
    std::vector<reswriter::ArchiveEntry> entries;
    // Entries are stored under the zone's name, "za\\", which ties the quest file and the zone
    // list to the entry into za.
    entries.push_back({"za\\quest.reg", reswriter::RegistryBuilder()
                                             .String("quest", "name", "q_za")
                                             .Float("quest", "exp", 75.0f)
                                             .String("briefing receive", "name", "b_za")
                                             .Build()});
    const std::string list = "#zone zq Marsh game\n#res\nmap_q obj_q\n";
    entries.push_back({"za\\map.txt", std::vector<uint8_t>(list.begin(), list.end())});
    const fs::path pack = root / "texts.res";
    ASSERT_TRUE(reswriter::WriteArchive(pack, entries));
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(pack.string()), 1);
    host.texts = &texts;
    // The quest database is shared by the whole program, so it is cleared before the test and
    // again at its end; otherwise q_za would leak into other tests.
    CQuestDatabase& quests = GetQuestDatabase();
    quests.Clear();

    Enter("zb");
    EXPECT_TRUE(flow.GetZonesSeen().empty()) << "zb has no quest file";
    Enter("za");
    ASSERT_NE(quests.FindQuest("q_za"), nullptr);
    EXPECT_FLOAT_EQ(quests.FindQuest("q_za")->exp, 75.0f);
    EXPECT_NE(quests.FindBriefing("b_za"), nullptr);
    EXPECT_NE(zones.FindZone("zq"), nullptr);
    EXPECT_EQ(world.weather, 2) << "the zone's own record, looked up again after the list grew";
    EXPECT_EQ(flow.GetZonesSeen(), std::vector<std::string>{"za"});
    // Taken after the first entry has added zq, so the comparison below fails if the second entry
    // adds the list again.
    const int32_t zoneCount = zones.GetZoneCount();
    Enter("za");
    EXPECT_EQ(zones.GetZoneCount(), zoneCount) << "the second entry reads nothing";
    quests.Clear();
    host.texts = nullptr;
}

TEST_F(GameFlowTest, OnlyTheLastRequestOfAFrameRuns) {
    Enter("za");
    world.log.clear();
    // This request would save za if it ran; the menu request that follows takes its place, which
    // the save count of 0 confirms.
    flow.RequestZone("zb", 3);
    flow.RequestMainMenu();
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kMainMenu);
    flow.Execute();
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kNoRequest);
    // No zone save (the zone request was replaced) and the menu scene built.
    EXPECT_EQ(world.saves, 0);
    EXPECT_EQ(world.gameMode, CWorldServer::kMenuScene);
    EXPECT_EQ(world.acceptMode, CWorldServer::kAcceptMenu);
    EXPECT_NE(std::find(world.log.begin(), world.log.end(), "new ZoneMainMenuNew.mpr ZoneMainMenuNew.mob"),
              world.log.end());
    // A frame without a request does nothing.
    world.log.clear();
    flow.Execute();
    EXPECT_TRUE(world.log.empty());
}

TEST_F(GameFlowTest, TheMainMenuRequestReleasesBothSessionsAtOnce) {
    flow.RequestMainMenu();
    // Checked before Execute, so the release must come from the request itself, while the world
    // has not been touched yet.
    EXPECT_EQ(host.released, (std::vector<std::string>{"server", "client"}));
    EXPECT_TRUE(world.log.empty());
}

TEST_F(GameFlowTest, MultiplayerSwitchesTheDatabasesOnceAndKeepsTheDifficulty) {
    host.clientSession = true;
    flow.RequestMainMenu();
    flow.Execute();
    host.clientSession = true;
    flow.RequestMainMenu();
    flow.Execute();
    EXPECT_EQ(host.packs, std::vector<std::string>{"databaseLMP.res"});
    // The fake starts at difficulty 2, and the multiplayer databases bring 0. The 2 has to survive
    // two multiplayer menu visits: if the second visit remembered the current level again, the
    // return to the normal databases would bring back 0.
    EXPECT_EQ(host.difficulty, 0);
    host.clientSession = false;
    flow.RequestMainMenu();
    flow.Execute();
    EXPECT_EQ(host.packs, (std::vector<std::string>{"databaseLMP.res", "database.res"}));
    EXPECT_EQ(host.difficulty, 2);
}

TEST_F(GameFlowTest, LeavingAZoneWritesItsSaveAndMarksTheParty) {
    Enter("za");
    EXPECT_EQ(world.gameMode, CWorldServer::kGameZone);
    EXPECT_EQ(world.acceptMode, CWorldServer::kAcceptLocal);
    EXPECT_EQ(world.weather, 2);
    EXPECT_EQ(world.worldTime, 0.0f);  // the party's game time of day
    EXPECT_TRUE(CWorldServer::GetGameZoneFlag());
    // A value no new zone has, since building sets 0, so finding 42 in the file proves that the
    // state of za was written before zb replaced it.
    world.counter = 42;
    // Game hours run on past a day: 30.25 - 24 = 6.25, which is the hour the world is given on
    // entering zb, while zt.za keeps the full 30.25.
    Vars().SetVar("gtime", 30.25f);
    PlaceParty("zb");
    flow.RequestZone("zb", 0);
    flow.Execute();

    EXPECT_EQ(Vars().GetVar("zs.za"), 1.0f);
    EXPECT_EQ(Vars().GetVar("zt.za"), 30.25f);
    EXPECT_EQ(host.storedShortcuts, std::vector<int32_t>{7});
    EXPECT_EQ(world.zone, "zb");
    EXPECT_EQ(world.worldTime, 6.25f);  // 30.25 hours of game time
    // The save is a zone container holding what the world wrote.
    CMemoryStream save;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(Current("za.sav"), bytes));
    CMemoryStream source;
    source.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Unwraps the container, checking its signature and version range, and leaves in "save" the
    // plain bytes that WriteSave produced.
    ASSERT_TRUE(ReadSaveContainer(save, kSaveSignatureZone, kSaveVersion, kSaveOldestVersion, source));
    std::string name;
    save.ReadSz(name, 100);
    EXPECT_EQ(name, "za");
    EXPECT_EQ(save.ReadInt32(), 42);
    // The save was healed first and built before zone B.
    const auto heal = std::find(world.log.begin(), world.log.end(), "heal");
    const auto build = std::find(world.log.begin(), world.log.end(), "new map_b.mpr obj_b.mob");
    // Both iterators point into the same log, so their order is the order of the calls. A missing
    // heal would give end(), which is not less than the build entry, and the check would fail.
    EXPECT_LT(heal, build);
}

TEST_F(GameFlowTest, ReEntryCatchesUpByTheGameTimeThatPassed) {
    struct Case {
        float hours;
        int32_t steps;
    };
    // The numbers fit 100 steps for an hour of absence: 0.5 hours give 50, 0.004 hours give 0.4
    // and so no step, and 15 hours would give 1500 but stop at the limit of 1000.
    for (const Case c : {Case{0.004f, 0}, Case{0.5f, 50}, Case{15.0f, 1000}}) {
        SCOPED_TRACE(c.hours);
        // Removes the visited marks and leaving times of the previous case, so the check on zs.za
        // below speaks for this round alone.
        Vars().Clear();
        Vars().SetVar("gtime", 10.0f);
        Enter("za");
        flow.RequestZone("zb", 0);
        PlaceParty("zb");
        flow.Execute();
        ASSERT_EQ(Vars().GetVar("zs.za"), 1.0f);
        // The party left za at hour 10, so the absence is exactly c.hours when it returns.
        Vars().SetVar("gtime", 10.0f + c.hours);
        // Cleared just before the return, so only steps and activations of the re-entry are
        // counted.
        world.steps = 0;
        world.activations.clear();
        PlaceParty("za", 0);
        flow.RequestZone("za", 0);
        flow.Execute();
        EXPECT_EQ(world.zone, "za");
        EXPECT_EQ(world.steps, c.steps);
        // One activation for each step: units near the entrance are woken again every time and not
        // once for the whole catch-up.
        ASSERT_EQ(world.activations.size(), static_cast<size_t>(c.steps));
        if (c.steps > 0) {
            // Around the centre of the entrance's deploy area.
            EXPECT_EQ(world.activations[0].x, 20.0f);
            EXPECT_EQ(world.activations[0].y, 30.0f);
            EXPECT_EQ(world.radiusUsed, 70.0f);
            EXPECT_TRUE(world.scriptRan);
        }
    }
    // A clock that went backwards gives no steps rather than a negative count.
    EXPECT_EQ(CGameFlow::CatchUpSteps(-2.0f), 0);
}

TEST_F(GameFlowTest, AnEntranceOutsideTheExitsRestoresWithoutCatchUp) {
    Vars().SetVar("gtime", 1.0f);
    Enter("za");
    PlaceParty("zb");
    flow.RequestZone("zb", 0);
    flow.Execute();
    Vars().SetVar("gtime", 5.0f);
    // The only exit of za has index 0, so 7 names no entrance. The four hours since leaving would
    // otherwise give 400 steps; here the zone is restored and none are run.
    PlaceParty("za", 7);
    flow.RequestZone("za", 0);
    flow.Execute();
    EXPECT_EQ(world.zone, "za");
    EXPECT_EQ(world.steps, 0);
}

TEST_F(GameFlowTest, TheCityMoviePlaysOnceOnEnteringItsZone) {
    // The fraction is dropped, so 1.7 counts as 1 and plays in bz3g. A value of 1 waits in other
    // zones until the city is entered, while 2 plays nothing and is set to 0 in whichever of the
    // two zones comes first.
    const struct {
        float movie;
        const char* zone;
        bool played;
        float after;
    } cases[] = {{1.0f, "bz3g", true, 0.0f},
                 {1.7f, "bz3g", true, 0.0f},
                 {1.0f, "za", false, 1.0f},  // kept for the city
                 {2.0f, "bz3g", false, 0.0f},
                 {2.0f, "za", false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.movie));
        host.movies.clear();
        Vars().SetVar("movie", c.movie);
        Enter(c.zone);
        EXPECT_EQ(host.movies, c.played ? std::vector<std::string>{"cd\\Movies\\dcity.bik"} : std::vector<std::string>{});
        EXPECT_EQ(Vars().GetVar("movie"), c.after);
    }
}

TEST_F(GameFlowTest, EndOfGameAndTheMenuScene) {
    // This name is not in the zone list, yet it is no error: the flow sets mode 8 and builds
    // nothing, as the count of log lines starting with "new" shows.
    flow.GoToZone("EndOfGame", CGameFlow::kModeByKind);
    EXPECT_EQ(world.gameMode, 8);
    EXPECT_EQ(world.acceptMode, CWorldServer::kAcceptLocal);
    EXPECT_EQ(std::count_if(world.log.begin(), world.log.end(),
                            [](const std::string& l) { return l.rfind("new", 0) == 0; }),
              0);
    flow.GoToMainMenu();
    EXPECT_EQ(world.gameMode, CWorldServer::kMenuScene);
    EXPECT_EQ(world.worldTime, 18.5f);
    EXPECT_EQ(world.timeSpeed, 60.0f);
    EXPECT_FALSE(host.sendParty);
}

TEST_F(GameFlowTest, AnUnknownZoneIsFatal) {
    // The trap catches the fatal error raised inside the lambda and returns its text, so the test
    // program goes on running.
    EXPECT_EQ(testing_support::FatalTextOf([&] { flow.GoToZone("nowhere", 0); }), "Zone nowhere not found");
}

TEST_F(GameFlowTest, TheFrozenZoneTakesItsOtherMap) {
    Enter("gz6g");
    // As the last entry of the log this shows that the zone script is restarted after the map has
    // been built.
    EXPECT_EQ(world.log.back(), "restart script");
    EXPECT_NE(std::find(world.log.begin(), world.log.end(), "new zone6.mpr obj_6.mob"), world.log.end());
    // With this variable at 1 the listed map zone6 is replaced by zone6_2, while the object file
    // stays obj_6.
    Vars().SetVar("z.gz6g.frozen", 1.0f);
    world.log.clear();
    Enter("gz6g");
    EXPECT_NE(std::find(world.log.begin(), world.log.end(), "new zone6_2.mpr obj_6.mob"), world.log.end());
    // A restored zone takes the override too.
    flow.RequestZone("za", 0);
    PlaceParty("za");
    flow.Execute();
    PlaceParty("gz6g");
    flow.RequestZone("gz6g", 0);
    flow.Execute();
    EXPECT_NE(std::find(world.log.begin(), world.log.end(), "restore gz6g zone6_2.mpr"), world.log.end());
}

TEST_F(GameFlowTest, ADamagedZoneSaveStopsTheZoneChangeWithAMessage) {
    Enter("za");
    flow.RequestZone("zb", 0);
    PlaceParty("zb");
    flow.Execute();
    // Leaving za has just written this file and marked the zone as visited, so the return takes
    // the restore path and meets the broken bytes.
    ASSERT_TRUE(platform::WriteWholeFile(Current("za.sav"), std::string("broken")));
    const int32_t savesBefore = world.saves;
    world.log.clear();
    PlaceParty("za");
    flow.RequestZone("za", 0);
    flow.Execute();
    EXPECT_EQ(host.messages, std::vector<std::string>{"Save file za.sav is corrupt"});
    // Zone B still runs: nothing was saved, ended or built.
    EXPECT_EQ(world.zone, "zb");
    EXPECT_EQ(world.saves, savesBefore);
    EXPECT_TRUE(world.log.empty());
    EXPECT_EQ(flow.GetRequestKind(), CGameFlow::kNoRequest);
}

TEST_F(GameFlowTest, ASaveKeepsTheRegionsVisitedZonesAndTheAlwaysKeptOne) {
    Enter("za");
    // The party stands in za, in the Marsh region. The file of zb stays because it shares that
    // region, hill goes because it lies in Hills, and bz7g stays although it lies in Hills too.
    for (const char* zone : {"za.sav", "zb.sav", "hill.sav", "bz7g.sav"}) {
        fs::create_directories(Current("").parent_path());
        ASSERT_TRUE(platform::WriteWholeFile(Current(zone), std::string(zone)));
    }
    for (const char* zone : {"zs.za", "zs.zb", "zs.hill", "zs.bz7g"}) Vars().SetVar(zone, 1.0f);
    ASSERT_EQ(flow.SaveGame("save1"), 1);
    const fs::path folder = root / "saves" / "save1";
    EXPECT_TRUE(fs::exists(folder / "za.sav"));
    EXPECT_TRUE(fs::exists(folder / "zb.sav"));
    EXPECT_TRUE(fs::exists(folder / "bz7g.sav"));
    EXPECT_FALSE(fs::exists(folder / "hill.sav"));
    // The visited mark goes together with the file, so no zone is marked as visited without a save
    // to restore it from.
    EXPECT_EQ(Vars().GetVar("zs.hill"), 0.0f);
    EXPECT_EQ(Vars().GetVar("zs.bz7g"), 1.0f);
    EXPECT_TRUE(fs::exists(folder / "scenario.sav"));
    EXPECT_TRUE(fs::exists(folder / "mission.sav"));
    EXPECT_EQ(host.console.back(), "Saved save1");
}

// A save leaves the game to go on as if it had not been made: the stored
// parties draw their masks from the game's random numbers, and the game
// draws its next numbers as it would have without the save.
TEST_F(GameFlowTest, ASaveLeavesTheGamesRandomNumbersAsTheyWere) {
    Enter("za");
    CParty party;
    party.Create();
    world.savedParty = &party;
    // Copied after the party is created and right before the save, so any numbers drawn earlier
    // are already behind both generators and only draws made by the save could set them apart.
    CRandom expected = GetRandom();
    ASSERT_EQ(flow.SaveGame("random"), 1);
    world.savedParty = nullptr;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GetRandom().Next(), expected.Next()) << i;
}

TEST_F(GameFlowTest, MissionFilesExistForGameAndBriefingZonesOnly) {
    struct Case {
        const char* zone;
        int32_t mode;
        bool mission;
    };
    // The mode follows from the zone's kind in the list: game gives 1, brief gives 3 and edge
    // gives 4. An edge zone's save has no mission file, so loading it has to enter the zone anew.
    for (const Case c : {Case{"za", 1, true}, Case{"brief", 3, true}, Case{"edge", 4, false}}) {
        SCOPED_TRACE(c.zone);
        Enter(c.zone);
        EXPECT_EQ(world.gameMode, c.mode);
        const std::string name = std::string("s_") + c.zone;
        ASSERT_EQ(flow.SaveGame(name), 1);
        EXPECT_EQ(fs::exists(root / "saves" / name / "mission.sav"), c.mission);
    }
}

TEST_F(GameFlowTest, SavingNeedsALocalGame) {
    Enter("za");
    world.acceptMode = CWorldServer::kAcceptHost;
    EXPECT_EQ(flow.SaveGame("mp"), 0);
    EXPECT_FALSE(fs::exists(root / "saves" / "mp"));
    // Back to a local game, so the refusal of the next save can only be due to its name, which
    // would lead out of the saves folder.
    world.acceptMode = CWorldServer::kAcceptLocal;
    EXPECT_EQ(flow.SaveGame("../outside"), 0);
}

TEST_F(GameFlowTest, SavingInTheEdgeZoneStoresPlayerZerosParty) {
    CParty first;
    first.Create();
    first.SetZoneName("edge");
    // This variable exists only in player zero's party, so finding it in the stored party proves
    // that the save took it from there.
    first.Vars().SetVar("from.player", 3.0f);
    world.playerParty = &first;
    Enter("edge");
    ASSERT_EQ(flow.SaveGame("e"), 1);
    EXPECT_EQ(host.stored.Vars().GetVar("from.player"), 3.0f);
}

TEST_F(GameFlowTest, AFailedScenarioWriteKeepsThePreviousSave) {
    Enter("za");
    host.campaign = 7;
    ASSERT_EQ(flow.SaveGame("keep"), 1);
    const fs::path folder = root / "saves" / "keep";
    std::vector<uint8_t> before;
    ASSERT_TRUE(platform::ReadWholeFile(folder / "scenario.sav", before));
    // The new scenario file cannot be put in place: a folder with a file in
    // it stands where it would go in the folder the save is built in.
    const fs::path blocker = root / "saves" / "~keep.new" / "scenario.sav";
    fs::create_directories(blocker);
    // A folder that is not empty cannot be replaced by a file, so this small file is what makes
    // the blocker hold.
    ASSERT_TRUE(platform::WriteWholeFile(blocker / "x", std::string("x")));
    Enter("za");
    // A different campaign number gives the second attempt something new to write, so the byte
    // comparison below would notice if it replaced the old file.
    host.campaign = 8;
    const int32_t result = flow.SaveGame("keep");
    EXPECT_EQ(result, 0);
    std::vector<uint8_t> after;
    ASSERT_TRUE(platform::ReadWholeFile(folder / "scenario.sav", after));
    EXPECT_EQ(before, after);
    EXPECT_TRUE(fs::exists(folder / "mission.sav"));
    // The game returned to the main menu.
    EXPECT_EQ(world.gameMode, CWorldServer::kMenuScene);
}

TEST_F(GameFlowTest, ExtraFilesGoIntoTheSaveOrNothingDoes) {
    Enter("za");
    host.campaign = 7;
    const std::vector<SSaveExtraFile> described = {{"info.sav", {1, 2, 3}}, {"shot.sav", {4}}};
    ASSERT_EQ(flow.SaveGame("slot", described), 1);
    const fs::path folder = root / "saves" / "slot";
    std::vector<uint8_t> info, scenario;
    ASSERT_TRUE(platform::ReadWholeFile(folder / "info.sav", info));
    EXPECT_EQ(info, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(platform::ReadWholeFile(folder / "scenario.sav", scenario));
    // A file that cannot be written leaves the previous save whole.
    for (const char* bad : {"", "..", "../info.sav", "sub\\x"}) {
        host.campaign = 8;
        // The acceptable info.sav comes first in the list, so the test also shows that a good file
        // is not put in place when a later one is refused.
        EXPECT_EQ(flow.SaveGame("slot", {{"info.sav", {9}}, {bad, {9}}}), 0) << bad;
        std::vector<uint8_t> infoAfter, scenarioAfter;
        ASSERT_TRUE(platform::ReadWholeFile(folder / "info.sav", infoAfter));
        ASSERT_TRUE(platform::ReadWholeFile(folder / "scenario.sav", scenarioAfter));
        EXPECT_EQ(infoAfter, info);
        EXPECT_EQ(scenarioAfter, scenario);
    }
    // The save is built in this side folder, and a refused save must not leave it behind.
    EXPECT_FALSE(fs::exists(root / "saves" / "~slot.new"));
}

TEST_F(GameFlowTest, LoadingRestoresTheMissionOrGoesThroughTheZone) {
    Vars().SetVar("gtime", 2.0f);
    Enter("za");
    // Building a zone would set the counter to 0, so reading 99 after the load proves that the
    // mission was restored.
    world.counter = 99;
    host.campaign = 5;
    host.shortcuts = 11;
    ASSERT_EQ(flow.SaveGame("g"), 1);
    Enter("edge");
    ASSERT_EQ(flow.SaveGame("e"), 1);

    // Zeroed so that the 5 and 11 expected below can only come from the save.
    host.campaign = 0;
    host.shortcuts = 0;
    PlaceParty("za");
    world.log.clear();
    flow.RequestLoadGame("g", false);
    flow.Execute();
    EXPECT_EQ(host.campaign, 5);
    EXPECT_EQ(host.shortcuts, 11);
    EXPECT_EQ(world.zone, "za");
    EXPECT_EQ(world.counter, 99);
    // The one exit of za, to zb, has to be handed to the world again after a restore.
    EXPECT_EQ(world.exits.size(), 1u);
    EXPECT_EQ(host.console.back(), "Loaded g");
    EXPECT_NE(std::find(world.log.begin(), world.log.end(), "restore za"), world.log.end());

    // The edge zone's save has no mission: the zone is entered by name.
    PlaceParty("edge");
    world.log.clear();
    // Calls LoadGame directly to get its result; the "new map_e.mpr" entry shows that the zone was
    // built from the list and not restored.
    ASSERT_EQ(flow.LoadGame("e"), 1);
    EXPECT_EQ(world.gameMode, CWorldServer::kEdgeZone);
    EXPECT_NE(std::find(world.log.begin(), world.log.end(), "new map_e.mpr obj_e.mob"), world.log.end());
}

TEST_F(GameFlowTest, LoadingAMissingSaveReturnsToTheMenu) {
    Enter("za");
    EXPECT_EQ(flow.LoadGame("none"), 0);
    EXPECT_EQ(world.gameMode, CWorldServer::kMenuScene);
    // Loading is refused in a hosted game as well, with the same result of 0.
    world.acceptMode = CWorldServer::kAcceptHost;
    EXPECT_EQ(flow.LoadGame("none"), 0);
}

TEST_F(GameFlowTest, NewGameEmptiesTheWorkingFolderAndEntersThePartysZone) {
    fs::create_directories(Current("").parent_path());
    ASSERT_TRUE(platform::WriteWholeFile(Current("old.sav"), std::string("x")));
    // The new-game request names no zone, so the flow has to take zb from the stored party.
    PlaceParty("zb");
    flow.RequestNewGame();
    flow.Execute();
    EXPECT_FALSE(fs::exists(Current("old.sav")));
    EXPECT_EQ(host.newCampaigns, 1);
    EXPECT_EQ(host.commands, std::vector<std::string>{"exec autoexec.cfg"});
    EXPECT_EQ(world.zone, "zb");
    EXPECT_EQ(world.gameMode, CWorldServer::kGameZone);
}

} // namespace

namespace {

// The local link: a recording played back ends the zone first and is the
// server's, not the player's; recording starts and stops by name; the link
// is closed while its channel is not connected; a zone change goes out with
// every screen closed.
TEST_F(GameFlowTest, TheLocalLinkPlaysBackRecordsDropsAndSendsZoneChanges) {
    Enter("za");
    world.log.clear();
    // Set to true by hand so that the false checked after playback must have been set by
    // PlayRecording.
    host.sendParty = true;
    EXPECT_TRUE(flow.PlayRecording("autoplay.apl"));
    EXPECT_EQ(world.log, std::vector<std::string>{"end"});
    EXPECT_EQ(host.replayFile, "autoplay.apl");
    EXPECT_TRUE(host.replay);
    EXPECT_FALSE(host.sendParty);
    EXPECT_FALSE(flow.PlayRecording("missing.apl"));

    flow.SetRecording("demo.apl");
    EXPECT_EQ(host.recordingTo, "demo.apl");
    EXPECT_TRUE(flow.IsRecording());
    // An empty name is the way to stop a recording; there is no separate call for it.
    flow.SetRecording("");
    EXPECT_EQ(host.recordingTo, "");
    EXPECT_FALSE(flow.IsRecording());

    EXPECT_TRUE(flow.IsLinkClosed());
    host.linkConnected = true;
    EXPECT_FALSE(flow.IsLinkClosed());
    flow.DropLink();
    EXPECT_EQ(host.drops, 1);

    // Remembered because earlier steps have already closed screens. The record must show exactly
    // one closing more, made before the sending.
    const int32_t closes = host.closes;
    flow.SendZoneChange("zb", 2);
    EXPECT_EQ(host.zoneChanges, std::vector<std::string>{"zb 2 after " + std::to_string(closes + 1) + " closes"});
}

// A recorded load records the loaded game into the autoplay file.
TEST_F(GameFlowTest, ARecordedLoadRecordsIntoTheAutoplayFile) {
    Enter("za");
    ASSERT_EQ(flow.SaveGame("rec"), 1);
    // The second argument asks for recording; the load in the test above passes false.
    flow.RequestLoadGame("rec", true);
    flow.Execute();
    EXPECT_EQ(host.recordingTo, CGameFlow::kAutoplayFile);
    EXPECT_TRUE(flow.IsRecording());
}

} // namespace
