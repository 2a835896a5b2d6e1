#pragma once
// A torch (kind 58): a map object that carries a fire, made of a particle
// effect, a light and a looping sound, each at an offset from the object. The
// fire's parameters live in the torch part (part code 75) and reach the
// clients in the torch's own aspect 4, from which each client's torch part
// makes the particle, the light and the sound.
#include <cstdint>
#include <string>

#include "world/map_object.h"

class CTorchObjectSpecific;

class CTorchObject : public CMapObject {
public:
    static constexpr int32_t kClassId = 87;
    static constexpr int kTorchAspect = 4;
    static constexpr int kAspectCount = 5;

    ~CTorchObject() override;
    // The map object's Create; no torch part; five aspects.
    int Create() override;
    void Destroy() override;
    // A torch does nothing of its own in a step (its map-object part is not
    // stepped either). Answers 1.
    int Segment() override { return 1; }
    // The map-object form, then the torch part's form.
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CTorchObject"; }
    int32_t GetClassId() const override { return kClassId; }
    // A part of code 75 becomes the torch part; others go to the map object.
    void SetSpecific(CGameObject* part) override;
    bool IsNamedObject() const override { return true; }
    void WriteAspects() override;
    bool ReadAspects(int delta) override;
    // Gives the received fire to the client's torch part: particle, light,
    // sound, then on and warmed up.
    void ApplyAspects(int delta) override;

    CTorchObjectSpecific* GetTorchPart() const { return m_torchPart; }

private:
    struct Received {
        int32_t particleType = 0;
        float particleScale = 1.0f;
        float lightRadius = 10.0f;
        float lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        CVector particleOffset;
        CVector lightOffset;
        std::string soundName;
    };

    void ReleaseTorchPart();

    CTorchObjectSpecific* m_torchPart = nullptr;  // counted
    Received m_received;
};
