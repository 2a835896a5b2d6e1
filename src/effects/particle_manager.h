#pragma once
// The particle manager: every particle effect of the client world. It makes
// effects by type id under keys (released effects are pooled per type id),
// holds one reference to each in its key map, steps them once per client tick
// and lets the finished ones go, draws them once per frame back to front, and
// keeps the pool of particle records all effects share.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base_manager.h"
#include "core/quaternion.h"
#include "effects/particle.h"

class CRandom;
class CVisualizator;

// What one frame's drawing needs beyond the renderer: the camera's
// orientation (its Z axis orders the effects) and the tick fraction.
struct SParticleFrame {
    CQuaternion cameraOrientation;
    float fraction = 0.0f;
};

class CParticleManager : public CBaseManager, public IParticleManager {
public:
    static constexpr int32_t kClassId = 44;

    CParticleManager();
    ~CParticleManager() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CParticleManager"; }
    int32_t GetClassId() const override { return kClassId; }
    CGameObject* CreateInstant(int32_t typeCode) override;

    // A new effect of the type with the key map's reference only; an unknown
    // type is a fatal report.
    CParticle* CreateParticle(int32_t type) override;
    // One step of every effect (while paused only the AlwaysStep ones); the
    // finished ones leave the key map.
    using CBaseManager::Segment;
    void Segment(bool paused);
    // Lets go every effect only the key map holds.
    void PurgeUnused();
    // Draws every effect back to front; 0 when one failed.
    int Draw(CVisualizator* visualizator, const SParticleFrame& frame);

    CParticleRecord* AllocRecord();
    void FreeRecord(CParticleRecord* record);
    void PauseFires();
    void ResumeFires();

    // The generator of every random draw of the effects (the process-wide one
    // unless one is given; not owned).
    CRandom& GetRandom() const { return *m_random; }
    void SetRandom(CRandom* random);
    const SSunColour& GetSunColour() const { return m_sun; }
    void SetSunColour(const SSunColour& sun) { m_sun = sun; }

    CParticle* FindParticle(int32_t key) const;
    int32_t GetParticleCount() const { return static_cast<int32_t>(m_keyMap.size()); }
    int32_t GetPooledRecordCount() const { return m_pooledRecords; }
    // Records made since the manager was created.
    int64_t GetRecordsMade() const { return m_recordsMade; }
    bool AreFiresPaused() const { return m_firesPaused; }

private:
    static bool IsFire(int32_t type) { return type == 0x2001 || type == 0x2003 || type == 0x2004; }
    void DeletePool();

    std::unordered_map<int32_t, CParticle*> m_keyMap;
    CParticleRecord* m_pool = nullptr;
    int32_t m_pooledRecords = 0;
    int64_t m_recordsMade = 0;
    int32_t m_highestParticleKey = 0;
    bool m_firesPaused = false;
    CRandom* m_random = nullptr;
    SSunColour m_sun;
    std::vector<int32_t> m_finished;
    std::vector<std::pair<float, CParticle*>> m_order;
};
