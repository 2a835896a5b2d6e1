// The unit rules over CUnitStats: hero curves, the full and partial
// recomputations of the derived values, experience, attribute raises, limb
// factors; and the small shared rules of unit_rules.h.
#include "rpg/unit_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/ai_parameters.h"
#include "core/stream.h"
#include "rpg/perk_database.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_stats.h"

namespace {

// Perk groups of the derived parameters.
constexpr int32_t kPerkNightVision = 15;
constexpr int32_t kPerkHitPoints = 16;
constexpr int32_t kPerkMana = 17;
constexpr int32_t kPerkActions = 20;
constexpr int32_t kPerkLoad = 21;
constexpr int32_t kPerkBackstab = 22;
constexpr int32_t kPerkStrength = 23;
constexpr int32_t kPerkDexterity = 24;
constexpr int32_t kPerkIntelligence = 25;

// Effect kinds the recomputation reads.
constexpr int32_t kEffectKindCount = 40;

// Aspects the raises mark: the placement (scale) and the parameter
// summary.
constexpr int32_t kAspectPlacement = 1;
constexpr int32_t kAspectStats = 4;

constexpr float kLoadPerStrength = 12.0f;
constexpr float kNoLoadLimit = 1000000.0f;
// A cosine lies between -1 and 1, so -2 is below that of any angle.
constexpr float kHeroVisionCosine = -2.0f;
constexpr float kOtherActionBase = 15.0f;
constexpr float kScaleStep = 0.2f;

// max(1, x), with a value that is not a number giving 1.
float AtLeastOne(float x) { return x > 1.0f ? x : 1.0f; }

// An effect value as the rules read it: the strongest value, never below 0.
float ReadEffect(const IStatsUnit* unit, int32_t kind) {
    if (unit == nullptr) return 0.0f;
    const float value = unit->GetEffectValue(kind);
    // Written so that a value that is not a number also gives 0.
    return value > 0.0f ? value : 0.0f;
}

// Turns a percentage into a multiplier: 25 gives 1.25, and 0, the value of a missing perk, gives
// 1.
float PercentFactor(float percentage) { return 1.0f + percentage / 100.0f; }

// Drops the fraction and clamps to the int32 range, because converting an out-of-range double to
// an integer is undefined in C++. NaN needs its own test first, since it would fail both range
// comparisons and reach the cast.
int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

// --- Perks ------------------------------------------------------------------

const CPerkRecord* CUnitStats::GetPerk(int32_t group) const {
    // The range check must come first because the group also indexes perkTiers.
    if (group < 0 || group >= kPerkGroupCount) return nullptr;
    return GetPerkDatabase().GetGroupPerk(group, perkTiers[group]);
}

float CUnitStats::GetPerkValue(int32_t group) const {
    const CPerkRecord* perk = GetPerk(group);
    // A missing perk reads as 0, which adds nothing to a sum and leaves a PercentFactor multiplier
    // at 1.
    return perk != nullptr ? static_cast<float>(perk->percentage) : 0.0f;
}

// --- Curves -----------------------------------------------------------------

float CUnitStats::GetCurve(const std::array<float, 5>& v, float attribute, float percentage) const {
    // The exponent is taken to single precision before the power.
    const float y = static_cast<float>(std::log(static_cast<double>(totalExperience) / v[2]) /
                                       std::log(static_cast<double>(v[4])));
    // The result is proportional to the attribute and grows as a power of experience. With the
    // attribute equal to v[0], experience equal to v[2] and no percentage, it is v[1]. Each
    // further multiplication of the experience by v[4] multiplies the result by v[3] once more.
    return v[1] * attribute / v[0] * std::pow(v[3], y) * PercentFactor(percentage);
}

float CUnitStats::GetMaxHitPoints() const {
    return GetCurve(g_AIParameters.hpVal, strength, GetPerkValue(kPerkHitPoints));
}

float CUnitStats::GetPower() const {
    return GetCurve(g_AIParameters.mpVal, dexterity, GetPerkValue(kPerkMana));
}

float CUnitStats::GetStatFactor() const {
    // Intelligence 25 gives 1 and 50 gives 0.5. Zero is answered with infinity explicitly instead
    // of dividing by it.
    if (intelligence == 0.0f) return std::numeric_limits<float>::infinity();
    return 25.0f / intelligence;
}

// --- Recomputation ----------------------------------------------------------

void CUnitStats::ResetPairs() {
    // Every current value restarts from its base here, so that perks and effects added afterwards
    // do not pile up when the recomputation runs again.
    strength = baseStrength;
    dexterity = baseDexterity;
    intelligence = baseIntelligence;
    for (CValuePair& pair : pairsA) pair.current = pair.base;
    for (CValuePair& pair : pairsB) pair.current = pair.base;
    const float q = GetPerkValue(kPerkNightVision);
    // The perk is a percentage of the value itself: 40 with a perk of 25 becomes 50.
    if (q != 0.0f) pairsA[1].current += q * pairsA[1].current * 0.01f;
}

void CUnitStats::ApplyAttributePerks() {
    // These are added on top of the current attributes, so ResetPairs has to run first; calling
    // this twice in a row would count the perks twice.
    strength += GetPerkValue(kPerkStrength);
    dexterity += GetPerkValue(kPerkDexterity);
    intelligence += GetPerkValue(kPerkIntelligence);
}

// Rebuilds the current values from the base values, perks and the unit's effects. The order
// matters: attributes are settled before the curves and the load limit read them, and body parts
// are scaled before the limb factors and the current hit points are taken. Without a unit the
// effects count as 0, the non-hero rules apply and currentLoad keeps its old value.
void CUnitStats::Recompute(CUnitBaseRecord& base, IStatsUnit* unit) {
    const bool hero = unit != nullptr && IsHeroId(unit->GetStatsUnitId());
    ResetPairs();
    ApplyAttributePerks();
    for (CValuePair& absorption : base.absorption) absorption.current = absorption.base;

    std::array<float, kEffectKindCount> e{};
    for (int32_t k = 0; k < kEffectKindCount; ++k) e[k] = ReadEffect(unit, k);
    // Effect 26 covers all three of these absorptions but does not add to the specific effect; the
    // stronger one counts. With effect 9 at 20 and effect 26 at 30, absorption 3 gains 30, not 50.
    // Note that effects 10 and 11 go to positions 5 and 4, in crossed order.
    base.absorption[3].current += std::max(e[9], e[26]);
    base.absorption[5].current += std::max(e[10], e[26]);
    base.absorption[4].current += std::max(e[11], e[26]);
    pairsA[0].current += e[12];
    pairsA[1].current += e[13];
    pairsA[2].current += e[14];
    // Effect 15 is in hundredths of this value's unit: 30 lowers it by 0.3. The three reductions
    // stop at 0, so a strong effect cannot make a value negative.
    pairsB[0].current = std::max(0.0f, pairsB[0].current - e[15] * 0.01f);
    pairsB[3].current = std::max(0.0f, pairsB[3].current - e[16]);
    pairsB[2].current = std::max(0.0f, pairsB[2].current - e[17]);
    pairsB[4].current += e[19];
    const float actionModifier = e[33] - e[34];

    if (hero) {
        base.maxHitPoints = GetMaxHitPoints();
        base.maxMana = GetPower();
    } else {
        // Units that are not heroes take their maximum from the prototype instead of the curve,
        // and their maxMana is left as it was.
        base.maxHitPoints = prototypeHitPoints;
    }
    base.maxHitPoints = ApplyHitPointSizeFactor(unit, base.maxHitPoints);
    ScaleBodyParts(base.maxHitPoints);

    if (hero) {
        visionCosine = kHeroVisionCosine;
        loadLimit = GetLoadLimit();
    } else {
        loadLimit = kNoLoadLimit;
    }
    if (unit != nullptr) currentLoad = unit->GetCarriedWeight();

    // Leg damage slows only units of locomotion type 1; the others keep their full base speed.
    legFactor = locomotionType == 1 ? GetLegFactor() : 1.0f;
    moveSpeed = baseMoveSpeed * legFactor;
    armFactor = GetArmFactor();
    // A hero with dexterity 25 gets 25 x 0.2 + 10 = 15, the same base as the other units.
    actionBase = hero ? dexterity * 0.2f + 10.0f : kOtherActionBase;
    actions = armFactor * PercentFactor(GetPerkValue(kPerkActions)) * actionBase;
    // The effect modifier is a flat amount added after the perk and arm factors, so neither scales
    // it. The floor keeps at least 1 action however strong effect 34 is.
    actions = AtLeastOne(actions + actionModifier);

    base.hitPoints = GetCurrentHitPoints(base.maxHitPoints);
}

// The recomputation for use without a unit: it follows the hero rules, takes the load from the
// caller and writes no base record. Effects, the size factor and the floor of 1 on actions play no
// part, so results can differ from Recompute for the same stats.
void CUnitStats::ComputeDerived(int32_t moveLoad) {
    ResetPairs();
    ApplyAttributePerks();
    visionCosine = kHeroVisionCosine;
    ScaleBodyParts(GetMaxHitPoints());
    currentLoad = static_cast<float>(moveLoad);
    loadLimit = PercentFactor(GetPerkValue(kPerkLoad)) * strength * kLoadPerStrength;
    legFactor = GetLegFactor();
    moveSpeed = baseMoveSpeed * legFactor;
    armFactor = GetArmFactor();
    actionBase = dexterity * 0.2f + 10.0f;
    actions = PercentFactor(GetPerkValue(kPerkActions)) * armFactor * actionBase;
}

// Refreshes only the maxima and current hit points, by the hero curves. It reads the current
// attributes as they stand, so a change to a base attribute shows here only after Recompute has
// carried it over.
void CUnitStats::UpdateMaxima(CUnitBaseRecord& base, IStatsUnit* unit) {
    base.maxHitPoints = ApplyHitPointSizeFactor(unit, GetMaxHitPoints());
    base.maxMana = GetPower();
    RescaleBodyParts(base.maxHitPoints);
    base.hitPoints = GetCurrentHitPoints(base.maxHitPoints);
}

void CUnitStats::RefreshHitPoints(CUnitBaseRecord& base, IStatsUnit* unit) {
    const bool hero = unit != nullptr && IsHeroId(unit->GetStatsUnitId());
    base.maxHitPoints = ApplyHitPointSizeFactor(unit, hero ? GetMaxHitPoints() : prototypeHitPoints);
    RescaleBodyParts(base.maxHitPoints);
    base.hitPoints = GetCurrentHitPoints(base.maxHitPoints);
    // The flag is only ever set here; hit points of 0 leave it as it was.
    if (base.hitPoints > 0.0f) hitFlags |= kHitAlive;
}

// --- Experience -------------------------------------------------------------

void CUnitStats::AddRawExperience(float amount) {
    // pendingExperience below 0 is a debt left by SpendExperience, and gains pay it off before the
    // total grows. After spending 100, a gain of 30 leaves -70 and the total unchanged; a further
    // 100 brings it to 30, which moves to the total and leaves 0 pending.
    pendingExperience += amount;
    if (pendingExperience > 0.0f) {
        totalExperience += pendingExperience;
        pendingExperience = 0.0f;
    }
}

void CUnitStats::AddExperience(float amount) {
    // Each point of current intelligence above 25 compounds the gain by 4 percent and each point
    // below reduces it likewise: 25 gives the plain amount, 27 about 1.08 times it.
    AddRawExperience(amount * std::pow(1.04f, intelligence - 25.0f));
}

void CUnitStats::SpendExperience(float amount) {
    pendingExperience -= amount;
}

void CUnitStats::GrantExperience(IStatsUnit* unit, float amount) {
    CUnitBaseRecord* base = unit != nullptr ? unit->GetServerHitPointRecord() : nullptr;
    if (base == nullptr) return;
    AddExperience(amount);
    // The maxima follow the total experience through the curves, so they are refreshed after the
    // gain.
    UpdateMaxima(*base, unit);
}

// --- Attribute raises -------------------------------------------------------

bool CUnitStats::RaiseStrength(int32_t n, IStatsUnit* unit) {
    CUnitBaseRecord* base = unit != nullptr ? unit->GetServerHitPointRecord() : nullptr;
    // Without the server's hit point record the raise is refused before anything has changed.
    if (base == nullptr) return false;
    baseStrength += static_cast<float>(n);
    UpdateMaxima(*base, unit);
    // A stronger hero looks broader.
    CVector scale = unit->GetObjectScale();
    // One step per call, whatever n is. The object and the map object hold separate scales, and
    // both must be changed to stay in step.
    scale.x += kScaleStep;
    unit->SetObjectScale(scale);
    scale = unit->GetMapObjectScale();
    scale.x += kScaleStep;
    unit->SetMapObjectScale(scale);
    unit->MarkChanged(kAspectPlacement);
    // This is what carries the new base strength into the current strength, the load limit and the
    // curves, so the stats are marked changed only after it.
    Recompute(*base, unit);
    unit->MarkChanged(kAspectStats);
    return true;
}

bool CUnitStats::RaiseDexterity(int32_t n, IStatsUnit* unit) {
    CUnitBaseRecord* base = unit != nullptr ? unit->GetServerHitPointRecord() : nullptr;
    if (base == nullptr) return false;
    baseDexterity += static_cast<float>(n);
    UpdateMaxima(*base, unit);
    // A more dexterous hero looks leaner.
    CVector scale = unit->GetObjectScale();
    // Repeated raises narrow the shape by 0.2 each time, so the scale is held at 0 rather than
    // turning negative.
    scale.y = std::max(0.0f, scale.y - kScaleStep);
    unit->SetObjectScale(scale);
    scale = unit->GetMapObjectScale();
    scale.y = std::max(0.0f, scale.y - kScaleStep);
    unit->SetMapObjectScale(scale);
    unit->MarkChanged(kAspectPlacement);
    Recompute(*base, unit);
    unit->MarkChanged(kAspectStats);
    return true;
}

bool CUnitStats::RaiseIntelligence(int32_t n, IStatsUnit* unit) {
    CUnitBaseRecord* base = unit != nullptr ? unit->GetServerHitPointRecord() : nullptr;
    if (base == nullptr) return false;
    baseIntelligence += static_cast<float>(n);
    UpdateMaxima(*base, unit);
    Recompute(*base, unit);
    return true;
}

// --- Limbs, load, actions ---------------------------------------------------

float CUnitStats::GetLimbRatio(int32_t kind) const {
    bool any = false;
    float ratio = 1.0f;
    for (const CBodyPart& part : bodyParts) {
        // Skipping parts at their maximum also keeps a part whose hit points and maximum are both
        // 0 out of the division.
        if (part.kind != kind || part.state == CBodyPart::kAbsent || part.hitPoints == part.maxHitPoints) continue;
        const float r = part.hitPoints / part.maxHitPoints;
        ratio = any ? std::min(ratio, r) : r;
        any = true;
    }
    return ratio;
}

float CUnitStats::GetLimbFactor(int32_t kind) const {
    const float r = GetLimbRatio(kind);
    // The heavier damage level is tested first, and both bounds are inclusive: a ratio exactly on
    // a level already gets that level's value.
    if (r <= g_AIParameters.damageLevel2) return g_AIParameters.damageLevel2Value;
    if (r > g_AIParameters.damageLevel1) return 1.0f;
    return g_AIParameters.damageLevel1Value;
}

float CUnitStats::GetLegFactor() const { return GetLimbFactor(CBodyPart::kLeg); }

float CUnitStats::GetArmFactor() const { return GetLimbFactor(CBodyPart::kArm); }

int32_t CUnitStats::GetMoveAbility(bool checkLoad) const {
    // Gives 2 when overloaded, 1 when the legs are too damaged to run and 0 when neither holds.
    // Overload takes precedence, and a load exactly at the limit is still allowed.
    if (checkLoad && currentLoad > loadLimit) return 2;
    return GetLimbRatio(CBodyPart::kLeg) >= g_AIParameters.damageLevelRunLimit ? 0 : 1;
}

float CUnitStats::GetLoadLimit() const {
    // Strength 25 allows 300, and a perk of 10 percent raises that to 330.
    return strength * kLoadPerStrength * PercentFactor(GetPerkValue(kPerkLoad));
}

float CUnitStats::GetActions() const {
    // Worked out afresh from the current dexterity and limbs. It leaves out the effect modifier
    // and the floor of 1 that Recompute applies to the stored actions.
    return GetArmFactor() * PercentFactor(GetPerkValue(kPerkActions)) * (dexterity * 0.2f + 10.0f);
}

float CUnitStats::GetBackstabFactor() const {
    return g_AIParameters.backstabAdd + GetPerkValue(kPerkBackstab) / 100.0f;
}

void CUnitStats::GetBodyShape(float& a, float& b) const {
    // Both shape values blend leanness d, which falls as dexterity rises, with breadth e, which
    // rises with strength. At 15 and 15, d is 1 and e is 0, giving a = 0.3 and b = 0.84; at 35 and
    // 35 they are 0.7 and 0.36. Nothing is clamped, so attributes outside that span go beyond
    // those blends.
    const float d = 1.0f - (dexterity - 15.0f) / 20.0f;
    const float e = (strength - 15.0f) / 20.0f;
    a = 0.3f * d + 0.7f * e;
    b = (0.8f * d + 0.2f * e) * 0.8f + 0.2f;
}

float CUnitStats::GetStrengthRatio() const { return strength / g_AIParameters.hpVal[0]; }

float CUnitStats::GetDexterityRatio() const { return dexterity / g_AIParameters.mpVal[0]; }

// --- Shared rules -----------------------------------------------------------

float GetSizeFactor(const IStatsUnit* unit, float c) {
    if (unit == nullptr) return 1.0f;
    // Growing by 100 with c = 0.005 gives 1.5, shrinking by 100 gives 1 / 1.5, and equal effects
    // cancel out. ReadEffect never returns less than 0, so with a positive c the divisor is at
    // least 1.
    return (1.0f + c * ReadEffect(unit, kEffectGrow)) / (1.0f + c * ReadEffect(unit, kEffectShrink));
}

float ApplySizeFactor(const IStatsUnit* unit, float value) {
    return AtLeastOne(GetSizeFactor(unit, kSizeFactorDamage) * value);
}

float ApplyHitPointSizeFactor(const IStatsUnit* unit, float maximum) {
    return AtLeastOne(GetSizeFactor(unit, kSizeFactorHitPoints) * maximum);
}

namespace {
std::ostream* g_rpgLog = nullptr;
int32_t g_difficultyLevel = 0;
}

void SetDifficultyLevel(int32_t level) { g_difficultyLevel = level; }

int32_t GetDifficultyLevel() { return g_difficultyLevel; }

float GetDifficultyAbsorption() {
    const auto& multipliers = g_AIParameters.absorption;
    // SetDifficultyLevel stores any number unchecked, so the range is tested here before indexing.
    if (g_difficultyLevel < 0 || g_difficultyLevel >= static_cast<int32_t>(multipliers.size())) return 1.0f;
    return multipliers[static_cast<size_t>(g_difficultyLevel)];
}

void SetRpgLog(std::ostream* stream) { g_rpgLog = stream; }

std::ostream* GetRpgLog() { return g_rpgLog; }

namespace {
std::ostream* g_unitAILog = nullptr;
} // namespace

void SetUnitAILog(std::ostream* stream) { g_unitAILog = stream; }

std::ostream* GetUnitAILog() { return g_unitAILog; }

void ApplyDifficultyToCombatValues(CCombatValues& values, int32_t exempt, int32_t difficultyLevel) {
    if (exempt != 0 || difficultyLevel < 0 || difficultyLevel >= static_cast<int32_t>(g_AIParameters.attack.size()))
        return;
    // The product is cut, not rounded: an attack of 7 with a multiplier of 1.5 becomes 10.
    values.attack = TruncateToInt32(static_cast<double>(values.attack) * g_AIParameters.attack[difficultyLevel]);
    values.defence = TruncateToInt32(static_cast<double>(values.defence) * g_AIParameters.defence[difficultyLevel]);
}

void CLockRecord::Write(CStream& stream) const {
    stream.WriteInt32(mask);
    stream.WriteInt32(keyId);
    stream.WriteInt32(level);
}

bool CLockRecord::Read(CStream& stream) {
    // The record is three 32-bit values, 12 bytes. Checking the length before reading keeps a
    // short stream from leaving it half filled.
    if (stream.GetRemaining() < 12) {
        stream.SetGood(false);
        return false;
    }
    // The fields must be read in the order in which Write puts them out.
    mask = stream.ReadInt32();
    keyId = stream.ReadInt32();
    level = stream.ReadInt32();
    return true;
}

bool CLockRecord::Opens(const CLockRecord& lock) const {
    // Only ways of opening that both sides have in their masks count. A wrong key does not end the
    // test: with both masks at 9 and different keys, a level of 5 still opens a lock of level 3
    // through bit 0.
    const int32_t a = mask & lock.mask;
    if (a == 0) return false;
    if ((a & 8) != 0 && keyId == lock.keyId) return true;
    return (a & 7) != 0 && level >= lock.level;
}

int32_t AlwaysUsable(const CLockRecord&) { return 1; }

int32_t SumOfExcess(const CDamageValues& a, const CDamageValues& b) {
    int32_t sum = 0;
    // Position 0 is not a damage value and is skipped. A shortfall in one type does not offset an
    // excess in another: 10 and 5 against 4 and 9 give 6.
    for (size_t i = 1; i < a.size(); ++i) sum += std::max(0, a[i] - b[i]);
    return sum;
}

int32_t LargestDamageValue(const CDamageValues& values) {
    int32_t largest = 0;
    // The cast makes negative entries large: -1 reads as 65535.
    for (size_t i = 1; i < values.size(); ++i) largest = std::max<int32_t>(largest, static_cast<uint16_t>(values[i]));
    return largest;
}
