#pragma once
// Sets of game objects for the per-player visibility bookkeeping: sorted,
// duplicate-free arrays and the merge that splits an old and a new set into
// the objects that entered, left and stayed, keeping reference counts right.
//
// Sets are ordered by the objects' keys (ties by address, which only matters
// for distinct objects sharing a key), not by address alone: the order decides
// the order of packets, and it must be the same from run to run.
#include <cstdint>
#include <unordered_map>

#include "core/aligned_array.h"
#include "core/game_object.h"

class CObjectArray {
public:
    CObjectArray() = default;
    CObjectArray(const CObjectArray&) = delete;
    CObjectArray& operator=(const CObjectArray&) = delete;

    void SetSize(int32_t n) { m_items.SetSize(n); }
    int32_t GetSize() const { return m_items.GetSize(); }
    CGameObject*& operator[](int32_t i) { return m_items[i]; }
    CGameObject* operator[](int32_t i) const { return m_items[i]; }
    void Add(CGameObject* object) { m_items.Add(object); }
    CGameObject** begin() { return m_items.begin(); }
    CGameObject** end() { return m_items.end(); }

    // Sorts by key and removes repeated objects.
    void SortUnique();
    // Splits old (a set) and fresh (any array; sorted and made unique here)
    // into added (each gains a reference), removed (each is released once) and
    // kept; old becomes a copy of fresh.
    static void Difference(CObjectArray& old, CObjectArray& fresh, CObjectArray& added, CObjectArray& removed,
                           CObjectArray& kept);
    // Releases every element and frees the storage.
    void ReleaseAll();
    void CopyFrom(const CObjectArray& other);

    static bool Before(const CGameObject* a, const CGameObject* b);

private:
    CAlignedArray<CGameObject*> m_items;
};

// Objects by key, each held with one reference.
class CObjectHashSet {
public:
    ~CObjectHashSet() { Clear(); }
    // Adds the object with a reference; false when its key is already present.
    bool Add(CGameObject* object);
    // Removes and releases the object of that key.
    bool Remove(int32_t key);
    CGameObject* Find(int32_t key) const;
    int32_t GetCount() const { return static_cast<int32_t>(m_objects.size()); }
    // Releases every object.
    void Clear();

private:
    std::unordered_map<int32_t, CGameObject*> m_objects;
};

// True when the text is printable ASCII up to a NUL found at a position of at
// least minLength within the first maxLength bytes, or when maxLength
// printable bytes come without a NUL.
bool IsPrintableName(const char* text, int32_t maxLength, int32_t minLength);
