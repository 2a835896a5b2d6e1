#pragma once
// The lighter root of reference-counted objects (records that archives and
// links share, motivations, small cache records): a 16-bit reference count and
// two flag bytes. An object is deleted when its last reference goes.
#include <cstdint>

class CTagArchive;

class CBaseObject {
public:
    // Held flags: set while an owning reference holds the object.
    static constexpr uint8_t kHeld = 0x01;
    // State flags: set once the object has been destructed.
    static constexpr uint8_t kDestructed = 0x80;

    CBaseObject() = default;
    virtual ~CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // Exchanges the object's own records with an archive, in both directions;
    // nothing unless a class overrides it.
    virtual void Hook(CTagArchive& archive) { (void)archive; }

    void AddRef() { ++m_refCount; }
    // Drops one reference; at zero the object is deleted.
    void Release() {
        if (m_refCount > 0 && --m_refCount > 0) return;
        delete this;
    }
    uint16_t GetRefCount() const { return m_refCount; }

    uint8_t GetHeldFlags() const { return m_heldFlags; }
    void SetHeldFlags(uint8_t flags) { m_heldFlags = flags; }
    uint8_t GetStateFlags() const { return m_stateFlags; }
    void SetStateFlags(uint8_t flags) { m_stateFlags = flags; }
    // Live: not destructed.
    bool IsLive() const { return (m_stateFlags & kDestructed) == 0; }

private:
    uint16_t m_refCount = 0;
    uint8_t m_heldFlags = 0;
    uint8_t m_stateFlags = 0;
};
