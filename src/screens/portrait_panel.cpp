/*
 * Shows a row of portraits along the bottom of the battle screen, with hit and mana bars, a red
 * flash when hurt, changing faces and moving heads, and passes clicks on them on as clicks on the
 * unit. Rebuild makes the figures, textures and hit regions, units first and then session players
 * without a shown hero; a portrait, its sheet cell and its hit region share one index. Update then
 * reads the units from the world and changes what was built. StartMotion, SetExpression and
 * SetSelectedPose just store state that the next Update turns into a picture. Draw lays the
 * flashes over the finished panel.
 */
#include "screens/portrait_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
constexpr float kPortraitHalfTurn = 3.14159265358979f;  // pi
// The bars' atlas rows in "battle00".
constexpr int32_t kBarLeft = 9, kBarWidth = 64;
// The side of the made face sheets.
constexpr int32_t kPortraitSheetSize = 256;
// The head model's place, its scale in a wide and a narrow slot, the dimmed
// face of another player.
constexpr float kHeadY = 548.0f;
constexpr float kWideHeadScale = 0.3f;
constexpr float kNarrowHeadScale = 0.22f;
constexpr float kOtherPlayerTint = 0.5f;
// The selected pose's tilt; the largest turn of a nod or a head shake and of
// an idle turn.
constexpr float kTiltAngle = kPortraitHalfTurn / 14.0f;
constexpr float kMotionAngle = kPortraitHalfTurn / 20.0f;
constexpr float kIdleAngle = kPortraitHalfTurn / 24.0f;

// Maps a 32 bit random number to 0 to 1: 2147483648 gives 0.5, and the topmost values round to 1
// as floats.
float Fraction(uint32_t r) { return static_cast<float>(static_cast<double>(r) / 4294967296.0); }

CQuaternion PortraitTurn(float x, float y, float z, float angle) { return CQuaternion::FromAxisAngle(CVector(x, y, z), angle); }

CQuaternion Normalised(const CQuaternion& q) {
    const float length = std::sqrt(q.Dot(q));
    return length > 0.0f ? CQuaternion(q.w / length, q.x / length, q.y / length, q.z / length) : CQuaternion();
}

// A negative value counts as 0 and one above the maximum as full, so the bars stay inside their
// frame; 30 of 120 gives 0.25.
float Share(int32_t value, int32_t maximum) {
    if (maximum < 1) return 0.0f;
    return std::clamp(static_cast<float>(std::max(value, 0)) / static_cast<float>(maximum), 0.0f, 1.0f);
}

} // namespace

CPortraitPanel::CPortraitPanel(CInterface3D* owner, CBattleScreen* screen, IBattleWorld& world)
    : CWidget(owner), m_screen(screen), m_world(world) {
    SetRect(250, 440, 550, 600);
}

// The row is centred on x = 400: with three slots the middle one starts half a slot left of it.
int32_t CPortraitPanel::SlotLeft(int32_t k, int32_t count) {
    return kSlotWidth * k - (kSlotWidth * count) / 2 + 400;
}

// Just the first slot may be wide. The row's width is that slot plus count - 1 narrow ones,
// centred on x = 400, so the slots after the first are counted from its right edge.
int32_t CPortraitPanel::SessionSlotLeft(int32_t k, int32_t count, bool wide) {
    const int32_t first = wide ? kSlotWidth : kNarrowWidth;
    const int32_t start = 400 - (first + kNarrowWidth * count - kNarrowWidth) / 2;
    return k == 0 ? start : start + first + kNarrowWidth * (k - 1);
}

const char* CPortraitPanel::BuildWord(float build) { return build < 0.2f ? "th" : build > 0.8f ? "fa" : "me"; }

uint32_t CPortraitPanel::NextRandom() { return m_screen ? m_screen->NextRandom() : 0; }

std::string CPortraitPanel::VariantName(const std::string& face, int32_t variant) {
    // The suffixes stand in the order of the variant numbers, not of the letters: variant 2 is
    // "c".
    static const char* const kSuffixes[] = {"", "a", "c", "b"};
    return variant >= 0 && variant < 4 ? face + kSuffixes[variant] : face;
}

// Builds the panel anew. Figures are dropped before the sheets they show, and sheets are removed
// from the last index down so that a removal does not shift those still to be looked at.
void CPortraitPanel::Rebuild(const std::vector<int32_t>& units, bool wide) {
    ClearFigures();
    ClearHitRegions();
    // The face sheets go; the display's atlas stays.
    for (size_t i = GetTextures().size(); i-- > 0;)
        if (GetTextures()[i]->GetFlags() & kMadeTexture) RemoveTextureAt(static_cast<int32_t>(i));
    m_portraits.clear();
    // A press made before the rebuild must not become a click on whatever portrait stands there
    // now.
    m_captured = false;
    if ((m_followMarker = AddFigure(std::string()))) {
        m_followMarker->CreateRect(10, 80, 0, 0, 20, 20, 34, 150, 54, 170);
        m_followMarker->SetVisible(false);
    }
    const bool multiplayer = m_world.IsMultiplayer();
    const std::vector<SBattlePlayer> players = multiplayer ? m_world.GetSessionPlayers() : std::vector<SBattlePlayer>{};
    const int32_t rowLength = static_cast<int32_t>(multiplayer ? players.size() : units.size());
    auto place = [&](int32_t index, int32_t& left, int32_t& width) {
        const int32_t k = index % 6;
        if (!multiplayer) {
            left = SlotLeft(k, rowLength);
            width = kSlotWidth;
        } else {
            left = SessionSlotLeft(k, rowLength, wide);
            width = k == 0 && wide ? kSlotWidth : kNarrowWidth;
        }
    };
    int32_t index = 0;
    for (int32_t key : units) {
        SPortrait p;
        p.unit = key;
        SLook look;
        SBattleUnit u;
        // A unit the world does not know still gets a portrait, which keeps the numbering in step
        // with the unit list; Update passes over it until the unit is known.
        if (m_world.GetUnit(key, u)) {
            // Starting from the present hit points keeps an already wounded unit from flashing at
            // once.
            p.lowestHitPoints = std::max(u.hitPoints, 0);
            look = {u.face, u.model, u.build, u.faceModel};
        }
        int32_t left = 0, width = 0;
        place(index, left, width);
        AddPortrait(p, look, left, width);
        if (index < 3 && !multiplayer)
            m_portraits.back().region->SetTipText(m_screen ? m_screen->GetUnitDisplayName(u) : u.name, 0,
                                            kFirstSelectAction + index);
        ++index;
    }
    // The players whose heroes this client does not show in the zone.
    for (const SBattlePlayer& player : players) {
        SBattleUnit u;
        if (player.status == 0 && player.unitKey >= 0 && m_world.GetUnit(player.unitKey, u)) continue;
        SPortrait p;
        p.otherPlayer = true;
        p.playerNumber = player.number;
        int32_t left = 0, width = 0;
        place(index, left, width);
        AddPortrait(p, {player.face, player.model, 0.5f, player.faceModel}, left, width);
        m_portraits.back().region->SetTipText(player.name, 0, 0);
        ++index;
    }
}

// Adds one portrait at the end of the row. Its index picks the sheet cell, and since regions and
// portraits are added in pairs here, the hit region gets the same index.
void CPortraitPanel::AddPortrait(SPortrait p, const SLook& look, int32_t left, int32_t width) {
    const int32_t index = GetCount();
    p.left = left;
    p.width = width;
    const int32_t l = left, r = left + width;
    p.face = look.face;
    p.build = look.build;
    // The name is kept in two halves so that ReplaceBuild can put another build word between them:
    // model "unhuma" with face model 2 and build 0.5 gives "infaunhumame2face".
    p.modelPrefix = "infa" + look.model;
    p.modelSuffix = std::to_string(look.faceModel) + "face";
    if (index % 4 == 0) AddTextureById(kPortraitSheetSize, kPortraitSheetSize, 32);
    // The flag test keeps faces from being drawn into a texture that is not a face sheet, such as
    // the atlas.
    p.texture = !GetTextures().empty() && (GetTextures().back()->GetFlags() & kMadeTexture) ? GetTextures().back()
                                                                                          : nullptr;
    p.cellX = (index % 2) * kCellSize;
    p.cellY = ((index % 4) / 2) * kCellSize;
    DrawFace(p, 0);

    // The head model of the unit's body and build, else the flat picture.
    // The model's texture points span the bottom-left cell, where a face
    // picture loaded on its own lies; the offsets move them onto the
    // portrait's cell.
    p.base = p.shown = p.drawn = PortraitTurn(1.0f, 0.0f, 0.0f, kPortraitHalfTurn);
    p.faceFigure = look.model.empty() ? nullptr : AddFigure(p.modelPrefix + BuildWord(p.build) + p.modelSuffix);
    if (p.faceFigure) {
        p.model = true;
        p.faceFigure->SetScreenPosition(static_cast<float>(l + r) / 2.0f, kHeadY, kFaceDepth);
        p.faceFigure->SetScale(width >= 50 ? kWideHeadScale : kNarrowHeadScale);
        p.faceFigure->LocalOrientation() = p.base;
        p.faceFigure->SetTextureOffsets(static_cast<float>(p.cellX) / kPortraitSheetSize,
                                        static_cast<float>(p.cellY - (kPortraitSheetSize - kCellSize)) / kPortraitSheetSize);
    } else if ((p.faceFigure = AddFigure(std::string()))) {
        // Figures count texel y up from the sheet's last row, and face
        // pictures are stored bottom row first: the cell's last row is the
        // face's top.
        p.faceFigure->CreateRect(kFaceDepth, 100, static_cast<float>(l), kTop, static_cast<float>(r), kFaceBottom,
                                 p.cellX, kPortraitSheetSize - p.cellY - kCellSize, p.cellX + kCellSize,
                                 kPortraitSheetSize - p.cellY);
    }
    if (p.faceFigure) {
        p.faceFigure->SetTexture(p.texture);
        if (p.otherPlayer) p.faceFigure->SetTint(kOtherPlayerTint, kOtherPlayerTint, kOtherPlayerTint);
    }
    if ((p.hitBar = AddFigure(std::string())))
        p.hitBar->CreateRect(kFaceDepth, static_cast<float>(r - l - 6), static_cast<float>(l + 3), 587,
                             static_cast<float>(r - 3), 592, 9, 9, 73, 22);
    if ((p.manaBar = AddFigure(std::string())))
        p.manaBar->CreateRect(kFaceDepth, static_cast<float>(r - l - 6), static_cast<float>(l + 3), 592,
                              static_cast<float>(r - 3), 597, 9, 35, 73, 48);
    // Another player's hero is not here: its bars say nothing.
    if (p.otherPlayer) {
        if (p.hitBar) p.hitBar->SetVisible(false);
        if (p.manaBar) p.manaBar->SetVisible(false);
    }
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
    p.region = region;
    m_portraits.push_back(p);
}

bool CPortraitPanel::Draw(CD3DVisualizator* renderer) {
    // The flashes are blended over what lies below them after the rest.
    for (SPortrait& p : m_portraits)
        if (p.flashFigure) p.flashFigure->SetVisible(false);
    CWidget::Draw(renderer);
    // Over the faces whatever the depths say: everything drawn so far first.
    FlushFigureQueue();
    for (SPortrait& p : m_portraits) {
        if (!p.flashFigure || p.flash <= 0.0f) continue;
        // Update may also show this figure, but Draw decides: it is hidden for the plain pass and
        // shown just for the blended one.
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
    // The first pass multiplies, the second adds: at alpha 0.25 a grey of 0.8 becomes 0.6, then
    // its red rises to 0.85.
    figure.SetTint(1.0f - alpha, 1.0f - alpha, 1.0f - alpha);
    figure.Draw(renderer);
    states.Set(RS_SRCBLEND, BLEND_ONE);
    states.Set(RS_DESTBLEND, BLEND_ONE);
    figure.SetTint(alpha, 0.0f, 0.0f);
    figure.Draw(renderer);
}

void CPortraitPanel::DrawFace(SPortrait& portrait, int32_t variant) {
    // The variant is noted even when nothing can be drawn, otherwise Update would try again each
    // frame. A variant without a picture of its own falls back to the plain face.
    portrait.variant = variant;
    if (!portrait.texture || portrait.face.empty()) return;
    if (!DrawImageToTexture(portrait.texture, VariantName(portrait.face, variant), kCellSize, kCellSize, kCellSize,
                            kCellSize, portrait.cellX, portrait.cellY) &&
        variant != 0)
        DrawImageToTexture(portrait.texture, portrait.face, kCellSize, kCellSize, kCellSize, kCellSize,
                           portrait.cellX, portrait.cellY);
}

// The pointer goes into m_portraits and must not be kept across a Rebuild. Other players'
// portraits are passed over because their unit key is not set.
CPortraitPanel::SPortrait* CPortraitPanel::Find(int32_t unit) {
    for (SPortrait& p : m_portraits)
        if (!p.otherPlayer && p.unit == unit) return &p;
    return nullptr;
}

void CPortraitPanel::StartMotion(int32_t unit, int32_t kind, float delay) {
    if (SPortrait* p = Find(unit)) {
        p->motion = kind;
        // A negative delay is time to wait: StepMotion gives no turn until the timer reaches 0, so
        // -0.5 starts the motion half a second later.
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

void CPortraitPanel::ReplaceBuild(SPortrait& p, float build) {
    // Stored before the early return, so that Update sees the build as dealt with and does not ask
    // again each frame.
    p.build = build;
    // A flat face stays flat; a missing model keeps the old head.
    if (!p.model) return;
    if (CI3DFigure* head = ReplaceFigure(p.faceFigure, p.modelPrefix + BuildWord(build) + p.modelSuffix))
        p.faceFigure = head;
}

// Gives the extra turn to lay over the pose, no turn while waiting or at rest. The motions begin
// and end at no turn, so the head does not jump when one runs out.
CQuaternion CPortraitPanel::StepMotion(SPortrait& p, float dt) {
    if (p.motion == kNoMotion) return {};
    p.motionTimer += dt;
    const float t = p.motionTimer;
    if (t < 0.0f) return {};
    switch (p.motion) {
    case kAcknowledge:
        // sin(5t) runs over half a wave in 0.2 pi, about 0.63 seconds: one nod out and back.
        // Talking below takes a full wave, about 1.26 seconds, to both sides.
        if (t < 0.2f * kPortraitHalfTurn) return PortraitTurn(1.0f, 0.0f, 0.0f, std::sin(5.0f * t) * kMotionAngle);
        break;
    case kTalking:
        if (t < 0.4f * kPortraitHalfTurn) return PortraitTurn(0.0f, 1.0f, 0.0f, std::sin(5.0f * t) * kMotionAngle);
        break;
    case kIdle:
        // The weight goes from 0 to 1 and back over one cosine wave: at speed 1 about 6.3 seconds,
        // at speed 3 about 2.1.
        if (t < 2.0f * kPortraitHalfTurn / p.idleSpeed)
            return Normalised(CQuaternion::Slerp(0.5f - 0.5f * std::cos(t * p.idleSpeed), CQuaternion(), p.idleTarget));
        break;
    default:
        break;
    }
    p.motion = kNoMotion;
    return {};
}

void CPortraitPanel::Update() {
    float dt = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    // With no time passing, flashes, motions and easing stand still, while bars and builds still
    // follow the units.
    if (CGameAccess::IsPaused()) dt = 0.0f;
    if (m_followMarker) m_followMarker->SetVisible(false);
    const int32_t followed = m_world.GetFollowedUnit();
    for (SPortrait& p : m_portraits) {
        if (p.otherPlayer) continue;
        SBattleUnit u;
        if (!m_world.GetUnit(p.unit, u)) continue;
        const float l = static_cast<float>(p.left + 3);
        const float width = static_cast<float>(p.width - 6);
        p.hitShare = Share(u.hitPoints, u.maxHitPoints);
        p.manaShare = u.maxMana == 0 ? 0.0f : Share(u.mana, u.maxMana);
        // The texture range is cut by the same share as the width, so the bar is cropped, not
        // squeezed: half full shows texels 9 to 41.
        if (p.hitBar)
            p.hitBar->CreateRect(kFaceDepth, width, l, 587, l + width * p.hitShare, 592, kBarLeft, 9,
                                 kBarLeft + static_cast<int32_t>(kBarWidth * p.hitShare), 22);
        if (p.manaBar)
            p.manaBar->CreateRect(kFaceDepth, width, l, 592, l + width * p.manaShare, 597, kBarLeft, 35,
                                  kBarLeft + static_cast<int32_t>(kBarWidth * p.manaShare), 48);

        const int32_t hit = std::max(u.hitPoints, 0);
        // A flash needs a new low since the Rebuild, so a fall from 60 to 45 does not flash after
        // the unit has once been at 40. It fades over one second.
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

        if (u.build != p.build) ReplaceBuild(p, u.build);

        // Now and then, while the game runs, the head turns a little.
        if (p.motion == kNoMotion && dt > 0.0f && dt / 3.0f > Fraction(NextRandom())) {
            // The chance is a third of the time passed: at 0.03 seconds a frame 1 in 100, so on
            // average about three seconds of rest.
            p.motion = kIdle;
            p.motionTimer = -0.3f * Fraction(NextRandom());
            const float yaw = (2.0f * Fraction(NextRandom()) - 1.0f) * kIdleAngle;
            const float pitch = (2.0f * Fraction(NextRandom()) - 1.0f) * kIdleAngle;
            p.idleTarget = CQuaternion::Product(PortraitTurn(1.0f, 0.0f, 0.0f, pitch), PortraitTurn(0.0f, 1.0f, 0.0f, yaw));
            p.idleSpeed = 1.0f + 2.0f * Fraction(NextRandom());
        }
        const CQuaternion turn = StepMotion(p, dt);

        // The pose (tilted while selected), eased towards, the motion on top.
        const CQuaternion tilt = p.selected ? PortraitTurn(-1.0f, 0.0f, 0.0f, kTiltAngle) : CQuaternion();
        const CQuaternion target = CQuaternion::Product(tilt, p.base);
        // An update goes 2 x dt of the remaining way, 10 percent at 0.05 seconds; from 0.5 seconds
        // that would reach or pass the target, so it is taken directly. The shown pose leaves the
        // motion out, otherwise the turns would add up from frame to frame.
        p.shown = dt >= 0.5f ? target : Normalised(CQuaternion::Slerp(2.0f * dt, p.shown, target));
        p.drawn = CQuaternion::Product(turn, p.shown);
        // The flat picture stays flat: only a head turns.
        if (p.model && p.faceFigure) p.faceFigure->LocalOrientation() = p.drawn;

        if (followed == p.unit && m_followMarker) {
            m_followMarker->SetScreenPosition(static_cast<float>(p.left + p.width / 2), kTop - 60 + 45, 10.0f);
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
        const SPortrait& p = m_portraits[size_t(i)];
        const int32_t number = p.otherPlayer ? p.playerNumber : m_world.GetPlayerNumberOfUnit(p.unit);
        m_world.SendSessionCommand(mode == CBattleScreen::kBanMode ? kBanCommand : kKickCommand,
                                   std::to_string(number));
        // A mode other than 0 can come just from a screen, so m_screen is set here. One click uses
        // the mode up.
        m_screen->SetKickBanMode(CBattleScreen::kNoKickBan);
        return;
    }
    // The click is carried out on release; portraits of other players have no unit to click.
    if (!m_portraits[size_t(i)].otherPlayer) m_captured = true;
}

void CPortraitPanel::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (KickBanMode() != 0) return;
    // The release after a kick or ban press comes with the mode already cleared, and that press
    // set no capture, so nothing is clicked.
    if (!m_captured) return;
    m_captured = false;
    const int32_t i = PortraitAt(x, y);
    if (i < 0) return;
    SetHandled(true);
    // The portrait under the pointer at release counts, even when the press was on another.
    if (m_screen && !m_portraits[size_t(i)].otherPlayer) m_screen->ClickWorld(m_portraits[size_t(i)].unit, x, y);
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
    if (m_screen && !m_portraits[size_t(i)].otherPlayer) m_screen->UpdateCursor(m_portraits[size_t(i)].unit, x, y);
}
