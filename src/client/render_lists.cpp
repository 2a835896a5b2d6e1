/*
 * Provides the one set of object lists that a frame fills, with the class sorting and the
 * comparisons that order them. Only deferredUnits owns references; the other lists hold plain
 * pointers and are emptied without a Release, so they must not outlive their objects.
 */
#include "client/render_lists.h"

#include "world/map_object.h"
#include "world/object3d_specific.h"

namespace {

constexpr int32_t kUnitClass = 80;
constexpr int32_t kTreeClass = 82;
constexpr int32_t kBuildingClass = 84;
constexpr int32_t kLeverClass = 93;

} // namespace

// Class 82 goes to the trees; an id without a case, such as 81, goes to kOthers.
SRenderLists::ECategory SRenderLists::CategoryOf(int32_t classId) {
    switch (classId) {
    case kUnitClass: return kUnits;
    case kTreeClass: return kTrees;
    case kBuildingClass: return kBuildings;
    case kLeverClass: return kLevers;
    default: return kOthers;
    }
}

SRenderLists& RenderLists() {
    static SRenderLists lists;
    return lists;
}

void ClearRenderLists() {
    SRenderLists& lists = RenderLists();
    // References are dropped while the pointers are still listed; clear then keeps the storage.
    for (CMapObject* unit : lists.deferredUnits) unit->Release();
    lists.deferredUnits.clear();
    for (int32_t c = 0; c < SRenderLists::kCategoryCount; ++c) {
        lists.draw[c].clear();
        lists.shadow[c].clear();
    }
    lists.relight.clear();
}

bool CompareDrawOrder(const CMapObject* a, const CMapObject* b) {
    if (!a || !b || !a->GetSpecific() || !b->GetSpecific()) return false;
    // Objects of one texture, then of one model, follow each other; keys
    // and names in place of addresses keep two runs drawing in one order.
    const int32_t groupA = a->GetSpecific()->GetRenderGroupKey();
    const int32_t groupB = b->GetSpecific()->GetRenderGroupKey();
    if (groupA != groupB) return groupA < groupB;
    if (const int order = a->GetModelName().compare(b->GetModelName()); order != 0) return order < 0;
    // Depth decides only within one group and model, and the key only at equal depth.
    if (a->GetViewPosition().z != b->GetViewPosition().z) return a->GetViewPosition().z < b->GetViewPosition().z;
    return a->GetKey() < b->GetKey();
}

bool CompareRelightOrder(const CMapObject* a, const CMapObject* b) {
    // A null object or one without a specific counts as stamp 0 and so follows every stamped one.
    const uint32_t stampA = a && a->GetSpecific() ? a->GetSpecific()->GetLightingStamp() : 0;
    const uint32_t stampB = b && b->GetSpecific() ? b->GetSpecific()->GetLightingStamp() : 0;
    if (stampA != stampB) return stampA > stampB;
    return a && b && a->GetKey() < b->GetKey();
}
