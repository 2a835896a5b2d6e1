#pragma once
// A particle effect: one client-side visual (a fire, a trail, a glow, a
// burst) owning a list of particle records, each a tinted square sprite with
// its own position, size, atlas frame and life. The effect is free in the
// world or carried by an object, following a point of it at its own offset.
// Its type id fixes its settings, texture atlas and the three routines of its
// family (particle_types.cpp); the step and the drawing are shared
// (particle_step.cpp). Effects belong to the particle manager, which makes
// them by type id, steps, draws and pools them. The scripts name the types
// through the world's table (FindParticleTypeByName, world/world_effects.h).
#include <cstdint>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/vector.h"
#include "gfx/client_services.h"
#include "gfx/texture_ref.h"
#include "gfx/transform_library.h"

class CObject3D;
class CParticle;
class CParticleManager;
class CRandom;
class CVisualizator;

// Sprites of the blended pass (particles, the visibility fog, the bolts'
// glows) take colour and alpha from the texture times their vertex colour:
// they fade through the vertex alpha, which a stage left selecting the
// texture's alpha alone by the draw before them would drop. Each sets this
// stage state before it draws.
void UseVertexColourAndAlpha(CVisualizator* visualizator);

// One particle, pooled by the manager.
struct CParticleRecord {
    CVector Pos;
    float Size = 0.0f;
    CVector PrevPos;
    float PrevSize = 0.0f;
    CVector Vel;
    float Aux[6] = {};
    int32_t Frame = 0;
    int32_t PrevFrame = 0;
    int32_t FrameTimer = 0;
    int32_t Life = 0;
    int32_t Phase = 0;
    uint32_t Colour = 0;
    uint32_t PrevColour = 0;
    int32_t Dead = 0;
    // The next record of the effect's live list or of the manager's pool.
    CParticleRecord* Next = nullptr;
};

// A family's per-effect record; its meaning is the family's.
struct CEmitterRecord {
    CVector Pos;
    CVector Vel;
    float Value[6] = {};
    int32_t Counter = 0;
    int32_t Tag = 0;
};

// The routines a family installs: set up a new particle (0 refuses it),
// advance one by a tick (0 ends it), and run once per step per emitter record.
using ParticleInitRoutine = int (*)(CParticle& effect, CParticleRecord& record, int32_t index);
using ParticleUpdateRoutine = int (*)(CParticle& effect, CParticleRecord& record);
using ParticleEmitterRoutine = void (*)(CParticle& effect, CEmitterRecord& emitter);

// The diffuse colour of the renderer's sun light, channels 0 .. 1.
struct SSunColour {
    float red = 1.0f, green = 1.0f, blue = 1.0f;
};

class CParticle : public IParticle {
public:
    static constexpr int32_t kClassId = 12;
    static constexpr int32_t kFirstType = kFirstParticleType;
    static constexpr int32_t kLastType = kLastParticleType;
    // The texture manager's kind of effect textures.
    static constexpr int32_t kTextureKind = 6;
    // Draws in a row out of view after which a FreezeWhenHidden effect stops
    // stepping.
    static constexpr int32_t kHiddenDrawLimit = 56;

    // Effect flags (the flags word).
    static constexpr uint32_t kEmitting = 0x01;
    static constexpr uint32_t kNeedsCarrier = 0x02;
    static constexpr uint32_t kKeepAlive = 0x04;
    static constexpr uint32_t kAlwaysStep = 0x08;
    static constexpr uint32_t kUseAttachPoint = 0x10;
    static constexpr uint32_t kFreezeWhenHidden = 0x20;
    static constexpr uint32_t kHidden = 0x40;

    CParticle();
    ~CParticle() override;

    // Sets the effect up by its type id (the type code); an unknown id is a
    // fatal report. Answers 1.
    int Create() override;
    // Pools the live particles, releases the texture, leaves the carrier and
    // resets every field.
    void Destroy() override;
    // One step (particle_step.cpp); 0 when the effect is finished.
    int Segment() override;
    const char* GetClassName() const override { return "CParticle"; }
    int32_t GetClassId() const override { return kClassId; }

    // IParticle.
    // Follows the carrier (counted) or, with null, stays where it is.
    void SetCarrier(CObject3D* carrier) override;
    void Detach() override;
    void Scale(float factor) override;
    float GetScaleFactor() const override { return CurrentScale; }
    void SetPosition(const CVector& position) override { LocalPosition() = position; }
    void SetEmitting(bool on) override;
    // Strength, Param2, Param3 and Param4.
    void SetParameters(float strength, float param2, float param3, float param4) override;
    void SetDirection(const CVector& direction) override { Direction = direction; }
    // Follows that point of its carrier (UseAttachPoint).
    void SetAttachPoint(int32_t point) override;

    // Stops at once: every live particle goes back to the pool, then Detach.
    void StopNow();
    // No new particles, kept alive; Start undoes it.
    void Pause();
    void Start();
    // True clears Hidden and FreezeWhenHidden, false sets both.
    void SetVisible(bool visible);

    // Offset plus the carrier's attach point.
    CVector GetWorldPosition() const;
    // The point of the carrier the effect follows; zero without carrier.
    CVector GetCarrierPoint(const CObject3D* carrier) const;
    // The named part of the carrier, else its "bd", else its position raised
    // by the top of its box.
    static CVector GetPartPoint(const CObject3D* carrier, const char* part);
    // The carrier's centre height (as a vector) and radius; zero and 0.1
    // without carrier.
    void GetCarrierSize(CVector& centre, float& radius) const;

    // Puts an initialised record at the end of the live list.
    void AddParticle(CParticleRecord* record);
    // A record from the manager's pool (a new one without manager); families
    // that lay out many particles in one call fill it and add it.
    CParticleRecord* AllocRecord();
    // Takes a record from the pool, initialises it with the index and adds it
    // (or gives it back when the routine refuses).
    bool EmitOne(int32_t index);
    // Draws the live particles with the tick fraction (particle_step.cpp); 0
    // when the texture could not be set.
    int Draw(CVisualizator* visualizator, float fraction);

    CObject3D* GetCarrier() const { return m_carrier; }
    int32_t GetTypeId() const { return GetTypeCode(); }
    bool HasFlag(uint32_t flag) const { return (GetFlags() & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { SetFlags(on ? GetFlags() | flag : GetFlags() & ~flag); }
    int32_t GetLiveCount() const { return m_liveCount; }
    // The live particles in emission order.
    const CParticleRecord* FirstParticle() const { return m_first; }
    const std::vector<float>& GetFrameRects() const { return m_frameRects; }
    int32_t GetFrameRectCount() const { return static_cast<int32_t>(m_frameRects.size() / 4); }
    CAlignedArray<CEmitterRecord>& Emitters() { return m_emitters; }
    const CBoundingVolume& GetViewBox() const { return m_viewBox; }
    CTextureRef& GetTexture() { return m_texture; }
    const std::string& GetTextureName() const { return m_textureName; }
    // The generator every draw of the effect's routines comes from: its
    // manager's, else the process-wide one.
    CRandom& Random() const;
    CParticleManager* GetParticleManager() const;
    // The sun's colour as its manager last heard it (white without one).
    SSunColour GetSunColour() const;

    // Parameters (see the type table for what each family keeps where).
    CVector WorldPos;
    CVector Motion;
    CVector SideAxis;
    CVector UpAxis;
    float MotionLength = 0.0f;
    int32_t EmitChance = 0;
    int32_t EmitCount = 0;
    float EmitSpacing = 1000.0f;
    int32_t MaxParticles = 0;
    int32_t FrameCount = 1;
    int32_t AtlasGrid = 1;
    int32_t FrameTicks = 10000;
    int32_t HiddenDraws = 0;
    int32_t Lifetime = -1;
    CVector SpreadMin;
    CVector SpreadMax;
    float StartSize = 1.0f;
    float Param1 = 0.0f;
    float SizeFactor = 0.0f;
    float Strength = 1.0f;
    float Param2 = 1.0f;
    float Param3 = 0.0f;
    float Param4 = 0.0f;
    float CurrentScale = 1.0f;
    int32_t Param6 = 0;
    CVector Direction;
    int32_t AttachPoint = 0;
    CVector WindDirection;
    float WindForce = 0.0f;
    int32_t Additive = 0;
    CVector BoundsMin;
    CVector BoundsMax;
    ParticleInitRoutine InitRoutine = nullptr;
    ParticleUpdateRoutine UpdateRoutine = nullptr;
    ParticleEmitterRoutine EmitterRoutine = nullptr;

private:
    friend class CParticleManager;

    // Every field to its starting value, without touching carrier or records.
    void Reset();
    // The settings, routines, emitter records and texture of the type.
    void ApplyType(int32_t typeId);
    void BuildFrameRects();
    void GrowBounds(const CVector& point);
    // Hands every live record back to the pool.
    void FreeParticles();
    // Gives the record back to the manager's pool (deleted without manager).
    void FreeRecord(CParticleRecord* record);
    // The carrier without touching its list of carried effects.
    void DropCarrierReference();

    // The manager that made the effect (it answers only while registered).
    CParticleManager* m_particleManager = nullptr;
    CObject3D* m_carrier = nullptr;
    bool m_destroying = false;
    CParticleRecord* m_first = nullptr;
    CParticleRecord* m_last = nullptr;
    int32_t m_liveCount = 0;
    CAlignedArray<CEmitterRecord> m_emitters;
    std::vector<float> m_frameRects;
    CTextureRef m_texture;
    std::string m_textureName;
    CBoundingVolume m_viewBox;
};
