/*
 * Passes the game flow's requests on to a world server held by reference, handing arguments and
 * results through as they come. Nearly every method is one call on that server, so the order in
 * which calls make sense and what a failed call returns are settled there. Restarting the zone
 * script takes a longer way, through the server's script holder, and fetching a party first has to
 * find the player it belongs to.
 */
#include "server/game_flow_world.h"

#include "party/party.h"
#include "party/player.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"

void CWorldServerFlow::EndZone() { m_server.EndZone(); }

int32_t CWorldServerFlow::NewZone(const std::string& map, const std::string& objects, const std::string* name) {
    // The name pointer goes on as it is, null included, so the server decides what an absent name
    // means; the same holds for mapOverride in LoadSave.
    return m_server.NewZone(map, objects, name);
}

int32_t CWorldServerFlow::LoadSave(CMemoryStream& save, const std::string* mapOverride) {
    return m_server.LoadSave(save, mapOverride);
}

void CWorldServerFlow::WriteSave(CStream& stream) { m_server.WriteSave(stream); }
void CWorldServerFlow::HealUnitsForSave() { m_server.HealUnitsForSave(); }
int32_t CWorldServerFlow::GetGameMode() const { return m_server.GetGameMode(); }
void CWorldServerFlow::SetGameMode(int32_t mode) { m_server.SetGameMode(mode); }
int32_t CWorldServerFlow::GetAcceptMode() const { return m_server.GetAcceptMode(); }
void CWorldServerFlow::SetAcceptMode(int32_t mode) { m_server.SetAcceptMode(mode); }
void CWorldServerFlow::SetTimeSpeed(float scale) { m_server.SetTimeSpeed(scale); }
void CWorldServerFlow::SetWorldTime(float hour) { m_server.SetWorldTime(hour); }
void CWorldServerFlow::SetWeather(int32_t kind) { m_server.SetWeather(kind); }
void CWorldServerFlow::SetCaveFlag(int32_t value) { m_server.SetCaveFlag(value); }
void CWorldServerFlow::SetZoneExits(const std::vector<SZoneExitRecord>& exits) { m_server.SetZoneExits(exits); }
void CWorldServerFlow::ActivateUnitsNear(const CVector& point, float radius) { m_server.ActivateUnitsNear(point, radius); }
void CWorldServerFlow::Step(bool runZoneScript) { m_server.Step(runZoneScript); }
void CWorldServerFlow::Segment() { m_server.Segment(); }
std::string CWorldServerFlow::GetZoneName() const { return m_server.GetZoneName(); }
void CWorldServerFlow::LoadMap(const std::string& objectFile) { m_server.LoadMap(objectFile); }
void CWorldServerFlow::LoadZoneScript(const std::string& objectFile) { m_server.LoadZoneScript(objectFile); }

// Entering a zone again runs its world scripts afresh with reset globals.
void CWorldServerFlow::RestartZoneScript() { m_server.GetScripts().GetZoneScript().Restart(); }

// Hands the party over through the out parameter. When no player has this number it returns false
// and leaves party as the caller passed it, so the result has to be checked before party is used.
bool CWorldServerFlow::GetPlayerParty(int32_t number, CParty& party) {
    CPlayer* player = m_server.FindPlayer(number);
    if (!player) return false;
    party.Assign(player->GetParty());
    return true;
}
