// The demo zone's fires in a headless new game: the program runs in a child
// process on a copy of the demo data, and at a fixed frame the client's
// particle effects are listed; the camp fires burn with flames and smoke.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_program.h"
#include "app/world_client_service.h"
#include "effects/particle_manager.h"
#include "support/program_run.h"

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

} // namespace
