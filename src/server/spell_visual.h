#pragma once
// Spell visuals: each plays out one cast spell on the world server. It makes
// the world effects that clients see and hear (missiles, particles, walls,
// bolts, sounds, lights), deals the spell's hits at once, on arrival, in an
// area or along a wall, and lays the places that burn on the AI map as
// hazards while they last. The world server keeps them in a CSpellVisuals list, steps
// them every tick and carries them in zone saves.
#include <cstdint>
#include <vector>

#include "ai/span_list.h"
#include "core/base_object.h"
#include "core/vector.h"
#include "rpg/hit_info.h"
#include "rpg/spell.h"
#include "server/world_server_objects.h"
#include "world/object_ref.h"

class CEffect;
class CEffectParticle;
class CMapObject;
class CStream;
class CUnit;
class CWorldServer;
class CSpellVisuals;

class CSpellVisual : public CBaseObject {
public:
    enum Stage : int32_t { kStart = 0, kFlight = 1, kEnd = 2, kFinished = 3 };
    // Flags: the first periodic hit has been dealt.
    static constexpr uint32_t kAlreadyHit = 0x1;

    CSpellVisual() = default;
    ~CSpellVisual() override;

    void Init(CWorldServer* world, const CSpell& spell, CMapObject* caster, const CVector& casterPoint,
              CGameObject* target, const CVector& targetPoint, bool repeat);
    // One server step: 0 once the visual has finished.
    int Segment();
    // 0 when the object was the target (the visual is dropped); the caster
    // is let go.
    int OnObjectRemoved(CGameObject* object);

    // The zone save's record; Read finds the effects by key in the world's
    // effect manager and marks the visual's hazard again.
    void Write(CStream& stream) const;
    bool Read(CWorldServer& world, CStream& stream);

    // Rises from 0.8 at or below the reference power to 1.786 at eight times it.
    float GetPowerFactor() const;
    float GetAreaFactor() const;
    CVector GetLightColour() const;
    float GetLightRadius() const;
    CVector GetFadeVelocity() const;
    void BuildAttack(CHitInfo& hit) const;

    int32_t GetType() const { return static_cast<int32_t>(m_spell.GetPrototypeIndex()); }
    int32_t GetStage() const { return m_stage; }
    int32_t GetCountDown() const { return m_countDown; }
    uint32_t GetFlags() const { return m_flags; }
    bool HasHazard() const { return m_hazard != 0; }
    const CVector& GetCasterPoint() const { return m_casterPoint; }
    const CVector& GetTargetPoint() const { return m_targetPoint; }
    // The effect of slot 0 (main), 1 (sound) or 2 (light); none when empty.
    CEffect* GetEffect(int slot) const;
    // The last event code sent to the caster's player (-1 none).
    int32_t GetLastEvent() const { return m_lastEvent; }

private:
    void Start(int32_t type);
    void Fly(int32_t type);
    void Finish(int32_t type);
    void StartPeriodicArea(int32_t type);
    void FinishPeriodic(int32_t type);
    // Every unit within the radius notices the caster point; the count-down
    // left sets how pressing.
    void DrawEyes(int32_t left);

    // Effect makers. The slot makers put the effect in the slot (the old
    // one leaves the world first) and add it to the world.
    CEffect* MakeEffect(int32_t classId);
    void Hold(int slot, CEffect* effect);
    void CreateMissile(const CVector& start, CGameObject* target, int32_t particleType, float particleScale,
                       const char* sound);
    CEffectParticle* CreateParticleEffect(bool main, int32_t type, const CVector& at, float scale, float first,
                                          const CVector& velocity, int32_t carrier);
    void CreateBoltTo(const CVector& start, CGameObject* object, CGameObject* other, float strength, uint8_t kind);
    void CreateBolt(const CVector& start, const CVector& end, float strength, bool main);
    void CreateSound(const char* name, const CVector& at, const CVector& velocity, float nearDistance = 10.0f,
                     float farDistance = 50.0f);
    void CreateSoundSequence(const CVector& at, const CVector& velocity, const char* first, const char* pattern,
                             int32_t count);
    void CreateLight(const CVector& at, float radius, const CVector& velocity);
    void FadeLight();
    void RemoveEffect(int slot);
    void RemoveEffects();

    void HitObject(const CHitInfo& hit, CGameObject* object);
    void HitTarget();
    // Units on the ground (CUnit::IsHitByArea) within the spell radius of the
    // caster point; with a direction, only those within 0.5 across the line
    // along it.
    void HitArea(const CVector* direction = nullptr);
    void SetHazard(int32_t type, bool on);
    void SendCasterEvent(int32_t code);
    // A possession that ends lets the caster's link forget the target as its
    // possessed unit (unless another possession has named another since).
    void EndPossession();
    void Charm(CUnit& caster, CUnit& target);
    void EmitSoundAt(const CVector& at);
    bool MoveCasterTo(CUnit& caster, const CVector& at);

    CUnit* Caster() const;
    CUnit* TargetUnit() const;
    CVector CasterCentre() const;
    float Ground(const CVector& at) const;

    CWorldServer* m_world = nullptr;
    uint32_t m_flags = 0;
    CVector m_casterPoint;
    CObjectRef m_target;
    CObjectRef m_caster;
    CVector m_targetPoint;
    int32_t m_stage = kStart;
    CSpell m_spell;
    CEffect* m_effects[3] = {nullptr, nullptr, nullptr};
    int32_t m_hazard = 0;
    SHazardShape m_hazardShape;  // the shape laid on the AI map while m_hazard is set
    int32_t m_countDown = 0;
    uint8_t m_repeat = 0;
    int32_t m_lastEvent = -1;
};

// The world server's visuals: made by casts, stepped every tick, dropped
// when they finish or their target leaves, carried in zone saves.
class CSpellVisuals : public ISpellVisuals {
public:
    CSpellVisuals() = default;
    ~CSpellVisuals() override;
    CSpellVisuals(const CSpellVisuals&) = delete;
    CSpellVisuals& operator=(const CSpellVisuals&) = delete;

    bool Launch(CWorldServer& server, CSpell& spell, CGameObject* target, const CVector& point, CUnit* caster,
                const CVector& start, int32_t extra) override;
    void OnObjectGone(CGameObject* object) override;
    void Step(CWorldServer& server) override;
    void Clear() override;
    int32_t GetCount() const override { return static_cast<int32_t>(m_visuals.size()); }
    void Write(int32_t index, CStream& stream) override;
    bool Read(CWorldServer& server, CStream& stream) override;

    CSpellVisual* Get(int32_t index) const { return m_visuals[static_cast<size_t>(index)]; }

private:
    std::vector<CSpellVisual*> m_visuals;
};
