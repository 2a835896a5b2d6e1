#pragma once
// What the client parts of world objects use of the effects, graphics device,
// terrain and audio subsystems: particles and their manager, lights and their
// manager, the terrain's table of lights, and the sound player. Those
// subsystems implement these views and the program installs them in the
// world client; tests use fakes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "core/vector.h"
#include "core/world_object.h"

class CObject3D;

// A particle effect (counted), placed at its offset from its carrier (or in
// the world without one). Segment steps it once.
class IParticle : public CWorldObject {
public:
    // Attaches the effect to an object it follows; null leaves it where it is.
    virtual void SetCarrier(CObject3D* carrier) = 0;
    // Stops the effect and detaches it from its carrier.
    virtual void Detach() = 0;
    // Multiplies the effect's sizes and its scale factor by the factor.
    virtual void Scale(float factor) = 0;
    virtual float GetScaleFactor() const = 0;
    virtual void SetPosition(const CVector& position) = 0;
    // Stops new particles (off) or lets the effect emit again (on); the
    // particles already out live on.
    virtual void SetEmitting(bool on) = 0;
    // The type's own parameters and direction; what each means is the type's.
    virtual void SetParameters(float strength, float param2, float param3, float param4) {
        (void)strength, (void)param2, (void)param3, (void)param4;
    }
    virtual void SetDirection(const CVector& direction) { (void)direction; }
    // Which point of a unit carrier the effect follows (0 hand, 1 head, 7
    // body...).
    virtual void SetAttachPoint(int32_t point) { (void)point; }
};

// The particle table's type codes; anything else names no particle effect.
constexpr int32_t kFirstParticleType = 0x2000;
constexpr int32_t kLastParticleType = 0x2052;
constexpr bool IsParticleType(int32_t type) { return type >= kFirstParticleType && type <= kLastParticleType; }

class IParticleManager {
public:
    virtual ~IParticleManager() = default;
    // A new particle effect of a type, owned by the manager (no reference for
    // the caller); null when the type cannot be made.
    virtual IParticle* CreateParticle(int32_t type) = 0;
};

// A light of the light manager (counted; flags 0x80 switched off, 0x200 held
// by the quest light, 0x40, 0x100 and 0x400 set when made), placed in the
// world.
class ILight : public CWorldObject {
public:
    static constexpr uint32_t kSwitchedOff = 0x80;
    static constexpr uint32_t kBreaksCache = 0x100;
    static constexpr uint32_t kHeld = 0x200;
    static constexpr uint32_t kNoShadow = 0x400;
    static constexpr uint32_t kOptional = 0x40;

    // Places the light with its colour (red, green, blue, alpha).
    virtual void Place(const float (&colour)[4], const CVector& position) = 0;
    virtual const CVector& GetPosition() const = 0;
    virtual void SetPosition(const CVector& position) = 0;
    // Range, with its square and the inverse square kept beside it.
    virtual void SetRange(float range) = 0;
};

// What object drawing reads of one light of the light manager: its kind (49
// a point light), flags, place, direction, colour, reach and fading, and the
// device's light (a CLight) to hand the renderer.
struct SLightView {
    int32_t typeCode = 0;
    uint32_t flags = 0;
    CVector position;
    CVector direction;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float range = 0.0f;
    float squaredRange = 0.0f;
    float attenuation = 0.0f;
    void* deviceLight = nullptr;
};

// The world client's light manager: makes lights (instance code 49) and keeps
// a table of lights by key.
class ILightManager {
public:
    static constexpr int32_t kPointLight = 49;

    virtual ~ILightManager() = default;
    // Every light the manager holds, in its order.
    virtual void CollectLights(std::vector<SLightView>& out) const { out.clear(); }
    // A new light with no reference for the caller, or null.
    virtual ILight* CreateLight() = 0;
    virtual void AddToTable(ILight* light) = 0;
    virtual void RemoveFromTable(int32_t key) = 0;
};

// The terrain's table of dynamic lights, which relights the sectors they cover.
class ITerrainLights {
public:
    virtual ~ITerrainLights() = default;
    virtual void AddLight(ILight* light) = 0;
    virtual void RemoveLight(ILight* light) = 0;
    virtual void MoveLight(ILight* light, const CVector& offset) = 0;
};

// The client's lightning bolts that world effects make: each a counted
// object laid out between two points.
class ILightningBolts {
public:
    virtual ~ILightningBolts() = default;
    // A new bolt (strength: its look; kind 0 ordinary, else demonic) with one
    // reference for the caller, or null.
    virtual CGameObject* MakeBolt(const CVector& start, const CVector& end, float strength, int32_t kind) = 0;
    // Moves the ends of a bolt this made; its shape stays.
    virtual void MoveBolt(CGameObject* bolt, const CVector& start, const CVector& end) = 0;
};

// The process-wide sound player. Handles are -1 when nothing was played.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual int32_t PlaySound3D(const std::string& name, int32_t priority, const CVector& position, float nearest,
                                float farthest, bool loop) = 0;
    virtual void StopSound(int32_t handle) = 0;
    // Whether the sound still plays or waits as a loop.
    virtual bool IsPlaying(int32_t handle) = 0;
    // Plays the samples in order, the last one repeating.
    virtual int32_t PlaySequence(const std::vector<std::string>& names, const CVector& position, float nearest,
                                 float farthest) = 0;
    virtual void MoveSequence(int32_t handle, const CVector& position) = 0;
    virtual void StopSequence(int32_t handle) = 0;
    // Moves a playing sound with its distances.
    virtual void MoveSound(int32_t handle, const CVector& position, float nearest, float farthest) {
        (void)handle, (void)position, (void)nearest, (void)farthest;
    }
    // Sets the volume (0 .. 100) and pan (-100 .. 100) of a sound played
    // without a position; false when no such sound plays or waits.
    virtual bool SetSoundVolumePan(int32_t handle, int32_t volume, int32_t pan) {
        (void)handle, (void)volume, (void)pan;
        return false;
    }
    // The rule of a sequence takes the index of the sample last played (-1
    // at the start) and the number started so far, and answers the index of
    // the next one, plus kLoopSample to loop it.
    static constexpr int32_t kLoopSample = 0x40000000;
    using SequenceRule = std::function<int32_t(int32_t previous, int32_t started)>;
    virtual int32_t PlaySequenceByRule(const std::vector<std::string>& names, int32_t priority,
                                       const CVector& position, float nearest, float farthest, SequenceRule rule) {
        (void)priority, (void)rule;
        return PlaySequence(names, position, nearest, farthest);
    }
    // Ambient sets: random samples of the list at random pauses (ms) that
    // grow between the radii; -1 when none was started.
    virtual int32_t StartAmbient(const std::vector<std::string>& names, const CVector& position, float inner,
                                 float outer, int32_t shortest, int32_t longest) {
        (void)names, (void)position, (void)inner, (void)outer, (void)shortest, (void)longest;
        return -1;
    }
    virtual void MoveAmbient(int32_t slot, const CVector& position, float inner, float outer, int32_t shortest,
                             int32_t longest) {
        (void)slot, (void)position, (void)inner, (void)outer, (void)shortest, (void)longest;
    }
    virtual void StopAmbient(int32_t slot) { (void)slot; }
    // Plays a sample without a position (spoken acknowledgements); the
    // arguments after the name belong to the sound manager and are passed
    // through. -1 when nothing was played.
    virtual int32_t PlaySound(const std::string& name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                              int32_t f, int32_t g) {
        (void)name, (void)a, (void)b, (void)c, (void)d, (void)e, (void)f, (void)g;
        return -1;
    }
};

// The installed sound player; null (nothing plays) until the audio subsystem
// installs one. Returns the previous one.
ISoundPlayer* SetSoundPlayer(ISoundPlayer* player);
ISoundPlayer* GetSoundPlayer();
