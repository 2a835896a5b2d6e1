// The world server as the units' world beyond the base world: players found
// by the number a unit was saved with, and where a corpse may lie.
#include "party/player.h"
#include "server/world_server.h"

namespace {

// The movement class a corpse's resting place is tested with.
constexpr int kCorpseMovementClass = 3;

} // namespace

IUnitPlayer* CWorldServer::FindSavedPlayer(int32_t id) {
    // Only this server's own players: a scratch server that restores a save
    // for a dry run holds none, so its units never join a live player.
    return FindPlayer(id);
}

bool CWorldServer::AcceptsDeadPosition(const CVector& point) {
    // The map's own mark: a restore reads its units while the map is still
    // closed for the restore, and their corpses lie where the map lets them.
    return !m_map.IsLoaded() || m_map.IsPassable(kCorpseMovementClass, point);
}
