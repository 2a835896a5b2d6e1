/*
 * Forwards calls between the camera and the client world in both directions, through two small
 * adapters that hold a reference and no state of their own.
 */
#include "client/camera_world.h"

#include "audio/sound_manager.h"
#include "world/map_object.h"

CObject3D* CClientCameraWorld::FindObject(int32_t key) { return m_client.FindHeldObject(key); }

void CClientCameraWorld::SetListener(const CVector& position, const CVector& direction) {
    if (CSoundManager* sound = GetSoundManager()) sound->SetListener(position, direction);
}

void CClientCameraWorld::SetRecordingSwitch(bool on) {
    const uint32_t flags = m_client.GetFlags();
    m_client.SetFlags(on ? flags | CWorldClient::kRecordingPath : flags & ~CWorldClient::kRecordingPath);
}

void CCameraClientView::SetCarrier(CObject3D* carrier) { m_camera.SetCarrier(carrier); }

void CCameraClientView::FocusAt(const CVector& point) {
    // The orbit lies around the focus, so the focus moves first; the ground check comes last
    // because it corrects the place the orbit gave.
    m_camera.SetFocus(point);
    m_camera.PlaceOnOrbit();
    m_camera.KeepAboveGround();
}

void CCameraClientView::SetView(float distance, float pitch) {
    SCameraView view;
    view.distance = distance;
    view.pitch = pitch;
    m_camera.SetView(view);
}
