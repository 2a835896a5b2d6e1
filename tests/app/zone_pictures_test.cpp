// The demo zone as the software renderer draws it from fixed camera poses of
// a headless new game (fixed seed, fixed hours): the meadow of the party's
// start from above, the stream seen from its bank, the raiders' camp fire at
// dusk, the camp at night, where the party has walked into a fight, its
// fire lighting the ground around it, and the causeway over the stream. Each
// picture matches its reference in tests/data/zone (halved to 400 x 300).
#include <gtest/gtest.h>

#include <iterator>

#include <filesystem>
#include <string>

#include "support/program_frame.h"

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "client/camera.h"
#include "client/world_client.h"
#include "support/golden_picture.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

struct SPose {
    const char* name;
    int frame;
    float hour;
    // The hour is set (and stopped) at this frame: the ground takes some
    // ticks to be lit anew after a large change of hour.
    int hourFrame;
    // The eye and the point it looks at stand this high over the ground
    // below them.
    CVector from;
    CVector to;
};

const SPose kPoses[] = {
    {"overview", 70, 12.0f, 35, CVector(40.0f, 10.0f, 40.0f), CVector(70.0f, 50.0f, 0.0f)},
    {"by_the_water", 100, 16.0f, 71, CVector(100.0f, 34.0f, 2.0f), CVector(116.0f, 62.0f, 0.0f)},
    // Dusk at the raiders' camp fire: its flames and the smoke rising off them.
    {"camp_fire", 140, 20.5f, 101, CVector(88.5f, 82.0f, 1.5f), CVector(92.0f, 86.0f, 1.0f)},
    // The hero has walked into the camp; a raider and he trade blows by the
    // torch, their wounds bleed onto the ground and float up as numbers.
    {"fight_at_night", 260, 23.0f, 220, CVector(82.0f, 72.0f, 4.0f), CVector(90.5f, 78.0f, 0.0f)},
    // The camp fire at night from above: its light falls on the ground
    // around it.
    {"torch_at_night", 270, 23.0f, 261, CVector(92.0f, 79.0f, 7.0f), CVector(92.0f, 86.0f, 0.0f)},
    // The stone causeway over the stream at midday: dry stone between the
    // water upstream and downstream, whatever the waves do.
    {"causeway", 310, 13.0f, 271, CVector(98.0f, 48.0f, 9.0f), CVector(111.0f, 61.0f, 0.0f)},
};

TEST(ZonePictures, TheDemoZoneFromItsPosesMatchesItsReferences) {
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_zone_pictures", std::end(kPoses)[-1].frame,
        [](CGameProgram& program, const fs::path& folder) {
            for (const SPose& pose : kPoses) {
                program.ScheduleAction(pose.hourFrame, [&pose](CGameProgram& p) {
                    p.GetWorldClient()->Client().SetTime(pose.hour, 0.0f);
                });
                program.ScheduleAction(pose.frame, [folder, &pose](CGameProgram& p) {
                    CWorldClient& client = p.GetWorldClient()->Client();
                    const CVector eye(pose.from.x, pose.from.y,
                                      pose.from.z + client.GetGroundHeight(pose.from.x, pose.from.y));
                    const CVector at(pose.to.x, pose.to.y, pose.to.z + client.GetGroundHeight(pose.to.x, pose.to.y));
                    p.GetCamera()->Camera().LookFrom(eye, at);
                    // The world alone: the screens over it are tested by their own pictures.
                    for (int i = 0; i < 2; ++i) p.GetInterface()->Root().GetWorld().DrawWorld();
                    program_frame::WritePpm(folder / (std::string(pose.name) + ".ppm"),
                                         program_frame::RenderSurfacePicture(2));
                });
            }
        },
        {"--console", "100", "move 90 78"});
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    for (const SPose& pose : kPoses) {
        const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / (std::string(pose.name) + ".ppm"));
        ASSERT_FALSE(picture.rgb.empty()) << pose.name << " was not drawn";
        testing_support::ExpectPictureMatchesReference(
            picture.rgb, picture.width, picture.height, std::string(DM_REFDATA_DIR "/zone/") + pose.name + "_400x300.ppm",
            std::string("zone_") + pose.name);
    }
}

} // namespace

