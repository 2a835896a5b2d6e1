#pragma once
// The camera and the client world joined: the client world as the world the
// camera looks at (heights, objects, the sound listener, the recording
// switch), and the camera as the client world and its link reach it.
#include "client/camera.h"
#include "client/world_client.h"

class CClientCameraWorld : public ICameraWorld {
public:
    explicit CClientCameraWorld(CWorldClient& client) : m_client(client) {}
    bool HasTerrain() const override { return m_client.Terrain().IsLoaded(); }
    float GetWidth() const override { return m_client.Terrain().GetWidth(); }
    float GetHeight() const override { return m_client.Terrain().GetHeight(); }
    float GetSurfaceHeight(float x, float y) override { return m_client.GetSurfaceHeight(x, y); }
    CObject3D* FindObject(int32_t key) override;
    void FindObjectsInRadius(const CVector& point, float radius, std::vector<CWorldObject*>& out) override {
        out.clear();
        m_client.FindObjectsInRadius(point, radius, out);
    }
    // The process's sound manager hears from here.
    void SetListener(const CVector& position, const CVector& direction) override;
    void SetRecordingSwitch(bool on) override;

private:
    CWorldClient& m_client;
};

class CCameraClientView : public IClientCamera {
public:
    explicit CCameraClientView(CCamera& camera) : m_camera(camera) {}
    void SetCarrier(CObject3D* carrier) override;
    // The focus moves to the point, the camera onto its orbit around it.
    void FocusAt(const CVector& point) override;
    void SetView(float distance, float pitch) override;
    void RecallShortcut(int32_t slot) override { m_camera.RecallShortcut(static_cast<uint32_t>(slot)); }
    void SetAngle(float angle) override { m_camera.SetAngle(angle); }
    void LookFrom(const CVector& from, const CVector& to, bool fixed) override {
        m_camera.LookFrom(from, to);
        m_camera.SetFixed(fixed);
    }
    void Shake(const CVector& source, float durationFactor, float amplitude, float damping) override {
        m_camera.Shake(source, durationFactor, amplitude, damping);
    }
    bool GetViewCenter(CVector& out) const override {
        out = m_camera.GetViewCenter();
        return true;
    }
    const CWorldObject* GetPlacement() const override { return &m_camera; }

private:
    CCamera& m_camera;
};
