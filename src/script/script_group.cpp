/*
 * Keeps sets of game objects as sorted arrays of counted references and combines them by linear
 * merges. One ordering, by key and then by address, underlies insertion, merging and the sort
 * after loading, so these steps work correctly only on groups that are in that order. Searching
 * and removing by identity scan the array and do not depend on it. Saving writes keys instead of
 * pointers; loading looks them up in the world again and then restores the order.
 */
#include "script/script_group.h"

#include <algorithm>
#include <functional>

#include "core/stream.h"
#include "script/script_world.h"

namespace {

// Members compare by their keys, so that a group's order (and with it the
// order in which scripts visit its members) is the same in every run and
// after a restore; empty cells come first, and objects that share a key
// (unregistered ones) fall back to their addresses.
bool Below(const CGameObject* a, const CGameObject* b) {
    // Null is below any object but not below another null, which keeps this a strict ordering as
    // sorting requires.
    if (!a || !b) return !a && b;
    if (a->GetKey() != b->GetKey()) return a->GetKey() < b->GetKey();
    // std::less orders unrelated pointers consistently, which the plain < operator does not
    // promise.
    return std::less<const CGameObject*>()(a, b);
}

}  // namespace

size_t ScriptGrowCapacity(size_t capacity, size_t size, size_t needed, size_t growBy) {
    if (needed <= capacity) return capacity;
    size_t step = growBy;
    // A size of 10 gives a step of 4, 100 gives 12 and 10000 gives 1024.
    if (step == 0) step = std::clamp<size_t>(size / 8, 4, 1024);
    return std::max(capacity + step, needed);
}

void CScriptGroup::Reserve(size_t needed) {
    if (needed <= m_capacity) return;
    m_capacity = ScriptGrowCapacity(m_capacity, m_members.size(), needed, m_growBy);
    m_members.reserve(m_capacity);
}

int32_t CScriptGroup::Add(CGameObject* object) {
    if (!object) return -1;
    // Binary search with signed bounds, since high becomes -1 when the object belongs before the
    // first member. If nothing is found, low is the place to insert: with keys 10, 20, 30 and a
    // new key 25, low moves to 2 and the object goes in front of 30.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(m_members.size()) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const CGameObject* member = m_members[static_cast<size_t>(middle)].Get();
        if (member == object) return static_cast<int32_t>(middle);
        if (Below(member, object)) low = middle + 1;
        else high = middle - 1;
    }
    Reserve(m_members.size() + 1);
    CObjectRef cell;
    cell.Assign(object);
    m_members.insert(m_members.begin() + low, std::move(cell));
    return static_cast<int32_t>(low);
}

void CScriptGroup::AddList(std::span<CGameObject* const> objects) {
    for (CGameObject* object : objects) Add(object);
}

void CScriptGroup::Union(const CScriptGroup& a, const CScriptGroup& b) {
    // The result is built apart and moved in at the end, so a or b may be this group itself.
    // Difference and Intersection do the same.
    std::vector<CObjectRef> out;
    out.reserve(a.GetSize() + b.GetSize());
    size_t i = 0, j = 0;
    while (i < a.GetSize() || j < b.GetSize()) {
        CGameObject* next = nullptr;
        if (j >= b.GetSize() || (i < a.GetSize() && Below(a.GetObject(i), b.GetObject(j)))) {
            next = a.GetObject(i++);
        } else if (i >= a.GetSize() || Below(b.GetObject(j), a.GetObject(i))) {
            next = b.GetObject(j++);
        } else {
            // Neither is below the other, so both are the same object: it is taken once and both
            // sides advance. Keys 1, 3 and 3, 5 give 1, 3, 5.
            next = a.GetObject(i++);
            ++j;
        }
        out.emplace_back().Assign(next);
    }
    m_members = std::move(out);
    m_capacity = std::max(m_capacity, m_members.capacity());
}

void CScriptGroup::Difference(const CScriptGroup& a, const CScriptGroup& b) {
    std::vector<CObjectRef> out;
    out.reserve(a.GetSize());
    // Runs forward only: with both groups sorted, what was below one member is below the later
    // ones too.
    size_t j = 0;
    for (size_t i = 0; i < a.GetSize(); ++i) {
        CGameObject* member = a.GetObject(i);
        while (j < b.GetSize() && Below(b.GetObject(j), member)) ++j;
        if (j < b.GetSize() && b.GetObject(j) == member) continue;
        out.emplace_back().Assign(member);
    }
    m_members = std::move(out);
    m_capacity = std::max(m_capacity, m_members.capacity());
}

void CScriptGroup::Intersection(const CScriptGroup& a, const CScriptGroup& b) {
    std::vector<CObjectRef> out;
    out.reserve(std::max(a.GetSize(), b.GetSize()));
    size_t i = 0, j = 0;
    while (i < a.GetSize() && j < b.GetSize()) {
        if (Below(a.GetObject(i), b.GetObject(j))) ++i;
        else if (Below(b.GetObject(j), a.GetObject(i))) ++j;
        else {
            out.emplace_back().Assign(a.GetObject(i));
            ++i;
            ++j;
        }
    }
    m_members = std::move(out);
    m_capacity = std::max(m_capacity, m_members.capacity());
}

void CScriptGroup::Copy(const CScriptGroup& other) {
    if (this == &other) return;
    std::vector<CObjectRef> out(other.m_members);
    m_members = std::move(out);
    m_capacity = std::max(m_capacity, m_members.capacity());
}

int32_t CScriptGroup::Find(const CGameObject* object) const {
    // The scan also works while the group is out of order. A null object matches the first empty
    // member.
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (m_members[i].Get() == object) return static_cast<int32_t>(i);
    }
    return -1;
}

bool CScriptGroup::Remove(const CGameObject* object) {
    const int32_t index = Find(object);
    if (index < 0) return false;
    RemoveAt(static_cast<size_t>(index));
    return true;
}

void CScriptGroup::RemoveAt(size_t index, size_t count) {
    if (index >= m_members.size()) return;
    // Limits the count by subtraction, since index + count could overflow for a very large count.
    count = std::min(count, m_members.size() - index);
    m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(index),
                    m_members.begin() + static_cast<std::ptrdiff_t>(index + count));
}

void CScriptGroup::RemoveAll() { m_members.clear(); }

void CScriptGroup::DropDead() {
    std::erase_if(m_members, [](const CObjectRef& cell) { return cell.IsEmpty() || IsObjectDead(cell.Get()); });
}

void CScriptGroup::SetSize(size_t size, size_t growBy) {
    m_growBy = growBy;
    if (size > m_members.size()) Reserve(size);
    // New empty members land at the end, although the order puts them first. Whoever grows a group
    // this way must sort it before using Add or the merges, as Read does.
    m_members.resize(size);
}

void CScriptGroup::FillRefs(std::vector<CObjectRef>& refs) const {
    refs.clear();
    refs.insert(refs.end(), m_members.begin(), m_members.end());
}

void CScriptGroup::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(m_members.size()));
    for (const CObjectRef& cell : m_members) stream.WriteInt32(cell.IsEmpty() ? -1 : cell.Get()->GetKey());
}

bool CScriptGroup::Read(CStream& stream, IScriptWorld* world) {
    const int32_t count = stream.ReadInt32();
    // Checked before memory is reserved: each key takes 4 bytes, so 40 remaining bytes allow at
    // most 10 members. Dividing avoids an overflow that count * 4 could cause.
    if (!stream.IsGood() || count < 0 || count > stream.GetRemaining() / 4) {
        RemoveAll();
        return false;
    }
    SetSize(static_cast<size_t>(count), m_growBy);
    for (CObjectRef& cell : m_members) {
        const int32_t key = stream.ReadInt32();
        cell.Assign(key == -1 || !world ? nullptr : world->GetObjectByKey(key));
    }
    // Keys that were not found have left empty members anywhere in the array; sorting brings them
    // to the front and restores the order the other methods need.
    std::stable_sort(m_members.begin(), m_members.end(),
                     [](const CObjectRef& a, const CObjectRef& b) { return Below(a.Get(), b.Get()); });
    return stream.IsGood();
}

int32_t ScriptListContains(std::span<CGameObject* const> list, const CGameObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end() ? 1 : 0;
}
