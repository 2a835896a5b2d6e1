// Particle effects of a headless new game: the program runs in a child
// process on a copy of the demo data. At a fixed frame the client's particle
// effects are listed: the camp fires burn with flames and smoke. A hero
// ordered to walk by a click on the ground leaves the order's marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

namespace fs = std::filesystem;

namespace {

constexpr int kFrame = 300;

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
        {"--headless", "--seed", "1", "--frames", std::to_string(kFrame + 1), "--console", "1", "moorwalker",
         "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kFrame, [result = folder / "effects.txt"](CGameProgram& p) {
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
