#pragma once
// Readers of the model files that give an object its skeleton and motion:
// bone records, track images, skeleton links and skeleton files, the bounds at
// the head of a figure file, and the older per-node animation file.
//
// Every reader takes the file as a byte image with its size, checks each count
// against the bytes that are there and refuses (answers false) a file that
// does not fit, without reading past its end. Integers are 32-bit and floats
// 32-bit IEEE, little-endian; quaternions are stored w, x, y, z.
#include <cstdint>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"

struct CBoundingVolume;

// Bone records: the offset of a node from its parent for several builds.
constexpr int32_t kSixPointBoneSize = 72;
constexpr int32_t kEightCornerBoneSize = 96;

// Blends a bone record for the factors: 72 bytes as six points, 96 bytes as
// eight corners. False for any other size (the importer's 12-byte form
// included).
bool BlendBoneRecord(const uint8_t* data, int32_t size, float f1, float f2, float f3, CVector& offset);
// The older bone nodes know only the six-point form: false for any other size.
bool BlendSixPointBone(const uint8_t* data, int32_t size, float f1, float f2, float f3, CVector& offset);

// A track image: the motion of one node in one animation, one key per frame.
// The view points into the image, which must outlive it; keys are read with
// the accessors (the image need not be aligned).
struct STrackImage {
    int32_t rotationCount = 0;
    const uint8_t* rotations = nullptr;  // null when rotationCount is 0
    int32_t positionCount = 0;
    const uint8_t* positions = nullptr;  // null when positionCount is 0
    int32_t frameCount = 0;
    int32_t vertexCount = 0;
    const uint8_t* frames = nullptr;     // frameCount x vertexCount vectors
    // Bytes the image takes.
    int32_t size = 0;

    CQuaternion Rotation(int32_t i) const;
    CVector Position(int32_t i) const;
    // The start of frame f's vertexCount offsets.
    const uint8_t* Frame(int32_t f) const;
    CVector Offset(int32_t f, int32_t i) const;
};

// A figure's positions are indexed by 16 bits: no track moves more vertices.
constexpr int32_t kMaxTrackVertices = 65536;

// False for an image that does not fit its counts, and for one claiming more
// vertex offsets per frame than a figure has positions (with no frames such
// a claim takes no bytes, but whoever plays the track sizes its offsets by
// it).
bool ReadTrackImage(const uint8_t* data, int32_t size, STrackImage& track);

// A (node name, parent name) pair of a skeleton link file or a skeleton file.
// An empty parent name marks a root.
struct SNamePair {
    std::string name;
    std::string parent;
};

// int32 count N, then N pairs of strings (int32 length L and L bytes; a zero
// byte among them ends the text). The pairs replace the contents of `pairs`.
bool ReadNamePairs(const uint8_t* data, int32_t size, std::vector<SNamePair>& pairs);

// The bounds at the head of a figure file, blended for the factors: centre and
// radius (flag bit 0), box minimum and maximum as offsets (flag bit 1). Only
// the head needs to be present.
bool ReadFigureBounds(const uint8_t* data, int32_t size, float f1, float f2, float f3, CBoundingVolume& volume);

// The older per-node animation file (".ani").
struct SRotationKey {
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    CQuaternion rotation;
    // The rotation added over one frame.
    CVector axis;
    float angle = 0.0f;
};

struct SPositionKey {
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    CVector position;
    // The movement over one frame.
    CVector movement;
};

struct SVertexChange {
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    // Added to the current offsets when the frame is reached.
    std::vector<CVector> offsets;
};

struct SNodeAnimation {
    CQuaternion startRotation;
    CVector startPosition;
    std::vector<CVector> baseOffsets;
    int32_t frames = 0;
    std::vector<SRotationKey> rotationKeys;
    std::vector<SPositionKey> positionKeys;
    std::vector<SVertexChange> vertexChanges;
};

constexpr int32_t kRotationKeySize = 40;
constexpr int32_t kPositionKeySize = 32;

// Replaces `node` with the file's contents; false (node unchanged) when the
// file does not fit its counts.
bool ReadNodeAnimation(const uint8_t* data, int32_t size, SNodeAnimation& node);
