/*
 * Keeps the torch's fire parameters and moves them to and from a stream. The setters here only
 * store, and the client's overrides call them first. Read fills the fields directly without
 * calling a setter, so it makes no particle, light or sound by itself.
 */
#include "world/torch_object_specific.h"

#include <cmath>

#include "net/stream_vectors.h"

int CTorchObjectSpecific::Create() {
    // The owner is left alone here, so one set before Create stays.
    m_particleType = 0;
    m_soundName.clear();
    m_particleScale = 1.0f;
    m_lightRadius = 10.0f;
    for (float& c : m_lightColour) c = 1.0f;
    m_particleOffset = CVector();
    m_lightOffset = CVector();
    return 1;
}

void CTorchObjectSpecific::Destroy() {
    m_owner = nullptr;
    m_soundName.clear();
}

void CTorchObjectSpecific::SetParticle(int32_t type, const CVector& offset, float scale) {
    m_particleType = type;
    m_particleOffset = offset;
    m_particleScale = scale;
}

void CTorchObjectSpecific::SetLight(const CVector& offset, float radius, const float (&colour)[4]) {
    m_lightOffset = offset;
    m_lightRadius = radius;
    for (int i = 0; i < 4; ++i) m_lightColour[i] = colour[i];
}

void CTorchObjectSpecific::Write(CStream& stream) {
    // The order of the fields is the stream's format and has to match Read exactly.
    stream.WriteInt32(m_particleType);
    stream.WriteSz(m_soundName);
    stream.WriteFloat(m_particleScale);
    stream.WriteFloat(m_lightRadius);
    for (float c : m_lightColour) stream.WriteFloat(c);
    WriteVector(stream, m_particleOffset);
    WriteVector(stream, m_lightOffset);
}

void CTorchObjectSpecific::Read(CStream& stream) {
    // Everything goes into locals first, so that a refused form leaves no field half changed.
    const int32_t type = stream.ReadInt32();
    std::string sound;
    if (!stream.ReadSz(sound, kMaxSoundName)) {
        stream.SetGood(false);
        return;
    }
    const float scale = stream.ReadFloat();
    const float radius = stream.ReadFloat();
    float colour[4];
    for (float& c : colour) c = stream.ReadFloat();
    const CVector particleOffset = ReadVector(stream);
    const CVector lightOffset = ReadVector(stream);
    // One NaN or infinity among the twelve floats refuses the whole form. The particle type is not
    // checked here; the client's SetParticle makes nothing for an unknown one.
    bool finite = std::isfinite(scale) && std::isfinite(radius);
    for (float v : {colour[0], colour[1], colour[2], colour[3], particleOffset.x, particleOffset.y, particleOffset.z,
                    lightOffset.x, lightOffset.y, lightOffset.z})
        finite = finite && std::isfinite(v);
    if (!stream.IsGood() || !finite) {
        stream.SetGood(false);
        return;
    }
    m_particleType = type;
    m_soundName = std::move(sound);
    m_particleScale = scale;
    m_lightRadius = radius;
    for (int i = 0; i < 4; ++i) m_lightColour[i] = colour[i];
    m_particleOffset = particleOffset;
    m_lightOffset = lightOffset;
}
