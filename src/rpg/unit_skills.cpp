// Skills and perks of CUnitStats: the magic, weapon and craft skills that
// combat, casting and the hero screens read, the experience prices of skills
// and perks, the perk requirements and learning, and the script raises.
#include <algorithm>
#include <cmath>

#include "ai/ai_parameters.h"
#include "rpg/item.h"
#include "rpg/perk_database.h"
#include "rpg/skill_values.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_rules.h"
#include "rpg/unit_stats.h"

namespace {

// Skill bytes.
constexpr int32_t kSkillMelee = 0;
constexpr int32_t kSkillArchery = 1;
constexpr int32_t kSkillElemental = 3;
constexpr int32_t kSkillSense = 4;
constexpr int32_t kSkillAstral = 5;
// Perk group of spell school 0; schools follow in order.
constexpr int32_t kFirstSchoolPerkGroup = 7;

// NaN is the one value that does not equal itself, so the first test catches it. The limits keep
// the cast within the int32 range, where it is defined.
int32_t Truncate(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// cost(L) = "Skill Val 1" x 1.61 ^ (L / "Skill Val 2").
double SkillCost(double level) {
    // Level 0 costs skillVal1 rather than 0, and every skillVal2 levels multiply the cost by 1.61.
    // Prices are therefore taken as differences between two levels.
    return g_AIParameters.skillVal1 * std::pow(1.61, level / g_AIParameters.skillVal2);
}

bool IsHero(const IStatsUnit* unit) { return unit != nullptr && IsHeroId(unit->GetStatsUnitId()); }

// The weapon prototype of the item in the unit's current weapon slot.
const CWeaponPrototype* CurrentWeaponPrototype(const IStatsUnit* unit) {
    if (unit == nullptr) return nullptr;
    const CItem* item = unit->GetSlotItem(EUnitItemGroup::kWeapon, unit->GetCurrentWeaponSlot());
    if (item == nullptr || item->GetTypeTag() != kItemTypeWeapon) return nullptr;
    // The cast gives null when the prototype is of another class, so callers have one null case
    // for no unit, no weapon and no fitting prototype.
    return dynamic_cast<const CWeaponPrototype*>(item->GetPrototype());
}

} // namespace

// --- Values shared with the parameter summary -------------------------------

float GetAttributeTerm(int32_t skill, float strength, float dexterity, float intelligence) {
    // 25 is the neutral attribute value: a governing attribute of 30 adds 5 and one of 20 takes
    // away 5. An unknown skill, or one without a governing attribute, gives 0.
    const CSkillRecord* record = GetPerkDatabase().GetSkill(skill);
    if (record == nullptr) return 0.0f;
    switch (record->GetGoverningAttribute()) {
    case SkillAttribute::kStrength: return strength - 25.0f;
    case SkillAttribute::kDexterity: return dexterity - 25.0f;
    case SkillAttribute::kIntelligence: return intelligence - 25.0f;
    case SkillAttribute::kNone: break;
    }
    return 0.0f;
}

int32_t GetWeaponBonus(const CWeaponPrototype* weapon, int32_t kind) {
    if (weapon == nullptr) return 0;
    // Kinds up to 4 and kind 8 use the melee bonus, 5 and 6 the archery bonus; kind 7 and those
    // above 8 have none.
    if (kind <= 4 || kind == 8) return weapon->skillBonuses[kSkillMelee];
    if (kind == 5 || kind == 6) return weapon->skillBonuses[kSkillArchery];
    return 0;
}

// Sums the skill byte, the perk and, for heroes only, the weapon bonus and the attribute term.
// With skill 40, perk 10, bonus 5 and a governing attribute of 30, a hero gets 60 and another unit
// 50. Kind 8 uses the melee skill without a perk, and kinds outside 0 .. 6 and 8 give 0.
float ComputeWeaponSkill(const SkillSource& s, int32_t kind, bool hero, const CWeaponPrototype* weapon) {
    const float bonus = static_cast<float>(GetWeaponBonus(weapon, kind));
    const auto perk = [&](int32_t group) {
        const CPerkRecord* p = GetPerkDatabase().GetGroupPerk(group, s.tiers[static_cast<size_t>(group)]);
        return p != nullptr ? static_cast<float>(p->percentage) : 0.0f;
    };
    const auto term = [&](int32_t skill) { return GetAttributeTerm(skill, s.strength, s.dexterity, s.intelligence); };
    if (kind >= 0 && kind <= 6) {
        const int32_t skill = kind <= 4 ? kSkillMelee : kSkillArchery;
        // Weapon kinds 0 .. 6 are also the numbers of their perk groups.
        const float c = perk(kind);
        const float base = static_cast<float>(s.skills[static_cast<size_t>(skill)]);
        if (!hero) return base + c;
        return c + bonus + base + term(skill);
    }
    if (kind == 8) {
        const float melee = static_cast<float>(s.skills[kSkillMelee]);
        return hero ? melee + term(kSkillMelee) + bonus : melee;
    }
    return 0.0f;
}

// --- CUnitStats -------------------------------------------------------------

namespace {

SkillSource SourceOf(const CUnitStats& s) {
    SkillSource source;
    source.skills = s.skills;
    std::copy(s.perkTiers.begin(), s.perkTiers.end(), source.tiers.begin());
    // These are the current attributes, with whatever perks the last recomputation added, not the
    // base ones.
    source.strength = s.strength;
    source.dexterity = s.dexterity;
    source.intelligence = s.intelligence;
    return source;
}

} // namespace

float CUnitStats::GetSkill(int32_t school) const {
    int32_t s = school;
    // Schools that share a perk are folded into one before the lookup: 4 counts as 3, and 6 and 7
    // count as 5. School 6 thus reads the astral skill and perk group 12.
    if (s == 4) s = 3;
    if (s == 6 || s == 7) s = 5;
    float base = 0.0f;
    if (s >= 0 && s <= 2) base = skills[kSkillElemental];
    else if (s >= 3 && s <= 4) base = skills[kSkillSense];
    else if (s >= 5 && s <= 7) base = skills[kSkillAstral];
    return base + GetPerkValue(kFirstSchoolPerkGroup + s) + (intelligence - 25.0f);
}

float CUnitStats::GetWeaponSkill(int32_t kind, const IStatsUnit* unit) const {
    return ComputeWeaponSkill(SourceOf(*this), kind, IsHero(unit), IsHero(unit) ? CurrentWeaponPrototype(unit) : nullptr);
}

float CUnitStats::GetSheetWeaponSkill(int32_t kind) const {
    // Uses the hero rules but passes no weapon, so the value does not depend on what is in hand.
    return ComputeWeaponSkill(SourceOf(*this), kind, true, nullptr);
}

float CUnitStats::GetRawSkillValue(int32_t skill) const {
    if (skill < 0 || skill >= kSkillCount) return 0.0f;
    return skills[static_cast<size_t>(skill)];
}

float CUnitStats::GetSkillValue(int32_t skill) const {
    return GetRawSkillValue(skill) + GetAttributeTerm(skill, strength, dexterity, intelligence);
}

float CUnitStats::GetCraftSkill(int32_t craft, const IStatsUnit* unit) const {
    const bool inRange = craft >= 0 && craft < kCraftSkillCount;
    // Units other than heroes use the bare craft skill, without item bonuses or attributes.
    if (!IsHero(unit)) return inRange ? craftSkills[static_cast<size_t>(craft)] : 0.0f;
    float bonus = 0.0f;
    // Only the best of the four quick items counts; bonuses of 3 and 5 give 5, not 8. An
    // out-of-range craft skips the loop, which keeps it from indexing slotBonuses, and ends with
    // 0.
    for (int32_t slot = 0; inRange && slot < 4; ++slot) {
        const CItem* item = unit->GetSlotItem(EUnitItemGroup::kQuickItem, slot);
        if (item == nullptr) continue;
        if (const auto* quick = dynamic_cast<const CQuickItemPrototype*>(item->GetPrototype()))
            bonus = std::max(bonus, static_cast<float>(quick->slotBonuses[static_cast<size_t>(craft)]));
    }
    switch (craft) {
    case 0: return bonus + craftSkills[0] + (dexterity - 25.0f);
    case 1: return bonus + craftSkills[1] + (dexterity - 25.0f);
    case 2: return bonus + craftSkills[2] + (intelligence - 25.0f);
    default: return bonus;
    }
}

// Presents the skills and then the perk tiers as one run of bytes, the numbering that a perk's
// requiredSkillPosition uses. Position kSkillCount + 2 is the tier of perk group 2.
int32_t CUnitStats::GetRequirementByte(int32_t position) const {
    if (position >= 0 && position < kSkillCount) return skills[static_cast<size_t>(position)];
    if (position >= kSkillCount && position < kSkillCount + kPerkGroupCount)
        return perkTiers[static_cast<size_t>(position - kSkillCount)];
    return 0;
}

// Takes the cost step from the tier below, multiplies it by perkPowerBase once per tier already
// learned, and rounds to a tidy figure. A perk unknown to the database costs 0.
int32_t CUnitStats::GetPerkCost(const CPerkRecord* perk) const {
    const CPerkDatabase& database = GetPerkDatabase();
    const int32_t i = database.GetPerkIndex(perk);
    if (i < 0) return 0;
    double price = 0.0;
    // Perks are stored three to a group in tier order, so the remainder is the tier counted from
    // 0. A higher tier costs only the difference from the one before it.
    if (i % 3 > 0) {
        const CPerkRecord* previous = database.GetPerk(i - 1);
        const double before = previous != nullptr ? SkillCost(previous->priceLevel) : 0.0;
        price = Truncate(SkillCost(perk->priceLevel) - before);
    } else {
        price = Truncate(SkillCost(perk->priceLevel) - SkillCost(0.0));
    }
    uint32_t learned = 0;
    for (uint8_t tier : perkTiers) learned += tier;
    for (uint8_t tier : reservedTiers) learned += tier;
    // Only the low byte of the sum counts, so a total of 256 would act as 0.
    learned &= 0xFF;
    const double x = std::pow(static_cast<double>(g_AIParameters.perkPowerBase), static_cast<double>(learned)) * price;
    // Nothing to round for a price that is not positive.
    if (!(x > 0.0) || !std::isfinite(x)) return Truncate(std::ceil(x));
    // p is the power of ten of the leading digit. A leading part of 4 or more keeps one digit, so
    // 4567 becomes 5000; a smaller one keeps two, so 2340 becomes 2300. With p at 10 or less and a
    // leading part below 4, the price is rounded up to a whole number: 23.4 becomes 24.
    double p = std::pow(10.0, std::floor(std::log10(x)));
    const double m = x / p;
    if (m >= 4.0) return Truncate(std::floor(m + 0.5) * p);
    if (p > 10.0) {
        p /= 10.0;
        return Truncate(std::floor(x / p + 0.5) * p);
    }
    return Truncate(std::ceil(x));
}

bool CUnitStats::CanLearnPerk(const CPerkDatabase& database, const CPerkRecord* perk) const {
    if (perk == nullptr || perk->available == 0) return false;
    if (strength < perk->requiredStrength || dexterity < perk->requiredDexterity ||
        intelligence < perk->requiredIntelligence)
        return false;
    if (perk->HasSkillRequirement()) {
        if (perk->requiredSkillPosition == CPerkRecord::kNoSkillPosition) return false;
        if (GetRequirementByte(perk->requiredSkillPosition) < perk->requiredSkillLevel) return false;
    }
    if (perk->HasPerkRequirement()) {
        const int32_t q = database.GetPerkIndexByName(perk->requiredPerk);
        if (q < 0 || q / 3 >= kPerkGroupCount) return false;
        // The required perk must be exactly the tier now held. Index 7 means group 2 at tier 2,
        // and a group already at tier 3 does not meet it.
        if (perkTiers[static_cast<size_t>(q / 3)] != q % 3 + 1) return false;
    }
    const int32_t c = database.GetPerkIndexByName(perk->name);
    if (c < 0 || c / 3 >= kPerkGroupCount) return false;
    const int32_t ownGroup = c / 3;
    // A learned perk of the same exclusion class in another group blocks this one. The perk's own
    // group is passed over, since its lower tiers may share the class. Group 4 at tier 2 is looked
    // up as index 3 x 4 + 2 - 1 = 13.
    for (int32_t g = 0; g < kPerkGroupCount; ++g) {
        const int32_t tier = perkTiers[static_cast<size_t>(g)];
        if (tier == 0 || g == ownGroup) continue;
        const CPerkRecord* learned = database.GetPerk(3 * g + tier - 1);
        if (learned != nullptr && learned->exclusionClass == perk->exclusionClass) return false;
    }
    // Refuses a tier already held or passed: the second perk of a group, remainder 1, needs a held
    // tier of 0 or 1.
    return perkTiers[static_cast<size_t>(ownGroup)] <= c % 3;
}

// Sets the tier and heals so that the share of hit points survives a larger maximum. It neither
// checks CanLearnPerk nor charges GetPerkCost, and perks that raise attributes take effect only at
// the next recomputation.
void CUnitStats::LearnPerk(const CPerkDatabase& database, const CPerkRecord* perk) {
    const int32_t i = database.GetPerkIndex(perk);
    if (i < 0 || i / 3 >= kPerkGroupCount) return;
    // Both values must be read before the tier changes, because GetMaxHitPoints takes the hit
    // point perk from perkTiers.
    const float oldMaximum = GetMaxHitPoints();
    const float oldCurrent = GetCurrentHitPoints(oldMaximum);
    uint8_t& tier = perkTiers[static_cast<size_t>(i / 3)];
    const int32_t r = i % 3;
    if (tier != 0 && r <= tier - 1) return;
    tier = static_cast<uint8_t>(r + 1);
    const float newMaximum = GetMaxHitPoints();
    // At 50 of 100, a new maximum of 120 aims for 60, and the heal covers what is missing up to
    // that.
    if (oldMaximum > 1.0f && newMaximum > 1.0f)
        HealHitPoints(newMaximum, oldCurrent / oldMaximum * newMaximum - GetCurrentHitPoints(newMaximum));
}

namespace {

// The raise shared by skills and craft skills: the byte wraps, the price is
// paid for the unwrapped levels.
bool RaiseByte(CUnitStats& stats, uint8_t& value, int32_t levels, IStatsUnit* unit) {
    CUnitBaseRecord* base = unit != nullptr ? unit->GetServerHitPointRecord() : nullptr;
    if (base == nullptr) return false;
    const int32_t before = value;
    // With a byte at 250, 10 levels give 260: the byte stores 4 while the price covers the full
    // step from 250 to 260.
    const int32_t after = before + (levels & 0xFF);
    value = static_cast<uint8_t>(after & 0xFF);
    // The price is credited, not deducted, so the raise brings the experience it is worth. It pays
    // off a debt first: at -50 pending, a price of 80 adds 30 to both the total and the spent
    // experience.
    stats.pendingExperience += static_cast<float>(Truncate(SkillCost(after) - SkillCost(before)));
    if (stats.pendingExperience > 0.0f) {
        stats.totalExperience += stats.pendingExperience;
        stats.spentExperience += stats.pendingExperience;
        stats.pendingExperience = 0.0f;
    }
    // The curves read totalExperience, so this has to follow the credit above.
    stats.UpdateMaxima(*base, unit);
    stats.Recompute(*base, unit);
    return true;
}

} // namespace

bool CUnitStats::RaiseSkill(int32_t skill, int32_t levels, IStatsUnit* unit) {
    // Checked before the byte is referenced. A false result, here or from RaiseByte without a
    // server record, means nothing was changed.
    if (skill < 0 || skill >= kSkillCount) return false;
    return RaiseByte(*this, skills[static_cast<size_t>(skill)], levels, unit);
}

bool CUnitStats::RaiseCraftSkill(int32_t craft, int32_t levels, IStatsUnit* unit) {
    if (craft < 0 || craft >= kCraftSkillCount) return false;
    return RaiseByte(*this, craftSkills[static_cast<size_t>(craft)], levels, unit);
}

// The fraction is dropped once per call, so for a rising cost the prices of several small steps
// can add up to less than the price of one large step.
int32_t GetSkillPrice(float from, float to) { return Truncate(SkillCost(to) - SkillCost(from)); }
