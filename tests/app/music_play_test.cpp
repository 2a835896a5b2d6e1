// The music as a player hears it, in a headless run of the program on a copy
// of the demo data (in a child process, its null output pumped by the run's
// steps): the main menu plays its theme over its scene, a new game's
// zone falls silent while it loads and, once its hold is over, the stream
// opens one of the calm tracks of the zone's island.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/world_client_service.h"
#include "app/zone_music.h"
#include "audio/sound_manager.h"
#include "client/world_client.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// What the stream has open and what the music system plays, at a frame.
void Probe(CGameProgram& p, std::ofstream& out, int frame) {
    CSoundManager* sounds = GetSoundManager();
    CZoneMusic* music = p.GetWorldClient()->GetZoneMusic();
    out << "frame " << frame << " zone [" << p.GetWorldClient()->Client().GetZoneName() << "] stream ["
        << (sounds ? sounds->GetStreamName() : std::string("no sound")) << "] mode "
        << (music && music->IsCreated() ? music->Music().GetMode() : -1) << std::endl;
}

} // namespace

TEST(MusicPlay, TheMenuPlaysItsThemeAndANewGamesZoneOpensACalmTrackOfItsIsland) {
    constexpr int kFrames = 260;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_music_play",
        {"--headless", "--draw-every", "4", "--seed", "1", "--frames", std::to_string(kFrames), "--console", "30", "moorwalker",
         "--console", "30", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            auto out = std::make_shared<std::ofstream>(folder / "music.txt");
            for (int frame = 5; frame < kFrames; frame += 5)
                program.ScheduleAction(frame, [out, frame](CGameProgram& p) { Probe(p, *out, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "music.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("frame 25 zone [ZoneMainMenuNew.mob] stream [menu.mp3] mode 4\n"), std::string::npos)
        << "the main menu plays its theme over its scene";
    // The zone's music starts on the 90th tick after the zone came.
    const size_t calm = text.find("stream [calm");
    ASSERT_NE(calm, std::string::npos) << "the zone's calm music never started";
    const size_t line = text.rfind("frame ", calm);
    const std::string started = text.substr(line, text.find('\n', calm) - line);
    EXPECT_NE(started.find("zone [fenbridge.mob]"), std::string::npos) << started;
    EXPECT_TRUE(started.find("stream [calm1.mp3] mode 1") != std::string::npos ||
                started.find("stream [calm2.mp3] mode 1") != std::string::npos)
        << "a calm track of Hollowmere's open zones: " << started;
    EXPECT_NE(text.find("zone [fenbridge.mob] stream [] mode 1\n"), std::string::npos)
        << "the zone holds its music a while after it loads";
}
