#pragma once
// Assembles one spell at a time: a prototype and runes in a container of the
// manager in use. Order of calls: SetManager(manager), BeginConstructSpell,
// AddRune for each rune, EndConstructSpell, CSpell::Clone of the container's
// spell, SetManager(nullptr) (which lets the container go).
#include <cstdint>

#include "core/game_object.h"

class CSpellContainer;
class CSpellManager;
struct CRuneRecord;
struct CSpellPrototype;

constexpr int32_t kSpellConstructorClassId = 27;

class CSpellConstructor : public CGameObject {
public:
    CSpellConstructor() = default;
    ~CSpellConstructor() override;

    // Lets the container and the manager go; answers 1.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CSpellConstructor"; }
    int32_t GetClassId() const override { return kSpellConstructorClassId; }

    // Lets the container go, holds the new manager (a reference) in place of
    // the old one; answers the new manager.
    CSpellManager* SetManager(CSpellManager* manager);
    // A new container of the manager on the prototype. Without a manager or a
    // prototype the program ends; 0 when the manager makes no container.
    int BeginConstructSpell(const CSpellPrototype* prototype);
    // Appends the rune and rebuilds; 0 (the rune left out) without a
    // container or when the container cannot use the rune.
    int AddRune(const CRuneRecord* rune);
    // Rebuilds the spell; without a manager or a container the program ends.
    int EndConstructSpell();

    CSpellManager* GetManager() const { return m_manager; }
    // The container being built, whose spell is the built spell; none when idle.
    CSpellContainer* GetContainer() const { return m_container; }

private:
    void ReleaseContainer();
    void ReleaseManager();

    CSpellManager* m_manager = nullptr;
    CSpellContainer* m_container = nullptr;
};
