#include "models/animation_track.h"

#include <algorithm>
#include <cmath>

void CAnimationTrack::Reset() {
    m_entry = nullptr;
    m_keys = STrackImage();
    m_vertexOffsets.SetSize(0);
    m_position = CVector();
    m_rotation = CQuaternion();
    m_time = 0.0f;
}

bool CAnimationTrack::Load(const uint8_t* image, int32_t size) {
    STrackImage keys;
    if (!ReadTrackImage(image, size, keys)) return false;
    Load(keys);
    return true;
}

void CAnimationTrack::Load(const STrackImage& keys) {
    m_keys = keys;
    m_vertexOffsets.SetSize(keys.vertexCount);
    // New offsets start at zero until a frame is evaluated.
    std::fill(m_vertexOffsets.begin(), m_vertexOffsets.end(), CVector());
}

void CAnimationTrack::SetTime(float t) {
    // Frame d and the fraction u towards frame d + 1 (d toward zero). A time
    // a whole frame or more before the start, or not a number, takes frame 0:
    // there is no key before it.
    float d = std::trunc(t);
    float u = t - d;
    if (!(d >= 0.0f)) {
        d = 0.0f;
        u = 0.0f;
    }
    // Whether frame d + 1 is among `count` keys, decided before any integer
    // conversion so that huge times hold the last key.
    const auto within = [d](int32_t count) { return d + 1.0f < static_cast<float>(count); };
    const auto frame = static_cast<int32_t>(std::min(d, 2147483520.0f));

    const STrackImage& k = m_keys;
    if (within(k.positionCount)) {
        const CVector a = k.Position(frame);
        m_position = a + (k.Position(frame + 1) - a) * u;
    } else {
        m_position = k.positionCount > 0 ? k.Position(k.positionCount - 1) : CVector();
    }

    if (within(k.rotationCount))
        m_rotation = CQuaternion::Slerp(u, k.Rotation(frame), k.Rotation(frame + 1));
    else
        m_rotation = k.rotationCount > 0 ? k.Rotation(k.rotationCount - 1) : CQuaternion();

    // Without frames the offsets stay as they were.
    const int32_t v = std::min(k.vertexCount, m_vertexOffsets.GetSize());
    if (within(k.frameCount)) {
        for (int32_t i = 0; i < v; ++i) {
            const CVector a = k.Offset(frame, i);
            m_vertexOffsets[i] = a + (k.Offset(frame + 1, i) - a) * u;
        }
    } else if (k.frameCount > 0) {
        for (int32_t i = 0; i < v; ++i) m_vertexOffsets[i] = k.Offset(k.frameCount - 1, i);
    }
    m_time = t;
}
