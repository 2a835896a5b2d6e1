#pragma once
// A spell: the values built from a spell prototype and up to eight runes, the
// rune string that names those runes, the stream form that saves and party
// streams carry, and the target filter that the spell's flags describe.
//
// Spells are registered instances of a spell manager (type tag 0x3002). The
// object's tag word is the spell code: the prototype's table position in bits
// 16..31.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/game_object.h"

struct CSpellPrototype;
class CSpellManager;

constexpr int32_t kSpellClassId = 79;
// Registration kinds of spells and spell containers in a spell manager.
constexpr int32_t kSpellTypeTag = 0x3002;
constexpr int32_t kSpellContainerTypeTag = 0x3003;
// Class id of units: the only objects the target filter lets through once it
// looks at the target.
constexpr int32_t kSpellUnitClassId = 80;

// Bits of a spell's flags word.
enum : uint32_t {
    kSpellOnlyFriendly = 0x1,        // rune "ff": targets that are not hostile
    kSpellOnlyHostile = 0x2,         // rune "fe": hostile targets only
    kSpellSkipModelUnhu = 0x4,       // rune "fh": not "unhuma" or "unhufe"
    kSpellSkipModelUnmogo = 0x8,     // rune "fg": not "unmogo"
    kSpellSkipModelUnor = 0x10,      // rune "fo": not "unorma" or "unorfe"
    kSpellSkipModelUnmoli = 0x20,    // rune "fl": not "unmoli"
    kSpellCastByArmor = 0x10000,     // rune "it": worn armour casts the spell itself
    kSpellTriggerCast = 0x20000,     // rune "ic": read by the casting rules
    kSpellNoAreaShown = 0x10000000,  // delivery mark 117
    kSpellDelivery116 = 0x20000000,  // delivery mark 116
};

// The part of a unit that the target filter needs. Units implement it; the
// filter reaches it from a target object whose class id is that of a unit.
class ISpellTargetUnit {
public:
    virtual ~ISpellTargetUnit() = default;
    // True when the other unit's player bit is set in both this unit's enemy
    // mask and its second player mask (not symmetric).
    virtual bool IsEnemy(const ISpellTargetUnit& other) const = 0;
    // The short text that names the unit's body model ("unhuma", ...).
    virtual std::string_view GetModelCode() const = 0;
};

// The block of built values at the head of every spell (its stream form starts
// with these 14 bytes).
struct CSpellStateBlock {
    uint8_t prototypeIndex = 0;  // table position; 255 when the prototype was not found
    uint8_t mark = 0;            // 16 once built
    uint32_t duration = 0;
    float effect = 0;
    float radius = 0;
    uint32_t reserved = 0;       // not part of the stream form

    bool operator==(const CSpellStateBlock&) const = default;
};

class CSpell : public CGameObject {
public:
    static constexpr int kMaxRunes = 8;
    // The prototype index that stands for "no prototype".
    static constexpr uint8_t kNoPrototype = 255;
    // Bytes of the stream form.
    static constexpr int32_t kStreamSize = 62;

    using RuneString = std::array<uint8_t, kMaxRunes>;

    // Value fields 0, level 1, no runes. A pooled instance comes back with the
    // same blank state and code 0 as a new one.
    int Create() override;
    // Clears the links and the rune string.
    void Destroy() override;
    // The stream form: state block, the eight values, rune string, the object's
    // flags word, level. A short read leaves the values as they were (the rune
    // string cleared) and the stream's good flag cleared.
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CSpell"; }
    int32_t GetClassId() const override { return kSpellClassId; }

    // The prototype named by the code, none when the code names no record
    // that a spell can name.
    const CSpellPrototype* GetPrototype() const;
    // The number of leading non-zero bytes of the rune string.
    int GetRuneCount() const;
    // Makes target a copy of this spell: state, values, runes and code.
    void CopyTo(CSpell& target) const;
    // A new blank spell of the manager carrying this spell's values; none when
    // the manager makes none.
    CSpell* Clone(CSpellManager& manager) const;
    // Whether the spell may be cast on target by caster (either may be none).
    bool IsValidTarget(const ISpellTargetUnit* caster, const CGameObject* target) const;
    // The damage type (0..6) in which the unit rules count the spell's effect.
    int GetDamageType() const;
    bool IsAttackSpell() const;
    // True when one of the runes is "ic" or "it".
    bool HasTriggerRune() const;

    uint32_t GetCode() const { return GetTag(); }
    void SetCode(uint32_t code) { SetTag(code); }
    // The prototype position that the code names.
    uint32_t GetPrototypeIndex() const { return GetCode() >> 16; }

    CSpellStateBlock& State() { return m_state; }
    const CSpellStateBlock& State() const { return m_state; }
    float GetFixedValue() const { return m_fixedValue; }
    void SetFixedValue(float v) { m_fixedValue = v; }
    float GetRange() const { return m_range; }
    void SetRange(float v) { m_range = v; }
    int32_t GetTargets() const { return m_targets; }
    void SetTargets(int32_t v) { m_targets = v; }
    // The spell's flags word (not the object header's flags).
    uint32_t GetSpellFlags() const { return m_spellFlags; }
    void SetSpellFlags(uint32_t v) { m_spellFlags = v; }
    float GetCost() const { return m_cost; }
    void SetCost(float v) { m_cost = v; }
    int32_t GetCount() const { return m_count; }
    void SetCount(int32_t v) { m_count = v; }
    float GetValueA() const { return m_valueA; }
    void SetValueA(float v) { m_valueA = v; }
    uint32_t GetCastTime() const { return m_castTime; }
    void SetCastTime(uint32_t v) { m_castTime = v; }
    int32_t GetLevel() const { return m_level; }
    void SetLevel(int32_t v) { m_level = v; }
    const RuneString& GetRuneString() const { return m_runes; }
    // Clears the rune string and copies the bytes up to the first zero, at
    // most eight.
    void SetRuneString(std::span<const uint8_t> bytes);
    void ClearRuneString() { m_runes.fill(0); }

private:
    CSpellStateBlock m_state;
    float m_fixedValue = 0;
    float m_range = 0;
    int32_t m_targets = 0;
    uint32_t m_spellFlags = 0;
    float m_cost = 0;
    int32_t m_count = 0;
    float m_valueA = 0;
    uint32_t m_castTime = 0;
    int32_t m_level = 1;
    RuneString m_runes{};
};
