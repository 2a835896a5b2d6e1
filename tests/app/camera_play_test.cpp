// The program's camera in a headless new game of the demo region (in a child
// process on a copy of the demo data): once the zone has loaded it follows
// the party's first unit, and the key map's zoom key, pressed through the
// interface, moves it out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "platform/window_messages.h"
#include "support/program_run.h"
#include "world/map_object.h"

namespace fs = std::filesystem;

namespace {

// The page-down key (scan code 81, extended) is the demo key map's zoom-out key.
constexpr int32_t kPageDownKeyData = 81 | 0x100;

void DescribeCamera(std::ofstream& out, CGameProgram& p) {
    CCamera& camera = p.GetCamera()->Camera();
    CWorldClient& client = p.GetWorldClient()->Client();
    const std::vector<int32_t> own = client.GetOwnUnits();
    const CMapObject* first = own.empty() ? nullptr : client.FindHeldObject(own.front());
    const CVector at = first ? first->Position() : CVector(-1000, -1000, 0);
    out << camera.GetCarrierKey() << ' ' << (first ? first->GetKey() : -2) << ' '
        << std::hypot(camera.GetFocus().x - at.x, camera.GetFocus().y - at.y) << ' '
        << ((camera.GetFlags() & CCamera::kFixed) != 0) << ' ' << camera.GetDistance() << '\n';
}

TEST(CameraPlay, TheCameraFollowsThePartyAndTheZoomKeyMovesItOut) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_camera_play",
        {"--headless", "--draw-every", "4", "--seed", "1", "--frames", "461", "--console", "1", "moorwalker", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            auto out = std::make_shared<std::ofstream>(folder / "camera.txt");
            program.ScheduleAction(400, [out](CGameProgram& p) {
                DescribeCamera(*out, p);
                p.GetInterface()->OnKeyDown(platform::VK_NEXT, 1, kPageDownKeyData);
            });
            program.ScheduleAction(460, [out](CGameProgram& p) {
                p.GetInterface()->OnKeyUp(platform::VK_NEXT, 1, kPageDownKeyData);
                DescribeCamera(*out, p);
                out->flush();
            });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const fs::path result = run.folder / "camera.txt";
    std::ifstream whole(result);
    const std::string text((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    std::ifstream in(result);
    int32_t carrier = 0, unit = 0, fixed = 1;
    float gap = 0.0f, before = 0.0f, after = 0.0f;
    ASSERT_TRUE(in >> carrier >> unit >> gap >> fixed >> before);
    EXPECT_GT(unit, 0) << "the party stands in the zone";
    EXPECT_EQ(carrier, unit);
    EXPECT_LT(gap, 1.0f) << "the focus is on the unit";
    EXPECT_EQ(fixed, 0);
    ASSERT_TRUE(in >> carrier >> unit >> gap >> fixed >> after);
    EXPECT_GT(after, before + 5.0f) << "zoomed out";
    EXPECT_LE(after, 80.0f);
}

} // namespace
