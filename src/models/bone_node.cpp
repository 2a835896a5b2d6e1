/*
 * Keeps a tree of bone nodes with their animation keys, computes its rest pose and passes that
 * pose to the world objects attached to the nodes. Load fills a node's keys and ResetKeys adds
 * defaults to empty lists; the pose then runs from parent to child, since each world pose builds
 * on the parent's. Nodes own their children and the skeleton owns the root and the detached nodes,
 * while its node list and name table merely point at them.
 */
#include "models/bone_node.h"

#include <utility>

#include "core/stream.h"
#include "core/world_object.h"
#include "models/figure.h"

namespace {

// Lowers an object's count without handing it back to its manager.
void LowerCount(CGameObject* object) {
    if (object) object->SetRefCount(object->GetRefCount() - 1);
}

// Visits the node and then its subtree, each node before its children and
// children in order, without recursion (skeletons come from files and may be
// deep).
template <class Visit>
void WalkTree(CBoneNode* top, Visit visit) {
    std::vector<CBoneNode*> stack{top};
    while (!stack.empty()) {
        CBoneNode* node = stack.back();
        stack.pop_back();
        visit(*node);
        // Pushed last to first so that the first child is popped next: children A and B are
        // visited as A, A's subtree, B.
        for (int32_t i = node->GetChildCount() - 1; i >= 0; --i) stack.push_back(node->GetChild(i));
    }
}

void WriteVector(CStream& stream, const CVector& v) {
    stream.WriteFloat(v.x);
    stream.WriteFloat(v.y);
    stream.WriteFloat(v.z);
}

CVector ReadVector(CStream& stream) {
    const float x = stream.ReadFloat();
    const float y = stream.ReadFloat();
    return {x, y, stream.ReadFloat()};
}

} // namespace

CBoneNode::~CBoneNode() {
    LowerCount(m_attached);
    // Take the subtree apart level by level so that a deep chain does not
    // recurse once per node.
    std::vector<std::unique_ptr<CBoneNode>> doomed = std::move(m_children);
    while (!doomed.empty()) {
        std::unique_ptr<CBoneNode> node = std::move(doomed.back());
        doomed.pop_back();
        // The children leave before the node dies at the end of this pass, so its own destructor
        // finds an empty list and has just the attached object's count to lower.
        for (std::unique_ptr<CBoneNode>& child : node->m_children) doomed.push_back(std::move(child));
        node->m_children.clear();
    }
}

bool CBoneNode::Load(const uint8_t* data, int32_t size) {
    SNodeAnimation file;
    if (!ReadNodeAnimation(data, size, file)) return false;
    m_startRotation = file.startRotation;
    m_startPosition = file.startPosition;
    // Copied here because the next line moves the source away. World pose and cursors keep their
    // former values until ComputeRestPose runs.
    m_baseOffsets = file.baseOffsets;
    m_currentOffsets = std::move(file.baseOffsets);
    m_frames = file.frames;
    m_rotationKeys = std::move(file.rotationKeys);
    m_positionKeys = std::move(file.positionKeys);
    m_vertexChanges = std::move(file.vertexChanges);
    return true;
}

// Loaded keys are left alone. An added key spans frames 0 to 1 and neither moves nor turns the
// node.
void CBoneNode::ResetKeys() {
    if (m_positionKeys.empty()) m_positionKeys.push_back({0, 1, CVector(), CVector()});
    if (m_rotationKeys.empty()) m_rotationKeys.push_back({0, 1, CQuaternion(), CVector(1, 0, 0), 0.0f});
}

// Factors and offset change together and only after the blend succeeded, so a refused record
// leaves the former pair in place.
bool CBoneNode::BlendBone(const uint8_t* record, int32_t size, float f1, float f2, float f3) {
    CVector offset;
    if (!BlendSixPointBone(record, size, f1, f2, f3, offset)) return false;
    SetFactors(f1, f2, f3);
    m_boneOffset = offset;
    return true;
}

void CBoneNode::ComputeRestPose() {
    // A node always has a rotation key once ResetKeys ran; without one the
    // identity stands in.
    const CQuaternion k = m_rotationKeys.empty() ? CQuaternion() : m_rotationKeys.front().rotation;
    if (m_parent) {
        // World rotation P (x) K: the parent's world rotation P on the left
        // of the key K (the opposite order to the animation system's nodes).
        const CQuaternion& p = m_parent->m_worldRotation;
        m_worldRotation = CQuaternion::Product(p, k);
        // The offset is turned by the parent's rotation, so a node's own key moves its children
        // and not itself. An unrotated parent at (0, 0, 5) and an offset of (1, 0, 0) give (1, 0,
        // 5).
        m_worldPosition = m_parent->m_worldPosition + p.Rotate(m_boneOffset);
    } else {
        m_worldRotation = k;
        m_worldPosition = k.Rotate(m_boneOffset);
    }
    m_currentOffsets = m_baseOffsets;
    // With the cursors at 0, a partial export made after this starts from the first keys.
    m_rotationCursor = m_positionCursor = m_frameStepCursor = m_vertexChangeCursor = 0;
}

void CBoneNode::PushPose() const {
    if (!m_attached) return;
    m_attached->LocalPosition() = m_worldPosition;
    m_attached->LocalOrientation() = m_worldRotation;
    if (m_attachedFigure)
        m_attachedFigure->SetVertexOffsets(m_currentOffsets.data(), static_cast<int32_t>(m_currentOffsets.size()));
}

void CBoneNode::ComputeRestPoseTree() {
    // The walk reaches a parent before its children, as ComputeRestPose needs, and the attached
    // object is moved once its node is up to date.
    WalkTree(this, [](CBoneNode& node) {
        node.m_frameFraction = 0.0;
        node.ComputeRestPose();
        node.PushPose();
    });
}

// The object must not be null. Its count rises before the previous one's falls, so attaching the
// same object again takes a count of 1 to 2 and back, without passing 0.
void CBoneNode::Attach(CWorldObject* object) {
    object->AddRef();
    CWorldObject* previous = std::exchange(m_attached, object);
    m_attachedFigure = dynamic_cast<CFigure*>(object);
    // The count taken for the object held before goes back: the node refers
    // to one object at a time.
    LowerCount(previous);
}

void CBoneNode::AttachByName(const std::vector<CWorldObject*>& objects) {
    WalkTree(this, [&objects](CBoneNode& node) {
        for (CWorldObject* object : objects) {
            // The first object of the name wins. A node without a match keeps the object it holds.
            if (!object || node.m_name != object->GetName()) continue;
            node.Attach(object);
            node.PushPose();
            break;
        }
    });
}

CBoneNode* CBoneNode::AddChild(std::unique_ptr<CBoneNode> child) {
    // The node itself stays where it is on the heap, so the returned pointer survives growth of
    // the list. The skeleton's list and name table are the caller's to update.
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

void CBoneNode::WriteKey(CStream& stream, const SRotationKey& key) {
    stream.WriteInt32(key.startFrame);
    stream.WriteInt32(key.endFrame);
    stream.WriteFloat(key.rotation.w);
    stream.WriteFloat(key.rotation.x);
    stream.WriteFloat(key.rotation.y);
    stream.WriteFloat(key.rotation.z);
    WriteVector(stream, key.axis);
    stream.WriteFloat(key.angle);
}

void CBoneNode::WriteKey(CStream& stream, const SPositionKey& key) {
    stream.WriteInt32(key.startFrame);
    stream.WriteInt32(key.endFrame);
    WriteVector(stream, key.position);
    WriteVector(stream, key.movement);
}

void CBoneNode::WriteKey(CStream& stream, const SVertexChange& key) {
    stream.WriteInt32(key.startFrame);
    stream.WriteInt32(key.endFrame);
    stream.WriteInt32(static_cast<int32_t>(key.offsets.size()));
    for (const CVector& offset : key.offsets) WriteVector(stream, offset);
}

bool CBoneNode::ReadKey(CStream& stream, SRotationKey& key) {
    SRotationKey k;
    k.startFrame = stream.ReadInt32();
    k.endFrame = stream.ReadInt32();
    k.rotation.w = stream.ReadFloat();
    k.rotation.x = stream.ReadFloat();
    k.rotation.y = stream.ReadFloat();
    k.rotation.z = stream.ReadFloat();
    k.axis = ReadVector(stream);
    k.angle = stream.ReadFloat();
    // The caller's key is assigned after the whole record was read, so a short stream leaves it as
    // it was.
    if (!stream.IsGood()) return false;
    key = k;
    return true;
}

bool CBoneNode::ReadKey(CStream& stream, SPositionKey& key) {
    SPositionKey k;
    k.startFrame = stream.ReadInt32();
    k.endFrame = stream.ReadInt32();
    k.position = ReadVector(stream);
    k.movement = ReadVector(stream);
    if (!stream.IsGood()) return false;
    key = k;
    return true;
}

bool CBoneNode::ReadKey(CStream& stream, SVertexChange& key) {
    SVertexChange k;
    k.startFrame = stream.ReadInt32();
    k.endFrame = stream.ReadInt32();
    // With 30 bytes left after the count, 30 / 12 is 2, so a count of 2 is accepted and 3 refused.
    const int32_t count = stream.ReadInt32();
    // The count must fit the bytes that are left before anything is sized.
    if (!stream.IsGood() || count < 0 || count > stream.GetRemaining() / 12) return false;
    k.offsets.resize(static_cast<size_t>(count));
    for (CVector& offset : k.offsets) offset = ReadVector(stream);
    if (!stream.IsGood()) return false;
    key = std::move(k);
    return true;
}

// The list and the name table point at the nodes destroyed here, so all four are emptied together.
// AddNode also relies on the empty list to choose a new root.
void CBoneSkeleton::RemoveNodes() {
    m_root.reset();
    m_detached.clear();
    m_nodes.clear();
    m_latestOfName.clear();
}

int CBoneSkeleton::Reset() {
    RemoveNodes();
    m_nodes.shrink_to_fit();
    m_time = 0.0;
    m_name = "none";
    m_animationNames.clear();
    return 1;
}

// Unlike Reset, this lets go of the owner and keeps the name and the time.
void CBoneSkeleton::Clear() {
    RemoveNodes();
    m_owner = nullptr;
    m_animationNames.clear();
}

void CBoneSkeleton::ShowRestPose() {
    if (m_root) m_root->ComputeRestPoseTree();
    m_time = 0.0;
}

// Only the root's tree is searched, not the detached nodes; the answer is 1 even without a root or
// a match.
int CBoneSkeleton::AttachObjects(const std::vector<CWorldObject*>& objects) {
    if (m_root) m_root->AttachByName(objects);
    return 1;
}

CBoneNode* CBoneSkeleton::AddNode(const std::string& name, const std::string& parent) {
    auto made = std::make_unique<CBoneNode>();
    made->SetName(name);
    made->SetParentName(parent);
    made->SetSkeleton(this);
    CBoneNode* node = made.get();
    // Looked up before the new node is entered, so a node named like its own parent finds an
    // earlier node and not itself.
    auto found = m_latestOfName.find(parent);
    CBoneNode* above = found == m_latestOfName.end() ? nullptr : found->second;
    m_latestOfName[name] = node;
    // The first node becomes the root whatever parent it names. Later ones go under the latest
    // node of the parent's name, or are kept detached. A detached node is not linked when its
    // parent arrives later, so parents have to be added first.
    if (!m_root && m_nodes.empty()) m_root = std::move(made);
    else if (above) above->AddChild(std::move(made));
    else m_detached.push_back(std::move(made));
    m_nodes.push_back(node);
    return node;
}

// Links by pointer, so the choice of parent does not depend on names being unique. The parent
// should belong to this skeleton: its tree owns the new node, while the list here just points at
// it.
CBoneNode* CBoneSkeleton::AddChildNode(CBoneNode* parent, const std::string& name) {
    if (!parent) return AddNode(name, std::string());
    auto made = std::make_unique<CBoneNode>();
    made->SetName(name);
    made->SetParentName(parent->GetName());
    made->SetSkeleton(this);
    CBoneNode* node = parent->AddChild(std::move(made));
    m_latestOfName[name] = node;
    m_nodes.push_back(node);
    return node;
}
