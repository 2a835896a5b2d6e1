/*
 * Draws the sliding panel about one unit: its turned model, bars, body parts, statistics or
 * effects, depending on the page. Init builds the figures once under fixed numbers, and later code
 * reaches them through m_figures by those numbers, so it has to run before the panel is used.
 * Update moves m_progress between 0 (shown) and 1 (hidden), derives m_offset from it and shifts
 * figures, text surface and hit regions together. Draw hides the changeable figures each frame,
 * asks the world for the unit's data and lets the current page show and fill what it needs. The
 * model goes straight to the device, confined to the panel through the depth buffer.
 */
#include "screens/unit_info_panel.h"

#include <algorithm>
#include <cmath>

#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "models/model_services.h"
#include "platform/d3d/d3d_device.h"
#include "platform/device_context.h"
#include "platform/render_lock.h"
#include "screens/battle_display.h"
#include "screens/battle_panel_parts.h"
#include "screens/item_format.h"
#include "screens/item_picture_widget.h"
#include "screens/message_log.h"
#include "screens/model_draw_states.h"
#include "screens/model_lighting.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "world/object3d.h"
#include "world/object3d_client.h"

using namespace battle_panels;

namespace {

constexpr const char* kInfoSling = "buttons\\battle\\sling.wav";
constexpr const char* kInfoClick = "buttons\\battle\\click.wav";
constexpr uint32_t kInfoTextColour = 0xA7D7E4;  // RGB (228, 215, 167)
constexpr uint32_t kLostColour = 0x0000FF;  // RGB (255, 0, 0)
constexpr int32_t kLabels = 18;
// The level comparison uses the texts consider_more0 to consider_more25 and consider_less1 to
// consider_less25, so a larger difference is held to this.
constexpr int32_t kLevelSpan = 25;
constexpr int32_t kEffectDivisor = 15;
// Figures by number.
enum : int32_t { kBackground = 0, kStrip = 1, kSlideArrow = 2, kPageButton = 3, kFrame = 7, kRuler = 8, kMoreMark = 9,
                 // Body part k owns two figures, fill 14 + 2k and frame 15 + 2k, so the six parts
                 // fill 14 to 25 and the icons follow at 26. Draw hides everything from kHitFill
                 // on in one loop, so figures that depend on the unit belong behind it.
                 kHitFill = 10, kHitFrame = 11, kManaFill = 12, kManaFrame = 13, kPartBars = 14, kIcons = 26,
                 kFigureCount = 32 };
// The body-part slots in the text surface.
constexpr int32_t kSlots[6][2] = {{50, 35}, {50, 105}, {95, 70}, {5, 70}, {95, 140}, {5, 140}};
// The bars' fills: layout rectangle and atlas rectangle.
constexpr CBattlePanel5::SBar kHitBar{4, 100, 40, 190, 140, 195, 64, 154, 164, 159};
constexpr CBattlePanel5::SBar kManaBar{4, 100, 40, 205, 140, 210, 64, 161, 164, 166};
// Slots are in surface coordinates, and the surface starts at layout x 20. Slot 0 at (50, 35) thus
// gives a fill from 75 to 125 at y 50 to 55, centred below its 60 wide name, which covers 70 to
// 130.
CBattlePanel5::SBar PartBar(int32_t k) {
    const float x = static_cast<float>(kSlots[k][0]), y = static_cast<float>(kSlots[k][1]);
    return {4, 50, x + 25, y + 15, x + 75, y + 20, 64, 126, 114, 131};
}
// The icon cells of the second texture.
constexpr int32_t kInfoCells[6][2] = {{0, 128}, {0, 192}, {64, 0}, {64, 64}, {64, 128}, {64, 192}};
// Runs parallel to kPartLabels: the name at index i is shown as the text of the label at index i.
const char* const kPartNames[4] = {"skull", "torso", "leg", "arm"};
// The turning model: its depth in the view and its light (full on the
// overview, dimmed behind the other pages' texts). Its frame lies below the
// name, above the bars and clear of the page strip.
constexpr float kModelDepth = 9.0f;
constexpr float kDimModelLight = 0.5f;
constexpr float kDegree = kPi / 180.0f;
const char* const kPartLabels[4] = {"hl_skull", "hl_torso", "hl_leg", "hl_arm"};

} // namespace

CBattlePanel5::CBattlePanel5(CInterface3D* owner, CBattleScreen& display, IBattleWorld& world)
    : CWidget(owner), m_display(display), m_world(world) {}

std::string CBattlePanel5::Text(const std::string& key) const { return LookUpText(m_interface, key); }

// A number outside the loaded labels gives an empty string, so the statistics can also be put
// together before Init.
std::string CBattlePanel5::Label(int32_t n) const {
    return n >= 0 && n < static_cast<int32_t>(m_labels.size()) ? m_labels[static_cast<size_t>(n)] : std::string();
}

// Starts at one end of the slide, without movement, and builds everything for the shown position;
// PlaceFigures at the end applies the offset. The order in which the figures are added differs
// from nothing later code relies on, since they are found by number.
void CBattlePanel5::Init(int32_t page, bool hidden, CTexture* atlas, CTexture* icons) {
    SetRect(0, 0, 185, 225);
    m_page = std::clamp(page, 0, kPages - 1);
    m_offset = hidden ? kTravel : 0;
    m_progress = hidden ? 1.0f : 0.0f;
    m_direction = hidden ? 1.0f : -1.0f;
    // Marked as sliding although already at its end, so that the first Update places the arrow and
    // then stops.
    m_sliding = true;
    m_selected = m_hovered = -1;
    // -1 marks a free icon cell.
    std::fill(std::begin(m_iconCache), std::end(m_iconCache), -1);
    m_icons = icons;
    m_labels.clear();
    for (int32_t i = 0; i < kLabels; ++i) m_labels.push_back(Text("infounit_" + std::to_string(i)));

    ClearTextures();
    if (atlas) AddTextureRef(atlas);
    if (icons) AddTextureRef(icons);

    ClearHitRegions();
    // Region 0 is the slide button, then come the page buttons in order, and last the whole panel.
    // OnLButtonUp turns a region's number back into a page, so this order has to stay. The last
    // one covers the others and serves to keep the mouse from what lies behind.
    AddHitRegion()->SetRect(0, 0, 20, 30);
    GetHitRegions().back()->SetTip(10100, 0, 0);
    for (int32_t i = 0; i < kPages; ++i) {
        AddHitRegion()->SetRect(0, 100 + 30 * i, 20, 130 + 30 * i);
        GetHitRegions().back()->SetTip(10101 + i, 0, kFirstPageAction + i);
    }
    AddHitRegion()->SetRect(0, 0, 185, 225);

    ClearFigures();
    // Every number has an entry from the start, and a figure that could not be made stays null in
    // its place instead of shifting the ones after it.
    m_figures.assign(kFigureCount, nullptr);
    const auto rect = [&](int32_t n, float z, float scale, float l, float t, float r, float b, int32_t u0, int32_t v0,
                          int32_t u1, int32_t v1) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) figure->CreateRect(z, scale, l, t, r, b, u0, v0, u1, v1);
        m_figures[static_cast<size_t>(n)] = figure;
        return figure;
    };
    if (CI3DFigure* f = rect(kBackground, 60, 100, 20, 0, 180, 220, 0, 0, 0, 0)) {
        f->SetTexture(nullptr);
        Tint(f, 0x50000000);
        // Kept invisible because Draw draws it by itself under its own alpha test.
        f->SetVisible(false);
    }
    if (CI3DFigure* f = rect(kStrip, 20, 100, 0, 0, 20, 220, 0, 0, 0, 0)) {
        f->SetTexture(nullptr);
        Tint(f, 0xB4000000);
    }
    if ((m_figures[kSlideArrow] = AddFigure("in25arrow"))) {
        m_figures[kSlideArrow]->SetScale(0.8f);
        m_figures[kSlideArrow]->SetTextureOffsets(57.0f / 256.0f, 36.0f / 256.0f);
        m_figures[kSlideArrow]->SetScreenPosition(-50.0f, 20.0f, kArrowDepth);
        Turn(m_figures[kSlideArrow], kPi / 2);
    }
    const int32_t pageAtlas[4][4] = {{47, 62, 67, 92}, {69, 62, 89, 92}, {3, 94, 23, 124}, {233, 112, 253, 142}};
    for (int32_t i = 0; i < kPages; ++i)
        rect(kPageButton + i, 10, 80, 0, 100 + 30 * i, 20, 130 + 30 * i, pageAtlas[i][0], pageAtlas[i][1],
             pageAtlas[i][2], pageAtlas[i][3]);
    if ((m_figures[kFrame] = AddFigure(std::string())))
        m_figures[kFrame]->CreateBorder(10, 80, -5, -5, 185, 225, 5, 4, 55, 90, 60);
    if ((m_figures[kRuler] = AddFigure(std::string()))) {
        m_figures[kRuler]->CreateGrid(4, 207.65213f, 20, 0, 25, 220, 85, 2, 90, 42, 1, 20);
        m_figures[kRuler]->SetVisible(false);
    }
    if (CI3DFigure* f = rect(kMoreMark, 4, 100, 164, 204, 180, 220, 211, 2, 227, 18)) f->SetVisible(false);
    const auto bar = [&](int32_t n, const SBar& b) {
        return rect(n, b.depth, b.scale, b.left, b.top, b.right, b.bottom, b.u0, b.v0, b.u1, b.v1);
    };
    bar(kHitFill, kHitBar);
    rect(kHitFrame, 5, 100, 35, 190, 145, 195, 59, 147, 169, 152);
    bar(kManaFill, kManaBar);
    rect(kManaFrame, 5, 100, 35, 205, 145, 210, 59, 147, 169, 152);
    // The frame is 5 wider than its fill on either side and lies one step deeper, at 5 against 4.
    for (int32_t k = 0; k < 6; ++k) {
        const float x = static_cast<float>(kSlots[k][0]), y = static_cast<float>(kSlots[k][1]);
        bar(kPartBars + 2 * k, PartBar(k));
        rect(kPartBars + 2 * k + 1, 5, 50, x + 20, y + 15, x + 80, y + 20, 59, 119, 119, 124);
    }
    for (int32_t k = 0; k < kShownEffects; ++k) {
        const float y = static_cast<float>(38 + 30 * k);
        // The picture rectangle is the same for all icons; DrawEffects moves it to the right cell
        // through the texture offsets.
        if (CI3DFigure* f = rect(kIcons + k, 5, 30, 28, y, 52, y + 24, 0, 0, 64, 64)) {
            if (icons) f->SetTexture(icons);
            f->SetVisible(false);
        }
    }
    ClearSurfaces();
    // Text coordinates are relative to this surface, so they are 20 less than the layout's x until
    // the panel slides.
    m_surface = AddSurface(new CI3DSurface(m_interface, {20, 0, 180, 220}, CI3DSurface::kColorKeyed));
    RefreshPageButtons();
    // Comes last, as it moves the figures, the surface and the hit regions made above.
    PlaceFigures();
}

void CBattlePanel5::RefreshPageButtons() {
    for (int32_t i = 0; i < kPages; ++i) Grey(m_figures[static_cast<size_t>(kPageButton + i)], i == m_page ? 1.0f : 0.5f);
}

// Positions are the rectangles' middles less the offset: the hit point bar from 40 to 140 sits at
// 90. The arrow and the ruler are not moved here, as Update and Draw place them. CutFill places a
// shortened fill anew when it is drawn.
void CBattlePanel5::PlaceFigures() {
    const float o = static_cast<float>(m_offset);
    const auto at = [&](int32_t n, float x, float y, float z) {
        if (CI3DFigure* f = m_figures[static_cast<size_t>(n)]) f->SetScreenPosition(x - o, y, z);
    };
    at(kBackground, 100, 110, 60);
    at(kStrip, 10, 110, 20);
    for (int32_t i = 0; i < kPages; ++i) at(kPageButton + i, 10, static_cast<float>(115 + 30 * i), 10);
    at(kFrame, 90, 110, 10);
    at(kMoreMark, 172, 212, 4);
    at(kHitFill, 90, 192.5f, 4);
    at(kHitFrame, 90, 192.5f, 5);
    at(kManaFill, 90, 207.5f, 4);
    at(kManaFrame, 90, 207.5f, 5);
    for (int32_t k = 0; k < 6; ++k) {
        const float x = static_cast<float>(kSlots[k][0]), y = static_cast<float>(kSlots[k][1]);
        at(kPartBars + 2 * k, x + 50, y + 17.5f, 4);
        at(kPartBars + 2 * k + 1, x + 50, y + 17.5f, 5);
    }
    for (int32_t k = 0; k < kShownEffects; ++k) at(kIcons + k, 40, static_cast<float>(50 + 30 * k), 5);
    if (m_surface) m_surface->MoveTo(20 - m_offset, 0);
    const auto& regions = GetHitRegions();
    // Starts at 1 so that the slide button stays where it is; with it moved along, a hidden panel
    // could not be brought back with the mouse.
    for (size_t i = 1; i < regions.size(); ++i) regions[i]->SetOffset(-m_offset, 0);
}

// The key is stored without a lookup; Draw asks the world for the unit and shows no details if it
// is gone.
void CBattlePanel5::SetSelectedUnit(int32_t key) { m_selected = key; }

void CBattlePanel5::SetHoveredUnit(int32_t key) { m_hovered = key; }

// Works like a toggle. A panel that is hidden or on its way out comes back with the page, a shown
// one changes to another page in place, and asking for the page already shown slides it out.
void CBattlePanel5::SelectPage(int32_t page) {
    if (page < 0 || page >= kPages) return;
    if (m_direction > 0.0f) {
        m_page = page;
        m_direction = -1.0f;
        m_sliding = true;
    } else if (page != m_page) {
        m_page = page;
        RefreshPageButtons();
        // Changing the page in place skips the slide's sound.
        return;
    } else {
        m_direction = 1.0f;
        m_sliding = true;
    }
    if (m_interface) m_interface->PlaySound(kInfoSling, false);
    RefreshPageButtons();
}

void CBattlePanel5::Update() {
    const float dt = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    if (m_sliding) {
        // The clamp lands exactly on 0 or 1, which is what the comparisons that end the slide
        // depend on. Reversing in mid-slide goes on from the current progress, so the panel does
        // not jump.
        m_progress = std::clamp(m_progress + dt * m_direction / CBattlePanel1::kSlideSeconds, 0.0f, 1.0f);
        m_offset = static_cast<int32_t>(CBattlePanel1::Ease(m_progress) * static_cast<float>(kTravel));
        if (m_progress == 1.0f || m_progress == 0.0f) m_sliding = false;
        PlaceFigures();
        if (CI3DFigure* arrow = m_figures[kSlideArrow]) {
            // The arrow points the way the panel will go.
            const bool showing = m_direction < 0.0f;
            arrow->SetScreenPosition(showing ? -50.0f : 87.0f, 20.0f, kArrowDepth);
            Turn(arrow, showing ? kPi / 2 : -kPi / 2);
        }
    }
    SBattleUnit hovered;
    // A hovered unit that is dead or no longer known is forgotten, so the panel does not hold on
    // to it. The selected key is left alone.
    if (m_hovered >= 0 && (!m_world.GetUnit(m_hovered, hovered) || hovered.dead)) m_hovered = -1;
    if (m_interface) {
        // Hidden state and page are handed to the interface every frame, the same two things Init
        // takes to start from.
        m_interface->PanelFlag(kRootSlot) = IsHidden() ? 1 : 0;
        m_interface->PanelValue(kRootSlot) = m_page;
    }
}

// Rebuilds the fill shorter instead of scaling it, so the picture is cut off, not squeezed. For
// the hit point bar at a fraction of 0.5 the right edge is 90, u1 is 64 + 50 = 114 and the middle
// moves to 65. The fraction is expected between 0 and 1.
void CBattlePanel5::CutFill(int32_t n, const SBar& bar, float fraction) {
    CI3DFigure* fill = m_figures[static_cast<size_t>(n)];
    if (!fill) return;
    // The fill ends at the fraction of its width, and its picture as far in.
    const float right = bar.left + (bar.right - bar.left) * fraction;
    const int32_t u1 = bar.u0 + static_cast<int32_t>(std::lround(static_cast<float>(bar.u1 - bar.u0) * fraction));
    fill->CreateRect(bar.depth, bar.scale, bar.left, bar.top, right, bar.bottom, bar.u0, bar.v0, u1, bar.v1);
    // The figure has a new shape and middle, so it needs its position again, with the slide's
    // offset taken off.
    fill->SetScreenPosition((bar.left + right) / 2.0f - static_cast<float>(m_offset), (bar.top + bar.bottom) / 2.0f,
                            bar.depth);
}

// Relies on Draw having hidden all bars first: a frame is shown each time, a fill for a value
// above 0. At 0 points the empty frame and the number remain.
void CBattlePanel5::DrawBars(const SBattleUnit& unit) {
    const auto bar = [&](int32_t fillN, int32_t frameN, const SBar& shape, int32_t value, int32_t maximum,
                         int32_t textTop) {
        if (CI3DFigure* frame = m_figures[static_cast<size_t>(frameN)]) frame->SetVisible(true);
        // A maximum of 0 gives an empty bar instead of a division by zero, and a value above its
        // maximum fills the bar without running over. 30 of 120 gives 0.25.
        const float ratio = maximum != 0 ? std::min(1.0f, static_cast<float>(value) / static_cast<float>(maximum)) : 0.0f;
        if (maximum != 0 && value > 0 && ratio > 0.0f) {
            CutFill(fillN, shape, ratio);
            if (CI3DFigure* fill = m_figures[static_cast<size_t>(fillN)]) fill->SetVisible(true);
        }
        if (m_surface)
            m_surface->DrawText(std::to_string(std::max(value, 0)), {130, textTop, 160, textTop + 15}, 0,
                                kInfoTextColour, platform::DT_LEFT, true);
    };
    bar(kHitFill, kHitFrame, kHitBar, unit.hitPoints, unit.maxHitPoints, 185);
    bool own = false;
    // Mana is shown for the player's own units; for others the bar stays hidden as Draw left it.
    for (int32_t key : m_display.GetOwnUnits()) own = own || key == unit.key;
    if (own) bar(kManaFill, kManaFrame, kManaBar, unit.mana, unit.maxMana, 200);
}

// A part in state 0 is left out altogether. Any other state shows the frame and the name, state 1
// with the name in the colour for lost parts, and state 3 can have a fill.
void CBattlePanel5::DrawBodyParts(const SBattleUnitInfo& info) {
    for (int32_t k = 0; k < 6; ++k) {
        const SBattleUnitInfo::SPart& part = info.parts[k];
        if (part.state == 0) continue;
        CI3DFigure* fill = m_figures[static_cast<size_t>(kPartBars + 2 * k)];
        if (CI3DFigure* frame = m_figures[static_cast<size_t>(kPartBars + 2 * k + 1)]) frame->SetVisible(true);
        float ratio = 0.0f;
        if (part.state == 3 && part.maxHitPoints != 0 && part.hitPoints > 0)
            ratio = std::min(1.0f, static_cast<float>(part.hitPoints) / static_cast<float>(part.maxHitPoints));
        if (fill && ratio > 0.0f) {
            CutFill(kPartBars + 2 * k, PartBar(k), ratio);
            // Three colour rows of the bar picture: whole, hurt, near gone.
            const float row = ratio > 2.0f / 3.0f ? 0.0f : ratio > 1.0f / 3.0f ? 7.0f : 14.0f;
            // The offset moves the picture down, since v offsets count negative here. At a ratio
            // of 0.5 the row is 7, so the fill is taken from v 133 instead of 126. Exactly two
            // thirds already counts as hurt.
            fill->SetTextureOffsets(0.0f, -row / 256.0f);
            fill->SetVisible(true);
        }
        // The four known names are replaced by their texts; any other name is shown as the world
        // gave it.
        std::string name = part.name;
        for (int32_t i = 0; i < 4; ++i)
            if (name == kPartNames[i]) name = Text(kPartLabels[i]);
        if (m_surface)
            m_surface->DrawText(name, {kSlots[k][0], kSlots[k][1], kSlots[k][0] + 60, kSlots[k][1] + 15}, 0,
                                part.state == 1 ? kLostColour : kInfoTextColour, platform::DT_CENTER, true);
    }
}

// Empty when the world does not know the unit. The first nine lines are common to all units; after
// them own units get their weaknesses and, in multiplayer, experience, while others get their
// strengths, the abilities line and a comparison of levels. At most 12 lines result, which at 15
// each from 35 end at 215, inside the 220 high surface.
std::vector<std::string> CBattlePanel5::StatsLines(int32_t key) const {
    std::vector<std::string> lines;
    SBattleUnit unit;
    SBattleUnitInfo info;
    if (!m_world.GetUnit(key, unit) || !m_world.GetUnitInfo(key, info)) return lines;
    const std::vector<int32_t>& own = m_display.GetOwnUnits();
    const bool isOwn = std::find(own.begin(), own.end(), key) != own.end();
    lines.push_back(FormatString("%s %d/%d", Label(0).c_str(), std::max(unit.hitPoints, 0), unit.maxHitPoints));
    lines.push_back(FormatString("%s %d/%d", Label(1).c_str(), unit.mana, unit.maxMana));
    // Kinds below 2 have no text, and kind 2 is "move_1".
    const std::string moveText = info.moveKind >= 2 ? Text("move_" + std::to_string(info.moveKind - 1)) : std::string();
    // An own unit shows its speed, another one its running speed, both times 7.5: 2.0 is written
    // as 15.0.
    lines.push_back(FormatString("%s %.1f %s", Label(2).c_str(),
                                 static_cast<double>((isOwn ? info.speed : info.runSpeed) * 7.5f), moveText.c_str()));
    // Label 13 follows the number directly, without a space.
    lines.push_back(FormatString("%s %d%s", Label(6).c_str(), static_cast<int32_t>(std::lround(info.sightRange)),
                                 Label(13).c_str()));
    lines.push_back(FormatString("%s %d", Label(3).c_str(), info.attack[0]));
    lines.push_back(FormatString("%s %d", Label(4).c_str(), info.attack[1]));
    // The damage limits are cut to whole numbers, not rounded, and the type is held to the texts
    // dmg_0 to dmg_6.
    lines.push_back(FormatString("%s %d-%d %s", Label(9).c_str(), static_cast<int32_t>(info.damageMin),
                                 static_cast<int32_t>(info.damageMax),
                                 Text("dmg_" + std::to_string(std::clamp(info.damageType, 0, 6))).c_str()));
    lines.push_back(FormatString("%s %d", Label(15).c_str(), info.statByte));
    const SProtectionTexts protection =
        FormatProtection(m_interface ? m_interface->GetHost().GetTexts() : nullptr, info.protection, true);
    lines.push_back(Label(10) + " " + protection.base);
    if (!isOwn) {
        if (!protection.stronger.empty()) lines.push_back(Label(11) + " " + protection.stronger);
        if (info.hasAbilities) lines.push_back(Label(5));
        if (!own.empty()) {
            // The unit is measured against the first own unit, which is why the list must not be
            // empty. Level 12 against 9 gives "consider_more3", 5 against 9 "consider_less4", and
            // equal levels "consider_more0".
            const int32_t difference =
                std::clamp(info.level - m_world.GetUnitLevel(own.front()), -kLevelSpan, kLevelSpan);
            const std::string consider = difference >= 0 ? "consider_more" + std::to_string(difference)
                                                          : "consider_less" + std::to_string(-difference);
            lines.push_back(Label(16) + " " + Text(consider));
        }
    } else {
        if (!protection.weaker.empty()) lines.push_back(Label(12) + " " + protection.weaker);
        if (m_world.IsMultiplayer())
            lines.push_back(FormatString("%s %d", Text("camp_current_exp").c_str(), info.experience));
    }
    return lines;
}

// Two strings for each effect, name at 2k and strength at 2k + 1. DrawEffects counts on this
// pairing, so an effect without a name still adds an empty string.
std::vector<std::string> CBattlePanel5::EffectLines(const SBattleUnitInfo& info) const {
    std::vector<std::string> lines;
    for (size_t k = 0; k < info.effects.size() && k < static_cast<size_t>(kShownEffects); ++k) {
        const SBattleUnitInfo::SEffect& effect = info.effects[k];
        lines.push_back(effect.name.empty() ? std::string() : m_display.FirstLineOf("spell " + effect.name));
        // A whole-number division: a value of 100 is shown as 6.
        lines.push_back(std::to_string(effect.value / kEffectDivisor));
    }
    return lines;
}

// Keeps the icon pictures in the texture's cells from frame to frame and draws a picture when its
// icon has no cell yet. Returns the cell of each shown effect, or -1 for none. Cells are freed
// before any is handed out, so a new icon can take the place of one that has just gone, and
// effects with the same icon share a cell.
std::vector<int32_t> CBattlePanel5::PlaceIcons(const SBattleUnitInfo& info) {
    const size_t shown = std::min(info.effects.size(), static_cast<size_t>(kShownEffects));
    // Cells of icons no longer shown are free again.
    for (int32_t& cell : m_iconCache) {
        bool used = false;
        for (size_t k = 0; k < shown; ++k) used = used || info.effects[k].icon == cell;
        if (!used) cell = -1;
    }
    std::vector<int32_t> cells(shown, -1);
    for (size_t k = 0; k < shown; ++k) {
        const int32_t icon = info.effects[k].icon;
        // Besides having no picture, a negative number must not be searched for: -1 would match a
        // free cell.
        if (icon < 0) continue;
        int32_t* found = std::find(std::begin(m_iconCache), std::end(m_iconCache), icon);
        if (found == std::end(m_iconCache)) {
            found = std::find(std::begin(m_iconCache), std::end(m_iconCache), -1);
            // With no free cell left the effect goes without a picture, and its text is still
            // drawn.
            if (found == std::end(m_iconCache)) continue;
            *found = icon;
            const int32_t cell = static_cast<int32_t>(found - std::begin(m_iconCache));
            ++m_iconLoads;
            DrawImageToTexture(m_icons, FormatString("spell%04d", icon), 64, 64, 64, 64, kInfoCells[cell][0],
                               kInfoCells[cell][1]);
        }
        cells[k] = static_cast<int32_t>(found - std::begin(m_iconCache));
    }
    return cells;
}

// The rectangles to the right, to the left and below the panel's inside, which starts at the
// layout's top edge and so needs none above. At an offset of 100 the right one covers 80 to 300,
// and the left one, now at -100 to -80, drops out.
std::vector<platform::Rect> CBattlePanel5::ModelMasks() const {
    const int32_t o = m_offset;
    std::vector<platform::Rect> masks;
    for (platform::Rect r : {platform::Rect{180 - o, 0, 400 - o, 220}, platform::Rect{0, 0, 20 - o, 220},
                             platform::Rect{0, 220, 400 - o, 300}}) {
        r.left = std::max(r.left, 0);
        if (r.right > r.left && r.bottom > r.top) masks.push_back(r);
    }
    return masks;
}

// FrameModel measures the box in this pose and DrawUnitModel draws in it; both have to take it
// from here or the model would not fit its frame.
CQuaternion CBattlePanel5::ModelPose() {
    const auto turn = [](float x, float y, float z, float degrees) {
        return CQuaternion::FromAxisAngle(CVector(x, y, z), degrees * kDegree);
    };
    return CQuaternion::Product(CQuaternion::Product(turn(0, 0, 1, 4.5f), turn(1, 0, 0, 103.5f)),
                                turn(0, 0, 1, 36.0f));
}

// Projects a point of the view onto the 800 by 600 layout. A point straight ahead lands on (400,
// 300), and both axes use the factor 400, so shapes keep their proportions. The depth p.z must not
// be 0.
CVector CBattlePanel5::LayoutOf(const CVector& p) {
    return CVector((p.x / p.z / kLayoutViewFactor + 1.0f) * 400.0f, p.y / p.z / kLayoutViewFactor * 400.0f + 300.0f,
                   0.0f);
}

// Finds position and scale by trial: projects the eight turned corners, compares the rectangle
// they cover with the frame, corrects and repeats. The frame moves with m_offset, so the model
// slides along with the panel.
CBattlePanel5::SModelPlace CBattlePanel5::FrameModel(const CVector& low, const CVector& high) const {
    const float o = static_cast<float>(m_offset);
    const float left = kModelFrame[0] - o, top = kModelFrame[1], right = kModelFrame[2] - o, bottom = kModelFrame[3];
    const CQuaternion pose = ModelPose();
    CVector corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = pose.Rotate(CVector(k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z));
    // The box as drawn: the layout rectangle its turned corners cover.
    const auto cover = [&](const SModelPlace& place, float (&out)[4]) {
        // Starts inside out, so that the first corner sets all four sides.
        out[0] = out[1] = 1e30f;
        out[2] = out[3] = -1e30f;
        for (const CVector& c : corners) {
            CVector p = place.position + c * place.scale;
            // A corner at or behind the eye would divide by zero or come out mirrored; it is held
            // at a tenth of the model's depth.
            p.z = std::max(p.z, 0.1f * kModelDepth);
            const CVector l = LayoutOf(p);
            out[0] = std::min(out[0], l.x), out[1] = std::min(out[1], l.y);
            out[2] = std::max(out[2], l.x), out[3] = std::max(out[3], l.y);
        }
    };
    // Scaled to fit and moved to the frame's middle; perspective makes the
    // near side a little larger, so a few rounds settle it.
    const float perPixel = kLayoutStep * kLayoutViewFactor * kModelDepth;
    // Starts at scale 1 in the frame's middle, undoing what LayoutOf does at that depth; 0.75 is
    // 300 / 400, the layout's middle height.
    SModelPlace place{CVector(((left + right) * 0.5f * kLayoutStep - 1.0f) * kLayoutViewFactor * kModelDepth,
                              ((top + bottom) * 0.5f * kLayoutStep - 0.75f) * kLayoutViewFactor * kModelDepth,
                              kModelDepth),
                      1.0f};
    for (int round = 0; round < 4; ++round) {
        float r[4];
        cover(place, r);
        const float width = r[2] - r[0], height = r[3] - r[1];
        // A box without extent ends the search with the place found so far. Written as a negation,
        // the test also catches values that are not numbers.
        if (!(width > 0.0f) || !(height > 0.0f)) return place;
        // The smaller of the two ratios keeps the whole body inside without distorting it: an
        // outline of 200 by 300 in a room of 100 by 120 is scaled by 0.4.
        place.scale *= std::min((right - left) / width, (bottom - top) / height);
        // Measured again because scaling about the figure's position also shifts the outline's
        // middle.
        cover(place, r);
        place.position.x += ((left + right) - (r[0] + r[2])) * 0.5f * perPixel;
        place.position.y += ((top + bottom) - (r[1] + r[3])) * 0.5f * perPixel;
    }
    return place;
}

// Borrows the unit's own figure from the world: its place, pose, scale and flags are changed for
// one drawing and put back right after, so there must be no early return between the two.
void CBattlePanel5::DrawUnitModel(CD3DVisualizator* renderer, CObject3D* figure) {
    namespace d3d = platform::d3d;
    // The model stands over the panel drawn before it.
    FlushFigureQueue();
    auto* look = figure ? dynamic_cast<CObject3DClientSpecific*>(figure->GetSpecific()) : nullptr;
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    d3d::Device* d = device ? device->GetD3DDevice() : nullptr;
    // Leaves before any state is changed. A valid box is needed because FrameModel takes the size
    // from it.
    if (!look || !d || !m_interface || !(figure->GetBoundsFlags() & CObject3D::kBoxValid)) return;

    // The depth buffer keeps the model inside the panel: nearest over the
    // rectangles around it. The panel itself is made farthest first, so the
    // zone drawn behind it never cuts into the model.
    std::vector<d3d::ClearRect> masks, panel;
    // Masks are in layout coordinates, while the device clears in screen pixels.
    for (const platform::Rect& layout : ModelMasks()) {
        const platform::Rect r = m_interface->ScaleRect(layout);
        masks.push_back({r.left, r.top, r.right, r.bottom});
    }
    const platform::Rect inside = m_interface->ScaleRect({std::max(20 - m_offset, 0), 0, 180 - m_offset, 220});
    if (inside.right > inside.left) panel.push_back({inside.left, inside.top, inside.right, inside.bottom});
    SModelDrawStates states;
    {
        platform::RenderLockGuard lock;
        // What is still batched has to be drawn before the depth buffer is changed under it.
        device->FlushBatch();
        if (!panel.empty()) d->Clear(static_cast<uint32_t>(panel.size()), panel.data(), d3d::CLEAR_ZBUFFER, 0, 1.0f, 0);
        if (!masks.empty()) d->Clear(static_cast<uint32_t>(masks.size()), masks.data(), d3d::CLEAR_ZBUFFER, 0, 0.0f, 0);
        states.SaveAndSet(d);
    }

    // Any body fills its frame: the box of its figures at rest, turned into
    // the panel's pose, sets its size and place.
    const CVector centre = figure->GetBoundsCentre();
    // The box's corners are relative to the bounds' centre, so the centre is added to get them in
    // the figure's own space.
    const SModelPlace place = FrameModel(centre + figure->GetBoxMin(), centre + figure->GetBoxMax());
    const CVector position = figure->Position();
    const CQuaternion orientation = figure->Orientation();
    const uint32_t flags = figure->GetFlags();
    float scale[3];
    look->GetDrawScale(scale[0], scale[1], scale[2]);
    // The model stands close to the eye in place of its spot in the world, so the world's fog is
    // kept off it.
    figure->SetFlags(flags | CObject3D::kNeverFogged);
    figure->Position() = place.position;
    figure->Orientation() = ModelPose();
    look->SetDrawScale(place.scale, place.scale, place.scale);
    {
        // The light applies within this block. Behind the pages with text it is halved so that the
        // writing stays readable.
        const CModelLightScope light(*renderer, *look, m_page == kOverview ? 1.0f : kDimModelLight);
        look->Draw(renderer, nullptr);
    }
    look->SetDrawScale(scale[0], scale[1], scale[2]);
    figure->Position() = position;
    figure->Orientation() = orientation;
    figure->SetFlags(flags);
    platform::RenderLockGuard lock;
    // The model's batched polygons must reach the device while the masks and draw states still
    // hold; flushed later, they could spill over the panel's edge. Then the masked areas go back
    // to farthest, so that later drawing there is not blocked.
    device->FlushBatch();
    if (!masks.empty()) d->Clear(static_cast<uint32_t>(masks.size()), masks.data(), d3d::CLEAR_ZBUFFER, 0, 1.0f, 0);
    states.Restore(d);
}

// Tells what the last Draw decided; before Init the list is empty and the answer is false.
bool CBattlePanel5::IsMoreEffectsShown() const { return m_figures.size() > kMoreMark && m_figures[kMoreMark] && m_figures[kMoreMark]->IsVisible(); }

// Texts, icons and the mark for further effects are all placed by the same index: row k starts at
// 35 + 30k, so row 2 is at 95. Called while the surface is open.
void CBattlePanel5::DrawEffects(const SBattleUnitInfo& info) {
    const std::vector<std::string> lines = EffectLines(info);
    for (size_t k = 0; 2 * k + 1 < lines.size(); ++k) {
        const int32_t top = 35 + 30 * static_cast<int32_t>(k);
        if (!m_surface) break;
        m_surface->DrawText(lines[2 * k], {40, top, 155, top + 15}, 0, kInfoTextColour, platform::DT_LEFT, true);
        m_surface->DrawText(lines[2 * k + 1], {40, top + 15, 155, top + 30}, 0, kInfoTextColour,
                            platform::DT_LEFT, true);
    }
    // The texts stop at kShownEffects, and the mark tells that the unit has more.
    if (info.effects.size() > static_cast<size_t>(kShownEffects) && m_figures[kMoreMark])
        m_figures[kMoreMark]->SetVisible(true);
    const std::vector<int32_t> cells = PlaceIcons(info);
    for (size_t k = 0; k < cells.size(); ++k) {
        CI3DFigure* icon = m_figures[kIcons + k];
        if (!icon || cells[k] < 0) continue;
        // The u offset is positive and the v offset negative: the cell at (64, 64) becomes 0.25
        // and -0.25.
        icon->SetTextureOffsets(static_cast<float>(kInfoCells[cells[k]][0]) / 256.0f,
                                -static_cast<float>(kInfoCells[cells[k]][1]) / 256.0f);
        icon->SetVisible(true);
    }
}

// Starts each frame from a blank state: changeable figures hidden, texts cleared. With no unit to
// show, the panel's strip, buttons and frame still appear through the base class.
bool CBattlePanel5::Draw(CD3DVisualizator* renderer) {
    if (m_figures.size() < kFigureCount) return CWidget::Draw(renderer);
    m_figures[kRuler]->SetVisible(false);
    m_figures[kMoreMark]->SetVisible(false);
    if (CI3DFigure* background = m_figures[kBackground]) {
        // The backing is fainter than the interface's alpha test lets
        // through: it is drawn with the test at its lowest, so that it
        // darkens what lies behind the panel's texts.
        CRenderStateScope states(renderer);
        states.Set(platform::d3d::RS_ALPHAREF, 1);
        background->SetVisible(true);
        background->Draw(renderer);
        // Hidden again so that the base class does not draw it a second time.
        background->SetVisible(false);
    }
    for (int32_t n = kHitFill; n < kFigureCount; ++n)
        if (m_figures[static_cast<size_t>(n)]) m_figures[static_cast<size_t>(n)]->SetVisible(false);
    // The texts of the last frame go (the surface clears only while drawn into).
    if (m_surface && m_surface->GetDC()) {
        m_surface->Clear();
        m_surface->ReleaseDC();
    }
    const int32_t key = GetShownUnit();
    SBattleUnit unit;
    SBattleUnitInfo info;
    // A fully hidden panel skips the unit's details, while one still sliding keeps showing them.
    if (m_progress < 1.0f && key >= 0 && m_world.GetUnit(key, unit) && m_surface) {
        // If this lookup fails, info keeps its defaults and the page is drawn with those.
        m_world.GetUnitInfo(key, info);
        if (m_page != kStatistics)
            DrawUnitModel(renderer, m_world.GetUnitFigure(key));
        // Opened after the model is drawn and released before the base class draws the panel's
        // surfaces.
        if (m_surface->GetDC()) {
            m_surface->DrawTextLines(m_display.GetUnitDisplayName(unit), {5, 5, 155, 20}, 2, 0, kInfoTextColour, platform::DT_CENTER, true);
            if (m_page == kOverview) {
                DrawBars(unit);
                if (CI3DFigure* ruler = m_figures[kRuler]) {
                    // The lower limit keeps the division below from meeting a height of 0.
                    const float h = std::max(info.height, 0.01f);
                    // The ruler is stretched against the unit's height: at 15 it has its plain
                    // proportions and sits at y 0, at 30 it is half as high and starts at 110.
                    ruler->SetScaleY(ruler->GetScaleX() * 15.0f / h);
                    ruler->SetScreenPosition(20.0f - static_cast<float>(m_offset), 220.0f - 220.0f * 15.0f / h, 4.0f);
                    ruler->SetVisible(true);
                }
            } else if (m_page == kBodyParts) {
                DrawBodyParts(info);
                DrawBars(unit);
            } else if (m_page == kStatistics) {
                int32_t top = 35;
                for (const std::string& line : StatsLines(key)) {
                    m_surface->DrawText(line, {5, top, 155, top + 15}, 0, kInfoTextColour, platform::DT_LEFT, true);
                    top += 15;
                }
            } else {
                DrawEffects(info);
            }
            m_surface->ReleaseDC();
        }
    }
    return CWidget::Draw(renderer);
}

// A press anywhere on the panel is claimed, but acts on release. The hit regions move with the
// slide, so the test follows the panel's present place.
void CBattlePanel5::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (HitTest(x, y) < 0) return;
    SetHandled(true);
    m_captured = true;
}

void CBattlePanel5::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!m_captured) return;
    // Cleared before the test, so letting go outside the panel cancels the click.
    m_captured = false;
    const int32_t region = HitTest(x, y);
    if (region < 0) return;
    SetHandled(true);
    if (region == kRegionSlide) {
        if (m_interface) m_interface->PlaySound(kInfoSling, false);
        m_sliding = true;
        // Turning the direction round also works in mid-slide, since Update goes on from the
        // current progress.
        m_direction = -m_direction;
    } else if (region >= kRegionFirstPage && region < kRegionFirstPage + kPages) {
        if (m_interface) m_interface->PlaySound(kInfoClick, false);
        // Unlike SelectPage, clicking the current page's button leaves the panel open. A release
        // on the rest of the panel is claimed and does nothing more.
        m_page = region - kRegionFirstPage;
        RefreshPageButtons();
    }
}

// Claims the movement over the panel so that it is not taken for one over the scene behind.
void CBattlePanel5::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (HitTest(x, y) >= 0) SetHandled(true);
}

// The wheel has no function here; over the panel it is marked as handled, and the answer is 1
// either way.
int32_t CBattlePanel5::OnMouseWheel(uint32_t, int32_t, int32_t x, int32_t y) {
    if (HitTest(x, y) >= 0) SetHandled(true);
    return 1;
}
