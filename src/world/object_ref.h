#pragma once
// A counted reference to one game object, and how any stream stores one: the
// object's 4-byte key, -1 for none, resolved through the world's map-object
// manager (so references reach map objects and units only).
#include <cstdint>
#include <utility>
#include <vector>

#include "core/game_object.h"

class CStream;
class CWorld;

class CObjectRef {
public:
    CObjectRef() = default;
    ~CObjectRef() { Reset(); }
    CObjectRef(const CObjectRef& other) { Assign(other.m_object); }
    CObjectRef& operator=(const CObjectRef& other) {
        Assign(other.m_object);
        return *this;
    }
    CObjectRef(CObjectRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    CObjectRef& operator=(CObjectRef&& other) noexcept {
        if (this != &other) {
            Reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    // Holds the object (a reference added) in place of the current one.
    void Assign(CGameObject* object) {
        if (object == m_object) return;
        if (object) object->AddRef();
        CGameObject* old = std::exchange(m_object, object);
        if (old) old->Release();
    }
    void Reset() { Assign(nullptr); }
    // Lets the object go and empties the cell; answers what the object's
    // reference count was left at (0 for an empty cell).
    int32_t Release() {
        CGameObject* old = std::exchange(m_object, nullptr);
        if (!old) return 0;
        const int32_t left = old->GetRefCount() - 1;
        old->Release();
        return left;
    }
    // Lowers the count without the object's Release and empties the cell.
    void Detach() {
        CGameObject* old = std::exchange(m_object, nullptr);
        if (old) old->SetRefCount(old->GetRefCount() - 1);
    }
    // Lets the object go when it is marked dead (bit 0 of its flag word).
    void DropIfDead() {
        if (m_object && (m_object->GetFlags() & 1u) != 0) Reset();
    }

    bool IsEmpty() const { return m_object == nullptr; }
    CGameObject* Get() const { return m_object; }

    void Write(CStream& stream) const;
    // -1 empties the reference; another key holds the map-object manager's
    // object of that key, or nothing when there is none. A short read leaves
    // the reference as it was.
    void Read(CStream& stream, CWorld* world);

private:
    CGameObject* m_object = nullptr;
};

// Lets every reference of the array go and empties them.
void ResetObjectRefs(std::vector<CObjectRef>& refs);
