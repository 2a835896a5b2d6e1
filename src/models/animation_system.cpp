#include "models/animation_system.h"

#include <cmath>
#include <utility>

#include "core/errors.h"
#include "core/mapped_resource.h"
#include "core/world_object.h"
#include "models/animation_node.h"
#include "models/animation_services.h"
#include "models/animation_track.h"
#include "models/figure_manager.h"

void CAnimationSystem2::Reset() {
    m_nodes.clear();
    m_firstOfName.clear();
    m_links.clear();
    m_queue.clear();
    m_owner = nullptr;
    m_root = nullptr;
    m_entry = nullptr;
    m_time = 0.0f;
    m_factors[0] = m_factors[1] = m_factors[2] = 0.0f;
    m_dirty = true;
}

int CAnimationSystem2::Create() {
    Reset();
    return 1;
}

void CAnimationSystem2::Destroy() {
    RemoveAllNodes();
    Reset();
}

CFigureManager* CAnimationSystem2::GetFigureManager() const {
    return m_figureManager ? m_figureManager : dynamic_cast<CFigureManager*>(GetManager());
}

const std::string& CAnimationSystem2::OwnerModelName() const {
    static const std::string none;
    return m_owner ? m_owner->GetModelName() : none;
}

void CAnimationSystem2::Resize(float f1, float f2, float f3) {
    m_factors[0] = f1;
    m_factors[1] = f2;
    m_factors[2] = f3;
    CFigureManager* manager = GetFigureManager();
    CFigureModel* model = manager ? manager->GetModel(OwnerModelName()) : nullptr;
    for (CAnimationNode* node : m_nodes) {
        node->SetFactors(f1, f2, f3);
        if (manager) manager->LoadBone(model, node);
    }
    ComputePose();
}

void CAnimationSystem2::LoadSkeleton(const std::string& modelName) {
    m_dirty = true;
    if (CFigureManager* manager = GetFigureManager()) manager->LoadSkeletonLinks(this, modelName);
}

CAnimationNode* CAnimationSystem2::AddNode(CFigureModel* model, const std::string& name, const std::string& parent) {
    CFigureManager* manager = GetFigureManager();
    if (!manager) return nullptr;
    auto* node = dynamic_cast<CAnimationNode*>(manager->RegisterInstant(CFigureManager::kAnimationNode, -1));
    if (!node) return nullptr;
    node->SetName(name);
    node->SetParentName(parent);
    // Only a node added before can be the parent, so the links never form a
    // cycle. The parent is the first node of its name; it takes one child of
    // each name.
    auto above = m_firstOfName.find(parent);
    if (above != m_firstOfName.end() && m_links.insert(parent + '\0' + name).second) above->second->AddChild(node);
    m_firstOfName.emplace(name, node);
    m_nodes.push_back(node);
    node->AddRef();
    node->SetModelName(OwnerModelName());
    node->SetFactors(m_factors[0], m_factors[1], m_factors[2]);
    manager->LoadBone(model, node);
    m_dirty = true;
    return node;
}

int CAnimationSystem2::FindRoot() {
    m_dirty = true;
    for (CAnimationNode* node : m_nodes) {
        if (node->GetParentName().empty()) {
            m_root = node;
            return 1;
        }
    }
    return 0;
}

int CAnimationSystem2::AttachObject(CWorldObject* object) {
    m_dirty = true;
    if (!object) return 0;
    CAnimationNode* node = FindNode(object->GetName());
    if (!node) return 0;
    node->Attach(object);
    return 1;
}

int CAnimationSystem2::DetachObject(CWorldObject* object) {
    m_dirty = true;
    if (!object) return 0;
    for (CAnimationNode* node : m_nodes) {
        if (node->GetAttached() == object) {
            node->Detach();
            return 1;
        }
    }
    return 0;
}

void CAnimationSystem2::DetachAll() {
    m_dirty = true;
    for (CAnimationNode* node : m_nodes) node->Detach();
}

void CAnimationSystem2::EnsureTracks() {
    for (CAnimationNode* node : m_nodes) node->EnsureTrack();
}

void CAnimationSystem2::LoadEntryTracks(const IAnimationEntry* entry) {
    CFigureManager* manager = GetFigureManager();
    if (manager && manager->LoadAnimation(this, OwnerModelName(), entry)) return;
    // No archived tracks: each node's loose track file, or a reset track.
    EnsureTracks();
    const std::string animation = entry ? entry->GetEntryName() : "";
    for (CAnimationNode* node : m_nodes) {
        CAnimationTrack* track = node->GetTrack();
        if (!track) continue;
        track->Reset();
        track->SetEntry(entry);
        if (manager) manager->LoadTrack(node, track, animation);
        track->SetTime(0.0f);
    }
    m_dirty = true;
}

void CAnimationSystem2::SetAnimation(const IAnimationEntry* entry) {
    EnsureTracks();
    LoadEntryTracks(entry);
    // The time goes back to 0 while the old entry is still current.
    SetTime(0.0f);
    m_entry = entry;
}

void CAnimationSystem2::QueueAnimation(const IAnimationEntry* entry) { m_queue.push_back(entry); }

void CAnimationSystem2::SetTime(float t) {
    if (t != m_time) m_dirty = true;
    const IAnimationEntry* old = m_entry;
    m_time = t;
    if (!m_entry && !m_queue.empty()) {
        m_entry = m_queue.front();
        m_queue.pop_front();
        m_time = 0.0f;
    }
    while (m_entry) {
        const auto length = static_cast<float>(m_entry->GetEntryLength());
        if (!(length < m_time)) break;
        if (!m_queue.empty()) {
            m_time -= length;
            m_entry = m_queue.front();
            m_queue.pop_front();
        } else if (m_entry->Repeats() && length > 0.0f && std::isfinite(m_time)) {
            // Back by whole lengths into (0, length]. An entry of length 0
            // cannot wrap and holds, like one that does not repeat.
            m_time = std::fmod(m_time, length);
            if (m_time == 0.0f) m_time = length;
        } else {
            // The last frame holds.
            m_time = length;
        }
        m_dirty = true;
    }
    if (m_entry != old) {
        LoadEntryTracks(m_entry);
        m_dirty = true;
    }
}

void CAnimationSystem2::Update() {
    if (!m_dirty) return;
    for (CAnimationNode* node : m_nodes)
        if (CAnimationTrack* track = node->GetTrack()) track->SetTime(m_time);
    ComputePose();
}

void CAnimationSystem2::ComputePose() {
    m_dirty = false;
    if (!m_root) return;

    // The root stands on its track's position (scaled by the stride of the
    // entry's database for the root's height) less the owner's pivot scaled
    // by its speed factor. A root without a track keeps its pose.
    if (const CAnimationTrack* track = m_root->GetTrack()) {
        CVector origin;
        if (m_owner) origin = m_owner->GetPivot() * m_owner->GetAnimationSpeedFactor(m_owner->GetHeightFactor());
        float scale = 1.0f;
        if (const IAnimationEntry* entry = track->GetEntry()) {
            float a = 0.0f, b = 0.0f, c = 0.0f;
            entry->GetStrideValues(a, b, c);
            if (b != 0.0f) scale = (a + (c - a) * m_root->GetFactor(2)) / b;
        }
        m_root->WorldPosition() = track->GetPosition() * scale - origin;
        m_root->WorldRotation() = track->GetRotation();
    }
    m_root->PushPose();

    // The root's subtree, each node after its parent and before its later
    // siblings (an explicit stack: skeletons come from files and may be
    // deep). Nodes outside the root's tree keep their pose.
    m_walk.clear();
    const std::vector<CAnimationNode*>& top = m_root->GetChildren();
    m_walk.insert(m_walk.end(), top.rbegin(), top.rend());
    while (!m_walk.empty()) {
        CAnimationNode* node = m_walk.back();
        m_walk.pop_back();
        const CAnimationNode* parent = node->GetParent();
        const CQuaternion& q = parent->WorldRotation();
        // The bone offset turned by the parent's rotation.
        node->WorldPosition() = parent->WorldPosition() + q.Rotate(node->GetBoneOffset());
        // World rotation T (x) Q: the node's track rotation T on the left of
        // the parent's world rotation Q. A node without a track takes T as
        // the identity.
        const CAnimationTrack* track = node->GetTrack();
        node->WorldRotation() = track ? CQuaternion::Product(track->GetRotation(), q) : q;
        node->PushPose();
        const std::vector<CAnimationNode*>& children = node->GetChildren();
        m_walk.insert(m_walk.end(), children.rbegin(), children.rend());
    }
}

CAnimationNode* CAnimationSystem2::FindNode(const std::string& name) const {
    auto found = m_firstOfName.find(name);
    return found == m_firstOfName.end() ? nullptr : found->second;
}

void CAnimationSystem2::GetNodeNames(std::vector<std::string>& names) const {
    for (const CAnimationNode* node : m_nodes) names.push_back(node->GetNodeName());
}

int CAnimationSystem2::ClearTracks() {
    m_dirty = true;
    for (CAnimationNode* node : m_nodes)
        if (CAnimationTrack* track = node->GetTrack()) track->Reset();
    return 1;
}

int CAnimationSystem2::LoadTracks(CMappedResource& animation, const IAnimationEntry* entry) {
    m_dirty = true;
    for (CAnimationNode* node : m_nodes) {
        CAnimationTrack* track = node->EnsureTrack();
        if (!track) continue;
        // The track points into the archive's image, which stays mapped
        // while the figure manager lives: the entry is not closed.
        int32_t size = 0;
        const auto* image = static_cast<const uint8_t*>(animation.GetEntry(node->GetName(), &size));
        if (!image || !track->Load(image, size)) {
            if (image)
                TraceWarning("CAnimationSystem2::LoadTracks.\n Malformed track of node \"%s\" in \"%s\".\n",
                             node->GetName(), entry ? entry->GetEntryName() : "");
            track->Reset();
        }
        track->SetEntry(entry);
    }
    return 1;
}

void CAnimationSystem2::RemoveAllNodes() {
    // The root is one of them.
    m_root = nullptr;
    m_firstOfName.clear();
    m_links.clear();
    std::vector<CAnimationNode*> nodes = std::move(m_nodes);
    m_nodes.clear();
    for (CAnimationNode* node : nodes) node->Release();
}
