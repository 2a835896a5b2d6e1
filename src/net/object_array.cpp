/*
 * Keeps sets of game objects and their reference counts. Difference walks two sorted sets side by
 * side, so it needs the order that SortUnique gives; the old set carries one reference per element
 * from one round to the next. The hash set counts in the same way, one reference for each object
 * it holds.
 */
#include "net/object_array.h"

#include <algorithm>
#include <functional>

bool CObjectArray::Before(const CGameObject* a, const CGameObject* b) {
    if (a->GetKey() != b->GetKey()) return a->GetKey() < b->GetKey();
    return std::less<const CGameObject*>()(a, b);
}

void CObjectArray::SortUnique() {
    const int32_t n = GetSize();
    if (n < 2) return;
    CGameObject** first = m_items.begin();
    std::sort(first, first + n, Before);
    // Before breaks ties between equal keys by address, so repeats of one object stand side by
    // side, as std::unique needs.
    CGameObject** last = std::unique(first, first + n);
    m_items.SetSize(static_cast<int32_t>(last - first));
}

void CObjectArray::CopyFrom(const CObjectArray& other) {
    m_items.SetSize(other.GetSize());
    for (int32_t i = 0; i < other.GetSize(); ++i) m_items[i] = other[i];
}

void CObjectArray::Difference(CObjectArray& old, CObjectArray& fresh, CObjectArray& added, CObjectArray& removed,
                              CObjectArray& kept) {
    fresh.SortUnique();
    // No result can outgrow the longer input, so the merge writes by index and trims afterwards.
    // Old keys 1, 3 and fresh keys 3, 5 give removed 1, kept 3, added 5.
    const int32_t most = std::max(old.GetSize(), fresh.GetSize());
    added.SetSize(most);
    removed.SetSize(most);
    kept.SetSize(most);
    int32_t na = 0, nr = 0, nk = 0;
    int32_t i = 0, j = 0;
    while (i < old.GetSize() && j < fresh.GetSize()) {
        CGameObject* o = old[i];
        CGameObject* f = fresh[j];
        if (o == f) {
            kept[nk++] = o;
            ++i;
            ++j;
        } else if (Before(o, f)) {
            removed[nr++] = o;
            o->Release();
            ++i;
        } else {
            added[na++] = f;
            f->AddRef();
            ++j;
        }
    }
    for (; i < old.GetSize(); ++i) {
        removed[nr++] = old[i];
        old[i]->Release();
    }
    for (; j < fresh.GetSize(); ++j) {
        added[na++] = fresh[j];
        fresh[j]->AddRef();
    }
    // No counting here: kept objects retain old's earlier reference and added ones gained theirs
    // above.
    old.CopyFrom(fresh);
    added.SetSize(na);
    removed.SetSize(nr);
    kept.SetSize(nk);
}

void CObjectArray::ReleaseAll() {
    for (int32_t i = 0; i < GetSize(); ++i)
        if (m_items[i]) m_items[i]->Release();
    m_items.SetSize(0);
}

bool CObjectHashSet::Add(CGameObject* object) {
    if (!object) return false;
    auto [it, inserted] = m_objects.emplace(object->GetKey(), object);
    if (inserted) object->AddRef();
    return inserted;
}

bool CObjectHashSet::Remove(int32_t key) {
    auto it = m_objects.find(key);
    if (it == m_objects.end()) return false;
    CGameObject* object = it->second;
    // Erased before the release, so code run by the object's destruction no longer finds it.
    m_objects.erase(it);
    object->Release();
    return true;
}

CGameObject* CObjectHashSet::Find(int32_t key) const {
    auto it = m_objects.find(key);
    return it == m_objects.end() ? nullptr : it->second;
}

void CObjectHashSet::Clear() {
    // The set is already empty while its objects are released, so a call back into it cannot meet
    // a half-cleared map.
    auto objects = std::move(m_objects);
    m_objects.clear();
    for (auto& [key, object] : objects) object->Release();
}

bool IsPrintableName(const char* text, int32_t maxLength, int32_t minLength) {
    for (int32_t i = 0; i < maxLength; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return i >= minLength;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}
