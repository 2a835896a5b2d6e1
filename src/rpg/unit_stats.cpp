/*
 * Converts a unit's record to and from its little-endian image and keeps the hit points of its
 * body parts in step with the unit's maximum. One list of offsets, VisitImage, serves both
 * directions: WriteImage runs it with a visitor that stores fields, ReadImage with one that loads
 * them, and Write and Read move the image through a stream. The hit-point methods work on the body
 * parts: the unit's total is worked out from what the parts have lost, healing is spread over the
 * hurt parts, and part maxima follow from the unit's maximum and the parts' factors.
 */
#include "rpg/unit_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/stream.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Stores each visited field at its offset.
struct ImageWriter {
    uint8_t* image;
    // The field's type picks the overload and so the number of bytes written: a field changed from
    // int16_t to int32_t at the same offset would overwrite the two bytes after it.
    void operator()(int offset, const int32_t& v) const { PutU32(image + offset, static_cast<uint32_t>(v)); }
    // The bit pattern is stored, not a converted number, so a float comes back from the image
    // without rounding.
    void operator()(int offset, const float& v) const { PutU32(image + offset, std::bit_cast<uint32_t>(v)); }
    void operator()(int offset, const int16_t& v) const { PutU16(image + offset, static_cast<uint16_t>(v)); }
    void operator()(int offset, const uint16_t& v) const { PutU16(image + offset, v); }
    void operator()(int offset, const uint8_t& v) const { image[offset] = v; }
};

// Loads each visited field from its offset.
struct ImageReader {
    const uint8_t* image;
    // Non-const references need an exact type match, so a field whose type has no overload here
    // fails to compile instead of being converted.
    void operator()(int offset, int32_t& v) const { v = static_cast<int32_t>(GetU32(image + offset)); }
    void operator()(int offset, float& v) const { v = std::bit_cast<float>(GetU32(image + offset)); }
    void operator()(int offset, int16_t& v) const { v = static_cast<int16_t>(GetU16(image + offset)); }
    void operator()(int offset, uint16_t& v) const { v = GetU16(image + offset); }
    void operator()(int offset, uint8_t& v) const { v = image[offset]; }
};

// Offsets count from `at`, the start of the layer. They leave room for seven damage types (4 + 4 *
// 7 = 32, 32 + 4 * 7 = 60); one more would run into the field that follows.
template <class Layer, class Visitor>
void VisitLayer(Layer& layer, int at, Visitor& visit) {
    visit(at + 0, layer.flags);
    for (int d = 0; d < kDamageTypeCount; ++d) visit(at + 4 + 4 * d, layer.absorption[d]);
    for (int d = 0; d < kDamageTypeCount; ++d) visit(at + 32 + 4 * d, layer.further[d]);
    visit(at + 60, layer.presence);
    visit(at + 64, layer.reserved[0]);
    visit(at + 68, layer.reserved[1]);
}

template <class Part, class Visitor>
void VisitBodyPart(Part& part, int at, Visitor& visit) {
    visit(at + 0, part.kind);
    visit(at + 4, part.severMask);
    for (int j = 0; j < kArmourLayerCount; ++j) VisitLayer(part.layers[j], at + 8 + CArmourLayer::kImageSize * j, visit);
    visit(at + 224, part.state);
    visit(at + 228, part.hitPoints);
    visit(at + 232, part.maxHitPoints);
    visit(at + 236, part.hitPointFactor);
    visit(at + 240, part.share);
}

}  // namespace

// Self is const for writing and non-const for reading, so both directions share these offsets and
// cannot drift apart. The fields cover all 1796 bytes without a gap. Older streams hold only a
// prefix of the image, so existing offsets must stay put and a new field can only go at the end.
template <class Self, class Visitor>
void CUnitStats::VisitImage(Self& s, Visitor&& visit) {
    visit(0, s.flags);
    visit(4, s.totalExperience);
    visit(8, s.spentExperience);
    visit(12, s.baseStrength);
    visit(16, s.strength);
    visit(20, s.baseDexterity);
    visit(24, s.dexterity);
    visit(28, s.baseIntelligence);
    visit(32, s.intelligence);
    visit(36, s.baseMoveSpeed);
    visit(40, s.moveSpeed);
    visit(44, s.actionBase);
    visit(48, s.actions);
    visit(52, s.runSpeedFactor);
    visit(56, s.walkSpeedFactor);
    visit(60, s.crawlSpeedFactor);
    visit(64, s.lieSpeedFactor);
    visit(68, s.visionCosine);
    visit(72, s.prototypeValue72);
    visit(76, s.secondAngleCosine);
    visit(80, s.currentLoad);
    visit(84, s.loadLimit);
    visit(88, s.legFactor);
    visit(92, s.armFactor);
    visit(96, s.locomotionType);
    visit(100, s.modelValue100);
    visit(104, s.standMoveClass);
    visit(106, s.reserved106);
    visit(108, s.lieMoveClass);
    visit(110, s.crawlMoveClass);
    visit(112, s.naturalReach);
    visit(116, s.naturalAttack);
    visit(120, s.spread);
    visit(124, s.naturalDefence);
    visit(128, s.naturalWeaponFactor);
    visit(132, s.naturalMinDamage);
    visit(136, s.naturalDamageRange);
    visit(140, s.prototypeValue140);
    for (int d = 0; d < kDamageTypeCount; ++d) visit(144 + 4 * d, s.naturalDamageShares[d]);
    visit(172, s.naturalAttackKind);
    for (int i = 0; i < kAttributePairCount; ++i) {
        visit(176 + 8 * i, s.pairsA[i].base);
        visit(180 + 8 * i, s.pairsA[i].current);
    }
    for (int i = 0; i < kAttributePairCount; ++i) {
        visit(224 + 8 * i, s.pairsB[i].base);
        visit(228 + 8 * i, s.pairsB[i].current);
    }
    // The last part starts at 272 + 244 * 5 = 1492 and ends at 1736, where the single-byte skills
    // begin.
    for (int i = 0; i < kBodyPartCount; ++i) VisitBodyPart(s.bodyParts[i], 272 + CBodyPart::kImageSize * i, visit);
    for (int i = 0; i < kCraftSkillCount; ++i) visit(1736 + i, s.craftSkills[i]);
    for (int i = 0; i < kSkillCount; ++i) visit(1739 + i, s.skills[i]);
    for (int i = 0; i < kPerkGroupCount; ++i) visit(1747 + i, s.perkTiers[i]);
    for (int i = 0; i < kReservedTierCount; ++i) visit(1773 + i, s.reservedTiers[i]);
    visit(1783, s.reserved1783);
    visit(1784, s.hitFlags);
    visit(1788, s.prototypeHitPoints);
    visit(1792, s.pendingExperience);
}

CUnitStats::CUnitStats() {
    Reset();
    // Reset keeps this one; construction sets it to cos 90 degrees as computed.
    secondAngleCosine = static_cast<float>(std::cos(90.0 * std::numbers::pi / 180.0));
}

// Each limit falls on a field boundary: 1784 bytes stop before hitFlags, 1788 before
// prototypeHitPoints and 1792 before pendingExperience. Version 68 thus gives 1784 and version 69
// gives 1788.
int32_t CUnitStats::GetStoredSize(int32_t streamVersion) {
    if (streamVersion <= 68) return 1784;
    if (streamVersion <= 79) return 1788;
    if (streamVersion <= 98) return 1792;
    return kImageSize;
}

// Clears only what is listed. The speed factors, vision values, limb factors, move classes,
// prototypeHitPoints and each part's hitPointFactor and share keep their values, so a reset record
// is not the same as a new one.
void CUnitStats::Reset() {
    totalExperience = 0.0f;
    spentExperience = 0.0f;
    pendingExperience = 0.0f;
    baseStrength = strength = 0.0f;
    baseDexterity = dexterity = 0.0f;
    baseIntelligence = intelligence = 0.0f;
    baseMoveSpeed = moveSpeed = 0.0f;
    actionBase = actions = 0.0f;
    loadLimit = 0.0f;
    naturalReach = 0.0f;
    naturalAttack = 0.0f;
    spread = 1.0f;
    naturalDefence = 0.0f;
    naturalWeaponFactor = 0.0f;
    naturalMinDamage = 0.0f;
    naturalDamageRange = 0.0f;
    naturalDamageShares.fill(0.0f);
    pairsA.fill(CValuePair{});
    pairsB.fill(CValuePair{});
    craftSkills.fill(0);
    skills.fill(0);
    perkTiers.fill(0);
    reservedTiers.fill(0);
    hitFlags = 0;
    naturalAttackKind = kUnarmed;
    for (CBodyPart& part : bodyParts) {
        part.kind = CBodyPart::kNoKind;
        part.severMask = 0;
        // The hit-point methods pass over an absent part, so it takes no part in totals, healing
        // or scaling until its state changes.
        part.state = CBodyPart::kAbsent;
        part.hitPoints = 0.0f;
        part.maxHitPoints = 0.0f;
        for (CArmourLayer& layer : part.layers) {
            layer.flags = 0;
            layer.absorption.fill(0.0f);
            layer.presence = 0;
            layer.reserved.fill(0);
        }
    }
}

void CUnitStats::WriteImage(uint8_t (&image)[kImageSize]) const {
    VisitImage(*this, ImageWriter{image});
}

void CUnitStats::ReadImage(const uint8_t (&image)[kImageSize]) {
    VisitImage(*this, ImageReader{image});
}

void CUnitStats::Write(CStream& stream) const {
    // Needs no clearing, because VisitImage writes every byte of it.
    uint8_t image[kImageSize];
    WriteImage(image);
    stream.Write(image, kImageSize);
}

bool CUnitStats::Read(CStream& stream) {
    const int32_t size = GetStoredSize(stream.GetVersion());
    // The prefix goes over the current image, so the bytes an older stream
    // lacks keep their values, except the pending experience, which starts
    // from 0.
    uint8_t image[kImageSize];
    // Kept so that a failed read can put it back; the zero must be in the record before WriteImage
    // for the image to carry it. A version 75 stream supplies 1788 bytes, so prototypeHitPoints
    // keeps its value and the pending experience becomes 0.
    const float pending = pendingExperience;
    pendingExperience = 0.0f;
    WriteImage(image);
    // A short read has touched only the local image, so restoring the pending experience is enough
    // to leave the record as it was.
    if (stream.Read(image, size) != size) {
        pendingExperience = pending;
        stream.SetGood(false);
        return false;
    }
    ReadImage(image);
    return true;
}

// --- Body-part hit points ---------------------------------------------------

float CUnitStats::GetCurrentHitPoints(float maximum) const {
    float lost = 0.0f;
    for (const CBodyPart& part : bodyParts) {
        if (part.state <= CBodyPart::kAbsent) continue;
        if (part.hitPoints >= 0.0f) {
            // A part without a maximum has nothing it could lose.
            if (part.maxHitPoints != 0.0f)
                lost += maximum * part.share * (part.maxHitPoints - part.hitPoints) / part.maxHitPoints;
        } else {
            // Below zero the loss stops at the part's whole share, so damage beyond zero does not
            // lower the total further.
            lost += maximum * part.share;
        }
    }
    return maximum - lost;
}

// Every hurt part gains the same fraction of its own maximum. Healing 20 of 200 with hurt shares
// adding up to 0.5 gives 20 / (0.5 * 200) = 0.2, so a part with a maximum of 40 gains 8. What a
// part cannot take because of its cap is not passed on to the others.
void CUnitStats::HealHitPoints(float maximum, float amount) {
    if (std::fabs(amount) <= 0.001f) return;
    const auto heals = [](const CBodyPart& part) {
        return part.state > CBodyPart::kSevered && part.hitPoints < part.maxHitPoints;
    };
    // The sum must be complete before any part is healed, since it is the divisor for all of them.
    float shares = 0.0f;
    for (const CBodyPart& part : bodyParts)
        if (heals(part)) shares += part.share;
    // No share to heal by, or no unit maximum to measure the amount against.
    if (shares == 0.0f || maximum == 0.0f) return;
    for (CBodyPart& part : bodyParts) {
        if (!heals(part)) continue;
        part.hitPoints = std::min(part.maxHitPoints, part.hitPoints + part.maxHitPoints * amount / (shares * maximum));
        // A disabled part becomes whole again as soon as it has any noticeable hit points, not
        // only when it is full.
        if (part.hitPoints >= 0.001f) part.state = CBodyPart::kWhole;
    }
}

// The torso's own maximum equals the unit's. With a unit maximum of 120, a torso factor of 40 and
// an arm factor of 20, the arm gets 120 / 40 * 20 = 60. On false, `out` is left alone; `part` must
// be a valid index, as it is not checked.
bool CUnitStats::GetPartMaximum(int32_t part, float unitMaximum, float& out) const {
    const float torso = bodyParts[kTorsoPart].hitPointFactor;
    if (torso == 0.0f) return false;
    out = unitMaximum / torso * bodyParts[part].hitPointFactor;
    return true;
}

// Hit points change only where they exceed the new maximum: 30 of 40 becomes 30 of 60, but 20 of
// 20. If the torso factor is 0, no part changes.
void CUnitStats::ScaleBodyParts(float maximum) {
    for (int i = 0; i < kBodyPartCount; ++i) {
        CBodyPart& part = bodyParts[i];
        float partMaximum = 0.0f;
        if (part.state <= CBodyPart::kAbsent || !GetPartMaximum(i, maximum, partMaximum)) continue;
        part.maxHitPoints = partMaximum;
        part.hitPoints = std::min(part.hitPoints, partMaximum);
    }
}

// Differs from ScaleBodyParts in moving the hit points along with the maximum: 30 of 40 becomes 45
// of 60.
void CUnitStats::RescaleBodyParts(float maximum) {
    for (int i = 0; i < kBodyPartCount; ++i) {
        CBodyPart& part = bodyParts[i];
        float partMaximum = 0.0f;
        if (part.state <= CBodyPart::kAbsent || !GetPartMaximum(i, maximum, partMaximum)) continue;
        // Read before the next line overwrites it, because the ratio needs both maxima.
        const float oldMaximum = part.maxHitPoints;
        part.maxHitPoints = partMaximum;
        // A part that had no maximum has no ratio to keep: it is only capped.
        if (oldMaximum == 0.0f)
            part.hitPoints = std::min(part.hitPoints, partMaximum);
        else
            part.hitPoints = std::min(partMaximum, partMaximum / oldMaximum * part.hitPoints);
    }
}
