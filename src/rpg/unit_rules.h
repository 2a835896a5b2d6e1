#pragma once
// Small rules of units that other subsystems share: the size factor that
// effects 29 and 30 give, difficulty multipliers on combat values, lock
// records of lockable objects and the comparisons of damage-value records.
#include <array>
#include <cstdint>
#include <iosfwd>

class CItem;
class CStream;
class IStatsUnit;

// Effect kinds that grow and shrink a unit.
constexpr int32_t kEffectGrow = 29;
constexpr int32_t kEffectShrink = 30;
// Constants of the size factor for hit points and for damage.
constexpr float kSizeFactorHitPoints = 0.005f;
constexpr float kSizeFactorDamage = 0.003f;

// s(c) = (1 + c x effect 29) / (1 + c x effect 30) of the unit; 1.0 without
// one. Effect values below 0 count as 0.
float GetSizeFactor(const IStatsUnit* unit, float c);
// max(1, s(0.003) x value): a product not above 1 gives 1.
float ApplySizeFactor(const IStatsUnit* unit, float value);
// max(1, s(0.005) x maximum): the unit's maximum hit points.
float ApplyHitPointSizeFactor(const IStatsUnit* unit, float maximum);

// The current difficulty level (0 .. 2) the rules read; the program copies it
// from the settings.
void SetDifficultyLevel(int32_t level);
int32_t GetDifficultyLevel();
// The "Absorption" multiplier of the current difficulty level; 1.0 outside
// 0 .. 2.
float GetDifficultyAbsorption();

// Experience price of raising a skill from one level to another: the integer
// part of cost(to) - cost(from), cost(L) = "Skill Val 1" x 1.61 ^ (L /
// "Skill Val 2").
int32_t GetSkillPrice(float from, float to);

// Wears an item by an amount (divided by its count when above 0) and tells
// the unit's player when it breaks (notice `broken`) or becomes worn below
// the critical share of its maximum (notice `worn`).
void WearItem(CItem* item, IStatsUnit* unit, float amount, int32_t broken, int32_t worn);

// The stream the unit rules log damage on (the "rpg" diagnostic channel);
// the program hands it over at start-up. None: nothing is logged.
void SetRpgLog(std::ostream* stream);
std::ostream* GetRpgLog();
// The stream the unit server part reports attacks, deaths, healing, witnesses
// and skill uses on (the "ai" diagnostic channel). None: nothing is logged.
void SetUnitAILog(std::ostream* stream);
std::ostream* GetUnitAILog();

// A unit's combat values: eight 32-bit values.
struct CCombatValues {
    int32_t weaponKind = 0;
    int32_t damageType = 0;
    float weaponFactor = 0.0f;
    float minDamage = 0.0f;
    float maxDamage = 0.0f;
    float spread = 0.0f;
    int32_t attack = 0;
    int32_t defence = 0;
};

// When `exempt` is 0, the attack and defence values become the integer part
// of themselves times the difficulty level's "Attack" and "Defence"
// multipliers. A difficulty level outside 0 .. 2 changes nothing.
void ApplyDifficultyToCombatValues(CCombatValues& values, int32_t exempt, int32_t difficultyLevel);

// What a lock asks of an opener, and what an opener offers: bit 3 of the mask
// (value 8) stands for a key, bits 0 .. 2 for opening by skill level.
struct CLockRecord {
    int32_t mask = 1;
    int32_t keyId = 0;
    int32_t level = 0;

    void Write(CStream& stream) const;
    // False, leaving the record as it was, when the stream runs short.
    bool Read(CStream& stream);
    // Whether this opener's record opens `lock`.
    bool Opens(const CLockRecord& lock) const;
};

// The use test of objects that anybody may use: always 1.
int32_t AlwaysUsable(const CLockRecord& opener);

// A damage-value record: a 16-bit word, then seven 16-bit values, one per
// damage type, at positions 1 .. 7.
using CDamageValues = std::array<int16_t, 8>;
// The sum over positions 1 .. 7 of max(0, a - b).
int32_t SumOfExcess(const CDamageValues& a, const CDamageValues& b);
// The largest of positions 1 .. 7 read as unsigned 16-bit; 0 when all are 0.
int32_t LargestDamageValue(const CDamageValues& values);
