#pragma once
// The torch part of a torch (part code 75): the fire's particle type, sound,
// scale, light radius and colour and the particle and light offsets from the
// torch. The server's part only keeps them (they reach the clients in the
// torch's own aspect); the client's part turns them into a particle, a light
// and a looping sound.
#include <cstdint>
#include <string>

#include "core/game_object.h"
#include "core/vector.h"

class CMapObject;

class CTorchObjectSpecific : public CGameObject {
public:
    static constexpr int32_t kPartCode = 75;
    static constexpr int32_t kClassId = 66;
    static constexpr int32_t kMaxSoundName = 1024;

    // The defaults below; answers 1.
    int Create() override;
    // Forgets the owner and the sound name.
    void Destroy() override;
    int Segment() override { return 1; }
    // Particle type, sound name, particle scale, light radius, colour,
    // particle offset, light offset. Read clears the stream's good flag on a
    // short or impossible form and leaves the part as it was.
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CTorchObjectSpecific"; }
    int32_t GetClassId() const override { return kClassId; }

    virtual void TurnOn() {}
    virtual void TurnOff() {}
    virtual void WarmUp() {}
    virtual void SetParticle(int32_t type, const CVector& offset, float scale);
    virtual void SetLight(const CVector& offset, float radius, const float (&colour)[4]);
    virtual void SetSound(const std::string& name) { m_soundName = name; }

    CMapObject* GetPartOwner() const { return m_owner; }
    void SetPartOwner(CMapObject* owner) { m_owner = owner; }
    int32_t GetParticleType() const { return m_particleType; }
    const std::string& GetSoundName() const { return m_soundName; }
    float GetParticleScale() const { return m_particleScale; }
    float GetLightRadius() const { return m_lightRadius; }
    const float (&GetLightColour() const)[4] { return m_lightColour; }
    const CVector& GetParticleOffset() const { return m_particleOffset; }
    const CVector& GetLightOffset() const { return m_lightOffset; }

protected:
    CMapObject* m_owner = nullptr;
    int32_t m_particleType = 0;
    std::string m_soundName;
    float m_particleScale = 1.0f;
    float m_lightRadius = 10.0f;
    float m_lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CVector m_particleOffset;
    CVector m_lightOffset;
};
