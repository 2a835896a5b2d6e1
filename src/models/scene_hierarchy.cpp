/*
 * Turns scene objects, which name or number their parents, into linked hierarchies with poses.
 * ResolveNodesAMF links by name, moves meshes into object space, and builds a skeleton whose nodes
 * first receive the scene's absolute keys; BakeFrame then rewrites these frame by frame relative
 * to the parent. ResolveNodes3DS links by index and order and composes the poses without a
 * skeleton, and BakeChildFrames extends the frame records by one frame per call. Child links are
 * pointers into the object list, so the list must not grow or be reordered while they are in use.
 */
#include "models/scene_hierarchy.h"

#include <cmath>

#include "core/errors.h"
#include "models/fake_figure.h"

namespace {

// The step from one baked rotation to the next (or a relative turn) as an
// axis and an angle; a turn too small to give an axis is no turn about x.
void ToAxisAngle(const CQuaternion& r, CVector& axis, float& angle) {
    // Rounding can leave w slightly beyond 1, for which acos gives no number.
    float w = std::fmax(-1.0f, std::fmin(1.0f, r.w));
    CVector v = r.Vec();
    // The vector part is the axis times the sine of half the angle, so this limit drops turns
    // below about 0.0002 radians, whose direction would be mostly rounding noise.
    if (v.LengthSquared() > 1e-8f) {
        axis = v.Normalized();
        angle = 2.0f * std::acos(w);
    } else {
        axis = CVector{1.0f, 0.0f, 0.0f};
        angle = 0.0f;
    }
}

// Without a rotation key at frame 0 the object keeps the initial orientation it came with.
void SetInitialRotation(CSceneObject& object) {
    if (!object.rotationKeys.empty() && object.rotationKeys[0].frame == 0) {
        const CRotationKey& key = object.rotationKeys[0];
        object.initialAxis = key.axis;
        object.initialAngle = key.angle;
        // A zero axis gives no direction to turn about, so the orientation is left alone while the
        // axis and angle are still stored.
        if (!(key.axis == CVector{}))
            object.initialOrientation = CQuaternion::FromAxisAngle(key.axis, key.angle);
    }
}

void SetInitialPose(CSceneObject& object, int32_t lastFrame) {
    if (object.positionKeys.empty() || object.positionKeys[0].frame != 0)
        ReportFatalError("ResolveNodesAMF.\n This version requires start from position 0 !\n");
    // Baking reads one key of each kind per frame.
    size_t needed = static_cast<size_t>(lastFrame < 0 ? 0 : lastFrame + 1);
    // Baking uses the frame number as an index into the keys: a last frame of 29 needs 30 of each
    // kind. BakeFrame passes over a node that lacks a key, so the shortage is reported here.
    if (object.positionKeys.size() < needed || object.rotationKeys.size() < needed)
        ReportFatalError("ResolveNodesAMF.\n Object \"%s\" has fewer keys than the scene has frames.\n",
                         object.name.c_str());
    object.initialPosition = object.positionKeys[0].position;
    SetInitialRotation(object);
}

// Links the objects after the one at `index` whose parent index exceeds its
// own as its children, each with its subtree (depth first, kept on a path
// rather than the call stack: a chain can be as long as the scene); answers
// the index after them.
size_t LinkByIndex(CSceneObjectList& objects, size_t index) {
    // The parent index acts as a depth. For the indices -1, 0, 1, 0 the second object becomes a
    // child of the first and the third a child of the second; the fourth takes the third and
    // second off the path and becomes another child of the first.
    std::vector<size_t> path{index};
    size_t next = index + 1;
    for (; next < objects.size(); ++next) {
        while (!path.empty() && objects[next].parentIndex <= objects[path.back()].parentIndex) path.pop_back();
        // An object no deeper than the starting one begins a tree of its own. The answer is at
        // least index + 1, so the caller's loop moves on.
        if (path.empty()) break;
        CSceneObject& parent = objects[path.back()];
        CSceneObject& child = objects[next];
        parent.children.push_back(&child);
        // The parent's pose must already be composed with its own ancestors, which holds because
        // parents are visited before their children. The position is composed before the
        // orientation, but both use the parent's values alone.
        child.initialPosition =
            parent.initialPosition + parent.initialOrientation.Conjugate().Rotate(child.initialPosition);
        child.initialOrientation = CQuaternion::Product(parent.initialOrientation, child.initialOrientation);
        path.push_back(next);
    }
    return next;
}

// Every object's frame records (scenes with meshes only): as many as the last
// frame index, record 0 the initial pose, the key cursors at the start.
void SetFrameRecords(const CFakeFigureList& meshes, CSceneObjectList& objects, int32_t lastFrame) {
    if (meshes.empty()) return;
    for (CSceneObject& object : objects) {
        object.frameRecords.assign(static_cast<size_t>(lastFrame > 0 ? lastFrame : 0), SSceneFrame{});
        if (!object.frameRecords.empty()) {
            object.frameRecords[0].position = object.initialPosition;
            object.frameRecords[0].rotation = object.initialOrientation;
        }
        object.positionCursor = 0;
        object.rotationCursor = 0;
    }
}

// The work pose of the object and its subtree. Every object is reached at
// most once: a scene whose parent names loop (possible with repeated names)
// would otherwise never end.
void SetWorkPose(CSceneObject& object, size_t& reached, size_t limit) {
    // The counter is shared by the whole walk: with 3 objects, a fourth visit proves that one was
    // reached twice.
    if (++reached > limit)
        ReportFatalError("ResolveNodesAMF.\n Object \"%s\" is linked twice in hierarchy.\n", object.name.c_str());
    // BuildBoneNode takes its start pose from this copy, so it must be made before ResolveNodesAMF
    // conjugates the initial orientation of objects with meshes.
    object.currentOrientation = object.initialOrientation;
    object.currentPosition = object.initialPosition;
    for (CSceneObject* child : object.children) SetWorkPose(*child, reached, limit);
}

// Morph positions of frame n between two keys.
void Blend(const CMorphKey& from, const CMorphKey& to, float t, std::vector<CVector>& out) {
    size_t count = out.size();
    for (size_t v = 0; v < count; ++v) {
        CVector a = v < from.positions.size() ? from.positions[v] : CVector{};
        CVector b = v < to.positions.size() ? to.positions[v] : CVector{};
        out[v] = a + (b - a) * t;
    }
}

void Copy(const CMorphKey& key, std::vector<CVector>& out) {
    for (size_t v = 0; v < out.size(); ++v) out[v] = v < key.positions.size() ? key.positions[v] : CVector{};
}

// Makes one change per rotation key. Here k is the next morph key not yet reached and reachedFrame
// the frame of the one before it. With keys at frames 0 and 4, frames 1, 2 and 3 blend at 0.25,
// 0.5 and 0.75, frame 4 copies the second key and later frames repeat it. Frames before the first
// key hold the first key. There must be at least one morph key, as the last branch reads the final
// one.
void BuildVertexChanges(CBoneNode& node, const CSceneObject& object, size_t vertexCount) {
    const auto& keys = object.morphKeys;
    int32_t frames = static_cast<int32_t>(object.rotationKeys.size());
    size_t k = 0;
    int32_t reachedFrame = 0;
    for (int32_t n = 0; n < frames; ++n) {
        SVertexChange change;
        change.startFrame = n;
        change.endFrame = n + 1;
        change.offsets.resize(vertexCount);
        if (k < keys.size() && n < keys[k].frame) {
            if (k == 0) Copy(keys[0], change.offsets);
            else {
                float t = static_cast<float>(n - reachedFrame) / static_cast<float>(keys[k].frame - reachedFrame);
                Blend(keys[k - 1], keys[k], t, change.offsets);
            }
        } else if (k < keys.size()) {
            reachedFrame = keys[k].frame;
            ++k;
            // A next key on the same or an earlier frame would make the divisor zero or negative,
            // so the reached key is copied instead.
            if (k < keys.size() && keys[k].frame > reachedFrame) {
                float t = static_cast<float>(n - reachedFrame) / static_cast<float>(keys[k].frame - reachedFrame);
                Blend(keys[k - 1], keys[k], t, change.offsets);
            } else {
                Copy(keys[k - 1], change.offsets);
            }
        } else {
            Copy(keys.back(), change.offsets);
        }
        node.VertexChanges().push_back(std::move(change));
    }
}

}  // namespace

// Rebuilds the child lists from the parent names, comparing each object with all others, and
// answers the index of the last object without a parent name, or -1. Objects that do not hang
// below it get no work pose here and no bone node later.
int32_t FindTopLevelObject(CSceneObjectList& objects) {
    int32_t top = -1;
    for (size_t i = 0; i < objects.size(); ++i) {
        objects[i].children.clear();
        for (size_t k = 0; k < objects.size(); ++k)
            if (k != i && objects[k].parentName == objects[i].name) objects[i].children.push_back(&objects[k]);
        if (objects[i].parentName.empty()) top = static_cast<int32_t>(i);
    }
    if (top < 0) return -1;
    size_t reached = 0;
    SetWorkPose(objects[static_cast<size_t>(top)], reached, objects.size());
    return top;
}

// Makes the node and, through recursion, its whole subtree. Keys and start poses go in as the
// scene gives them; BakeFrame makes them relative afterwards.
void BuildBoneNode(CBoneSkeleton& skeleton, CBoneNode& node, const CSceneObject& object, int32_t lastFrame) {
    node.SetName(object.name);
    node.SetFrames(lastFrame);
    size_t vertexCount = object.morphKeys.empty() ? 0 : object.morphKeys[0].positions.size();
    node.BaseOffsets().assign(vertexCount, CVector{});
    node.CurrentOffsets().assign(vertexCount, CVector{});

    auto& positions = node.PositionKeys();
    positions.clear();
    for (size_t i = 0; i < object.positionKeys.size(); ++i) {
        SPositionKey key;
        key.startFrame = object.positionKeys[i].frame;
        key.endFrame = key.startFrame + 1;
        key.position = object.positionKeys[i].position;
        // Positions of 2 and then 5 along an axis give a movement of 3. The last key has no
        // successor and keeps its default movement.
        if (i + 1 < object.positionKeys.size()) key.movement = object.positionKeys[i + 1].position - key.position;
        positions.push_back(key);
    }
    auto& rotations = node.RotationKeys();
    rotations.clear();
    for (const CRotationKey& scene : object.rotationKeys) {
        SRotationKey key;
        key.startFrame = scene.frame;
        key.endFrame = key.startFrame + 1;
        // For now these hold the scene's whole rotation at this frame. BakeFrame reads them as
        // such and later overwrites them with the step to the next frame.
        key.axis = scene.axis;
        key.angle = scene.angle;
        rotations.push_back(key);
    }
    node.FrameSteps().assign(object.scaleVectors.size(), CVector{});
    node.VertexChanges().clear();
    if (!object.morphKeys.empty()) BuildVertexChanges(node, object, vertexCount);

    node.SetStartRotation(object.currentOrientation);
    node.SetStartPosition(object.currentPosition);
    for (const CSceneObject* child : object.children) {
        CBoneNode* made = skeleton.AddChildNode(&node, child->name);
        BuildBoneNode(skeleton, *made, *child, lastFrame);
    }
    // Nothing in the baking applies a pivot, so an object that has one is refused.
    if (!(object.pivot == CVector{}))
        ReportFatalError("node %s have NONULL pivot\nx = %g\ty = %g\tz = %g\n", object.name.c_str(),
                         static_cast<double>(object.pivot.x), static_cast<double>(object.pivot.y),
                         static_cast<double>(object.pivot.z));
}

// Children are baked before their parent because they need its absolute start pose, position and
// rotation, which the parent's own turn may make relative. For the same reason frames must run
// upwards from 0, once each: frame a overwrites the axis and angle of key a - 1, which frame a - 1
// has already used.
void BakeFrame(CBoneNode* parent, CBoneNode& node, int32_t a) {
    for (int32_t i = 0; i < node.GetChildCount(); ++i) BakeFrame(&node, *node.GetChild(i), a);
    auto& keys = node.RotationKeys();
    auto& positions = node.PositionKeys();
    size_t at = static_cast<size_t>(a);
    if (at >= keys.size() || at >= positions.size()) return;
    if (parent) {
        if (a == 0) {
            // The offset is stored twice: turned into the parent's space as the bone offset, and
            // unturned as the start position. It is taken first, since the start position is
            // replaced just below.
            CVector offset = node.GetStartPosition() - parent->GetStartPosition();
            node.SetBoneOffset(parent->GetStartRotation().Conjugate().Rotate(offset));
            node.SetStartPosition(offset);
            node.SetStartRotation(CQuaternion::Product(parent->GetStartRotation().Conjugate(), node.GetStartRotation()));
        }
        const auto& parentKeys = parent->RotationKeys();
        const auto& parentPositions = parent->PositionKeys();
        if (at < parentPositions.size()) positions[at].position -= parentPositions[at].position;
        CQuaternion qn = CQuaternion::FromAxisAngle(keys[at].axis, keys[at].angle);
        CQuaternion qm = at < parentKeys.size() ? CQuaternion::FromAxisAngle(parentKeys[at].axis, parentKeys[at].angle)
                                                : CQuaternion{};
        CVector axis;
        float angle = 0.0f;
        ToAxisAngle(CQuaternion::Product(qm.Conjugate(), qn), axis, angle);
        // The stored rotation runs the opposite way to the relative turn: a parent at 30 degrees
        // and a child at 90 about the same axis differ by 60, which is stored as -60. A root is
        // negated likewise, without a parent to take off.
        keys[at].rotation = CQuaternion::FromAxisAngle(axis, -angle);
    } else {
        keys[at].rotation = CQuaternion::FromAxisAngle(keys[at].axis, -keys[at].angle);
    }
    if (a >= 1) {
        CQuaternion step = CQuaternion::Product(keys[at - 1].rotation.Conjugate(), keys[at].rotation);
        // A quaternion and its negative are the same rotation, but ToAxisAngle reads a negative w
        // as the long way round: w = -0.966 would give 330 degrees, its negative gives 30 about
        // the opposite axis.
        if (step.w < 0.0f) step = CQuaternion{-step.w, -step.x, -step.y, -step.z};
        ToAxisAngle(step, keys[at - 1].axis, keys[at - 1].angle);
    }
}

void BuildSkeleton(CBoneSkeleton& skeleton, const CSceneObject& top, int32_t lastFrame) {
    skeleton.RemoveNodes();
    CBoneNode* root = skeleton.AddChildNode(nullptr, top.name);
    BuildBoneNode(skeleton, *root, top, lastFrame);
    // The whole tree has to exist before the first frame is baked, since BakeFrame walks the child
    // links.
    for (int32_t a = 0; a <= lastFrame; ++a) BakeFrame(nullptr, *root, a);
}

int ResolveNodesAMF(CFakeFigureList& meshes, CSceneObjectList& objects, int32_t lastFrame, CBoneSkeleton& skeleton) {
    for (CSceneObject& object : objects) SetInitialPose(object, lastFrame);
    int32_t top = FindTopLevelObject(objects);
    if (top < 0) {
        ReportFatalError("Can't find top-level object in hierarchy\n");
    }
    for (auto& mesh : meshes) {
        for (CSceneObject& object : objects) {
            if (object.name != mesh->name) continue;
            // Takes the mesh from scene space into the object's own: with the object at x = 3 and
            // unturned, a vertex at x = 5 moves to x = 2. The first object bearing the mesh's name
            // is used.
            CQuaternion q = object.initialOrientation;
            for (int32_t v = 0; v < mesh->positions.GetSize(); ++v)
                mesh->positions[v] = q.Rotate(mesh->positions[v] - object.initialPosition);
            object.initialOrientation = q.Conjugate();
            break;
        }
    }
    BuildSkeleton(skeleton, objects[static_cast<size_t>(top)], lastFrame);
    // Record 0 copies the initial orientation, so objects with a mesh get the conjugated one set
    // in the loop above.
    SetFrameRecords(meshes, objects, lastFrame);
    return 1;
}

// Unlike the AMF path this accepts objects without a key at frame 0, which keep the pose they came
// with. The initial poses are set before the linking because LinkByIndex composes them down the
// tree. The first object must be a root, with parent index -1, or the answer is 0.
int ResolveNodes3DS(CFakeFigureList& meshes, CSceneObjectList& objects, int32_t lastFrame) {
    for (CSceneObject& object : objects) {
        if (!object.positionKeys.empty() && object.positionKeys[0].frame == 0)
            object.initialPosition = object.positionKeys[0].position;
        SetInitialRotation(object);
    }
    if (objects.empty() || objects[0].parentIndex != -1) return 0;
    for (CSceneObject& object : objects) object.children.clear();
    size_t next = 0;
    while (next < objects.size()) next = LinkByIndex(objects, next);
    SetFrameRecords(meshes, objects, lastFrame);
    return 1;
}

// Derives record a + 1 of each descendant from record a. The object's own record a + 1 must be
// there already; a child's is written before the recursion, so its children find it.
void BakeChildFrames(CSceneObject& object, int32_t a) {
    size_t at = static_cast<size_t>(a);
    for (CSceneObject* child : object.children) {
        child->StepKeys(&object, a + 1);
        // With a = -1 the keys are stepped to frame 0 and no record is written; the sign is tested
        // first because the index has wrapped by then.
        if (a >= 0 && at + 1 < child->frameRecords.size() && at + 1 < object.frameRecords.size()) {
            SSceneFrame& to = child->frameRecords[at + 1];
            const SSceneFrame& from = child->frameRecords[at];
            CVector offset = from.position - object.frameRecords[at].position;
            // The old offset from the parent is turned with the parent, then the child's own
            // movement is added. If an unturned parent goes from 10 to 12 while its child stands
            // at 15 and moves by 1, the child arrives at 12 + 1 + 5 = 18.
            to.position =
                object.frameRecords[at + 1].position + child->velocityCopy + object.accumulatedRotation.Rotate(offset);
            to.rotation = CQuaternion::Product(child->accumulatedRotation, from.rotation);
        }
        BakeChildFrames(*child, a);
    }
}
