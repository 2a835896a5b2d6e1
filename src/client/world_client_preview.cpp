// The client units the interface's hero scenes show (the camp, hero
// management): made here from the party's records rather than announced by
// the server, each dressed in what its hero carries and standing still.
#include <string>
#include <vector>

#include "client/world_client.h"
#include "party/party.h"
#include "rpg/item.h"
#include "rpg/unit_database.h"
#include "units/unit.h"
#include "units/unit_client.h"
#include "world/map_object_manager.h"
#include "world/object3d_client.h"

namespace {

// The unit's client part never moves a unit with this flag.
constexpr uint32_t kStandsStill = 0x4000000;

} // namespace

int32_t CWorldClient::BuildPreviewFigure(const std::vector<CPartyMember*>& heroes, bool everyItem) {
    CMapObjectManager* manager = GetMapObjectManager();
    if (!manager) return 0;
    const CUnitDatabase& units = GetUnitDatabase();
    int32_t made = 0;
    for (CPartyMember* hero : heroes) {
        if (!hero) continue;
        // The units database keeps no hair of its own for a prototype: every
        // human wears the first, as the server dresses the heroes.
        const std::vector<std::string> parts = HumanPartNames(kDefaultHumanHair);
        // A unit of the key held already (announced by the server, or shown
        // before) is made anew.
        if (FindHeldObject(hero->unitId)) RemoveObject(hero->unitId);
        CGameObject* registered = manager->RegisterInstant(CObject3D::kHumanTypeCode, hero->unitId);
        auto* unit = dynamic_cast<CUnit*>(registered);
        if (!unit) {
            if (registered) {
                registered->AddRef();
                registered->Release();
            }
            break;
        }
        unit->AddRef();
        // The prototype's index names the skins the prototype shares.
        const int32_t index = units.FindPrototypeIndex(hero->prototype);
        unit->SetTag(static_cast<uint32_t>(index));
        unit->SetPrototypeByName(hero->prototype);
        unit->SetFlags(unit->GetFlags() | kStandsStill);
        unit->SetModelName(hero->modelName);
        // A model this client has no figure of gets no unit, nor do those after it.
        IFigureLibrary* library = GetFigureLibrary();
        if (hero->modelName.empty() || (library && !library->HasFigure(hero->modelName)) ||
            !unit->SetFigures(hero->modelName, parts, true)) {
            unit->Release();
            break;
        }
        auto* look = dynamic_cast<CObject3DClientSpecific*>(unit->GetSpecific());
        if (look) look->ApplyMaterials();
        unit->SetAnimation(0, hero->modelName);
        unit->RewindAnimation();
        if (look) look->SetTextures("none", hero->look2 == "none" ? std::string() : hero->look2);
        unit->FlushState();

        unit->SetStats(hero->stats);
        const CVector scale(hero->scale[0], hero->scale[1], hero->scale[2]);
        unit->SetBaseScale(scale);
        unit->ResetScale();

        unit->RemoveAllItems();
        CUnitSpecific* side = unit->GetUnitSpecific();
        for (CItem* weapon : hero->weapons)
            if (weapon && unit->AddWeapon(weapon) >= 0 && side) side->AddWeaponId(static_cast<int32_t>(weapon->GetItemCode()));
        if (!hero->weapons.empty() && side) side->SelectWeapon(0);
        for (CItem* piece : hero->armor) {
            auto* armour = dynamic_cast<CItemArmor*>(piece);
            if (!armour || (!everyItem && armour->GetPrototypeValue() == 0)) continue;
            // The piece it replaces goes back to nobody.
            if (CItem* replaced = unit->EquipArmor(armour)) replaced->Release();
        }
        for (CItem* item : hero->quickItems)
            if (item) unit->AddQuickItem(item);

        if (side) side->RefreshItems();
        unit->SetName(hero->displayName);
        AddObject(unit);
        unit->Release();
        ++made;
    }
    return made;
}
