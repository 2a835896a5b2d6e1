#pragma once
// A unit's parameter record: experience, the three attributes, six body parts
// with their hit points and armour layers, skills, perk tiers and the values
// derived from them (movement speed, load limit, actions, vision). The record
// is stored and transmitted as a fixed 1796-byte little-endian image, so its
// layout is part of the save format; Read and Write go field by field.
//
// The rules that derive maxima, limb factors and experience from the record
// live with it (unit_rules.cpp); they reach the unit that owns the record
// through the narrow view IStatsUnit.
#include <array>
#include <cstdint>

#include "core/vector.h"
#include "rpg/damage_types.h"

class CItem;
class CPerkDatabase;
class CStream;
class CUnitBaseRecord;
class CWeaponPrototype;
struct CHitInfo;
struct CPerkRecord;

// Body parts: 0 head, 1 torso, 2 and 3 arms, 4 and 5 legs.
constexpr int kBodyPartCount = 6;
constexpr int kTorsoPart = 1;
constexpr int kArmourLayerCount = 3;
constexpr int kAttributePairCount = 6;
constexpr int kSkillCount = 8;
constexpr int kCraftSkillCount = 3;
constexpr int kPerkGroupCount = 26;
constexpr int kReservedTierCount = 10;

// Heroes are the units whose object id lies in this range (both inclusive).
constexpr int32_t kFirstHeroId = 1000000000;
constexpr int32_t kLastHeroId = 1999999999;
inline bool IsHeroId(int32_t id) { return id >= kFirstHeroId && id <= kLastHeroId; }

// A base value and the current value derived from it.
struct CValuePair {
    float base = 0.0f;
    float current = 0.0f;
};

// One armour layer of a body part (72 bytes in the image).
struct CArmourLayer {
    static constexpr int kImageSize = 72;
    // The flag words of the armour items on the layer, ORed.
    int32_t flags = 0;
    std::array<float, kDamageTypeCount> absorption{};
    // Cleared with the layer; carried, not read by the rules.
    std::array<float, kDamageTypeCount> further{};
    // 3 while an armour item lies on the layer; the layer counts above 1.
    int32_t presence = 0;
    std::array<int32_t, 2> reserved{};
};

// One body part (244 bytes in the image).
struct CBodyPart {
    static constexpr int kImageSize = 244;
    enum Kind : int32_t { kHead = 0, kTorso = 1, kArm = 2, kLeg = 3, kNoKind = 4 };
    enum State : int32_t { kAbsent = 0, kSevered = 1, kDisabled = 2, kWhole = 3 };

    int32_t kind = 0;
    // Bit d set when damage of type d can sever the part outright.
    int32_t severMask = 0;
    // 0 innermost .. 2 outermost.
    std::array<CArmourLayer, kArmourLayerCount> layers{};
    int32_t state = kAbsent;
    float hitPoints = 0.0f;
    float maxHitPoints = 0.0f;
    // Part maximum = unit maximum x this factor / the torso's factor.
    float hitPointFactor = 0.0f;
    // Share of the unit's total hit points.
    float share = 0.0f;
};

// The item groups a unit carries in slots.
enum class EUnitItemGroup { kWeapon, kQuickItem, kSpell, kArmour };

// The unit the rules work for: what they read of it and the few changes they
// make to it. The world's unit answers these; tests use fakes.
class IStatsUnit {
public:
    virtual ~IStatsUnit() = default;
    // The unit's object id (heroes lie in kFirstHeroId .. kLastHeroId).
    virtual int32_t GetStatsUnitId() const = 0;
    // Whether a player owns the unit.
    virtual bool HasUnitPlayer() const = 0;
    // The item in one of the unit's own slots; none for an empty slot or one
    // out of range.
    virtual CItem* GetSlotItem(EUnitItemGroup group, int32_t slot) const = 0;
    // 0 .. 3, -1 for none.
    virtual int32_t GetCurrentWeaponSlot() const = 0;
    // Passes a notice to the unit's player through the server part; nothing
    // without one.
    virtual void NotifyPlayer(int32_t notice) = 0;
    // Takes the worn-out equipment off a unit with a player after a hit.
    virtual void DropBrokenItems() = 0;
    // The strongest value among the unit's active effects of this kind; 0
    // when there is none or the unit has no effect list.
    virtual float GetEffectValue(int32_t kind) const = 0;
    // The weight of the items in the unit's equipment slots.
    virtual float GetCarriedWeight() const = 0;
    // The hit-point record of the unit's map-object part when that part is
    // the server part; none on a client copy.
    virtual CUnitBaseRecord* GetServerHitPointRecord() = 0;
    // The scale of the unit's figure and the scale its map object keeps.
    virtual CVector GetObjectScale() const = 0;
    virtual void SetObjectScale(const CVector& scale) = 0;
    virtual CVector GetMapObjectScale() const = 0;
    virtual void SetMapObjectScale(const CVector& scale) = 0;
    // Marks one replicated aspect of the unit changed.
    virtual void MarkChanged(int32_t aspect) = 0;
};

class CUnitStats {
public:
    static constexpr int32_t kImageSize = 1796;
    // The image prefix that older streams hold, by format version.
    static int32_t GetStoredSize(int32_t streamVersion);

    // Hit flag bits.
    enum : int32_t {
        kHitBackstab = 1,
        kHitHead = 2,
        kHitElectrical = 4,
        kHitAlive = 8,
        kHitAttacked = 16,
    };
    // The natural attack kind after a reset: unarmed.
    static constexpr int32_t kUnarmed = 8;

    CUnitStats();

    // The state after construction: see the field comments for what it keeps.
    void Reset();

    // --- Stream form -----------------------------------------------------
    // The whole image, field by field at its offsets.
    void WriteImage(uint8_t (&image)[kImageSize]) const;
    void ReadImage(const uint8_t (&image)[kImageSize]);
    void Write(CStream& stream) const;
    // Sets the pending experience to 0, then reads the image prefix that the
    // stream's version holds; the bytes beyond it keep their values. When the
    // stream ends early the record is left as it was, the stream's good flag
    // is cleared and the answer is false.
    bool Read(CStream& stream);

    // --- Perks -----------------------------------------------------------
    // The learned perk record of a perk group, none without one (tier 0, a
    // tier above 3, or a position past the end of the perk table).
    const CPerkRecord* GetPerk(int32_t group) const;
    // Its percentage, 0 without one.
    float GetPerkValue(int32_t group) const;

    // --- Skills and perk learning ------------------------------------------
    // Magic skill of spell school 0 .. 7.
    float GetSkill(int32_t school) const;
    // Weapon skill of weapon kind 0 .. 6 or 8 (unarmed); a hero adds its
    // attribute and the bonus of the weapon in its current slot.
    float GetWeaponSkill(int32_t kind, const IStatsUnit* unit) const;
    // The hero sheet's weapon skill: a hero's without the weapon bonus.
    float GetSheetWeaponSkill(int32_t kind) const;
    // The skill byte (0 .. 7), and with the governing attribute's term.
    float GetRawSkillValue(int32_t skill) const;
    float GetSkillValue(int32_t skill) const;
    // Craft skill 0 .. 2; a hero adds its attribute and the best bonus of its
    // quick items.
    float GetCraftSkill(int32_t craft, const IStatsUnit* unit) const;
    // The experience price of learning a perk.
    int32_t GetPerkCost(const CPerkRecord* perk) const;
    bool CanLearnPerk(const CPerkDatabase& database, const CPerkRecord* perk) const;
    // Sets the perk's group to the perk's tier unless it is already there or
    // above; the unit keeps its share of hit points.
    void LearnPerk(const CPerkDatabase& database, const CPerkRecord* perk);
    // Script raises of skill 0 .. 7 and craft skill 0 .. 2 by n levels (taken
    // as a byte), paid in experience; only on the server copy of a unit.
    bool RaiseSkill(int32_t skill, int32_t levels, IStatsUnit* unit);
    bool RaiseCraftSkill(int32_t craft, int32_t levels, IStatsUnit* unit);
    // The byte a perk requirement names: skill p below 8, tier of group p - 8
    // up to 33; 0 beyond.
    int32_t GetRequirementByte(int32_t position) const;

    // --- Curves and derived values ---------------------------------------
    // The hero hit-point and mana curves over the total experience.
    float GetMaxHitPoints() const;
    float GetPower() const;
    // 25 / Intelligence.
    float GetStatFactor() const;
    // Full recomputation of the derived values into this record and `base`.
    void Recompute(CUnitBaseRecord& base, IStatsUnit* unit);
    // The same for a hero without effects, for the camp's preview: writes no
    // hit-point record and does not clamp the actions.
    void ComputeDerived(int32_t moveLoad);
    // Partial recomputations of the maxima and the body parts.
    void UpdateMaxima(CUnitBaseRecord& base, IStatsUnit* unit);
    void RefreshHitPoints(CUnitBaseRecord& base, IStatsUnit* unit);

    // --- Experience ------------------------------------------------------
    float GetFreeExperience() const { return pendingExperience + totalExperience - spentExperience; }
    // Scaled by 1.04 ^ (Intelligence - 25); a debt in the pending experience
    // is repaid first.
    void AddExperience(float amount);
    void AddRawExperience(float amount);
    void SpendExperience(float amount);
    // AddExperience plus new maxima in the unit's hit-point record; only on
    // the server copy of the unit.
    void GrantExperience(IStatsUnit* unit, float amount);

    // --- Attribute raises (server copy only; false elsewhere) -------------
    bool RaiseStrength(int32_t n, IStatsUnit* unit);
    bool RaiseDexterity(int32_t n, IStatsUnit* unit);
    bool RaiseIntelligence(int32_t n, IStatsUnit* unit);

    // --- Limbs, load, actions --------------------------------------------
    float GetLegFactor() const;
    float GetArmFactor() const;
    // 2 when checkLoad is set and the load exceeds the limit; 0 when the legs
    // allow running; 1 when the unit may walk but not run.
    int32_t GetMoveAbility(bool checkLoad) const;
    float GetLoadLimit() const;
    float GetActions() const;
    float GetBackstabFactor() const;
    // Figure blend weights of the camp's hero preview.
    void GetBodyShape(float& a, float& b) const;
    // Strength / "HP Val 1" and Dexterity / "MP Val 1", shown by the hero
    // screens.
    float GetStrengthRatio() const;
    float GetDexterityRatio() const;

    // --- Body-part hit points --------------------------------------------
    // The unit's current total hit points for a unit maximum `maximum`.
    float GetCurrentHitPoints(float maximum) const;
    // Heals the hurt parts that are not severed or absent by `amount` out of
    // a unit maximum `maximum`, in proportion to their shares.
    void HealHitPoints(float maximum, float amount);
    // Part maxima for a new unit maximum; ScaleBodyParts caps the hit points,
    // RescaleBodyParts keeps each part's ratio.
    void ScaleBodyParts(float maximum);
    void RescaleBodyParts(float maximum);
    // Heals and sets the record's hit points to the current total.
    void Heal(CUnitBaseRecord& base, float amount);
    // Every present part whole with full hit points.
    void RestoreBodyParts();
    // Every disabled or whole part at full hit points.
    void HealBodyParts();
    // The aimed part when whole, else a whole neighbour, else a random whole
    // part; the torso when none is whole.
    int32_t ChooseBodyPart(int32_t aimed) const;
    // x less its shares of the severed parts.
    float ReduceBySeveredShares(float x) const;

    // --- Damage and armour -----------------------------------------------
    // Absorption, then damage to the aimed part (or every part for part 6);
    // wears the weapon and, for heroes, the armour. True when damage passed.
    bool ApplyHit(IStatsUnit* unit, CUnitBaseRecord& base, const CHitInfo& hit, CItem* weapon);
    bool DamageBodyPart(IStatsUnit* unit, CUnitBaseRecord& base, const CHitInfo& hit, CItem* weapon);
    // Wears the armour that covers a part on layer 1 or 2 (heroes only).
    void WearArmour(IStatsUnit* unit, int32_t part, int32_t layer, float amount);
    // Adds an armour item's protection to the layers of the parts it covers.
    void AddArmourItem(const CItem* item);
    void ClearArmourLayers();
    // Layers 1 and 2 anew from the unit's armour that is not worn out.
    void RebuildArmourLayers(const IStatsUnit* unit);
    // The torso's absorption per damage type at positions 1 .. 7.
    void GetTorsoProtection(const IStatsUnit* unit, const CUnitBaseRecord& base, std::array<int16_t, 8>& out) const;

    // --- The record (offsets of the image in brackets) -------------------
    int32_t flags = 0;                  // 0: bit 0 filled from a prototype
    float totalExperience = 0.0f;       // 4
    float spentExperience = 0.0f;       // 8
    float baseStrength = 0.0f;          // 12
    float strength = 0.0f;              // 16
    float baseDexterity = 0.0f;         // 20
    float dexterity = 0.0f;             // 24
    float baseIntelligence = 0.0f;      // 28
    float intelligence = 0.0f;          // 32
    float baseMoveSpeed = 0.0f;         // 36
    float moveSpeed = 0.0f;             // 40: base x leg factor
    float actionBase = 0.0f;            // 44
    float actions = 0.0f;               // 48
    float runSpeedFactor = 0.0f;        // 52
    float walkSpeedFactor = 0.0f;       // 56
    float crawlSpeedFactor = 0.0f;      // 60
    float lieSpeedFactor = 0.0f;        // 64
    float visionCosine = 0.0f;          // 68: -2 for heroes (every direction)
    float prototypeValue72 = 0.0f;      // 72
    float secondAngleCosine = 0.0f;     // 76
    float currentLoad = 0.0f;           // 80
    float loadLimit = 0.0f;             // 84
    float legFactor = 0.0f;             // 88
    float armFactor = 0.0f;             // 92
    int32_t locomotionType = 0;         // 96: 1 legs move the unit, 2 floating
    int32_t modelValue100 = 0;          // 100
    int16_t standMoveClass = 0;         // 104
    uint16_t reserved106 = 0;           // 106
    int16_t lieMoveClass = 0;           // 108
    int16_t crawlMoveClass = 0;         // 110
    float naturalReach = 0.0f;          // 112
    float naturalAttack = 0.0f;         // 116
    float spread = 0.0f;                // 120
    float naturalDefence = 0.0f;        // 124
    float naturalWeaponFactor = 0.0f;   // 128
    float naturalMinDamage = 0.0f;      // 132
    float naturalDamageRange = 0.0f;    // 136
    float prototypeValue140 = 0.0f;     // 140
    std::array<float, kDamageTypeCount> naturalDamageShares{};  // 144
    int32_t naturalAttackKind = 0;      // 172
    // A i: sense ranges (0 sight, 1 night vision %, 3 hearing); B i: how
    // strongly others sense the unit (0 visibility, 3 loudness).
    std::array<CValuePair, kAttributePairCount> pairsA{};  // 176
    std::array<CValuePair, kAttributePairCount> pairsB{};  // 224
    std::array<CBodyPart, kBodyPartCount> bodyParts{};     // 272
    std::array<uint8_t, kCraftSkillCount> craftSkills{};   // 1736: 0 "science"
    std::array<uint8_t, kSkillCount> skills{};             // 1739
    std::array<uint8_t, kPerkGroupCount> perkTiers{};      // 1747
    std::array<uint8_t, kReservedTierCount> reservedTiers{};  // 1773
    uint8_t reserved1783 = 0;           // 1783
    int32_t hitFlags = 0;               // 1784
    float prototypeHitPoints = 0.0f;    // 1788: maximum of units that are not heroes
    float pendingExperience = 0.0f;     // 1792: may be negative (a debt)

private:
    template <class Self, class Visitor>
    static void VisitImage(Self& self, Visitor&& visit);

    // The smallest hit-point ratio over the hurt parts of one kind (1.0 when
    // none is hurt) and the factor it gives.
    float GetLimbRatio(int32_t kind) const;
    float GetLimbFactor(int32_t kind) const;
    // A part's maximum for a unit maximum; false when the torso factor is 0
    // and no maximum follows.
    bool GetPartMaximum(int32_t part, float unitMaximum, float& out) const;
    // Hero curve shared by hit points and mana.
    float GetCurve(const std::array<float, 5>& values, float attribute, float percentage) const;
    void ApplyAttributePerks();
    void ResetPairs();
};
