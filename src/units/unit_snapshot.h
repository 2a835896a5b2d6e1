#pragma once
// The state a unit placed in a zone object file may carry instead of its
// prototype's: a 172-byte raw part (hit points, mana, movement and action
// values, natural absorption, attribute pairs, craft skills), five lists of
// item and spell names, and a switch that says whether the raw part applies.
// The world server applies it to every unit it makes from a zone file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CItem;
class CSpell;
class CUnit;

class CUnitSnapshot {
public:
    static constexpr int32_t kRawSize = 172;
    // Offsets of the raw part (little-endian).
    static constexpr int32_t kHitPoints = 0;        // int32
    static constexpr int32_t kMaxHitPoints = 4;     // int32
    static constexpr int32_t kMana = 8;             // int32
    static constexpr int32_t kMaxMana = 12;         // int32
    static constexpr int32_t kMoveSpeed = 16;       // float
    static constexpr int32_t kActions = 20;         // float
    static constexpr int32_t kSpeedValues = 24;     // 7 floats: speed factors, vision and second angle
    static constexpr int32_t kModelValue = 52;      // int32
    static constexpr int32_t kStandClass = 56;      // byte
    static constexpr int32_t kLowClass = 57;        // byte: lying and crawling
    static constexpr int32_t kNaturalValues = 60;   // 6 floats
    static constexpr int32_t kShareBytes = 84;      // the first 7 bytes of the damage shares
    static constexpr int32_t kAbsorptionLevel = 112;  // byte
    static constexpr int32_t kPairsA = 116;         // 6 floats
    static constexpr int32_t kPairsB = 140;         // 6 floats
    static constexpr int32_t kCraftSkills = 164;    // 3 bytes
    static constexpr int32_t kShareByteCount = 7;

    // Empty: movement speed 0.0, maximum hit points 0 and actions 0.0.
    bool IsEmpty() const;
    // Gives the unit the block: an empty block or switch 0 gives only the
    // quick items and the backpack; otherwise the unit loses every item, takes
    // the raw part's values and gets exactly the listed items and spells.
    // Names that name nothing the databases know give nothing.
    void Apply(CUnit& unit) const;
    // The raw part and the weapon, armour, quick item and spell names from a
    // live unit; the backpack list and the switch stay as they are.
    void Capture(CUnit& unit);
    // The spell's prototype name, and with runes "{" the rune names joined by
    // "," "}"; a rune outside the runes table is left out.
    static std::string FormatSpellName(const CSpell& spell);

    int32_t GetInt(int32_t offset) const;
    float GetFloat(int32_t offset) const;
    void SetInt(int32_t offset, int32_t value);
    void SetFloat(int32_t offset, float value);

    std::array<uint8_t, kRawSize> raw{};
    std::vector<std::string> backpack;
    std::vector<std::string> quickItems;
    std::vector<std::string> spells;
    std::vector<std::string> weapons;
    std::vector<std::string> armour;
    // 0: give the listed items only; else apply the whole block.
    uint8_t switchByte = 0;
};

// An item's name as zone files carry it: "prototype.material" (the bare
// prototype name when the item has no material in the table, or when the
// material is not asked for); empty without a prototype.
std::string ZoneItemName(const CItem& item, bool withMaterial);
