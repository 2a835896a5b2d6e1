// The scripts' changes to the running zone: more object files added, units
// placed by prototype, the units' AI class and the levers' lock records, and
// the perception that all players share through the zone script's group
// "Heroes".
#include <algorithm>
#include <filesystem>

#include "core/errors.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "party/party.h"
#include "party/player.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "rpg/unit_database.h"
#include "rpg/unit_rules.h"
#include "units/unit_server.h"
#include "ai/unit_ai.h"
#include "world/lever_object.h"
#include "units/mob_file.h"
#include "units/mob_loader.h"
#include "units/zone_objects.h"

// A unit of the prototype, keyed by its name, placed as heroes are: the
// member record it is built from carries no name and the data as its text.
void CWorldServerScripts::AddUnitToServer(const std::string& name, const std::string& prototype,
                                          const std::string& data, const float (&at)[3]) {
    // A prototype the units database lacks would end the program.
    if (!GetUnitDatabase().FindPrototype(prototype)) {
        TraceWarning("Script: unknown unit prototype \"%s\"", prototype.c_str());
        return;
    }
    CParty party;
    party.Create();
    if (CPartyMember* member = party.AddMember(std::string(), prototype, data)) {
        member->unitId = MakeNameId(name);
        std::vector<CPartyMember*> members = {member};
        m_server.PlaceHeroes(nullptr, members, CVector(at[0], at[1], at[2]), CQuaternion(), nullptr);
    }
    party.Destroy();
}

// The class a unit's paths are searched for.
int32_t CWorldServerScripts::GetAIClass(CGameObject* object) {
    CUnit* unit = UnitOf(object);
    return unit ? unit->GetMovementClass() : -1;
}

// The lever's lock: the flags become its mask (1, 2, 4 skill, 8 key), a its
// key id and b the level a skill must reach.
void CWorldServerScripts::SetScience(CGameObject* lever, int32_t a, int32_t b, uint32_t flags) {
    auto* l = dynamic_cast<CLeverObject*>(lever);
    if (!l) return;
    CLockRecord lock;
    lock.mask = static_cast<int32_t>(flags);
    lock.keyId = a;
    lock.level = b;
    l->SetLock(lock);
}

