// The program's client world in a headless new game of the demo region: the
// program runs in a child process of its own (so each run starts from a
// fresh process, as the executable does) on a copy of the demo data, and at
// a fixed frame the objects of its client world are compared with those the
// world server has announced to the local player and the zone's static
// objects, which come with the zone's description.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "party/player.h"
#include "support/program_run.h"
#include "world/map_object.h"

namespace fs = std::filesystem;

namespace {

constexpr int kClientWorldFrame = 400;

struct SObjectLine {
    int32_t key = 0;
    int32_t classId = 0;
    float x = 0.0f, y = 0.0f;
};

// Both object lists of one run: the client world's and the server's
// announced objects, each sorted by key.
struct SLists {
    std::vector<SObjectLine> client, server;
    std::string text;
};

void DescribeObject(std::ostringstream& out, const char* side, const CMapObject& object) {
    out << side << ' ' << object.GetKey() << ' ' << object.GetClassId() << ' ' << object.Position().x << ' '
        << object.Position().y << '\n';
}

// What the child writes at the frame: one line per object.
std::string WriteLists(CGameProgram& program) {
    std::ostringstream out;
    out.precision(9);
    for (const CMapObject* object : program.GetWorldClient()->Client().GetObjects()) DescribeObject(out, "client", *object);
    CWorldServer& server = program.GetWorldServer()->Server();
    CPlayer* player = server.FindPlayer(0);
    auto* link = player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr;
    if (link) {
        const CObjectArray& known = link->KnownObjects();
        for (int32_t i = 0; i < known.GetSize(); ++i)
            if (auto* object = dynamic_cast<const CMapObject*>(known[i])) DescribeObject(out, "server", *object);
    }
    // The zone's static objects, which come with its description.
    for (const CMapObject* object : program.GetWorldClient()->Client().GetObjects())
        if (server.IsStaticObject(object->GetKey()))
            if (auto* held = dynamic_cast<const CMapObject*>(server.FindObject(object->GetKey())))
                DescribeObject(out, "server", *held);
    return out.str();
}

SLists ReadLists(const std::string& text) {
    SLists lists;
    lists.text = text;
    std::istringstream in(text);
    std::string side;
    SObjectLine line;
    while (in >> side >> line.key >> line.classId >> line.x >> line.y)
        (side == "client" ? lists.client : lists.server).push_back(line);
    for (auto* list : {&lists.client, &lists.server})
        std::sort(list->begin(), list->end(), [](const SObjectLine& a, const SObjectLine& b) { return a.key < b.key; });
    return lists;
}

// Plays a new game headless with the seed in a child process on a copy of the
// demo data, the hero ordered to walk shortly before the frame; the lists the
// child wrote at the frame.
SLists PlayNewGame(const std::string& name, uint32_t seed) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_client_play_" + name,
        {"--headless", "--draw-every", "4", "--seed", std::to_string(seed), "--frames", std::to_string(kClientWorldFrame + 1), "--console", "1",
         "moorwalker", "--console", "1", "newgame", "--console", std::to_string(kClientWorldFrame - 30), "move 60 40"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kClientWorldFrame, [result = folder / "lists.txt"](CGameProgram& p) {
                std::ofstream(result) << WriteLists(p);
            });
        });
    EXPECT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const fs::path result = run.folder / "lists.txt";
    std::string text;
    std::ifstream in(result);
    std::getline(in, text, '\0');
    return ReadLists(text);
}

TEST(ClientWorldPlay, ANewGamesClientWorldHoldsWhatTheServerAnnouncedTheSameInTwoRuns) {
    const SLists first = PlayNewGame("first", 1);
    const SLists second = PlayNewGame("second", 1);
    ASSERT_FALSE(first.server.empty()) << "the server announced the zone's objects";
    ASSERT_EQ(first.client.size(), first.server.size()) << first.text;
    bool units = false;
    for (size_t i = 0; i < first.client.size(); ++i) {
        const SObjectLine& c = first.client[i];
        const SObjectLine& s = first.server[i];
        EXPECT_EQ(c.key, s.key);
        EXPECT_EQ(c.classId, s.classId) << c.key;
        // Placements travel in steps of 1/120 of a unit; heights wait for the
        // client's terrain.
        EXPECT_NEAR(c.x, s.x, 0.02f) << c.key;
        EXPECT_NEAR(c.y, s.y, 0.02f) << c.key;
        if (c.classId == 80) units = true;
    }
    EXPECT_TRUE(units) << "the party's hero, walking to the console's point, is among them";
    EXPECT_EQ(second.text, first.text) << "two runs with the same seed";
}

} // namespace
