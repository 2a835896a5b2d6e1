/*
 * Condenses a unit's full record into a compact summary of bytes and 16-bit numbers, and answers a
 * few questions from that summary alone. Fill rounds and narrows the record's floats, and
 * WriteImage and ReadImage move the result to and from a fixed little-endian image. The getters
 * then work on the narrowed values, so their results are coarser than those taken from the full
 * record. Absorption is stored in signed 16-bit fields but read back as unsigned, and the getter
 * for it depends on that.
 */
#include "rpg/unit_stats_summary.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_math.h"
#include "rpg/hit_point_summary.h"
#include "rpg/skill_values.h"
#include "rpg/unit_rules.h"

namespace {

// Kind weights of the shown armour average.
constexpr float kKindWeights[6] = {10.0f, 30.0f, 15.0f, 15.0f, 15.0f, 35.0f};

// Keeps the low 8 bits of the rounded value, so it wraps instead of saturating: 300 becomes 44.
uint8_t Byte(float v) { return static_cast<uint8_t>(static_cast<uint32_t>(AIRound(v))); }
// Limits the top end only: 300 becomes 255, while a negative value still wraps.
uint8_t ClampedByte(float v) { return static_cast<uint8_t>(static_cast<uint32_t>(std::min(255, AIRound(v)))); }
// Keeps the low 16 bits. A value of 40000 is held as -25536 and turns back into 40000 when cast to
// uint16_t, as GetShownAbsorption does.
int16_t Short(float v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(AIRound(v)))); }
// Truncated towards zero, low 8 bits.
uint8_t TruncatedByte(float v) {
    // NaN is the only value that differs from itself. It is caught here because clamping would let
    // it through to the integer cast.
    if (!(v == v)) return 0;
    // Converting a float outside the int32_t range is undefined, so the value is limited first.
    // 3.9 gives 3, and 256.5 gives 256, whose low byte is 0.
    const double t = std::trunc(std::clamp(static_cast<double>(v), -2147483648.0, 2147483647.0));
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(t)));
}

void Put16(uint8_t* p, int16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

} // namespace

// Overwrites the summary from the record but leaves `reserved` and `lastHitSource` alone, as the
// record has no source for them.
void CUnitStatsSummary::Fill(const CUnitStats& s) {
    totalExperience = AIRound(s.totalExperience);
    // Rounded once, after the sum, so it can differ by a point from a difference of rounded
    // values. It is negative when the unit owes more than it has.
    freeExperience = AIRound(s.pendingExperience + s.totalExperience - s.spentExperience);
    strength = Byte(s.strength);
    dexterity = Byte(s.dexterity);
    intelligence = Byte(s.intelligence);
    locomotionType = static_cast<uint8_t>(s.locomotionType);
    const float factors[4] = {s.runSpeedFactor, s.walkSpeedFactor, s.crawlSpeedFactor, s.lieSpeedFactor};
    // Maps factors 0 to 2 onto 0 to 255: 2.0 gives 255, and anything higher is held there.
    for (int i = 0; i < 4; ++i) speedFactors[i] = ClampedByte(factors[i] * 255.0f / 2.0f);
    // Full scale is a speed of 10, since 10 * 25.5 = 255; faster units all show 255.
    moveSpeed = ClampedByte(s.moveSpeed * 25.5f);
    actions = Byte(s.actions);
    loadLimit = Short(s.loadLimit);
    const float natural[5] = {s.naturalReach, s.naturalAttack, s.spread, s.naturalDefence, s.naturalWeaponFactor};
    for (int i = 0; i < 5; ++i) naturalAttack[i] = Byte(natural[i]);
    naturalMinDamage = TruncatedByte(s.naturalMinDamage);
    naturalDamageRange = TruncatedByte(s.naturalDamageRange);
    naturalAttackKind = static_cast<uint8_t>(s.naturalAttackKind);
    for (int i = 0; i < kAttributePairCount; ++i) {
        pairsA[i] = Byte(s.pairsA[i].current);
        pairsB[i] = Byte(s.pairsB[i].current);
    }
    for (int i = 0; i < kBodyPartCount; ++i) {
        const CBodyPart& from = s.bodyParts[i];
        Part& to = parts[i];
        to.kind = from.kind;
        to.severMask = static_cast<uint8_t>(from.severMask);
        to.state = from.state;
        to.hitPoints = Short(from.hitPoints);
        to.maxHitPoints = Short(from.maxHitPoints);
        // The three layers are added before rounding, so small fractions on separate layers are
        // not lost one by one. The summary can no longer tell the layers apart.
        for (int d = 0; d < kDamageTypeCount; ++d)
            to.absorption[d] =
                Short(from.layers[0].absorption[d] + from.layers[1].absorption[d] + from.layers[2].absorption[d]);
    }
    craftSkills = s.craftSkills;
    skills = s.skills;
    std::copy(s.perkTiers.begin(), s.perkTiers.end(), tiers.begin());
    // The reserved tiers follow the 26 perk tiers, so they take positions 26 to 35 of the shared
    // array.
    std::copy(s.reservedTiers.begin(), s.reservedTiers.end(), tiers.begin() + kPerkGroupCount);
    hitFlags = static_cast<uint8_t>(s.hitFlags);
}

// The offsets are written out here and again in ReadImage, so a change to one must be made in the
// other.
void CUnitStatsSummary::WriteImage(uint8_t (&image)[kImageSize]) const {
    // Bytes 1 to 3, 46 and 47, and byte 5 of each part belong to no field; without this fill they
    // would hold whatever the buffer had before.
    std::fill(std::begin(image), std::end(image), uint8_t{0});
    image[0] = reserved;
    Put32(image + 4, totalExperience);
    Put32(image + 8, freeExperience);
    image[12] = strength;
    image[13] = dexterity;
    image[14] = intelligence;
    image[15] = locomotionType;
    std::copy(speedFactors.begin(), speedFactors.end(), image + 16);
    image[20] = moveSpeed;
    image[21] = actions;
    Put16(image + 22, loadLimit);
    std::copy(naturalAttack.begin(), naturalAttack.end(), image + 24);
    image[29] = naturalMinDamage;
    image[30] = naturalDamageRange;
    image[31] = naturalAttackKind;
    Put16(image + 32, lastHitSource);
    std::copy(pairsA.begin(), pairsA.end(), image + 34);
    std::copy(pairsB.begin(), pairsB.end(), image + 40);
    for (int i = 0; i < kBodyPartCount; ++i) {
        // A part takes 28 bytes: kind at 0, sever mask at 4, seven absorptions from 6 to 19, state
        // at 20 and the hit points at 24 and 26. Six parts end at 48 + 28 * 6 = 216, where the
        // craft skills start.
        uint8_t* p = image + 48 + 28 * i;
        Put32(p, parts[i].kind);
        p[4] = parts[i].severMask;
        for (int d = 0; d < kDamageTypeCount; ++d) Put16(p + 6 + 2 * d, parts[i].absorption[d]);
        Put32(p + 20, parts[i].state);
        Put16(p + 24, parts[i].hitPoints);
        Put16(p + 26, parts[i].maxHitPoints);
    }
    std::copy(craftSkills.begin(), craftSkills.end(), image + 216);
    std::copy(skills.begin(), skills.end(), image + 219);
    std::copy(tiers.begin(), tiers.end(), image + 227);
    image[263] = hitFlags;
}

// Takes the values as they come, without range checks; the bytes between fields are ignored. Code
// that uses a value as an index has to check it, as GetShownAbsorption does with a part's kind.
void CUnitStatsSummary::ReadImage(const uint8_t (&image)[kImageSize]) {
    reserved = image[0];
    totalExperience = Get32(image + 4);
    freeExperience = Get32(image + 8);
    strength = image[12];
    dexterity = image[13];
    intelligence = image[14];
    locomotionType = image[15];
    std::copy(image + 16, image + 20, speedFactors.begin());
    moveSpeed = image[20];
    actions = image[21];
    loadLimit = Get16(image + 22);
    std::copy(image + 24, image + 29, naturalAttack.begin());
    naturalMinDamage = image[29];
    naturalDamageRange = image[30];
    naturalAttackKind = image[31];
    lastHitSource = Get16(image + 32);
    std::copy(image + 34, image + 40, pairsA.begin());
    std::copy(image + 40, image + 46, pairsB.begin());
    for (int i = 0; i < kBodyPartCount; ++i) {
        const uint8_t* p = image + 48 + 28 * i;
        parts[i].kind = Get32(p);
        parts[i].severMask = p[4];
        for (int d = 0; d < kDamageTypeCount; ++d) parts[i].absorption[d] = Get16(p + 6 + 2 * d);
        parts[i].state = Get32(p + 20);
        parts[i].hitPoints = Get16(p + 24);
        parts[i].maxHitPoints = Get16(p + 26);
    }
    std::copy(image + 216, image + 219, craftSkills.begin());
    std::copy(image + 219, image + 227, skills.begin());
    std::copy(image + 227, image + 263, tiers.begin());
    hitFlags = image[263];
}

float CUnitStatsSummary::GetStatFactor() const { return 25.0f / static_cast<float>(intelligence); }

// Blends from the full sight range at d = 0 to the night-vision percentage of it at d = 1. With a
// range of 40 and 50 percent, d = 0.5 gives (0.25 + 0.5) * 40 = 30 and d = 1 gives 20.
float CUnitStatsSummary::GetSightRadius(float d) const {
    return (static_cast<float>(pairsA[1]) / 100.0f * d + 1.0f - d) * static_cast<float>(pairsA[0]);
}

// With armour on, adds the weighted average of the parts' armour to the unit's own absorption.
// With it off, the average stays 0 and the unit's own absorption is scaled by the difficulty
// factor instead.
void CUnitStatsSummary::GetShownAbsorption(const CHitPointSummary& hitPoints, bool armourOn,
                                           float (&out)[kDamageTypeCount]) const {
    float average[kDamageTypeCount] = {};
    if (armourOn) {
        float weights = 0.0f;
        for (const Part& part : parts) {
            // Severed and absent parts are left out, and the kind is checked because it indexes
            // the six weights.
            if (part.state <= CBodyPart::kSevered || part.kind < 0 || part.kind > 5) continue;
            const float w = kKindWeights[part.kind];
            weights += w;
            for (int d = 0; d < kDamageTypeCount; ++d)
                average[d] += w * static_cast<float>(static_cast<uint16_t>(part.absorption[d]));
        }
        // Dividing by the weights actually counted keeps the average fair when a part is missing.
        // Weights of 10, 30, 15, 15, 15 and 15 add up to 100, so a torso value of 20 alone gives
        // 6; without one arm it gives 600 / 85, about 7.1. With no part counted the average stays
        // 0.
        if (weights > 0.0f)
            for (float& a : average) a /= weights;
    }
    const float c = armourOn ? 1.0f : GetDifficultyAbsorption();
    for (int d = 0; d < kDamageTypeCount; ++d)
        out[d] = c * (average[d] + static_cast<float>(static_cast<uint16_t>(hitPoints.absorption[d])));
}

// Only gathers the inputs; ComputeWeaponSkill does the calculation. The attributes passed are the
// whole numbers of the summary.
float CUnitStatsSummary::GetWeaponSkill(int32_t kind, bool hero, const CWeaponPrototype* weapon) const {
    SkillSource source;
    source.skills = skills;
    // Copies the first 26 tiers only; the reserved ones behind them are not perk groups.
    std::copy(tiers.begin(), tiers.begin() + kPerkGroupCount, source.tiers.begin());
    source.strength = strength;
    source.dexterity = dexterity;
    source.intelligence = intelligence;
    return ComputeWeaponSkill(source, kind, hero, weapon);
}
