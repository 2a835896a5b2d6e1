#pragma once
// The root of every game class: class name and id, a reference count, and,
// once a manager registers it, a key under which the manager, the world, save
// files and network messages name the object.
//
// Registered objects are never deleted by their users: users take references
// with AddRef and drop them with Release; at zero the owning manager destroys
// the object and keeps it for reuse.
#include <cstdint>

class CBaseManager;
class CStream;
class CWorld;

class CGameObject {
public:
    CGameObject() = default;
    virtual ~CGameObject();
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;

    // Copies the flags word, the type code and the tag word; the key, the
    // reference count and the owner stay.
    virtual void CopyFrom(const CGameObject& other);
    // Sets the object up; nonzero on success.
    virtual int Create() = 0;
    // Undoes Create; must tolerate being called twice in a row.
    virtual void Destroy() = 0;
    // Drops one reference; at zero the owning manager takes the object back.
    virtual void Release();
    // Drops links to other objects before reuse.
    virtual void Clear() {}
    // Per-tick step.
    virtual int Segment() { return 0; }
    virtual const char* GetName() const { return "noname"; }
    virtual const char* GetDescription() const { return "nodesc"; }
    virtual void Read(CStream& stream);
    virtual void Write(CStream& stream);
    virtual const char* GetClassName() const = 0;
    virtual int32_t GetClassId() const = 0;
    // A world answers itself; every other object null.
    virtual CWorld* AsWorld() { return nullptr; }

    void AddRef() { ++m_refCount; }
    int32_t GetRefCount() const { return m_refCount; }
    void SetRefCount(int32_t count) { m_refCount = count; }

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    int32_t GetKey() const { return m_key; }
    void SetKey(int32_t key) { m_key = key; }
    int32_t GetTypeCode() const { return m_typeCode; }
    void SetTypeCode(int32_t code) { m_typeCode = code; }
    uint32_t GetTag() const { return m_tag; }
    void SetTag(uint32_t tag) { m_tag = tag; }

    CBaseManager* GetManager() const { return m_owner; }
    void SetManager(CBaseManager* manager) { m_owner = manager; }
    // The world the object's manager serves, null when none.
    CGameObject* GetOwner() const;
    CWorld* GetWorld() const;

private:
    friend class CBaseManager;

    int32_t m_refCount = 0;
    uint32_t m_flags = 0;
    int32_t m_key = -1;
    int32_t m_typeCode = 0;
    CBaseManager* m_owner = nullptr;
    uint32_t m_tag = 0;
    // Set on an instance that its manager tore down while others still held
    // it: the last Release deletes it.
    bool m_deleteOnRelease = false;
};
