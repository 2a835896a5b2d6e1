#pragma once
// A script group: a set of object reference cells kept sorted by object key
// (by address among objects without one) without duplicates, so that
// membership, union, difference and intersection are binary searches and
// linear merges; key order makes the order scripts visit members the same in
// every run and after a restore. Each member holds a counted reference.
// Groups read from a stream may hold empty members and duplicates until dead
// and empty members are dropped.
//
// The array grows like every growing array of the scripts: by the grow-by
// value, or with grow-by 0 by size / 8 clamped to 4 .. 1024, and at least to
// the size asked for.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "world/object_ref.h"

class CStream;
class IScriptWorld;

// New capacity for `needed` elements of an array of `capacity` with `growBy`.
size_t ScriptGrowCapacity(size_t capacity, size_t size, size_t needed, size_t growBy);

class CScriptGroup {
public:
    CScriptGroup() = default;
    CScriptGroup(const CScriptGroup& other) { Copy(other); }
    CScriptGroup& operator=(const CScriptGroup& other) {
        if (this != &other) Copy(other);
        return *this;
    }
    CScriptGroup(CScriptGroup&&) noexcept = default;
    CScriptGroup& operator=(CScriptGroup&&) noexcept = default;

    size_t GetSize() const { return m_members.size(); }
    size_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_members.empty(); }
    // The member's object (null for an empty member read from a stream).
    CGameObject* GetObject(size_t index) const { return m_members[index].Get(); }
    // A new cell referencing the member.
    CObjectRef GetAt(size_t index) const { return m_members[index]; }

    // Inserts the object in key order; a member already present is not
    // added again. Answers the member's index, -1 for a null object.
    int32_t Add(CGameObject* object);
    // Adds every object of a plain list.
    void AddList(std::span<CGameObject* const> objects);
    // This group becomes the merge of two sorted groups.
    void Union(const CScriptGroup& a, const CScriptGroup& b);
    void Difference(const CScriptGroup& a, const CScriptGroup& b);
    void Intersection(const CScriptGroup& a, const CScriptGroup& b);
    // A copy of the other group in its order, each member referenced anew.
    void Copy(const CScriptGroup& other);

    // Index of the object by identity (linear), -1 when absent.
    int32_t Find(const CGameObject* object) const;
    bool Contains(const CGameObject* object) const { return Find(object) >= 0; }
    // Removes the object found by identity; false when absent.
    bool Remove(const CGameObject* object);
    // Releases `count` members from `index` on and closes the gap.
    void RemoveAt(size_t index, size_t count = 1);
    void RemoveAll();
    // Drops empty members and members whose object is marked dead.
    void DropDead();
    // Resizes; new members are empty, members beyond a smaller size released.
    void SetSize(size_t size, size_t growBy);
    // Empties `refs` and appends one cell per member, in member order.
    void FillRefs(std::vector<CObjectRef>& refs) const;

    // Member count, then each member's key (-1 for an empty member).
    void Write(CStream& stream) const;
    // Member count and keys; keys that resolve to nothing give empty members,
    // then the members are sorted by key. A count the bytes cannot hold
    // empties the group and answers false.
    bool Read(CStream& stream, IScriptWorld* world);

private:
    void Reserve(size_t needed);

    std::vector<CObjectRef> m_members;
    size_t m_capacity = 0;
    size_t m_growBy = 0;
};

// 1 when the plain pointer list holds the object, else 0.
int32_t ScriptListContains(std::span<CGameObject* const> list, const CGameObject* object);

// True when bit 0 of the object's flag word (dead) is set.
inline bool IsObjectDead(const CGameObject* object) { return object && (object->GetFlags() & 1u) != 0; }
