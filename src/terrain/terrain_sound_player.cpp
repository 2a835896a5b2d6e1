/*
 * Forwards the terrain's sound requests to the sound manager, which a stored callback looks up
 * afresh at each call. Running decides whether a request goes through: with no callback, no
 * manager or one that is not running, the queries give false, the play calls give -1 and the other
 * calls do nothing.
 */
#include "terrain/terrain_sound_player.h"

#include "audio/sound_manager.h"

CSoundManager* CTerrainSoundPlayer::Running() const {
    CSoundManager* manager = m_manager ? m_manager() : nullptr;
    return manager && manager->IsRunning() ? manager : nullptr;
}

bool CTerrainSoundPlayer::FindSample(const std::string& name) {
    CSoundManager* manager = Running();
    return manager && manager->FindSample(name);
}

bool CTerrainSoundPlayer::GetListener(CVector& position, CVector& facing) {
    CSoundManager* manager = Running();
    // Leaves both vectors untouched on failure, so the caller has to test the result before using
    // them.
    if (!manager) return false;
    position = manager->GetListenerPosition();
    facing = manager->GetListenerDirection();
    return true;
}

int32_t CTerrainSoundPlayer::PlayLoop(const std::string& name, int32_t priority, int32_t volume, int32_t pan) {
    CSoundManager* manager = Running();
    // Looping, quieter the higher the listener, at the effects volume.
    return manager ? manager->PlaySound(name, priority, volume, pan, true, true, false, false) : -1;
}

int32_t CTerrainSoundPlayer::PlayAt(const std::string& name, const CVector& position, int32_t priority, float near,
                                    float far) {
    CSoundManager* manager = Running();
    return manager ? manager->PlaySound3D(name, priority, position, near, far, false, false) : -1;
}

void CTerrainSoundPlayer::SetVolumePan(int32_t handle, int32_t volume, int32_t pan) {
    if (CSoundManager* manager = Running()) manager->SetSoundVolumePan(handle, volume, pan);
}

void CTerrainSoundPlayer::Stop(int32_t handle) {
    if (CSoundManager* manager = Running()) manager->StopSound(handle);
}
