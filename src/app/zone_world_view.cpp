#include "app/zone_world_view.h"

#include "client/world_client.h"
#include "gfx/visualizator.h"

CZoneWorldView::CZoneWorldView(CWorldClient& client, CVisualizator* renderer, IInterfaceWorld* before)
    : m_client(client), m_device(renderer), m_before(before) {
    m_client.SetFrameDevice(&m_device);
    // The drawing gives each drawn unit its time update; the client's tick
    // does it only while nothing draws.
    m_client.SetObjectsAnimatedByDrawing(true);
}

CZoneWorldView::~CZoneWorldView() {
    m_client.SetObjectsAnimatedByDrawing(false);
    m_client.SetFrameDevice(nullptr);
}

void CZoneWorldView::DrawWorld() {
    if (!m_client.Terrain().IsLoaded() || !m_device.GetRenderer()) {
        if (m_before) m_before->DrawWorld();
        return;
    }
    // Beyond the ground and the sky lies the fog of the hour.
    m_device.GetRenderer()->SetBackgroundColor(m_client.GetDayLight().sky.ToArgb());
    m_device.GetRenderer()->Clear();
    m_client.Draw();
}
