#include "core/game_object.h"

#include "core/base_manager.h"

CGameObject::~CGameObject() {
    // Registered objects are not deleted by their users; should one be, the
    // manager must not keep naming it.
    if (m_owner && m_owner->FindInstance(m_key) == this) m_owner->Unregister(m_key);
    m_owner = nullptr;
}

void CGameObject::CopyFrom(const CGameObject& other) {
    m_flags = other.m_flags;
    m_typeCode = other.m_typeCode;
    m_tag = other.m_tag;
}

void CGameObject::Release() {
    if (--m_refCount != 0) return;
    if (m_owner) {
        m_owner->ReleaseInstant(this);
    } else if (m_deleteOnRelease) {
        delete this;
    }
    // An object outside any manager is never released to zero by the game;
    // it stays where it is.
}

void CGameObject::Read(CStream&) {}

void CGameObject::Write(CStream&) {}

CGameObject* CGameObject::GetOwner() const { return m_owner ? m_owner->GetAttachedWorld() : nullptr; }

CWorld* CGameObject::GetWorld() const {
    CGameObject* world = GetOwner();
    return world ? world->AsWorld() : nullptr;
}
