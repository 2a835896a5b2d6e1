#pragma once
// Cloneable records and the holder that applies the holding rule, on the
// lighter object root: an object has at most one owning holder; other holders
// take plain references, and when the owner lets go of an object others still
// hold, it is destructed (emptied) so that they see it as absent.
#include <cstdint>
#include <utility>

#include "core/base_object.h"

class CCloneable : public CBaseObject {
public:
    // Releases everything the object holds and leaves it as a fresh, empty
    // object of its class; the count and the flags stay.
    virtual void Destruct() = 0;
    // A new object of the same class with every field copied; count 0, flags clear.
    virtual CCloneable* Clone() const = 0;

    bool IsHeld() const { return (GetHeldFlags() & kHeld) != 0; }
    void SetHeld(bool held) {
        SetHeldFlags(static_cast<uint8_t>(held ? (GetHeldFlags() | kHeld) : (GetHeldFlags() & ~kHeld)));
    }
    bool IsDestructed() const { return !IsLive(); }
    void SetDestructed() { SetStateFlags(static_cast<uint8_t>(GetStateFlags() | kDestructed)); }

    // Runs Destruct under a temporary reference; the caller holds one of its
    // own, so this never deletes the object.
    static void CallGuarded(CCloneable* object) {
        object->AddRef();
        object->Destruct();
        object->Release();
    }
};

// Holds one reference to a CCloneable-derived object.
template <class T>
class CRefPtr {
public:
    CRefPtr() = default;
    ~CRefPtr() { Release(); }
    CRefPtr(const CRefPtr& other) { Assign(other.m_object); }
    CRefPtr& operator=(const CRefPtr& other) {
        Assign(other.m_object);
        return *this;
    }
    CRefPtr(CRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    CRefPtr& operator=(CRefPtr&& other) noexcept {
        if (this != &other) {
            Release();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    // A plain reference: adds one to the new object, then lets the old one go.
    void Assign(T* object) {
        if (object == m_object) return;
        if (object) object->AddRef();
        T* old = std::exchange(m_object, object);
        if (old) old->Release();
    }
    // The owning assignment: a destructed object stores null; an object that
    // already has an owner is replaced by its clone.
    void AssignLive(T* object) {
        T* stored = nullptr;
        if (object && !object->IsDestructed()) {
            stored = object->IsHeld() ? static_cast<T*>(object->Clone()) : object;
            stored->AddRef();
            stored->SetHeld(true);
        }
        ReleaseShared();
        m_object = stored;
    }
    // The owning release: other holders keep a destructed, empty object.
    void ReleaseShared() {
        T* old = std::exchange(m_object, nullptr);
        if (!old) return;
        if (old->GetRefCount() != 1) {
            old->SetDestructed();
            CCloneable::CallGuarded(old);
        }
        old->Release();
    }
    // Drops the reference without Destruct.
    void Release() {
        T* old = std::exchange(m_object, nullptr);
        if (old) old->Release();
    }
    // Stores a freshly made object with one reference.
    void Attach(T* object) {
        m_object = object;
        if (object) object->AddRef();
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
