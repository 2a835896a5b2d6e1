// The demo zone as the software renderer draws it from three fixed camera
// poses of a headless new game (fixed seed, fixed hours): the meadow of the
// party's start from above, the stream seen from its bank, and the raiders'
// camp at night, where the party has walked into a fight. Each picture matches its reference in
// tests/data/zone (halved to 400 x 300).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "client/camera.h"
#include "client/world_client.h"
#include "gfx/visualizator.h"
#include "platform/pixel_format.h"
#include "platform/surface.h"
#include "support/golden_picture.h"
#include "support/program_run.h"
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

// The render surface halved by averaging each 2 x 2 block.
std::vector<uint8_t> HalvedRenderSurface(int32_t& width, int32_t& height) {
    platform::Surface* surface = GetD3DVisualizator().GetDevice()->GetRenderSurface()->GetSurface();
    const platform::SurfaceView view = surface->View();
    width = surface->Width() / 2;
    height = surface->Height() / 2;
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int shift : {16, 8, 0}) {
                uint32_t sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx)
                        sum += platform::UnpackColor(surface->Format(), view.GetPixel(2 * x + dx, 2 * y + dy)) >>
                                   shift & 0xFFu;
                rgb.push_back(static_cast<uint8_t>((sum + 2) / 4));
            }
    return rgb;
}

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
                    int32_t width = 0, height = 0;
                    const std::vector<uint8_t> rgb = HalvedRenderSurface(width, height);
                    std::ofstream out(folder / (std::string(pose.name) + ".ppm"), std::ios::binary);
                    out << "P6\n" << width << ' ' << height << "\n255\n";
                    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    for (const SPose& pose : kPoses) {
        std::ifstream in(run.folder / (std::string(pose.name) + ".ppm"), std::ios::binary);
        std::string magic;
        int32_t width = 0, height = 0, depth = 0;
        in >> magic >> width >> height >> depth;
        in.get();
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
        in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        ASSERT_TRUE(in.good()) << pose.name << " was not drawn";
        testing_support::ExpectPictureMatchesReference(
            rgb, width, height, std::string(DM_REFDATA_DIR "/zone/") + pose.name + "_400x300.ppm",
            std::string("zone_") + pose.name);
    }
}

} // namespace
