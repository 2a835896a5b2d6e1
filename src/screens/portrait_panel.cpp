#include "screens/portrait_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "screens/battle_display.h"
#include "screens/battle_panel_parts.h"
#include "screens/battle_world.h"
#include "server/access_facades.h"
#include "gfx/texture.h"
#include "ui/i3d_figure.h"
#include "ui/interface3d.h"

namespace {

constexpr float kFaceDepth = 7.0f;
constexpr float kFrameDepth = 20.0f;
constexpr float kFlashDepth = 22.0f;
constexpr int32_t kTop = 510;
constexpr int32_t kFaceBottom = 580;
constexpr int32_t kBottom = 600;
constexpr float kPi = 3.14159265358979f;
// The bars' atlas rows in "battle00".
constexpr int32_t kBarLeft = 9, kBarWidth = 64;
// The side of the made face sheets.
constexpr int32_t kSheetSize = 256;

float Share(int32_t value, int32_t maximum) {
    if (maximum < 1) return 0.0f;
    return std::clamp(static_cast<float>(std::max(value, 0)) / static_cast<float>(maximum), 0.0f, 1.0f);
}

// The motion's length in seconds: a nod, a head shake, an idle turn.
float MotionLength(int32_t kind) {
    switch (kind) {
    case CPortraitPanel::kAcknowledge:
        return 0.2f * kPi;
    case CPortraitPanel::kTalking:
        return 0.4f * kPi;
    default:
        return 2.0f * kPi / 2.0f;
    }
}

} // namespace

CPortraitPanel::CPortraitPanel(CInterface3D* owner, CBattleScreen* screen, IBattleWorld& world)
    : CWidget(owner), m_screen(screen), m_world(world) {
    SetRect(250, 440, 550, 600);
}

int32_t CPortraitPanel::SlotLeft(int32_t k, int32_t count) {
    return kSlotWidth * k - (kSlotWidth * count) / 2 + 400;
}

std::string CPortraitPanel::VariantName(const std::string& face, int32_t variant) {
    static const char* const kSuffixes[] = {"", "a", "c", "b"};
    return variant >= 0 && variant < 4 ? face + kSuffixes[variant] : face;
}

void CPortraitPanel::Rebuild(const std::vector<int32_t>& units) {
    ClearFigures();
    ClearHitRegions();
    // The face sheets go; the display's atlas stays.
    for (size_t i = GetTextures().size(); i-- > 0;)
        if (GetTextures()[i]->GetFlags() & kMadeTexture) RemoveTextureAt(static_cast<int32_t>(i));
    m_portraits.clear();
    if ((m_followMarker = AddFigure(std::string()))) {
        m_followMarker->CreateRect(10, 80, 0, 0, 20, 20, 34, 150, 54, 170);
        m_followMarker->SetVisible(false);
    }
    const int32_t count = static_cast<int32_t>(units.size());
    for (int32_t i = 0; i < count; ++i) AddPortrait(units[size_t(i)], i, count);
}

void CPortraitPanel::AddPortrait(int32_t unit, int32_t index, int32_t count) {
    SPortrait p;
    p.unit = unit;
    p.left = SlotLeft(index % 6, count);
    const int32_t l = p.left, r = p.left + kSlotWidth;
    SBattleUnit u;
    if (m_world.GetUnit(unit, u)) {
        p.lowestHitPoints = std::max(u.hitPoints, 0);
        p.face = u.face;
    }
    if (index % 4 == 0) AddTextureById(256, 256, 32);
    p.texture = !GetTextures().empty() && (GetTextures().back()->GetFlags() & kMadeTexture) ? GetTextures().back()
                                                                                          : nullptr;
    p.cellX = (index % 2) * kCellSize;
    p.cellY = ((index % 4) / 2) * kCellSize;
    DrawFace(p, 0);

    if (CI3DFigure* face = AddFigure(std::string())) {
        // Figures count texel y up from the sheet's last row, and face
        // pictures are stored bottom row first: the cell's last row is the
        // face's top.
        face->CreateRect(kFaceDepth, 100, static_cast<float>(l), kTop, static_cast<float>(r), kFaceBottom, p.cellX,
                         kSheetSize - p.cellY - kCellSize, p.cellX + kCellSize, kSheetSize - p.cellY);
        face->SetTexture(p.texture);
    }
    if ((p.hitBar = AddFigure(std::string())))
        p.hitBar->CreateRect(kFaceDepth, static_cast<float>(r - l - 6), static_cast<float>(l + 3), 587,
                             static_cast<float>(r - 3), 592, 9, 9, 73, 22);
    if ((p.manaBar = AddFigure(std::string())))
        p.manaBar->CreateRect(kFaceDepth, static_cast<float>(r - l - 6), static_cast<float>(l + 3), 592,
                              static_cast<float>(r - 3), 597, 9, 35, 73, 48);
    if (CI3DFigure* frame = AddFigure(std::string()))
        frame->CreateBorder(kFrameDepth, 80, static_cast<float>(l), kTop, static_cast<float>(r), kBottom, 3, 27, 96,
                            90, 101);
    if ((p.flashFigure = AddFigure(std::string()))) {
        p.flashFigure->CreateRect(kFlashDepth, 80, static_cast<float>(l), kTop, static_cast<float>(r), kBottom, 0, 0,
                                  0, 0);
        p.flashFigure->SetTexture(nullptr);
        p.flashFigure->SetVisible(false);
    }
    CHitRegion* region = AddHitRegion();
    region->SetRect(l, kTop, r, kBottom);
    if (index < 3 && !m_world.IsMultiplayer()) region->SetTipText(m_screen ? m_screen->GetUnitDisplayName(u) : u.name, 0, kFirstSelectAction + index);
    m_portraits.push_back(p);
}

bool CPortraitPanel::Draw(CD3DVisualizator* renderer) {
    // The flashes are blended over what lies below them after the rest.
    for (SPortrait& p : m_portraits)
        if (p.flashFigure) p.flashFigure->SetVisible(false);
    CWidget::Draw(renderer);
    for (SPortrait& p : m_portraits) {
        if (!p.flashFigure || p.flash <= 0.0f) continue;
        p.flashFigure->SetVisible(true);
        DrawFlash(renderer, *p.flashFigure, static_cast<float>(FlashAlpha(p.flash)) / 255.0f);
    }
    return true;
}

void CPortraitPanel::DrawFlash(CD3DVisualizator* renderer, CI3DFigure& figure, float alpha) {
    // Red at the given alpha over the picture below, as two passes of an
    // untextured figure: the picture darkened by 1 - alpha, then the red
    // share added. It lies over the face whatever the depths say.
    using namespace platform::d3d;
    battle_panels::CRenderStateScope states(renderer);
    states.Set(RS_ZENABLE, 0);
    states.Set(RS_ALPHABLENDENABLE, 1);
    states.Set(RS_SRCBLEND, BLEND_ZERO);
    states.Set(RS_DESTBLEND, BLEND_SRCCOLOR);
    figure.SetTint(1.0f - alpha, 1.0f - alpha, 1.0f - alpha);
    figure.Draw(renderer);
    states.Set(RS_SRCBLEND, BLEND_ONE);
    states.Set(RS_DESTBLEND, BLEND_ONE);
    figure.SetTint(alpha, 0.0f, 0.0f);
    figure.Draw(renderer);
}

void CPortraitPanel::DrawFace(SPortrait& portrait, int32_t variant) {
    portrait.variant = variant;
    if (!portrait.texture || portrait.face.empty()) return;
    if (!DrawImageToTexture(portrait.texture, VariantName(portrait.face, variant), kCellSize, kCellSize, kCellSize,
                            kCellSize, portrait.cellX, portrait.cellY) &&
        variant != 0)
        DrawImageToTexture(portrait.texture, portrait.face, kCellSize, kCellSize, kCellSize, kCellSize,
                           portrait.cellX, portrait.cellY);
}

CPortraitPanel::SPortrait* CPortraitPanel::Find(int32_t unit) {
    for (SPortrait& p : m_portraits)
        if (p.unit == unit) return &p;
    return nullptr;
}

void CPortraitPanel::StartMotion(int32_t unit, int32_t kind, float delay) {
    if (SPortrait* p = Find(unit)) {
        p->motion = kind;
        p->motionTimer = delay;
    }
}

void CPortraitPanel::SetExpression(int32_t unit, int32_t expression) {
    if (SPortrait* p = Find(unit)) {
        p->expression = expression;
        p->expressionTimer = 0.0f;
    }
}

void CPortraitPanel::SetSelectedPose(int32_t unit, bool selected) {
    if (SPortrait* p = Find(unit)) p->selected = selected;
}

void CPortraitPanel::Update() {
    float dt = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    if (CGameAccess::IsPaused()) dt = 0.0f;
    if (m_followMarker) m_followMarker->SetVisible(false);
    const int32_t followed = m_world.GetFollowedUnit();
    for (SPortrait& p : m_portraits) {
        SBattleUnit u;
        if (!m_world.GetUnit(p.unit, u)) continue;
        const float l = static_cast<float>(p.left + 3);
        const float width = static_cast<float>(kSlotWidth - 6);
        p.hitShare = Share(u.hitPoints, u.maxHitPoints);
        p.manaShare = u.maxMana == 0 ? 0.0f : Share(u.mana, u.maxMana);
        if (p.hitBar)
            p.hitBar->CreateRect(kFaceDepth, width, l, 587, l + width * p.hitShare, 592, kBarLeft, 9,
                                 kBarLeft + static_cast<int32_t>(kBarWidth * p.hitShare), 22);
        if (p.manaBar)
            p.manaBar->CreateRect(kFaceDepth, width, l, 592, l + width * p.manaShare, 597, kBarLeft, 35,
                                  kBarLeft + static_cast<int32_t>(kBarWidth * p.manaShare), 48);

        const int32_t hit = std::max(u.hitPoints, 0);
        if (hit < p.lowestHitPoints) {
            p.flash = 1.0f;
            p.lowestHitPoints = hit;
            p.expression = kHurt;
            p.expressionTimer = 0.0f;
        } else if (p.flash > 0.0f) {
            p.flash = std::max(p.flash - dt, 0.0f);
        }
        if (p.flashFigure) p.flashFigure->SetVisible(p.flash > 0.0f);

        if (p.expression != kNoExpression) {
            p.expressionTimer += dt;
            const float length = p.expression == kSpeaking ? kSpeakingSeconds : kHurtSeconds;
            if (p.expressionTimer >= length) p.expression = kNoExpression;
        }
        int32_t variant = p.expression;
        if (variant == kNoExpression)
            variant = u.maxMana != 0 && static_cast<float>(u.mana) >= 0.25f * static_cast<float>(u.maxMana) ? 0
                                                                                                           : kLowMana;
        if (variant != p.variant) DrawFace(p, variant);

        if (p.motion != kNoMotion) {
            p.motionTimer += dt;
            if (p.motionTimer >= MotionLength(p.motion)) p.motion = kNoMotion;
        }
        if (followed == p.unit && m_followMarker) {
            m_followMarker->SetScreenPosition(static_cast<float>(p.left + kSlotWidth / 2), kTop - 60 + 45, 10.0f);
            m_followMarker->SetVisible(true);
        }
    }
}

int32_t CPortraitPanel::PortraitAt(int32_t x, int32_t y) const {
    const int32_t region = HitTest(x, y);
    return region >= 0 && region < GetCount() ? region : -1;
}

int32_t CPortraitPanel::KickBanMode() const { return m_screen ? m_screen->GetKickBanMode() : 0; }

void CPortraitPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    const int32_t i = PortraitAt(x, y);
    if (i < 0) return;
    SetHandled(true);
    if (const int32_t mode = KickBanMode(); mode != 0) {
        // The portrait names the player to kick or ban.
        const int32_t number = m_world.GetPlayerNumberOfUnit(m_portraits[size_t(i)].unit);
        m_world.SendSessionCommand(mode == CBattleScreen::kBanMode ? kBanCommand : kKickCommand,
                                   std::to_string(number));
        m_screen->SetKickBanMode(CBattleScreen::kNoKickBan);
        return;
    }
    m_captured = true;
}

void CPortraitPanel::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (KickBanMode() != 0) return;
    if (!m_captured) return;
    m_captured = false;
    const int32_t i = PortraitAt(x, y);
    if (i < 0) return;
    SetHandled(true);
    if (m_screen) m_screen->ClickWorld(m_portraits[size_t(i)].unit, x, y);
}

void CPortraitPanel::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    const int32_t i = PortraitAt(x, y);
    if (i < 0) return;
    SetHandled(true);
    // Naming a player to kick or ban shows the plain pointer over the portraits.
    if (KickBanMode() != 0) {
        if (m_interface) m_interface->GetHost().SetCursorShape(0);
        return;
    }
    // Over a hero's portrait the cursor tells what a click would do to the hero.
    if (m_screen) m_screen->UpdateCursor(m_portraits[size_t(i)].unit, x, y);
}
