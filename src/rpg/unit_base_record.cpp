/*
 * Keeps a unit's hit points, mana and per-type absorption, and moves them through regeneration,
 * damage, display and storage. Regenerate is meant to be called repeatedly and acts only when its
 * counter comes round; it takes perk bonuses from the unit's stats and lets those stats do the
 * healing, while mana is raised here directly. ApplyDamage lowers hit points after absorption.
 * Write and Read pass through a fixed byte image whose offsets WriteImage and ReadImage must
 * share.
 */
#include "rpg/unit_base_record.h"

#include <algorithm>
#include <bit>

#include "ai/ai_math.h"
#include "core/stream.h"
#include "rpg/hit_info.h"
#include "rpg/hit_point_summary.h"

namespace {

// Perk groups that speed up regeneration, and the effect that multiplies it.
constexpr int32_t kPerkHitPointRegeneration = 18;
constexpr int32_t kPerkManaRegeneration = 19;
constexpr int32_t kEffectRegeneration = 31;

// Lowest byte first by explicit shifts, so the stored form doesn't depend on the machine's byte
// order.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Stores the bit pattern, not a converted number, so fractions survive a round trip exactly.
void PutFloat(uint8_t* p, float v) { PutU32(p, std::bit_cast<uint32_t>(v)); }

// Nearest integer (halves to even), its low 16 bits.
int16_t Round16(float v) { return static_cast<int16_t>(static_cast<uint16_t>(AIRound(v))); }
float GetFloat(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }

}  // namespace

void CUnitBaseRecord::Clear() {
    // The flags outlive the reset; every other field returns to its default.
    const int32_t keptFlags = flags;
    *this = CUnitBaseRecord{};
    flags = keptFlags;
}

bool CUnitBaseRecord::Regenerate(CUnitStats& stats, IStatsUnit* unit, bool noMana) {
    // Counted with wrap-around: a counter that was negative runs the step.
    regenerationCounter = static_cast<int32_t>(static_cast<uint32_t>(regenerationCounter) + 1u);
    // From 0, the counter holds back kRegenerationPeriod - 1 calls and the next one runs the step.
    if (regenerationCounter >= 1 && regenerationCounter < kRegenerationPeriod) return false;
    regenerationCounter = 0;

    bool changed = false;
    if (!noMana && mana < maxMana) {
        // The rate is a fraction of the maximum: a perk value of 50 with manaRegeneration 0.02
        // gives 0.03, so 6 points per step when maxMana is 200.
        const float rate = (1.0f + stats.GetPerkValue(kPerkManaRegeneration) / 100.0f) * manaRegeneration;
        mana = std::min(maxMana, mana + rate * maxMana);
        changed = true;
    }
    if (hitPoints < maxHitPoints) {
        float rate = (1.0f + stats.GetPerkValue(kPerkHitPointRegeneration) / 100.0f) * hitPointRegeneration;
        const float boost = unit != nullptr ? unit->GetEffectValue(kEffectRegeneration) : 0.0f;
        // Without a unit or a positive effect value the rate stays as it is, rather than dropping
        // to zero.
        if (boost > 0.0f) rate = boost * rate;
        stats.HealHitPoints(maxHitPoints, maxHitPoints * rate);
        // Read back from the stats, which hold the healed result; nothing is added to hitPoints
        // here.
        hitPoints = stats.GetCurrentHitPoints(maxHitPoints);
        changed = true;
    }
    return changed;
}

void CUnitBaseRecord::GetSummary(CHitPointSummary& summary) const {
    summary.hitPoints = Round16(hitPoints);
    summary.maxHitPoints = Round16(maxHitPoints);
    summary.mana = Round16(mana);
    summary.maxMana = Round16(maxMana);
    for (int d = 0; d < kDamageTypeCount; ++d) summary.absorption[d] = Round16(absorption[d].current);
}

int CUnitBaseRecord::ApplyDamage(const CHitInfo& hit) {
    for (int d = 0; d < kDamageTypeCount; ++d) {
        // Each type is absorbed separately, and surplus absorption neither heals nor helps another
        // type. With total 40, shares 0.75 and 0.25 and absorption 10 and 15, the first passes 20,
        // the second gives -5 and is skipped.
        const float passed = hit.total * hit.shares[d] - absorption[d].current;
        if (passed > 0.0f) hitPoints -= passed;
    }
    // Hit points may go negative, but not below five times the maximum: -500 for a maximum of 100.
    hitPoints = std::max(hitPoints, -5.0f * maxHitPoints);
    return 1;
}

void CUnitBaseRecord::WriteImage(uint8_t (&image)[kImageSize]) const {
    PutU32(image + 0, static_cast<uint32_t>(flags));
    PutU32(image + 4, static_cast<uint32_t>(regenerationCounter));
    PutFloat(image + 8, hitPoints);
    PutFloat(image + 12, maxHitPoints);
    PutFloat(image + 16, hitPointRegeneration);
    PutFloat(image + 20, mana);
    PutFloat(image + 24, maxMana);
    PutFloat(image + 28, manaRegeneration);
    // After 32 bytes of single fields, each damage type takes 8 bytes, base then current; type 2
    // sits at 48 and 52.
    for (int d = 0; d < kDamageTypeCount; ++d) {
        PutFloat(image + 32 + 8 * d, absorption[d].base);
        PutFloat(image + 36 + 8 * d, absorption[d].current);
    }
}

void CUnitBaseRecord::ReadImage(const uint8_t (&image)[kImageSize]) {
    flags = static_cast<int32_t>(GetU32(image + 0));
    regenerationCounter = static_cast<int32_t>(GetU32(image + 4));
    hitPoints = GetFloat(image + 8);
    maxHitPoints = GetFloat(image + 12);
    hitPointRegeneration = GetFloat(image + 16);
    mana = GetFloat(image + 20);
    maxMana = GetFloat(image + 24);
    manaRegeneration = GetFloat(image + 28);
    for (int d = 0; d < kDamageTypeCount; ++d) {
        absorption[d].base = GetFloat(image + 32 + 8 * d);
        absorption[d].current = GetFloat(image + 36 + 8 * d);
    }
}

void CUnitBaseRecord::Write(CStream& stream) const {
    uint8_t image[kImageSize];
    WriteImage(image);
    stream.Write(image, kImageSize);
}

bool CUnitBaseRecord::Read(CStream& stream) {
    uint8_t image[kImageSize];
    // The bytes go to a local buffer first, so a short read leaves the record unchanged.
    if (stream.Read(image, kImageSize) != kImageSize) {
        stream.SetGood(false);
        return false;
    }
    ReadImage(image);
    return true;
}
