/*
 * Four button panels of a battle screen are built here: weapons, quick items with tools, spells,
 * and skills. ShowUnit empties a panel and rebuilds it from the world's data; BuildButton gives a
 * button its hit region, its cell on the shared sheet and its figure, and MarkButton then places
 * the figure by the panel's own Placement. A press followed by a release over a button becomes
 * Click, and the choice goes on to the screen, or for weapons to the world and the player link.
 * m_marked holds the one marked button, or -1, and repeated choices are judged against it.
 * Placements that depend on the number of buttons are right only after PlaceAll has run on the
 * finished set.
 */
#include "screens/battle_item_panels.h"

#include <algorithm>
#include <cmath>

#include "gfx/graphics_managers.h"
#include "gfx/mmp_format.h"
#include "gfx/texture_manager.h"
#include "net/player_link.h"
#include "screens/battle_display.h"
#include "screens/battle_panel_parts.h"
#include "screens/item_format.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/interface3d.h"

using namespace battle_panels;

namespace {

constexpr const char* kClick = "buttons\\battle\\click.wav";
constexpr const char* kWeaponSound = "buttons\\battle\\weapon.wav";
// The colour a marked button's figure adds under the specular light.
constexpr uint32_t kMarkedTint = 0xFF404040;
constexpr uint32_t kPlainTint = 0xFF000000;
// Width and height of the sheet in pixels. Cells are counted from the top, while the figures'
// texture coordinates count from the bottom, hence the subtractions from this size in BuildButton.
constexpr int32_t kSheetSize = 256;
// World steps per second (spell times count steps).
constexpr float kStepsPerSecond = 15.0f;

// The labels' numbers, shared by the weapons, quick items and spells.
enum : int32_t { kLabelCost = 7, kLabelValue1 = 8, kLabelValue2 = 9, kLabelValue3 = 10, kLabelArea = 11,
                 // A panel has to list a number in its constructor before it can use it, since
                 // Label gives an empty string for a number that was not loaded.
                 kLabelTime = 12, kLabelValue5 = 13, kLabelSchool = 18, kLabelNone = 21, kLabelUnits = 22,
                 kLabelMetres = 26, kLabelSeconds = 27, kLabelNoValue = 28, kLabelSpell = 5, kLabelDamage = 15,
                 // kLabelExtra2 shares number 10 with kLabelValue3, so the weapons panel shows the
                 // same text under another use.
                 kLabelExtra1 = 20, kLabelExtra2 = 10, kLabelScience = 16 };

std::string SchoolName(CInterface3D* owner, int32_t school) {
    return LookUpText(owner, FormatString("school_%d", school));
}

// The spell lines of a tooltip: the spells panel's sheet (kind 0), a
// charged quick item's (5) or a used-up one's (8).
template <typename LabelFn>
std::string SpellSheet(const SBattleSpell& s, int32_t kind, LabelFn L, const std::string& school, int32_t charge,
                       int32_t maxCharge) {
    // The leading line break ends the description line; the spells panel appends this sheet
    // straight after the description and relies on it.
    std::string out = " \n";
    auto add = [&](const std::string& line) { out += line; };
    // Kind 8 leaves out most values, so each remaining one ends its own line; the other kinds put
    // two values side by side.
    const char* end = kind == 8 ? "\n" : "  ";
    if (kind == 0) add(FormatString("%s %d  ", L(kLabelCost).c_str(), s.cost));
    // With cost 3, maxCharge 10 and charge 7 the line reads "3/10 (7)" after its label.
    if (kind == 5) add(FormatString("%s %d/%d (%d)\n", L(kLabelCost).c_str(), s.cost, maxCharge, charge));
    if (kind == 0) add(L(kLabelSchool) + " " + school + " \n");
    if (s.showsValue1)
        add(FormatString("%s %d%s", L(kLabelValue1).c_str(), s.value1, end));
    else
        add(FormatString("%s %s%s", L(kLabelValue1).c_str(), L(kLabelNoValue).c_str(), end));
    if (kind != 8) {
        if (s.value2 >= 1)
            add(FormatString("%s %d \n", L(kLabelValue2).c_str(), s.value2));
        else
            add(FormatString("%s %s \n", L(kLabelValue2).c_str(), L(kLabelNone).c_str()));
        add(FormatString("%s %d%s  ", L(kLabelValue3).c_str(), s.value3, L(kLabelMetres).c_str()));
        // A spell aimed at units has no area to show. Otherwise the circle's area is printed, so a
        // radius of 2 gives 2 * 2 * pi = 12.6.
        if (s.atUnits)
            add(FormatString("%s %s \n", L(kLabelArea).c_str(), L(kLabelUnits).c_str()));
        else
            add(FormatString("%s %.1f%s \n", L(kLabelArea).c_str(), static_cast<double>(s.radius * s.radius * kPi),
                             L(kLabelMetres).c_str()));
    }
    // A time of one step or less counts as no duration. Longer ones are turned into seconds: 30
    // steps / 15 = 2.0.
    if (s.time > 1.0f)
        add(FormatString("%s %.1f%s%s", L(kLabelTime).c_str(), static_cast<double>(s.time / kStepsPerSecond),
                         L(kLabelSeconds).c_str(), end));
    else
        add(FormatString("%s %s%s", L(kLabelTime).c_str(), L(kLabelNone).c_str(), end));
    if (kind != 8) add(FormatString("%s %d \n", L(kLabelValue5).c_str(), s.value5));
    return out;
}

// The size a picture is stored at (0 x 0 when it is missing or unreadable).
std::pair<int32_t, int32_t> PictureSize(const std::string& name) {
    CTextureManager* manager = g_TextureManager;
    if (!manager || name.empty()) return {0, 0};
    int32_t size = 0;
    // An entry that was read has to be given back with ReleaseEntry, so after this point there is
    // no early return except for the null case.
    const uint8_t* image = manager->ReadEntry(name + ".mmp", size);
    if (!image) return {0, 0};
    std::pair<int32_t, int32_t> out{0, 0};
    // The length is checked before the header is loaded, so that a truncated entry is not read
    // past its end.
    if (size >= static_cast<int32_t>(kMmpHeaderSize)) {
        const SMmpHeader header = SMmpHeader::Load(image);
        // A size of zero or above 4096 on either side counts as unreadable and leaves 0 x 0, for
        // which BuildButton falls back to the cell's size.
        if (header.width > 0 && header.height > 0 && header.width <= 4096 && header.height <= 4096)
            out = {static_cast<int32_t>(header.width), static_cast<int32_t>(header.height)};
    }
    manager->ReleaseEntry(image);
    return out;
}

// The angle is in radians.
CQuaternion TurnAbout(float x, float y, float z, float angle) {
    return CQuaternion::FromAxisAngle(CVector(x, y, z), angle);
}

} // namespace

// ---------------------------------------------------------------- common

CItemInfoPanel::CItemInfoPanel(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet,
                               const std::vector<int32_t>& labelNumbers)
    : CWidget(owner), m_screen(screen), m_world(world), m_sheet(sheet) {
    // Texts are looked up once here and kept, so building a tooltip later needs no new search for
    // its labels.
    for (int32_t number : labelNumbers)
        m_labels.emplace_back(number, LookUpText(owner, FormatString("infoitem_%d", number)));
    if (sheet) AddTextureRef(sheet);
}

std::string CItemInfoPanel::Label(int32_t number) const {
    for (const auto& [n, text] : m_labels)
        if (n == number) return text;
    return {};
}

// Counts filled entries and not the vector's length, which can hold gaps: weapons in slots 0 and 2
// give a length of 3 but a count of 2.
int32_t CItemInfoPanel::GetButtonCount() const {
    return static_cast<int32_t>(std::count_if(m_buttons.begin(), m_buttons.end(), [](const SButton& b) {
        return b.exists;
    }));
}

// The common guard for button numbers: it accepts -1 and numbers past the end, and answers false
// for them and for gaps.
bool CItemInfoPanel::HasButton(int32_t n) const {
    return n >= 0 && n < static_cast<int32_t>(m_buttons.size()) && m_buttons[size_t(n)].exists;
}

std::string CItemInfoPanel::GetTipText(int32_t n) const { return HasButton(n) ? m_buttons[size_t(n)].tip : ""; }

bool CItemInfoPanel::IsButtonMarked(int32_t n) const { return HasButton(n) && m_marked == n; }

// The buttons keep plain pointers to their regions and figures, so all three lists are emptied
// together. Dropping the capture also means that a press made before a rebuild cannot click a
// button of the new set.
void CItemInfoPanel::ClearButtons() {
    ClearHitRegions();
    ClearFigures();
    m_buttons.clear();
    m_marked = -1;
    m_captured = false;
}

// Fills button n and returns a reference into m_buttons. A later call may resize the vector, so
// finish with the reference before building the next button.
CItemInfoPanel::SButton& CItemInfoPanel::BuildButton(int32_t n, const platform::Rect& region,
                                                     const std::string& picture, const std::string& model,
                                                     const SCell& cell, const platform::Rect& flat, float flatDepth,
                                                     float flatScale) {
    // Numbers may be skipped: building button 2 in an empty panel makes three entries, and the
    // first two stay as gaps.
    if (n >= static_cast<int32_t>(m_buttons.size())) m_buttons.resize(size_t(n) + 1);
    SButton& button = m_buttons[size_t(n)];
    button = SButton{};
    button.exists = true;
    button.region = AddHitRegion();
    button.region->SetRect(region.left, region.top, region.right, region.bottom);
    // The picture keeps its own size inside the cell; a missing one leaves
    // the cell white.
    if (m_sheet && !picture.empty()) {
        const auto [width, height] = PictureSize(picture);
        DrawImageToTexture(m_sheet, picture, width > 0 ? width : cell.width, height > 0 ? height : cell.height,
                           cell.width, cell.height, cell.x, cell.y);
    }
    if (!model.empty()) button.figure = AddFigure(model);
    if (button.figure) {
        button.model = true;
        button.figure->LocalOrientation() = ModelTurn();
        // The model is shifted to the cell's left and bottom edges as fractions of the sheet: a
        // cell at x 42, y 128 with height 128 gives 42 / 256 = 0.164 and 256 / 256 = 1.
        button.figure->SetTextureOffsets(static_cast<float>(cell.x) / kSheetSize,
                                         static_cast<float>(cell.y + cell.height) / kSheetSize);
    } else if ((button.figure = AddFigure(std::string()))) {
        // Reached when no model is named or its figure could not be added. The vertical
        // coordinates are flipped: a cell at y 64 with height 64 runs from 192 down to 128.
        button.figure->CreateRect(flatDepth, flatScale, float(flat.left), float(flat.top), float(flat.right),
                                  float(flat.bottom), cell.x, kSheetSize - cell.y, cell.x + cell.width,
                                  kSheetSize - cell.y - cell.height);
        // The scale and depth of the built rectangle are the base from which MarkButton works out
        // later scales for a flat picture.
        button.builtScale = button.figure->GetScaleX();
        button.builtDepth = flatDepth;
    }
    if (button.figure && m_sheet) button.figure->SetTexture(m_sheet);
    // Puts the new figure into its plain place. Where Placement uses the button count, this place
    // is provisional, because later buttons are not counted yet.
    MarkButton(n, false);
    return button;
}

// Run this once the set is complete. It applies Placement again with the final count and keeps the
// current mark.
void CItemInfoPanel::PlaceAll() {
    for (int32_t n = 0; n < static_cast<int32_t>(m_buttons.size()); ++n)
        if (HasButton(n)) MarkButton(n, n == m_marked);
}

// The tint that tells marked from plain figures is specular colour, which Direct3D adds only while
// this state is on.
bool CItemInfoPanel::Draw(CD3DVisualizator* renderer) {
    CRenderStateScope states(renderer);
    states.Set(platform::d3d::RS_SPECULARENABLE, 1);
    return CWidget::Draw(renderer);
}

// The text is stored in the button as well as in the region, so GetTipText can return it and
// Update can tell whether it changed.
void CItemInfoPanel::SetTip(int32_t n, const std::string& text, int32_t action) {
    if (!HasButton(n)) return;
    SButton& button = m_buttons[size_t(n)];
    button.tip = text;
    if (button.region) button.region->SetTipText(text, 0, action);
}

// Changes one button's look and records the mark. It does not unmark the button marked before, so
// callers that move the mark must turn the old one off first.
void CItemInfoPanel::MarkButton(int32_t n, bool on) {
    if (!HasButton(n)) return;
    SButton& button = m_buttons[size_t(n)];
    if (CI3DFigure* figure = button.figure) {
        figure->SetSpecularTint(on ? kMarkedTint : kPlainTint);
        const SPlacement at = Placement(n, on);
        figure->SetScreenPosition(at.x, at.y, at.z);
        if (button.model) {
            figure->SetScale(at.scale);
        } else {
            // A flat picture keeps the apparent size ratio of the two states
            // (scale over depth), filling its built rectangle in one of them.
            const SPlacement full = Placement(n, FlatFillsWhenMarked(n));
            // Example for weapons with the marked state as the full one: plain gives (1 / 24) /
            // (0.65 / 12) = 0.77. With one button the plain depth is 28.8 against a built depth of
            // 12, so the figure's scale becomes 0.77 * 2.4 = 1.85 times the built one and still
            // looks 0.77 as large.
            const float apparent = (at.scale / at.z) / (full.scale / full.z);
            figure->SetScale(button.builtScale * apparent * at.z / button.builtDepth);
        }
    }
    if (on)
        m_marked = n;
    else if (m_marked == n)
        m_marked = -1;
}

// Resets the looks and m_marked only; the action chosen on the screen is left alone.
void CItemInfoPanel::ShowAllPlain() {
    for (int32_t n = 0; n < static_cast<int32_t>(m_buttons.size()); ++n) MarkButton(n, false);
    m_marked = -1;
}

void CItemInfoPanel::PlayClick() {
    if (m_interface) m_interface->PlaySound(kClick, false);
}

// Returns the lowest-numbered button whose region holds the point, or -1. Gaps and buttons without
// a region are passed over.
int32_t CItemInfoPanel::ButtonAt(int32_t x, int32_t y) const {
    for (int32_t n = 0; n < static_cast<int32_t>(m_buttons.size()); ++n) {
        const SButton& button = m_buttons[size_t(n)];
        if (button.exists && button.region && button.region->Contains(x, y)) return n;
    }
    return -1;
}

// A press only arms the panel; the action waits for the release. A press beside the buttons is
// left unhandled.
void CItemInfoPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (ButtonAt(x, y) < 0) return;
    SetHandled(true);
    m_captured = true;
}

// Needs a press that began on a button. The button under the release is the one clicked, and a
// release beside the buttons cancels the press.
void CItemInfoPanel::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!m_captured) return;
    m_captured = false;
    const int32_t n = ButtonAt(x, y);
    if (n < 0) return;
    SetHandled(true);
    Click(n);
}

void CItemInfoPanel::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (ButtonAt(x, y) >= 0) SetHandled(true);
}

// ---------------------------------------------------------------- weapons

CItemInfoPanel1::CItemInfoPanel1(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet)
    : CItemInfoPanel(owner, screen, world, sheet, {15, 20, 10, 5}) {
    // The width of 160 takes four buttons of 40.
    SetRect(80, 520, 240, 600);
}

std::string CItemInfoPanel1::WeaponTip(const SBattleItem& item) const {
    std::string tip = item.description + "\n";
    const std::string type =
        item.damageType >= 0 ? LookUpText(m_interface, FormatString("damage_%d", item.damageType)) : "Unknown";
    // damageRange is added to the minimum: 4 with a range of 6 reads "4-10".
    tip += FormatString("%s %d-%d %s\n", Label(kLabelDamage).c_str(), item.damageMin,
                        item.damageMin + item.damageRange, type.c_str());
    tip += FormatString("%s %d  %s %d\n", Label(kLabelExtra1).c_str(), item.extra1, Label(kLabelExtra2).c_str(),
                        item.extra2);
    if (item.hasSpell)
        tip += FormatString("%s %s\n", Label(kLabelSpell).c_str(),
                            LookUpEntryLine(m_interface, "spell " + item.spell.name, "Unknown").c_str());
    return tip;
}

// Button numbers equal weapon slots here, so an empty slot leaves a gap and the others keep their
// places.
void CItemInfoPanel1::ShowUnit(int32_t unit) {
    ClearButtons();
    m_unit = unit;
    if (unit < 0) return;
    for (int32_t n = 0; n < kButtons; ++n) {
        SBattleItem item;
        if (!m_world.GetUnitItem(unit, IBattleWorld::kWeaponSlots, n, item)) continue;
        const platform::Rect rect{80 + 40 * n, 520, 120 + 40 * n, 600};
        // The cells form two columns of 42 and two rows of 128: buttons 0 to 3 start at (0, 0),
        // (0, 128), (42, 0) and (42, 128).
        BuildButton(n, rect, item.picture, item.model, {n < 2 ? 0 : 42, n % 2 ? 128 : 0, 42, 128}, rect, 12.0f,
                    40.0f);
        SetTip(n, WeaponTip(item), kFirstAction + n);
    }
    const int32_t active = m_world.GetActiveWeapon(unit);
    if (HasButton(active)) MarkButton(active, true);
    // The plain depth follows the button count.
    PlaceAll();
}

CItemInfoPanel::SPlacement CItemInfoPanel1::Placement(int32_t n, bool marked) const {
    const float x = 100.0f + 40.0f * float(n);
    if (marked) return {x, 540.0f, 12.0f, 0.65f};
    // Scale and depth grow together, so the apparent size does not depend
    // on the count.
    const float grow = std::pow(1.2f, float(GetButtonCount()));
    // With three buttons grow is 1.728, so the plain depth is 41.47 and the scale 1.728; their
    // ratio stays 1 / 24.
    return {x, 560.0f, 24.0f * grow, grow};
}

// Three turns are combined, and their order matters because quaternion products do not commute.
CQuaternion CItemInfoPanel1::ModelTurn() const {
    return CQuaternion::Product(CQuaternion::Product(TurnAbout(0, 0, 1, -kPi / 20.0f), TurnAbout(0, 1, 0, -kPi / 3.0f)),
                                TurnAbout(0, 0, 1, 2.349114f));
}

bool CItemInfoPanel1::Draw(CD3DVisualizator* renderer) {
    // Weapon pictures cut their clear ground away.
    CRenderStateScope states(renderer);
    states.Set(platform::d3d::RS_ALPHAREF, 1);
    states.Set(platform::d3d::RS_ALPHATESTENABLE, 1);
    return CItemInfoPanel::Draw(renderer);
}

// BuildButton and PlaceAll come through here too, so the region always matches the look. Only the
// top edge moves, from 520 to 495.
void CItemInfoPanel1::MarkButton(int32_t n, bool on) {
    CItemInfoPanel::MarkButton(n, on);
    // A marked weapon stands taller: its region reaches higher.
    if (HasButton(n) && m_buttons[size_t(n)].region)
        m_buttons[size_t(n)].region->SetRect(80 + 40 * n, on ? 495 : 520, 120 + 40 * n, 600);
}

// Lets the mark follow the world's active weapon when it changes by other means than a click. If
// the active slot has no button, no weapon stays marked.
void CItemInfoPanel1::Update() {
    if (m_unit < 0) return;
    const int32_t active = m_world.GetActiveWeapon(m_unit);
    if (active == m_marked) return;
    if (m_marked >= 0) MarkButton(m_marked, false);
    if (HasButton(active)) MarkButton(active, true);
}

// The mark moves first, then the choice goes to the player link, if there is one, and to the
// world. Once the world holds the same number, Update finds nothing to change. Without a unit only
// the look and the sound change.
void CItemInfoPanel1::SelectWeapon(int32_t n) {
    if (!HasButton(n) || n == m_marked) return;
    if (m_marked >= 0) MarkButton(m_marked, false);
    MarkButton(n, true);
    if (m_interface) m_interface->PlaySound(kWeaponSound, false);
    if (m_unit < 0) return;
    if (CPlayerClient* link = m_world.GetLink()) link->SendUnitByte(link_packets::kUnitOption, m_unit, uint8_t(n));
    m_world.SetActiveWeapon(m_unit, n);
}

// ---------------------------------------------------------------- quick items and tools

CItemInfoPanel2::CItemInfoPanel2(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet)
    : CItemInfoPanel(owner, screen, world, sheet, {7, 8, 9, 10, 11, 12, 13, 21, 22, 26, 27, 28}) {
    SetRect(520, 500, 720, 600);
}

// Both rows run from right to left in steps of 50: quick button 0 stands at x 695 and button 1 at
// 645. Tools start again at 695 in the row above.
CItemInfoPanel::SPlacement CItemInfoPanel2::Placement(int32_t n, bool marked) const {
    if (n < kQuickButtons) return {695.0f - 50.0f * float(n), 575.0f, 20.0f, marked ? 0.65f : 0.55f};
    return {695.0f - 50.0f * float(n - kQuickButtons), 525.0f, 20.0f, marked ? 1.0f : 0.85f};
}

CQuaternion CItemInfoPanel2::ModelTurn() const { return TurnAbout(1, 0, 0, kPi); }

// Only kinds 5 and 8 that carry a spell get spell lines. The school is passed empty because the
// sheet prints it for kind 0 alone.
std::string CItemInfoPanel2::QuickItemTip(const SBattleItem& item) const {
    std::string tip = item.description + "\n";
    if (item.hasSpell && (item.quickKind == 5 || item.quickKind == 8))
        tip += SpellSheet(
            item.spell, item.quickKind, [this](int32_t n) { return Label(n); }, std::string(), item.charge,
            item.maxCharge);
    return tip;
}

void CItemInfoPanel2::ShowUnit(int32_t unit) {
    ClearButtons();
    m_unit = unit;
    if (unit < 0) return;
    for (int32_t n = 0; n < kQuickButtons; ++n) {
        SBattleItem item;
        if (!m_world.GetUnitItem(unit, IBattleWorld::kQuickSlots, n, item)) continue;
        const int32_t left = 670 - 50 * n;
        // All the flat pictures are built on one rectangle; MarkButton then moves each figure to
        // its own place.
        SButton& button = BuildButton(n, {left, 550, left + 50, 600}, item.picture, item.model, {128, 64 * n, 64, 64},
                                      {680, 560, 720, 600}, 20.0f, 20.0f);
        button.slot = n;
        button.value = item.key;
        SetTip(n, QuickItemTip(item), kFirstAction + n);
    }
    // Tools are numbered after the whole quick row, even when that row has gaps, so a comparison
    // with kQuickButtons is enough to tell the two apart. Tools beyond kButtons are not shown.
    int32_t m = kQuickButtons;
    for (const SBattleItem& tool : m_world.GetTools(unit)) {
        if (m >= kButtons) break;
        const int32_t left = 670 - 50 * (m - kQuickButtons);
        SButton& button = BuildButton(m, {left, 500, left + 50, 550}, tool.picture, tool.model,
                                      {192, 64 * (m - kQuickButtons), 64, 64}, {680, 560, 720, 600}, 20.0f, 20.0f);
        button.slot = -1;
        button.value = tool.key;
        SetTip(m, tool.description, 0);
        ++m;
    }
}

void CItemInfoPanel2::Update() {
    // A quick item's tooltip on screen follows its charges.
    if (m_unit < 0) return;
    // Only a tooltip now on screen is rebuilt, and it is set again only when its text differs.
    for (int32_t n = 0; n < kQuickButtons; ++n) {
        if (!HasButton(n) || !m_buttons[size_t(n)].region || !m_buttons[size_t(n)].region->IsTipShown()) continue;
        SBattleItem item;
        if (m_world.GetUnitItem(m_unit, IBattleWorld::kQuickSlots, n, item)) {
            const std::string tip = QuickItemTip(item);
            if (tip != m_buttons[size_t(n)].tip) SetTip(n, tip, kFirstAction + n);
        }
    }
}

// A double click uses a quick item at once. Tools have no such shortcut: a click chooses one, and
// a click on the marked one cancels the choice.
void CItemInfoPanel2::Click(int32_t n) {
    if (n < kQuickButtons) {
        if (m_interface && m_interface->IsDoubleClick())
            UseQuickItemNow(n);
        else
            ChooseQuickItem(n);
        return;
    }
    PlayClick();
    if (n == m_marked) {
        m_screen.ClearChosenAction();
        return;
    }
    // The tool's key goes along with the button number, since tools have no slot to find them by.
    m_chosenTool = m_buttons[size_t(n)].value;
    m_screen.SetChosenAction(CBattleScreen::kTool, n, m_chosenTool);
}

// The item is read from the world again, as the slot may have been emptied since the panel was
// built; in that case the choice is cleared without a sound.
void CItemInfoPanel2::ChooseQuickItem(int32_t n) {
    SBattleItem item;
    if (m_unit < 0 || !HasButton(n) || n >= kQuickButtons ||
        !m_world.GetUnitItem(m_unit, IBattleWorld::kQuickSlots, n, item)) {
        m_screen.ClearChosenAction();
        return;
    }
    PlayClick();
    if (n == m_marked) {
        m_screen.ClearChosenAction();
        return;
    }
    // Items of other kinds answer with the click sound only, and the current choice stays as it
    // was.
    if (item.quickKind != 5 && item.quickKind != 8) return;
    const int32_t kind = !item.hasSpell       ? CBattleScreen::kNoAction
                         : item.spell.atUnits ? CBattleScreen::kItemAtUnit
                                              : CBattleScreen::kItemAtPoint;
    m_screen.SetChosenAction(kind, n, -1);
    MarkButton(n, true);
}

// The action is set before UseActionNow is called. If that call returns false, the choice stays in
// force and no click is heard. An item without a usable spell only clicks and clears the choice.
void CItemInfoPanel2::UseQuickItemNow(int32_t n) {
    SBattleItem item;
    if (m_unit < 0 || n >= kQuickButtons || !m_world.GetUnitItem(m_unit, IBattleWorld::kQuickSlots, n, item)) return;
    m_screen.SetChosenAction(CBattleScreen::kItemAtUnit, n, -1);
    if ((item.quickKind == 5 || item.quickKind == 8) && item.hasSpell)
        if (!m_screen.UseActionNow(m_unit, item.spell, true)) return;
    PlayClick();
    m_screen.ClearChosenAction();
}

// ---------------------------------------------------------------- spells

CItemInfoPanel3::CItemInfoPanel3(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet)
    : CItemInfoPanel(owner, screen, world, sheet, {7, 18, 8, 9, 10, 11, 12, 13, 21, 22, 26, 27, 28}) {
    // The height of 320 takes eight buttons of 40.
    SetRect(760, 190, 800, 510);
}

std::string CItemInfoPanel3::SpellTip(const SBattleItem& item) const {
    std::string tip = item.description;
    // The two zeros are the charges, which the sheet prints only for kind 5.
    if (item.hasSpell)
        tip += SpellSheet(
            item.spell, 0, [this](int32_t n) { return Label(n); }, SchoolName(m_interface, item.spell.school), 0, 0);
    return tip;
}

int32_t CItemInfoPanel3::SlotOf(int32_t n) const { return HasButton(n) ? m_buttons[size_t(n)].slot : -1; }

// Spell buttons are packed without gaps while slots may have them. With slots 1 and 4 filled,
// button 1 stands for slot 4, so this gives 1 for slot 4 and -1 for slot 0.
int32_t CItemInfoPanel3::ButtonOfSlot(int32_t slot) const {
    for (int32_t n = 0; n < static_cast<int32_t>(m_buttons.size()); ++n)
        if (m_buttons[size_t(n)].exists && m_buttons[size_t(n)].slot == slot) return n;
    return -1;
}

void CItemInfoPanel3::ShowUnit(int32_t unit) {
    ClearButtons();
    m_unit = unit;
    if (unit < 0) return;
    // The spells are gathered first because each button's height on the screen depends on how many
    // there are.
    std::vector<std::pair<int32_t, SBattleItem>> spells;
    for (int32_t i = 0; i < kSlots; ++i) {
        SBattleItem item;
        if (m_world.GetUnitItem(unit, IBattleWorld::kSpellSlots, i, item)) spells.emplace_back(i, item);
    }
    // The newest button at the bottom, the others stacked above it.
    const int32_t count = static_cast<int32_t>(spells.size());
    for (int32_t n = 0; n < count; ++n) {
        // With three spells, button 0 is raised by 80 to a top of 390, and button 2 keeps the
        // bottom place at 470.
        const int32_t up = 40 * (count - 1 - n);
        SButton& button = BuildButton(n, {760, 470 - up, 800, 510 - up}, spells[size_t(n)].second.picture,
                                      spells[size_t(n)].second.model, {n < 4 ? 128 : 192, 64 * (n % 4), 64, 64},
                                      {760, 470 - up, 800, 510 - up}, 40.0f, 40.0f);
        button.slot = spells[size_t(n)].first;
        // The action number is made from the slot, not from the button number.
        SetTip(n, SpellTip(spells[size_t(n)].second), kFirstAction + spells[size_t(n)].first);
    }
    // Button 0 was placed at y 490 while it was the only one; with three spells this moves it to
    // 410, the middle of its region.
    PlaceAll();
}

CItemInfoPanel::SPlacement CItemInfoPanel3::Placement(int32_t n, bool marked) const {
    return {780.0f, 490.0f - 40.0f * float(GetButtonCount() - 1 - n), 40.0f, marked ? 1.15f : 1.0f};
}

CQuaternion CItemInfoPanel3::ModelTurn() const { return TurnAbout(0, 0, 1, kPi); }

void CItemInfoPanel3::Click(int32_t n) {
    if (m_interface && m_interface->IsDoubleClick())
        CastSpellNow(n);
    else
        ChooseSpell(n);
}

// The screen is told the slot, not the button number. A button whose slot gives no spell passes
// nothing to the screen, so the panel moves the mark itself.
void CItemInfoPanel3::ChooseSpell(int32_t n) {
    if (!HasButton(n)) return;
    PlayClick();
    if (n == m_marked) {
        m_screen.ClearChosenAction();
        return;
    }
    SBattleItem item;
    if (m_unit >= 0 && m_world.GetUnitItem(m_unit, IBattleWorld::kSpellSlots, SlotOf(n), item) && item.hasSpell) {
        m_screen.SetChosenAction(item.spell.atUnits ? CBattleScreen::kSpellAtUnit : CBattleScreen::kSpellAtPoint,
                                 SlotOf(n), -1);
    } else {
        if (m_marked >= 0) MarkButton(m_marked, false);
        MarkButton(n, true);
    }
}

// Works like UseQuickItemNow: when UseActionNow returns false the spell stays chosen, so the sound
// and the clearing come only after success.
void CItemInfoPanel3::CastSpellNow(int32_t n) {
    SBattleItem item;
    if (m_unit < 0 || !HasButton(n) || !m_world.GetUnitItem(m_unit, IBattleWorld::kSpellSlots, SlotOf(n), item))
        return;
    m_screen.SetChosenAction(CBattleScreen::kSpellAtUnit, SlotOf(n), -1);
    if (item.hasSpell && !m_screen.UseActionNow(m_unit, item.spell, false)) return;
    PlayClick();
    m_screen.ClearChosenAction();
}

// ---------------------------------------------------------------- skills

CItemInfoPanel4::CItemInfoPanel4(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet)
    : CItemInfoPanel(owner, screen, world, sheet, {16}) {
    SetRect(0, 250, 40, 510);
}

// Counted up from the fixed bottom place and independent of the button count, so this panel needs
// no PlaceAll.
CItemInfoPanel::SPlacement CItemInfoPanel4::Placement(int32_t n, bool marked) const {
    return {20.0f, 490.0f - 40.0f * float(n), 40.0f, marked ? 1.15f : 1.0f};
}

CQuaternion CItemInfoPanel4::ModelTurn() const { return TurnAbout(0, 0, 1, kPi); }

// The 0 for a missing button is also the science button's value, so check HasButton before relying
// on it.
int32_t CItemInfoPanel4::ValueOf(int32_t n) const { return HasButton(n) ? m_buttons[size_t(n)].value : 0; }

// The two skills are shown under separate conditions, so numbers are given in order of building:
// science is button 1 beside follow, but button 0 when alone. The values, -1 for follow and 0 for
// science, tell them apart.
void CItemInfoPanel4::ShowUnit(int32_t unit, bool anythingSelected) {
    ClearButtons();
    m_unit = unit;
    int32_t n = 0;
    auto build = [&](const char* picture) -> SButton& {
        const int32_t top = 470 - 40 * n;
        SButton& button = BuildButton(n, {0, top, 40, top + 40}, picture, "initqi1item", {n < 4 ? 0 : 64, 64 * (n % 4), 64, 64},
                                      {0, top, 40, top + 40}, 40.0f, 40.0f);
        ++n;
        return button;
    };
    if (anythingSelected) {
        SButton& follow = build("skill0011");
        follow.value = -1;
        // The region takes the tip by its number, so the text is looked up separately for
        // GetTipText.
        if (follow.region) follow.region->SetTip(10510, 0, kFollowAction);
        follow.tip = LookUpEntry(m_interface, "tip 10510");
    }
    if (unit >= 0) {
        SButton& science = build("skill0009");
        science.value = 0;
        const std::string tip = LookUpEntryLine(m_interface, "perk Science", "") + "\n" +
                                FormatString("%s %d\n", Label(kLabelScience).c_str(), m_world.GetScienceLevel(unit)) +
                                LookUpEntryLine(m_interface, "tip 10511", "");
        // build has already advanced n, so n - 1 is the science button.
        SetTip(n - 1, tip, kScienceAction);
    }
}

void CItemInfoPanel4::ChooseSkill(int32_t n) {
    if (!HasButton(n)) return;
    PlayClick();
    if (n == m_marked) {
        m_screen.ClearChosenAction();
        return;
    }
    // The value decides the action, not the button number, which shifts when follow is absent.
    const bool follow = ValueOf(n) != 0;
    m_screen.SetChosenAction(follow ? CBattleScreen::kFollow : CBattleScreen::kScience, n, follow ? -1 : 0);
}
