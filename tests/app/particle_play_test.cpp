// Particle effects of a headless new game: the program runs in a child
// process on a copy of the demo data. At a fixed frame the client's particle
// effects are listed: the camp fires burn with flames and smoke. A hero
// ordered to walk by a click on the ground leaves the order's marks. In
// Reedmarsh the wisp glows and the marsh lights play around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "app/world_client_service.h"
#include "client/world_client.h"
#include "core/instance_iterator.h"
#include "effects/particle_manager.h"
#include "party/party.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "server/client_access.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "world/object3d.h"

namespace fs = std::filesystem;

namespace {

constexpr int kParticleFrame = 300;

// One line per effect of the client's particle manager: its type, its live
// particles, and how many of them show a flame frame (below 8) and a smoke
// frame (8 and above).
std::string ListEffects(CGameProgram& program) {
    std::ostringstream out;
    auto* manager = dynamic_cast<CParticleManager*>(program.GetWorldClient()->Client().GetParticleManager());
    if (!manager) return out.str();
    int32_t found = 0;
    for (int32_t key = 0; key < 100000 && found < manager->GetParticleCount(); ++key) {
        const CParticle* p = manager->FindParticle(key);
        if (!p) continue;
        ++found;
        int32_t flames = 0, smoke = 0;
        for (const CParticleRecord* r = p->FirstParticle(); r; r = r->Next) (r->Frame < 8 ? flames : smoke) += 1;
        out << p->GetTypeId() << ' ' << p->GetLiveCount() << ' ' << flames << ' ' << smoke << '\n';
    }
    return out.str();
}

TEST(ParticlePlay, TheDemoZonesCampFiresBurnWithFlamesAndSmoke) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_particle_play",
        {"--headless", "--seed", "1", "--frames", std::to_string(kParticleFrame + 1), "--console", "1", "moorwalker",
         "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kParticleFrame, [result = folder / "effects.txt"](CGameProgram& p) {
                std::ofstream(result) << ListEffects(p);
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "effects.txt");
    int32_t type = 0, live = 0, flames = 0, smoke = 0;
    int32_t fires = 0;
    std::string text;
    while (in >> type >> live >> flames >> smoke) {
        text += std::to_string(type) + " " + std::to_string(live) + " " + std::to_string(flames) + " " +
                std::to_string(smoke) + "\n";
        if (type != 0x2001) continue;
        ++fires;
        EXPECT_GT(flames, 0) << text;
        EXPECT_GT(smoke, 0) << text;
    }
    EXPECT_GT(fires, 0) << "the zone's camp fire makes a fire effect:\n" << text;
}

// A hero of a new game is selected and the ground is clicked once in the
// battle display, as a player would through the window's queue; a few frames
// later the client's particle manager holds the green marker at the ground
// point under the click and the dots of the hero's path.
TEST(ParticlePlay, AWalkOrderedInTheBattleDisplayLeavesItsMarks) {
    struct SPlay {
        int step = 0;
        CVector ground;
        std::ofstream out;
    };
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_order_marks_play",
        {"--headless", "--seed", "1", "--frames", "160", "--console", "1", "moorwalker", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SPlay>();
            play->out.open(folder / "marks.txt");
            for (int frame = 40; frame < 160; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) {
                    CWorldClient& client = p.GetWorldClient()->Client();
                    CParty* party = CClientAccess::GetParty();
                    if (play->step == 0) {
                        if (!dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen()) || !party ||
                            party->Members().empty() || !client.HasScreenTransform())
                            return;
                        client.Select(party->Members().front().unitId);
                        // A point of open ground away from the hero and the zone's exits.
                        int32_t x = 200, y = 200;
                        p.GetInterface()->Root().ScalePoint(x, y);
                        play->ground = client.ScreenToTerrain(x, y);
                        testing_support::ClickScreen(p, x, y);
                        play->step = 1;
                        return;
                    }
                    auto* manager = dynamic_cast<CParticleManager*>(client.GetParticleManager());
                    if (play->step != 1 || !manager) return;
                    // The marks as they first show.
                    std::ostringstream marks;
                    bool shown = false;
                    CInstanceIterator walk;
                    for (CGameObject* object = walk.First(manager); object; object = walk.Next()) {
                        const auto* effect = static_cast<CParticle*>(object);
                        if (effect->GetTypeId() < 0x2039 || effect->GetTypeId() > 0x203b) continue;
                        shown = shown || effect->GetTypeId() != 0x2039;
                        const CVector at = effect->GetWorldPosition();
                        marks << "effect " << effect->GetTypeId() << ' ' << effect->GetLiveCount() << ' ' << at.x
                              << ' ' << at.y << '\n';
                    }
                    if (!shown) return;
                    play->out << "ground " << play->ground.x << ' ' << play->ground.y << '\n'
                              << marks.str() << std::flush;
                    play->step = 2;
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "marks.txt");
    std::string word;
    float groundX = 0.0f, groundY = 0.0f;
    ASSERT_TRUE(in >> word >> groundX >> groundY) << "the hero was ordered";
    int32_t type = 0, live = 0;
    float x = 0.0f, y = 0.0f;
    bool green = false, path = false;
    while (in >> word >> type >> live >> x >> y) {
        if (type == 0x203a) {
            green = true;
            EXPECT_NEAR(x, groundX, 0.01f);
            EXPECT_NEAR(y, groundY, 0.01f);
            EXPECT_GT(live, 0);
        }
        if (type == 0x2039) path = live > 1;
    }
    EXPECT_TRUE(green) << "the goal is marked";
    EXPECT_TRUE(path) << "the path is dotted";
}

} // namespace

// A new game's party crosses into Reedmarsh and walks to the shore of the
// pool: the marsh wisp on the reed island glows with its motes, the peat
// fumes over the seep lie orange on the water, and the marsh lights play
// around the wisp one family after another, three seconds each, in the order
// of the zone's script. Every listed effect is written with its live
// particles and its carrier's model; what the wisp carries shows while the
// heroes see it.
TEST(ParticlePlay, TheMarshWispGlowsAndTheMarshLightsPlayAroundIt) {
    constexpr int kFrames = 640;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_marsh_lights_play",
        {"--headless", "--seed", "1", "--frames", std::to_string(kFrames), "--console", "1", "moorwalker", "--console",
         "1", "newgame", "--console", "60", "zoneexit 1", "--console", "90", "move 50 64"},
        [](CGameProgram& program, const fs::path& folder) {
            auto out = std::make_shared<std::ofstream>(folder / "lights.txt");
            for (int frame = 60; frame < kFrames; frame += 5)
                program.ScheduleAction(frame, [out, frame](CGameProgram& p) {
                    CWorldClient& client = p.GetWorldClient()->Client();
                    auto* manager = dynamic_cast<CParticleManager*>(client.GetParticleManager());
                    if (!manager || client.GetZoneName().find("reedmarsh") == std::string::npos) return;
                    CInstanceIterator walk;
                    for (CGameObject* object = walk.First(manager); object; object = walk.Next()) {
                        const auto* effect = static_cast<CParticle*>(object);
                        const CObject3D* carrier = effect->GetCarrier();
                        *out << frame << ' ' << effect->GetTypeId() << ' ' << effect->GetLiveCount() << ' '
                             << (carrier ? carrier->GetModelName() : std::string("-")) << '\n';
                    }
                    out->flush();
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "lights.txt");
    int frame = 0, type = 0, live = 0;
    std::string carrier, text;
    // The first frame at which each type showed particles on the wisp, and
    // whether it showed anywhere.
    std::map<int, int> onWisp;
    std::map<int, bool> shown;
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        if (!(row >> frame >> type >> live >> carrier)) continue;
        text += line + "\n";
        if (live <= 0) continue;
        shown[type] = true;
        if (carrier == "unmowi" && !onWisp.count(type)) onWisp[type] = frame;
    }
    SCOPED_TRACE(text);
    EXPECT_EQ(onWisp.count(0x204d), 1u) << "the wisp's glow";
    EXPECT_TRUE(shown[0x2008]) << "the orange fumes over the seep";
    // The marsh lights' first families, in the script's order: acid, fire
    // dart and fire ball trails, camp fire, fire blast, lightning blast,
    // fire, smoke, volcano smoke, healing. Those seen on the wisp follow one
    // another three seconds apart (the first may come into sight late in its
    // turn).
    const int order[] = {0x2012, 0x2011, 0x2000, 0x2001, 0x2002, 0x2030, 0x2003, 0x2004, 0x2005, 0x2006};
    std::vector<std::pair<int, int>> seen;  // first frame, place in the order
    for (size_t i = 0; i < std::size(order); ++i)
        if (onWisp.count(order[i])) seen.emplace_back(onWisp[order[i]], static_cast<int>(i));
    std::sort(seen.begin(), seen.end());
    ASSERT_GE(seen.size(), 3u) << "the heroes saw too few of the marsh lights";
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, seen[i - 1].second + 1) << "out of order at frame " << seen[i].first;
        if (i == 1) continue;
        EXPECT_NEAR(seen[i].first - seen[i - 1].first, 60, 10) << "at frame " << seen[i].first;
    }
}
