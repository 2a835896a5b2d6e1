// The bulk data a zone brings to the client world: the skins of the units
// that will appear, composed before the zone's first frame; the items and
// spells the server defines; the water levels; and the removal of a list of
// objects.
#include <algorithm>
#include <cstdio>

#include "client/world_client.h"
#include "core/memory_stream.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "rpg/item_manager.h"
#include "rpg/spell_manager.h"
#include "rpg/unit_database.h"
#include "models/model_services.h"
#include "units/unit_client.h"
#include "units/unit_rules.h"
#include "world/map_object.h"

namespace {

constexpr int32_t kBodySkinSize = 256;
constexpr int32_t kWeaponSkinSize = 128;
constexpr int32_t kBodySkinKind = 1;
constexpr int32_t kWeaponSkinKind = 2;

// "mo<unit>p" for a look one unit has, "prot<prototype>p" for a shared one
// ('s' in place of 'p' for the weapon skin).
std::string SkinName(const CUnitShortStateRecord& record, bool body) {
    char name[32];
    if (record.unitId != -1)
        std::snprintf(name, sizeof name, body ? "mo%dp" : "mo%ds", record.unitId);
    else
        std::snprintf(name, sizeof name, body ? "prot%dp" : "prot%ds", static_cast<int32_t>(record.type));
    return name;
}

} // namespace

std::vector<std::string> CWorldClient::SkinLayers(bool body, const CUnitShortStateRecord& record) {
    const CUnitDatabase& units = GetUnitDatabase();
    const CUnitPrototype* prototype = units.GetPrototype(record.type);
    const CUnitModel* model = prototype ? units.GetPrototypeModel(*prototype) : nullptr;
    int32_t armour[CUnitClientSpecific::kArmourSlots];
    std::fill(std::begin(armour), std::end(armour), -1);
    const size_t slots = std::min(record.armour.size(), std::size(armour));
    std::copy_n(record.armour.begin(), slots, armour);
    const int32_t weapon = record.weaponInHand < record.weapons.size() ? record.weapons[record.weaponInHand] : -1;
    return CUnitClientSpecific::SkinLayerNames(body, model ? model->name : std::string(),
                                               prototype ? prototype->skinNumber : 0, armour, weapon);
}

void CWorldClient::ComposeUnitSkins(const std::vector<CUnitStateRecord>& figures,
                                    const std::vector<CUnitShortStateRecord>& skins) {
    for (const CUnitShortStateRecord& record : skins) {
        // Only humans wear what the records list.
        if (record.armour.empty()) continue;
        for (const bool body : {true, false}) {
            const std::string name = SkinName(record, body);
            if (!CUnitClientSpecific::ComposeSkin(m_textures.get(), name, SkinLayers(body, record), name,
                                                  body ? kBodySkinSize : kWeaponSkinSize))
                continue;
            // Loaded now and let go, the texture waits in the cache for the
            // unit that wears it.
            if (!m_textures) continue;
            if (CTexture* texture = m_textures->GetLoadedTexture(body ? kBodySkinKind : kWeaponSkinKind, name)) {
                texture->AddRef();
                texture->Release();
            }
        }
    }
    PrepareUnitFigures(figures);
}

void CWorldClient::PrepareUnitFigures(const std::vector<CUnitStateRecord>& figures) {
    IFigureLibrary* library = GetFigureLibrary();
    if (!library) return;
    const CUnitDatabase& units = GetUnitDatabase();
    for (const CUnitStateRecord& record : figures) {
        const CUnitPrototype* prototype = units.GetPrototype(record.type);
        const CUnitModel* model = prototype ? units.GetPrototypeModel(*prototype) : nullptr;
        if (!model || !library->HasFigure(model->name)) continue;
        std::vector<std::string> parts = record.bodyParts;
        if (parts.empty()) {
            const int32_t weapon =
                record.weaponInHand < record.weapons.size() ? record.weapons[record.weaponInHand] : -1;
            std::vector<std::string> bare;
            CUnitRules::DefaultParts(prototype, record.armour, weapon, parts, bare);
            parts.insert(parts.end(), bare.begin(), bare.end());
        }
        // Built now into the library's cache, where the zone's units of this
        // look find it; the client keeps no reference of its own.
        const CVector& scale = record.scale;
        IFigureInstance* figure = parts.empty() ? library->GetFigure(model->name, scale.x, scale.y, scale.z, false)
                                                : library->GetComposedFigure(model->name, parts, scale.x, scale.y,
                                                                             scale.z, false);
        if (figure) figure->Release();
    }
}

bool CWorldClient::ApplyItemsAndSpells(CMemoryStream& stream) {
    ReleaseItemsAndSpells();
    if (stream.GetSize() == 0) return true;
    CBaseManager* managers[] = {GetSpellManager(), GetItemManager()};
    for (CBaseManager* manager : managers)
        if (manager) manager->Read(stream);
    HoldItemsAndSpells();
    return stream.IsGood();
}

void CWorldClient::LetGoOfReplacedInstance(CBaseManager& manager, CGameObject& instance) {
    const auto held = std::find(m_heldItemsAndSpells.begin(), m_heldItemsAndSpells.end(), &instance);
    if (held != m_heldItemsAndSpells.end()) {
        m_heldItemsAndSpells.erase(held);
        // Held by nobody else, it goes back to its pool here.
        instance.Release();
    }
    manager.LetGo(&instance);
}

bool CWorldClient::ReadItemsAndSpells(CMemoryStream& stream) {
    stream.Seek(0);
    stream.SetGood(true);
    CBaseManager* managers[] = {GetSpellManager(), GetItemManager()};
    for (CBaseManager* manager : managers) {
        for (;;) {
            const uint8_t more = stream.ReadUInt8();
            if (!stream.IsGood()) return false;
            if (more == 0) break;
            const int32_t key = stream.ReadInt32();
            const int32_t classId = stream.ReadInt32();
            const uint32_t word = stream.ReadUInt32();
            if (!stream.IsGood() || !manager) return false;
            // An instance the client has under the key takes the new state in
            // place: whoever holds it keeps it. One of another class (the
            // server gave the key to a new instance, as after loading a game)
            // leaves the manager for the new one.
            CGameObject* instance = manager->FindInstance(key);
            if (instance && instance->GetTypeCode() != classId) {
                LetGoOfReplacedInstance(*manager, *instance);
                instance = nullptr;
            }
            if (!instance) {
                instance = manager->RegisterInstant(classId, key);
                if (!instance) return false;
                instance->AddRef();
                m_heldItemsAndSpells.push_back(instance);
            }
            instance->SetTag(word);
            instance->Read(stream);
            if (!stream.IsGood()) return false;
        }
    }
    return true;
}

int32_t CWorldClient::RemoveObjects(const std::vector<CMapObject*>& objects) {
    for (CMapObject* object : objects)
        if (object) RemoveObject(object->GetKey());
    return static_cast<int32_t>(objects.size());
}
