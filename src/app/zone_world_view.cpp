#include "app/zone_world_view.h"

#include "client/world_client.h"
#include "gfx/visualizator.h"

CZoneWorldView::CZoneWorldView(CWorldClient& client, CVisualizator* renderer, IInterfaceWorld* before)
    : m_client(client), m_device(renderer), m_before(before) {
    m_client.SetFrameDevice(&m_device);
}

CZoneWorldView::~CZoneWorldView() { m_client.SetFrameDevice(nullptr); }

void CZoneWorldView::DrawWorld() {
    if (!m_client.Terrain().IsLoaded() || !m_device.GetRenderer()) {
        if (m_before) m_before->DrawWorld();
        return;
    }
    m_device.GetRenderer()->Clear();
    m_client.Draw();
}
