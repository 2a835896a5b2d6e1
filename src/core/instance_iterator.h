#pragma once
// Walks a manager's instances in registration order. While it walks it holds
// a plain reference on the manager, dropped at the end without releasing it.
// Instances may leave the manager during the walk: when the current one
// leaves, Next answers the one that followed it.
#include <list>

#include "core/base_manager.h"

class CInstanceIterator {
public:
    CInstanceIterator() = default;
    ~CInstanceIterator() { Detach(); }
    CInstanceIterator(const CInstanceIterator&) = delete;
    CInstanceIterator& operator=(const CInstanceIterator&) = delete;

    // Starts a walk; the first instance, or null for an empty manager.
    CGameObject* First(CBaseManager* manager);
    // The next instance, or null at the end (which ends the walk).
    CGameObject* Next();
    // Ends the walk early and returns the manager.
    CBaseManager* Detach();

private:
    friend class CBaseManager;

    CBaseManager* m_manager = nullptr;
    std::list<CGameObject*>::iterator m_place;
    // Set when the manager already moved m_place on to the next instance.
    bool m_advanced = false;
};
