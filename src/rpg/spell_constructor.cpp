/*
 * Builds a spell container in steps: SetManager, BeginConstructSpell, AddRune for the wanted
 * runes, then EndConstructSpell. The constructor holds one counted reference on the manager and
 * one on the container, and gives the container back before the manager.
 */
#include "rpg/spell_constructor.h"

#include "core/errors.h"
#include "rpg/spell_container.h"
#include "rpg/spell_manager.h"

CSpellConstructor::~CSpellConstructor() {
    ReleaseContainer();
    ReleaseManager();
}

int CSpellConstructor::Create() {
    ReleaseContainer();
    // The count taken on the manager goes with it, so a manager is never left
    // holding a count nobody will drop.
    ReleaseManager();
    return 1;
}

void CSpellConstructor::Destroy() {
    ReleaseContainer();
    ReleaseManager();
}

void CSpellConstructor::ReleaseContainer() {
    if (!m_container) return;
    CSpellContainer* container = m_container;
    // The member is cleared before the release, so a call that comes back here meanwhile finds
    // nothing to release twice.
    m_container = nullptr;
    container->Release();
}

void CSpellConstructor::ReleaseManager() {
    if (!m_manager) return;
    CSpellManager* manager = m_manager;
    m_manager = nullptr;
    manager->Release();
}

CSpellManager* CSpellConstructor::SetManager(CSpellManager* manager) {
    // The container belongs to the manager in use: it goes back first.
    ReleaseContainer();
    // Counting the new manager first keeps it alive when it is the one already held.
    if (manager) manager->AddRef();
    ReleaseManager();
    m_manager = manager;
    return manager;
}

int CSpellConstructor::BeginConstructSpell(const CSpellPrototype* prototype) {
    if (!m_manager) ReportFatalError("CSpellConstructor::BeginConstructSpell.\n There is no valid spell manager.\n");
    if (!prototype) ReportFatalError("No valid spell prototype\n");
    CSpellContainer* container = m_manager->CreateSpellContainer();
    // On failure the previous container stays in use, since it is released only once a new one
    // exists.
    if (!container) return 0;
    container->AddRef();
    ReleaseContainer();
    m_container = container;
    m_container->SetPrototype(prototype);
    return 1;
}

int CSpellConstructor::AddRune(const CRuneRecord* rune) {
    if (!m_container || m_container->CanUseRune(rune) == 0) return 0;
    m_container->AddRune(rune);
    m_container->Build();
    return 1;
}

int CSpellConstructor::EndConstructSpell() {
    if (!m_manager || !m_container) ReportFatalError("No valid spell manager or spell container.\n");
    // Building here also covers a spell without runes, for which AddRune never triggered a build.
    m_container->Build();
    return 1;
}
