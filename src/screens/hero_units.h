#pragma once
// The heroes' units that the hero screens show as turning models: party
// members added to the client world as units, found by key and taken out
// again. The neutral form makes none, so the screens run in tests without a
// client world; the program's form is the client world's.
#include <cstdint>
#include <vector>

class CPartyMember;
class CUnit;

class IHeroUnitWorld {
public:
    virtual ~IHeroUnitWorld() = default;
    // Each member becomes a unit under its unit key, dressed as it is; how
    // many were made.
    virtual int32_t AddHeroUnits(const std::vector<CPartyMember*>& members) {
        (void)members;
        return 0;
    }
    virtual CUnit* FindHeroUnit(int32_t key) {
        (void)key;
        return nullptr;
    }
    virtual void RemoveHeroUnits(const std::vector<int32_t>& keys) { (void)keys; }
};

// The neutral form, shared.
IHeroUnitWorld& NoHeroUnits();
// The client world's, through the client facade.
IHeroUnitWorld& ClientHeroUnits();
