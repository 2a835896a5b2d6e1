#pragma once
// The records of an imported scene, as the scene readers (".amf" and 3DS)
// deliver them to the model importer: one CSceneObject per object of the
// scene with its name, its parent, its pivot and its key tracks, the frame
// records the importer bakes, and the key step that advances an object
// through its tracks one frame at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"

class CFakeFigure;
class CFigure;
class CMaterial;

// Keys carry the frame number of the file (0 .. 65535) and a 32-bit extra
// value: zero from ".amf" files; the frame's high half and the spline flags
// from 3DS tracks.
struct CPositionKey {
    int32_t frame = 0;
    uint32_t extra = 0;
    CVector position;
};

struct CRotationKey {
    int32_t frame = 0;
    uint32_t extra = 0;
    // Radians about the axis.
    float angle = 0.0f;
    CVector axis;
};

// The positions of every vertex of the object's mesh at one frame.
struct CMorphKey {
    int32_t frame = 0;
    std::vector<CVector> positions;
};

// The faces of a mesh that use one material, named as in the scene's
// material list.
struct CMaterialGroup {
    std::string materialName;
    std::vector<uint32_t> faces;
};

// One baked frame of an object: 40 bytes of ten floats, the first three
// unused (0), then the position and the rotation (w, x, y, z).
struct SSceneFrame {
    float reserved[3] = {0.0f, 0.0f, 0.0f};
    CVector position;
    CQuaternion rotation;
};
static_assert(sizeof(SSceneFrame) == 40);

class CSceneObject {
public:
    // Advances the object by one frame f through its position and rotation
    // keys: the cursors move on when f reaches a key, the velocity (and its
    // copy) and the rotation rate come from the segment the key starts, the
    // step rotation turns by the rate about the segment's axis (the axis
    // turned by the object's own frame record f at a key, by the parent's
    // between keys), and the accumulated rotation is the step rotation on top
    // of the parent's accumulated rotation. A missing frame record counts as
    // no turn; an object without keys of a kind gets no velocity or no turn.
    void StepKeys(const CSceneObject* parent, int32_t f);

    // Keyframer node id and parent index (3DS scenes only; 0 otherwise).
    int16_t nodeId = 0;
    std::string name;
    // Empty for a top-level object.
    std::string parentName;
    int16_t parentIndex = 0;

    // Key stepping state.
    int32_t positionCursor = 0;
    int32_t rotationCursor = 0;
    CVector velocity;
    CVector velocityCopy;
    CQuaternion stepRotation;
    CQuaternion accumulatedRotation;
    float rotationRate = 0.0f;

    CVector pivot;
    // The initial pose, from the first keys (set by the importer's hierarchy
    // step).
    CVector initialAxis;
    float initialAngle = 0.0f;
    CVector initialPosition;
    CQuaternion initialOrientation;
    // The pose while frames are sampled.
    CVector currentPosition;
    CQuaternion currentOrientation;

    std::vector<CPositionKey> positionKeys;
    std::vector<CRotationKey> rotationKeys;
    std::vector<CMorphKey> morphKeys;
    // One per scale key, in file order.
    std::vector<CVector> scaleVectors;
    std::vector<SSceneFrame> frameRecords;
    // Linked by the importer's hierarchy step; they point into the same list.
    std::vector<CSceneObject*> children;
};

// The lists a scene reader fills. Elements of the object lists are made in
// place and never copied: figures and materials are game objects.
using CSceneObjectList = std::vector<CSceneObject>;
using CFakeFigureList = std::vector<std::unique_ptr<CFakeFigure>>;
using CFigureList = std::vector<std::unique_ptr<CFigure>>;
using CMaterialList = std::vector<std::unique_ptr<CMaterial>>;
