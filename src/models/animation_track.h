#pragma once
// The key data of one skeleton node in the animation now playing: one
// rotation, one position and one set of vertex offsets per frame, read in
// place from a track image of the model's archives, and the pose evaluated
// from them at a time in frames.
#include <cstdint>

#include "core/aligned_array.h"
#include "core/game_object.h"
#include "core/quaternion.h"
#include "core/vector.h"
#include "models/model_files.h"

class CAnimationNode;
class IAnimationEntry;

class CAnimationTrack : public CGameObject {
public:
    static constexpr int32_t kClassId = 34;

    // Create and Destroy both reset the track.
    int Create() override {
        Reset();
        return 1;
    }
    void Destroy() override { Reset(); }
    const char* GetClassName() const override { return "CAnimationTrack"; }
    int32_t GetClassId() const override { return kClassId; }

    // No entry, no keys, no vertex offsets, zero position, identity rotation,
    // time 0. The node stays.
    void Reset();

    // Takes the track image in place: the image must stay loaded while the
    // track points into it. The vertex offsets are sized to the image's
    // count. False, with the track unchanged, for an image that does not fit
    // its counts.
    bool Load(const uint8_t* image, int32_t size);
    // The same with an image already read (its pointers must stay valid).
    void Load(const STrackImage& keys);

    // Evaluates the pose at time t (in frames): position and vertex offsets
    // interpolated linearly, the rotation spherically, between the keys of
    // the frames around t; past the last key the last one holds.
    void SetTime(float t);

    const IAnimationEntry* GetEntry() const { return m_entry; }
    void SetEntry(const IAnimationEntry* entry) { m_entry = entry; }
    CAnimationNode* GetNode() const { return m_node; }
    void SetNode(CAnimationNode* node) { m_node = node; }

    int32_t GetRotationKeyCount() const { return m_keys.rotationCount; }
    int32_t GetPositionKeyCount() const { return m_keys.positionCount; }
    int32_t GetFrameCount() const { return m_keys.frameCount; }
    float GetTime() const { return m_time; }
    const CVector& GetPosition() const { return m_position; }
    const CQuaternion& GetRotation() const { return m_rotation; }
    const CAlignedArray<CVector>& GetVertexOffsets() const { return m_vertexOffsets; }

private:
    const IAnimationEntry* m_entry = nullptr;
    CAnimationNode* m_node = nullptr;
    STrackImage m_keys;
    float m_time = 0.0f;
    CVector m_position;
    CQuaternion m_rotation;
    CAlignedArray<CVector> m_vertexOffsets;
};
