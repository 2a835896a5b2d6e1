// What a person sees of the interface's controls in one frame: the world
// behind the plain screen, a tooltip that has come up under the resting
// mouse, the status overlay's coloured messages and chat line, and the
// game's cursor from the demo data composed over it all, against a stored
// reference picture.
#include <gtest/gtest.h>

#include "gfx/graphics_managers.h"
#include "gfx/texture_manager.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "ui/mouse_cursor.h"
#include "ui/status_overlay.h"
#include "ui/text_label.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
const char* const kReference = DM_REFDATA_DIR "/interface/controls_320x240.ppm";

struct FlatWorld : IInterfaceWorld {
    CD3DVisualizator* renderer = nullptr;
    void DrawWorld() override { renderer->FillRect(0, 0, kWidth, kHeight, 0xFF, false); }
};

} // namespace

TEST(InterfacePicture, TooltipOverlayAndCursorAsInTheReference) {
    platform::ManualClock clock{20000};
    platform::SetClock(&clock);
    {
        UiRig rig(kWidth, kHeight, "controls-picture");
        CTextureManager textures;
        STextureSettings settings;
        settings.resourcesPath = DM_DEMO_DATA_DIR "/res/";
        textures.SetSettings(settings);
        textures.Create();
        textures.SetDevice(rig.renderer.GetDevice());
        g_TextureManager = &textures;

        FlatWorld world;
        world.renderer = &rig.renderer;
        rig.root.SetWorld(&world);
        rig.renderer.SetBackgroundColor(0x305848);
        rig.host.multiplayer = true;
        rig.root.SetMainScreen(2);
        CScreen* screen = rig.root.GetActiveScreen();
        ASSERT_NE(screen, nullptr);
        CWidget* widget = screen->AddChild(new CWidget(&rig.root));
        CHitRegion* region = widget->AddHitRegion();
        region->SetRect(200, 150, 400, 300);
        // Tips end in a line feed; every line still gets its own height.
        region->SetTipText("The sluice gate\nopens with the lever\nand floods the moat\n", 1, 0);
        rig.root.AddMessage("^4Raiders ^7are at the ^2gate");
        rig.root.AddMessage("Player 3 has joined the game.");
        rig.root.BeginMessageInput();
        for (char c : std::string("hello")) rig.root.OnChar(uint32_t(c), 1, 0);

        CMouseCursor cursor;
        platform::SetCursorPos(100, 80);
        cursor.LoadShapes(false, false, kWidth, kHeight);
        rig.host.cursorX = 100;
        rig.host.cursorY = 80;
        for (int32_t frame = 0; frame < 7; ++frame) {
            clock.Advance(125);
            rig.root.Update();
            rig.Frame();
        }
        ASSERT_TRUE(region->IsTipShown());
        // The cursor goes over the finished frame, as the presentation draws it.
        cursor.Update();
        cursor.DrawIntoFrame(rig.renderer.GetDevice()->GetRenderSurface()->GetSurface()->View());
        cursor.Stop();
        ExpectFrameMatchesReference(rig, kWidth, kHeight, kReference, "controls");

        g_TextureManager = nullptr;
        textures.Destroy();
    }
    platform::SetClock(nullptr);
}
