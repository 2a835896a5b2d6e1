/*
 * Lays out, scrolls and draws rows of 100-wide cells, and turns clicks on them back into items,
 * spells or hero names. In the strips, input handlers only change the position, the distance still
 * to scroll or the category; Step then moves the position, has the subclass recount its entries
 * and clamps to that count. Drawing and EntryAt both read the resulting position, so picture and
 * click agree. The slot panels keep no item list and ask the screen for the current member when
 * they need one. Init comes first in each panel, because it creates the hit regions in the order
 * their numbers rely on.
 */
#include "screens/camp_strips.h"

#include <algorithm>
#include <cmath>

#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "party/party.h"
#include "platform/render_lock.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "screens/item_format.h"
#include "screens/screen_services.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr int32_t kStripTextureKind = 3;
constexpr uint32_t kStripTextColour = 0xA7D7E4;
constexpr uint32_t kMarkColour = 0xFF8B8B37u;
constexpr uint32_t kCentre = 1;
constexpr uint32_t kStripRight = 2;
// Horizontal texture offset of a lit arrow end.
constexpr float kLitOffset = 0.1953125f;
// Vertical texture offsets of the category icon rows by scheme.
constexpr float kSchemeOffsets[3] = {0.65625f, 0.328125f, 0.0f};
// The first tip number of each scheme; category button i gets this number plus i, so scheme 1 uses
// 21200 to 21205.
constexpr int32_t kSchemeTips[3] = {21100, 21200, 21000};

void TintFromColour(CI3DFigure* figure, uint32_t argb) {
    figure->SetColor(argb);
}

// Coordinates are in the 800 x 600 layout, and u and v are texture positions. The result is null
// when AddFigure gives no figure, so users of the stored pointers test them first.
CI3DFigure* MakeRect(CWidget& widget, float z, float l, float t, float r, float b, int u0, int v0, int u1, int v1) {
    CI3DFigure* f = widget.AddFigure(std::string());
    if (f) f->CreateRect(z, 100.0f, l, t, r, b, u0, v0, u1, v1);
    return f;
}

CI3DFigure* MakeFrame(CWidget& widget, float z, float l, float t, float r, float b, int u0, int v0, int u1, int v1) {
    CI3DFigure* f = widget.AddFigure(std::string());
    if (f) f->CreateFrame(z, 100.0f, l, t, r, b, 15.0f, u0, v0, u1, v1);
    return f;
}

// A mark starts hidden at the origin with a 100 x 100 size, the size of one cell. The Draw methods
// move it by its centre and decide each time whether it shows.
CI3DFigure* MakeMark(CWidget& widget, float z) {
    CI3DFigure* f = MakeFrame(widget, z, 0, 0, 100, 100, 0, 0, 0, 0);
    if (f) {
        TintFromColour(f, kMarkColour);
        f->SetTexture(nullptr);
        f->SetVisible(false);
    }
    return f;
}

// Moves a frame (placed by its centre) so that its centre lies at a layout point.
void CentreAt(CI3DFigure* figure, float x, float y, float z) {
    if (figure) figure->SetScreenPosition(x, y, z);
}

// Compares pointers, not contents. A null item gives -1 even if the list holds a null entry, and
// the callers store that -1 as "nothing marked".
int32_t IndexIn(const std::vector<CItem*>& list, const CItem* item) {
    const auto it = std::find(list.begin(), list.end(), item);
    return item && it != list.end() ? static_cast<int32_t>(it - list.begin()) : -1;
}

} // namespace

// The order is a contract: an entry's index is the armour piece's GetPrototypeValue, its hit
// region is 8 plus the index, and the clip rectangles in CCampSlotsPanel::Draw follow the same
// order. Reordering one means reordering the others.
const SArmorPlace kArmorPlaces[7] = {{"hl", 250, 150}, {"pl", 250, 300}, {"lg", 250, 450}, {"sh", 550, 150},
                                     {"pt", 550, 350}, {"bt", 550, 450}, {"gl", 550, 250}};

// ---------------------------------------------------------------- depth mask

CDepthMask::CDepthMask(CInterface3D* owner, std::initializer_list<platform::Rect> areas) : m_interface(owner) {
    CD3DVisualizator* renderer = owner ? owner->GetRenderer() : nullptr;
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    // The cleared depth buffer forgets what was drawn before: what the mask
    // holds lies over it, whatever the depths say.
    FlushFigureQueue();
    if (!device || !device->GetD3DDevice()) return;
    using namespace platform::d3d;
    // Batched geometry has to reach the device before the clear, or it would be tested against the
    // mask's depths instead of those it was queued under.
    device->FlushBatch();
    // Direct3D rejects a stencil clear on a depth format without stencil bits, so the flag is
    // added only when the format has them.
    const uint32_t flags = CLEAR_ZBUFFER | (device->GetZBufferFormat().stencilMask ? uint32_t{CLEAR_STENCIL} : 0u);
    std::vector<ClearRect> rects;
    for (const platform::Rect& area : areas) {
        // Callers give layout units, while Clear works in render target pixels.
        const platform::Rect r = owner->ScaleRect(area);
        rects.push_back({r.left, r.top, r.right, r.bottom});
    }
    platform::RenderLockGuard lock;
    // The order matters: depth 0 everywhere first makes later pictures fail the depth test, then
    // depth 1 reopens just the rectangles. Swapped, the full clear would close the rectangles
    // again.
    device->GetD3DDevice()->Clear(0, nullptr, flags, 0, 0.0f, 0);
    device->GetD3DDevice()->Clear(static_cast<uint32_t>(rects.size()), rects.data(), flags, 0, 1.0f, 0);
}

// Masks do not nest, because the end of an inner one opens the whole screen and so ends the outer
// one's clipping too. The object's scope must therefore enclose just the pictures to be clipped.
CDepthMask::~CDepthMask() {
    // So does what is drawn after it over what it holds.
    FlushFigureQueue();
    CD3DVisualizator* renderer = m_interface ? m_interface->GetRenderer() : nullptr;
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (!device || !device->GetD3DDevice()) return;
    using namespace platform::d3d;
    // What was drawn under the mask must be sent while the mask's depths are still in place; after
    // the clear below it would spill outside the rectangles.
    device->FlushBatch();
    const uint32_t flags = CLEAR_ZBUFFER | (device->GetZBufferFormat().stencilMask ? uint32_t{CLEAR_STENCIL} : 0u);
    platform::RenderLockGuard lock;
    device->GetD3DDevice()->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

// ---------------------------------------------------------------- strips

void CCampModePanel::InitStrip(bool top, const std::string& texture) {
    AddTexture(texture, kStripTextureKind);
    m_y = top ? 0 : 500;
    // Smaller depths lie nearer the viewer. All layers are multiples of this value: buttons 0.6,
    // end caps 0.8, mark 0.9, frames 1, pictures 1.5 and backgrounds 2. The bottom strip's 4 puts
    // its frames at 4, in front of the top strip's at 8.
    m_depth = top ? 8.0f : 4.0f;
    const float y = static_cast<float>(m_y), d = m_depth;
    SetRect(0, m_y, 800, m_y + 100);
    // Region numbers come from the order of these calls and must match the enum: 0 and 1 are the
    // arrows, 2 to 4 the left category buttons, 5 to 7 the right ones, and 8 the item area.
    AddHitRegion()->SetRect(30, m_y + 35, 50, m_y + 65);
    AddHitRegion()->SetRect(750, m_y + 35, 770, m_y + 65);
    for (int32_t i = 0; i < 3; ++i)
        AddHitRegion()->SetRect(0, m_y + 5 + 30 * i, 30, m_y + 35 + 30 * i);
    for (int32_t i = 0; i < 3; ++i)
        AddHitRegion()->SetRect(770, m_y + 5 + 30 * i, 800, m_y + 35 + 30 * i);
    AddHitRegion()->SetRect(50, m_y, 750, m_y + 100);

    // Both end caps use the same texture columns, 142 to 192; the left one swaps its u values to
    // mirror the picture. They lie in front of the frames and so cover cells that slide past x 50
    // or 750.
    m_leftEnd = MakeRect(*this, 0.8f * d, 0, y, 50, y + 100, 192, 14, 142, 114);
    m_rightEnd = MakeRect(*this, 0.8f * d, 750, y, 800, y + 100, 142, 14, 192, 114);
    for (int32_t i = 0; i < 3; ++i)
        m_buttons[size_t(i)] =
            MakeRect(*this, 0.6f * d, 0, y + 5 + 30 * i, 30, y + 35 + 30 * i, 2, 130 + 42 * i, 42, 170 + 42 * i);
    for (int32_t i = 0; i < 3; ++i)
        m_buttons[size_t(3 + i)] =
            MakeRect(*this, 0.6f * d, 770, y + 5 + 30 * i, 800, y + 35 + 30 * i, 44, 130 + 42 * i, 84, 170 + 42 * i);
    m_mark = MakeMark(*this, 0.9f * d);
    if ((m_backgrounds = AddFigure(std::string())))
        m_backgrounds->CreateGrid(2.0f * d, 100.0f, 50, y, 850, y + 100, 14, 14, 114, 114, 8, 1);
    for (int32_t k = 0; k < 8; ++k)
        m_frames[size_t(k)] =
            MakeFrame(*this, d, 50.0f + 100.0f * float(k), y, 150.0f + 100.0f * float(k), y + 100, 14, 14, 114, 114);
    // Positions and pending movement are zeroed before SelectCategory, which otherwise would save
    // a leftover scroll target into the old category's position.
    m_positions.fill(0.0f);
    m_pending = m_velocity = m_timer = 0.0f;
    m_held = 0;
    m_categoriesEnabled = true;
    SelectCategory(5);
}

void CCampModePanel::SetArrowTips(int32_t left, int32_t right) {
    // Does nothing until InitStrip has made the two arrow regions.
    if (GetHitRegions().size() > 1) {
        GetHitRegions()[0]->SetTip(left, 0, 0);
        GetHitRegions()[1]->SetTip(right, 0, 0);
    }
}

// Out of range numbers are ignored, which keeps m_category a valid index into the six positions.
void CCampModePanel::SelectCategory(int32_t n) {
    if (n < 0 || n > 5) return;
    // A scroll still under way is completed at once for the category being left: position 2.25
    // with 0.75 pending is saved as 3. The saved value may lie past the end; Step clamps it when
    // the category is current again.
    float& old = m_positions[size_t(m_category)];
    old = std::trunc(old + m_pending);
    m_category = n;
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]) {
            const float c = static_cast<int32_t>(i) == n ? 1.0f : 0.5f;
            m_buttons[i]->SetTint(c, c, c);
        }
    m_pending = m_velocity = m_timer = 0.0f;
}

// Positions and pending distance are counted in cells. Input adds whole cells to m_pending, and
// this method transfers them to the position bit by bit, so position plus pending stays the target
// until a clamp ends the movement.
void CCampModePanel::Step(float dt) {
    float& p = m_positions[size_t(m_category)];
    if (m_held != 0) {
        int32_t steps = 0;
        // A zero timer means the arrow was just pressed, so the first cell is added at once. The
        // 0.001 marks the press as seen; after that one more cell follows for each 0.1 seconds
        // held, several at once on a slow frame.
        if (m_timer == 0.0f) {
            m_timer = 0.001f;
            steps = 1;
        } else {
            m_timer += dt;
            while (m_timer >= 0.1f) {
                m_timer -= 0.1f;
                ++steps;
            }
        }
        m_pending += m_held == 1 ? -float(steps) : float(steps);
    }
    // The test on dt also guards the divisions by dt below. With dt 0 nothing moves, but the
    // recount and the clamps still run.
    if (m_pending != 0.0f && dt > 0.0f) {
        if (std::fabs(m_pending) > 0.5f) {
            const float sign = m_pending > 0.0f ? 1.0f : -1.0f;
            // Far from the target the speed grows by 15 cells per second squared up to
            // kMaxVelocity. With 1 cell pending, speed 0 and dt 0.1 it becomes 1.5, which moves
            // the strip 0.15 cells and leaves 0.85.
            const float unlimited = std::clamp(m_velocity + sign * 15.0f * dt, -kMaxVelocity, kMaxVelocity);
            // The speed that would leave exactly half a cell after this frame. When it is the
            // smaller one, averaging it with the unlimited speed softens the change into the
            // braking stage.
            const float limit = m_pending > 0.0f ? (m_pending - 0.5f) / dt : (m_pending + 0.5f) / dt;
            const float limited = std::fabs(limit) < std::fabs(unlimited) ? limit : unlimited;
            m_velocity = (limited + unlimited) / 2.0f;
        } else {
            // Within half a cell the speed follows the square root of the distance, which is an
            // even braking of 4 cells per second squared: 2 cells per second at 0.5 left, 0.4 at
            // 0.02 left.
            m_velocity = m_pending > 0.0f ? 4.0f * std::sqrt(m_pending / 2.0f) : -4.0f * std::sqrt(-m_pending / 2.0f);
        }
        float step = m_velocity * dt;
        // The step never exceeds what is left, so the strip cannot overshoot and swing back.
        if (std::fabs(step) > std::fabs(m_pending)) step = m_pending;
        p += step;
        m_pending -= step;
        const float whole = std::trunc(p);
        // Near the end the position is snapped to the whole cell, as the braking speed fades
        // towards zero and rounding would leave values like 3.995. Both tests are needed: a
        // position may pass a whole number while much distance is still pending.
        const bool small = std::fabs(m_pending) < 0.02f;
        if (p - whole < 0.01f && small) {
            p = whole;
            m_pending = 0.0f;
        } else if (p - whole > 0.99f && small) {
            p = whole + 1.0f;
            m_pending = 0.0f;
        }
    }
    if (m_pending == 0.0f) m_velocity = 0.0f;
    // The count must be fresh before the clamps, since the list or category may have changed since
    // the last frame.
    CountShown();
    // The upper limit is applied first and the lower one second. Three entries give an upper limit
    // of -4, which the second test raises to 0, so short lists stay at the left edge.
    if (p > float(m_shownCount - kVisibleCells)) {
        p = float(m_shownCount - kVisibleCells);
        m_pending = m_velocity = 0.0f;
    }
    if (p < 0.0f) {
        p = 0.0f;
        m_pending = m_velocity = 0.0f;
    }
}

void CCampModePanel::Update() { Step(m_interface ? m_interface->GetFrameSeconds() : 0.0f); }

void CCampModePanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    const int32_t region = HitTest(x, y);
    const bool shift = m_interface && m_interface->IsShiftDown();
    float& p = m_positions[size_t(m_category)];
    if (region == kLeftArrow || region == kRightArrow) {
        if (shift) {
            // With Shift the strip jumps to an end. The large number stands for "past the last
            // entry", and the next Step cuts it to the real limit.
            p = region == kLeftArrow ? 0.0f : 1000000.0f;
            m_pending = m_velocity = 0.0f;
        } else {
            if (m_interface) m_interface->PlaySound("buttons\\camp\\scroll.wav", false);
            // Just records the held arrow, as region number plus 1 so that 0 can mean none; Step
            // does the scrolling.
            m_held = region == kLeftArrow ? 1 : 2;
        }
    } else if (region >= kFirstCategory && region < kItemArea && m_categoriesEnabled) {
        if (m_interface) m_interface->PlaySound("buttons\\camp\\mode.wav", false);
        SelectCategory(region - kFirstCategory);
    }
    // A hit on one of the regions uses up the click, even a category button while categories are
    // disabled.
    if (region >= 0) SetHandled(true);
}

// Drops the whole cells queued while the arrow was held, so the strip stops soon after release.
// Only whole numbers are taken off or added, which keeps the target on a cell border: 2.75 pending
// becomes 0.75, and 2.25 becomes 0.25 and then 1.25, leaving at least half a cell to brake in.
void CCampModePanel::ReleaseArrow() {
    if (m_held == 0) return;
    if (m_pending < 0.0f) {
        float f = m_pending - std::trunc(m_pending);
        if (f > -0.5f) f -= 1.0f;
        m_pending = f;
    } else if (m_pending > 0.0f) {
        float f = m_pending - std::trunc(m_pending);
        if (f < 0.5f) f += 1.0f;
        m_pending = f;
    }
    m_held = 0;
    m_timer = 0.0f;
}

void CCampModePanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    (void)x;
    (void)y;
    ReleaseArrow();
}

void CCampModePanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    // m_held - 1 is the held arrow's region, so moving off that arrow ends the scrolling just as
    // releasing the button does.
    if (m_held != 0 && HitTest(x, y) != m_held - 1) ReleaseArrow();
}

int32_t CCampModePanel::OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) {
    (void)keys;
    if (HitTest(x, y) != kItemArea) return 0;
    // One wheel notch is 120. The integer division keeps the pending distance in whole cells, so
    // 240 adds 2 and a delta below 120 adds nothing.
    m_pending += static_cast<float>(delta / 120);
    if (m_interface) m_interface->PlaySound("buttons\\camp\\scroll.wav", false);
    SetHandled(true);
    return 1;
}

// The result can lie past the last entry when the strip is not full, so callers must check it
// against their list.
int32_t CCampModePanel::EntryAt(int32_t x, int32_t y) const {
    if (HitTest(x, y) != kItemArea) return -1;
    platform::Rect point{x, y, x, y};
    if (m_interface) point = m_interface->UnscaleRect(point);
    // Inverts the drawing formula. Layout x 275 at position 2.5 gives 2.25 + 2.5 = 4.75, so entry
    // 4, whose cell is drawn from 200 to 300.
    return static_cast<int32_t>(float(point.left - 50) * 0.01f + GetPosition());
}

void CCampModePanel::PlaceStrip(int32_t& first, float& fraction) {
    // Relies on the position and count that Step left behind. Position 2.25 gives first 2 and
    // fraction 0.25, which shifts the cells 25 units to the left.
    const float p = GetPosition();
    first = static_cast<int32_t>(p);
    fraction = p - float(first);
    const float y = static_cast<float>(m_y);
    if (m_leftEnd) m_leftEnd->SetTextureOffsets(p > 0.0f ? kLitOffset : 0.0f, m_leftEnd->GetTextureOffsetV());
    if (m_rightEnd)
        m_rightEnd->SetTextureOffsets(float(m_shownCount - kVisibleCells) > p ? kLitOffset : 0.0f,
                                      m_rightEnd->GetTextureOffsetV());
    // The background cells all look alike, so sliding by the fraction alone is enough. The grid is
    // placed by its left edge, whereas the frames below are placed by their centres.
    if (m_backgrounds) m_backgrounds->SetScreenPosition(50.0f - 100.0f * fraction, y, 2.0f * m_depth);
    for (size_t k = 0; k < m_frames.size(); ++k)
        if (m_frames[k]) CentreAt(m_frames[k], (float(k) - fraction + 1.0f) * 100.0f, y + 50.0f, m_depth);
}

// ---------------------------------------------------------------- inventory strip

void CInventoryPanel::Init(CParty* list, bool top) {
    // InitStrip has to come first: it sets m_y, used for the two text surfaces, and creates the
    // regions that take the arrow tips.
    InitStrip(top, top ? "Inventory02" : "Inventory01");
    SetArrowTips(20400, 20401);
    m_counts = AddSurface(new CI3DSurface(m_interface, {50, m_y + 15, 750, m_y + 35}, CI3DSurface::kColorKeyed));
    m_prices = AddSurface(new CI3DSurface(m_interface, {50, m_y + 65, 750, m_y + 85}, CI3DSurface::kColorKeyed));
    m_priceKind = kNoPrice;
    m_list = list;
}

void CInventoryPanel::SetCategoryScheme(int32_t scheme) {
    if (scheme < 0 || scheme > 2) return;
    // Each category holds other items under a new scheme, so the old positions lose their meaning.
    // The selected category number stays as it was.
    m_positions.fill(0.0f);
    m_pending = m_velocity = 0.0f;
    m_scheme = scheme;
    const auto& regions = GetHitRegions();
    for (int32_t i = 0; i < 6; ++i) {
        if (size_t(kFirstCategory + i) < regions.size())
            regions[size_t(kFirstCategory + i)]->SetTip(kSchemeTips[scheme] + i, 0, 0);
        if (CI3DFigure* button = m_buttons[size_t(i)])
            button->SetTextureOffsets(button->GetTextureOffsetU(), kSchemeOffsets[scheme]);
    }
}

int32_t CInventoryPanel::GetCategory(const CItem* item) const {
    if (!item) return 5;
    const int32_t tag = item->GetTypeTag();
    const auto* loot = dynamic_cast<const CItemLoot*>(item);
    // A negative index is raised to 0 before the conversion, because size_t(-1) would be a huge
    // index.
    const size_t index = loot ? size_t(std::max(0, loot->GetReferencedIndex())) : 0;
    switch (m_scheme) {
        case kPartyScheme:
            // The instruction and material tests come before the plain loot tag test, so items of
            // these kinds are sorted out before the remaining loot falls into category 3.
            if (IsShapeInstruction(item) || IsMaterialItem(item)) return 0;
            if (IsPrototypeInstruction(item) || IsModifierInstruction(item)) return 1;
            if (tag == kTagWeapon || tag == kTagArmor || tag == kTagQuick || tag == kTagSpellItem) return 2;
            if (tag == kTagLoot) return 3;
            if (tag == kTagQuest) return 4;
            return 5;
        case kSpellWares:
            if (IsPrototypeInstruction(item)) {
                const CSpellPrototype* p = GetSpellDatabase().Prototypes().GetAt(index);
                return p && p->school >= 0 && p->school <= 2 ? p->school : 5;
            }
            if (IsModifierInstruction(item)) {
                const CRuneRecord* r = GetSpellDatabase().Runes().GetAt(index);
                // A missing rune record counts as a low level and lands in category 3.
                return r && r->level >= 6 ? 4 : 3;
            }
            return 5;
        default:
            if (IsShapeInstruction(item)) {
                // The loot pointer is used here without a test, so IsShapeInstruction may hold
                // only for CItemLoot objects.
                switch (loot->GetInstructionKind()) {
                    case CItemLoot::kWeapon: return 0;
                    case CItemLoot::kArmor: {
                        const CArmorPrototype* armor = GetItemDatabase().Armor().GetAt(index);
                        // Armour whose record is missing goes to category 1, together with
                        // subtypes above 2.
                        return armor && armor->subtype <= 2 ? 2 : 1;
                    }
                    default: return 3;
                }
            }
            if (tag == kTagQuick) return 3;
            if (IsMaterialItem(item)) return 4;
            return 5;
    }
}

// m_shown borrows the list's item pointers, so it must be rebuilt after the list changes and
// before it is read. Category 5 takes everything only in the party scheme; in the others it holds
// what fits no other category. Without a list the strip is empty.
void CInventoryPanel::Rebuild() {
    m_shown.clear();
    if (m_list)
        for (CItem* item : m_list->Inventory())
            if ((m_scheme == kPartyScheme && m_category == 5) || GetCategory(item) == m_category)
                m_shown.push_back(item);
    m_shownCount = static_cast<int32_t>(m_shown.size());
}

bool CInventoryPanel::SwitchFilters() const {
    // Without a screen, or with the setting absent, switching is on.
    return !m_screen || m_screen->GetServices().GetSettingFloat("SwitchFilters", 1.0f) != 0.0f;
}

void CInventoryPanel::ShowItem(CItem* item) {
    if (!item) return;
    // Party category 5 already shows every item, so there the view stays put. The category is
    // chosen before Rebuild, since the search below runs over the new category's entries.
    if (!(m_scheme == kPartyScheme && m_category == 5) && SwitchFilters()) SelectCategory(GetCategory(item));
    Rebuild();
    int32_t b = -1;
    // An equal entry counts as well as the same pointer, so an item is still found when the list
    // holds an equal one in its place. The first match wins.
    for (size_t i = 0; i < m_shown.size() && b < 0; ++i)
        if (m_shown[i] == item || m_shown[i]->IsEqual(*item)) b = static_cast<int32_t>(i);
    // With switching off, the item may belong to another category; the position is then left
    // alone.
    if (b < 0) return;
    float& p = m_positions[size_t(m_category)];
    // Moves no further than needed to bring the entry into the seven visible cells. From position
    // 1, entry 9 gives position 3; from position 4, entry 2 gives position 2.
    if (float(b - 6) > p)
        p = float(b - 6);
    else if (float(b) < p)
        p = float(b);
}

void CInventoryPanel::SwitchCategory(int32_t n) {
    if (SwitchFilters()) SelectCategory(n);
}

void CInventoryPanel::CycleCategory(int32_t first, int32_t count) {
    if (!SwitchFilters()) return;
    // With first 2 and count 3 the order is 2, 3, 4, then 2 again. A category outside that range
    // also goes to first.
    if (m_category >= first && m_category <= first + count - 2)
        SelectCategory(m_category + 1);
    else
        SelectCategory(first);
}

bool CInventoryPanel::Draw(CD3DVisualizator* renderer) {
    int32_t first = 0;
    float f = 0.0f;
    // Placement comes before DrawOwn, so that the figures are drawn at this frame's position.
    PlaceStrip(first, f);
    DrawOwn(renderer);
    const float y = static_cast<float>(m_y);
    for (int32_t k = 0; k < 8 && m_screen; ++k)
        if (size_t(first + k) < m_shown.size())
            m_screen->DrawItemPicture(
                renderer, SPictureRequest::Cell(m_shown[size_t(first + k)], (float(k) - f + 1.0f) * 100.0f, y + 50.0f,
                                                1.5f * m_depth, m_panelCode));
    for (CI3DSurface* surface : {m_counts, m_prices}) {
        if (!surface || !surface->GetDC()) continue;
        surface->Clear();
        for (int32_t k = 0; k < 8; ++k) {
            if (size_t(first + k) >= m_shown.size()) break;
            CItem* entry = m_shown[size_t(first + k)];
            // x is relative to the surface, whose left edge is at layout x 50, so no 50 is added.
            // Cell 2 at fraction 0.25 starts at 175 and its text spans 190 to 260; cell 0 may
            // start below zero.
            const int32_t x = static_cast<int32_t>((float(k) - f) * 100.0f);
            const platform::Rect cell{x + 15, 0, x + 85, 20};
            if (surface == m_counts && entry->GetCount() != 1)
                surface->DrawText(FormatString("%d", entry->GetCount()), cell, 1, kStripTextColour, kStripRight, true);
            if (surface == m_prices && m_priceKind != kNoPrice && m_screen &&
                m_screen->IsItemUsable(entry, m_panelCode))
                surface->DrawText(FormatString("%d", m_screen->GetPrice(entry, m_priceKind)), cell, 1, kStripTextColour,
                                  kCentre, true);
        }
        // Pairs with the successful GetDC above; the break for a short list leaves only the inner
        // loop and so still gets here.
        surface->ReleaseDC();
    }
    return true;
}

CItem* CInventoryPanel::HitTest(int32_t x, int32_t y, int32_t& helpCode) {
    helpCode = 0;
    if (!IsVisible() || CWidget::HitTest(x, y) != kItemArea) return nullptr;
    // The help code is set for the whole item area, so an empty cell gives a null item together
    // with a valid code.
    helpCode = m_panelCode == kPanelInventory      ? 22
               : m_panelCode == kPanelTraderSpells ? 24
               : m_panelCode == kPanelTraderItems  ? 23
                                                   : 0;
    const int32_t index = EntryAt(x, y);
    // The list may have changed since the last Step, so the shown entries are renewed before a
    // pointer from them is returned.
    Rebuild();
    return index >= 0 && size_t(index) < m_shown.size() ? m_shown[size_t(index)] : nullptr;
}

void CInventoryPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    // The base handles arrows and categories first. On those regions the HitTest below finds no
    // item, so one click never does both.
    CCampModePanel::OnLButtonDown(keys, x, y);
    int32_t help = 0;
    if (CItem* item = HitTest(x, y, help); item && m_screen) m_screen->ActivateItem(item, m_panelCode);
}

// ---------------------------------------------------------------- portrait strip

void CMiniInventoryPanel::Init(const std::vector<std::string>* names, bool top, bool noTips) {
    InitStrip(top, "InventoryM01");
    if (!noTips) SetArrowTips(40400, 40401);
    // Must follow InitStrip, which switches categories on. The strip then stays in category 5 and
    // uses that one position.
    m_categoriesEnabled = false;
    for (CI3DFigure* button : m_buttons)
        if (button) button->SetVisible(false);
    // The vector is not copied: it must outlive the panel's use of it, and changes to it show up
    // at the next Step.
    m_names = names;
}

void CMiniInventoryPanel::CountShown() { m_shownCount = m_names ? static_cast<int32_t>(m_names->size()) : 0; }

bool CMiniInventoryPanel::Draw(CD3DVisualizator* renderer) {
    int32_t first = 0;
    float f = 0.0f;
    PlaceStrip(first, f);
    const float y = static_cast<float>(m_y);
    if (m_mark) {
        // Selection -1 falls outside the range because first is not negative after Step's clamp.
        // Entry 4 at position 2.5 gets its mark centred at x 250, the same formula as its
        // portrait.
        const bool shown = m_selected >= first && m_selected < first + 8;
        m_mark->SetVisible(shown);
        if (shown) CentreAt(m_mark, (float(m_selected - first) - f + 1.0f) * 100.0f, y + 50.0f, 0.9f * m_depth);
    }
    DrawOwn(renderer);
    for (int32_t k = 0; k < 8 && m_names && m_screen; ++k) {
        if (size_t(first + k) >= m_names->size()) break;
        SPictureRequest request =
            SPictureRequest::Cell(nullptr, (float(k) - f + 1.0f) * 100.0f, y + 50.0f, 1.5f * m_depth, 0);
        request.heroName = (*m_names)[size_t(first + k)];
        m_screen->DrawPortrait(renderer, request);
    }
    return true;
}

void CMiniInventoryPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CCampModePanel::OnLButtonDown(keys, x, y);
    const int32_t index = EntryAt(x, y);
    // EntryAt gives -1 outside the item area and may point past the last name, so both ends are
    // checked.
    if (index < 0 || !m_names || size_t(index) >= m_names->size() || !m_screen) return;
    if (m_interface) m_interface->PlaySound("buttons\\battle\\on_off.wav", false);
    m_screen->OnEntryClicked((*m_names)[size_t(index)]);
}

// ---------------------------------------------------------------- slot panels

void CCampSlotsPanel::Init(bool full) {
    m_panelCode = kPanelEquipment;
    m_full = full;
    SetRect(0, 0, 800, full ? 500 : 100);
    AddTexture("campslots", kStripTextureKind);
    // Regions 0 to 7 are the cells from left to right: 0 to 3 for weapons, 4 to 7 for quick items.
    // The full form's armour places follow as 8 to 14, so these must be added first.
    for (int32_t k = 0; k < 8; ++k)
        AddHitRegion()->SetRect(100 * k, 0, 100 * k + 100, 100);
    m_weaponMark = MakeMark(*this, 3.0f);
    m_quickMark = MakeMark(*this, 3.0f);
    for (int32_t k = 0; k < 8; ++k)
        MakeFrame(*this, 12.0f, 100.0f * float(k), 0, 100.0f * float(k + 1), 100, 14, 14, 114, 114);
    if (CI3DFigure* grid = AddFigure(std::string()))
        grid->CreateGrid(16.0f, 100.0f, 0, 0, 400, 100, 14, 14, 114, 114, 4, 1);
    if (CI3DFigure* grid = AddFigure(std::string()))
        grid->CreateGrid(16.0f, 100.0f, 400, 0, 800, 100, 142, 14, 242, 114, 4, 1);
    if (full) {
        for (const SArmorPlace& place : kArmorPlaces)
            AddHitRegion()->SetRect(place.x - 50, place.y - 50, place.x + 50, place.y + 50);
        static constexpr float kQuads[4][4] = {
            {200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};
        for (int32_t i = 0; i < 4; ++i) {
            CTexture* texture = AddTexture(FormatString("camp%d", i + 1), kStripTextureKind);
            // In front of the frame's wall, posts and bars, as the
            // constructors' pictures over the same quarters.
            if (CI3DFigure* quad =
                    MakeRect(*this, 7.0f, kQuads[i][0], kQuads[i][1], kQuads[i][2], kQuads[i][3], 0, 0, 256, 256))
                quad->SetTexture(texture);
        }
    }
    m_markedQuick = -1;
}

bool CCampSlotsPanel::Draw(CD3DVisualizator* renderer) {
    CPartyMember* member = m_screen ? m_screen->GetCurrentMember() : nullptr;
    const int32_t weapons = member ? static_cast<int32_t>(member->weapons.size()) : 0;
    const int32_t quick = member ? static_cast<int32_t>(member->quickItems.size()) : 0;
    const int32_t active = member ? member->currentWeapon : -1;
    if (m_weaponMark) {
        m_weaponMark->SetVisible(active >= 0 && active < weapons);
        CentreAt(m_weaponMark, 100.0f * float(active) + 50.0f, 50.0f, 3.0f);
    }
    if (m_quickMark) {
        m_quickMark->SetVisible(m_markedQuick >= 0 && m_markedQuick < quick);
        // Quick items run from the right edge to the left: item 0 is centred at x 750 and item 1
        // at 650.
        CentreAt(m_quickMark, 750.0f - 100.0f * float(m_markedQuick), 50.0f, 3.0f);
    }
    DrawOwn(renderer);
    if (!member || !m_screen) return true;
    for (int32_t i = 0; i < weapons && i < 4; ++i)
        m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(member->weapons[size_t(i)], 50.0f + 100.0f * float(i),
                                                                  50, 12, m_panelCode));
    for (int32_t i = 0; i < quick && i < 4; ++i)
        m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(member->quickItems[size_t(i)],
                                                                  750.0f - 100.0f * float(i), 50, 12, m_panelCode));
    if (m_full) {
        // Each piece shows only inside its 70 x 70 place.
        CDepthMask mask(m_interface, {{215, 115, 285, 185},
                                      {215, 265, 285, 335},
                                      {215, 415, 285, 485},
                                      {515, 115, 585, 185},
                                      {515, 315, 585, 385},
                                      {515, 415, 585, 485},
                                      {515, 215, 585, 285}});
        for (CItem* piece : member->armor) {
            // The cast yields null for a null entry or a piece that is no CItemArmor; such a piece
            // gets part -1 and is skipped.
            const auto* armor = dynamic_cast<const CItemArmor*>(piece);
            const int32_t part = armor ? armor->GetPrototypeValue() : -1;
            if (part < 0 || part > 6) continue;
            // Depth 6 puts the piece just in front of the body picture at 7.
            m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(piece, float(kArmorPlaces[part].x),
                                                                      float(kArmorPlaces[part].y), 6, m_panelCode));
        }
    }
    return true;
}

CItem* CCampSlotsPanel::HitTest(int32_t x, int32_t y, int32_t& helpCode) {
    helpCode = 0;
    if (!IsVisible()) return nullptr;
    const int32_t region = CWidget::HitTest(x, y);
    CPartyMember* member = m_screen ? m_screen->GetCurrentMember() : nullptr;
    if (region >= 0 && region < 4) {
        helpCode = 2;
        return member && size_t(region) < member->weapons.size() ? member->weapons[size_t(region)] : nullptr;
    }
    if (region >= 4 && region < 8) {
        helpCode = 3;
        // Mirrors the right-to-left drawing: region 7 is quick item 0 and region 4 is item 3.
        const size_t index = size_t(7 - region);
        return member && index < member->quickItems.size() ? member->quickItems[index] : nullptr;
    }
    if (m_full && region >= 8 && region < 15) {
        // Armour regions 8 to 14 give help codes 4 to 10, set even when no piece is worn there.
        helpCode = region - 4;
        if (member)
            for (CItem* piece : member->armor)
                if (const auto* armor = dynamic_cast<const CItemArmor*>(piece);
                    armor && armor->GetPrototypeValue() == region - 8)
                    return piece;
    }
    return nullptr;
}

void CCampSlotsPanel::OnRButtonDown(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    if (!m_full || !IsVisible() || !m_screen) return;
    CPartyMember* member = m_screen->GetCurrentMember();
    const int32_t region = CWidget::HitTest(x, y);
    // Only a weapon cell that holds a weapon can be chosen, so currentWeapon stays a valid index.
    if (!member || region < 0 || region >= 4 || size_t(region) >= member->weapons.size()) return;
    if (m_interface) m_interface->PlaySound("buttons\\camp\\change.wav", false);
    member->currentWeapon = region;
    m_screen->RefreshHeroModel();
}

void CCampSlotsPanel::SetActiveWeapon(CItem* item) {
    if (CPartyMember* member = m_screen ? m_screen->GetCurrentMember() : nullptr)
        member->currentWeapon = IndexIn(member->weapons, item);
}

void CCampSlotsPanel::MarkQuickItem(CItem* item) {
    CPartyMember* member = m_screen ? m_screen->GetCurrentMember() : nullptr;
    // An index is kept, not the item, so the mark stays on its cell when the quick items change
    // and must be set anew to follow an item.
    m_markedQuick = member ? IndexIn(member->quickItems, item) : -1;
}

void CCampPanel6::Init(bool top) {
    m_y = top ? 0 : 500;
    SetRect(0, m_y, 800, m_y + 100);
    AddTexture("campslots", kStripTextureKind);
    for (int32_t k = 0; k < 8; ++k)
        AddHitRegion()->SetRect(100 * k, m_y, 100 * k + 100, m_y + 100);
    m_mark = MakeMark(*this, 3.0f);
    if (CI3DFigure* grid = AddFigure(std::string()))
        grid->CreateGrid(16.0f, 100.0f, 0, float(m_y), 800, float(m_y + 100), 14, 142, 114, 242, 8, 1);
    m_marked = -1;
}

bool CCampPanel6::Draw(CD3DVisualizator* renderer) {
    CPartyMember* member = m_screen ? m_screen->GetCurrentMember() : nullptr;
    const int32_t spells = member ? static_cast<int32_t>(member->spells.size()) : 0;
    if (m_mark) {
        // The count is checked at each draw, so a mark left from a member with more spells
        // disappears when it no longer fits.
        m_mark->SetVisible(m_marked >= 0 && m_marked < spells);
        CentreAt(m_mark, 100.0f * float(m_marked) + 50.0f, float(m_y) + 50.0f, 3.0f);
    }
    for (int32_t i = 0; i < spells && i < 8 && m_screen; ++i)
        m_screen->DrawItemPicture(renderer, SPictureRequest::Cell(member->spells[size_t(i)], 100.0f * float(i) + 50.0f,
                                                                  float(m_y) + 50.0f, 12, m_panelCode));
    DrawOwn(renderer);
    return true;
}

CItem* CCampPanel6::HitTest(int32_t x, int32_t y, int32_t& helpCode) {
    helpCode = 0;
    if (!IsVisible()) return nullptr;
    const int32_t region = CWidget::HitTest(x, y);
    if (region < 0 || region >= 8) return nullptr;
    // Code 1 is given for all eight cells, also for those without a spell.
    helpCode = 1;
    CPartyMember* member = m_screen ? m_screen->GetCurrentMember() : nullptr;
    return member && size_t(region) < member->spells.size() ? member->spells[size_t(region)] : nullptr;
}

void CCampPanel6::MarkSpell(CItem* item) {
    CPartyMember* member = m_screen ? m_screen->GetCurrentMember() : nullptr;
    // Like the quick item mark, this keeps a position in the current member's list; a change of
    // member does not reset it.
    m_marked = member ? IndexIn(member->spells, item) : -1;
}
