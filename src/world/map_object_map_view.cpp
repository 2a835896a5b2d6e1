/*
 * Answers the AI map's questions about one bound map object by passing calls on to that object.
 * With no object bound, reads give neutral values and writes are dropped. Besides the binding, the
 * state used here is the single node record that GetNode refills, and ObjectMapViewOf finds the
 * view through the object's server part.
 */
#include "world/map_object_map_view.h"

#include "world/map_object.h"
#include "world/map_object_specific.h"
#include "world/trap_objects.h"

namespace {

// GetName and GetAIPartNames return references, so their empty answers need objects that outlive
// the call.
const std::string kNoName;
const std::vector<std::string> kNoParts;

} // namespace

int CMapObjectMapView::GetClassId() const { return m_object ? m_object->GetClassId() : 0; }

CVector CMapObjectMapView::GetPosition() const { return m_object ? m_object->Position() : CVector(); }

void CMapObjectMapView::SetPosition(const CVector& position) {
    if (m_object) m_object->Position() = position;
}

CQuaternion CMapObjectMapView::GetOrientation() const {
    return m_object ? m_object->Orientation() : CQuaternion();
}

void CMapObjectMapView::SetOrientation(const CQuaternion& orientation) {
    if (m_object) m_object->Orientation() = orientation;
}

void CMapObjectMapView::SetPlacementMatrix(const CMatrix& matrix) {
    if (m_object) m_object->WorldMatrix() = matrix;
}

float CMapObjectMapView::GetRadius() const { return m_object ? m_object->GetRadius() : 0.0f; }

bool CMapObjectMapView::IsDead() const { return m_object && m_object->IsDead(); }

const std::string& CMapObjectMapView::GetName() const {
    if (!m_object) return kNoName;
    // Most scenery carries no name of its own: the model names it then.
    return m_object->GetObjectName().empty() ? m_object->GetModelName() : m_object->GetObjectName();
}

uint32_t CMapObjectMapView::GetFlags() const { return m_object ? m_object->GetFlags() : 0; }

void CMapObjectMapView::SetFlags(uint32_t flags) {
    if (m_object) m_object->SetFlags(flags);
}

const std::vector<std::string>& CMapObjectMapView::GetAIPartNames() const {
    if (!m_object || !m_partNames || m_object->GetNodes().empty()) return kNoParts;
    return *m_partNames;
}

int CMapObjectMapView::FindNodeIndex(const std::string& name) const {
    // With no object the -1 lies below GetNode's range, which answers it with a blank node.
    return m_object ? m_object->FindNodeIndex(name) : -1;
}

const SAIFigureNode& CMapObjectMapView::GetNode(int index) const {
    // Blanked first, so an index out of range (5 with five nodes, or -1) gives an empty node and
    // not the last one asked for.
    m_node = SAIFigureNode{};
    if (!m_object || index < 0 || static_cast<size_t>(index) >= m_object->GetNodes().size()) return m_node;
    const CNodeRecord& record = m_object->GetNodes()[static_cast<size_t>(index)];
    m_node.flags = record.flags;
    m_node.position = record.restPosition;
    m_node.boxMin = record.boxMin;
    m_node.boxMax = record.boxMax;
    m_node.offset = record.offset;
    return m_node;
}

// An unbound view answers true here, where IsDead answers false.
bool CMapObjectMapView::RefreshesBlockGraph() const { return !m_object || m_object->RefreshesBlockGraph(); }

CMapObjectMapView* ObjectMapViewOf(CMapObject& object) {
    const int32_t classId = object.GetClassId();
    if (classId == kUnitClassId || classId == CMagicTrapObject::kClassId) return nullptr;
    // A missing server part or one of another type makes the cast null, and the caller gets no
    // view.
    auto* part = dynamic_cast<CMapObjectServer*>(object.GetMapSpecific());
    return part ? &part->GetMapView() : nullptr;
}
