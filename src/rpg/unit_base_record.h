#pragma once
// The hit-point record of a map object's server part: hit points, mana, their
// regeneration rates and the natural absorption per damage type. The server
// part keeps it raw in its persistent form, so it has a fixed 88-byte
// little-endian image.
#include <array>
#include <cstdint>

#include "rpg/unit_stats.h"

class CStream;
struct CHitInfo;
struct CHitPointSummary;

class CUnitBaseRecord {
public:
    static constexpr int32_t kImageSize = 88;
    // The regeneration step runs on every this-many-th call.
    static constexpr int32_t kRegenerationPeriod = 15;

    // Zeroes everything but the flags word.
    void Clear();

    // One regeneration call of the unit server part's tick. The step runs on
    // every 15th call: mana (unless noMana) and the body parts' hit points
    // grow by their rates. True when it changed anything.
    bool Regenerate(CUnitStats& stats, IStatsUnit* unit, bool noMana);

    // Offsets 2 .. 23 of the summary: hit points, maxima, mana and the current
    // absorption per damage type, each rounded (halves to even) to 16 bits.
    void GetSummary(CHitPointSummary& summary) const;
    // The damage of a map object that is not a unit: per damage type, the part
    // of total x share above the current absorption lowers the hit points,
    // which never fall below -5 x the maximum. No armour or difficulty applies.
    // Answers 1.
    int ApplyDamage(const CHitInfo& hit);

    void WriteImage(uint8_t (&image)[kImageSize]) const;
    void ReadImage(const uint8_t (&image)[kImageSize]);
    void Write(CStream& stream) const;
    // False, with the record unchanged and the stream's good flag cleared,
    // when the stream holds fewer than 88 bytes.
    bool Read(CStream& stream);

    int32_t flags = 0;                // 0: bit 0 filled from a prototype
    int32_t regenerationCounter = 0;  // 4
    float hitPoints = 0.0f;           // 8: current total
    float maxHitPoints = 0.0f;        // 12
    float hitPointRegeneration = 0.0f;  // 16: fraction of the maximum per step
    float mana = 0.0f;                // 20
    float maxMana = 0.0f;             // 24
    float manaRegeneration = 0.0f;    // 28: fraction of the maximum per step
    std::array<CValuePair, kDamageTypeCount> absorption{};  // 32: natural absorption
};
