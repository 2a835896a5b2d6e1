// Picking: what lies under the mouse and under a dragged frame, answered from
// the pick list the last frame's object drawing left, and the small unit and
// camera queries of the interface and the server's packets.
#include <algorithm>

#include "client/world_client.h"
#include "gfx/transform_library.h"
#include "units/unit.h"
#include "world/object3d_specific.h"

namespace {

// The depth of a point along the world-to-screen transform: its third row,
// translation included (the transform's rows give the screen coordinates).
float DepthOf(const CMatrix& m, const CVector& p) {
    return m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3];
}

// The right and bottom edges lie outside: a rectangle from 10 to 20 holds x 10 to 19, and one of
// zero width holds nothing.
bool Contains(const platform::Rect& rect, int32_t x, int32_t y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

} // namespace

bool CWorldClient::AddPickRecord(CObject3D* object, std::vector<SPickRecord>& list) {
    if (!object) return false;
    const uint32_t flags = object->GetFlags();
    if (!(flags & CObject3D::kOnScreen) || (flags & CObject3D::kHidden)) return false;
    // The record keeps the key, not the pointer, so that later picks look the object up again and
    // notice when it is gone.
    list.push_back({object->GetClassId(), object->GetKey(), object->ScreenRect()});
    return true;
}

bool CWorldClient::ComparePickOrder(const SPickRecord& a, const SPickRecord& b, const CMatrix& worldToScreen) const {
    const CMapObject* first = FindHeldObject(a.key);
    const CMapObject* second = FindHeldObject(b.key);
    if (!first || !second) return false;
    const bool firstDead = first->IsDead(), secondDead = second->IsDead();
    // When just one of the two is dead, the living one comes first whatever the depths; depth
    // decides only between two living or two dead objects.
    if (firstDead != secondDead) return secondDead;
    return DepthOf(worldToScreen, first->Position()) < DepthOf(worldToScreen, second->Position());
}

CMatrix CWorldClient::GetWorldToScreen() const {
    CTransformLibrary* stacks = GetScreenStacks();
    // Under the identity the depth used for sorting is simply the object's z coordinate.
    if (!stacks || stacks->GetCount(kCameraStack) == 0) return CMatrix::Identity();
    return stacks->GetTop(kCameraStack);
}

template <class Hit>
CMapObject* CWorldClient::Pick(int32_t x, int32_t y, Hit hit) {
    // The candidates and the cursor are members because NextUnitCandidate goes on from them after
    // the pick returns; each new pick discards the previous one's.
    m_pickCandidates.clear();
    m_pickCursor = 0;
    // The rectangle test comes first, so the hit test runs only for records under the point.
    for (const SPickRecord& record : m_pickList)
        if (Contains(record.rect, x, y) && hit(record)) m_pickCandidates.push_back(record);
    if (m_pickCandidates.empty()) return nullptr;
    // Objects whose records fail the order (gone since) sort anywhere; they
    // are skipped below.
    const CMatrix worldToScreen = GetWorldToScreen();
    // Being stable, the sort leaves objects of equal depth in pick list order.
    std::stable_sort(m_pickCandidates.begin(), m_pickCandidates.end(),
                     [&](const SPickRecord& a, const SPickRecord& b) { return ComparePickOrder(a, b, worldToScreen); });
    // The cursor stops on the object returned, not past it, so NextUnitCandidate considers that
    // object too.
    for (; m_pickCursor < m_pickCandidates.size(); ++m_pickCursor)
        if (CMapObject* object = FindHeldObject(m_pickCandidates[m_pickCursor].key)) return object;
    return nullptr;
}

CMapObject* CWorldClient::PickAt(int32_t x, int32_t y) {
    return Pick(x, y, [&](const SPickRecord& record) { return PickHitRect(record, x, y); });
}

CMapObject* CWorldClient::PickPreciseAt(int32_t x, int32_t y) {
    return Pick(x, y, [&](const SPickRecord& record) { return PickHitPrecise(record, x, y); });
}

// The unit at or after the cursor among the candidates; the cursor stays on it.
CUnit* CWorldClient::NextUnitCandidate() {
    for (; m_pickCursor < m_pickCandidates.size(); ++m_pickCursor) {
        CMapObject* object = FindHeldObject(m_pickCandidates[m_pickCursor].key);
        if (object && object->GetClassId() == CObject3D::kUnitClassId)
            if (auto* unit = dynamic_cast<CUnit*>(object)) return unit;
    }
    return nullptr;
}

CUnit* CWorldClient::PickUnitAt(int32_t x, int32_t y) {
    // The pick is made for the candidate list it fills. Its own result may be something other than
    // a unit: with a non-unit in front and a unit behind it, the unit is returned.
    if (!PickPreciseAt(x, y)) return nullptr;
    return NextUnitCandidate();
}

CUnit* CWorldClient::PickUnitNear(int32_t x, int32_t y) {
    if (CUnit* unit = PickUnitAt(x, y)) return unit;
    // The looser pick rebuilds the candidates and resets the cursor, so the search for a unit
    // starts again from the front.
    if (!PickAt(x, y)) return nullptr;
    return NextUnitCandidate();
}

// Matches are appended in pick list order and the caller's vector is not cleared first; objects
// that are gone or have no specific part are passed over.
void CWorldClient::CollectObjectsInRect(const platform::Rect& rect, std::vector<CMapObject*>& out) {
    for (const SPickRecord& record : m_pickList) {
        CMapObject* object = FindHeldObject(record.key);
        CObject3DSpecific* part = object ? object->GetSpecific() : nullptr;
        if (part && part->IntersectsRect(rect)) out.push_back(object);
    }
}

int CWorldClient::FocusCameraAt(const CVector& point) {
    CameraOrNull().FocusAt(point);
    return 1;
}

CUnit* CWorldClient::FindNearestVisibleUnit(const CUnit* reference) {
    CPlayerClient* link = GetPlayerClient();
    // The link serves only as a condition here: without a player client there is no answer.
    if (!link || !reference) return nullptr;
    CUnit* nearest = nullptr;
    float best = 0.0f;
    const CVector& from = reference->Position();
    for (int32_t key : m_visibleUnits) {
        auto* unit = dynamic_cast<CUnit*>(GetUnit(key));
        if (!unit || unit->IsDead() || !unit->IsEnemy(*reference)) continue;
        const float dx = unit->Position().x - from.x, dy = unit->Position().y - from.y;
        // The squared ground distance, height ignored, orders units as the true distance would:
        // offsets of 3 and 4 give 25.
        const float distance = dx * dx + dy * dy;
        // The first unit accepted sets the distance to beat; on a tie the earlier one stays.
        if (!nearest || distance < best) {
            nearest = unit;
            best = distance;
        }
    }
    return nearest;
}
