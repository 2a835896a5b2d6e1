// The zone as the program shows it: a headless new game draws the demo zone
// behind its screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/program_frame.h"

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "client/world_client.h"
#include "world/map_object.h"
#include "core/matrix.h"
#include "core/random.h"
#include "platform/crt_rand.h"

namespace fs = std::filesystem;

namespace {

using program_frame::ReadPpm;
using program_frame::RenderSurfacePicture;
using program_frame::SPicture;
using program_frame::WritePpm;

// Every test here looks at the new game's frame 120.
constexpr int kZoneViewFrame = 120;

// The next draws of a copy of the generator: two generators that give the same
// numbers over more than one round stand at the same place.
std::string NextDraws(CRandom random) {
    std::string out;
    for (int i = 0; i < CRandom::kSize + 16; ++i) out += std::to_string(random.Next()) + ' ';
    return out;
}

// Frames of the zone drawn and presented between two game ticks (as a fast
// machine does) move neither the game's generator nor the C run-time's: the
// game goes on the same however often it is drawn.
TEST(ZoneView, DrawingTheZoneLeavesTheGamesRandomSequencesWhereTheyWere) {
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_zone_view_random", kZoneViewFrame, [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kZoneViewFrame, [result = folder / "random.txt"](CGameProgram& p) {
                const CRandom before = GetRandom();
                const uint32_t crtBefore = platform::CrtGetState();
                for (int i = 0; i < 10; ++i) p.GetInterface()->PresentFrame(true, true);
                std::ofstream(result) << (NextDraws(before) == NextDraws(GetRandom())) << ' '
                                      << (crtBefore == platform::CrtGetState()) << ' '
                                      << p.GetWorldClient()->Client().Terrain().IsLoaded() << '\n';
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "random.txt");
    int game = -1, crt = -1, loaded = -1;
    in >> game >> crt >> loaded;
    EXPECT_EQ(loaded, 1) << "the zone was not loaded, so nothing was drawn";
    EXPECT_EQ(game, 1) << "drawing moved the game's generator";
    EXPECT_EQ(crt, 1) << "drawing moved the C run-time's generator";
}

// A new game's first frames show the ground around the hero, lit by the hour
// and fading into the hour's sky colour at the zone's border: the middle of
// the screen shows the many colours of the ground's pages, not black.
TEST(ZoneView, ANewGameShowsTheLitGroundAroundTheHero) {
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_zone_view_lit", kZoneViewFrame, [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kZoneViewFrame, [result = folder / "frame.ppm"](CGameProgram& p) {
                p.GetInterface()->PresentFrame(false, false);
                WritePpm(result, RenderSurfacePicture());
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const SPicture frame = ReadPpm(run.folder / "frame.ppm");
    ASSERT_FALSE(frame.rgb.empty());
    const int width = frame.width, height = frame.height;
    // The middle third of the screen: nearly every pixel shows something lit.
    int lit = 0, all = 0;
    std::set<int> colours;
    for (int y = height / 3; y < height * 2 / 3; ++y)
        for (int x = width / 3; x < width * 2 / 3; ++x, ++all) {
            const uint8_t* p = frame.At(x, y);
            if (p[0] + p[1] + p[2] > 48) ++lit;
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
    if (lit <= all * 9 / 10 || colours.size() < 64) {
        const fs::path kept = fs::temp_directory_path() / "zone_view_lit.ppm";
        fs::copy_file(run.folder / "frame.ppm", kept, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << lit << " of " << all << " pixels of the middle are lit, in " << colours.size()
                      << " colours; the frame is " << kept;
    }
}

// The party and the zone's objects stand in the view: drawn once as the game
// shows them and once with every object hidden, the two frames differ inside
// the screen rectangle of the hero and of the trees and buildings near it.
TEST(ZoneView, TheHeroAndTheZonesObjectsPutPixelsWhereTheyStand) {
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_zone_view_objects", kZoneViewFrame, [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(kZoneViewFrame, [folder](CGameProgram& p) {
                CWorldClient& client = p.GetWorldClient()->Client();
                p.GetInterface()->PresentFrame(false, false);
                WritePpm(folder / "shown.ppm", RenderSurfacePicture());
                std::ofstream list(folder / "objects.txt");
                const std::vector<int32_t> own = client.GetOwnUnits();
                const CMatrix toScreen = client.GetWorldToScreen();
                for (CMapObject* object : client.GetObjects()) {
                    // Trees and buildings are not measured: the square of
                    // 60 pixels over the foot of the object.
                    platform::Rect r = object->ScreenRect();
                    if (r.IsEmpty()) {
                        const CVector& at = object->Position();
                        const auto row = [&](int i) {
                            return toScreen.m[i][0] * at.x + toScreen.m[i][1] * at.y + toScreen.m[i][2] * at.z +
                                   toScreen.m[i][3];
                        };
                        const float w = row(3);
                        const int x = w > 0.0f ? static_cast<int>(row(0) / w) : -1000;
                        const int y = w > 0.0f ? static_cast<int>(row(1) / w) : -1000;
                        r = {x - 30, y - 50, x + 30, y + 10};
                    }
                    const bool mine = std::find(own.begin(), own.end(), object->GetKey()) != own.end();
                    list << object->GetClassId() << ' ' << mine << ' ' << r.left << ' ' << r.top << ' ' << r.right
                         << ' ' << r.bottom << ' ' << object->GetModelName() << '\n';
                    object->SetFlags(object->GetFlags() | CObject3D::kHidden);
                }
                p.GetInterface()->PresentFrame(false, false);
                WritePpm(folder / "hidden.ppm", RenderSurfacePicture());
                for (CMapObject* object : client.GetObjects())
                    object->SetFlags(object->GetFlags() & ~CObject3D::kHidden);
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const SPicture shown = ReadPpm(run.folder / "shown.ppm");
    const SPicture hidden = ReadPpm(run.folder / "hidden.ppm");
    ASSERT_FALSE(shown.rgb.empty());
    ASSERT_EQ(shown.rgb.size(), hidden.rgb.size());
    // The pixels inside a rectangle (cut to the screen) that the object changed.
    const auto changedIn = [&](int left, int top, int right, int bottom) {
        int changed = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, shown.height); ++y)
            for (int x = std::max(left, 0); x < std::min(right, shown.width); ++x)
                if (std::memcmp(shown.At(x, y), hidden.At(x, y), 3) != 0) ++changed;
        return changed;
    };
    std::ifstream list(run.folder / "objects.txt");
    int classId = 0, mine = 0, left = 0, top = 0, right = 0, bottom = 0;
    std::string model;
    int heroPixels = 0, standingPixels = 0;
    std::string seen;
    while (list >> classId >> mine >> left >> top >> right >> bottom >> model) {
        const int changed = changedIn(left, top, right, bottom);
        seen += model + ":" + std::to_string(changed) + " ";
        if (mine) heroPixels = std::max(heroPixels, changed);
        else if (classId != CObject3D::kUnitClassId) standingPixels = std::max(standingPixels, changed);
    }
    const fs::path kept = fs::temp_directory_path() / "zone_view_objects.ppm";
    if (heroPixels < 100 || standingPixels < 100)
        fs::copy_file(run.folder / "shown.ppm", kept, fs::copy_options::overwrite_existing);
    EXPECT_GE(heroPixels, 100) << "the hero is not drawn; objects: " << seen << "; the frame is " << kept;
    EXPECT_GE(standingPixels, 100) << "no tree or building is drawn; objects: " << seen << "; the frame is "
                                   << kept;
}

} // namespace
