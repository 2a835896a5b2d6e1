/*
 * Carries a unit's state between a live CUnit and a raw byte block with lists of names. Capture
 * reads the unit's hit point record, stats, prototype and slots into the block; Apply strips the
 * unit, writes record and stats back through copies, and then makes the spells and items from
 * their names. Both directions share the offsets and the small helpers below, so a value is read
 * from the place where it was written. The accessors build each number byte by byte, which keeps
 * the layout independent of the machine.
 */
#include "units/unit_snapshot.h"

#include <bit>
#include <cmath>

#include "core/saturate.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/named_items.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "units/unit_specific.h"
#include "world/world.h"

namespace {

// The value is limited to the int32 range and then cut to its low byte, not clamped to 255: 300
// becomes 44 and -1 becomes 255.
uint8_t TruncatedByte(float v) { return static_cast<uint8_t>(static_cast<uint32_t>(SaturatingInt32(v))); }

// The stats values the block keeps beside the speed factors and the natural
// attack values, in their order in the block.
float* SpeedValue(CUnitStats& s, int i) {
    // Returning a pointer lets Apply write and Capture read through one table, so the order cannot
    // drift apart. Entry i sits at offset 24 + 4 * i, so visionCosine, entry 4, is at 40; i must
    // be 0 to 6.
    float* values[7] = {&s.runSpeedFactor, &s.walkSpeedFactor, &s.crawlSpeedFactor, &s.lieSpeedFactor,
                        &s.visionCosine,   &s.prototypeValue72, &s.secondAngleCosine};
    return values[i];
}
float* NaturalValue(CUnitStats& s, int i) {
    // Works like SpeedValue, from offset 60: naturalDefence, entry 2, is at 68. i must be 0 to 5.
    float* values[6] = {&s.naturalReach,        &s.naturalAttack,    &s.naturalDefence,
                        &s.naturalWeaponFactor, &s.naturalMinDamage, &s.naturalDamageRange};
    return values[i];
}

// The little-endian image of the damage shares, whose first bytes the block keeps.
std::array<uint8_t, 4 * kDamageTypeCount> ShareImage(const CUnitStats& s) {
    std::array<uint8_t, 4 * kDamageTypeCount> image{};
    for (int d = 0; d < kDamageTypeCount; ++d) {
        // The float's bits are taken unchanged and stored low byte first, so 1.0, which is
        // 0x3F800000, becomes 00 00 80 3F.
        const uint32_t v = std::bit_cast<uint32_t>(s.naturalDamageShares[static_cast<size_t>(d)]);
        for (int b = 0; b < 4; ++b) image[static_cast<size_t>(4 * d + b)] = static_cast<uint8_t>(v >> (8 * b));
    }
    return image;
}

void SetShareImage(CUnitStats& s, const std::array<uint8_t, 4 * kDamageTypeCount>& image) {
    for (int d = 0; d < kDamageTypeCount; ++d) {
        uint32_t v = 0;
        // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does
        // not run into the sign bit of an int.
        for (int b = 0; b < 4; ++b) v |= uint32_t(image[static_cast<size_t>(4 * d + b)]) << (8 * b);
        s.naturalDamageShares[static_cast<size_t>(d)] = std::bit_cast<float>(v);
    }
}

} // namespace

// Reads four bytes, low byte first: 2C 01 00 00 gives 300. The offset is not checked and must lie
// between 0 and 168.
int32_t CUnitSnapshot::GetInt(int32_t offset) const {
    const auto at = static_cast<size_t>(offset);
    return static_cast<int32_t>(uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 |
                                uint32_t(raw[at + 3]) << 24);
}

float CUnitSnapshot::GetFloat(int32_t offset) const { return std::bit_cast<float>(GetInt(offset)); }

void CUnitSnapshot::SetInt(int32_t offset, int32_t value) {
    const auto at = static_cast<size_t>(offset);
    // The cast to unsigned makes negative values come out as two's complement bytes: -2 is stored
    // as FE FF FF FF.
    for (size_t i = 0; i < 4; ++i) raw[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

void CUnitSnapshot::SetFloat(int32_t offset, float value) { SetInt(offset, std::bit_cast<int32_t>(value)); }

bool CUnitSnapshot::IsEmpty() const {
    // All three must be zero. A block that sets mana or craft skills but none of these still
    // counts as empty.
    return GetFloat(kMoveSpeed) == 0.0f && GetInt(kMaxHitPoints) == 0 && GetFloat(kActions) == 0.0f;
}

void CUnitSnapshot::Apply(CUnit& unit) const {
    CWorld* world = unit.GetWorld();
    CItemManager* items = world ? world->GetItemManager() : nullptr;
    CSpellManager* spellManager = world ? world->GetSpellManager() : nullptr;
    const auto giveQuickItemsAndBackpack = [&] {
        for (const std::string& name : quickItems) unit.AddQuickItem(MakeNamedItem(items, name));
        for (const std::string& name : backpack) unit.AddToBackpack(MakeNamedItem(items, name));
    };
    // This way out comes before RemoveAllItems, so the unit keeps what it already carries and the
    // listed things are added to it.
    if (IsEmpty() || switchByte == 0) {
        giveQuickItemsAndBackpack();
        return;
    }
    unit.RemoveAllItems();

    const float maximum = static_cast<float>(GetInt(kMaxHitPoints));
    if (CUnitBaseRecord* held = unit.GetServerHitPointRecord()) {
        // The record is copied, changed and handed back, so fields that the block does not carry
        // keep the unit's own values.
        CUnitBaseRecord record = *held;
        record.hitPoints = static_cast<float>(GetInt(kHitPoints));
        record.maxHitPoints = maximum;
        record.mana = static_cast<float>(GetInt(kMana));
        record.maxMana = static_cast<float>(GetInt(kMaxMana));
        if (const CUnitModel* model = unit.GetModelRecord()) {
            const float level = static_cast<float>(raw[kAbsorptionLevel]);
            for (int d = 0; d < kDamageTypeCount; ++d) {
                // One level byte scales the model's absorption for each damage type: level 2 with
                // a model value of 0.5 gives 1.0. Without a model the old absorptions stay.
                const float value = level * model->absorption[static_cast<size_t>(d)];
                record.absorption[d] = CValuePair{value, value};
            }
        }
        unit.SetHitPointRecord(record);
    }
    const CUnitSpecific* part = unit.GetUnitSpecific();
    if (const CUnitStats* held = part ? part->GetStats() : nullptr) {
        CUnitStats stats = *held;
        // The body parts are scaled to the new maximum before they are healed. The current hit
        // points from the block go into the record above and do not affect this step.
        stats.ScaleBodyParts(maximum);
        stats.HealBodyParts();
        stats.prototypeHitPoints = maximum;
        stats.moveSpeed = GetFloat(kMoveSpeed);
        stats.actions = GetFloat(kActions);
        for (int i = 0; i < 7; ++i) *SpeedValue(stats, i) = GetFloat(kSpeedValues + 4 * i);
        stats.modelValue100 = GetInt(kModelValue);
        stats.standMoveClass = raw[kStandClass];
        // One byte serves both low stances. Capture fills it from the lying class, so after a
        // round trip crawling has the lying class too.
        stats.lieMoveClass = stats.crawlMoveClass = raw[kLowClass];
        for (int i = 0; i < 6; ++i) *NaturalValue(stats, i) = GetFloat(kNaturalValues + 4 * i);
        // The block holds 7 bytes, which is the first share and the three low bytes of the second.
        // Starting from the unit's own image keeps the second share's top byte and all later
        // shares.
        auto image = ShareImage(stats);
        for (int i = 0; i < kShareByteCount; ++i) image[static_cast<size_t>(i)] = raw[static_cast<size_t>(kShareBytes + i)];
        SetShareImage(stats, image);
        for (int i = 0; i < kAttributePairCount; ++i) {
            const float a = GetFloat(kPairsA + 4 * i);
            const float b = GetFloat(kPairsB + 4 * i);
            // Base and current value are set alike, so the unit starts without any modifier on its
            // pairs.
            stats.pairsA[i] = CValuePair{a, a};
            stats.pairsB[i] = CValuePair{b, b};
        }
        for (int i = 0; i < kCraftSkillCount; ++i) stats.craftSkills[static_cast<size_t>(i)] = raw[static_cast<size_t>(kCraftSkills + i)];
        unit.SetStats(stats);
    }

    for (const std::string& name : spells) unit.AddSpell(MakeNamedSpellItem(items, spellManager, name));
    giveQuickItemsAndBackpack();
    // EquipArmor hands back the piece it displaced, and that piece has to be released here. When
    // two names go to the same slot, the later one stays on.
    for (const std::string& name : armour)
        if (CItem* replaced = unit.EquipArmor(MakeNamedItem(items, name))) replaced->Release();
    for (const std::string& name : weapons) unit.AddWeapon(MakeNamedItem(items, name));
}

// Where the unit has no record, stats or prototype, the matching bytes are left untouched, so a
// reused snapshot keeps its earlier values there.
void CUnitSnapshot::Capture(CUnit& unit) {
    if (const CUnitBaseRecord* record = unit.GetServerHitPointRecord()) {
        SetInt(kHitPoints, SaturatingInt32(record->hitPoints));
        SetInt(kMaxHitPoints, SaturatingInt32(record->maxHitPoints));
        SetInt(kMana, SaturatingInt32(record->mana));
        SetInt(kMaxMana, SaturatingInt32(record->maxMana));
    }
    const CUnitSpecific* part = unit.GetUnitSpecific();
    if (const CUnitStats* held = part ? part->GetStats() : nullptr) {
        // The helpers take a non-const reference, so the values are read from a copy.
        CUnitStats stats = *held;
        SetFloat(kMoveSpeed, stats.moveSpeed);
        SetFloat(kActions, stats.actions);
        for (int i = 0; i < 7; ++i) SetFloat(kSpeedValues + 4 * i, *SpeedValue(stats, i));
        SetInt(kModelValue, stats.modelValue100);
        raw[kStandClass] = static_cast<uint8_t>(stats.standMoveClass);
        raw[kLowClass] = static_cast<uint8_t>(stats.lieMoveClass);
        for (int i = 0; i < 6; ++i) SetFloat(kNaturalValues + 4 * i, *NaturalValue(stats, i));
        const auto image = ShareImage(stats);
        for (int i = 0; i < kShareByteCount; ++i) raw[static_cast<size_t>(kShareBytes + i)] = image[static_cast<size_t>(i)];
        for (int i = 0; i < kAttributePairCount; ++i) {
            // The base values are stored, not the current ones, so temporary changes do not become
            // permanent when the block is applied.
            SetFloat(kPairsA + 4 * i, stats.pairsA[i].base);
            SetFloat(kPairsB + 4 * i, stats.pairsB[i].base);
        }
        for (int i = 0; i < kCraftSkillCount; ++i) raw[static_cast<size_t>(kCraftSkills + i)] = stats.craftSkills[static_cast<size_t>(i)];
    }
    if (const CUnitPrototype* prototype = unit.GetPrototype()) raw[kAbsorptionLevel] = TruncatedByte(prototype->armourFactor);

    // Empty slots are skipped and the names close up: items in slots 0 and 2 give entries 0 and 1.
    // The list therefore keeps the order of the slots but not their numbers.
    const auto collect = [](std::vector<std::string>& out, int32_t slots, auto&& itemAt, bool withMaterial) {
        out.clear();
        for (int32_t slot = 0; slot < slots; ++slot)
            if (const CItem* item = itemAt(slot)) out.push_back(ZoneItemName(*item, withMaterial));
    };
    collect(weapons, CUnit::kWeaponSlots, [&](int32_t s) { return unit.GetWeapon(s); }, true);
    collect(armour, CUnit::kArmourSlots, [&](int32_t s) { return unit.GetArmor(s); }, true);
    collect(quickItems, CUnit::kQuickSlots, [&](int32_t s) { return unit.GetQuickItem(s); }, false);
    spells.clear();
    for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot)
        if (const CSpell* spell = unit.GetSpell(slot)) spells.push_back(FormatSpellName(*spell));
}

std::string CUnitSnapshot::FormatSpellName(const CSpell& spell) {
    const CSpellPrototype* prototype = spell.GetPrototype();
    std::string name = prototype ? prototype->name : std::string();
    const int count = spell.GetRuneCount();
    if (count == 0) return name;
    const auto& runes = GetSpellDatabase().Runes();
    std::string list;
    for (int i = 0; i < count; ++i) {
        // Rune values count from one, so a value of 1 picks record 0.
        const CRuneRecord* rune = runes.GetAt(static_cast<size_t>(spell.GetRuneString()[static_cast<size_t>(i)]) - 1);
        if (!rune) continue;
        // Testing the list instead of the index avoids a leading comma when the first rune was
        // skipped. If all runes are skipped, the result ends in "{}".
        if (!list.empty()) list += ',';
        list += rune->name;
    }
    return name + '{' + list + '}';
}

std::string ZoneItemName(const CItem& item, bool withMaterial) {
    const CItemPrototype* prototype = item.GetPrototype();
    if (!prototype) return {};
    // The low 16 bits of the item code pick the material, so a code of 0x00020005 looks up entry
    // 5.
    const CItemMaterial* material = GetItemDatabase().Materials().GetAt(item.GetItemCode() & 0xFFFF);
    if (!withMaterial || !material) return prototype->name;
    return prototype->name + '.' + material->name;
}
