/*
 * Shows the quests of a zone beside its map, either for reading or, in transit mode, for choosing
 * the exit to leave by. Build creates the fixed panels once and then calls ShowZone, which refills
 * the map, exit markers, quest rows and zone text and can run again for another zone. Figures, hit
 * regions, textures and surfaces are addressed by creation order: the fixed ones first, then the
 * exit markers, then the crosses of the shown quest. Selecting a quest passes through
 * DrawQuestList and ShowQuestDetails, and the latter replaces the crosses. Init has to run before
 * Build, and Close puts back the render state Build changed.
 */
#include "screens/quest_log_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/string_helpers.h"
#include "core/text_manager.h"
#include "gfx/d3d_device.h"
#include "platform/d3d/d3d_device.h"
#include "platform/device_context.h"
#include "platform/paths.h"
#include "platform/window_messages.h"
#include "screens/battle_panel_parts.h"
#include "screens/phrase_script.h"
#include "screens/screen_services.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "ui/scroll_text.h"

namespace {

constexpr float kQuestScale = 100.0f;
constexpr uint32_t kQuestAlphaRefState = 24;
constexpr int32_t kQuestRows = 5;
constexpr int32_t kObjectivesAction = 4;
constexpr float kMapCentreX = 580.0f;
constexpr float kMapCentreY = 190.0f;
constexpr float kQuestHalfTurn = 3.14159265358979f;

std::string QuestLower(const std::string& text) { return platform::ToLowerAscii(text); }

// Quest variables read "q.zone.quest", three parts; those of a sub-objective carry a fourth.
// Callers tell them apart by the number of parts.
CStringArray QuestSplitDots(const std::string& name) {
    CStringArray parts;
    SplitString(name, parts, '.');
    return parts;
}

std::string QuestFirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// Colours of the details text: the text control's colour mark and a blank.
std::string Colour(uint8_t r, uint8_t g, uint8_t b) { return ColourCode(r, g, b) + " "; }

// Red goes in the low byte, so Rgb(255, 179, 49) gives 0x31B3FF. This is the order the surfaces'
// DrawText calls here are given.
uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

} // namespace

// Sorts by falling order, with unknown quests (null) ahead of the known ones: orders 2, null, 5
// come out as null, 5, 2. Two nulls compare as equal, which keeps this a valid ordering for the
// sort.
bool QuestOrderLess(const SQuestLogQuest* a, const SQuestLogQuest* b) {
    if (!a) return b != nullptr;
    return b && a->order > b->order;
}

// A function static, so the choice outlives the screen and is shared by all its instances; the
// next log opens on the same quest if its zone has it.
std::string& CQuestLogScreen::LastSelectedQuest() {
    static std::string last;
    return last;
}

CQuestLogScreen::CQuestLogScreen(CInterface3D* owner, IScreenServices& services, IQuestLogWorld& world)
    : CScreen(owner), m_services(services), m_world(world) {}

bool CQuestLogScreen::Draw(CD3DVisualizator* renderer) {
    // The panels' dark backgrounds are made after the zone's picture.
    if (renderer) ApplyInterfaceRenderStates(renderer->GetDevice());
    // The child controls, the details text and the scroll bar, are drawn after the panels so that
    // they end up on top of them.
    battle_panels::DrawFarthestFirst(*this, renderer);
    for (const auto& child : GetChildren())
        if (child->IsVisible()) child->Draw(renderer);
    return true;
}

CQuestLogScreen::~CQuestLogScreen() = default;

// Only stores the arguments. Build reads them to choose the buttons, the tips and the zone to
// show, so a later call would not change a screen already built.
void CQuestLogScreen::Init(const std::string& zone, const TransitList& transit, bool transitMode, bool zoneListMode) {
    m_zone = zone;
    m_transitList = transit;
    m_transit = transitMode;
    m_zoneList = zoneListMode;
}

// The order of creation is a contract: the numbers at the line ends are the figure indexes used in
// the rest of the class. There are 21 fixed figures (0-20) and 9 fixed regions (0-8), and ShowZone
// adds the exits' own after them. Anything inserted here shifts those indexes, and kFixedFigures
// and kFixedRegions have to agree with the counts.
void CQuestLogScreen::Build() {
    SetRect(0, 0, 800, 600);
    if (CD3DDevice* device = m_interface->GetDevice())
        if (auto* d3d = device->GetD3DDevice()) {
            // The old value is read before it is overwritten, because Close restores it from
            // m_savedAlphaRef.
            d3d->GetRenderState(kQuestAlphaRefState, &m_savedAlphaRef);
            d3d->SetRenderState(kQuestAlphaRefState, 1);
        }
    m_text = new ScrollText(m_interface, std::string(), 60, 190, 384, 510, 10.0f);
    AddChild(m_text);
    m_scrollBar = new CScrollBar(m_interface, 60, 30, 384, 150, 3.0f, 0, 1.0f);
    AddChild(m_scrollBar);
    // ShowZone keeps the first two textures and drops the rest. Number 1 serves both the state
    // icons and the crosses on the map, so these two have to be added first and in this order.
    AddTexture("saveload", 3);
    AddTexture("cross", 3);
    // Surface 0 takes the quest rows and surface 1 the zone's title and description.
    AddSurface(new CI3DSurface(m_interface, 50, 20, 390, 160, CI3DSurface::kColorKeyed, true));
    AddSurface(new CI3DSurface(m_interface, 410, 380, 750, 520, CI3DSurface::kColorKeyed, true));
    AddSurface(new CI3DSurface(m_interface, 280, 540, 520, 580, CI3DSurface::kColorKeyed, true));

    const auto rect = [&](float l, float t, float r, float b, float depth, int32_t u0, int32_t v0, int32_t u1,
                          int32_t v1) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) figure->CreateRect(depth, kQuestScale, l, t, r, b, u0, v0, u1, v1);
        return figure;
    };
    // A plain filled box: the texture is removed so that only the colour shows.
    const auto flat = [&](float l, float t, float r, float b, float depth) {
        CI3DFigure* figure = rect(l, t, r, b, depth, 0, 0, 0, 0);
        if (figure) {
            figure->SetTexture(nullptr);
            figure->SetColor(0xA0000000);
        }
        return figure;
    };
    const auto border = [&](float l, float t, float r, float b) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) figure->CreateBorder(3.0f, kQuestScale, l, t, r, b, 5.0f, 2, 254, 180, 249);
        return figure;
    };
    // With two buttons they sit evenly around the middle of the 800 wide screen: 163-237 and
    // 563-637 have their centres at 200 and 600. A single button is centred at 400.
    const float okLeft = m_transit ? 163.0f : 363.0f;
    rect(okLeft, 536, okLeft + 74, 584, 3, 81, 2, 155, 50);                       // 0
    CI3DFigure* cancel = rect(563, 536, 637, 584, 3, 160, 2, 234, 50);            // 1
    // Hidden rather than left out, so that the figures after it keep their numbers.
    if (cancel && !m_transit) cancel->SetVisible(false);
    if (CI3DFigure* bar = flat(60, 30, 370, 54, 3)) {                              // 2
        bar->SetColor(0xC8A06800);
        bar->SetVisible(false);
    }
    // Only a placeholder size; ShowZone reshapes this figure to the proportions of the zone.
    rect(430, 40, 730, 340, 10, 0, 0, 256, 256);                                   // 3
    if (CI3DFigure* box = flat(285, 541, 515, 579, 3)) box->SetVisible(false);     // 4
    if (CI3DFigure* frame = border(280, 536, 520, 584)) frame->SetVisible(false);  // 5
    flat(50, 20, 390, 160, 15);                                                    // 6-9
    flat(50, 180, 390, 520, 15);
    flat(410, 20, 750, 360, 15);
    flat(410, 380, 750, 520, 15);
    border(45, 15, 395, 165);                                                      // 10-13
    border(45, 175, 395, 525);
    border(405, 15, 755, 365);
    border(405, 375, 755, 525);
    if (CI3DFigure* arrow = rect(414, 384, 443, 404, 3, 2, 114, 31, 134)) arrow->SetVisible(false);   // 14
    if (CI3DFigure* arrow = rect(717, 384, 746, 404, 3, 33, 114, 62, 134)) arrow->SetVisible(false);  // 15
    // One state icon per row, 24 pixels apart like the rows' hit regions and text: row 2 starts at
    // y = 31 + 48 = 79.
    for (int32_t k = 0; k < kQuestRows; ++k) {                                          // 16-20
        const float y = 31.0f + 24.0f * k;
        if (CI3DFigure* icon = rect(62, y, 79, y + 22, 2.8f, 4, 164, 72, 252)) {
            if (GetTextures().size() > 1) icon->SetTexture(GetTextures()[1]);
            icon->SetVisible(false);
        }
    }

    // A tip of 0 leaves the region without one.
    const auto region = [&](int32_t l, int32_t t, int32_t r, int32_t b, int32_t tip) {
        CHitRegion* hit = AddHitRegion();
        hit->SetRect(l, t, r, b);
        if (tip) hit->SetTip(tip, 1, 0);
        return hit;
    };
    region(static_cast<int32_t>(okLeft), 536, static_cast<int32_t>(okLeft) + 74, 584, m_transit ? 80100 : 80102);
    // The region exists outside transit too, which keeps the numbers of those after it;
    // OnLButtonDown ignores it there.
    region(563, 536, 637, 584, m_transit ? 80101 : 0);
    region(414, 384, 443, 404, 0);
    region(717, 384, 746, 404, 0);
    for (int32_t k = 0; k < kQuestRows; ++k) region(60, 30 + 24 * k, 360, 54 + 24 * k, 80111);

    // One zone only. ShowZone sets m_closed when the zone is unknown, and the tutorial must not
    // come up over a screen that is closing.
    if (!m_zoneList) {
        ShowZone(m_zone);
        if (!m_closed) m_interface->ShowTutorial(false);
        return;
    }
    // The given zone has to be known because its island limits the list in single player.
    SQuestLogZone given;
    if (!m_world.FindZone(m_zone, given)) {
        m_closed = true;
        m_interface->CloseScreen(0);
        return;
    }
    const std::string& lastNoted = m_interface->LastQuest();
    std::string preferred;
    for (const auto& [name, value] : m_world.SelectVars("q.")) {
        const CStringArray parts = QuestSplitDots(name);
        if (parts.size() != 3) continue;
        // Checked before the value test below, so the zone of the last noted quest is remembered
        // even when that quest no longer has the value 1.
        if (!lastNoted.empty() && QuestLower(parts[2]) == QuestLower(lastNoted)) preferred = parts[1];
        if (value != 1.0f) continue;
        SQuestLogZone zone;
        if (!m_world.FindZone(parts[1], zone)) continue;
        // In single player only zones on the given zone's island are offered; in multiplayer the
        // island does not matter.
        if (!m_world.IsMultiplayer() && QuestLower(zone.island) != QuestLower(given.island)) continue;
        // A zone with several such quests is entered once.
        if (std::find(m_zones.begin(), m_zones.end(), parts[1]) == m_zones.end()) m_zones.push_back(parts[1]);
    }
    // With no quest at 1, the last noted quest's zone is shown alone. It has not been looked up
    // yet; ShowZone does that and closes the screen if it is unknown.
    if (m_zones.empty() && !preferred.empty()) m_zones.push_back(preferred);
    if (m_zones.empty()) {
        m_closed = true;
        m_interface->CloseScreen(0);
        return;
    }
    m_zoneIndex = 0;
    for (size_t i = 0; i < m_zones.size(); ++i)
        if (!preferred.empty() && QuestLower(m_zones[i]) == QuestLower(preferred)) m_zoneIndex = static_cast<int32_t>(i);
    // The arrows are of use from two zones on. With one zone they stay hidden, and OnLButtonDown
    // ignores their regions.
    if (m_zones.size() >= 2) {
        GetFigures()[14]->SetVisible(true);
        GetFigures()[15]->SetVisible(true);
        GetHitRegions()[2]->SetTip(80200, 1, 0);
        GetHitRegions()[3]->SetTip(80201, 1, 0);
    }
    ShowZone(m_zones[static_cast<size_t>(m_zoneIndex)]);
    if (!m_closed) m_interface->ShowTutorial(false);
}

void CQuestLogScreen::Close() {
    if (CD3DDevice* device = m_interface->GetDevice())
        if (auto* d3d = device->GetD3DDevice()) d3d->SetRenderState(kQuestAlphaRefState, m_savedAlphaRef);
}

// Removes from the end, so the indexes of the figures and regions that stay do not move.
void CQuestLogScreen::DropAfter(size_t figures, size_t regions) {
    while (GetFigures().size() > figures) RemoveFigure(GetFigures().back());
    while (GetHitRegions().size() > regions) RemoveHitRegion(static_cast<int32_t>(GetHitRegions().size()) - 1);
}

// Rebuilds all that depends on the zone. The old markers and crosses go first, since the new
// markers are found by counting from kFixedFigures. The exits come before the quests, because
// selecting a quest cuts back to the marker counts taken after the exits.
void CQuestLogScreen::ShowZone(const std::string& name) {
    m_zone = name;
    while (GetTextures().size() > 2) RemoveTexture(GetTextures().back());
    DropAfter(kFixedFigures, kFixedRegions);
    m_places.clear();
    SQuestLogZone zone;
    if (!m_world.FindZone(name, zone)) {
        m_closed = true;
        m_interface->CloseScreen(0);
        return;
    }
    CTexture* picture = AddTexture(zone.picture, 3);
    // A size of 0 is raised to 1, which keeps the divisions below defined.
    const float w = static_cast<float>(std::max(zone.width, 1));
    const float h = static_cast<float>(std::max(zone.height, 1));
    const float e = std::max(w, h);
    // The longer side fills 300 pixels and the shorter shrinks in proportion. A zone of 4 x 2
    // covers x 430-730 and y 115-265, and its texture part is u 0-256, v 128-256: the used part of
    // the square picture lies at the bottom left.
    if (CI3DFigure* map = GetFigures()[3]) {
        map->CreateRect(10.0f, kQuestScale, kMapCentreX - 150.0f * w / e, kMapCentreY - 150.0f * h / e,
                        kMapCentreX + 150.0f * w / e, kMapCentreY + 150.0f * h / e, 0,
                        static_cast<int32_t>(256.0f * (1.0f - h / e)), static_cast<int32_t>(256.0f * w / e), 256);
        map->SetTexture(picture);
    }
    GetFigures()[4]->SetVisible(false);
    GetFigures()[5]->SetVisible(false);

    m_exits.clear();
    m_selectedExit = -1;
    // Exits and quest places are in world units, 32 to one unit of zone size.
    const float worldW = w * 32.0f, worldH = h * 32.0f, worldE = e * 32.0f;
    float best = 0.0f;
    for (size_t i = 0; i < zone.exits.size(); ++i) {
        const SQuestLogZone::Exit& exit = zone.exits[i];
        // Skipped exits make positions in m_exits differ from those in the zone, so record.index
        // keeps the zone's own number for the transit list and for Travel.
        if (QuestLower(exit.target) == "none") continue;
        SExit record;
        record.index = static_cast<int32_t>(i);
        record.centreX = exit.centreX;
        record.centreY = exit.centreY;
        // World y grows upwards and screen y downwards, hence the subtraction in the second line.
        // In a 4 x 2 zone (128 x 64 world units) an exit at (128, 32) lands at x = 64 * 300 / 128
        // + 580 = 730, y = 190, the middle of the map's right edge.
        record.markerX = (exit.centreX - worldW / 2) * 300.0f / worldE + kMapCentreX;
        record.markerY = kMapCentreY - (exit.centreY - worldH / 2) * 300.0f / worldE;
        if (m_transit) {
            for (const auto& [index, hours] : m_transitList)
                if (index == record.index) {
                    record.available = true;
                    record.hours = hours;
                }
            // The exit with the fewest hours is preselected, the first one on a tie. Its index is
            // the present size of m_exits, as the record is appended at the end of this pass.
            if (record.available && (m_selectedExit < 0 || record.hours < best)) {
                m_selectedExit = static_cast<int32_t>(m_exits.size());
                best = record.hours;
            }
        } else {
            record.available = m_world.GetVar("z." + exit.target) != 1.0f;
        }
        const float x = record.markerX, y = record.markerY;
        CI3DFigure* marker = AddFigure(std::string());
        if (marker) {
            marker->CreateTriangle(5.0f, kQuestScale, x, y, x - 10, y + 20, x + 10, y + 20, 240, 226, 227, 254, 253, 254);
            m_baseScale = 1.0f;
        }
        // Offsets are taken as shares of each side, so a long zone does not favour its long axis.
        // At (112, 48) in a 128 x 64 world, dx is 0.375 and dy 0.25, so the exit counts as one on
        // the side. Equal shares count as top or bottom.
        const float dx = (exit.centreX - worldW / 2) / worldW;
        const float dy = (exit.centreY - worldH / 2) / worldH;
        int32_t ox = 0, oy = 0;
        float turn = 0.0f;
        if (std::fabs(dy) >= std::fabs(dx)) {
            turn = dy > 0 ? kQuestHalfTurn : 0.0f;
            oy = dy > 0 ? -10 : 10;
        } else {
            turn = dx > 0 ? -kQuestHalfTurn / 2 : kQuestHalfTurn / 2;
            ox = dx > 0 ? 10 : -10;
        }
        if (marker && turn != 0.0f)
            marker->LocalOrientation() = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), turn);
        CHitRegion* hit = AddHitRegion();
        // The 30 pixel box is moved 10 pixels from the tip towards the arrow's body. An unturned
        // arrow spans y to y + 20 and its box y - 5 to y + 25.
        hit->SetRect(static_cast<int32_t>(x) - 15 + ox, static_cast<int32_t>(y) - 15 + oy,
                     static_cast<int32_t>(x) + 15 + ox, static_cast<int32_t>(y) + 15 + oy);
        hit->SetTip(80110, 1, 0);
        m_exits.push_back(record);
    }
    // Marks where the exits end. Whatever is added later belongs to the shown quest and is dropped
    // when another is selected.
    m_markerFigures = GetFigures().size();
    m_markerRegions = GetHitRegions().size();
    SelectExit(m_selectedExit);
    // No exit can be reached, so the OK button disappears. Its region still takes clicks, and
    // Travel returns at once on the index -1.
    if (m_transit && m_selectedExit < 0) {
        GetFigures()[0]->SetVisible(false);
        GetHitRegions()[0]->SetTip(0, 1, 0);
    }

    m_quests.clear();
    std::vector<std::pair<std::string, SQuestLogQuest>> records;
    std::vector<bool> known;
    for (const auto& [var, value] : m_world.SelectVars("q." + name)) {
        const CStringArray parts = QuestSplitDots(var);
        // A value of 0 leaves the quest out, and names with a fourth part belong to
        // sub-objectives.
        if (value == 0.0f || parts.size() != 3) continue;
        SQuestLogQuest quest;
        known.push_back(m_world.FindQuest(parts[2], quest));
        records.emplace_back(parts[2], quest);
    }
    // Indexes are sorted instead of the records, so that known[i] keeps matching records[i]. The
    // records no longer grow here, which keeps the pointers handed to QuestOrderLess valid; equal
    // quests stay in the order SelectVars gave.
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return QuestOrderLess(known[a] ? &records[a].second : nullptr, known[b] ? &records[b].second : nullptr);
    });
    for (size_t i : order) m_quests.push_back(records[i].first);

    std::string& last = LastSelectedQuest();
    // The last selected quest is looked for first; in the zone list, when none has been selected
    // yet, the interface's last noted quest takes its place. If this zone does not have it, the
    // first row is selected.
    const std::string wanted = m_zoneList && last.empty() ? m_interface->LastQuest() : last;
    m_selected = m_quests.empty() ? -1 : 0;
    for (size_t i = 0; i < m_quests.size(); ++i)
        if (QuestLower(m_quests[i]) == QuestLower(wanted)) m_selected = static_cast<int32_t>(i);
    if (m_selected >= 0)
        last = m_quests[static_cast<size_t>(m_selected)];
    else
        last.clear();
    // Forces ShowQuestDetails to run even if the new zone's selection has the same index as the
    // old one.
    m_shown = -1;
    const auto count = static_cast<int32_t>(m_quests.size());
    // The range is the highest first row: 7 quests give 2, so rows 2-6 are the last view. Up to
    // five quests need no scrolling.
    m_scrollBar->SetRange(count < 6 ? 0 : count - kQuestRows);
    m_scrollBar->SetPosition(0);
    m_firstRow = 0;
    // ClampSelection returns at once on an empty list, so the old rows and text are cleared here.
    if (m_quests.empty()) {
        DrawQuestList();
        m_details.clear();
        m_text->SetText(m_details);
    }
    ClampSelection();

    CI3DSurface* surface = GetSurfaces()[1].get();
    std::string text;
    if (m_world.GetText("zone " + name, text)) {
        // The first line of the zone's text is its title, the second its description.
        CTextManager reader;
        reader.OpenText(text.data(), static_cast<int32_t>(text.size()));
        std::string title, description;
        reader.ReadLine(title, true);
        reader.ReadLine(description, true);
        CI3DSurfaceDC dc{*surface};
        surface->Clear();
        surface->DrawText(title, {0, 5, 340, 25}, 1, Rgb(255, 179, 49), platform::DT_CENTER, true);
        surface->DrawText(description, {10, 25, 330, 140}, 1, Rgb(228, 215, 167),
                          platform::DT_CENTER | platform::DT_WORDBREAK, true);
    }
}

// Sets the look of each marker from scratch, so it serves both a first selection and a change. An
// index of -1 leaves none selected.
void CQuestLogScreen::SelectExit(int32_t index) {
    m_selectedExit = index;
    const auto& figures = GetFigures();
    for (size_t i = 0; i < m_exits.size() && kFixedFigures + i < figures.size(); ++i) {
        CI3DFigure* marker = figures[kFixedFigures + i];
        const bool selected = static_cast<int32_t>(i) == index;
        // Scaled from the base and not from the present size; otherwise repeated selections would
        // make the marker grow.
        marker->SetScale(selected ? 1.2f * m_baseScale : m_baseScale);
        // Markers that are neither selected nor available show another part of the texture, an
        // eighth of its height away.
        marker->SetTextureOffsets(0.0f, selected || m_exits[i].available ? 0.0f : -0.125f);
    }
    // At time 0 both cosines are at their peak, so a newly selected marker starts at full
    // brightness.
    m_pulse = 0.0f;
    figures[4]->SetVisible(false);
    figures[5]->SetVisible(false);
}

// Brings the selection into range and scrolls no further than needed to show it. With 8 quests and
// rows 0-4 in view, Page Down from quest 0 selects 5 and makes row 1 the first.
void CQuestLogScreen::ClampSelection() {
    if (m_quests.empty()) return;
    const auto count = static_cast<int32_t>(m_quests.size());
    m_selected = std::clamp(m_selected, 0, count - 1);
    if (m_selected >= m_firstRow + kQuestRows) m_firstRow = m_selected - (kQuestRows - 1);
    if (m_selected < m_firstRow) m_firstRow = m_selected;
    m_scrollBar->SetPosition(m_firstRow);
    DrawQuestList();
    ShowQuestDetails();
}

void CQuestLogScreen::DrawQuestList() {
    const auto& figures = GetFigures();
    figures[2]->SetVisible(false);
    CI3DSurface* surface = GetSurfaces()[0].get();
    CI3DSurfaceDC dc{*surface};
    surface->Clear();
    // All icons are hidden first, because the loop below stops at the end of the list and would
    // leave old ones in the unused rows.
    for (int32_t k = 0; k < kQuestRows; ++k) figures[16 + static_cast<size_t>(k)]->SetVisible(false);
    for (int32_t k = 0; k < kQuestRows; ++k) {
        const size_t i = static_cast<size_t>(m_firstRow + k);
        if (i >= m_quests.size()) break;
        CI3DFigure* icon = figures[16 + static_cast<size_t>(k)];
        std::string text;
        // The label is the first line of the quest's text, or the bare quest name when it has no
        // text.
        const std::string row = m_world.GetText("quest " + m_quests[i], text) ? QuestFirstLine(text) : m_quests[i];
        const auto state = static_cast<int32_t>(m_world.GetVar("q." + m_zone + "." + m_quests[i]));
        icon->SetVisible(state == 2 || state == 3);
        // The offset is one icon width, 68 of 256: state 3 shows u 4-72 and state 2 the part next
        // to it, 72-140.
        icon->SetTextureOffsets(state == 2 ? 68.0f / 256.0f : 0.0f, 0.0f);
        // Positions are relative to the surface, whose corner is at (50, 20): row 0 starts at (86,
        // 33) on the screen, just right of its icon.
        surface->DrawText(row, {36, 13 + 24 * k, 320, 34 + 24 * k}, 1, Rgb(228, 215, 167), 0, true);
        if (static_cast<int32_t>(i) == m_selected) {
            // The position is the bar's centre: it was built as 60-370 by 30-54, which gives (215,
            // 42) for row 0.
            figures[2]->SetScreenPosition(215.0f, 42.0f + 24.0f * k, 3.0f);
            figures[2]->SetVisible(true);
        }
    }
}

void CQuestLogScreen::ShowQuestDetails() {
    // Redrawing the same quest would rebuild its text and crosses for nothing. ShowZone resets
    // m_shown to get past this test.
    if (m_selected == m_shown) return;
    m_shown = m_selected;
    m_details.clear();
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_quests.size())) {
        m_text->SetText(m_details);
        return;
    }
    const std::string& quest = m_quests[static_cast<size_t>(m_selected)];
    LastSelectedQuest() = quest;
    std::string text;
    if (m_world.GetText("quest " + quest, text)) {
        CTextManager reader;
        reader.OpenText(text.data(), static_cast<int32_t>(text.size()));
        std::string title;
        reader.ReadLine(title, true);
        m_details = Colour(228, 215, 167) + title + "\n ";
        SQuestLogQuest record;
        if (m_world.FindQuest(quest, record)) {
            m_details += Colour(255, 255, 255);
            char line[160];
            // Rewards appear only when above 0 and are cut to whole numbers: 12.9 shows as 12, and
            // 0.5 as 0.
            if (record.experience > 0.0f) {
                std::snprintf(line, sizeof line, "%d\n ", static_cast<int32_t>(record.experience));
                m_details += m_world.GetString("obj_cost_exp") + " " + line;
            }
            if (record.money > 0.0f) {
                std::snprintf(line, sizeof line, "%d\n ", static_cast<int32_t>(record.money));
                m_details += m_world.GetString("obj_cost_money") + " " + line;
            }
        }
        while (reader.FindRecord(nullptr)) {
            CStringArray words;
            reader.ReadWords(words, true);
            // The next "#quest" record begins another quest, so reading ends there.
            if (words.empty() || words[0] == "#quest") break;
            if (words.size() < 2 || words[0] != "#subobj") continue;
            const auto value = static_cast<int32_t>(m_world.GetVar("q." + m_zone + "." + quest + "." + words[1]));
            // A sub-objective at 0 is not listed. Other values show its heading and description,
            // with 2 adding the completed word and 3 the failed one.
            if (value == 0) continue;
            std::string heading, description;
            reader.ReadLine(heading, true);
            reader.ReadLine(description, true);
            m_details += Colour(255, 179, 49) + heading + " ";
            if (value == 2) m_details += Colour(116, 220, 1) + m_world.GetString("obj_completed");
            if (value == 3) m_details += Colour(255, 96, 72) + m_world.GetString("obj_failed");
            m_details += "\n \n " + Colour(228, 215, 167) + description + "\n \n ";
        }
    }
    m_text->SetText(m_details);

    // Takes away the crosses of the quest shown before; the exit markers lie below these counts
    // and stay.
    DropAfter(m_markerFigures, m_markerRegions);
    LoadQuestPlaces(quest);
    SQuestLogZone zone;
    if (!m_world.FindZone(m_zone, zone)) return;
    // The same mapping as for the exits in ShowZone. The two have to change together, or the
    // crosses would drift against the markers.
    const float worldW = static_cast<float>(std::max(zone.width, 1)) * 32.0f;
    const float worldH = static_cast<float>(std::max(zone.height, 1)) * 32.0f;
    const float worldE = std::max(worldW, worldH);
    for (const auto& [px, py] : m_places) {
        const float x = (px - worldW / 2) * 300.0f / worldE + kMapCentreX;
        const float y = kMapCentreY - (py - worldH / 2) * 300.0f / worldE;
        if (CI3DFigure* cross = AddFigure(std::string())) {
            cross->CreateRect(5.0f, kQuestScale, x - 10, y - 10, x + 10, y + 10, 0, 0, 128, 128);
            if (GetTextures().size() > 1) cross->SetTexture(GetTextures()[1]);
            cross->SetTint(1.0f, 0.0f, 0.0f);
        }
        // These regions follow those of the exits, so a click on one matches no case in
        // OnLButtonDown; they are there for the tip.
        CHitRegion* hit = AddHitRegion();
        hit->SetRect(static_cast<int32_t>(x) - 10, static_cast<int32_t>(y) - 10, static_cast<int32_t>(x) + 10,
                     static_cast<int32_t>(y) + 10);
        hit->SetTip(80112, 1, 0);
    }
}

// Fills m_places with world positions, from the quest's record in multiplayer and from the
// "map.txt" text in single player. A quest found in neither leaves the list empty, and no crosses
// are drawn.
void CQuestLogScreen::LoadQuestPlaces(const std::string& quest) {
    m_places.clear();
    std::vector<float> values;
    if (m_world.IsMultiplayer()) {
        SQuestLogQuest record;
        if (m_world.FindQuest(quest, record)) values = record.places;
    } else {
        std::string text;
        if (!m_world.GetText("map.txt", text)) return;
        CTextManager reader;
        reader.OpenText(text.data(), static_cast<int32_t>(text.size()));
        if (!reader.FindRecord(("#quest " + QuestLower(quest)).c_str())) return;
        // The coordinates are read two records after the quest's heading, so both steps are needed
        // before ReadWords.
        reader.NextRecord();
        reader.NextRecord();
        CStringArray words;
        reader.ReadWords(words, false);
        for (const std::string& word : words) values.push_back(ScriptFloat(word));
    }
    // Values pair up as x and y, and an odd one at the end is dropped: 5 values give 2 places.
    // Writing i + 1 < size also holds for an empty list, where size - 1 would wrap around.
    for (size_t i = 0; i + 1 < values.size(); i += 2) m_places.emplace_back(values[i], values[i + 1]);
}

void CQuestLogScreen::Update() { Advance(m_interface->GetFrameSeconds()); }

void CQuestLogScreen::Advance(float seconds) {
    CScreen::Update();
    int32_t position = 0;
    // Scrolling moves only the view. The selected quest and its details stay, even when its row
    // leaves the window.
    if (m_scrollBar && m_scrollBar->PollPosition(position)) {
        m_firstRow = position;
        DrawQuestList();
    }
    m_pulse += seconds;
    // Both levels are rounded down to steps of 1/255. The first swings between about 0.2 and 0.8;
    // the second between about 0.2 and 1 at twice the speed, so the selected marker stands out.
    const float a = std::trunc((std::cos(2.5f * m_pulse) * 0.3f + 0.5f) * 255.0f) / 255.0f;
    const float b = std::trunc((std::cos(5.0f * m_pulse) * 0.4f + 0.6f) * 255.0f) / 255.0f;
    const auto& figures = GetFigures();
    for (size_t i = 0; i < m_exits.size() && kFixedFigures + i < figures.size(); ++i) {
        const bool selected = static_cast<int32_t>(i) == m_selectedExit;
        const float level = selected ? b : a * (200.0f / 255.0f);
        figures[kFixedFigures + i]->SetTint(level, level, level);
    }
    // What follows the exit markers are the quest's crosses, which pulse in red in step with the
    // selected exit.
    for (size_t i = m_markerFigures; i < figures.size(); ++i) figures[i]->SetTint(b, 0.0f, 0.0f);
}

// Passes the hours of the way and then the zone's own exit number, not the marker's position. With
// no exit selected nothing happens.
void CQuestLogScreen::Travel() {
    if (m_selectedExit < 0 || m_selectedExit >= static_cast<int32_t>(m_exits.size())) return;
    const SExit& exit = m_exits[static_cast<size_t>(m_selectedExit)];
    m_world.AdvanceGameTime(exit.hours);
    m_world.Travel(m_zone, exit.index);
}

void CQuestLogScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnLButtonDown(keys, x, y);
    // The base class gets the click first; one it has handled must not also act on the regions.
    if (IsHandled()) return;
    const int32_t region = HitTest(x, y);
    if (region == 0) {
        m_interface->PlaySound("buttons\\tutorial\\ok.wav", false);
        if (m_transit)
            Travel();
        else
            m_interface->CloseScreen(0);
    } else if (region == 1) {
        if (!m_transit) return;
        m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        m_interface->CloseScreen(0);
    } else if ((region == 2 || region == 3) && m_zoneList && m_zones.size() >= 2) {
        const auto count = static_cast<int32_t>(m_zones.size());
        // Adding count - 1 steps back without a negative remainder: from zone 0 of 3, (0 + 2) % 3
        // gives 2, the last one.
        m_zoneIndex = (m_zoneIndex + (region == 2 ? count - 1 : 1)) % count;
        ShowZone(m_zones[static_cast<size_t>(m_zoneIndex)]);
    } else if (region >= 4 && region < 4 + kQuestRows) {
        const int32_t i = m_firstRow + region - 4;
        // With fewer than five quests the lower rows are empty but their regions still react.
        if (i >= static_cast<int32_t>(m_quests.size())) return;
        m_interface->PlaySound("buttons\\objectives\\select.wav", false);
        m_selected = i;
        // A clicked row is already in view, so the list needs no scrolling through ClampSelection.
        DrawQuestList();
        ShowQuestDetails();
    } else if (region >= kFixedRegions && region < kFixedRegions + static_cast<int32_t>(m_exits.size())) {
        const int32_t exit = region - kFixedRegions;
        // Exits can be chosen only in transit and only if reachable; other markers just answer
        // with the cancel sound.
        if (m_transit && m_exits[static_cast<size_t>(exit)].available) {
            m_interface->PlaySound("buttons\\objectives\\enter.wav", false);
            SelectExit(exit);
        } else {
            m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        }
    }
}

// The step may leave the list, since ClampSelection pulls it back: from the last of 8 quests, 7 +
// 5 = 12 becomes 7 again. An empty list only gives the sound.
void CQuestLogScreen::Key(int32_t delta) {
    m_interface->PlaySound("buttons\\objectives\\select.wav", false);
    if (!m_quests.empty()) m_selected += delta;
    ClampSelection();
    SetHandled(true);
}

void CQuestLogScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    if (IsHandled()) return;
    switch (key) {
    case platform::VK_RETURN: {
        m_interface->PlaySound("buttons\\tutorial\\ok.wav", false);
        if (m_transit)
            Travel();
        else
            m_interface->CloseScreen(0);
        SetHandled(true);
        return;
    }
    case platform::VK_ESCAPE:
        m_interface->PlaySound(m_transit ? "buttons\\messbox\\cancel.wav" : "buttons\\tutorial\\ok.wav", false);
        m_interface->CloseScreen(0);
        SetHandled(true);
        return;
    case platform::VK_PRIOR:
        Key(-kQuestRows);
        return;
    case platform::VK_NEXT:
        Key(kQuestRows);
        return;
    case platform::VK_UP:
        Key(-1);
        return;
    case platform::VK_DOWN:
        Key(1);
        return;
    default:
        break;
    }
    // The key bound to the objectives action also closes the log, but not in transit, where
    // leaving takes OK, Cancel, Return or Escape. The mask keeps the low nine bits of flags, the
    // scan code and the extended-key bit of a Windows key message.
    if (!m_transit && m_interface->GetHost().GetKeyAction(flags & 0x1FF) == kObjectivesAction) {
        m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
        m_interface->CloseScreen(0);
    }
}
