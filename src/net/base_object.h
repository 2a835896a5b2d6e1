#pragma once
// The second root of reference-counted objects, used by network records,
// message channels and connections: a 16-bit count, a held flag (one owning
// holder at a time) and a destructed flag. CRefPtr applies the holding rule.
#include <cstdint>
#include <utility>

class CBaseObject {
public:
    CBaseObject() = default;
    virtual ~CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    virtual void Hook(void* argument) { (void)argument; }

    uint16_t GetRefCount() const { return m_refCount; }
    void AddRef() { ++m_refCount; }
    // Drops one reference; deletes the object at zero. Answers whether it was deleted.
    bool DropRef() {
        if (m_refCount > 0) --m_refCount;
        if (m_refCount == 0) {
            delete this;
            return true;
        }
        return false;
    }
    bool IsHeld() const { return (m_heldFlags & 1) != 0; }
    void SetHeld(bool held) { m_heldFlags = static_cast<uint8_t>(held ? (m_heldFlags | 1) : (m_heldFlags & ~1)); }
    bool IsDestructed() const { return (m_stateFlags & 0x80) != 0; }
    void SetDestructed() { m_stateFlags = static_cast<uint8_t>(m_stateFlags | 0x80); }
    // A live object exists and has not been destructed.
    static bool IsLive(const CBaseObject* o) { return o && !o->IsDestructed(); }

protected:
    friend class CCloneable;

private:
    uint16_t m_refCount = 0;
    uint8_t m_heldFlags = 0;
    uint8_t m_stateFlags = 0;
};

class CCloneable : public CBaseObject {
public:
    // Releases everything the object holds and leaves it as a fresh, empty
    // object of its class; the count and the flags stay.
    virtual void Destruct() = 0;
    // A new object of the same class with every field copied; count 0, flags clear.
    virtual CCloneable* Clone() const = 0;

    // Runs Destruct under a temporary reference (the object is not deleted by this).
    static void CallGuarded(CCloneable* object) {
        object->AddRef();
        object->Destruct();
        if (object->GetRefCount() > 0) object->m_refCount = static_cast<uint16_t>(object->m_refCount - 1);
    }
};

// Holds one reference to a CBaseObject-derived object.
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
        if (old) old->DropRef();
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
        old->DropRef();
    }
    // Drops the reference without Destruct.
    void Release() {
        T* old = std::exchange(m_object, nullptr);
        if (old) old->DropRef();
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
