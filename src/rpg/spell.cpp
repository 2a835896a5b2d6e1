/*
 * Implements a spell's reset, stream form, copying and the questions asked of a built spell. Read
 * and Write must agree on field order, since the stream carries no tags. The upper half of the
 * spell code selects the prototype, and that position alone decides damage type and attack status.
 * Target checks use the flags word instead, and the trigger check looks up the rune bytes in the
 * spell database.
 */
#include "rpg/spell.h"

#include <algorithm>

#include "core/stream.h"
#include "rpg/spell_database.h"
#include "rpg/spell_manager.h"

int CSpell::Create() {
    // Member initialisers run only at construction, so a reused instance depends on these
    // assignments for its blank state. A new value field needs a line here, in CopyTo and, if it
    // is saved, in Read and Write.
    m_state = CSpellStateBlock{};
    SetCode(0);
    m_fixedValue = 0;
    m_range = 0;
    m_targets = 0;
    m_spellFlags = 0;
    m_cost = 0;
    m_count = 0;
    m_valueA = 0;
    m_castTime = 0;
    m_level = 1;
    ClearRuneString();
    return 1;
}

void CSpell::Destroy() {
    Clear();
    ClearRuneString();
}

void CSpell::Read(CStream& stream) {
    ClearRuneString();
    // Values are gathered in locals and stored only after the stream proves good, so a truncated
    // stream can't leave a mix of old and new values.
    CSpellStateBlock state;
    state.prototypeIndex = stream.ReadUInt8();
    state.mark = stream.ReadUInt8();
    state.duration = stream.ReadUInt32();
    state.effect = stream.ReadFloat();
    state.radius = stream.ReadFloat();
    // This member is not streamed; carrying it over keeps the block assignment below from zeroing
    // it.
    state.reserved = m_state.reserved;
    const float fixedValue = stream.ReadFloat();
    const float range = stream.ReadFloat();
    const int32_t targets = stream.ReadInt32();
    const uint32_t spellFlags = stream.ReadUInt32();
    const float cost = stream.ReadFloat();
    const int32_t count = stream.ReadInt32();
    const float valueA = stream.ReadFloat();
    const uint32_t castTime = stream.ReadUInt32();
    RuneString runes{};
    stream.Read(runes.data(), kMaxRunes);
    const uint32_t objectFlags = stream.ReadUInt32();
    const int32_t level = stream.ReadInt32();
    if (!stream.IsGood()) return;
    m_state = state;
    m_fixedValue = fixedValue;
    m_range = range;
    m_targets = targets;
    m_spellFlags = spellFlags;
    m_cost = cost;
    m_count = count;
    m_valueA = valueA;
    m_castTime = castTime;
    m_runes = runes;
    SetFlags(objectFlags);
    m_level = level;
}

void CSpell::Write(CStream& stream) {
    // The sizes add up to kStreamSize: 14 for the state block, 8 * 4 = 32 for the values, 8 for
    // the runes, 4 for the flags and 4 for the level, 62 in all. The spell code is not written,
    // and Read does not set it.
    stream.WriteUInt8(m_state.prototypeIndex);
    stream.WriteUInt8(m_state.mark);
    stream.WriteUInt32(m_state.duration);
    stream.WriteFloat(m_state.effect);
    stream.WriteFloat(m_state.radius);
    stream.WriteFloat(m_fixedValue);
    stream.WriteFloat(m_range);
    stream.WriteInt32(m_targets);
    stream.WriteUInt32(m_spellFlags);
    stream.WriteFloat(m_cost);
    stream.WriteInt32(m_count);
    stream.WriteFloat(m_valueA);
    stream.WriteUInt32(m_castTime);
    stream.Write(m_runes.data(), kMaxRunes);
    stream.WriteUInt32(GetFlags());
    stream.WriteInt32(m_level);
}

const CSpellPrototype* CSpell::GetPrototype() const {
    // A spell keeps its prototype position in one byte, 255 meaning none: a
    // code beyond that names no prototype, however large the table is.
    if (GetPrototypeIndex() >= CSpellDatabase::kByteIndexLimit) return nullptr;
    return GetSpellDatabase().ResolvePrototype(GetCode());
}

int CSpell::GetRuneCount() const {
    int n = 0;
    while (n < kMaxRunes && m_runes[n] != 0) ++n;
    return n;
}

void CSpell::SetRuneString(std::span<const uint8_t> bytes) {
    ClearRuneString();
    // Bytes not copied stay zero from the clearing above, so a shorter string remains terminated.
    // The span must not view this spell's own runes, which are already cleared by now.
    for (size_t i = 0; i < bytes.size() && i < m_runes.size() && bytes[i] != 0; ++i) m_runes[i] = bytes[i];
}

void CSpell::CopyTo(CSpell& target) const {
    // Copying onto itself would lose the runes, because Destroy clears the target before anything
    // is copied.
    if (&target == this) return;
    target.Destroy();
    target.m_state = m_state;
    target.m_fixedValue = m_fixedValue;
    target.m_range = m_range;
    target.m_targets = m_targets;
    target.m_spellFlags = m_spellFlags;
    target.m_cost = m_cost;
    target.m_count = m_count;
    target.m_valueA = m_valueA;
    target.m_castTime = m_castTime;
    target.m_level = m_level;
    target.SetRuneString(m_runes);
    target.SetCode(GetCode());
}

CSpell* CSpell::Clone(CSpellManager& manager) const {
    CSpell* spell = manager.CreateBlankSpell();
    if (spell) CopyTo(*spell);
    return spell;
}

bool CSpell::IsValidTarget(const ISpellTargetUnit* caster, const CGameObject* target) const {
    const uint32_t f = m_spellFlags;
    // Only the low 16 bits restrict targets. Flags of 0x10000 mask to 0, so any target passes,
    // even none; with a low bit set, the target must be a unit.
    if ((f & 0xFFFF) == 0) return true;
    if (!target || target->GetClassId() != kSpellUnitClassId) return false;
    const auto* unit = dynamic_cast<const ISpellTargetUnit*>(target);
    if (!unit) return false;
    // IsEnemy can differ by direction, so both sides are asked. Hostility on either side rules out
    // a friendly-only spell and is enough for a hostile-only one. Without a caster neither test
    // applies.
    if ((f & kSpellOnlyFriendly) && caster && (caster->IsEnemy(*unit) || unit->IsEnemy(*caster))) return false;
    if ((f & kSpellOnlyHostile) && caster && !caster->IsEnemy(*unit) && !unit->IsEnemy(*caster)) return false;
    const std::string_view model = unit->GetModelCode();
    if ((f & kSpellSkipModelUnhu) && (model == "unhuma" || model == "unhufe")) return false;
    if ((f & kSpellSkipModelUnmogo) && model == "unmogo") return false;
    if ((f & kSpellSkipModelUnor) && (model == "unorma" || model == "unorfe")) return false;
    if ((f & kSpellSkipModelUnmoli) && model == "unmoli") return false;
    return true;
}

int CSpell::GetDamageType() const {
    // The cases are prototype table positions, so reordering that table changes the results. Code
    // 0x00280000 gives position 40 and type 3; position 9 falls to the default, 6.
    switch (GetPrototypeIndex()) {
    case 0: case 3: case 6: case 40: return 3;
    case 1: case 4: case 7: case 41: return 5;
    case 2: case 5: case 8: return 4;
    default: return 6;
    }
}

bool CSpell::IsAttackSpell() const {
    const uint32_t index = GetPrototypeIndex();
    if (index <= 8) return true;
    switch (index) {
    case 17: case 19: case 25: case 30: case 32: case 34: case 36: case 38: return true;
    default: return false;
    }
}

bool CSpell::HasTriggerRune() const {
    const CSpellDatabase& db = GetSpellDatabase();
    for (int i = 0; i < kMaxRunes && m_runes[i] != 0; ++i) {
        // Rune bytes count from one because zero ends the string: byte 1 names record 0. A byte
        // beyond the table is skipped and the search goes on.
        const CRuneRecord* rune = db.Runes().GetAt(m_runes[i] - 1u);
        if (!rune) continue;
        const FourChars& c = rune->code;
        // Both trailing characters must be zero, so a longer code that merely starts with "ic" or
        // "it" does not match.
        if (c[0] == 'i' && (c[1] == 'c' || c[1] == 't') && c[2] == 0 && c[3] == 0) return true;
    }
    return false;
}
