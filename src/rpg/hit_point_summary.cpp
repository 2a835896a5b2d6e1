/*
 * Packs a hit-point summary into 24 bytes and back, low byte first whatever the machine's own byte
 * order.
 */
#include "rpg/hit_point_summary.h"

namespace {

void Put16(uint8_t* p, int16_t v) {
    // Going through the unsigned type keeps the bits: -2 becomes 0xFFFE, stored as FE, FF.
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

} // namespace

void CHitPointSummary::WriteImage(uint8_t (&image)[kImageSize]) const {
    Put16(image + 0, reserved);
    Put16(image + 2, hitPoints);
    Put16(image + 4, maxHitPoints);
    Put16(image + 6, mana);
    Put16(image + 8, maxMana);
    // Seven entries from offset 10 end exactly at 24.
    for (int d = 0; d < kDamageTypeCount; ++d) Put16(image + 10 + 2 * d, absorption[d]);
}

void CHitPointSummary::ReadImage(const uint8_t (&image)[kImageSize]) {
    reserved = Get16(image + 0);
    hitPoints = Get16(image + 2);
    maxHitPoints = Get16(image + 4);
    mana = Get16(image + 6);
    maxMana = Get16(image + 8);
    for (int d = 0; d < kDamageTypeCount; ++d) absorption[d] = Get16(image + 10 + 2 * d);
}
