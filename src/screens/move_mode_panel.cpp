/*
 * Lays a quarter circle of clickable regions and matching figures around the bottom left corner of
 * the screen and turns clicks on it into packets for the selected units. Init adds the disc's
 * region first and the four sectors after it, so a region number less one is the movement mode. A
 * click shows its result at once; while there is a link, Update then works the display out again
 * from the units the world reports.
 */
#include "screens/move_mode_panel.h"

#include <cmath>

#include "net/player_link.h"
#include "screens/battle_panel_parts.h"
#include "screens/battle_world.h"
#include "ui/interface3d.h"

using namespace battle_panels;

namespace {

constexpr const char* kMoveClick = "buttons\\battle\\click.wav";
// The picture's corner in the atlas.
constexpr float kMovePictureU = 2.0f, kMovePictureV = 254.0f;

} // namespace

CBattlePanel2::CBattlePanel2(CInterface3D* owner, IBattleWorld& world, std::function<std::vector<int32_t>()> selected)
    : CWidget(owner), m_world(world), m_selected(std::move(selected)) {}

bool CBattlePanel2::Draw(CD3DVisualizator* renderer) {
    // The pointer, made first, lies in front of the sector slices.
    DrawFarthestFirst(*this, renderer);
    return true;
}

// Regions and figures are cleared before they are added, so a second call does not double them,
// and the figure pointers are all set anew.
void CBattlePanel2::Init() {
    SetRect(0, 520, 80, 600);
    ClearHitRegions();
    const SCorner corner{0.0f, 600.0f, 1.0f, -1.0f};
    AddPolygon(*this, {{0, 600},
                       {corner.X(34, kPi / 2), corner.Y(34, kPi / 2)},
                       {corner.X(34, 3 * kPi / 8), corner.Y(34, 3 * kPi / 8)},
                       {corner.X(34, kPi / 4), corner.Y(34, kPi / 4)},
                       {corner.X(34, kPi / 8), corner.Y(34, kPi / 8)},
                       {corner.X(34, 0), corner.Y(34, 0)}})
        ->SetTip(10500, 0, 27);
    for (int32_t i = 1; i <= 4; ++i)
        AddSector(*this, corner, static_cast<float>(i - 1) * kPi / 8, static_cast<float>(i) * kPi / 8, 35, 80)
            ->SetTip(10500 + i, 0, 22 + i);

    ClearFigures();
    if ((m_pointer = AddFigure(std::string())))
        m_pointer->CreateTriangle(8, 100, 0, 0, 17, 11, 17, -11, 104, 19, 115, 2, 93, 2);
    for (int32_t i = 0; i < 4; ++i) {
        const float a0 = static_cast<float>(i) * kPi / 8, a1 = static_cast<float>(i + 1) * kPi / 8;
        const float x0 = 80.0f * std::cos(a0), y0 = 80.0f * std::sin(a0);
        const float x1 = 80.0f * std::cos(a1), y1 = 80.0f * std::sin(a1);
        if ((m_slices[i] = AddFigure(std::string()))) {
            // The texture points lie as many pixels from the picture's corner as the screen points
            // lie from the screen's corner, so the four slices join into one picture at its own
            // size.
            m_slices[i]->CreateTriangle(10, 100, 0, 600, x0, 600 - y0, x1, 600 - y1, kMovePictureU, kMovePictureV,
                                        kMovePictureU + x0, kMovePictureV - y0, kMovePictureU + x1, kMovePictureV - y1);
            Grey(m_slices[i], 0.7f);
        }
    }
    if ((m_button = AddFigure(std::string()))) m_button->CreateDisc(8, 80, 0, 600, 32, 16, 2, 254, 32);
    ShowMode(kNone);
    m_swarm = kNone;
    ShowSwarm(kNone);
}

bool CBattlePanel2::IsPointerShown() const { return m_pointer && m_pointer->IsVisible(); }

void CBattlePanel2::ShowMode(int32_t mode) {
    m_mode = mode;
    if (m_pointer) {
        m_pointer->SetVisible(mode >= 0);
        if (mode >= 0) {
            // The middle of the mode's slice: mode 0 spans 0 to 22.5 degrees, so the angle is
            // 11.25 and the pointer goes to about x 71.6, y 585.8.
            const float angle = static_cast<float>(2 * mode + 1) * kPi / 16;
            Turn(m_pointer, -angle);
            m_pointer->SetScreenPosition(73.0f * std::cos(angle), 600.0f - 73.0f * std::sin(angle), 8.0f);
        }
    }
    for (int32_t i = 0; i < 4; ++i) Grey(m_slices[i], i == mode ? 1.0f : 0.7f);
}

void CBattlePanel2::ShowSwarm(int32_t flag) {
    // The disc's picture: 0 swarming, 86/256 alone, 123/256 neither.
    if (!m_button) return;
    const float offset = flag == 1 ? 0.0f : flag == 0 ? 86.0f / 256.0f : 123.0f / 256.0f;
    m_button->SetTextureOffsets(offset, 0.0f);
}

void CBattlePanel2::Update() {
    if (!m_world.GetLink()) return;
    int32_t mode = kNone, swarm = kNone;
    for (int32_t key : m_selected()) {
        SBattleUnit unit;
        if (!m_world.GetUnit(key, unit)) continue;
        // The first unit found gives the value and a differing one turns it to kMixed: modes 2, 2,
        // 1 give 2, 2, kMixed. No mode from 0 to 3 equals kMixed, so it then stays.
        mode = mode == kNone ? unit.moveMode : mode == unit.moveMode ? mode : kMixed;
        swarm = swarm == kNone ? unit.swarm : swarm == unit.swarm ? swarm : kMixed;
    }
    ShowMode(mode >= 0 ? mode : kNone);
    // ShowMode has stored kNone for a mixed selection, to hide the pointer. Writing the mode again
    // keeps kMixed for GetShownMode.
    m_mode = mode;
    m_swarm = swarm;
    ShowSwarm(swarm);
}

void CBattlePanel2::SetMoveModeForSelected(int32_t mode) {
    CPlayerClient* link = m_world.GetLink();
    if (!link || mode < 0 || mode > 3) return;
    if (m_interface) m_interface->PlaySound(kMoveClick, false);
    for (int32_t key : m_selected()) link->SendUnitByte(link_packets::kMoveMode, key, static_cast<uint8_t>(mode));
    ShowMode(mode);
}

void CBattlePanel2::ToggleSwarm() {
    if (m_interface) m_interface->PlaySound(kMoveClick, false);
    const std::vector<int32_t> selected = m_selected();
    // Swarming is switched off only if every selected unit is found and has flag 1. Flags 1 and 0
    // together therefore send 1 to both units.
    bool allSwarm = !selected.empty();
    for (int32_t key : selected) {
        SBattleUnit unit;
        if (!m_world.GetUnit(key, unit) || unit.swarm != 1) allSwarm = false;
    }
    const int32_t flag = allSwarm ? 0 : 1;
    if (CPlayerClient* link = m_world.GetLink())
        for (int32_t key : selected) link->SendUnitByte(link_packets::kBehaviourMode, key, static_cast<uint8_t>(flag));
    m_swarm = flag;
    ShowSwarm(flag);
}

void CBattlePanel2::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (HitTest(x, y) < 0) return;
    SetHandled(true);
    m_captured = true;
}

// Acts only if the press began on the panel. The region under the release counts, so a press on
// one sector let go over another sets the second one's mode.
void CBattlePanel2::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!m_captured) return;
    m_captured = false;
    const int32_t region = HitTest(x, y);
    if (region < 0) return;
    SetHandled(true);
    if (region == kRegionSwarm)
        ToggleSwarm();
    else
        SetMoveModeForSelected(region - 1);
}

void CBattlePanel2::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (HitTest(x, y) >= 0) SetHandled(true);
}
