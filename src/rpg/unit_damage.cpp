// Damage, armour and body parts of CUnitStats: a hit passes the natural
// absorption, then the armour layers of the part it strikes, wears the armour
// and the attacker's weapon, and lowers, disables or severs the part. Healing,
// the choice of a substitute part and the armour layers live here too.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "ai/ai_math.h"
#include "ai/ai_parameters.h"
#include "core/random.h"
#include "rpg/item.h"
#include "rpg/hit_info.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_rules.h"
#include "rpg/unit_stats.h"

namespace {

// Notices to the unit's player.
constexpr int32_t kNoticeArmSevered = 30;
constexpr int32_t kNoticeLegSevered = 31;
constexpr int32_t kNoticeArmourBroken = 35;
constexpr int32_t kNoticeWeaponBroken = 36;
constexpr int32_t kNoticeArmourWorn = 37;
constexpr int32_t kNoticeWeaponWorn = 38;

constexpr int32_t kArmourSlotCount = 7;
constexpr int32_t kNoPart = -1;

const char* const kDamageTypeNames[kDamageTypeCount] = {"impaling", "slashing",   "crushing", "termical",
                                                        "chemical", "electrical", "general"};

// The body parts each armour kind covers: the first entry takes the item's
// first protection set, the other two its second.
constexpr int32_t kArmourCover[kArmourSlotCount][3] = {
    {0, kNoPart, kNoPart}, {1, 2, 3}, {kNoPart, 4, 5}, {1, 2, 3}, {kNoPart, 4, 5}, {kNoPart, 4, 5}, {kNoPart, 2, 3},
};

// The armour slots worn per body part on layers 1 and 2 (-1: none).
constexpr int32_t kWornSlots[kBodyPartCount][2][2] = {
    {{-1, -1}, {0, -1}}, {{3, -1}, {1, -1}}, {{3, 6}, {1, -1}},
    {{3, 6}, {1, -1}},   {{4, 5}, {2, -1}},  {{4, 5}, {2, -1}},
};

// The parts tried, in order, when the aimed part is not whole.
const std::vector<int32_t> kSubstituteParts[kBodyPartCount] = {
    {1, 2, 3}, {0, 2, 3, 4, 5}, {3, 1}, {2, 1}, {5, 1}, {4, 1},
};

bool IsHero(const IStatsUnit* unit) { return unit != nullptr && IsHeroId(unit->GetStatsUnitId()); }

// An item's durability, rounded to the nearest integer.
int32_t RoundedDurability(const CItem& item) { return AIRound(item.GetDurability()); }

bool ValidPart(int32_t part) { return part >= 0 && part < kBodyPartCount; }

} // namespace

// The amount is shared out over a stack: durability 10, count 2 and amount 4 leave 8. The broken
// notice goes out whenever the rounded durability ends at 0 or below, the worn notice only on the
// call that crosses the critical mark. Without a unit to notify, the item does not wear.
void WearItem(CItem* item, IStatsUnit* unit, float amount, int32_t broken, int32_t worn) {
    if (item == nullptr || unit == nullptr || !(amount > 0.0f)) return;
    const float before = item->GetDurability();
    const int32_t count = item->GetCount();
    const float after = count > 0 ? before - amount / static_cast<float>(count) : before - amount;
    item->SetDurability(after);
    const float critical = g_AIParameters.itemDurabilityCritical * item->GetMaxDurability();
    if (RoundedDurability(*item) <= 0)
        unit->NotifyPlayer(broken);
    else if (before >= critical && after < critical)
        unit->NotifyPlayer(worn);
}

// When two slots cover the part, each item takes the full amount: part 2 on layer 1 wears slots 3
// and 6 alike. IsHero is false for a null unit, so the slot lookup below has a unit.
void CUnitStats::WearArmour(IStatsUnit* unit, int32_t part, int32_t layer, float amount) {
    if (!IsHero(unit) || !ValidPart(part) || (layer != 1 && layer != 2)) return;
    for (int32_t slot : kWornSlots[part][layer - 1]) {
        if (slot < 0) continue;
        WearItem(unit->GetSlotItem(EUnitItemGroup::kArmour, slot), unit, amount, kNoticeArmourBroken,
                 kNoticeArmourWorn);
    }
}

// Natural absorption is taken off here, and DamageBodyPart then handles armour with the reduced
// shares. The hit flags are set before total is tested, so a hit without damage still leaves its
// mark.
bool CUnitStats::ApplyHit(IStatsUnit* unit, CUnitBaseRecord& base, const CHitInfo& hit, CItem* weapon) {
    if (hit.bodyPart < 0 || hit.bodyPart > CHitInfo::kAllParts) return false;
    if (hit.bodyPart == 0) hitFlags |= kHitHead;
    if (hit.shares[5] != 0.0f) hitFlags |= kHitElectrical;
    CHitInfo copy = hit;
    // The shares are divided by total below, so 0 has to leave here.
    if (copy.total == 0.0f) return false;
    const float a = unit != nullptr && unit->HasUnitPlayer() ? 1.0f : GetDifficultyAbsorption();
    float sum = 0.0f;
    for (int d = 0; d < kDamageTypeCount; ++d) {
        const float incoming = hit.total * hit.shares[d];
        // With total 20, share 0.5, current absorption 4 and both factors 1, incoming is 10, p is
        // 6 and the new share 0.3. The total stays 20, so share times total gives the reduced
        // damage again.
        const float p = std::max(0.0f, incoming - hit.absorptionFactor * base.absorption[d].current * a);
        sum += p;
        copy.shares[d] = p / hit.total;
        if (weapon != nullptr) WearItem(weapon, unit, incoming - p, kNoticeWeaponBroken, kNoticeWeaponWorn);
    }
    if (!(sum > 0.0f)) return false;

    if (hit.bodyPart < CHitInfo::kAllParts) {
        const bool passed = DamageBodyPart(unit, base, copy, weapon);
        if (unit != nullptr) unit->DropBrokenItems();
        return passed;
    }

    // Spread over the parts by their maxima. Without a part that can take
    // damage, or without a maximum to measure by, nothing passes.
    float shares = 0.0f;
    for (const CBodyPart& part : bodyParts)
        if (part.state > CBodyPart::kSevered) shares += part.share;
    const float measure = shares * base.maxHitPoints;
    bool passed = false;
    if (measure != 0.0f && std::isfinite(measure)) {
        // k is the damage per hit point of a part's maximum. With total 20, a base maximum of 100
        // and shares adding up to 1, k is 0.2 and a part with maximum 30 gets 6.
        const float k = copy.total / measure;
        for (int32_t i = 0; i < kBodyPartCount; ++i) {
            const float maximum = bodyParts[i].maxHitPoints;
            copy.bodyPart = i;
            // Armour absorbs in proportion to the part's portion of the hit: 6 out of 20 scales
            // the factor by 0.3. Otherwise each part's armour would absorb as if it met the whole
            // hit.
            copy.absorptionFactor = maximum * hit.absorptionFactor * k / hit.total;
            copy.total = k * maximum;
            // The compound assignment does not short-circuit, so the remaining parts are damaged
            // even after one has answered true.
            passed |= DamageBodyPart(unit, base, copy, weapon);
        }
    }
    if (unit != nullptr) unit->DropBrokenItems();
    return passed;
}

// Damage types are handled in turn on the same part, so an earlier one can disable or sever it
// before a later one arrives. Answers true when at least one type got through the armour.
bool CUnitStats::DamageBodyPart(IStatsUnit* unit, CUnitBaseRecord& base, const CHitInfo& hit, CItem* weapon) {
    if (!ValidPart(hit.bodyPart)) return false;
    CBodyPart& part = bodyParts[hit.bodyPart];
    if (part.state < CBodyPart::kDisabled) return false;
    const bool hero = IsHero(unit);
    bool passed = false;
    for (int d = 0; d < kDamageTypeCount; ++d) {
        const float incoming = hit.shares[d] * hit.total;
        float c = incoming;
        if (!(c > 0.0f)) continue;
        if (hero) {
            for (int32_t layer = kArmourLayerCount - 1; layer >= 0; --layer) {
                const CArmourLayer& armour = part.layers[layer];
                if (armour.presence <= 1) continue;
                // Layers run from the outermost inwards, and each wears by what is left after it.
                // With factor 1, c 10 and absorptions of 4 on layer 2 and 8 on layer 1, layer 2
                // wears by 6, while layer 1 stops the rest and does not wear.
                c -= hit.absorptionFactor * armour.absorption[d];
                WearArmour(unit, hit.bodyPart, layer, std::max(c, 0.0f));
                if (!(c > 0.0f)) break;
            }
        }
        if (weapon != nullptr)
            WearItem(weapon, unit, incoming - std::max(c, 0.0f), kNoticeWeaponBroken, kNoticeWeaponWorn);
        if (!(c > 0.0f)) continue;
        passed = true;
        // Applied after the armour and weapon have worn, so the multiplier raises the damage to
        // the part but not the wear.
        if (hit.backstabMultiplier > 1.0f) c *= hit.backstabMultiplier;
        part.hitPoints -= c;
        // Severing in one blow takes a single damage type that reaches the part's maximum and has
        // its bit in severMask; types are not added up for it. Otherwise the part is severed once
        // its hit points fall below the floor, which is -150 for a maximum of 30.
        const bool severs = c >= part.maxHitPoints && ((part.severMask >> d) & 1) != 0;
        if (severs || part.hitPoints < -5.0f * part.maxHitPoints) {
            // Tested before the state changes, so a further damage type of the same hit does not
            // send the notice again.
            if (part.state > CBodyPart::kSevered && unit != nullptr &&
                (part.kind == CBodyPart::kArm || part.kind == CBodyPart::kLeg))
                unit->NotifyPlayer(part.kind == CBodyPart::kArm ? kNoticeArmSevered : kNoticeLegSevered);
            part.state = CBodyPart::kSevered;
            part.hitPoints = -5.0f * part.maxHitPoints;
        } else if (part.hitPoints <= 0.0f) {
            part.state = CBodyPart::kDisabled;
        }
        if (std::ostream* log = GetRpgLog()) {
            *log << kDamageTypeNames[d] << " passed damage = " << c;
            if (part.state == CBodyPart::kSevered) *log << " HL was crippled";
            if (part.state == CBodyPart::kDisabled) *log << " HL is dead";
            *log << '\n';
        }
    }
    if (hit.backstabMultiplier != 1.0f) hitFlags |= kHitBackstab;
    // Damage is subtracted on the part only; the record's total is then asked afresh, as Heal does
    // too.
    base.hitPoints = GetCurrentHitPoints(base.maxHitPoints);
    return passed;
}

// --- Healing and the choice of a part ---------------------------------------

void CUnitStats::Heal(CUnitBaseRecord& base, float amount) {
    HealHitPoints(base.maxHitPoints, amount);
    base.hitPoints = GetCurrentHitPoints(base.maxHitPoints);
}

// Resets the state as well as the hit points, unlike HealBodyParts. Neither touches a
// CUnitBaseRecord, so the total held there is not refreshed here.
void CUnitStats::RestoreBodyParts() {
    for (CBodyPart& part : bodyParts) {
        if (part.state <= CBodyPart::kAbsent) continue;
        part.state = CBodyPart::kWhole;
        part.hitPoints = part.maxHitPoints;
    }
}

// The state stays as it is: a disabled part gets its maximum but remains disabled, so
// ChooseBodyPart still passes it over.
void CUnitStats::HealBodyParts() {
    for (CBodyPart& part : bodyParts)
        if (part.state == CBodyPart::kDisabled || part.state == CBodyPart::kWhole) part.hitPoints = part.maxHitPoints;
}

// An aim at part 4 tries 4, 5 and 1, then draws at random among the whole parts. An aim out of
// range goes straight to the draw. With no whole part left the answer is the torso, whatever its
// state, which also keeps the remainder from dividing by 0.
int32_t CUnitStats::ChooseBodyPart(int32_t aimed) const {
    const auto whole = [this](int32_t i) { return bodyParts[i].state == CBodyPart::kWhole; };
    if (ValidPart(aimed)) {
        if (whole(aimed)) return aimed;
        for (int32_t i : kSubstituteParts[aimed])
            if (whole(i)) return i;
    }
    std::vector<int32_t> candidates;
    for (int32_t i = 0; i < kBodyPartCount; ++i)
        if (whole(i)) candidates.push_back(i);
    if (candidates.empty()) return kTorsoPart;
    return candidates[GetRandom().Next() % candidates.size()];
}

// With x 100 and severed parts of share 0.1 and 0.15 the answer is 75.
float CUnitStats::ReduceBySeveredShares(float x) const {
    float lost = 0.0f;
    for (const CBodyPart& part : bodyParts)
        if (part.state == CBodyPart::kSevered) lost += x * part.share;
    return x - lost;
}

// --- Armour layers -----------------------------------------------------------

void CUnitStats::AddArmourItem(const CItem* item) {
    const auto* armour = dynamic_cast<const CItemArmor*>(item);
    if (armour == nullptr) return;
    const int32_t kind = armour->GetPrototypeValue();
    const int32_t layer = armour->GetLayer();
    // Items fill layers 1 and 2 only; layer 0 is the body's own.
    if (kind < 0 || kind >= kArmourSlotCount || layer < 1 || layer >= kArmourLayerCount) return;
    // Values add up, so items covering the same part on one layer stack, and adding an item twice
    // counts it twice. Kind 1 gives part 1 its protection set and parts 2 and 3 its resistance
    // set.
    for (int e = 0; e < 3; ++e) {
        const int32_t p = kArmourCover[kind][e];
        if (p == kNoPart || bodyParts[p].state == CBodyPart::kAbsent) continue;
        CArmourLayer& target = bodyParts[p].layers[layer];
        const CItemArmor::Values& values = e == 0 ? armour->GetProtection() : armour->GetResistance();
        for (int d = 0; d < kDamageTypeCount; ++d) target.absorption[d] += values[d];
        target.flags |= e == 0 ? armour->GetFirstMask() : armour->GetSecondMask();
        target.presence = 3;
    }
}

// Keeps presence, so a worn layer still counts as present but absorbs nothing. RebuildArmourLayers
// resets the layers completely.
void CUnitStats::ClearArmourLayers() {
    for (CBodyPart& part : bodyParts) {
        for (int32_t layer = 1; layer < kArmourLayerCount; ++layer) {
            CArmourLayer& l = part.layers[layer];
            l.flags = 0;
            l.absorption.fill(0.0f);
            l.further.fill(0.0f);
        }
    }
}

// The layers are emptied first because AddArmourItem only adds to them. A null unit ends with
// empty layers.
void CUnitStats::RebuildArmourLayers(const IStatsUnit* unit) {
    for (CBodyPart& part : bodyParts)
        for (int32_t layer = 1; layer < kArmourLayerCount; ++layer) part.layers[layer] = CArmourLayer{};
    if (unit == nullptr) return;
    for (int32_t slot = 0; slot < kArmourSlotCount; ++slot) {
        const CItem* item = unit->GetSlotItem(EUnitItemGroup::kArmour, slot);
        // An item at durability 0.3 rounds to 0 and gives no protection, by the same rounding that
        // WearItem calls broken.
        if (item != nullptr && RoundedDurability(*item) > 0) AddArmourItem(item);
    }
}

void CUnitStats::GetTorsoProtection(const IStatsUnit* unit, const CUnitBaseRecord& base,
                                    std::array<int16_t, 8>& out) const {
    const CBodyPart& torso = bodyParts[kTorsoPart];
    const int32_t topLayer = IsHero(unit) ? kArmourLayerCount - 1 : 0;
    for (int d = 0; d < kDamageTypeCount; ++d) {
        float value = base.absorption[d].current;
        for (int32_t layer = topLayer; layer >= 0; --layer)
            if (torso.layers[layer].presence > 1) value += torso.layers[layer].absorption[d];
        // Type d goes to out[d + 1]; out[0] is left as the caller had it.
        out[static_cast<size_t>(d + 1)] = static_cast<int16_t>(AIRound(value));
    }
}
