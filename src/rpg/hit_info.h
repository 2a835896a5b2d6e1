#pragma once
// One hit as combat and scripts deliver it: its share in each damage type, its
// total, how much absorption it meets and the body part it aims at. The unit
// server part keeps it raw in its saved state (60 bytes, fields in this order).
#include <array>
#include <cstdint>

#include "core/stream.h"
#include "rpg/unit_stats.h"

struct CHitInfo {
    // The body part that spreads a hit over every part.
    static constexpr int32_t kAllParts = 6;
    // The unset total and roll: a hit must set its total before use.
    static constexpr float kUnset = 3.4028236e36f;

    // Shares 1.0, total and roll unset, absorption factor 1.0, all parts, the
    // rest 0.
    void Reset() { *this = CHitInfo{}; }
    // A hit with a thermal, chemical or electrical share (any value but 0).
    bool IsMagic() const { return shares[3] != 0.0f || shares[4] != 0.0f || shares[5] != 0.0f; }

    std::array<float, kDamageTypeCount> shares{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    int32_t weaponValue = 0;
    float roll = kUnset;
    float total = kUnset;            // damage of type d = total x share d
    float absorptionFactor = 1.0f;   // multiplies every absorption met
    int32_t bodyPart = kAllParts;    // 0 .. 5, or 6 for all parts
    int32_t noReaction = 0;
    float backstabMultiplier = 0.0f;
    int32_t calledShot = 0;
};

// The 60 bytes of a hit in stored forms (a unit's saved state, a flying
// arrow's record), field by field.
inline void WriteHitInfo(CStream& s, const CHitInfo& h) {
    for (float share : h.shares) s.WriteFloat(share);
    s.WriteInt32(h.weaponValue);
    s.WriteFloat(h.roll);
    s.WriteFloat(h.total);
    s.WriteFloat(h.absorptionFactor);
    s.WriteInt32(h.bodyPart);
    s.WriteInt32(h.noReaction);
    s.WriteFloat(h.backstabMultiplier);
    s.WriteInt32(h.calledShot);
}

inline void ReadHitInfo(CStream& s, CHitInfo& h) {
    for (float& share : h.shares) share = s.ReadFloat();
    h.weaponValue = s.ReadInt32();
    h.roll = s.ReadFloat();
    h.total = s.ReadFloat();
    h.absorptionFactor = s.ReadFloat();
    h.bodyPart = s.ReadInt32();
    h.noReaction = s.ReadInt32();
    h.backstabMultiplier = s.ReadFloat();
    h.calledShot = s.ReadInt32();
}
