#include "units/zone_objects.h"

#include <cmath>

#include "rpg/spell.h"
#include "rpg/named_items.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "world/lever_object.h"
#include "world/map_object_manager.h"
#include "world/map_object_specific.h"
#include "units/mob_file.h"
#include "world/torch_object.h"
#include "world/torch_object_specific.h"
#include "world/trap_objects.h"
#include "world/world.h"
#include "world/zone_services.h"

namespace {

// A camp fire's flames and smoke, and the light it casts.
constexpr int32_t kCampFireParticle = 0x2001;
constexpr float kCampFireLightRange = 10.0f;
constexpr float kCampFireColour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
// A fire this close to the ground (its height above the zone's zero) also
// lights the ground: the "campfire" spell is cast at it.
constexpr float kLowFire = 0.7f;

// Aspects the world server marks on a new object: placement and the unit's
// modes, stances and animation; a camp fire its placement and its fire.
void MarkNewAspects(CMapObject& object, bool campFire) {
    const int marks[] = {CMapObject::kPlacementAspect, campFire ? CTorchObject::kTorchAspect : 6, campFire ? -1 : 7,
                         campFire ? -1 : 8};
    for (int aspect : marks)
        if (aspect >= 0 && aspect < object.GetAspectCount()) object.MarkChanged(aspect);
}

void LightCampFire(CWorld& world, CMapObject& object, const CMobTrap& entry) {
    if (auto* torch = dynamic_cast<CTorchObject*>(&object); torch && torch->GetTorchPart()) {
        CTorchObjectSpecific* fire = torch->GetTorchPart();
        fire->SetParticle(kCampFireParticle, entry.firePoint, entry.fireRadius);
        fire->SetLight(entry.firePoint, kCampFireLightRange * entry.fireRadius, kCampFireColour);
        fire->SetSound(entry.fireSound);
    }
    if (std::fabs(entry.firePoint.z + entry.position.z) >= kLowFire) return;
    auto* zone = world.IsServer() ? dynamic_cast<IZoneServices*>(&world) : nullptr;
    CSpell* spell = zone ? MakeNamedSpell(world.GetSpellManager(), "campfire") : nullptr;
    if (!spell) return;
    spell->AddRef();
    const CVector at = entry.position + entry.firePoint;
    zone->CastSpell(spell, at, nullptr, at);
    spell->Release();
}

void SetUpUnit(CMapObjectManager& manager, CUnit& unit, const CMobUnit& entry, int32_t enemyMask) {
    unit.SetPlayerNumber(entry.playerNumber);
    unit.SetEnemyMask(enemyMask);
    manager.SetupFromPrototype(&unit, entry.prototypeName);
    // A prototype that is missing leaves the default records without
    // equipment; one that is present equips the unit.
    if (GetUnitDatabase().FindPrototype(entry.prototypeName)) manager.EquipFromPrototype(&unit, entry.prototypeName);
    entry.snapshot.Apply(unit);
}

} // namespace

CMapObject* MakeZoneObject(CWorld& world, CMobObject& entry, int32_t enemyMask) {
    CMapObjectManager* manager = world.GetMapObjectManager();
    if (!manager) return nullptr;
    CGameObject* made = manager->RegisterInstant(entry.kind, entry.id);
    auto* object = dynamic_cast<CMapObject*>(made);
    if (!object) {
        if (made) {
            made->AddRef();
            made->Release();
        }
        return nullptr;
    }
    entry.created = object;
    if (entry.id == -1) entry.id = object->GetKey();

    const bool named = entry.namedFlag != 0 || !entry.name.empty();
    object->SetModelName(entry.model);
    object->SetName(entry.name);
    if (named) object->SetFlags(object->GetFlags() | CMapObject::kNamed);
    if (auto* part = dynamic_cast<CMapObjectServer*>(object->GetMapSpecific())) {
        part->SetTextures(entry.primaryTexture, entry.secondaryTexture);
        part->BodyPartNames() = entry.bodyParts;
    }

    if (entry.category == kMobEntryMagicTrap) {
        // A magic trap is nothing but its circles: no placement or shape of
        // its own, never a shadow.
        object->MarkChanged(CMapObject::kPlacementAspect);
        object->SetFlags(object->GetFlags() | CMapObject::kNoShadow);
        object->FlushState();
        if (auto* trap = dynamic_cast<CMagicTrapObject*>(object))
            trap->Setup(static_cast<const CMobMagicTrap&>(entry).block);
        return object;
    }

    auto* unit = dynamic_cast<CUnit*>(object);
    const auto* unitEntry = entry.category == kMobEntryUnit ? static_cast<const CMobUnit*>(&entry) : nullptr;
    object->SetSummaryFromPrototype(unitEntry ? unitEntry->prototypeName : entry.hitPointPrototype);
    object->FlushState();
    if (unit && unitEntry)
        SetUpUnit(*manager, *unit, *unitEntry, enemyMask);
    else if (!unit)
        manager->ApplyDefaults(object);

    object->SetBaseScale(entry.scale);
    object->SetScale(entry.scale);
    object->Position() = entry.position;
    object->Orientation() = entry.orientation;
    // The lever's position decides its shape, whatever scale the entry gives.
    if (auto* lever = dynamic_cast<CLeverObject*>(object); lever && entry.category == kMobEntryLever)
        lever->Setup(static_cast<const CMobLever&>(entry).block);
    const bool campFire = entry.category == kMobEntryTrap;
    MarkNewAspects(*object, campFire);
    if (entry.shadowFlag == 0) object->SetFlags(object->GetFlags() | CMapObject::kNoShadow);
    object->SetModel(entry.model);
    if (campFire) LightCampFire(world, *object, static_cast<const CMobTrap&>(entry));
    return object;
}
