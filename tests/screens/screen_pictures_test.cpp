// The save screen as a player sees it, against a reference picture of the
// software renderer, with the demo data's texts and the interface's dialog
// sheet (the main menu's picture is the running program's: it shows the menu
// zone).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/text_manager.h"
#include "gfx/visualizator.h"
#include "screens/save_load_screen.h"
#include "screens_test_support.h"

namespace {

using screens_test::ScreenRig;

constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;

// The rig with the demo data's screen texts.
struct PictureRig : ScreenRig {
    PictureRig(const std::string& folder) : ScreenRig(folder, kWidth, kHeight) {
        texts.Create();
        EXPECT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/texts.res"), 1);
        host.texts = &texts;
    }
    ~PictureRig() {
        root.CloseAllScreens();
        host.texts = nullptr;
    }
    CTextManager texts;
};

// The world behind the screens: one flat colour.
struct FlatWorld : IInterfaceWorld {
    CD3DVisualizator* renderer = nullptr;
    void DrawWorld() override { renderer->FillRect(0, 0, kWidth, kHeight, 0xFF, false); }
};

TEST(ScreenPictures, SaveScreenAsInTheReference) {
    setenv("TZ", "UTC", 1);
    tzset();
    PictureRig rig("picture-save");
    FlatWorld world;
    world.renderer = &rig.renderer;
    rig.root.SetWorld(&world);
    rig.renderer.SetBackgroundColor(0x203850);
    const auto saves = rig.host.folder / "saves";
    for (int32_t i = 1; i <= 3; ++i) {
        std::filesystem::create_directories(saves / ("save" + std::to_string(i)));
        SSaveInfo info;
        info.zone = "gz1g";
        info.region = "Hollowmere";
        info.gameTime = 30.0f + float(i);
        info.saveTime = 1700000000 + 3600 * i;
        info.title = "Slot " + std::to_string(i);
        const std::vector<uint8_t> bytes = save_slots::WriteInfo(info);
        std::ofstream(saves / ("save" + std::to_string(i)) / "info.sav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    rig.services.zone = "gz1g";
    rig.services.region = "Hollowmere";
    rig.services.gameTime = 49.5f;
    rig.Open(new CSaveLoadScreen(&rig.root, rig.services, true, false));
    rig.Frame();
    ui_test::ExpectFrameMatchesReference(rig, kWidth, kHeight, DM_REFDATA_DIR "/interface/save_screen_400x300.ppm",
                                         "save_screen");
    rig.root.CloseAllScreens();
    rig.root.SetWorld(nullptr);
}

} // namespace
