#pragma once
// The client's torch part (part code 75, class id 65): it turns the torch's
// fire parameters into a particle effect left where it was put, a light in
// the terrain's light table and a looping positioned sound.
#include <cstdint>

#include "world/torch_object_specific.h"

class CWorld;
class ILight;
class IParticle;

class CTorchObjectClientSpecific : public CTorchObjectSpecific {
public:
    static constexpr int32_t kClientClassId = 65;
    // Particle steps run at once so that a fire first seen already burns.
    static constexpr int kWarmUpSteps = 60;
    // Farthest distance of the sound, in light radii: when the sound is set,
    // and when the torch is lit again.
    static constexpr float kSoundReach = 5.0f;
    static constexpr float kLitSoundReach = 3.0f;
    static constexpr float kSoundNear = 1.0f;

    ~CTorchObjectClientSpecific() override;
    int Create() override;
    // Puts the fire out and lets its particle, light and sound go.
    void Destroy() override;
    const char* GetClassName() const override { return "CTorchObjectClientSpecific"; }
    int32_t GetClassId() const override { return kClientClassId; }

    void TurnOn() override;
    void TurnOff() override;
    void WarmUp() override;
    void SetParticle(int32_t type, const CVector& offset, float scale) override;
    void SetLight(const CVector& offset, float radius, const float (&colour)[4]) override;
    void SetSound(const std::string& name) override;

    ILight* GetLight() const { return m_light; }
    IParticle* GetParticle() const { return m_particle; }
    int32_t GetSoundHandle() const { return m_sound; }

private:
    CWorld* GetPartWorld() const;
    CVector OwnerPosition() const;
    void ReleaseParticle();
    void ReleaseLight();
    void StopSound();
    // Plays the looping sound out to `reach` light radii; the handle is kept.
    void PlaySound(float reach);

    ILight* m_light = nullptr;        // counted
    IParticle* m_particle = nullptr;  // counted
    int32_t m_sound = 0;              // 0: none
};
