// The demo campaign's opening in a headless run of the program (in a child
// process on a copy of the demo data), every step taken by keys and clicks
// posted to the window's message queue: a new game from the main menu leaves
// Fenbridge by the north road for the global map, travels to the warden's
// camp by its mark, talks with the warden and takes his task; it leaves the
// camp by its track and travels from the global map to Reedmarsh, the zone
// the talk opened, through the quest log. The talk's phrases and the global
// map on the way back are drawn as in their references.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "screens/briefing_screen.h"
#include "screens/global_map_screen.h"
#include "support/first_zone_play.h"
#include "support/golden_picture.h"
#include "support/program_frame.h"
#include "support/program_run.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

using testing_support::SFirstZonePlay;

TEST(BriefingPlay, ANewGameTalksWithTheWardenAndTravelsTheGlobalMapToReedmarsh) {
    constexpr int kFrames = 2600;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_briefing_play", {"--headless", "--seed", "1", "--frames", std::to_string(kFrames)},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SFirstZonePlay>();
            play->out.open(folder / "briefing.txt");
            // The hero's line: the camera looks at the hero from the warden's
            // side (the warden sinks out of the shot), Osric stands behind.
            auto heroShot = std::make_shared<int>(-1);
            play->onPhrase = [folder, heroShot](CGameProgram&, CBriefingScreen& briefing, int frame) {
                if (*heroShot == -2 || briefing.GetLog().find("Hero:") == std::string::npos) return;
                if (*heroShot < 0) *heroShot = frame;
                if (frame < *heroShot + 3) return;
                program_frame::WritePpm(folder / "briefing.ppm", program_frame::RenderSurfacePicture(2));
                *heroShot = -2;
            };
            auto mapShot = std::make_shared<bool>(false);
            const auto poll = [play, folder, mapShot](CGameProgram& p, int frame) {
                // The map as the party comes back to it, before the click.
                if (play->step == SFirstZonePlay::kMapToReedmarsh && !*mapShot &&
                    dynamic_cast<CGlobalMapScreen*>(p.GetInterface()->Root().GetActiveScreen()) &&
                    frame >= play->since + 20) {
                    program_frame::WritePpm(folder / "global_map.ppm", program_frame::RenderSurfacePicture(2));
                    *mapShot = true;
                }
                play->Poll(p, frame);
            };
            for (int frame = 1; frame < kFrames; ++frame)
                program.ScheduleAction(frame, [poll, frame](CGameProgram& p) { poll(p, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "briefing.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("zone gz1g\nleave asked\n"), std::string::npos);
    // Before the talk the zones are unknown; the camp's mark shows.
    EXPECT_NE(text.find("map zones gz1g=0 Reedmarsh=0 briefings FenBriefing\n"), std::string::npos);
    EXPECT_NE(text.find("camp FenBriefing talk 1\n"), std::string::npos);
    EXPECT_NE(text.find("topics b_warden_hounds b_warden_fen goodbye\n"), std::string::npos);
    // The rewards close the talk's log: experience, money, the salve flask
    // by its item line, the quest.
    EXPECT_NE(text.find("Experience: 30\n"), std::string::npos);
    EXPECT_NE(text.find("Received: (potion) Salve flask\n"), std::string::npos);
    EXPECT_NE(text.find("Hounds in the Reeds"), std::string::npos);
    // The talk is completed: the task is taken and the zones are known.
    EXPECT_NE(text.find("done quest 1 zone 2\n"), std::string::npos);
    EXPECT_NE(text.find("map again zones gz1g=2 Reedmarsh=2 date "), std::string::npos);
    // The quest log opened from Reedmarsh's mark offers its one exit; the
    // route from the camp passes the region's edge, whose road takes no time.
    EXPECT_NE(text.find("quest log Reedmarsh exit 0 0=1/0 gtime "), std::string::npos);
    EXPECT_NE(text.find("arrived Reedmarsh"), std::string::npos);
    // The global map saved the game on the party's arrival.
    EXPECT_TRUE(fs::exists(run.folder / "saves" / "saveb"));

    const program_frame::SPicture talk = program_frame::ReadPpm(run.folder / "briefing.ppm");
    ASSERT_FALSE(talk.rgb.empty()) << "the talk was not drawn";
    testing_support::ExpectPictureMatchesReference(talk.rgb, talk.width, talk.height,
                                                   DM_REFDATA_DIR "/interface/briefing_hero_400x300.ppm", "briefing");
    // The map as the party comes back to it: the date panel, the island
    // with the zones' marks, the clouds and the Camp and turn buttons.
    const program_frame::SPicture map = program_frame::ReadPpm(run.folder / "global_map.ppm");
    ASSERT_FALSE(map.rgb.empty()) << "the global map was not drawn";
    testing_support::ExpectPictureMatchesReference(map.rgb, map.width, map.height,
                                                   DM_REFDATA_DIR "/interface/global_map_400x300.ppm", "global_map");
}

} // namespace
