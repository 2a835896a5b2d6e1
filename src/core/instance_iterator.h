#pragma once
// Walks a manager's instances in registration order. While it walks it holds
// a plain reference on the manager, dropped at the end without releasing it.
// The current instance must stay registered until Next moves past it.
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
    CBaseManager* m_manager = nullptr;
    std::list<CGameObject*>::iterator m_place;
};
