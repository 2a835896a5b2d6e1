/*
 * Turns the stored fire parameters into live engine objects: each setter lets the base class keep
 * the values, then replaces the particle, light or sound made from them. Places are taken from the
 * owner's position at that moment. The sound's reach is computed from the stored light radius, so
 * SetLight has to come before SetSound for a new radius to count. TurnOn and TurnOff switch an
 * existing particle and light but never make them, while the sound is started anew or stopped.
 */
#include "world/torch_object_client.h"

#include <utility>

#include "gfx/client_services.h"
#include "world/map_object.h"
#include "world/world.h"

CTorchObjectClientSpecific::~CTorchObjectClientSpecific() {
    ReleaseParticle();
    ReleaseLight();
}

CWorld* CTorchObjectClientSpecific::GetPartWorld() const {
    if (CWorld* world = GetWorld()) return world;
    return m_owner ? m_owner->GetWorld() : nullptr;
}

CVector CTorchObjectClientSpecific::OwnerPosition() const { return m_owner ? m_owner->Position() : CVector(); }

int CTorchObjectClientSpecific::Create() {
    CTorchObjectSpecific::Create();
    ReleaseParticle();
    ReleaseLight();
    m_sound = 0;
    return 1;
}

void CTorchObjectClientSpecific::Destroy() {
    // This comes first because it needs m_light to take the light out of the terrain, and may need
    // m_owner to find the world; the base Destroy clears m_owner.
    TurnOff();
    ReleaseLight();
    ReleaseParticle();
    CTorchObjectSpecific::Destroy();
}

void CTorchObjectClientSpecific::ReleaseParticle() {
    // The member is emptied before the calls, so a second release finds null and does nothing.
    IParticle* particle = std::exchange(m_particle, nullptr);
    if (!particle) return;
    particle->Detach();
    particle->Release();
}

void CTorchObjectClientSpecific::ReleaseLight() {
    if (ILight* light = std::exchange(m_light, nullptr)) light->Release();
}

void CTorchObjectClientSpecific::StopSound() {
    if (m_sound == 0) return;
    if (ISoundPlayer* player = GetSoundPlayer()) player->StopSound(m_sound);
    m_sound = 0;
}

void CTorchObjectClientSpecific::PlaySound(float reach) {
    StopSound();
    ISoundPlayer* player = GetSoundPlayer();
    if (!player || m_soundName.empty()) return;
    // With the default radius of 10, kSoundReach gives 5 * 10 = 50 and kLitSoundReach gives 3 * 10
    // = 30.
    const int32_t handle =
        player->PlaySound3D(m_soundName, 0, OwnerPosition(), kSoundNear, reach * m_lightRadius, true);
    // A handle of -1 is kept as 0, which StopSound takes as nothing to stop.
    m_sound = handle == -1 ? 0 : handle;
}

void CTorchObjectClientSpecific::SetParticle(int32_t type, const CVector& offset, float scale) {
    CTorchObjectSpecific::SetParticle(type, offset, scale);
    ReleaseParticle();
    CWorld* world = GetPartWorld();
    IParticleManager* particles = world ? world->GetParticleManager() : nullptr;
    // Types outside the particle table (0: none) make no particles.
    const bool known = IsParticleType(type);
    IParticle* particle = particles && known ? particles->CreateParticle(type) : nullptr;
    if (!particle) return;
    particle->AddRef();
    m_particle = particle;
    m_particle->SetPosition(OwnerPosition() + offset);
    m_particle->Scale(scale);
    m_particle->SetCarrier(nullptr);
}

void CTorchObjectClientSpecific::SetLight(const CVector& offset, float radius, const float (&colour)[4]) {
    CTorchObjectSpecific::SetLight(offset, radius, colour);
    CWorld* world = GetPartWorld();
    ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr;
    if (m_light) {
        // The terrain has to let go of the light while m_light still points to it, since
        // ReleaseLight clears the member.
        if (terrain) terrain->RemoveLight(m_light);
        ReleaseLight();
    }
    ILightManager* lights = world ? world->GetLightManager() : nullptr;
    ILight* light = lights ? lights->CreateLight() : nullptr;
    if (!light) return;
    light->AddRef();
    m_light = light;
    m_light->Place(colour, OwnerPosition() + offset);
    m_light->SetRange(radius);
    if (terrain) terrain->AddLight(m_light);
}

void CTorchObjectClientSpecific::SetSound(const std::string& name) {
    CTorchObjectSpecific::SetSound(name);
    PlaySound(kSoundReach);
}

void CTorchObjectClientSpecific::TurnOn() {
    if (m_particle) m_particle->SetEmitting(true);
    // The flag guards the terrain's list: a light that is already on is not added again. The sound
    // has no such guard and restarts on every call.
    if (m_light && (m_light->GetFlags() & ILight::kSwitchedOff)) {
        m_light->SetFlags(m_light->GetFlags() & ~ILight::kSwitchedOff);
        CWorld* world = GetPartWorld();
        if (ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr) terrain->AddLight(m_light);
    }
    PlaySound(kLitSoundReach);
}

void CTorchObjectClientSpecific::TurnOff() {
    if (m_particle) m_particle->SetEmitting(false);
    if (m_light && !(m_light->GetFlags() & ILight::kSwitchedOff)) {
        m_light->SetFlags(m_light->GetFlags() | ILight::kSwitchedOff);
        CWorld* world = GetPartWorld();
        if (ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr) terrain->RemoveLight(m_light);
    }
    StopSound();
}

void CTorchObjectClientSpecific::WarmUp() {
    if (!m_particle) return;
    for (int i = 0; i < kWarmUpSteps; ++i) m_particle->Segment();
}
