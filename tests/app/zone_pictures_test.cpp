// The demo zone as the software renderer draws it from three fixed camera
// poses of a headless new game (fixed seed, fixed hours): the meadow of the
// party's start from above, the stream seen from its bank, and the raiders'
// camp at night, where the party has walked into a fight. Each picture matches its reference in
// tests/data/zone (halved to 400 x 300).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "client/camera.h"
#include "client/world_client.h"
#include "gfx/visualizator.h"
#include "support/golden_picture.h"
#include "support/program_run.h"
#include "support/render_surface_picture.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

struct SPose {
    const char* name;
    int frame;
    float hour;
    // The eye stands this high over the ground below it.
    CVector from;
    CVector to;
};

const SPose kPoses[] = {
    {"overview", 60, 12.0f, CVector(40.0f, 10.0f, 40.0f), CVector(70.0f, 50.0f, 0.0f)},
    {"by_the_water", 80, 16.0f, CVector(100.0f, 34.0f, 2.0f), CVector(116.0f, 62.0f, 0.0f)},
    {"fight_at_night", 700, 23.0f, CVector(76.0f, 60.0f, 12.0f), CVector(92.0f, 78.0f, 0.0f)},
};

TEST(ZonePictures, TheDemoZoneFromThreePosesMatchesItsReferences) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_zone_pictures",
        {"--headless", "--seed", "1", "--frames", std::to_string(kPoses[2].frame + 1), "--console", "1",
         "moorwalker", "--console", "1", "newgame", "--console", "100", "move 90 78"},
        [](CGameProgram& program, const fs::path& folder) {
            for (const SPose& pose : kPoses)
                program.ScheduleAction(pose.frame, [folder, &pose](CGameProgram& p) {
                    CWorldClient& client = p.GetWorldClient()->Client();
                    client.SetTime(pose.hour, 0.0f);
                    const CVector eye(pose.from.x, pose.from.y,
                                      pose.from.z + client.GetGroundHeight(pose.from.x, pose.from.y));
                    const CVector at(pose.to.x, pose.to.y, client.GetGroundHeight(pose.to.x, pose.to.y));
                    p.GetCamera()->Camera().LookFrom(eye, at);
                    // The world alone: the screens over it are tested by their own pictures.
                    for (int i = 0; i < 2; ++i) p.GetInterface()->Root().GetWorld().DrawWorld();
                    testing_support::WriteHalvedRenderSurface(folder / (std::string(pose.name) + ".ppm"));
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    for (const SPose& pose : kPoses) {
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> rgb =
            testing_support::ReadPicture(run.folder / (std::string(pose.name) + ".ppm"), width, height);
        ASSERT_FALSE(rgb.empty()) << pose.name << " was not drawn";
        testing_support::ExpectPictureMatchesReference(
            rgb, width, height, std::string(DM_REFDATA_DIR "/zone/") + pose.name + "_400x300.ppm",
            std::string("zone_") + pose.name);
    }
}

} // namespace
