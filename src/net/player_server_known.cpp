// The server end's announced set: what the player's client knows this step,
// rebuilt every step from the pinned objects and the player's units.
#include <algorithm>

#include "net/player_link.h"

using namespace link_packets;

namespace {

// Takes the object out of a sorted set and releases the set's reference.
bool RemoveFromSet(CObjectArray& set, CGameObject* object) {
    auto it = std::find(set.begin(), set.end(), object);
    if (it == set.end()) return false;
    // Shifting the tail down keeps the order the binary searches rely on: {a, b, c, d} without b
    // becomes {a, c, d, d}, and SetSize then cuts the last slot.
    std::move(it + 1, set.end(), it);
    set.SetSize(set.GetSize() - 1);
    object->Release();
    return true;
}

} // namespace

void CPlayerServer::ClearKnown() {
    m_knownObjects.ReleaseAll();
    m_knownEffects.ReleaseAll();
    m_pinned.ReleaseAll();
    m_announced.ReleaseAll();
}

// Finds the first entry not ordered before the object, then compares pointers; this works only
// while m_announced is sorted by CObjectArray::Before.
bool CPlayerServer::IsObjectKnown(const CGameObject* object) const {
    if (!object) return false;
    const CObjectArray& set = m_announced;
    int32_t lo = 0, hi = set.GetSize();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (CObjectArray::Before(set[mid], object))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < set.GetSize() && set[lo] == object;
}

void CPlayerServer::PinObject(CGameObject* object) {
    if (!object) return;
    auto it = std::lower_bound(m_pinned.begin(), m_pinned.end(), object, CObjectArray::Before);
    if (it != m_pinned.end() && *it == object) return;
    const auto at = static_cast<int32_t>(it - m_pinned.begin());
    m_pinned.Add(object);
    // Add put the object at the end and the rotation brings it to its sorted place: with b due at
    // index 1, {a, c, d, b} becomes {a, b, c, d}.
    std::rotate(m_pinned.begin() + at, m_pinned.end() - 1, m_pinned.end());
    object->AddRef();
}

void CPlayerServer::ClearPinned() { m_pinned.ReleaseAll(); }

void CPlayerServer::SetAnnounced(CObjectArray& objects) {
    CObjectArray added, removed, kept;
    CObjectArray::Difference(m_announced, objects, added, removed, kept);
}

void CPlayerServer::UpdateKnown() {
    CObjectArray fresh;
    for (CGameObject* object : m_pinned) fresh.Add(object);
    if (m_viewOverride == -1) {
        if (m_world) m_world->CollectKnown(*this, fresh);
    } else {
        // An override holds for one call: the world is not asked, which leaves just the pinned
        // objects in the list, and the next call collects again.
        m_viewOverride = -1;
    }
    SetAnnounced(fresh);
}

void CPlayerServer::RemoveObject(CGameObject* object) {
    if (!object) return;
    // The key is read first because the releases below may drop the last reference.
    const int32_t key = object->GetKey();
    // The removal packet goes out only if the object was in m_knownObjects; leaving the other two
    // sets sends nothing.
    if (RemoveFromSet(m_knownObjects, object)) {
        m_out.WriteUInt8(kRemoveObject);
        m_out.WriteInt32(key);
    }
    RemoveFromSet(m_pinned, object);
    RemoveFromSet(m_announced, object);
}
