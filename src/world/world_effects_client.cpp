/*
 * Effects are made, changed and dropped here as their states arrive, with m_effects holding one
 * reference for each entry. Create and Update hand the stream to ReadState, with false for a full
 * state and true for a change. UseManager empties the table before it switches.
 */
#include "world/world_effects_client.h"

CClientEffectTable::CClientEffectTable() { m_manager.Create(); }

CClientEffectTable::~CClientEffectTable() {
    Clear();
    m_manager.Destroy();
}

bool CClientEffectTable::Create(int32_t key, int32_t classId, CMemoryStream& state) {
    if (key == -1) return false;
    // The old effect goes before the new state is read, so a failed read leaves the key empty.
    Remove(key);
    auto* effect = dynamic_cast<CEffect*>(Manager().RegisterInstant(classId, key));
    if (!effect) return false;
    effect->AddRef();
    if (!effect->ReadState(state, false)) {
        effect->Release();
        return false;
    }
    m_effects[key] = effect;
    // Removals never lower it.
    if (key > m_highestKey) m_highestKey = key;
    return true;
}

bool CClientEffectTable::Update(int32_t key, CMemoryStream& state) {
    CEffect* effect = Find(key);
    return effect && effect->ReadState(state, true);
}

bool CClientEffectTable::Remove(int32_t key) {
    auto it = m_effects.find(key);
    if (it == m_effects.end()) return false;
    CEffect* effect = it->second;
    m_effects.erase(it);
    effect->SetFlags(effect->GetFlags() | CEffect::kDead);
    effect->Release();
    return true;
}

void CClientEffectTable::Clear() {
    std::map<int32_t, CEffect*> effects;
    // Emptied first, so Find cannot return an effect that is being released.
    effects.swap(m_effects);
    for (auto& [key, effect] : effects) effect->Release();
}

void CClientEffectTable::UseManager(CEffectManager* manager) {
    Clear();
    m_external = manager;
}

CEffect* CClientEffectTable::Find(int32_t key) const {
    auto it = m_effects.find(key);
    return it == m_effects.end() ? nullptr : it->second;
}
