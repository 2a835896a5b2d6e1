/*
 * Connects the hero screens to their model units: one form forwards each request to CClientAccess,
 * the other keeps the interface's empty defaults.
 */
#include "screens/hero_units.h"

#include "server/client_access.h"

namespace {

class CClientHeroUnits final : public IHeroUnitWorld {
public:
    // Every piece the hero wears shows on its model.
    int32_t AddHeroUnits(const std::vector<CPartyMember*>& members) override {
        return CClientAccess::BuildPreviewFigure(members, true);
    }
    CUnit* FindHeroUnit(int32_t key) override { return CClientAccess::GetUnit(key); }
    void RemoveHeroUnits(const std::vector<int32_t>& keys) override { CClientAccess::RemoveObjects(keys); }
};

} // namespace

IHeroUnitWorld& NoHeroUnits() {
    // Built at the first call and shared by all callers, who must not delete it.
    static IHeroUnitWorld units;
    return units;
}

IHeroUnitWorld& ClientHeroUnits() {
    static CClientHeroUnits units;
    return units;
}
