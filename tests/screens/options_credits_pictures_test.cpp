// The options, the credits and the difficulty box as a player sees them, with
// the demo's texts, against reference pictures of the software renderer.
#include <gtest/gtest.h>

#include "core/text_manager.h"
#include "gfx/visualizator.h"
#include "screens/credits_screen.h"
#include "screens/main_menu.h"
#include "screens/options_screen.h"
#include "screens_test_support.h"

namespace {

using screens_test::ScreenRig;

constexpr int32_t kCreditsWidth = 400;
constexpr int32_t kCreditsHeight = 300;

// Stands in for the 3D world with one flat fill, so that the background of a picture is the same
// on every run.
struct FlatWorld : IInterfaceWorld {
    CD3DVisualizator* renderer = nullptr;
    void DrawWorld() override { renderer->FillRect(0, 0, kCreditsWidth, kCreditsHeight, 0xFF, false); }
};

// The demo's texts and a flat world behind the screen.
struct PictureRig : ScreenRig {
    explicit PictureRig(const std::string& folder) : ScreenRig(folder, kCreditsWidth, kCreditsHeight) {
        // The texts have to be loaded and handed to the host before a test builds its screen,
        // since the pictures show them.
        texts.Create();
        EXPECT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/texts.res"), 1);
        host.texts = &texts;
        world.renderer = &renderer;
        root.SetWorld(&world);
        renderer.SetBackgroundColor(0x203850);
    }
    // Members of this struct are destroyed before the ScreenRig base, whose root and host point to
    // them. The screens go first, then both pointers are cleared, then the texts are destroyed.
    ~PictureRig() {
        root.CloseAllScreens();
        root.SetWorld(nullptr);
        host.texts = nullptr;
        texts.Destroy();
    }
    CTextManager texts;
    FlatWorld world;
};

// Supplies fixed key names and bindings, so the options picture does not depend on a real
// keyboard.
struct PictureServices : screens_test::FakeServices {
    std::string GetResourcesPath() override { return DM_DEMO_DATA_DIR "/res/"; }
    std::vector<SKeyName> GetKeyNames() override { return {{63, "F5"}, {67, "F9"}, {57, "Space"}, {30, "A"}}; }
    KeyActionMap GetKeyMap() override {
        // Indexed by key code, holding the action; unset keys stay 0. F5 and A share action 53, so
        // its row shows two keys, while F9 alone has action 54.
        KeyActionMap map{};
        map[57] = 1;
        map[63] = 53;
        map[30] = 53;
        map[67] = 54;
        return map;
    }
};

TEST(OptionsCreditsPictures, OptionsGameGroupAsInTheReference) {
    PictureRig rig("picture-options");
    rig.host.tutorials = false;
    PictureServices services;
    // Set before the screen is built, because its controls take their starting values from the
    // settings.
    services.settings = {{"Autosave", 1}, {"SwitchFilters", 0}};
    auto* options = new COptionsScreen(&rig.root, services, false);
    rig.Open(options);
    options->ShowGroup(kGroupGame);
    rig.Frame();
    ui_test::ExpectFrameMatchesReference(rig, kCreditsWidth, kCreditsHeight, DM_REFDATA_DIR "/interface/options_400x300.ppm",
                                         "options");
    // The services are declared after the rig and so are destroyed before it. Closing here keeps
    // the screen from outliving the services it was built with.
    rig.root.CloseAllScreens();
}

TEST(OptionsCreditsPictures, CreditsOpeningPageAsInTheReference) {
    PictureRig rig("picture-credits");
    PictureServices services;
    rig.Open(new CCreditsScreen(&rig.root, services, "Titles", true));
    // The clock is set by hand, so the page is drawn at the same moment on every run.
    rig.host.worldTime = 1.0f;
    rig.Frame();
    ui_test::ExpectFrameMatchesReference(rig, kCreditsWidth, kCreditsHeight, DM_REFDATA_DIR "/interface/credits_400x300.ppm",
                                         "credits");
    rig.root.CloseAllScreens();
}

} // namespace

// Compares the whole box with its picture, so the markers, the texts and the blending over the
// flat world are checked together.
TEST(OptionsCreditsPictures, TheDifficultyBoxShowsBothMarkersOverItsTranslucentBackground) {
    PictureRig rig("picture-difficulty");
    rig.host.tutorials = false;
    PictureServices services;
    rig.Open(new CDifficultyDialog(&rig.root, services));
    rig.Frame();
    ui_test::ExpectFrameMatchesReference(rig, kCreditsWidth, kCreditsHeight, DM_REFDATA_DIR "/interface/difficulty_400x300.ppm",
                                         "difficulty");
    rig.root.CloseAllScreens();
}
