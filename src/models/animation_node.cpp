/*
 * Keeps a skeleton node's links, its references and the pose it hands on. The node holds one
 * reference each to its attached object and its track, while parent and children are plain
 * pointers. Attach places the object at once, and PushPose repeats this whenever the pose has
 * changed.
 */
#include "models/animation_node.h"

#include <utility>

#include "core/base_manager.h"
#include "core/world_object.h"
#include "models/animation_track.h"
#include "models/figure.h"
#include "models/figure_manager.h"

// Drops the pointers without releasing them, so Destroy must let go of the object and the track
// first.
void CAnimationNode::Reset() {
    m_name = "none";
    m_parentName = "none";
    m_attached = nullptr;
    m_attachedFigure = nullptr;
    m_parent = nullptr;
    m_track = nullptr;
    m_children.clear();
    m_worldPosition = CVector();
    m_worldRotation = CQuaternion();
    m_factors[0] = m_factors[1] = m_factors[2] = 0.0f;
    // A node taken from the pool must not keep the bone of the skeleton it
    // served before: a node without a bone record keeps its offset.
    m_modelName.clear();
    m_boneOffset = CVector();
}

int CAnimationNode::Create() {
    Reset();
    return 1;
}

void CAnimationNode::Destroy() {
    Detach();
    // The member is cleared before the release, so nothing reached from Release finds the old
    // track.
    if (CAnimationTrack* track = std::exchange(m_track, nullptr)) track->Release();
    Reset();
}

void CAnimationNode::AddChild(CAnimationNode* child) {
    m_children.push_back(child);
    child->m_parent = this;
}

void CAnimationNode::Attach(CWorldObject* object) {
    // Taken before the old one goes, so attaching the same object again
    // keeps it alive.
    object->AddRef();
    CWorldObject* previous = m_attached;
    m_attached = object;
    // Null for anything but a figure, which makes PushPose skip the vertex offsets.
    m_attachedFigure = dynamic_cast<CFigure*>(object);
    object->LocalPosition() = m_worldPosition;
    object->LocalOrientation() = m_worldRotation;
    if (previous) previous->Release();
}

void CAnimationNode::Detach() {
    m_attachedFigure = nullptr;
    if (CWorldObject* object = std::exchange(m_attached, nullptr)) object->Release();
}

void CAnimationNode::PushPose() const {
    if (!m_attached) return;
    m_attached->LocalPosition() = m_worldPosition;
    m_attached->LocalOrientation() = m_worldRotation;
    if (m_attachedFigure && m_track) {
        const CAlignedArray<CVector>& offsets = m_track->GetVertexOffsets();
        m_attachedFigure->SetVertexOffsets(offsets.GetData(), offsets.GetSize());
    }
}

// A failed attempt stores nothing, so a later call tries again.
CAnimationTrack* CAnimationNode::EnsureTrack() {
    if (m_track) return m_track;
    CBaseManager* manager = GetManager();
    if (!manager) return nullptr;
    auto* track = dynamic_cast<CAnimationTrack*>(manager->RegisterInstant(CFigureManager::kAnimationTrack, -1));
    if (!track) return nullptr;
    track->AddRef();
    track->SetNode(this);
    m_track = track;
    return track;
}
