/*
 * Shows an animated stone with five clickable entries and turns clicks into other screens, a quit
 * question or a return to the game. Build adds the hit regions in entry order, so the index from
 * HitTest serves directly as the entry number in the mouse handlers and EntryAnimation. Screens
 * opened from here report back through OnCommand, which decides whether the menu closes too. The
 * two free functions place and draw the same stone for other screens.
 */
#include "screens/escape_menu.h"

#include <algorithm>
#include <numbers>

#include "core/quaternion.h"
#include "models/figure_manager.h"
#include "platform/window_messages.h"
#include "screens/message_box.h"
#include "screens/options_screen.h"
#include "screens/save_load_screen.h"
#include "screens/screen_services.h"
#include "world/object3d.h"
#include "ui/interface3d.h"

namespace {

// The escape menu's rectangles in the table, in the order of its regions:
// save, load, resume, exit to the main menu, options.
constexpr int32_t kRectIndex[CEscapeMenuScreen::kEntryCount] = {6, 7, 8, 9, 10};

} // namespace

CWidgetModel* AddMenuStone(CScreen& screen) {
    CWidgetModel* model = screen.AddModel();
    if (!model || !model->Load("unmoco1", "escMenu00", "escMenu00labels")) return nullptr;
    model->SetScreenPosition(400.0f, 700.0f, kMenuStoneDepth);
    // The orientation is set once here; DrawRisingStone later changes only the position.
    if (CObject3D* object = model->GetObject())
        object->LocalOrientation() =
            CQuaternion::FromAngleAxis(static_cast<float>(std::numbers::pi / 2), CVector(1.0f, 0.0f, 0.0f));
    return model;
}

void DrawRisingStone(CWidgetModel* model, CD3DVisualizator* renderer, float slide, float lift) {
    if (!model || !model->GetObject()) return;
    const float t = std::clamp(slide, 0.0f, 1.0f);
    // Two parabolas meet at the middle, where both give 0.5. With a lift of 400, slide 0.25 gives
    // e = 0.125 and y = 650, slide 0.75 gives 0.875 and y = 350, and slide 1 ends at y = 300.
    const float e = t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
    model->SetScreenPosition(400.0f, 700.0f - lift * e, kMenuStoneDepth);
    model->Draw(renderer);
}

int32_t CEscapeMenuScreen::EntryAnimation(int32_t entry, bool multiplayer) {
    static constexpr int32_t kAnimations[kEntryCount] = {3, 4, 6, 7, 5};
    // The range test must come before the table is read, since HitTest gives a negative index off
    // the entries.
    if (entry < 0 || entry >= kEntryCount || (multiplayer && entry < 2)) return 0;
    return kAnimations[entry];
}

// Indices here count from 1 while the model counts from 0, so 2 plays the model's animation 1; a
// negative index plays the idle one. The index is recorded even when there is no model to play it.
void CEscapeMenuScreen::PlayAnimation(int32_t index) {
    m_lastAnimation = index;
    CWidgetModel* model = GetModels().empty() ? nullptr : GetModels().front().get();
    if (!model || !model->GetObject()) return;
    if (index < 0)
        model->PlayIdleAnimation();
    else
        model->PlayAnimation(index - 1);
}

void CEscapeMenuScreen::Build() {
    SetRect(0, 0, 800, 600);
    // The stone has to be added before PlayAnimation below, which works on the screen's first
    // model.
    AddMenuStone(*this);
    const MenuHotRectTable& rects = MenuHotRects();
    for (int32_t index : kRectIndex) {
        const SHotRect& r = rects[size_t(index)];
        AddHitRegion()->SetRect(r.left, r.top, r.right, r.bottom);
    }
    PlayAnimation(2);
    m_interface->PlaySound("buttons\\menu\\shift.wav", false);
}

void CEscapeMenuScreen::Close() {
    PlayAnimation(1);
    ClearHitRegions();
}

void CEscapeMenuScreen::OnCommand(int32_t code) {
    // The quit box was opened with kQuitBase, and only the answer one above it leaves the game;
    // other answers fall through and keep this menu open.
    if (code == kQuitBase + 1)
        m_services.RequestMainMenu();
    else if (code == CSaveLoadScreen::kCancelled || code == CSaveLoadScreen::kSaved || code == kOptionsClosed)
        m_interface->CloseScreen(0);
}

void CEscapeMenuScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    const int32_t hit = HitTest(x, y);
    // Acting only on a change keeps the sound and animation from restarting at each mouse move
    // within one entry. An entry without an animation leaves the current one running, but is still
    // remembered as hovered.
    if (hit != m_hovered) {
        if (hit < 0) {
            PlayAnimation(-1);
        } else if (const int32_t animation = EntryAnimation(hit, m_interface->GetHost().IsMultiplayer())) {
            m_interface->PlaySound("buttons\\menu\\stone.wav", false);
            PlayAnimation(animation);
        }
    }
    m_hovered = hit;
    CScreen::OnMouseMove(keys, x, y);
}

void CEscapeMenuScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    const int32_t hit = HitTest(x, y);
    if (hit >= 0) {
        m_interface->PlaySound("buttons\\menu\\ok.wav", false);
        SetHandled(true);
    }
    const bool multiplayer = m_interface->GetHost().IsMultiplayer();
    switch (hit) {
    case 0:
    case 1:
        // Entry 0 opens the shared screen for saving and entry 1 for loading; neither opens in
        // multiplayer.
        if (!multiplayer)
            m_interface->ActivateScreen(new CSaveLoadScreen(m_interface, m_services, hit == 0, true), true, true);
        break;
    case 2:
        m_interface->CloseScreen(0);
        break;
    case 3:
        m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, "quit", "quit_msg", kQuitBase, 3, 1),
                                    true, true);
        break;
    case 4:
        m_interface->ActivateScreen(new COptionsScreen(m_interface, m_services, true), true, true);
        break;
    default:
        break;
    }
    CScreen::OnLButtonDown(keys, x, y);
}

void CEscapeMenuScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    if (key != platform::VK_ESCAPE) return;
    m_interface->PlaySound("buttons\\menu\\ok.wav", false);
    m_interface->CloseScreen(0);
    SetHandled(true);
}
