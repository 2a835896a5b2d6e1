#pragma once
// What clients know of a unit's parameters: a 264-byte record of integers
// that the server fills from the unit's CUnitStats and replicates raw (the
// unit's aspect 4). Clients, the hero screens and a few server checks read
// derived values from it.
#include <array>
#include <cstdint>

#include "rpg/unit_stats.h"

struct CHitPointSummary;
class CWeaponPrototype;

struct CUnitStatsSummary {
    static constexpr int32_t kImageSize = 264;
    // The last-hit source of a hit without an attacker or a magic hit.
    static constexpr int16_t kMagicSource = 7;
    // The part kind a cleared summary holds.
    static constexpr int32_t kClearedPartKind = 4;

    // One body part (28 bytes in the image).
    struct Part {
        int32_t kind = kClearedPartKind;
        uint8_t severMask = 0;
        std::array<int16_t, kDamageTypeCount> absorption{};  // the sum of the part's three layers
        int32_t state = 0;
        int16_t hitPoints = 0;
        int16_t maxHitPoints = 0;
        bool operator==(const Part&) const = default;
    };

    // All zero but the last-hit source (7) and every part kind (4).
    void Clear() { *this = CUnitStatsSummary{}; }
    // Every field but the reserved byte and the last-hit source from the
    // record: rounded to the nearest integer (halves to even), bytes keeping
    // their low 8 bits, speeds clamped to 255.
    void Fill(const CUnitStats& stats);

    void WriteImage(uint8_t (&image)[kImageSize]) const;
    void ReadImage(const uint8_t (&image)[kImageSize]);

    // 25 / Intelligence, the spell cost factor.
    float GetStatFactor() const;
    // (night vision / 100 x d + 1 - d) x sight range, d the night factor.
    float GetSightRadius(float nightFactor) const;
    // The armour shown for each damage type: with `armourOn` the part
    // absorptions averaged by kind weights plus the natural absorption of the
    // hit-point summary; without, the natural absorption times the difficulty
    // level's "Absorption" multiplier.
    void GetShownAbsorption(const CHitPointSummary& hitPoints, bool armourOn, float (&out)[kDamageTypeCount]) const;
    // The weapon skill from the summary's bytes and the given weapon's bonus.
    float GetWeaponSkill(int32_t kind, bool hero, const CWeaponPrototype* weapon) const;

    bool operator==(const CUnitStatsSummary&) const = default;

    uint8_t reserved = 0;              // 0
    int32_t totalExperience = 0;       // 4
    int32_t freeExperience = 0;        // 8: pending + total - spent
    uint8_t strength = 0;              // 12
    uint8_t dexterity = 0;             // 13
    uint8_t intelligence = 0;          // 14
    uint8_t locomotionType = 0;        // 15: 2 a floating unit
    std::array<uint8_t, 4> speedFactors{};  // 16: running, walking, crawling, lying; factor x 127.5
    uint8_t moveSpeed = 0;             // 20: movement speed x 25.5
    uint8_t actions = 0;               // 21
    int16_t loadLimit = 0;             // 22
    std::array<uint8_t, 5> naturalAttack{};  // 24: reach, attack, spread, defence, weapon factor
    uint8_t naturalMinDamage = 0;      // 29
    uint8_t naturalDamageRange = 0;    // 30
    uint8_t naturalAttackKind = 0;     // 31
    int16_t lastHitSource = kMagicSource;  // 32: written by the server part on a hit
    std::array<uint8_t, kAttributePairCount> pairsA{};  // 34: 0 sight range, 1 night vision %
    std::array<uint8_t, kAttributePairCount> pairsB{};  // 40
    std::array<Part, kBodyPartCount> parts{};            // 48
    std::array<uint8_t, kCraftSkillCount> craftSkills{};  // 216
    std::array<uint8_t, kSkillCount> skills{};            // 219
    std::array<uint8_t, kPerkGroupCount + kReservedTierCount> tiers{};  // 227
    uint8_t hitFlags = 0;              // 263
};
