// The world effects' records in zone saves, read back by a fresh instance of
// each class: the first byte of an input picks the class, the next two the
// save version that gates the record's later fields; the rest is the record.
// The seeds are records the effects write themselves.
#include <array>

#include "fuzz_support.h"
#include "world/world_effects.h"
#include "world/world_managers.h"

namespace {

constexpr std::array<int32_t, 11> kClasses = {
    CEffectSound::kClassId,      CEffectAmbientSound::kClassId, CEffectParticle::kClassId,
    CEffectPointLight::kClassId, CEffectLightning::kClassId,    CEffectArrow::kClassId,
    CEffectWall::kClassId,       CEffectArrowFigure::kClassId,  CEffectShowVisibility::kClassId,
    CEffectSoundSeq::kClassId,   CEffectTornado::kClassId};

FuzzBytes Record(size_t index, uint16_t version, CEffect& effect) {
    CMemoryStream out;
    out.WriteUInt8(static_cast<uint8_t>(index));
    out.WriteUInt16(version);
    effect.Write(out);
    return FuzzBytes(out.GetData(), out.GetData() + out.GetSize());
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CEffectManager manager;
    manager.Create();
    for (size_t i = 0; i < kClasses.size(); ++i) {
        auto* effect = dynamic_cast<CEffect*>(manager.RegisterInstant(kClasses[i], -1));
        effect->AddRef();
        effect->SetPosition(CVector(3.0f, 4.0f, 1.0f));
        effect->SetVelocity(CVector(0.5f, 0.0f, 0.0f));
        if (auto* sound = dynamic_cast<CEffectSound*>(effect)) sound->Set("bell.wav", 2.0f, 30.0f, true);
        if (auto* ambient = dynamic_cast<CEffectAmbientSound*>(effect)) ambient->Set({"a.wav", "b.wav"}, 2.0f, 9.0f, 100, 900);
        if (auto* sequence = dynamic_cast<CEffectSoundSeq*>(effect)) sequence->Set("start.wav", {"loop.wav"}, 2.0f, 30.0f);
        if (auto* missile = dynamic_cast<CEffectArrow*>(effect))
            missile->SetLook("whoosh.wav", CVector(1.0f, 0.5f, 0.0f), 4.0f, 0x2011, 1.5f);
        if (auto* tornado = dynamic_cast<CEffectTornado*>(effect))
            tornado->SetPathAtSpeed(CVector(), CVector(12.0f, 0.0f, 0.0f), 0.12f);
        seeds.Add(std::string(effect->GetClassName()) + "_116", Record(i, 116, *effect));
        seeds.Add(std::string(effect->GetClassName()) + "_66", Record(i, 66, *effect));
        effect->Release();
    }
    manager.Destroy();
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size < 3) return;
    CMemoryStream stream = fuzz::StreamOf(data + 3, size - 3);
    stream.SetVersion(data[1] | (data[2] << 8));
    CEffectManager manager;
    manager.Create();
    auto* effect = dynamic_cast<CEffect*>(manager.RegisterInstant(kClasses[data[0] % kClasses.size()], -1));
    effect->AddRef();
    effect->Read(stream);
    // What was read writes again.
    CMemoryStream out;
    effect->Write(out);
    effect->Release();
    manager.Destroy();
}
