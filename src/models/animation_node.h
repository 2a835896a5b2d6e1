#pragma once
// One bone of an animation system's skeleton: its place in the hierarchy, the
// figure it moves, its track, the bone offset from its parent blended for the
// body proportions, and the world pose the system computes for it (in the
// space of the object that owns the system).
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "core/quaternion.h"
#include "core/vector.h"

class CAnimationTrack;
class CFigure;
class CWorldObject;

class CAnimationNode : public CGameObject {
public:
    static constexpr int32_t kClassId = 33;

    // Names become "none" (no model); attached object, parent and track are
    // forgotten without being released; no children; zero position, identity
    // rotation, factors 0, zero bone offset.
    int Create() override;
    // Releases the attached object and the track, then as Create.
    void Destroy() override;
    const char* GetName() const override { return m_name.c_str(); }
    const char* GetClassName() const override { return "CAnimationNode"; }
    int32_t GetClassId() const override { return kClassId; }

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetNodeName() const { return m_name; }
    // Empty for a root.
    const std::string& GetParentName() const { return m_parentName; }
    void SetParentName(const std::string& name) { m_parentName = name; }
    // The model whose files the node's bone and tracks are read from.
    const std::string& GetModelName() const { return m_modelName; }
    void SetModelName(const std::string& name) { m_modelName = name; }

    CAnimationNode* GetParent() const { return m_parent; }
    const std::vector<CAnimationNode*>& GetChildren() const { return m_children; }
    // Appends the child and makes this node its parent.
    void AddChild(CAnimationNode* child);

    // Holds the object (one reference) and moves it to the node's pose; the
    // object held before is released. Figures also take the track's vertex
    // offsets whenever the pose is pushed.
    void Attach(CWorldObject* object);
    // Lets the attached object go (released).
    void Detach();
    CWorldObject* GetAttached() const { return m_attached; }
    // Gives the attached object the node's world pose as its placement in
    // the owner (local position and orientation) and, when it is a figure
    // and the node has a track, the track's vertex offsets.
    void PushPose() const;

    // The node's track, made through the node's manager on first need and
    // held by the node; null when the node has no manager to make one.
    CAnimationTrack* EnsureTrack();
    CAnimationTrack* GetTrack() const { return m_track; }

    const CVector& GetBoneOffset() const { return m_boneOffset; }
    void SetBoneOffset(const CVector& offset) { m_boneOffset = offset; }
    void SetFactors(float f1, float f2, float f3) {
        m_factors[0] = f1;
        m_factors[1] = f2;
        m_factors[2] = f3;
    }
    float GetFactor(int i) const { return m_factors[i]; }

    CVector& WorldPosition() { return m_worldPosition; }
    const CVector& WorldPosition() const { return m_worldPosition; }
    CQuaternion& WorldRotation() { return m_worldRotation; }
    const CQuaternion& WorldRotation() const { return m_worldRotation; }

private:
    void Reset();

    std::string m_name = "none";
    std::string m_parentName = "none";
    std::string m_modelName;
    CAnimationNode* m_parent = nullptr;
    std::vector<CAnimationNode*> m_children;
    CWorldObject* m_attached = nullptr;
    // The attached object when it is a figure, for the vertex offsets.
    CFigure* m_attachedFigure = nullptr;
    CAnimationTrack* m_track = nullptr;
    CVector m_boneOffset;
    float m_factors[3] = {};
    CVector m_worldPosition;
    CQuaternion m_worldRotation;
};
