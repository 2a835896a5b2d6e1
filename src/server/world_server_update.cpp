// The world server's announced sets: what each player's units see and are
// aware of, and the shared perception that lets every player know the
// heroes and whatever any player knows.
#include "ai/unit_perception.h"
#include "party/player.h"
#include "script/script_group.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/map_object.h"

using unit_server::AsUnit;

namespace {

CUnitPerception* PerceptionOf(CUnit& unit) {
    auto* part = dynamic_cast<CUnitServer*>(unit.GetUnitSpecific());
    return part ? part->GetPerception() : nullptr;
}

} // namespace

CMapObject* CWorldServer::LiveObject(CGameObject* object) const {
    if (!object || (object->GetFlags() & CMapObject::kDead)) return nullptr;
    auto it = m_objects.find(object->GetKey());
    return it != m_objects.end() && it->second == object ? it->second : nullptr;
}

void CWorldServer::CollectKnown(CPlayerServer& link, CObjectArray& out) {
    CPlayer* player = PlayerOf(link);
    if (!player) return;
    const std::vector<CUnit*> units = player->GetUnits();
    // What the units are aware of besides what they see: the corpses they
    // noticed. The player's units share it, so each of them knows every
    // corpse any of them noticed.
    std::vector<CUnitServer*> aware;
    for (CUnit* unit : units) {
        if (LiveObject(unit)) out.Add(unit);
        CUnitPerception* perception = PerceptionOf(*unit);
        if (!perception) continue;
        for (const CSenseRef& seen : perception->Seen()) {
            CUnitServer* part = CUnitServer::OfSense(seen.Get());
            if (CMapObject* object = LiveObject(part ? part->GetUnitOwner() : nullptr)) out.Add(object);
        }
        for (const CSenseRef& corpse : perception->Corpses()) {
            CUnitServer* part = CUnitServer::OfSense(corpse.Get());
            if (!part || !LiveObject(part->GetUnitOwner())) continue;
            if (std::find(aware.begin(), aware.end(), part) == aware.end()) aware.push_back(part);
        }
    }
    for (CUnitServer* part : aware) out.Add(part->GetUnitOwner());
    for (CUnit* unit : units) {
        CUnitPerception* perception = PerceptionOf(*unit);
        if (!perception) continue;
        for (CUnitServer* part : aware)
            if (!CUnitPerception::Contains(perception->Corpses(), part)) perception->Corpses().emplace_back(part);
    }
}

void CWorldServer::ShareKnown() {
    if (m_players.empty()) return;
    CObjectArray shared;
    if (const CScriptGroup* heroes = m_scripts->FindHeroes())
        for (size_t i = 0; i < heroes->GetSize(); ++i)
            if (CMapObject* object = LiveObject(heroes->GetObject(i))) shared.Add(object);
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player))
            for (int32_t i = 0; i < link->AnnouncedObjects().GetSize(); ++i) shared.Add(link->AnnouncedObjects()[i]);
    shared.SortUnique();
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player)) {
            CObjectArray copy;
            copy.CopyFrom(shared);
            link->SetAnnounced(copy);
        }
}
