/*
 * Keeps effects in two places: the instances registered with the base manager, which stepping and
 * drawing walk, and m_keyMap, which owns one reference to each effect from CreateParticle.
 * Segment, PurgeUnused and Destroy give that reference back, so an effect that something else
 * still holds can be off the map and yet be stepped and drawn. The fire switches and FindParticle
 * go by the map alone. Particle records are recycled through a linked free list, and m_finished
 * and m_order are scratch lists that are refilled on each use.
 */
#include "effects/particle_manager.h"

#include <algorithm>

#include "client/world_client.h"
#include "core/instance_iterator.h"
#include "core/random.h"
#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/d3d/d3d_device.h"
#include "world/object3d.h"

CParticleManager::CParticleManager() : m_random(&::GetRandom()) {}

CParticleManager::~CParticleManager() { CParticleManager::Destroy(); }

int CParticleManager::Create() {
    m_firesPaused = false;
    return CBaseManager::Create();
}

void CParticleManager::Destroy() {
    // Carriers let their effects go first, so an effect only a carrier held
    // comes back to the pool instead of outliving the manager.
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(this); object; object = walk.Next()) {
        auto* particle = static_cast<CParticle*>(object);
        if (!particle->GetCarrier()) continue;
        // The extra reference keeps the effect alive through SetCarrier even when the carrier held
        // the last one.
        particle->AddRef();
        particle->SetCarrier(nullptr);
        particle->Release();
    }
    // The map is emptied before the first Release, so whatever a Release sets off finds no stale
    // entries and cannot disturb this loop.
    std::unordered_map<int32_t, CParticle*> held;
    held.swap(m_keyMap);
    for (auto& [key, particle] : held) particle->Release();
    CBaseManager::Destroy();
    // Comes after the releases and the base teardown so that records handed back during them are
    // deleted too.
    DeletePool();
    m_firesPaused = false;
}

// Null selects the process-wide generator, so m_random is never null and GetRandom can dereference
// it.
void CParticleManager::SetRandom(CRandom* random) { m_random = random ? random : &::GetRandom(); }

CGameObject* CParticleManager::CreateInstant(int32_t typeCode) {
    auto* particle = new CParticle();
    particle->SetTypeCode(typeCode);
    particle->m_particleManager = this;
    return particle;
}

CParticle* CParticleManager::CreateParticle(int32_t type) {
    auto* particle = static_cast<CParticle*>(RegisterInstant(type, -1));
    if (!particle) return nullptr;
    // This is the map's reference. The caller gets a borrowed pointer and must add its own
    // reference to keep the effect beyond its last step.
    particle->AddRef();
    m_highestParticleKey = std::max(m_highestParticleKey, particle->GetKey());
    m_keyMap[particle->GetKey()] = particle;
    if (m_firesPaused && IsFire(type)) particle->Pause();
    return particle;
}

CParticle* CParticleManager::FindParticle(int32_t key) const {
    auto found = m_keyMap.find(key);
    return found == m_keyMap.end() ? nullptr : found->second;
}

void CParticleManager::Segment(bool paused) {
    m_finished.clear();
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(this); object; object = walk.Next()) {
        auto* particle = static_cast<CParticle*>(object);
        if (paused && !particle->HasFlag(CParticle::kAlwaysStep)) continue;
        if (particle->Segment()) continue;
        // The key is read before Release, which may end the effect. An effect that finished
        // earlier but is held elsewhere is walked again; its key is no longer mapped, so it is not
        // released twice.
        const int32_t key = particle->GetKey();
        auto found = m_keyMap.find(key);
        if (found == m_keyMap.end()) continue;
        m_finished.push_back(key);
        particle->Release();
    }
    for (int32_t key : m_finished) m_keyMap.erase(key);
}

void CParticleManager::PurgeUnused() {
    // Keys are collected first because erasing inside the range loop would invalidate its
    // iterator. A count of 1 is the map's own reference.
    m_finished.clear();
    for (auto& [key, particle] : m_keyMap)
        if (particle->GetRefCount() == 1) m_finished.push_back(key);
    for (int32_t key : m_finished) {
        auto found = m_keyMap.find(key);
        CParticle* particle = found->second;
        m_keyMap.erase(found);
        particle->Release();
    }
}

namespace {

// The sprites take colour and alpha from the texture times their vertex
// colour: the families fade their particles through the vertex alpha, which
// a stage left selecting the texture's alpha alone would drop (a dark smoke
// then draws as an opaque mass).
void UseVertexColourAndAlpha(CVisualizator* visualizator) {
    auto* renderer = dynamic_cast<CD3DVisualizator*>(visualizator);
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    const uint32_t block = CD3DDevice::GetStageStateBlock(2);
    if (device && device->GetD3DDevice() && block) device->StoreResult(device->GetD3DDevice()->ApplyStateBlock(block));
}

} // namespace

int CParticleManager::Draw(CVisualizator* visualizator, const SParticleFrame& frame) {
    namespace d3d = platform::d3d;
    m_order.clear();
    const CVector axis = frame.cameraOrientation.GetAxisZ();
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(this); object; object = walk.Next()) {
        auto* particle = static_cast<CParticle*>(object);
        // The camera position is left out because it would shift every depth equally: depths 12
        // and 5 become 9 and 2 for a camera at 3, in the same order.
        m_order.emplace_back(axis.Dot(particle->GetWorldPosition()), particle);
    }
    // Far to near; equal depths by key, so two runs draw alike.
    std::sort(m_order.begin(), m_order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second->GetKey() < b.second->GetKey();
    });

    UseVertexColourAndAlpha(visualizator);
    // Tracks the blend mode so it changes only where neighbours in the order differ; the loop
    // expects ordinary alpha blending on entry.
    bool additive = false;
    for (const auto& [depth, particle] : m_order) {
        if (particle->HasFlag(CParticle::kHidden)) continue;
        const CObject3D* carrier = particle->GetCarrier();
        if (carrier && carrier->GetClassId() == CObject3D::kUnitClassId &&
            !(carrier->GetFlags() & CWorldClient::kSeenBySide))
            continue;
        if (particle->Additive == 1 && !additive) {
            visualizator->SetBlendMode(d3d::BLEND_SRCALPHA, d3d::BLEND_ONE);
            additive = true;
        } else if (particle->Additive == 0 && additive) {
            visualizator->SetBlendMode(d3d::BLEND_SRCALPHA, d3d::BLEND_INVSRCALPHA);
            additive = false;
        }
        if (!particle->Draw(visualizator, frame.fraction)) return 0;
    }
    return 1;
}

CParticleRecord* CParticleManager::AllocRecord() {
    if (CParticleRecord* record = m_pool) {
        // A reused record keeps its old field values, Next included, so the caller must set
        // whatever it reads.
        m_pool = record->Next;
        --m_pooledRecords;
        return record;
    }
    ++m_recordsMade;
    return new CParticleRecord();
}

void CParticleManager::FreeRecord(CParticleRecord* record) {
    // The record must not be null or already pooled; adding the head a second time would link it
    // to itself.
    record->Next = m_pool;
    m_pool = record;
    ++m_pooledRecords;
}

void CParticleManager::DeletePool() {
    while (CParticleRecord* record = m_pool) {
        m_pool = record->Next;
        delete record;
    }
    m_pooledRecords = 0;
}

void CParticleManager::PauseFires() {
    for (auto& [key, particle] : m_keyMap)
        if (IsFire(particle->GetTypeId())) particle->Pause();
    // Set so that CreateParticle also pauses fires made from now on.
    m_firesPaused = true;
}

void CParticleManager::ResumeFires() {
    for (auto& [key, particle] : m_keyMap)
        if (IsFire(particle->GetTypeId())) particle->Start();
    m_firesPaused = false;
}
