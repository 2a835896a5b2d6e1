#pragma once
// The program's picking service: what the interface's order listener asks
// of the world (the unit under the mouse, the selection, the ground under a
// point, the local units' move and target orders), answered by the client
// world from the pick list of the last frame and sent over its link.
#include <functional>

#include "ui/interface_host.h"

class CPlayerClient;
class CWorldClient;

class CPickingService final : public IInterfacePicking {
public:
    // `connected` says whether the client world's channel is up; orders go
    // out only while it is and the link is logged in.
    CPickingService(CWorldClient& client, std::function<bool()> connected);

    int32_t PickUnitAt(int32_t x, int32_t y) override;
    void Select(int32_t unit) override;
    void Deselect() override;
    // False while no frame has given the client world its screen transform.
    bool ScreenToGround(int32_t x, int32_t y, SGroundPoint& out) override;
    bool UnitExists(int32_t unit) override;
    void SendMoveCommand(int32_t unit, const SGroundPoint& point) override;
    void SendTargetCommand(int32_t unit, int32_t target) override;

private:
    CPlayerClient* OrderLink() const;

    CWorldClient& m_client;
    std::function<bool()> m_connected;
};
