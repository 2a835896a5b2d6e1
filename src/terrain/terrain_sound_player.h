#pragma once
// The ambient sounds played through the sound manager: samples from its
// packs, the listener it keeps (the camera sets it each frame), loops that
// fade as the listener rises and one-shots placed in the world. The world's
// hour comes from the client world that owns the terrain.
#include <functional>

#include "terrain/terrain_services.h"

class CSoundManager;

class CTerrainSoundPlayer final : public ITerrainSoundPlayer {
public:
    // The manager is asked for at each use (the program installs it apart
    // from the client world); without one, or while it is not running,
    // nothing is heard and there is no listener.
    CTerrainSoundPlayer(std::function<CSoundManager*()> manager, std::function<float()> hour)
        : m_manager(std::move(manager)), m_hour(std::move(hour)) {}

    bool FindSample(const std::string& name) override;
    bool GetListener(CVector& position, CVector& facing) override;
    float GetWorldHour() override { return m_hour ? m_hour() : 12.0f; }
    int32_t PlayLoop(const std::string& name, int32_t priority, int32_t volume, int32_t pan) override;
    int32_t PlayAt(const std::string& name, const CVector& position, int32_t priority, float near,
                   float far) override;
    void SetVolumePan(int32_t handle, int32_t volume, int32_t pan) override;
    void Stop(int32_t handle) override;

private:
    CSoundManager* Running() const;

    std::function<CSoundManager*()> m_manager;
    std::function<float()> m_hour;
};
