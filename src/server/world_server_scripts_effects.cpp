// The world server's effect table, and the scripts' lights, particle
// sources, sounds and lightnings made as world effects in it.
#include <vector>

#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "world/world_effects.h"
#include "world/world_managers.h"

// ---------------------------------------------------------------- the effect table

void CWorldServer::AddEffect(CEffect* effect) {
    if (!effect || FindEffect(effect->GetKey()) == effect) return;
    effect->AddRef();
    RemoveEffect(effect->GetKey());
    effect->SetStartTick(GetTick());
    effect->MarkChanged();
    m_effects[effect->GetKey()] = effect;
}

void CWorldServer::RemoveEffect(int32_t key) {
    auto it = m_effects.find(key);
    if (it == m_effects.end()) return;
    CEffect* effect = it->second;
    m_effects.erase(it);
    effect->SetFlags(effect->GetFlags() | CEffect::kDead);
    effect->Release();
}

void CWorldServer::ClearEffects() {
    std::map<int32_t, CEffect*> effects;
    effects.swap(m_effects);
    for (auto& [key, effect] : effects) {
        effect->Clear();
        effect->Release();
    }
}

CEffect* CWorldServer::FindEffect(int32_t key) const {
    auto it = m_effects.find(key);
    return it == m_effects.end() ? nullptr : it->second;
}

// Every effect takes its step; those whose step ends them leave the table.
void CWorldServer::StepEffects() {
    std::vector<int32_t> ended;
    for (auto& [key, effect] : m_effects)
        if (!effect->Segment()) ended.push_back(key);
    for (int32_t key : ended) RemoveEffect(key);
}

// ---------------------------------------------------------------- script effects

CGameObject* CWorldServerScripts::CreateEffect(const ScriptEffectSpec& spec) {
    CEffectManager* manager = m_server.GetEffectManager();
    auto* effect = manager ? dynamic_cast<CEffect*>(manager->RegisterInstant(spec.classId, -1)) : nullptr;
    if (!effect) return nullptr;
    const CVector position(spec.position[0], spec.position[1], spec.position[2]);
    if (auto* light = dynamic_cast<CEffectPointLight*>(effect)) {
        light->SetPosition(position);
        light->Set(CVector(spec.colour[0], spec.colour[1], spec.colour[2]), spec.size);
    } else if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) {
        particle->SetPosition(position);
        particle->SetType(spec.typeId);
        particle->SetSize(spec.size);
    } else if (auto* sound = dynamic_cast<CEffectSound*>(effect)) {
        sound->SetPosition(position);
        sound->Set(spec.name, spec.values[0], spec.values[1], spec.loop);
    } else if (auto* lightning = dynamic_cast<CEffectLightning*>(effect)) {
        lightning->SetEnds(position, CVector(spec.target[0], spec.target[1], spec.target[2]), spec.size);
    }
    m_server.AddEffect(effect);
    effect->AddRef();  // the caller's
    return effect;
}

// Only the effect itself leaves the table: one that already ended there may
// have left its key to another.
void CWorldServerScripts::RemoveEffect(CGameObject* effect) {
    if (effect && m_server.FindEffect(effect->GetKey()) == effect) m_server.RemoveEffect(effect->GetKey());
}

void CWorldServerScripts::MoveEffect(CGameObject* effect, const float (&position)[3]) {
    if (auto* e = dynamic_cast<CEffect*>(effect)) e->SetPosition(CVector(position[0], position[1], position[2]));
}

void CWorldServerScripts::SetEffectCarrier(CGameObject* effect, int32_t key) {
    if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) particle->SetCarrier(key);
}

void CWorldServerScripts::SetEffectSize(CGameObject* effect, float size) {
    if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) particle->SetSize(size);
}

CGameObject* CWorldServerScripts::GetEffectByKey(int32_t key) { return m_server.FindEffect(key); }

bool CWorldServerScripts::FindParticleType(const std::string& name, int32_t& typeId, int32_t& lifetime) {
    return FindParticleTypeByName(name, typeId, lifetime);
}
