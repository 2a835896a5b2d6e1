/*
 * Joins the manager's m_walkers list for the length of a walk, so that the manager can adjust
 * m_place and m_advanced when instances leave.
 */
#include "core/instance_iterator.h"

#include <vector>

CGameObject* CInstanceIterator::First(CBaseManager* manager) {
    Detach();
    if (!manager) return nullptr;
    m_manager = manager;
    m_manager->SetRefCount(m_manager->GetRefCount() + 1);
    m_manager->m_walkers.push_back(this);
    m_place = m_manager->m_instances.begin();
    m_advanced = false;
    if (m_place == m_manager->m_instances.end()) {
        Detach();
        return nullptr;
    }
    return *m_place;
}

CGameObject* CInstanceIterator::Next() {
    if (!m_manager) return nullptr;
    // If the manager has already moved m_place from A to B, stepping again would skip B.
    if (m_advanced) {
        m_advanced = false;
    } else {
        ++m_place;
    }
    if (m_place == m_manager->m_instances.end()) {
        Detach();
        return nullptr;
    }
    return *m_place;
}

// Repeated calls are harmless: without a manager this changes nothing and returns null.
CBaseManager* CInstanceIterator::Detach() {
    CBaseManager* manager = m_manager;
    if (manager) {
        manager->SetRefCount(manager->GetRefCount() - 1);
        std::erase(manager->m_walkers, this);
    }
    m_manager = nullptr;
    return manager;
}
