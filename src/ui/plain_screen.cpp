/*
 * Builds a screen in 800 x 600 layout units from a tinted panel, a border and a text surface, then
 * draws it over the world. Build fills the base class's lists of figures, surfaces, hit regions
 * and listeners, and Close empties the first three but leaves the listeners.
 */
#include "ui/plain_screen.h"

#include "platform/device_context.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/input_listeners.h"
#include "ui/interface3d.h"

namespace {

constexpr float kDepth = 10.0f;
constexpr float kScale = 1.0f;
constexpr float kFrameThickness = 2.0f;
// Red is the low byte, so 0x31B3FF is red 255, green 179, blue 49.
constexpr uint32_t kTitleColor = 0x31B3FF;  // GDI colour
constexpr uint32_t kTextColor = 0xA7D7E4;

} // namespace

void CPlainScreen::Build() {
    SetRect(0, 0, 800, 600);
    // The strip: a dark panel in a gold frame.
    if (CI3DFigure* panel = AddFigure(std::string())) {
        panel->CreateRect(kDepth, kScale, kStripLeft, kStripTop, kStripRight, kStripBottom, 0, 0, 256, 256);
        panel->SetTint(0.08f, 0.07f, 0.12f);
    }
    if (CI3DFigure* frame = AddFigure(std::string())) {
        frame->CreateBorder(kDepth, kScale, kStripLeft, kStripTop, kStripRight, kStripBottom, kFrameThickness, 0, 0,
                            256, 256);
        frame->SetTint(0.7f, 0.55f, 0.25f);
    }
    auto* text = new CI3DSurface(m_interface, {kStripLeft + 8, kStripTop + 6, kStripRight - 8, kStripBottom - 6},
                                 CI3DSurface::kColorKeyed);
    if (CI3DSurfaceDC dc{*text}) {
        text->Clear();
        // Relative to the surface's own corner, with the insets taken off both sides: 800 - 0 - 16
        // = 784 wide, 600 - 560 - 12 = 28 high.
        const platform::Rect whole{0, 0, kStripRight - kStripLeft - 16, kStripBottom - kStripTop - 12};
        text->DrawText(kTitle, whole, 2, kTitleColor, platform::DT_LEFT | platform::DT_VCENTER | platform::DT_SINGLELINE,
                       true);
        text->DrawText(kHint, whole, 0, kTextColor, platform::DT_RIGHT | platform::DT_VCENTER | platform::DT_SINGLELINE,
                       true);
    }
    AddSurface(text);
    // The strip's tooltip, and the camera steered from the mouse and the keys
    // over the world behind it.
    if (GetHitRegions().empty()) {
        AddHitRegion()->SetRect(kStripLeft, kStripTop, kStripRight, kStripBottom);
        GetHitRegions().back()->SetTip(1, 1, CInterface3D::kTutorialAction);
    }
    // Close keeps the listeners, so without this test a rebuild would add a second one.
    if (GetListeners().empty()) AddInputListener(new CHotSpot2(m_interface));
}

void CPlainScreen::Close() {
    ClearHitRegions();
    ClearSurfaces();
    ClearFigures();
}

bool CPlainScreen::Draw(CD3DVisualizator* renderer) {
    // The world must come first or it would cover the strip; the result is the base class's alone.
    if (m_interface) m_interface->DrawWorld();
    return CScreen::Draw(renderer);
}
