// The world server's effect table, and the scripts' lights, particle
// sources, sounds and lightnings made as world effects in it.
#include <vector>

#include "core/random.h"
#include "platform/message_box.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/map_object_specific.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "units/mob_file.h"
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
    // The visuals hold effects of the table.
    if (m_spellVisuals) m_spellVisuals->Clear();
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

// The keys of a restored zone save's effect table: each names an effect the
// save's manager records made, which is filed again; the manager's effects
// nobody holds then go back to it.
void CWorldServer::RestoreEffectTable(const std::vector<int32_t>& keys) {
    CEffectManager* manager = GetEffectManager();
    if (!manager) return;
    for (int32_t key : keys) {
        auto* effect = dynamic_cast<CEffect*>(manager->FindInstance(key));
        if (!effect || FindEffect(key) == effect) continue;
        effect->AddRef();
        RemoveEffect(key);
        effect->MarkChanged();
        m_effects[key] = effect;
    }
    manager->ReleaseUnreferenced();
}

// Every effect takes its step; those whose step ends them leave the table.
void CWorldServer::StepEffects() {
    std::vector<int32_t> ended;
    for (auto& [key, effect] : m_effects)
        if (!effect->Segment()) ended.push_back(key);
    for (int32_t key : ended) RemoveEffect(key);
}

// ---------------------------------------------------------------- effects of zone object files

int32_t CWorldServer::CreateZoneEffect(const CMobEntry& entry) {
    CEffectManager* manager = GetEffectManager();
    if (!manager) return -1;
    int32_t classId = -1;
    const auto* sound = entry.category == kMobEntrySound ? static_cast<const CMobSoundSource*>(&entry) : nullptr;
    switch (entry.category) {
    case kMobEntryLight: classId = CEffectPointLight::kClassId; break;
    case kMobEntrySound: classId = sound->ambient ? CEffectAmbientSound::kClassId : CEffectSound::kClassId; break;
    case kMobEntryParticles: classId = CEffectParticle::kClassId; break;
    default: return -1;
    }
    // A key another effect holds already makes nothing.
    auto* effect = dynamic_cast<CEffect*>(manager->RegisterInstant(classId, entry.id));
    if (!effect) return -1;
    effect->SetPosition(entry.position);
    if (auto* light = dynamic_cast<CEffectPointLight*>(effect)) {
        const auto& source = static_cast<const CMobLightSource&>(entry);
        light->Set(source.colour, source.radius);
    } else if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) {
        const auto& source = static_cast<const CMobParticleSource&>(entry);
        particle->SetType(source.particleType);
        particle->SetSize(source.particleSize);
    } else if (auto* ambient = dynamic_cast<CEffectAmbientSound*>(effect)) {
        ambient->Set(sound->waves, static_cast<float>(sound->innerDistance), static_cast<float>(sound->outerDistance),
                     sound->shortestPause, sound->longestPause);
    } else if (auto* single = dynamic_cast<CEffectSound*>(effect)) {
        // Made all the same, silent.
        if (sound->waves.empty())
            platform::GetMessageBoxService().Show("Adding sound without wave name", "", platform::MB_OK);
        single->Set(sound->waves.empty() ? std::string() : sound->waves.front(),
                    static_cast<float>(sound->innerDistance), static_cast<float>(sound->outerDistance), true);
    }
    AddEffect(effect);
    return effect->GetKey();
}

// ---------------------------------------------------------------- tornadoes

void CWorldServer::HitUnitsNear(const CVector& at, float radius, const CHitInfo& hit) {
    if (!m_mapLoaded) return;
    std::vector<IAIMapObject*> found;
    m_map.GetObjectGrid().FindInRadius(at, found, radius);
    // Parts first: a hit may take a unit out of the grid.
    std::vector<CUnitServer*> parts;
    for (IAIMapObject* object : found)
        if (auto* view = dynamic_cast<CUnitMapView*>(object)) parts.push_back(&view->GetPart());
    for (CUnitServer* part : parts) part->TakeHit(hit, nullptr, nullptr);
}

// ---------------------------------------------------------------- missiles

void CWorldServer::DeliverMissileHit(CGameObject& target, int32_t shooterKey, const CHitInfo& hit) {
    CUnit* shooter = unit_server::AsUnit(FindObject(shooterKey));
    if (CUnit* unit = unit_server::AsUnit(&target)) {
        if (CUnitSpecific* part = unit->GetUnitSpecific()) part->TakeHit(hit, shooter, shooter);
    } else if (auto* object = dynamic_cast<CMapObject*>(&target)) {
        if (auto* part = dynamic_cast<CMapObjectServer*>(object->GetMapSpecific())) part->TakeDamage(hit);
    }
}

void CWorldServer::LaunchArrow(CUnit& shooter, CGameObject& target, const CHitInfo& hit) {
    CEffectManager* manager = GetEffectManager();
    auto* arrow = manager ? dynamic_cast<CEffectArrowFigure*>(manager->RegisterInstant(CEffectArrowFigure::kClassId, -1))
                          : nullptr;
    if (!arrow) {
        // A world without effects hands the hit over at once.
        IUnitServerWorld::LaunchArrow(shooter, target, hit);
        return;
    }
    arrow->SetPosition(shooter.GetHandPosition());
    arrow->SetTarget(target.GetKey());
    arrow->SetStartAtHand(true);
    arrow->SetShooter(shooter.GetKey());
    arrow->SetHit(hit);
    AddEffect(arrow);
}

CGameObject* CWorldServer::MakeCastingEffect(CUnit& unit, int32_t typeCode) {
    CEffectManager* manager = GetEffectManager();
    auto* particle = manager ? dynamic_cast<CEffectParticle*>(manager->RegisterInstant(CEffectParticle::kClassId, -1))
                             : nullptr;
    if (!particle) return nullptr;
    particle->SetPosition(unit.Position());
    particle->SetType(typeCode);
    particle->SetSize(1.0f);
    particle->SetCarrier(unit.GetKey());
    AddEffect(particle);
    particle->AddRef();  // the caller's
    return particle;
}

bool CWorldServer::MarkVisibility(int32_t observerKey, int32_t watchedKey, CVisibilityGrid& grid, CVector& observerAt) {
    CUnit* observer = unit_server::AsUnit(GetUnit(observerKey));
    CUnit* watched = unit_server::AsUnit(GetUnit(watchedKey));
    CUnitServer* observerPart = observer ? dynamic_cast<CUnitServer*>(observer->GetUnitSpecific()) : nullptr;
    CUnitServer* watchedPart = watched ? dynamic_cast<CUnitServer*>(watched->GetUnitSpecific()) : nullptr;
    if (!observerPart || !watchedPart) return false;
    observerAt = observer->Position();
    if (m_mapLoaded) m_map.GetSenses().MarkVisibilityArea(*observerPart, *watchedPart, grid);
    else grid.Reset();
    return true;
}

// A start on ground of kind 1 or 3 out of the water, an end 30 to 70 units
// away in x and y, and no step of 1 or more on the way.
bool CWorldServer::SpawnTornado() {
    if (!m_mapLoaded) return false;
    CRandom& random = GetRandom();
    const float x = static_cast<float>(random.Next()) / 8388608.0f;
    const float y = static_cast<float>(random.Next()) / 8388608.0f;
    const CVector from(x, y, 0.0f);
    const int kind = m_map.GetTileKind(from);
    if ((kind != 1 && kind != 3) || m_map.IsWater(from)) return false;
    const float dx = static_cast<float>(random.Next()) * 35.0f / 1073741824.0f - 70.0f;
    const float dy = static_cast<float>(random.Next()) * 35.0f / 1073741824.0f - 70.0f;
    if (dx * dx + dy * dy <= 900.0f) return false;
    const CVector to(x + dx, y + dy, 0.0f);
    if (m_map.GetMaxStepOnLine(from, to) >= 1.0f) return false;
    CEffectManager* manager = GetEffectManager();
    auto* tornado = manager ? dynamic_cast<CEffectTornado*>(manager->RegisterInstant(CEffectTornado::kClassId, -1)) : nullptr;
    if (!tornado) return false;
    tornado->SetPath(from, to);
    AddEffect(tornado);
    return true;
}

// ---------------------------------------------------------------- effects on the link

// An effect is a candidate while the view centre lies strictly within its
// reach in the ground plane. A carried effect goes only to players whose
// update carries its carrier (the link's known objects, just diffed).
void CWorldServer::SendEffectDiff(CPlayerServer& link) {
    const CVector view = link.GetViewPosition();
    m_candidates.SetSize(0);
    for (auto& [key, effect] : m_effects) {
        const CVector at = effect->GetPlacementFor(link.KnownObjects());
        const float dx = at.x - view.x, dy = at.y - view.y;
        const float reach = effect->GetReach();
        if (reach * reach > dx * dx + dy * dy) m_candidates.Add(effect);
    }
    // The diff releases the link's reference on the effects that left, and a
    // released effect gives up its key: hold them until their keys are read.
    CObjectArray& known = link.KnownEffects();
    std::vector<CGameObject*> held(known.begin(), known.end());
    for (CGameObject* effect : held) effect->AddRef();
    m_added.SetSize(0);
    m_removed.SetSize(0);
    m_kept.SetSize(0);
    CObjectArray::Difference(known, m_candidates, m_added, m_removed, m_kept);
    std::vector<int32_t> gone;
    gone.reserve(static_cast<size_t>(m_removed.GetSize()));
    for (CGameObject* effect : m_removed) gone.push_back(effect->GetKey());
    for (CGameObject* effect : held) effect->Release();
    link.SendEffectRemovals(gone);
    link.SendEffects(m_added, GetFrame());
    link.SendEffectChanges(m_kept, GetFrame());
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

// A restored holder finds its effects in the effect manager: the save's
// effect table is filed after the holders have read their state.
CGameObject* CWorldServerScripts::GetEffectByKey(int32_t key) {
    CEffectManager* manager = m_server.GetEffectManager();
    return manager ? dynamic_cast<CEffect*>(manager->FindInstance(key)) : nullptr;
}

bool CWorldServerScripts::FindParticleType(const std::string& name, int32_t& typeId, int32_t& lifetime) {
    return FindParticleTypeByName(name, typeId, lifetime);
}
