/*
 * Lays out, draws and hit-tests the camp's middle square: two 4 x 4 grids for trade and repair,
 * and two constructors for spells and items. An Init call adds hit regions in a fixed order, and
 * the region numbers that follow from it are what HitTest and GetPulse speak in, so layout,
 * drawing and hit testing have to change together. The panels keep pointers to the working lists
 * and read them afresh on every draw and hit test, so a changed list shows at the next frame. Draw
 * places the item pictures and the panel's own figures, writes text through a surface while its DC
 * is held, and in the constructors ends with the pulsing frame. HitTest turns a point into an
 * entry plus a help code and changes no list.
 */
#include "screens/camp_trade_panels.h"

#include <algorithm>
#include <cmath>

#include "party/party.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "screens/camp_strips.h"
#include "screens/item_format.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr int32_t kTradeTextureKind = 3;
constexpr uint32_t kTradeTextColour = 0xA7D7E4;
// Must differ from the real price kinds passed to DrawCells (0, 1, 4, 5 and 8), since it switches
// the price text off.
constexpr int32_t kNoPrice = 9;
// Indexed by grid row, a larger value lying farther back. Row 0 has its background at 64, item
// picture at 48 and frame at 32; row 3 has 8, 6 and 4. The picture thus sits between the two, and
// the rows' depth ranges do not overlap.
constexpr float kBackgroundDepths[4] = {64, 32, 16, 8};
constexpr float kFrameDepths[4] = {32, 16, 8, 4};
// The texture rectangles of a quarter's four cells.
constexpr int32_t kQuarterCells[4][4] = {
    {28, 28, 128, 128}, {128, 28, 228, 128}, {28, 128, 128, 228}, {128, 128, 228, 228}};
// Screen squares of 200 pixels, left to right and then down, in the order of the texture suffixes
// 1 to 4.
constexpr float kQuarters[4][4] = {
    {200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};

// A null list reads as an empty one, so the panels can draw and hit-test before a list is set. The
// empty vector is static because a reference to it leaves the function.
const std::vector<CItem*>& Entries(const CParty* list) {
    static const std::vector<CItem*> kNone;
    return list ? list->Inventory() : kNone;
}

// The centre of a rune or material cell n (two columns of four, column by column).
void ColumnCell(int32_t n, float& x, float& y) {
    // Cell 5, for example, is column 1, row 1, with its centre at (550, 250). These centres must
    // match the rectangles of AddColumnRegions.
    x = 450.0f + 100.0f * float(n / 4);
    y = 150.0f + 100.0f * float(n % 4);
}

// Appends eight regions in the cell order of ColumnCell. Their numbers depend on how many regions
// the panel added before: 2 to 9 in the spell constructor, 3 to 10 in the item constructor.
void AddColumnRegions(CWidget& widget) {
    for (int32_t n = 0; n < 8; ++n) {
        const int32_t x = 400 + 100 * (n / 4), y = 100 + 100 * (n % 4);
        widget.AddHitRegion()->SetRect(x, y, x + 100, y + 100);
    }
}

// The four quads of a constructor's picture.
void AddConstructorQuads(CWidget& widget, const char* stem) {
    for (int32_t i = 0; i < 4; ++i) {
        CTexture* texture = widget.AddTexture(FormatString("%s%d", stem, i + 1), kTradeTextureKind);
        if (CI3DFigure* quad = widget.AddFigure(std::string())) {
            // Depth 7 puts the picture just behind the items, drawn at 6, and the invitation
            // frame, drawn at 3.
            quad->CreateRect(7.0f, 100.0f, kQuarters[i][0], kQuarters[i][1], kQuarters[i][2], kQuarters[i][3], 28, 28,
                             228, 228);
            quad->SetTexture(texture);
        }
    }
}

// Builds one hidden 80 x 80 frame that DrawPulse moves from region to region. The result may be
// null, which DrawPulse accepts.
CI3DFigure* AddInvitationFrame(CWidget& widget) {
    CI3DFigure* frame = widget.AddFigure(std::string());
    if (frame) {
        frame->CreateFrame(3.0f, 100.0f, 0, 0, 80, 80, 6.0f, 0, 0, 0, 0);
        frame->SetTexture(nullptr);
        frame->SetVisible(false);
    }
    return frame;
}

// Draws the invitation frame on each region's rectangle.
void DrawPulse(CWidget& widget, CD3DVisualizator* renderer, CI3DFigure* frame, const SConstructorPulse& pulse,
               float clock) {
    // One figure serves all the lit regions: it is shown, moved and drawn once for each, then
    // hidden again so that it stays invisible outside this call.
    if (!frame || pulse.regions.empty()) return;
    const uint32_t colour = ConstructorPulseColour(clock, pulse.blue);
    // The tint takes red, green and blue as fractions of 255; alpha reaches the figure only
    // through the packed colour below.
    frame->SetTint(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                   float(colour & 0xFF) / 255.0f);
    frame->SetColor(colour);
    frame->SetVisible(true);
    for (int32_t region : pulse.regions) {
        // A region number without a hit region is skipped instead of indexing past the list.
        if (region < 0 || size_t(region) >= widget.GetHitRegions().size()) continue;
        const platform::Rect& r = widget.GetHitRegions()[size_t(region)]->GetRect();
        // The frame is placed by its centre: the region (200, 250)-(300, 350) puts it at (250,
        // 300).
        frame->SetScreenPosition(float(r.left + r.right) / 2.0f, float(r.top + r.bottom) / 2.0f, 3.0f);
        frame->Draw(renderer);
    }
    frame->SetVisible(false);
}

} // namespace

// One pulse lasts 2 pi / 5, about 1.26 seconds. At clock 0, t is 1 and yellow gives 0xF0A0A000,
// blue 0xF00000A0; half a pulse later t is 0 and both meet in the dim grey 0x82505050.
uint32_t ConstructorPulseColour(float clock, bool blue) {
    const float t = (std::cos(5.0f * clock) + 1.0f) / 2.0f;
    // Clamping keeps a channel within its eight bits, so the shifts below cannot spill into the
    // neighbouring channel.
    const auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v), 0, 255)); };
    const float base = 80.0f * (1.0f - t), lit = base + 160.0f * t;
    const uint32_t alpha = channel(130.0f * (1.0f - t) + 240.0f * t);
    const uint32_t red = channel(blue ? base : lit), green = red, blueChannel = channel(blue ? lit : base);
    return (alpha << 24) | (red << 16) | (green << 8) | blueChannel;
}

// ---------------------------------------------------------------- trade and repair grids

void CGridPanel::BuildGrid(const char* textureStem) {
    // The region, background and frame of a cell are made in one pass, row by row, so region n is
    // also the cell n that DrawCells computes.
    SetRect(200, 100, 600, 500);
    CTexture* textures[4];
    for (int32_t q = 0; q < 4; ++q)
        textures[q] = AddTexture(FormatString("%s%d", textureStem, q + 1), kTradeTextureKind);
    for (int32_t n = 0; n < 16; ++n) {
        const int32_t column = n % 4, row = n / 4;
        const float left = 200.0f + 100.0f * float(column), top = 100.0f + 100.0f * float(row);
        AddHitRegion()->SetRect(int32_t(left), int32_t(top), int32_t(left) + 100, int32_t(top) + 100);
        // Each texture spans 2 x 2 cells. Cell 6 is column 2, row 1: quarter 1, the texture with
        // suffix 2, and within it the lower left cell, index 2 of kQuarterCells.
        const int32_t quarter = (row / 2) * 2 + column / 2;
        const int32_t* cell = kQuarterCells[(row % 2) * 2 + column % 2];
        if (CI3DFigure* back = AddFigure(std::string())) {
            back->CreateRect(kBackgroundDepths[row], 100.0f, left, top, left + 100, top + 100, cell[0], cell[1],
                             cell[2], cell[3]);
            back->SetTexture(textures[quarter]);
        }
        if (CI3DFigure* frame = AddFigure(std::string())) {
            frame->CreateFrame(kFrameDepths[row], 100.0f, left, top, left + 100, top + 100, 15.0f, cell[0], cell[1],
                               cell[2], cell[3]);
            frame->SetTexture(textures[quarter]);
        }
    }
    // The surface covers the whole grid with its own origin at the top left, which is why text
    // positions in DrawCells start at 15 and not at 215 and 115.
    m_surface = AddSurface(new CI3DSurface(m_interface, {200, 100, 600, 500}, CI3DSurface::kColorKeyed));
}

// The caller must have taken the surface's DC for the texts to appear; without it the pictures are
// still drawn. Entries past maxCells are not shown.
void CGridPanel::DrawCells(CD3DVisualizator* renderer, const std::vector<CItem*>& entries, int32_t firstCell,
                           int32_t maxCells, int32_t priceKind) {
    for (int32_t k = 0; k < maxCells && size_t(k) < entries.size(); ++k) {
        CItem* entry = entries[size_t(k)];
        // With firstCell 8, entry 1 lands in cell 9: column 1, row 2, picture centre (350, 350),
        // depth 12.
        const int32_t n = firstCell + k, column = n % 4, row = n / 4;
        if (m_screen)
            m_screen->DrawItemPicture(
                renderer, SPictureRequest::Cell(entry, 250.0f + 100.0f * float(column), 150.0f + 100.0f * float(row),
                                                6.0f * float(1 << (3 - row)), m_panelCode));
        if (!m_surface || !m_surface->HasDC()) continue;
        // The count goes along the top of the cell and the price along the bottom; a single item
        // gets no number.
        if (entry->GetCount() >= 2)
            m_surface->DrawText(FormatString("%d", entry->GetCount()),
                                {15 + 100 * column, 15 + 100 * row, 85 + 100 * column, 35 + 100 * row}, 1, kTradeTextColour,
                                2, true);
        if (priceKind != kNoPrice && m_screen)
            m_surface->DrawText(FormatString("%d", m_screen->GetPrice(entry, priceKind)),
                                {15 + 100 * column, 65 + 100 * row, 85 + 100 * column, 85 + 100 * row}, 1, kTradeTextColour,
                                1, true);
    }
}

// The price kinds are set even when noPrices is true, so the getters still answer; only the
// drawing is suppressed. The lists are kept by pointer and must outlive their use here.
void CTradePanel::Init(CParty* buy, CParty* sell, bool spells, bool noPrices) {
    BuildGrid("trade");
    m_buy = buy;
    m_sell = sell;
    m_spells = spells;
    m_noPrices = noPrices;
    m_buyKind = spells ? 0 : 4;
    m_sellKind = spells ? 1 : 5;
}

bool CTradePanel::Draw(CD3DVisualizator* renderer) {
    // The mask is a local object, so it stays in force until Draw returns.
    CDepthMask mask(m_interface, {{200, 100, 600, 500}});
    DrawOwn(renderer);
    // When no DC can be had, clearing, texts and release are all skipped, while the pictures still
    // appear.
    const bool dc = m_surface && m_surface->GetDC();
    // Wipes the texts of the previous frame, which would otherwise remain under changed counts and
    // prices.
    if (dc) m_surface->Clear();
    // The buy list fills the upper two rows, cells 0 to 7, and the sell list the lower two, cells
    // 8 to 15.
    DrawCells(renderer, Entries(m_buy), 0, 8, m_noPrices ? kNoPrice : m_buyKind);
    DrawCells(renderer, Entries(m_sell), 8, 8, m_noPrices ? kNoPrice : m_sellKind);
    if (dc) m_surface->ReleaseDC();
    return true;
}

CItem* CTradePanel::HitTest(int32_t x, int32_t y, int32_t& helpCode) {
    helpCode = 0;
    if (!IsVisible()) return nullptr;
    const int32_t n = CWidget::HitTest(x, y);
    if (n < 0 || n >= 16) return nullptr;
    const bool buying = n < 8;
    // The help code depends on the half of the grid alone, so an empty cell still has help
    // although the returned item is null.
    helpCode = m_noPrices ? (buying ? 28 : 29) : m_spells ? (buying ? 17 : 18) : (buying ? 11 : 12);
    const std::vector<CItem*>& list = Entries(buying ? m_buy : m_sell);
    // Cells 8 and up count from the start of the sell list: region 10 is its entry 2.
    const size_t index = size_t(buying ? n : n - 8);
    return index < list.size() ? list[index] : nullptr;
}

void CRepairPanel::Init(CParty* list) {
    m_panelCode = kPanelRepair;
    BuildGrid("repair");
    m_list = list;
}

bool CRepairPanel::Draw(CD3DVisualizator* renderer) {
    CDepthMask mask(m_interface, {{200, 100, 600, 500}});
    const bool dc = m_surface && m_surface->GetDC();
    if (dc) m_surface->Clear();
    // One list takes all sixteen cells, priced with kind 8.
    DrawCells(renderer, Entries(m_list), 0, 16, 8);
    if (dc) m_surface->ReleaseDC();
    DrawOwn(renderer);
    return true;
}

CItem* CRepairPanel::HitTest(int32_t x, int32_t y, int32_t& helpCode) {
    helpCode = 0;
    if (!IsVisible()) return nullptr;
    const int32_t n = CWidget::HitTest(x, y);
    if (n < 0 || n >= 16) return nullptr;
    // Set before the list is looked at, so empty cells give the same help as filled ones.
    helpCode = 25;
    const std::vector<CItem*>& list = Entries(m_list);
    return size_t(n) < list.size() ? list[size_t(n)] : nullptr;
}

// ---------------------------------------------------------------- spell constructor

void CSpellConstrPanel::Init(CParty* list) {
    // The order of the regions below is a contract with HitTest and GetPulse: 0 is the spell, 1
    // the prototype, 2 to 9 the runes, 10 and 11 the two lines of needs.
    m_panelCode = kPanelSpellConstructor;
    SetRect(200, 100, 600, 500);
    AddConstructorQuads(*this, "constrspell");
    AddHitRegion()->SetRect(200, 250, 300, 350);
    AddHitRegion()->SetRect(300, 250, 400, 350);
    AddColumnRegions(*this);
    AddHitRegion()->SetRect(200, 450, 400, 470);
    AddHitRegion()->SetRect(200, 470, 400, 490);
    m_frame = AddInvitationFrame(*this);
    m_labels[0] = LookUpText(m_interface, "infoitem_35");
    m_labels[1] = LookUpText(m_interface, "infoitem_36");
    // Covers exactly the two need lines, each 20 pixels high, so the text in Draw uses rows 0 to
    // 20 and 20 to 40.
    m_surface = AddSurface(new CI3DSurface(m_interface, {200, 450, 400, 490}, CI3DSurface::kColorKeyed));
    m_clock = 0.0f;
    m_list = list;
}

SConstructorPulse CSpellConstrPanel::GetPulse() const {
    SConstructorPulse pulse;
    const std::vector<CItem*>& list = Entries(m_list);
    // A spell in the list ends the invitation, whatever else lies there.
    if (std::any_of(list.begin(), list.end(), IsSpellItem)) return pulse;
    if (std::any_of(list.begin(), list.end(), IsPrototypeInstruction)) {
        pulse.blue = true;
        // With a prototype present all eight rune cells light up, including those already filled.
        for (int32_t r = 2; r <= 9; ++r)
            pulse.regions.push_back(r);
    } else {
        // With neither a spell nor a prototype, both of their cells are lit in yellow.
        pulse.regions = {0, 1};
    }
    return pulse;
}

bool CSpellConstrPanel::Draw(CD3DVisualizator* renderer) {
    int32_t runes = 0, skill = 0, school = 0;
    float power = 0.0f, ownPower = 0.0f;
    const CSpellPrototype* prototype = nullptr;
    const CSpellDatabase& spells = GetSpellDatabase();
    for (CItem* item : Entries(m_list)) {
        float x = 0.0f, y = 0.0f;
        const auto* loot = dynamic_cast<const CItemLoot*>(item);
        // An entry that is not loot, or that has a negative index, looks up record 0.
        const size_t index = loot ? size_t(std::max(0, loot->GetReferencedIndex())) : 0;
        if (IsSpellItem(item)) {
            x = 250;
            y = 300;
        } else if (IsPrototypeInstruction(item)) {
            x = 350;
            y = 300;
            // An unknown prototype adds nothing and leaves the pointer null, so only the bare
            // labels are shown below.
            if ((prototype = spells.Prototypes().GetAt(index))) {
                skill += prototype->baseLevel;
                power += prototype->baseCost;
                ownPower = prototype->baseCost;
                school = prototype->school;
            }
        } else if (IsModifierInstruction(item)) {
            // Runes take cells in list order whether or not their record is found; HitTest counts
            // them the same way.
            ColumnCell(runes++, x, y);
            if (const CRuneRecord* rune = spells.Runes().GetAt(index)) {
                skill += rune->level;
                power += rune->cost;
            }
        } else {
            continue;
        }
        if (m_screen) m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(item, x, y, 6.0f, m_panelCode));
    }
    m_needs.clear();
    if (prototype) {
        // Both bests stay 0 without a screen. Each line reads label, party's best, then the needed
        // total in brackets.
        int32_t bestSkill = 0, bestPower = 0;
        if (m_screen) m_screen->GetPartyBest(school, bestSkill, bestPower);
        m_needs.push_back(FormatString("%s %d (%d)", m_labels[0].c_str(), bestSkill, skill));
        // The shown need never drops below the prototype's own cost: if that is 20 and the runes
        // bring the sum to 15, the line says 20. The fraction is cut off.
        m_needs.push_back(FormatString("%s %d (%d)", m_labels[1].c_str(), bestPower,
                                       static_cast<int32_t>(std::max(power, ownPower))));
    } else {
        // Either branch leaves two entries, which the drawing below indexes without a check.
        m_needs = {m_labels[0], m_labels[1]};
    }
    if (m_surface && m_surface->GetDC()) {
        m_surface->Clear();
        m_surface->DrawText(m_needs[0], {10, 0, 200, 20}, 1, kTradeTextColour, 0, true);
        m_surface->DrawText(m_needs[1], {10, 20, 200, 40}, 1, kTradeTextColour, 0, true);
        m_surface->ReleaseDC();
    }
    DrawOwn(renderer);
    // The clock moves only when the panel is drawn, by the length of the frame, so the pulse does
    // not depend on the frame rate.
    m_clock += m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    DrawPulse(*this, renderer, m_frame, GetPulse(), m_clock);
    return true;
}

CItem* CSpellConstrPanel::HitTest(int32_t x, int32_t y, int32_t& helpCode) {
    helpCode = 0;
    if (!IsVisible()) return nullptr;
    const int32_t region = CWidget::HitTest(x, y);
    const std::vector<CItem*>& list = Entries(m_list);
    // Returns the match that follows skip earlier ones. The counter falls only on a match, so
    // region 4, with skip 2, finds the third rune however other entries are mixed in.
    const auto first = [&](bool (*test)(const CItem*), int32_t skip) -> CItem* {
        for (CItem* item : list)
            if (test(item) && skip-- == 0) return item;
        return nullptr;
    };
    switch (region) {
        case 0: helpCode = 19; return first(IsSpellItem, 0);
        case 1: helpCode = 20; return first(IsPrototypeInstruction, 0);
        // The need lines carry help but stand for no item.
        case 10: helpCode = 26; return nullptr;
        case 11: helpCode = 27; return nullptr;
        default:
            if (region >= 2 && region <= 9) {
                helpCode = 21;
                return first(IsModifierInstruction, region - 2);
            }
            return nullptr;
    }
}

// ---------------------------------------------------------------- item constructor

void CItemConstrPanel::Init(CParty* list) {
    // Region order used by HitTest and GetPulse: 0 the finished piece, 1 the shape, 2 the spell, 3
    // to 10 the materials.
    m_panelCode = kPanelItemConstructor;
    SetRect(200, 100, 600, 500);
    AddConstructorQuads(*this, "constritem");
    AddHitRegion()->SetRect(200, 250, 300, 350);
    AddHitRegion()->SetRect(300, 200, 400, 300);
    AddHitRegion()->SetRect(300, 300, 400, 400);
    AddColumnRegions(*this);
    m_frame = AddInvitationFrame(*this);
    m_clock = 0.0f;
    m_list = list;
}

// Repeats the item's pointer for each unit and stops at eight, the number of cells. A stack of 3
// followed by a single item gives four entries, the first three equal; a count of 0 still gives
// one.
std::vector<CItem*> CItemConstrPanel::MaterialUnits() const {
    std::vector<CItem*> units;
    for (CItem* item : Entries(m_list))
        if (IsMaterialItem(item))
            for (int32_t i = 0; i < std::max(1, item->GetCount()) && units.size() < 8; ++i)
                units.push_back(item);
    return units;
}

SConstructorPulse CItemConstrPanel::GetPulse() const {
    SConstructorPulse pulse;
    const std::vector<CItem*>& list = Entries(m_list);
    // Unlike the spell cell's own invitation further down, this test stops the pulse once a spell
    // or a finished piece is in the list.
    if (std::any_of(list.begin(), list.end(), IsWeaponArmorOrWand) ||
        std::any_of(list.begin(), list.end(), IsSpellItem))
        return pulse;
    const auto shape = std::find_if(list.begin(), list.end(), IsShapeInstruction);
    if (shape == list.end()) {
        pulse.regions = {0, 1};
        return pulse;
    }
    const CItemPrototype* prototype = GetShapePrototype(*shape);
    // A shape without a known prototype has no material amount to ask for, so nothing is lit.
    if (!prototype) return pulse;
    const int32_t present = static_cast<int32_t>(MaterialUnits().size());
    // The minimum is taken while the amount is unsigned, so a huge value becomes 8 and cannot turn
    // negative in the cast.
    const int32_t needed = static_cast<int32_t>(std::min<uint32_t>(prototype->materialAmount, 8));
    // Lights the missing units only. With 2 present and 4 needed, i runs over 3 and 4 and gives
    // regions 5 and 6, the third and fourth material cells.
    for (int32_t i = present + 1; i <= needed; ++i)
        pulse.regions.push_back(2 + i);
    // Enough material is there, so the invitation moves to the spell cell, in blue.
    if (pulse.regions.empty()) {
        pulse.regions.push_back(2);
        pulse.blue = true;
    }
    return pulse;
}

bool CItemConstrPanel::Draw(CD3DVisualizator* renderer) {
    DrawOwn(renderer);
    int32_t units = 0;
    for (CItem* item : Entries(m_list)) {
        if (!m_screen) break;
        if (IsWeaponArmorOrWand(item)) {
            // A 70-pixel square around the picture's centre; the mask ends with this branch and
            // does not touch the next item.
            CDepthMask mask(m_interface, {{215, 265, 285, 335}});
            m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(item, 250, 300, 6.0f, m_panelCode));
        } else if (IsShapeInstruction(item)) {
            CDepthMask mask(m_interface, {{315, 215, 385, 285}});
            m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(item, 350, 250, 6.0f, m_panelCode));
        } else if (IsSpellItem(item)) {
            m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(item, 350, 350, 6.0f, m_panelCode));
        } else if (IsMaterialItem(item)) {
            // Follows the same unit rule as MaterialUnits. The two must agree, or a click on a
            // material picture would return another item.
            for (int32_t i = 0; i < std::max(1, item->GetCount()) && units < 8; ++i) {
                float x = 0.0f, y = 0.0f;
                ColumnCell(units++, x, y);
                m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(item, x, y, 6.0f, m_panelCode));
            }
        }
    }
    m_clock += m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    DrawPulse(*this, renderer, m_frame, GetPulse(), m_clock);
    return true;
}

CItem* CItemConstrPanel::HitTest(int32_t x, int32_t y, int32_t& helpCode) {
    helpCode = 0;
    if (!IsVisible()) return nullptr;
    const int32_t region = CWidget::HitTest(x, y);
    const std::vector<CItem*>& list = Entries(m_list);
    const auto first = [&](bool (*test)(const CItem*)) -> CItem* {
        const auto it = std::find_if(list.begin(), list.end(), test);
        return it == list.end() ? nullptr : *it;
    };
    switch (region) {
        case 0: helpCode = 13; return first(IsWeaponArmorOrWand);
        case 1: helpCode = 14; return first(IsShapeInstruction);
        case 2: helpCode = 16; return first(IsSpellItem);
        default:
            if (region >= 3 && region <= 10) {
                helpCode = 15;
                // Region 3 is unit 0. The cells of one stack return the same item, since its
                // pointer is repeated.
                const std::vector<CItem*> units = MaterialUnits();
                return size_t(region - 3) < units.size() ? units[size_t(region - 3)] : nullptr;
            }
            return nullptr;
    }
}
