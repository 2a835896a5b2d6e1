#pragma once
// First-generation skeletons: a tree of bone nodes, each carrying its whole
// animation as key lists in frames (the ".ani" node file), held by a
// skeleton. The model importer builds its models in this form and shows an
// imported unit in its rest pose through it.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"
#include "models/model_files.h"

class CBoneSkeleton;
class CFigure;
class CGameObject;
class CStream;
class CWorldObject;

class CBoneNode {
public:
    CBoneNode() = default;
    // Lowers the attached object's count without releasing it and deletes the
    // subtree.
    ~CBoneNode();
    CBoneNode(const CBoneNode&) = delete;
    CBoneNode& operator=(const CBoneNode&) = delete;

    // Reads a node file: start pose, base offsets (also the current ones),
    // frame count and the key lists. False, with the node unchanged, for a
    // file that does not fit its counts.
    bool Load(const uint8_t* data, int32_t size);
    // A node without position keys gets one (frames 0 to 1, zero position,
    // no movement), one without rotation keys gets one (frames 0 to 1, the
    // identity, axis (1, 0, 0), angle 0).
    void ResetKeys();
    // Stores the factors and the six-point blend of a 72-byte bone record as
    // the bone offset; false (offset and factors unchanged) for any other
    // size.
    bool BlendBone(const uint8_t* record, int32_t size, float f1, float f2, float f3);

    // The rest pose from the first rotation key and the bone offset, on top of
    // the parent's world pose; the current offsets become the base ones and
    // the key cursors 0.
    void ComputeRestPose();
    // The rest pose of the node and then of its subtree, parents first,
    // moving the attached objects.
    void ComputeRestPoseTree();
    // Every node of the subtree takes the first object of the list that bears
    // its name and moves it to its pose; nodes without one keep what they
    // had.
    void AttachByName(const std::vector<CWorldObject*>& objects);

    // Appends a child (the node takes it over) and makes this node its
    // parent; answers the child.
    CBoneNode* AddChild(std::unique_ptr<CBoneNode> child);

    // Key records through a stream, field by field in file order (the node
    // file's layout). Reads answer false on a short or impossible record.
    static void WriteKey(CStream& stream, const SRotationKey& key);
    static void WriteKey(CStream& stream, const SPositionKey& key);
    static void WriteKey(CStream& stream, const SVertexChange& key);
    static bool ReadKey(CStream& stream, SRotationKey& key);
    static bool ReadKey(CStream& stream, SPositionKey& key);
    static bool ReadKey(CStream& stream, SVertexChange& key);

    CBoneSkeleton* GetSkeleton() const { return m_skeleton; }
    void SetSkeleton(CBoneSkeleton* skeleton) { m_skeleton = skeleton; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetParentName() const { return m_parentName; }
    void SetParentName(const std::string& name) { m_parentName = name; }
    // The folder or model prefix of the node's files.
    const std::string& GetPrefix() const { return m_prefix; }
    void SetPrefix(const std::string& prefix) { m_prefix = prefix; }
    // The animation the keys belong to; empty for none.
    const std::string& GetAnimation() const { return m_animation; }
    void SetAnimation(const std::string& name) { m_animation = name; }

    CBoneNode* GetParent() const { return m_parent; }
    int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
    CBoneNode* GetChild(int32_t i) const { return m_children[static_cast<size_t>(i)].get(); }
    CWorldObject* GetAttached() const { return m_attached; }

    int32_t GetFrames() const { return m_frames; }
    double GetFrameFraction() const { return m_frameFraction; }
    const std::vector<SRotationKey>& GetRotationKeys() const { return m_rotationKeys; }
    const std::vector<SPositionKey>& GetPositionKeys() const { return m_positionKeys; }
    const std::vector<SVertexChange>& GetVertexChanges() const { return m_vertexChanges; }
    int32_t GetRotationCursor() const { return m_rotationCursor; }
    int32_t GetPositionCursor() const { return m_positionCursor; }
    int32_t GetFrameStepCursor() const { return m_frameStepCursor; }
    int32_t GetVertexChangeCursor() const { return m_vertexChangeCursor; }
    const CQuaternion& GetStartRotation() const { return m_startRotation; }
    const CVector& GetStartPosition() const { return m_startPosition; }
    const std::vector<CVector>& GetBaseOffsets() const { return m_baseOffsets; }
    const std::vector<CVector>& GetCurrentOffsets() const { return m_currentOffsets; }
    const CQuaternion& GetWorldRotation() const { return m_worldRotation; }
    const CVector& GetWorldPosition() const { return m_worldPosition; }
    const CVector& GetBoneOffset() const { return m_boneOffset; }
    void SetBoneOffset(const CVector& offset) { m_boneOffset = offset; }
    // Filled by the importer when it bakes a scene into a node tree.
    void SetFrames(int32_t frames) { m_frames = frames; }
    std::vector<SRotationKey>& RotationKeys() { return m_rotationKeys; }
    std::vector<SPositionKey>& PositionKeys() { return m_positionKeys; }
    std::vector<SVertexChange>& VertexChanges() { return m_vertexChanges; }
    std::vector<CVector>& FrameSteps() { return m_frameSteps; }
    void SetStartRotation(const CQuaternion& q) { m_startRotation = q; }
    void SetStartPosition(const CVector& v) { m_startPosition = v; }
    std::vector<CVector>& BaseOffsets() { return m_baseOffsets; }
    std::vector<CVector>& CurrentOffsets() { return m_currentOffsets; }
    float GetFactor(int i) const { return m_factors[i]; }
    void SetFactors(float f1, float f2, float f3) {
        m_factors[0] = f1;
        m_factors[1] = f2;
        m_factors[2] = f3;
    }

private:
    // Holds the object (raising its count; the count of the one held before
    // is lowered again without releasing it).
    void Attach(CWorldObject* object);
    // The attached object takes the node's world pose and current offsets.
    void PushPose() const;

    CBoneSkeleton* m_skeleton = nullptr;
    std::string m_name;
    std::string m_parentName;
    std::string m_prefix;
    std::string m_animation;
    CBoneNode* m_parent = nullptr;
    std::vector<std::unique_ptr<CBoneNode>> m_children;
    CWorldObject* m_attached = nullptr;
    CFigure* m_attachedFigure = nullptr;
    double m_frameFraction = 0.0;
    int32_t m_frames = 0;
    std::vector<SRotationKey> m_rotationKeys;
    int32_t m_rotationCursor = -1;
    std::vector<SPositionKey> m_positionKeys;
    int32_t m_positionCursor = -1;
    int32_t m_frameStepCursor = -1;
    // One per scale key of an imported object (all zero): the steps between
    // frames that the importer leaves for later use.
    std::vector<CVector> m_frameSteps;
    std::vector<SVertexChange> m_vertexChanges;
    int32_t m_vertexChangeCursor = -1;
    CQuaternion m_worldRotation;
    CVector m_worldPosition;
    std::vector<CVector> m_currentOffsets;
    CQuaternion m_startRotation;
    CVector m_startPosition;
    std::vector<CVector> m_baseOffsets;
    CVector m_boneOffset;
    float m_factors[3] = {};
};

// The holder of a first-generation skeleton: the tree under its root and a
// flat list of every node in the order they were added.
class CBoneSkeleton {
public:
    CBoneSkeleton() = default;
    ~CBoneSkeleton() { Clear(); }
    CBoneSkeleton(const CBoneSkeleton&) = delete;
    CBoneSkeleton& operator=(const CBoneSkeleton&) = delete;

    // The object the skeleton animates (the importer's unit).
    void SetOwner(CGameObject* owner) { m_owner = owner; }
    CGameObject* GetOwner() const { return m_owner; }

    // Deletes every node; time 0.0, name "none", no animation names.
    // Answers 1.
    int Reset();
    // Deletes every node, forgets the owner and the animation names.
    void Clear();
    // Deletes every node; the rest stays.
    void RemoveNodes();
    // The rest pose of the whole tree; the time becomes 0.0.
    void ShowRestPose();
    // Every node takes the first object of the list bearing its name.
    // Answers 1.
    int AttachObjects(const std::vector<CWorldObject*>& objects);

    // A new node linked under the latest node added before it that bears the
    // parent name; the first node becomes the root. A node whose parent is
    // not among the earlier ones stays outside the tree but in the list.
    CBoneNode* AddNode(const std::string& name, const std::string& parent);
    // A new node of that name appended to the parent's children (the root
    // when there is no parent yet) and to the list.
    CBoneNode* AddChildNode(CBoneNode* parent, const std::string& name);

    CBoneNode* GetRoot() const { return m_root.get(); }
    const std::vector<CBoneNode*>& GetNodes() const { return m_nodes; }
    double GetTime() const { return m_time; }
    const std::string& GetName() const { return m_name; }
    std::vector<std::string>& AnimationNames() { return m_animationNames; }

private:
    CGameObject* m_owner = nullptr;
    std::vector<CBoneNode*> m_nodes;
    std::unique_ptr<CBoneNode> m_root;
    // Nodes whose parent was not among the earlier ones: outside the tree,
    // owned here so that they go with it.
    std::vector<std::unique_ptr<CBoneNode>> m_detached;
    // The latest node of each name (long skeleton files: adding a node does
    // not walk the list).
    std::unordered_map<std::string, CBoneNode*> m_latestOfName;
    double m_time = -1.0;
    std::string m_name;
    std::vector<std::string> m_animationNames;
};
