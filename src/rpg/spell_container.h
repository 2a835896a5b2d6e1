#pragma once
// A spell under construction: a prototype, the runes added so far (the same
// rune may stand several times) and the embedded spell that Build fills with
// the values they give.
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "rpg/spell.h"

struct CRuneRecord;
struct CSpellPrototype;

constexpr int32_t kSpellContainerClassId = 26;

class CSpellContainer : public CGameObject {
public:
    CSpellContainer();

    // No prototype, no runes, a blank embedded spell.
    int Create() override;
    void Destroy() override;
    const char* GetName() const override { return m_name.c_str(); }
    const char* GetClassName() const override { return "CSpellContainer"; }
    int32_t GetClassId() const override { return kSpellContainerClassId; }

    // 0 without a prototype or rune; for a rune of class 'r', 't', 'a', 'e' or
    // 'd' the prototype's allowance byte of that class; 1 for any other class.
    int CanUseRune(const CRuneRecord* rune) const;
    // Appends the rune; a missing rune is fatal ("Invalid rune").
    int AddRune(const CRuneRecord* rune);
    // Removes every occurrence of the rune.
    int RemoveRune(const CRuneRecord* rune);
    // Computes the embedded spell from the prototype and the runes; answers 0,
    // changing nothing, when there is no prototype.
    int Build();

    void SetPrototype(const CSpellPrototype* prototype) { m_prototype = prototype; }
    const CSpellPrototype* GetPrototype() const { return m_prototype; }
    const std::vector<const CRuneRecord*>& GetRunes() const { return m_runes; }
    CSpell& GetSpell() { return m_spell; }
    const CSpell& GetSpell() const { return m_spell; }
    void SetName(std::string name) { m_name = std::move(name); }

private:
    const CSpellPrototype* m_prototype = nullptr;
    std::vector<const CRuneRecord*> m_runes;
    std::vector<uint8_t> m_runeText;
    CSpell m_spell;
    std::string m_name;
};
