/*
 * Runs a panel at the top of the battle screen that slides up out of view and shows either the
 * combat log or the carried items in one shared text view. Both texts are kept here whatever the
 * tab, and the view is refilled on a switch. Input and SelectTab only set the direction and the
 * sliding flag; Update moves the progress, derives the offset from it and has PlaceFigures shift
 * everything by that offset. Init must run first, since it creates the regions and figures the
 * rest works on.
 */
#include "screens/message_log.h"

#include <algorithm>

#include "screens/battle_panel_parts.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/interface3d.h"
#include "ui/scroll_text.h"

namespace {

constexpr const char* kLogSling = "buttons\\battle\\sling.wav";
constexpr const char* kLogClick = "buttons\\battle\\click.wav";
constexpr float kLogArrowDepth = 8.1060858f;

// These are indices into the hit regions, so they must follow the order in which Init adds them.
enum : int32_t { kRegionArrow = 0, kRegionLogTab = 1, kRegionItemsTab = 2, kRegionBox = 3 };

// Places the slide arrow: over the strip turned to point up while the panel
// is shown or showing, below the top edge pointing down while it is hidden
// or hiding (the arrow lies above its origin, pointing down at it).
void PlaceArrow(CI3DFigure* arrow, bool shown) {
    if (!arrow) return;
    arrow->SetScreenPosition(400.0f, shown ? -52.0f : 83.0f, kLogArrowDepth);
    battle_panels::Turn(arrow, shown ? kPi : 0.0f);
}

} // namespace

CBattlePanel1::CBattlePanel1(CInterface3D* owner, ScrollText* view) : CWidget(owner), m_view(view) {}

std::string CBattlePanel1::Text(const std::string& key) const { return LookUpText(m_interface, key); }

// Two parabolas that meet at one half, for a soft start and stop: 0.25 gives 0.125 and 0.75 gives
// 0.875. The ends 0 and 1 map to themselves, so the panel comes to rest exactly.
float CBattlePanel1::Ease(float p) { return p < 0.5f ? 2.0f * p * p : 1.0f - 2.0f * (1.0f - p) * (1.0f - p); }

void CBattlePanel1::Init(int32_t tab, bool hidden) {
    SetRect(180, 0, 620, 100);
    m_offset = hidden ? kTravel : 0;
    m_progress = hidden ? 1.0f : 0.0f;
    m_direction = hidden ? 1.0f : -1.0f;
    // Progress and direction already agree with the wanted state, so the first Update ends this
    // slide at once. It is needed to place the arrow for a hidden panel, which is set below as if
    // shown.
    m_sliding = true;
    m_tab = tab == 1 ? 1 : 0;

    ClearHitRegions();
    AddHitRegion()->SetRect(385, 0, 415, 20);
    GetHitRegions().back()->SetTip(10200, 0, 0);
    AddHitRegion()->SetRect(185, 0, 215, 20);
    GetHitRegions().back()->SetTip(10201, 0, kLogTabAction);
    AddHitRegion()->SetRect(215, 0, 245, 20);
    GetHitRegions().back()->SetTip(10202, 0, kItemsTabAction);
    // The whole panel overlaps the arrow and the tabs, so this region comes last. It lets clicks
    // beside them count as hits on the panel too.
    AddHitRegion()->SetRect(180, 0, 620, 100);

    ClearFigures();
    if ((m_background = AddFigure(std::string()))) {
        m_background->CreateRect(20, 100, 180, 20, 620, 95, 0, 0, 0, 0);
        m_background->SetTexture(nullptr);
        battle_panels::Tint(m_background, 0x50000000);
    }
    if ((m_strip = AddFigure(std::string()))) {
        m_strip->CreateRect(20, 100, 180, 0, 620, 20, 0, 0, 0, 0);
        m_strip->SetTexture(nullptr);
        battle_panels::Tint(m_strip, 0xB4000000);
    }
    if ((m_arrow = AddFigure("in25arrow"))) {
        m_arrow->SetScale(0.8f);
        // The arrow's picture lies at (57, 36) of the panel texture.
        m_arrow->SetTextureOffsets(57.0f / 256.0f, 36.0f / 256.0f);
        PlaceArrow(m_arrow, true);
    }
    if ((m_tabs[0] = AddFigure(std::string()))) m_tabs[0]->CreateRect(10, 80, 185, 0, 215, 20, 2, 128, 32, 148);
    if ((m_tabs[1] = AddFigure(std::string()))) m_tabs[1]->CreateRect(10, 80, 215, 0, 245, 20, 2, 150, 32, 170);
    if ((m_frame = AddFigure(std::string()))) m_frame->CreateBorder(18, 80, 180, -5, 620, 100, 5, 4, 55, 90, 60);
    RefreshView();
    PlaceFigures();
}

void CBattlePanel1::PlaceFigures() {
    // The positions are the centres of the rectangles made in Init, moved up by the offset: the
    // background from 20 to 95 is centred at 57.5.
    const float o = static_cast<float>(m_offset);
    if (m_background) m_background->SetScreenPosition(400.0f, 57.5f - o, 20.0f);
    if (m_strip) m_strip->SetScreenPosition(400.0f, 10.0f - o, 20.0f);
    if (m_tabs[0]) m_tabs[0]->SetScreenPosition(200.0f, 10.0f - o, 10.0f);
    if (m_tabs[1]) m_tabs[1]->SetScreenPosition(230.0f, 10.0f - o, 10.0f);
    if (m_frame) m_frame->SetScreenPosition(400.0f, 47.5f - o, 18.0f);
    if (m_view)
        m_view->Layout({kViewRect.left, kViewRect.top - m_offset, kViewRect.right, kViewRect.bottom - m_offset});
    const auto& regions = GetHitRegions();
    // Starts at 1 because the arrow's region stays put; it must remain in reach to bring a hidden
    // panel back. The others get the total offset each time, not a step.
    for (size_t i = 1; i < regions.size(); ++i) regions[i]->SetOffset(0, -m_offset);
}

void CBattlePanel1::SelectTab(int32_t tab) {
    // A positive direction means hidden or hiding, so the panel comes out with the wanted tab. If
    // it is shown, another tab only switches the text, and the same tab again hides the panel. A
    // call in mid-slide turns back from the current progress.
    if (m_direction > 0.0f) {
        m_tab = tab;
        m_direction = -1.0f;
        m_sliding = true;
    } else if (tab != m_tab) {
        m_tab = tab;
        RefreshView();
        return;
    } else {
        m_direction = 1.0f;
        m_sliding = true;
    }
    if (m_interface) m_interface->PlaySound(kLogSling, false);
    RefreshView();
}

void CBattlePanel1::RefreshView() {
    for (int32_t i = 0; i < 2; ++i)
        if (m_tabs[i]) {
            const float level = i == m_tab ? 1.0f : 0.5f;
            m_tabs[i]->SetTint(level, level, level);
        }
    if (!m_view) return;
    if (m_tab == 0) {
        m_view->SetText(m_logText);
        // The range belongs to the text just set, so it is read after SetText. The log opens at
        // its newest line, the items at their first.
        m_view->SetPosition(m_view->GetRange());
    } else {
        m_view->SetText(m_itemsText);
        m_view->SetPosition(0);
    }
}

void CBattlePanel1::AppendLog(const std::string& text) {
    // Stored even while the items are shown, so that the line is there when the log tab returns.
    m_logText += text;
    if (m_tab == 0 && m_view) m_view->AppendText(text);
}

void CBattlePanel1::ClearLog() {
    m_logText.clear();
    if (m_tab == 0 && m_view) m_view->SetText(std::string());
}

void CBattlePanel1::LogItem(const std::string& itemLine, bool crippled) {
    AppendLog(Text(crippled ? "combat_crippled" : "combat_picked_up") + " " + itemLine + "\n");
}

namespace {

// The text used as a format with one number; anything but one "%d" (or "%i")
// is filled by substitution of the number's digits.
std::string FormatAmount(const std::string& format, int32_t amount) {
    const std::string digits = std::to_string(amount);
    // Only the first match is replaced, and "%d" is preferred to "%i". Amount 50 turns "%d gold"
    // into "50 gold" and "Gold" into "Gold 50". Other percent signs stay as plain characters,
    // since the text is never given to printf.
    const size_t at = format.find("%d") != std::string::npos ? format.find("%d") : format.find("%i");
    if (at == std::string::npos) return format + " " + digits;
    return format.substr(0, at) + digits + format.substr(at + 2);
}

} // namespace

void CBattlePanel1::LogMoney(int32_t amount) {
    // Zero and negative amounts leave no line in the log.
    if (amount < 1) return;
    AppendLog(Text("combat_picked_up") + " " + FormatAmount(Text("format_money"), amount) + "\n");
}

void CBattlePanel1::RefreshItemsText(int32_t money, const std::vector<SCarriedItem>& items) {
    std::vector<SCarriedItem> kinds;
    for (const SCarriedItem& item : items) {
        // Items of one kind are merged into the first one found, which gives the name and the
        // place in the list. Counts 2 and 1 become one line ending in "(3)"; a total of 1 shows no
        // number. The merging works on copies, so the caller's items keep their counts.
        auto same = std::find_if(kinds.begin(), kinds.end(), [&](const SCarriedItem& k) { return k.kind == item.kind; });
        if (same != kinds.end())
            same->count += item.count;
        else
            kinds.push_back(item);
    }
    m_itemsText.clear();
    if (money > 0) m_itemsText += FormatAmount(Text("format_money"), money) + "\n";
    for (const SCarriedItem& kind : kinds) {
        m_itemsText += kind.name;
        if (kind.count > 1) m_itemsText += " (" + std::to_string(kind.count) + ")";
        m_itemsText += "\n";
    }
    if (m_tab == 1 && m_view) {
        m_view->SetText(m_itemsText);
        m_view->SetPosition(0);
    }
}

void CBattlePanel1::Update() {
    if (m_sliding) {
        const float seconds = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
        // Dividing by kSlideSeconds makes a full slide last that long at any frame rate. The clamp
        // yields exactly 0 or 1 at the ends, which the equality test below relies on to stop.
        m_progress = std::clamp(m_progress + seconds * m_direction / kSlideSeconds, 0.0f, 1.0f);
        m_offset = static_cast<int32_t>(Ease(m_progress) * static_cast<float>(kTravel));
        if (m_progress == 1.0f || m_progress == 0.0f) m_sliding = false;
        PlaceFigures();
        // The arrow points the way the panel will go.
        PlaceArrow(m_arrow, m_direction < 0.0f);
    }
    if (m_interface) {
        // Published on every update, sliding or not, so that readers of the slot see the current
        // state and tab.
        m_interface->PanelFlag(kRootSlot) = IsHidden() ? 1 : 0;
        m_interface->PanelValue(kRootSlot) = m_tab;
    }
}

bool CBattlePanel1::HitRegionAt(int32_t x, int32_t y, int32_t& region) const {
    region = HitTest(x, y);
    return region >= 0;
}

void CBattlePanel1::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    int32_t region;
    if (!HitRegionAt(x, y, region)) return;
    SetHandled(true);
    // A press anywhere on the panel arms the release; the region pressed is not remembered.
    m_captured = true;
}

void CBattlePanel1::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!m_captured) return;
    // Dropped before the hit test, so a release outside the panel cancels the click and is left
    // unhandled.
    m_captured = false;
    int32_t region;
    if (!HitRegionAt(x, y, region)) return;
    SetHandled(true);
    if (region == kRegionArrow) {
        if (m_interface) m_interface->PlaySound(kLogSling, false);
        m_sliding = true;
        // Reversing in mid-slide continues from the current progress, without a jump.
        m_direction = -m_direction;
    } else if (region == kRegionLogTab || region == kRegionItemsTab) {
        m_tab = region == kRegionLogTab ? 0 : 1;
        // Unlike SelectTab, a click on a tab never slides the panel. Clicking the current log tab
        // again scrolls to its end.
        RefreshView();
        if (m_interface) m_interface->PlaySound(kLogClick, false);
    }
}

void CBattlePanel1::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    int32_t region;
    // Marks moves over the panel as handled, even with no button down.
    if (HitRegionAt(x, y, region)) SetHandled(true);
}

int32_t CBattlePanel1::OnMouseWheel(uint32_t, int32_t, int32_t x, int32_t y) {
    int32_t region;
    if (HitRegionAt(x, y, region)) SetHandled(true);
    // The result is 1 on or off the panel; only the handled mark tells the two apart.
    return 1;
}
