#pragma once
// The world behind the interface's screens: the client world's zone, drawn
// through the renderer of the run once a zone's ground is loaded; until then
// the test pattern screen.
#include "client/frame_device.h"
#include "ui/interface_host.h"

class CWorldClient;

class CZoneWorldView final : public IInterfaceWorld {
public:
    // The client world draws with the renderer; `before` shows while no zone
    // is loaded (null: nothing).
    CZoneWorldView(CWorldClient& client, CVisualizator* renderer, IInterfaceWorld* before);
    ~CZoneWorldView() override;
    CZoneWorldView(const CZoneWorldView&) = delete;
    CZoneWorldView& operator=(const CZoneWorldView&) = delete;

    void DrawWorld() override;
    CBaseManager* GetModelManager() override { return m_before ? m_before->GetModelManager() : nullptr; }

private:
    CWorldClient& m_client;
    CVisualizatorFrameDevice m_device;
    IInterfaceWorld* m_before;
};
