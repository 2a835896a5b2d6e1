#pragma once
// What clients know of a map object's hit points: a 24-byte record of 16-bit
// integers that the server fills from the hit-point record and replicates raw.
#include <array>
#include <cstdint>

#include "rpg/unit_stats.h"

struct CHitPointSummary {
    static constexpr int32_t kImageSize = 24;

    void Clear() { *this = CHitPointSummary{}; }

    // The 24 bytes, little-endian, in field order.
    void WriteImage(uint8_t (&image)[kImageSize]) const;
    void ReadImage(const uint8_t (&image)[kImageSize]);

    bool operator==(const CHitPointSummary&) const = default;

    int16_t reserved = 0;
    int16_t hitPoints = 0;
    int16_t maxHitPoints = 0;
    int16_t mana = 0;
    int16_t maxMana = 0;
    std::array<int16_t, kDamageTypeCount> absorption{};  // current absorption per damage type
};
