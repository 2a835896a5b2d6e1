/*
 * Translates between the interface, which names units by integer keys, and the client world, which
 * holds unit objects. Picking and selection go straight to the world, while move and target orders
 * first pass through OrderLink and are dropped silently when it gives no link.
 */
#include "app/picking_service.h"

#include "client/world_client.h"
#include "units/unit.h"

CPickingService::CPickingService(CWorldClient& client, std::function<bool()> connected)
    : m_client(client), m_connected(std::move(connected)) {}

// Key 0 stands for no unit under the point.
int32_t CPickingService::PickUnitAt(int32_t x, int32_t y) {
    const CUnit* unit = m_client.PickUnitAt(x, y);
    return unit ? unit->GetKey() : 0;
}

void CPickingService::Select(int32_t unit) { m_client.Select(unit); }

void CPickingService::Deselect() { m_client.Deselect(nullptr); }

bool CPickingService::ScreenToGround(int32_t x, int32_t y, SGroundPoint& out) {
    if (!m_client.HasScreenTransform()) return false;
    const CVector point = m_client.ScreenToTerrain(x, y);
    out = {point.x, point.y, point.z};
    return true;
}

bool CPickingService::UnitExists(int32_t unit) { return m_client.GetUnit(unit) != nullptr; }

// Gives the link only when it exists, the client is logged in and the channel is up. An empty
// `connected` function counts as connected.
CPlayerClient* CPickingService::OrderLink() const {
    CPlayerClient* link = m_client.GetPlayerClient();
    if (!link || !m_client.IsLoggedIn() || (m_connected && !m_connected())) return nullptr;
    return link;
}

void CPickingService::SendMoveCommand(int32_t unit, const SGroundPoint& point) {
    if (CPlayerClient* link = OrderLink()) link->SendMoveCommand({unit}, 0, CVector(point.x, point.y, point.z));
}

void CPickingService::SendTargetCommand(int32_t unit, int32_t target) {
    if (CPlayerClient* link = OrderLink()) link->SendTargetCommand({unit}, 0, 0, target);
}
