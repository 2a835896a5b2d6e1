/*
 * Passes calls from the interface and console on to one registered target, or to a neutral one
 * when none is set. Most methods hand over their arguments unchanged. The rest add a small step: a
 * default stream name, a loop over keys, or a choice between multiplayer and single player. Zone
 * leaving and party confirmation go out over the player's link, while party variables are read
 * from the party the target answers with or from the world server.
 */
#include "server/client_access.h"

#include "party/party.h"
#include "party/player.h"
#include "server/access_facades.h"
#include "world/game_state_vars.h"
#include "server/world_server.h"
#include "units/unit.h"

namespace {

IClientAccessTarget* g_target = nullptr;
// An instance of the interface itself, whose operations all have neutral bodies, so callers of
// Target() need no null test.
IClientAccessTarget g_noTarget;

IClientAccessTarget& Target() { return g_target ? *g_target : g_noTarget; }

} // namespace

// The pointer is kept without ownership, so null must be registered before the target is
// destroyed.
void SetClientAccessTarget(IClientAccessTarget* target) { g_target = target; }
IClientAccessTarget* GetClientAccessTarget() { return g_target; }

void CClientAccess::StopCameraPath() { Target().StopCameraPath(); }
void CClientAccess::StopCameraRecording() { Target().StopCameraRecording(); }
void CClientAccess::StartCameraRecording(const std::string& name) { Target().StartCameraRecording(name); }
bool CClientAccess::PlayCameraPath(const std::string& name, int32_t count) { return Target().PlayCameraPath(name, count); }
void CClientAccess::JumpToCameraPath(const std::string& name) { Target().JumpToCameraPath(name); }
int32_t CClientAccess::IsCameraPathPlaying() { return Target().IsCameraPathPlaying(); }
CVector CClientAccess::GetCameraPosition() { return Target().GetCameraPosition(); }
void CClientAccess::SetBackgroundColor(uint32_t colour) { Target().SetBackgroundColor(colour); }
int32_t CClientAccess::PickUnitKeyAt(int32_t x, int32_t y) { return Target().PickUnitKeyAt(x, y); }
void CClientAccess::DrawWorld() { Target().DrawWorld(); }
void CClientAccess::StopAllSounds(int32_t flag) { Target().StopAllSounds(flag); }
void CClientAccess::StopAmbientSounds() { Target().StopAmbientSounds(); }
void CClientAccess::ResumeAmbientSounds() { Target().ResumeAmbientSounds(); }

void CClientAccess::PlayStream(const std::string& name) {
    IGameAccessHost* host = GetGameAccessHost();
    // Only an empty name is replaced. Without a host the empty name goes on to the target as it
    // is.
    const std::string stream = name.empty() && host ? host->GetDefaultStream() : name;
    Target().PlayStream(stream, kStreamMode);
}

CUnit* CClientAccess::GetUnit(int32_t key) { return Target().GetUnit(key); }
void CClientAccess::Deselect(CGameObject* object) { Target().Deselect(object); }
int32_t CClientAccess::BuildPreviewFigure(const std::vector<CPartyMember*>& members, bool everyItem) {
    return Target().BuildPreviewFigure(members, everyItem);
}

int32_t CClientAccess::RemoveObjects(const std::vector<int32_t>& keys) {
    int32_t removed = 0;
    for (int32_t key : keys)
        if (Target().RemoveObject(key)) ++removed;
    return removed;
}

int32_t CClientAccess::FindZoneExit(const CVector& point, int32_t& exit) { return Target().FindZoneExit(point, exit); }

int32_t CClientAccess::CollectUnitsInExit(const std::vector<int32_t>& units, int32_t exit, std::vector<CUnit*>& out) {
    out.clear();
    // Starts false for an empty list, so that no units never counts as everyone being in the exit.
    bool all = !units.empty();
    for (int32_t key : units) {
        CUnit* unit = Target().GetUnit(key);
        // Missing and dead units are skipped without clearing the answer: with one dead unit and
        // two in the exit the result is 1 and two units are listed.
        if (!unit || unit->IsDead()) continue;
        if (Target().StandsInZoneExit(*unit, exit))
            out.push_back(unit);
        else
            all = false;
    }
    return all ? 1 : 0;
}

std::string CClientAccess::LookupName(int32_t key) { return Target().LookupName(key); }
std::string CClientAccess::GetPlayerName() { return Target().GetPlayerName(); }

void CClientAccess::LeaveZoneByExit(int32_t exit) {
    // In multiplayer the exit index is not used, and the player's link is not touched.
    if (Target().IsMultiplayer()) {
        Target().LeaveSessionZone();
        return;
    }
    if (CPlayerClient* link = Target().GetPlayerClient()) link->SendZoneExit(exit);
}

void CClientAccess::LeaveZone(int32_t value) {
    // The screens close even when there is no link to send the request over.
    Target().CloseAllScreens();
    if (CPlayerClient* link = Target().GetPlayerClient()) link->LeaveZone(value);
}

void CClientAccess::ConfirmParty() {
    Target().CloseAllScreens();
    if (CPlayerClient* link = Target().GetPlayerClient()) link->ConfirmParty();
}

float CClientAccess::GetWorldTime() { return Target().GetWorldTime(); }

float CClientAccess::GetVar(const std::string& name) {
    CParty* party = Target().GetParty();
    return party ? party->Vars().GetVar(name) : 0.0f;
}

void CClientAccess::SelectVars(const std::string& prefix, CGameStateVars& target) {
    if (CParty* party = Target().GetParty())
        party->Vars().SelectByPrefix(prefix, target);
    else
        target.Clear();
}

CParty* CClientAccess::GetParty() { return Target().GetParty(); }
CPlayerClient* CClientAccess::GetPlayerClient() { return Target().GetPlayerClient(); }
int32_t CClientAccess::GetMusicMode() { return Target().GetMusicMode(); }

float CClientAccess::GetGameVar(const std::string& name) {
    if (Target().IsMultiplayer()) return GetVar(name);
    // Single player reads the server's own party, not the one the client target holds. A missing
    // server or player 0 gives 0, the same answer GetVar gives without a party.
    CWorldServer* server = GetAccessWorldServer();
    CPlayer* player = server ? server->FindPlayer(0) : nullptr;
    return player ? player->GetParty().Vars().GetVar(name) : 0.0f;
}
