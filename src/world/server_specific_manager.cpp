/*
 * Creates server parts by part code, with one code served by a function installed from outside.
 * That maker is shared by all managers and has to be set before unit parts are requested.
 */
#include "world/server_specific_manager.h"

#include "net/player_link.h"
#include "world/map_object_specific.h"
#include "world/object3d_specific.h"
#include "world/torch_object_specific.h"

namespace {

// The static inside the function is ready at first use, so a maker can be installed during static
// initialization.
CServerSpecificManager::PartMaker& UnitPartMaker() {
    static CServerSpecificManager::PartMaker maker = nullptr;
    return maker;
}

} // namespace

CServerSpecificManager::PartMaker CServerSpecificManager::SetUnitPartMaker(PartMaker maker) {
    PartMaker previous = UnitPartMaker();
    UnitPartMaker() = maker;
    return previous;
}

CGameObject* CServerSpecificManager::CreateInstant(int32_t code) {
    switch (code) {
    case kObject3DPart: return new CObject3DServer;
    case kMapObjectPart: return new CMapObjectServer;
    case kUnitPart: return UnitPartMaker() ? UnitPartMaker()() : nullptr;
    // A link end without its player yet.
    case kPlayerPart: return new CPlayerServer(nullptr);
    case kTorchPart: return new CTorchObjectSpecific;
    default: return nullptr;
    }
}
