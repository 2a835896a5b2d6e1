/*
 * Draws the hero sheet as lines of text on one surface and turns clicks on it into a change of
 * hero or of a new hero's attributes and height. Init must run first, since it makes the arrow
 * regions, the surface and the texts. SetLayout then adds the rows, whose region numbers GetHint,
 * Step and the mouse handlers count on, so a row moved there must be moved in those too. The hero
 * is looked up by index at each use, and Redraw rebuilds the whole sheet from it. On the creation
 * form a press runs Step at once and Update repeats it while the button is held.
 */
#include "screens/hero_sheet_panel.h"

#include <algorithm>
#include <cmath>

#include "party/party.h"
#include "rpg/item.h"
#include "rpg/unit_rules.h"
#include "screens/item_format.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "units/unit_specific.h"

namespace {

constexpr uint32_t kSheetWhite = 0xFFFFFF;
constexpr float kFigureDepth = 3.0f;
// Auto-repeat: the first repeat 0.75 s after the press.
constexpr float kSheetRepeatStart = -0.5f;
// The timer is not set back after a repeat, so once it has reached this value each further Update
// makes one step.
constexpr float kSheetRepeatAt = 0.25f;
// The parameter names, by hint index.
constexpr const char* kParameterNames[8] = {"Strength", "Dexterity", "Intelligence", "Health",
                                        "Mana",     "Actions",   "Experience",   "Encumbrance"};
// In the order of the enum below, which indexes the loaded texts in m_texts; a key moved here
// needs its enumerator moved too.
constexpr const char* kTextKeys[8] = {"infounit_3",      "infounit_4",    "infounit_9",   "infounit_14",
                                      "infounit_17",     "lmp_points_left", "lmp_pers_tall", "magic_skills"};
enum { kAttack = 0, kDefence = 1, kDamage = 2, kWeaponTitle = 3, kOverweight = 4, kPointsLeft = 5, kTall = 6,
       kMagicSkills = 7 };
// The creation rows (strength, dexterity, intelligence, height) and the body
// part lines of the equipment layout.
constexpr int32_t kCreationRows[4] = {165, 180, 195, 240};
struct SBodyLine {
    const char* name;
    int32_t part;
};
// The position gives the row on the sheet, the number the index into the hero's body parts. They
// differ: the arms are drawn second but read from record 2.
constexpr SBodyLine kBodyLines[4] = {{"skull", 0}, {"arms", 2}, {"torso", 1}, {"legs", 4}};

// Truncates toward zero, so 25.9 gives 25. The limits come first because converting a float
// outside the int32_t range is undefined; 2147483520 is the largest float below 2^31.
int32_t SheetWhole(float v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f)); }

// The base attribute of a creation row 0..2, with its current value.
float* Attribute(CUnitStats& stats, int32_t row, float** current) {
    // Any row other than 0 and 1 falls to intelligence, so the height row must be dealt with
    // before this is called, as Step does.
    switch (row) {
        case 0: *current = &stats.strength; return &stats.baseStrength;
        case 1: *current = &stats.dexterity; return &stats.baseDexterity;
        default: *current = &stats.intelligence; return &stats.baseIntelligence;
    }
}

// Each base is truncated before the sum: 25, 25 and 20 leave 75 - 70 = 5. Bases above 75 in total
// give a negative result, so callers test for <= 0.
int32_t PointsLeft(const CUnitStats& stats) {
    return CHeroSheetPanel::kAttributePoints -
           (SheetWhole(stats.baseStrength) + SheetWhole(stats.baseDexterity) + SheetWhole(stats.baseIntelligence));
}

} // namespace

void CHeroSheetPanel::Init(const CParty* party) {
    // Only the pointer is kept: the party must outlive the panel, and changes to its members show
    // at the next Redraw.
    m_party = party;
    SetRect(0, 100, 200, 400);
    // These two must be the first regions added, because SetHero and OnLButtonDown know the arrows
    // as regions 0 and 1.
    AddHitRegion()->SetRect(0, 125, 30, 145);
    AddHitRegion()->SetRect(170, 125, 200, 145);
    m_surface = AddSurface(new CI3DSurface(m_interface, {0, 100, 200, 400}, CI3DSurface::kColorKeyed));
    const auto figure = [&](float l, float t, float r, float b, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
        CI3DFigure* f = AddFigure(std::string());
        if (f) f->CreateRect(kFigureDepth, 100.0f, l, t, r, b, u0, v0, u1, v1);
        return f;
    };
    m_arrows[1] = figure(176, 125, 192, 145, 2, 129, 18, 149);
    // The same picture columns as the other arrow, given from 18 down to 2, which mirrors them;
    // the next two figures mirror each other in the same way.
    m_arrows[0] = figure(8, 125, 24, 145, 18, 129, 2, 149);
    figure(14, 110, 100, 160, 231, 76, 145, 136);
    figure(100, 110, 186, 160, 145, 76, 231, 136);
    // Entries 0 to 3 are the minus buttons at x 140 and 4 to 7 the plus buttons at x 160, both in
    // the order of kCreationRows, so entry 6 is the plus at y 195. They stay hidden until
    // SetLayout chooses the creation form.
    for (int32_t i = 0; i < 8; ++i) {
        const float left = i < 4 ? 140.0f : 160.0f, top = float(kCreationRows[i % 4]);
        m_buttons[size_t(i)] = figure(left, top, left + 20, top + 15, 144, 177, 164, 192);
        if (m_buttons[size_t(i)]) m_buttons[size_t(i)]->SetVisible(false);
    }
    for (size_t i = 0; i < m_texts.size(); ++i) m_texts[i] = LookUpText(m_interface, kTextKeys[i]);
    m_held = -1;
}

// Null without a party or for an index outside it, so callers must check. The const is cast away
// because Step writes to the hero although the panel holds the party as const.
CPartyMember* CHeroSheetPanel::Member() const {
    if (!m_party || m_member < 0 || size_t(m_member) >= m_party->Members().size()) return nullptr;
    return const_cast<CPartyMember*>(&m_party->Members()[size_t(m_member)]);
}

bool CHeroSheetPanel::AreArrowsShown() const { return m_party && m_party->Members().size() >= 2; }

void CHeroSheetPanel::SetHero(int32_t member, const std::string* name) {
    const bool arrows = AreArrowsShown();
    const auto& regions = GetHitRegions();
    for (int32_t r = 0; r < 2; ++r) {
        if (m_arrows[r]) m_arrows[r]->SetVisible(arrows);
        if (size_t(r) >= regions.size()) continue;
        regions[size_t(r)]->SetEnabled(arrows);
        if (arrows)
            regions[size_t(r)]->SetTip(20300 + r, 0, 0);
        else
            regions[size_t(r)]->SetTipText(std::string(), 0, 0);
    }
    m_member = member;
    if (name) m_name = *name;
    const CPartyMember* hero = Member();
    // The hero stores a fraction, the sheet a whole number of hundredths: 0.5 becomes 50. Step
    // counts in the whole number, so repeated steps pile up no rounding error.
    m_height = hero ? std::clamp(SheetWhole(hero->scale[2] * 100.0f), 0, 100) : 0;
    Redraw();
}

void CHeroSheetPanel::AddRegionRow(int32_t left, int32_t top, int32_t right) {
    AddHitRegion()->SetRect(left, top, right, top + 15);
}

// Takes regions off the end so that the arrows keep numbers 0 and 1; the layout's rows are then
// numbered from 2 in the order they are added.
void CHeroSheetPanel::SetLayout(int32_t layout) {
    while (GetHitRegions().size() > 2) RemoveHitRegion(static_cast<int32_t>(GetHitRegions().size()) - 1);
    for (CI3DFigure* button : m_buttons)
        if (button) button->SetVisible(layout == kCreation);
    m_layout = layout;
    if (layout == kEquipment) {
        // Regions 2 to 5 are the body parts, 6 to 8 attack, defence and damage, 9 the encumbrance
        // and 10 the magic skills.
        for (int32_t top : {180, 195, 210, 225, 270, 285, 300, 330, 360}) AddRegionRow(20, top, 180);
    } else if (layout == kCreation) {
        // Regions 2 to 5 are the names, 6 to 9 the minus and 10 to 13 the plus buttons, each in
        // the order strength, dexterity, intelligence, height; 14 is the points left. Step relies
        // on a plus lying exactly four above its minus.
        for (int32_t row : kCreationRows) AddRegionRow(20, row, 140);
        for (int32_t row : kCreationRows) AddRegionRow(140, row, 160);
        for (int32_t row : kCreationRows) AddRegionRow(160, row, 180);
        AddRegionRow(20, 210, 180);
    } else {
        for (int32_t top : {165, 180, 195, 225, 240, 255, 270, 285}) AddRegionRow(20, top, 180);
    }
    Redraw();
}

void CHeroSheetPanel::DrawLine(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour,
                               uint32_t format, int32_t font) {
    // Recorded even without a surface or an open DC, so GetDrawn gives the sheet's content either
    // way.
    m_drawn.emplace_back(text, colour);
    // Callers pass the panel's coordinates, but the surface begins at y 100: a line at 165 is
    // drawn from 65 to 80.
    if (m_surface && m_surface->HasDC())
        m_surface->DrawText(text, {left, top - 100, right, top - 100 + 15}, font, colour, format, true);
}

void CHeroSheetPanel::DrawValueLine(int32_t top, int32_t right, const std::string& name, int32_t value,
                                    int32_t limit) {
    DrawLine(LookUpEntryLine(m_interface, "perk " + name, name), 20, top, right, kTextColour, platform::DT_LEFT);
    // A negative limit means none: 12 with limit -1 reads 12, with limit 40 it reads 12/40.
    DrawLine(limit < 0 ? FormatString("%d", value) : FormatString("%d/%d", value, limit), 20, top, right, kTextColour,
             platform::DT_RIGHT);
}

void CHeroSheetPanel::DrawBodyPartLine(int32_t top, const std::string& part, int32_t bodyPart) {
    const CPartyMember* hero = Member();
    float best = 0.0f;
    if (hero && bodyPart >= 0 && bodyPart < kBodyPartCount) {
        const CBodyPart& record = hero->stats.bodyParts[size_t(bodyPart)];
        // Layers add up within each of the six absorption values, and the best of the six sums is
        // shown, not the best layer. Two layers with 2 and 3 in the first value and 4 and 0 in the
        // second give 5 and 4, so the line reads 5.0.
        for (size_t k = 0; k < 6; ++k) {
            float sum = 0.0f;
            for (const CArmourLayer& layer : record.layers) sum += layer.absorption[k];
            best = std::max(best, sum);
        }
    }
    DrawLine("     " + LookUpText(m_interface, "hl_" + part), 20, top, 175, kTextColour, platform::DT_LEFT);
    DrawLine(FormatString("%.1f", static_cast<double>(best)), 20, top, 175, kTextColour, platform::DT_RIGHT);
}

void CHeroSheetPanel::Redraw() {
    m_drawn.clear();
    // Remembered so that ReleaseDC at the end runs only if GetDC succeeded; the lines are recorded
    // in both cases.
    const bool open = m_surface && m_surface->GetDC();
    if (open) m_surface->Clear();
    DrawLine(m_name, 0, 127, 200, kSheetWhite, platform::DT_CENTER, 1);
    CPartyMember* hero = Member();
    if (hero) {
        const CUnitStats& stats = hero->stats;
        const float weight = hero->GetEncumbrance();
        const float capacity = stats.GetLoadLimit();
        if (m_layout == kEquipment) {
            DrawLine(LookUpText(m_interface, "infoitem_25"), 20, 165, 175, kTextColour, platform::DT_LEFT);
            for (int32_t i = 0; i < 4; ++i) DrawBodyPartLine(180 + 15 * i, kBodyLines[i].name, kBodyLines[i].part);
            // The combat values come from the hero's unit, not its party record, so without a unit
            // or a valid current weapon the rows from 255 to 300 stay empty.
            CUnit* unit = m_screen ? m_screen->GetHeroUnit(m_member) : nullptr;
            CUnitSpecific* part = unit ? unit->GetUnitSpecific() : nullptr;
            if (part && hero->currentWeapon >= 0 && size_t(hero->currentWeapon) < hero->weapons.size()) {
                CCombatValues values;
                part->GetCombatValues(values);
                DrawLine(m_texts[kWeaponTitle], 20, 255, 175, kTextColour, platform::DT_LEFT);
                DrawLine("     " + m_texts[kAttack], 20, 270, 175, kTextColour, platform::DT_LEFT);
                DrawLine(FormatString("%d", values.attack), 20, 270, 175, kTextColour, platform::DT_RIGHT);
                DrawLine("     " + m_texts[kDefence], 20, 285, 175, kTextColour, platform::DT_LEFT);
                DrawLine(FormatString("%d", values.defence), 20, 285, 175, kTextColour, platform::DT_RIGHT);
                const std::string kind = values.damageType >= 0 && values.damageType <= 6
                                             ? LookUpText(m_interface, FormatString("damage_%d", values.damageType))
                                             : std::string();
                DrawLine(FormatString("     %s %s", m_texts[kDamage].c_str(), kind.c_str()), 20, 300, 175,
                         kTextColour, platform::DT_LEFT);
                DrawLine(FormatString("%d-%d", SheetWhole(values.minDamage), SheetWhole(values.maxDamage)), 20, 300, 175,
                         kTextColour, platform::DT_RIGHT);
            }
            DrawValueLine(330, 175, "Encumbrance", SheetWhole(weight), SheetWhole(capacity));
            // Compares the untruncated values, so 40.6 against 40.2 shows 40/40 and still gets the
            // warning.
            if (weight > capacity) DrawLine(m_texts[kOverweight], 20, 345, 175, kWarning, platform::DT_RIGHT);
            DrawLine(m_texts[kMagicSkills], 20, 360, 175, kTextColour, platform::DT_LEFT);
        } else if (m_layout == kCreation) {
            const float bases[3] = {stats.baseStrength, stats.baseDexterity, stats.baseIntelligence};
            const int32_t left = PointsLeft(stats);
            for (int32_t row = 0; row < 3; ++row) {
                const int32_t top = kCreationRows[row];
                DrawValueLine(top, 130, kParameterNames[row], SheetWhole(bases[row]), -1);
                // The signs turn grey at the same limits at which Step refuses. With 25 in all
                // three attributes no points are left, so every plus is grey until one attribute
                // is lowered.
                DrawLine("-", 140, top, 160, SheetWhole(bases[row]) > kAttributeLow ? kTextColour : kGrey,
                         platform::DT_CENTER);
                DrawLine("+", 160, top, 180,
                         SheetWhole(bases[row]) >= kAttributeHigh || left <= 0 ? kGrey : kTextColour, platform::DT_CENTER);
            }
            DrawLine(m_texts[kPointsLeft], 20, 210, 130, kTextColour, platform::DT_LEFT);
            DrawLine(FormatString("%d", left), 20, 210, 130, kTextColour, platform::DT_RIGHT);
            DrawLine(m_texts[kTall], 20, 240, 130, kTextColour, platform::DT_LEFT);
            DrawLine(FormatString("%d", m_height), 20, 240, 130, kTextColour, platform::DT_RIGHT);
            DrawLine("-", 140, 240, 160, m_height < 1 ? kGrey : kTextColour, platform::DT_CENTER);
            DrawLine("+", 160, 240, 180, m_height >= 100 ? kGrey : kTextColour, platform::DT_CENTER);
        } else {
            // The current values, where the creation form shows the bases; their order must match
            // tops and kParameterNames.
            const float values[7] = {stats.strength,  stats.dexterity, stats.intelligence, stats.GetMaxHitPoints(),
                                     stats.GetPower(), stats.actions,
                                     stats.totalExperience + stats.pendingExperience};
            const int32_t tops[7] = {165, 180, 195, 225, 240, 255, 270};
            for (int32_t i = 0; i < 7; ++i) DrawValueLine(tops[i], 180, kParameterNames[i], SheetWhole(values[i]), -1);
            // In hero management the screen supplies the load; without a screen, and in the other
            // parameter layout, the hero's own is used.
            const float carried =
                m_layout == kManagementParameters && m_screen ? m_screen->GetEncumbrance() : weight;
            DrawValueLine(285, 180, "Encumbrance", SheetWhole(carried), SheetWhole(capacity));
            if (carried > capacity) DrawLine(m_texts[kOverweight], 20, 300, 180, kWarning, platform::DT_RIGHT);
        }
    }
    if (open) m_surface->ReleaseDC();
}

void CHeroSheetPanel::GetHint(int32_t x, int32_t y, SCampHint& hint) {
    hint = SCampHint();
    CPartyMember* hero = Member();
    // Set before the region is tested, so the hint carries the hero's stats even when the pointer
    // is over no line.
    if (hero) hint.stats = &hero->stats;
    const int32_t region = CWidget::HitTest(x, y);
    // Turns away a miss and the two arrows, so region - 2 can index the tables below.
    if (region < 2) return;
    const auto set = [&](int32_t kind, int32_t index, const std::string& key) {
        hint.kind = kind;
        hint.index = index;
        hint.key = key;
    };
    if (m_layout == kParameters || m_layout == kManagementParameters) {
        if (region <= 9) set(SCampHint::kParameter, region - 2, kParameterNames[region - 2]);
    } else if (m_layout == kCreation) {
        // Only the names and the points line give a hint; over the buttons, regions 6 to 13, the
        // kind stays at its default.
        if (region <= 4) set(SCampHint::kParameter, region - 2, kParameterNames[region - 2]);
        if (region == 14) set(SCampHint::kTextKey, 0, "lmp_points_left");
        if (region == 5) set(SCampHint::kTextKey, 0, "lmp_pers_tall");
    } else if (m_layout == kEquipment) {
        static constexpr const char* kPartKeys[4] = {"hl_skull", "hl_arms", "hl_torso", "hl_legs"};
        if (region <= 5) {
            set(SCampHint::kBodyPart, 0, kPartKeys[region - 2]);
            hint.bodyPart = kBodyLines[region - 2].part;
        } else if (region <= 7) {
            // Attack and defence hints carry the weapon itself and so need one in hand; the damage
            // row below gives its text without it.
            const bool armed = hero && hero->currentWeapon >= 0 && size_t(hero->currentWeapon) < hero->weapons.size();
            if (armed) {
                set(SCampHint::kWeaponValue, 0, region == 6 ? "attack" : "defense");
                hint.item = hero->weapons[size_t(hero->currentWeapon)];
            }
        } else if (region == 8) {
            set(SCampHint::kTextKey, 0, "camp_damage");
        } else if (region == 9) {
            set(SCampHint::kParameter, 7, "Encumbrance");
        } else if (region == 10) {
            set(SCampHint::kMagicSkills, 0, "magic_skills");
        }
    }
}

bool CHeroSheetPanel::Step(int32_t region) {
    CPartyMember* hero = Member();
    if (!hero) return false;
    CUnitStats& stats = hero->stats;
    // The height has its own range of 0 to 100 and costs no attribute points.
    if (region == 9 || region == 13) {
        const int32_t next = m_height + (region == 13 ? 1 : -1);
        if (next < 0 || next > 100) return false;
        m_height = next;
        hero->scale[2] = static_cast<float>(m_height) * 0.01f;
        return true;
    }
    const bool plus = region >= 10;
    float* current = nullptr;
    // The remainder leads both buttons of a row to the same attribute: regions 8 and 12 both give
    // 2, intelligence.
    float* base = Attribute(stats, (region - 6) % 4, &current);
    // Tested before the change, so a step never leaves 15 to 35 or spends a point that is not
    // there: at 34 with 3 points left a plus gives 35, and the next is refused. The current value
    // is then set to the base, replacing whatever it held.
    if (plus ? (SheetWhole(*base) >= kAttributeHigh || PointsLeft(stats) <= 0) : SheetWhole(*base) <= kAttributeLow) return false;
    *base += plus ? 1.0f : -1.0f;
    *current = *base;
    return true;
}

void CHeroSheetPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    const int32_t region = CWidget::HitTest(x, y);
    if (region < 0) return;
    // Outside the creation form only the arrows react, and only with two heroes or more; on the
    // form they do nothing, as regions below 6 are turned away.
    if (m_layout != kCreation) {
        if (region > 1 || !AreArrowsShown()) return;
        SetHandled(true);
        if (m_interface) m_interface->PlaySound("buttons\\camp\\hero.wav", false);
        if (!m_screen) return;
        if (region == 0)
            m_screen->PreviousHero();
        else
            m_screen->NextHero();
        return;
    }
    if (region < 6 || region > 13) return;
    SetHandled(true);
    if (m_interface) m_interface->PlaySound("buttons\\camp\\perk.wav", false);
    const bool changed = Step(region);
    // Comes before Redraw so that anything the screen recalculates in the hero is on the sheet at
    // once; Update keeps the same order.
    if (m_screen) m_screen->RefreshHeroStats();
    Redraw();
    // Only a step that took effect starts the repeat.
    if (changed) {
        m_held = region;
        m_timer = kSheetRepeatStart;
    }
}

void CHeroSheetPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    (void)x;
    (void)y;
    // Ends the repeat wherever the pointer is released.
    m_held = -1;
    m_timer = 0.0f;
}

void CHeroSheetPanel::Update() {
    CCampPanel::Update();
    if (m_layout != kCreation || m_held < 0) return;
    m_timer += m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    if (m_timer < kSheetRepeatAt) return;
    // At a limit the repeat ends itself, and the button must be pressed anew to go on.
    if (!Step(m_held)) {
        m_held = -1;
        m_timer = 0.0f;
        return;
    }
    if (m_screen) m_screen->RefreshHeroStats();
    Redraw();
}
