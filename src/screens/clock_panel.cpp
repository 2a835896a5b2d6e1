/*
 * Runs the battle clock in the lower right corner: a dial turned by the hour of the day, a pointer
 * for pause and speed, running arrows and a disc that opens the quest log. Init sets the world's
 * tick length and builds figures and hit regions; Update then derives each figure's angle and grey
 * from the world, the frame time and the current mode. A click needs a press and a release on the
 * regions, and the release picks the action. The speed is held in m_speed and mirrored in the
 * interface's panel value, whereas the pause state is read from the host each time.
 */
#include "screens/clock_panel.h"

#include <cmath>

#include "screens/battle_panel_parts.h"
#include "screens/battle_world.h"
#include "screens/quest_log_screen.h"
#include "screens/screen_services.h"
#include "ui/interface3d.h"

using namespace battle_panels;

namespace {

constexpr const char* kClockSound = "buttons\\battle\\clock.wav";
constexpr const char* kClockClick = "buttons\\battle\\click.wav";
// The pointer angles, 165, 105 and 135 degrees, are the middles of three 30-degree sectors in the
// quarter circle left of and above the corner.
constexpr float kPauseAngle = 2.8797932f;   // 11 pi / 12
constexpr float kFastAngle = 1.8325957f;    // 7 pi / 12
constexpr float kNormalAngle = 2.3561945f;  // 3 pi / 4
// The clock picture's centre in the atlas.
constexpr int32_t kClockPictureU = 174, kClockPictureV = 81;

} // namespace

CBattlePanel3::CBattlePanel3(CInterface3D* owner, IScreenServices& services, IBattleWorld& world)
    : CWidget(owner), m_services(services), m_world(world) {}

bool CBattlePanel3::Draw(CD3DVisualizator* renderer) {
    // The ring's background, made last, lies behind the dial, the pointer
    // and the running arrows.
    DrawFarthestFirst(*this, renderer);
    return true;
}

void CBattlePanel3::Init(int32_t speedMode) {
    SetRect(720, 520, 800, 600);
    // Any mode other than 1 counts as normal speed.
    m_speed = speedMode == 1 ? 1 : 0;
    m_world.SetTickLength(m_speed ? kFastTick : kNormalTick);
    if (m_interface) m_interface->PanelValue(kRootSlot) = m_speed;
    m_objectivesPulse = false;
    m_pulse = m_arrowPhase = 0.0f;

    // Figures and hit regions are both cleared before they are added, so a second Init does not
    // double them.
    ClearFigures();
    if ((m_dial = AddFigure(std::string()))) m_dial->CreateDisc(10, 80, 800, 600, 65, 16, kClockPictureU, kClockPictureV, 65);
    if ((m_pointer = AddFigure(std::string())))
        m_pointer->CreateTriangle(8, 100, 0, 0, 17, 11, 17, -11, 104, 19, 115, 2, 93, 2);
    for (CI3DFigure*& arrow : m_arrows)
        if ((arrow = AddFigure("in25arrow"))) {
            arrow->SetScale(0.4f);
            arrow->SetTextureOffsets(57.0f / 256.0f, 36.0f / 256.0f);
            // Parks the arrow outside the panel until the first Update gives it a place.
            arrow->SetScreenPosition(1000.0f, 1000.0f, 8.206086f);
        }
    if ((m_objectives = AddFigure(std::string())))
        m_objectives->CreateDisc(8, 80, 800, 600, 32, 16, kClockPictureU, kClockPictureV, 32);
    if (CI3DFigure* ring = AddFigure(std::string())) ring->CreateDisc(12, 80, 800, 600, 80, 16, kClockPictureU, kClockPictureV, 80);

    ClearHitRegions();
    // The two negative signs make the radii run left and up from the corner (800, 600).
    const SCorner corner{800.0f, 600.0f, -1.0f, -1.0f};
    const bool multiplayer = m_world.IsMultiplayer();
    AddSector(*this, corner, 0.0f, kPi / 6, 35, 80)->SetTip(10400, 0, 1);
    CHitRegion* normal = AddSector(*this, corner, kPi / 6, kPi / 3, 35, 80);
    CHitRegion* fast = AddSector(*this, corner, kPi / 3, kPi / 2, 35, 80);
    // SetSpeed does nothing in multiplayer, so the two speed sectors get no tips there.
    if (!multiplayer) {
        normal->SetTip(10402, 0, 2);
        fast->SetTip(10403, 0, 3);
    }
    // A fan of three 30-degree steps stands in for the quarter disc. Its radius of 34 stays inside
    // the sectors' inner radius of 35, so the regions do not overlap.
    AddPolygon(*this, {{800, 600},
                       {corner.X(34, 0), corner.Y(34, 0)},
                       {corner.X(34, kPi / 6), corner.Y(34, kPi / 6)},
                       {corner.X(34, kPi / 3), corner.Y(34, kPi / 3)},
                       {corner.X(34, kPi / 2), corner.Y(34, kPi / 2)}})
        ->SetTip(10401, 0, 4);
}

bool CBattlePanel3::IsPaused() const { return m_interface && m_interface->GetHost().IsGamePaused(); }

void CBattlePanel3::Update() {
    if (m_interface) m_interface->PanelValue(kRootSlot) = m_speed;
    const float hour = std::fmod(m_world.GetHourOfDay(), 24.0f);
    // One hour is pi / 12, a full turn a day. Hour 9 gives exactly 2 pi, the picture's unturned
    // position.
    m_dialAngle = (hour + 15.0f) * kPi / 12.0f;
    Turn(m_dial, m_dialAngle);

    // The frame's length as the services give it (a headless run's frames
    // each stand for one world step, whatever the wall clock says).
    const float dt = m_interface ? m_services.FrameSeconds(m_interface->GetFrameSeconds()) : 0.0f;
    m_pulse += dt;
    // Keeps the fraction only, so a pulse lasts one second and p swings between 0.4 and 1.0.
    m_pulse -= std::floor(m_pulse);
    const float p = 0.3f * std::cos(2.0f * kPi * m_pulse) + 0.7f;
    bool pointerShown = true;
    if (IsPaused()) {
        // In a pause the dial's grey runs opposite to p, and the pointer shows only in the second
        // half of each second.
        Grey(m_dial, 1.4f - p);
        m_pointerAngle = kPauseAngle;
        pointerShown = m_pulse > 0.5f;
    } else {
        Grey(m_dial, 1.0f);
        m_pointerAngle = m_speed ? kFastAngle : kNormalAngle;
        // Fast mode moves the arrows twice as far per second; in a pause the phase stands still.
        // The phase may wrap at pi / 6 because that is the spacing of the arrows, so the picture
        // repeats there.
        m_arrowPhase += m_speed ? dt : dt * 0.5f;
    }
    while (m_arrowPhase > kPi / 6) m_arrowPhase -= kPi / 6;
    if (m_pointer) {
        m_pointer->SetVisible(pointerShown);
        Turn(m_pointer, -m_pointerAngle);
        // The minus before the sine is needed because screen y grows downward.
        m_pointer->SetScreenPosition(800.0f + 73.0f * std::cos(m_pointerAngle), 600.0f - 73.0f * std::sin(m_pointerAngle),
                                     8.0f);
    }
    for (int32_t k = 0; k < 4; ++k) {
        if (!m_arrows[k]) continue;
        // At phase 0 the arrows stand at -15, -45, -75 and -105 degrees from straight up. As the
        // first leaves the visible quarter past 0, the fourth enters at -90.
        const float angle = m_arrowPhase - kPi / 12 - static_cast<float>(k) * kPi / 6;
        Turn(m_arrows[k], angle);
        m_arrows[k]->SetScreenPosition(800.0f + 30.0f * std::sin(angle), 600.0f - 30.0f * std::cos(angle), kArrowDepth);
    }
    Grey(m_objectives, m_objectivesPulse ? p : 1.0f);
}

void CBattlePanel3::TogglePause() {
    if (!m_interface) return;
    m_interface->PlaySound(kClockSound, false);
    // Nothing is stored here; Update sees the new state through IsPaused.
    m_interface->GetHost().SetGamePaused(!IsPaused());
}

void CBattlePanel3::SetSpeed(int32_t mode, bool clicked) {
    if (m_world.IsMultiplayer()) return;
    // In a pause only a click counts, and it also resumes the game. IsPaused is true only with an
    // interface, so the call below needs no check of its own.
    if (IsPaused()) {
        if (!clicked) return;
        m_interface->GetHost().SetGamePaused(false);
    }
    m_speed = mode;
    m_world.SetTickLength(mode ? kFastTick : kNormalTick);
    if (m_interface) {
        m_interface->PanelValue(kRootSlot) = m_speed;
        m_interface->PlaySound(kClockSound, false);
    }
}

void CBattlePanel3::OpenQuestLog() {
    // Cleared ahead of the interface check, so the disc stops pulsing in either case.
    m_objectivesPulse = false;
    if (!m_interface) return;
    m_interface->PlaySound(kClockClick, false);
    auto* log = new CQuestLogScreen(m_interface, m_services, GameQuestLogWorld());
    log->Init(m_services.GetZoneName(), {}, false, false);
    m_interface->ActivateScreen(log, true, true);
}

void CBattlePanel3::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    // A press only arms the panel; the action waits for the release.
    if (HitTest(x, y) < 0) return;
    SetHandled(true);
    m_captured = true;
}

void CBattlePanel3::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!m_captured) return;
    // Dropped before the region test, so a release outside the regions cancels the click. The
    // region under the release decides, even if the press was on another.
    m_captured = false;
    const int32_t region = HitTest(x, y);
    if (region < 0) return;
    SetHandled(true);
    switch (region) {
    case kRegionPause:
        TogglePause();
        break;
    case kRegionNormal:
    case kRegionFast:
        SetSpeed(region == kRegionFast ? 1 : 0, true);
        break;
    case kRegionQuests:
        OpenQuestLog();
        break;
    default:
        break;
    }
}

void CBattlePanel3::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    // Moves are claimed only over a region.
    if (HitTest(x, y) >= 0) SetHandled(true);
}
