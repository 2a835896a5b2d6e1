// The heroes' models in the screens that show them, in headless runs of the
// program on a copy of the demo data (fixed seed): the camp of a new game in
// its weapons mode, the party's hero standing beside the hero sheet; and hero
// management's creation of a new hero, the first male appearance standing in
// the middle of the frame. Each picture matches its reference in
// tests/data/heroes (halved to 400 x 300); the hero's model puts lit pixels
// where it stands and none outside the rectangles it is kept to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "screens/camp_screen.h"
#include "screens/hero_management_screen.h"
#include "screens/main_menu.h"
#include "server/access_facades.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "support/window_input.h"
#include "support/program_run.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "support/program_frame.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;

using testing_support::SLayoutRect;

struct SHeroShot {
    const char* name;
    // Where the model may show, in layout units (800 x 600).
    std::vector<SLayoutRect> visible;
};

// Reads the run's two pictures of a screen (with and without the model): the
// model puts its pixels inside its rectangles and changes nothing outside
// them; the picture matches its reference.
void CheckShot(const fs::path& folder, const SHeroShot& shot) {
    const program_frame::SPicture shown = program_frame::ReadPpm(folder / (std::string(shot.name) + ".ppm"));
    const program_frame::SPicture hidden = program_frame::ReadPpm(folder / (std::string(shot.name) + "_bare.ppm"));
    const std::vector<uint8_t>& rgb = shown.rgb;
    const std::vector<uint8_t>& bare = hidden.rgb;
    const int32_t width = shown.width, height = shown.height;
    ASSERT_FALSE(rgb.empty()) << shot.name << " was not drawn";
    ASSERT_EQ(rgb.size(), bare.size());
    int32_t lit = 0, outside = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3u;
            int32_t change = 0;
            for (size_t c = 0; c < 3; ++c) change += std::abs(rgb[i + c] - bare[i + c]);
            if (change <= 24) continue;
            // Halved pixels: the layout point of the block's centre.
            const bool inside = std::any_of(shot.visible.begin(), shot.visible.end(),
                                            [&](const SLayoutRect& r) { return r.Holds(2 * x + 1, 2 * y + 1); });
            // The model wears its skin, so it shows as changed pixels, not as
            // bright ones.
            if (!inside) ++outside;
            else ++lit;
        }
    EXPECT_GT(lit, 1000) << "the hero stands lit in " << shot.name;
    EXPECT_EQ(outside, 0) << "the model shows only inside its rectangles in " << shot.name;
    testing_support::ExpectPictureMatchesReference(
        rgb, width, height, std::string(DM_REFDATA_DIR "/heroes/") + shot.name + "_400x300.ppm",
        std::string("heroes_") + shot.name);
}

// Draws the interface's frame again, with the hero's model and then without
// it (the unit hidden), and writes both pictures.
void ShootScreen(CGameProgram& p, const fs::path& folder, const std::string& name, CUnit* hero) {
    CInterface3D& root = p.GetInterface()->Root();
    const auto frame = [&] {
        root.GetWorld().DrawWorld();
        root.Draw3D();
        root.Draw2D();
    };
    frame();
    program_frame::WritePpm(folder / (name + ".ppm"), program_frame::RenderSurfacePicture(2));
    if (!hero) return;
    hero->SetFlags(hero->GetFlags() | CObject3D::kHidden);
    frame();
    program_frame::WritePpm(folder / (name + "_bare.ppm"), program_frame::RenderSurfacePicture(2));
    hero->SetFlags(hero->GetFlags() & ~CObject3D::kHidden);
}

TEST(HeroPictures, TheCampShowsTheHeroBesideItsSheet) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_hero_camp_picture", {"--headless", "--seed", "1", "--frames", "200", "--console", "1", "moorwalker",
                                 "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            auto step = std::make_shared<int>(0);
            for (int frame = 10; frame < 200; frame += 5)
                program.ScheduleAction(frame, [step, frame, folder](CGameProgram& p) {
                    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
                    auto* camp = dynamic_cast<CCampScreen*>(top);
                    if (*step == 0 && dynamic_cast<CBattleScreen*>(top) && CClientAccess::GetParty() && frame >= 40) {
                        CServerAccess::SetConstructorState(1.0f);
                        CClientAccess::LeaveZone(5);
                        *step = 1;
                    } else if (*step == 1 && camp && camp->IsBuilt()) {
                        // The weapons mode: the hero stands between the sheet's columns.
                        Click(p, 640, 445);
                        *step = 2;
                    } else if (*step == 2 && camp && camp->GetMode() == kCampWeapons) {
                        ShootScreen(p, folder, "camp", camp->GetHeroUnit(camp->GetCurrentIndex()));
                        *step = 3;
                    }
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    CheckShot(run.folder, {"camp",
                           {{290, 100, 510, 500}, {272, 190, 290, 260}, {272, 340, 290, 410}, {510, 190, 528, 210},
                            {510, 290, 528, 310}, {510, 390, 528, 410}}});
}

TEST(HeroPictures, HeroManagementShowsTheNewHerosAppearance) {
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_hero_management_picture", {"--headless", "--seed", "1", "--frames", "200"},
        [](CGameProgram& program, const fs::path& folder) {
            auto step = std::make_shared<int>(0);
            for (int frame = 10; frame < 200; frame += 5)
                program.ScheduleAction(frame, [step, folder](CGameProgram& p) {
                    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
                    auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                    if (*step == 0 && dynamic_cast<CMainMenuScreen*>(top) && top->GetHitRegions().size() > 5) {
                        // The main menu's multiplayer entry.
                        const platform::Rect r = top->GetHitRegions()[5]->GetRect();
                        Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                        *step = 1;
                    } else if (*step == 1 && heroes && heroes->GetMode() == CHeroManagementScreen::kModeList) {
                        Click(p, 245, 124);  // "new"
                        *step = 2;
                    } else if (*step == 2 && heroes && heroes->GetMode() == CHeroManagementScreen::kModeCreation) {
                        ShootScreen(p, folder, "hero_management", heroes->GetDisplayUnit());
                        *step = 3;
                    }
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    CheckShot(run.folder, {"hero_management", {{200, 100, 600, 500}}});
}

} // namespace
