/*
 * Sells skill levels and perks to one party member at a time. Init lays out the hit regions and
 * takes the snapshots, then SetHero picks the member and builds the rows. A click is turned into a
 * region number; a purchase changes the member's stats directly, marks the snapshot as changed and
 * calls RebuildLists, which goes on through ClampScroll to Redraw. The rows are therefore a copy
 * of the stats and go stale if these change without a rebuild. Snapshot and Revert work on
 * whichever member m_member names, so the loops over the party move that index and put it back.
 */
#include "screens/skills_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "party/party.h"
#include "rpg/perk_database.h"
#include "rpg/unit_rules.h"
#include "screens/item_format.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kTextColour = 0xA7D7E4;
constexpr uint32_t kGrey = 0x828282;
constexpr float kMarkDepth = 6.0f;
constexpr float kRepeatStart = -0.5f;
constexpr float kRepeatAt = 0.25f;
constexpr int32_t kLargest = 2147483647;
// Indexed by skill number; the names also serve as keys for the "perk " entries and for the hints.
constexpr const char* kSkillNames[CSkillsPanel::kShownSkills] = {"Melee",     "Archery", "Backstab",
                                                                  "Elemental", "Sense",   "Astral"};
// The rows of skills 0..5 (skill 2 has none) and of science.
constexpr int32_t kSkillRows[CSkillsPanel::kShownSkills] = {135, 150, 0, 195, 210, 225};
constexpr int32_t kScienceRow = 165;

// Converting a float outside the int32_t range is undefined, so it is clamped first. The upper
// bound is the largest float below 2^31, as 2147483647 itself would round up to 2^31.
int32_t Whole(float v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f)); }

// A perk group's shared name: the record's name without its tier digits, "0" appended.
std::string BaseName(std::string name) {
    while (!name.empty() && (name.back() == '1' || name.back() == '2' || name.back() == '3')) name.pop_back();
    // A name ending in 2 gets the same name ending in 0, so the three tiers share one text entry
    // and one hint key.
    return name + "0";
}

} // namespace

// Amounts with a decimal are rounded and the others are cut by integer division: 1999 gives
// "2.0k", 9999 gives "10.0k", but 25999 gives "25k". A negative amount becomes 2147483647 and so
// prints "2.1g".
std::string CSkillsPanel::FormatAmount(int32_t n) {
    if (n < 0) n = kLargest;
    char text[32];
    if (n < 1000)
        std::snprintf(text, sizeof text, "%d", n);
    else if (n < 10000)
        std::snprintf(text, sizeof text, "%.1fk", n * 0.001);
    else if (n < 1000000)
        std::snprintf(text, sizeof text, "%dk", n / 1000);
    else if (n < 10000000)
        std::snprintf(text, sizeof text, "%.1fm", n * 0.000001);
    else if (n < 1000000000)
        std::snprintf(text, sizeof text, "%dm", n / 1000000);
    else
        std::snprintf(text, sizeof text, "%.1fg", n * 0.000000001);
    return text;
}

// Regions are numbered by the order in which they are added, and that order must match the enum in
// the header: four arrows, skills at 4 to 9, science at 10, 23 learnable rows at 11 to 33 and ten
// learned rows from 34. Changing a row count or the order here means changing the enum too. The
// rows themselves are not built until SetHero or RebuildLists is called.
void CSkillsPanel::Init(CParty* party) {
    m_party = party;
    SetRect(200, 100, 600, 500);
    m_surface = AddSurface(new CI3DSurface(m_interface, {200, 100, 600, 500}, CI3DSurface::kColorKeyed));
    const platform::Rect arrows[4] = {{360, 320, 380, 330}, {360, 480, 380, 490}, {560, 125, 580, 135},
                                      {560, 480, 580, 490}};
    for (size_t i = 0; i < 4; ++i) {
        const platform::Rect& r = arrows[i];
        AddHitRegion()->SetRect(r.left, r.top, r.right, r.bottom);
        if ((m_arrows[i] = AddFigure(std::string()))) {
            // Odd entries are the down arrows; they use the same piece of the texture with its top
            // and bottom coordinates swapped.
            const bool down = i % 2 == 1;
            m_arrows[i]->CreateRect(kMarkDepth, 100.0f, float(r.left), float(r.top), float(r.right), float(r.bottom),
                                    130, down ? 13 : 3, 150, down ? 3 : 13);
        }
    }
    for (int32_t top : {135, 150}) AddHitRegion()->SetRect(215, top, 385, top + 15);
    // The empty region holds number 6; without it Elemental would move to 6 and science to 9.
    AddHitRegion();  // skill 2: nothing to click
    for (int32_t top : {195, 210, 225}) AddHitRegion()->SetRect(215, top, 385, top + 15);
    AddHitRegion()->SetRect(215, kScienceRow, 385, kScienceRow + 15);
    for (int32_t k = 0; k < kLearnableRows; ++k) AddHitRegion()->SetRect(415, 135 + 15 * k, 585, 150 + 15 * k);
    for (int32_t k = 0; k < kLearnedRows; ++k) AddHitRegion()->SetRect(215, 330 + 15 * k, 385, 345 + 15 * k);
    m_labels = {LookUpText(m_interface, "skills"), LookUpText(m_interface, "perks"),
                LookUpText(m_interface, "perks_av")};
    SnapshotAll();
    m_held = -1;
}

// Gives null without a party or when the index is out of range, and callers test for that. The
// pointer leads into the party's own list, so it is fetched again for each operation instead of
// being stored.
CPartyMember* CSkillsPanel::Member() const {
    if (!m_party || m_member < 0 || size_t(m_member) >= m_party->Members().size()) return nullptr;
    return &m_party->Members()[size_t(m_member)];
}

void CSkillsPanel::SetHero(int32_t member) {
    m_member = member;
    m_learnableScroll = m_learnedScroll = 0;
    RebuildLists();
}

// Rebuilds the rows from the member's current stats. Without a member the lists stay empty and the
// panel is still redrawn with its headings.
void CSkillsPanel::RebuildLists() {
    m_learnable.clear();
    m_learned.clear();
    m_skills = {};
    m_science = {};
    CPartyMember* hero = Member();
    if (hero) {
        CUnitStats& p = hero->stats;
        // Derived values are computed before the screen refreshes its stats, so that the refresh
        // comes after the recalculation for a level or perk just bought.
        p.ComputeDerived(Whole(hero->GetEncumbrance()));
        if (m_screen) m_screen->RefreshHeroStats();
        const auto skillRow = [&](const std::string& name, int32_t level) {
            SRow row;
            row.name = name;
            row.displayName = LookUpEntryLine(m_interface, "perk " + name, name);
            row.level = level;
            // The price is that of the next single step, from level to level + 1.
            row.price = GetSkillPrice(float(level), float(level + 1));
            return row;
        };
        for (int32_t s = 0; s < kShownSkills; ++s) m_skills[size_t(s)] = skillRow(kSkillNames[s], p.skills[size_t(s)]);
        m_science = skillRow("Science", p.craftSkills[0]);
        const CPerkDatabase& perks = GetPerkDatabase();
        for (int32_t g = 0; g < kPerkGroupCount; ++g) {
            // Tier 0 means that nothing of the group is learned, so it gets no row here.
            const int32_t tier = p.perkTiers[size_t(g)];
            const CPerkRecord* record = tier ? perks.GetGroupPerk(g, tier) : nullptr;
            if (!record) continue;
            SRow row;
            row.name = record->name;
            row.displayName = LookUpEntryLine(m_interface, "perk " + BaseName(record->name), record->textKey);
            // From tier 2 on the shared name gets a suffix made of the "perk_level" text and the
            // tier number, in brackets.
            if (tier >= 2)
                row.displayName = FormatString("%s (%s%d)", row.displayName.c_str(),
                                               LookUpText(m_interface, "perk_level").c_str(), tier);
            row.level = tier;
            // At tier 3 there is no next record, so nextName stays empty; Redraw then leaves out
            // the price and OnLButtonDown refuses the purchase.
            if (const CPerkRecord* next = tier < 3 ? perks.GetGroupPerk(g, tier + 1) : nullptr) {
                row.nextName = next->name;
                row.price = p.GetPerkCost(next);
            }
            m_learned.push_back(row);
        }
        // New perks are entered at tier 1; the higher tiers are bought from the learned list
        // through nextName.
        for (int32_t g = 0; g < kPerkGroupCount; ++g) {
            const CPerkRecord* first = perks.GetGroupPerk(g, 1);
            if (!first || !p.CanLearnPerk(perks, first)) continue;
            SRow row;
            row.name = first->name;
            row.displayName = LookUpEntryLine(m_interface, "perk " + BaseName(first->name), first->textKey);
            row.price = p.GetPerkCost(first);
            row.available = true;
            m_learnable.push_back(row);
        }
        // With 200 pending, 1000 total and 700 spent, 500 is left. Purchases raise the spent
        // amount, so this figure falls with them.
        m_experienceLeft = Whole(p.pendingExperience + p.totalExperience - p.spentExperience);
    }
    ClampScroll();
}

void CSkillsPanel::ClampScroll() {
    const auto clamp = [](int32_t& scroll, int32_t rows, int32_t shown) {
        // The order of min and max matters: 12 rows with 10 shown allow a scroll of at most 2,
        // while 4 rows give -6, which the outer max turns into 0.
        scroll = std::max(0, std::min(scroll, rows - shown));
    };
    clamp(m_learnedScroll, static_cast<int32_t>(m_learned.size()), kLearnedRows);
    clamp(m_learnableScroll, static_cast<int32_t>(m_learnable.size()), kLearnableRows);
    // Same order as m_arrows and regions 0 to 3. An arrow shows only while there are rows beyond
    // that end: with 12 learned rows the down arrow goes away at scroll 2, as 2 + 10 is not below
    // 12.
    const bool shown[4] = {m_learnedScroll >= 1, m_learnedScroll + kLearnedRows < int32_t(m_learned.size()),
                           m_learnableScroll >= 1, m_learnableScroll + kLearnableRows < int32_t(m_learnable.size())};
    for (size_t i = 0; i < 4; ++i)
        if (m_arrows[i]) m_arrows[i]->SetVisible(shown[i]);
    Redraw();
}

void CSkillsPanel::Line(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour,
                        uint32_t format) {
    // The text is recorded even when the surface cannot be drawn on, so GetLines does not depend
    // on a drawing context.
    m_lines.push_back(text);
    if (m_surface && m_surface->HasDC())
        m_surface->DrawText(text, {left - 200, top - 100, right - 200, top - 85}, 0, colour, format, true);
}

void CSkillsPanel::BuyMark(int32_t left, int32_t top) {
    CI3DFigure* mark = AddFigure(std::string());
    if (!mark) return;
    mark->CreateRect(kMarkDepth, 100.0f, float(left), float(top), float(left + 40), float(top + 15), 124, 138, 164,
                     153);
    m_marks.push_back(mark);
}

void CSkillsPanel::Redraw() {
    // The marks are separate figures that clearing the surface does not touch, so the old ones
    // must be removed before new ones are added, or they would pile up with each redraw.
    for (CI3DFigure* mark : m_marks) RemoveFigure(mark);
    m_marks.clear();
    m_lines.clear();
    // A failed GetDC skips the clearing and the release, but the lines and marks below are still
    // produced.
    const bool open = m_surface && m_surface->GetDC();
    if (open) m_surface->Clear();
    Line(m_labels[0], 200, 110, 400, kWhite, platform::DT_CENTER);
    Line(m_labels[1], 200, 305, 400, kWhite, platform::DT_CENTER);
    Line(m_labels[2], 400, 110, 600, kWhite, platform::DT_CENTER);
    if (Member()) {
        const auto price = [&](const SRow& row, int32_t top, int32_t left, int32_t right, bool grey) {
            // Grey uses the same comparison that refuses a purchase, so a price is grey when a
            // click on it would buy nothing.
            Line(FormatAmount(row.price), left, top, right, grey || m_experienceLeft < row.price ? kGrey : kTextColour,
                 platform::DT_RIGHT);
            // The mark is 40 wide, so for a price ending at 380 it covers 350 to 390.
            BuyMark(right - 30, top);
        };
        const auto skill = [&](const SRow& row, int32_t top) {
            Line(row.displayName, 215, top, 380, kTextColour, platform::DT_LEFT);
            Line(FormatString("%d", row.level), 215, top, 340, kTextColour, platform::DT_RIGHT);
            // At level 100 there is no further step, so neither price nor mark is drawn.
            if (row.level < kMaxLevel) price(row, top, 215, 380, false);
        };
        for (int32_t s = 0; s < kShownSkills; ++s)
            if (s != kHiddenSkill) skill(m_skills[size_t(s)], kSkillRows[s]);
        skill(m_science, kScienceRow);
        for (int32_t k = 0; k < kLearnedRows && size_t(m_learnedScroll + k) < m_learned.size(); ++k) {
            const SRow& row = m_learned[size_t(m_learnedScroll + k)];
            const int32_t top = 330 + 15 * k;
            Line(row.displayName, 215, top, 380, kTextColour, platform::DT_LEFT);
            if (!row.nextName.empty()) price(row, top, 215, 380, false);
        }
        for (int32_t k = 0; k < kLearnableRows && size_t(m_learnableScroll + k) < m_learnable.size(); ++k) {
            const SRow& row = m_learnable[size_t(m_learnableScroll + k)];
            const int32_t top = 135 + 15 * k;
            Line(row.displayName, 415, top, 580, row.available ? kTextColour : kGrey, platform::DT_LEFT);
            price(row, top, 415, 580, !row.available);
        }
    }
    if (open) m_surface->ReleaseDC();
}

// Makes the member's present values the new baseline, which is what committing means: the stats
// already hold the purchases, so nothing needs to be applied.
void CSkillsPanel::Snapshot() {
    CPartyMember* hero = Member();
    if (!hero || size_t(m_member) >= m_snapshots.size()) return;
    const CUnitStats& p = hero->stats;
    SSnapshot& s = m_snapshots[size_t(m_member)];
    s.science = p.craftSkills[0];
    std::copy_n(p.skills.begin(), kShownSkills, s.skills.begin());
    s.tiers = p.perkTiers;
    s.experience = p.totalExperience;
    s.spent = p.spentExperience;
    s.pending = p.pendingExperience;
    s.changed = false;
}

void CSkillsPanel::Revert() {
    CPartyMember* hero = Member();
    if (!hero || size_t(m_member) >= m_snapshots.size()) return;
    CUnitStats& p = hero->stats;
    SSnapshot& s = m_snapshots[size_t(m_member)];
    // Both values have to be read before the stats are put back, since the share of hit points is
    // taken from the state with the provisional perks.
    const float oldMaximum = p.GetMaxHitPoints();
    const float oldCurrent = p.GetCurrentHitPoints(oldMaximum);
    p.craftSkills[0] = s.science;
    std::copy_n(s.skills.begin(), kShownSkills, p.skills.begin());
    p.perkTiers = s.tiers;
    p.totalExperience = s.experience;
    p.spentExperience = s.spent;
    p.pendingExperience = s.pending;
    s.changed = false;
    // Perks may have changed the maximum: the hero keeps its share of it.
    const float newMaximum = p.GetMaxHitPoints();
    // With 60 of 120 and a new maximum of 100 the share is 0.5 and the target 50; the amount
    // passed is 50 less the current hit points measured against 100. The test on both maxima also
    // keeps the division away from zero.
    if (oldMaximum > 1.0f && newMaximum > 1.0f)
        p.HealHitPoints(newMaximum, oldCurrent / oldMaximum * newMaximum - p.GetCurrentHitPoints(newMaximum));
}

void CSkillsPanel::SnapshotAll() {
    const int32_t current = m_member;
    // Sized to the party as it is now. The other methods check the index against this size, so a
    // member added later has no snapshot until SnapshotAll runs again.
    m_snapshots.assign(m_party ? m_party->Members().size() : 0, SSnapshot());
    for (m_member = 0; size_t(m_member) < m_snapshots.size(); ++m_member) Snapshot();
    m_member = current;
}

void CSkillsPanel::CommitOrRevert(bool commit, bool all) {
    const int32_t current = m_member;
    for (int32_t m = 0; size_t(m) < m_snapshots.size(); ++m) {
        // Members without a purchase are skipped, so their snapshots keep the older values.
        if ((!all && m != current) || !m_snapshots[size_t(m)].changed) continue;
        m_member = m;
        if (commit)
            Snapshot();
        else
            Revert();
    }
    m_member = current;
    // With all set the rows are not rebuilt; they keep their contents until the next SetHero or
    // RebuildLists.
    if (!all) RebuildLists();
}

bool CSkillsPanel::HasChanges() const {
    // A negative index turns into a huge size_t and fails the bounds test as well.
    return size_t(m_member) < m_snapshots.size() && m_snapshots[size_t(m_member)].changed;
}

// Computed from the snapshot, so provisional purchases do not lower it. If the snapshot leaves 500
// and 150 has been spent since, this gives 500, GetSpentNow 150 and GetFreeExperience 350.
int32_t CSkillsPanel::GetExperienceLeft() const {
    if (size_t(m_member) >= m_snapshots.size()) return 0;
    const SSnapshot& s = m_snapshots[size_t(m_member)];
    return Whole(s.experience + s.pending - s.spent);
}

int32_t CSkillsPanel::GetSpentNow() const {
    const CPartyMember* hero = Member();
    if (!hero || size_t(m_member) >= m_snapshots.size()) return 0;
    return Whole(hero->stats.spentExperience - m_snapshots[size_t(m_member)].spent);
}

// The hint is reset first and gets the member's stats even when the point hits no row; its kind
// then stays at the default.
void CSkillsPanel::GetHint(int32_t x, int32_t y, SCampHint& hint) {
    hint = SCampHint();
    CPartyMember* hero = Member();
    if (hero) hint.stats = &hero->stats;
    const int32_t region = CWidget::HitTest(x, y);
    if (region >= kFirstSkill && region < kScience && region - kFirstSkill != kHiddenSkill) {
        hint.kind = SCampHint::kSkill;
        hint.index = region - kFirstSkill;
        hint.key = kSkillNames[hint.index];
    } else if (region == kScience) {
        hint.kind = SCampHint::kScience;
        hint.key = "Science";
    } else if (region >= kFirstLearnable && region < kFirstLearned) {
        // The region counts visible rows, so the scroll is added: region 13 at scroll 3 is row 5.
        // A row past the end of the list gives no perk hint.
        const size_t row = size_t(m_learnableScroll + region - kFirstLearnable);
        if (row >= m_learnable.size()) return;
        hint.kind = SCampHint::kPerk;
        hint.key = BaseName(m_learnable[row].name);
    } else if (region >= kFirstLearned && region < kFirstLearned + kLearnedRows) {
        const size_t row = size_t(m_learnedScroll + region - kFirstLearned);
        if (row >= m_learned.size()) return;
        hint.kind = SCampHint::kPerk;
        // For a learned perk the index carries the tier owned; for a learnable one it is left at
        // its default.
        hint.index = m_learned[row].level;
        hint.key = BaseName(m_learned[row].name);
    }
}

// The region must be 4 to 10, because it indexes the skill arrays without a check; OnLButtonDown
// filters out the other regions and the hidden skill.
bool CSkillsPanel::BuySkill(int32_t region) {
    CPartyMember* hero = Member();
    if (!hero) return false;
    const bool science = region == kScience;
    const SRow& row = science ? m_science : m_skills[size_t(region - kFirstSkill)];
    // Level 99 may still be raised to 100; at 100 the step is refused.
    if (row.level > kMaxLevel - 1 || m_experienceLeft < row.price) return false;
    uint8_t& level = science ? hero->stats.craftSkills[0] : hero->stats.skills[size_t(region - kFirstSkill)];
    ++level;
    // The row is a reference that RebuildLists overwrites with the next step's price, so the price
    // must be charged before the rebuild.
    hero->stats.spentExperience += static_cast<float>(row.price);
    if (size_t(m_member) < m_snapshots.size()) m_snapshots[size_t(m_member)].changed = true;
    RebuildLists();
    return true;
}

void CSkillsPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    const int32_t region = CWidget::HitTest(x, y);
    if (region < 0) return;
    // A click on a region counts as handled even if the purchase is then refused.
    SetHandled(true);
    if (region <= kLearnableDown) {
        if (region == kLearnedUp) --m_learnedScroll;
        if (region == kLearnedDown) ++m_learnedScroll;
        if (region == kLearnableUp) --m_learnableScroll;
        if (region == kLearnableDown) ++m_learnableScroll;
        // The scroll may step one row out of range above; ClampScroll brings it back before
        // anything is drawn.
        ClampScroll();
        return;
    }
    // Played before the checks, so it also sounds for a refused purchase or an empty row.
    if (m_interface) m_interface->PlaySound("buttons\\camp\\perk.wav", false);
    CPartyMember* hero = Member();
    if (!hero) return;
    if (region <= kScience) {
        if (region - kFirstSkill == kHiddenSkill) return;
        if (BuySkill(region)) {
            // Only skills and science repeat while the button is held; perks are bought once per
            // click.
            m_held = region;
            m_timer = kRepeatStart;
        }
        return;
    }
    const bool learnable = region < kFirstLearned;
    const std::vector<SRow>& rows = learnable ? m_learnable : m_learned;
    const size_t index = size_t(learnable ? m_learnableScroll + region - kFirstLearnable
                                          : m_learnedScroll + region - kFirstLearned);
    if (index >= rows.size()) return;
    const SRow row = rows[index];
    if (m_experienceLeft < row.price || (learnable ? !row.available : row.nextName.empty())) return;
    const CPerkDatabase& perks = GetPerkDatabase();
    // A learnable row buys the perk it names, a learned row the next tier of its group.
    const CPerkRecord* record = perks.FindPerk(learnable ? row.name : row.nextName);
    if (!record) return;
    hero->stats.LearnPerk(perks, record);
    hero->stats.spentExperience += static_cast<float>(row.price);
    if (size_t(m_member) < m_snapshots.size()) m_snapshots[size_t(m_member)].changed = true;
    RebuildLists();
}

void CSkillsPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    (void)x;
    (void)y;
    m_held = -1;
    m_timer = 0.0f;
}

void CSkillsPanel::Update() {
    CCampPanel::Update();
    if (m_held < 0) return;
    // Once the timer passes the threshold, each further Update tries one more step, until the
    // button is released or BuySkill refuses because the level is at its top or the experience no
    // longer covers the price.
    m_timer += m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    if (m_timer < kRepeatAt) return;
    if (!BuySkill(m_held)) {
        m_held = -1;
        m_timer = 0.0f;
    }
}
