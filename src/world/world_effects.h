#pragma once
// World effects as the world server keeps them: things of a zone that are not
// map objects (sounds, point lights, particle effects, lightning bolts). The
// server creates them through its world's effect manager, files them in its
// effect table, steps them every tick and codes their state for the clients
// that are near; a client's copy reads the same state back from the link.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/visibility_grid.h"
#include "core/vector.h"
#include "core/world_object.h"
#include "gfx/client_services.h"
#include "net/player_link.h"
#include "net/update_stream.h"
#include "rpg/hit_info.h"

class CMapObject;
class CRandom;

// What a client shows of a visibility effect: the cells its grid marks
// (counted; the client's visibility fog answers it).
class IVisibilityDisplay : public CGameObject {
public:
    virtual void SetVisibleCells(const CVisibilityGrid& grid) = 0;
};

class CEffect : public CWorldObject, public ILinkEffect {
public:
    // Bits of the flag word: removed from a table, and changed at least once.
    static constexpr uint32_t kDead = 0x1;
    static constexpr uint32_t kChanged = 0x2;

    // Resets and writes the reset state as the full-state baseline.
    int Create() override;
    void Destroy() override { Reset(); }
    // The per-tick step on the server; 0 ends the effect.
    int Segment() override { return 1; }

    virtual void Reset();
    // The zone save's record of the effect (Read gates fields by the
    // stream's version); the base writes nothing.
    void Read(CStream& stream) override { (void)stream; }
    void Write(CStream& stream) override { (void)stream; }
    // Players whose view centre is nearer than this (in x and y) get the effect.
    virtual float GetReach() const { return 100.0f; }
    // The point whose distance to a player's view decides relevance.
    virtual CVector GetPlacement() const { return GetPosition(); }
    // The same for a player whose update carries the objects (sorted as the
    // link keeps them).
    virtual CVector GetPlacementFor(const CObjectArray& sent) const {
        (void)sent;
        return GetPlacement();
    }
    virtual void WriteFields(CUpdateStream& stream) = 0;
    // The client's copy reads what WriteFields wrote; false for a count out
    // of bounds.
    virtual bool ReadFields(CUpdateStream& stream) = 0;
    // Makes the client's show follow the state just read: mode 0 after a full
    // state (the show is made), 1 after a change (it is updated).
    virtual void Apply(int mode) { (void)mode; }

    // Sets the changed bit and stamps the world's update frame.
    void MarkChanged();
    void SetPosition(const CVector& position);
    const CVector& GetPosition() const { return LocalPosition(); }
    void SetVelocity(const CVector& velocity);
    const CVector& GetVelocity() const { return m_velocity; }
    bool IsMoving() const { return m_moving != 0; }
    int32_t GetStartTick() const { return m_startTick; }
    void SetStartTick(int32_t tick) { m_startTick = tick; }
    int32_t GetChangeStamp() const override { return m_changeStamp; }
    // Mode 0 rewrites the reset baseline; mode 1 keeps it and codes the
    // current fields as the full state (output A) and the change (output B).
    void WriteState(int mode);
    CUpdateStream& GetStateStream() { return m_state; }
    // Reads the full state (against the reset state) or a change (against
    // the state last read) from the source; false when the source ran out
    // or the fields did not use up the state they were coded against.
    bool ReadState(CMemoryStream& source, bool change);

    // ILinkEffect: an effect changed at least once codes its state anew for
    // the players once per frame.
    void FlushChanges(int32_t frame) override;
    CMemoryStream& GetFullState() override { return m_state.GetOutputA(); }
    CMemoryStream& GetChangeState() override { return m_state.GetOutputB(); }

protected:
    // Adds the velocity to the position of a moving effect.
    void MoveByVelocity();
    // Whether the effect is a client's copy (its world is not the server).
    bool IsClientCopy() const;
    // The client's read of the position every effect writes first.
    void ReadCommon(CUpdateStream& stream);
    // The velocity as read, without marking a change.
    void SetVelocityField(const CVector& velocity) { m_velocity = velocity; }
    // The velocity and its moving flag, without marking a change.
    void SetVelocityQuiet(const CVector& velocity) {
        m_velocity = velocity;
        m_moving = velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f ? 1 : 0;
    }
    // On a client, the position becomes the hand of the unit of the key (a
    // unit of this world); false, and the position stays, otherwise.
    bool PlaceAtHandOf(int32_t unitKey);
    // Save records: the position, and the velocity with its moving flag.
    void ReadPlacementField(CStream& stream);
    void ReadVelocityField(CStream& stream);

private:
    int32_t m_startTick = 0;
    CVector m_velocity;
    int32_t m_moving = 0;
    CUpdateStream m_state;
    int32_t m_changeStamp = -1;
    int32_t m_flushStamp = -1;
};

// One positional sample, once or looping.
class CEffectSound : public CEffect {
public:
    static constexpr int32_t kClassId = 72;
    static constexpr size_t kMaxName = 255;
    const char* GetClassName() const override { return "CEffectSound"; }
    int32_t GetClassId() const override { return kClassId; }
    // A one-shot sound lives through its first step and ends at its second.
    int Segment() override;
    void Reset() override;
    float GetReach() const override { return m_far; }
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // The longest sample name the link carries whole.
    static constexpr size_t kMaxSentName = 253;
    // A name longer than the link carries is refused with a warning: the
    // sound keeps no name and plays nothing (false).
    bool Set(const std::string& name, float nearDistance, float farDistance, bool loop);
    // Sounds of high priority take a voice from lower ones on a busy mixer.
    void SetHighPriority(bool on);
    bool IsHighPriority() const { return m_highPriority != 0; }
    const std::string& GetSampleName() const { return m_name; }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    bool IsLooping() const { return m_loop != 0; }
    void Apply(int mode) override;
    int32_t GetSoundHandle() const { return m_handle; }

private:
    int32_t m_handle = -1;
    std::string m_name;
    float m_near = 0.0f;
    float m_far = 0.0f;
    int32_t m_loop = 1;
    uint8_t m_highPriority = 0;
    uint8_t m_firstTick = 1;
};

// An ambient source: random samples of a list played at random pauses, more
// rarely the farther the listener stands.
class CEffectAmbientSound : public CEffect {
public:
    static constexpr int32_t kClassId = 73;
    // The count of names travels as one byte.
    static constexpr size_t kMaxNames = 255;
    const char* GetClassName() const override { return "CEffectAmbientSound"; }
    int32_t GetClassId() const override { return kClassId; }
    void Reset() override;
    float GetReach() const override { return m_outer; }
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Names beyond the first 255, and characters beyond 255, are dropped.
    void Set(const std::vector<std::string>& names, float inner, float outer, int32_t minPause, int32_t maxPause);
    const std::vector<std::string>& GetNames() const { return m_names; }
    float GetInner() const { return m_inner; }
    float GetOuter() const { return m_outer; }
    int32_t GetMinPause() const { return m_minPause; }
    int32_t GetMaxPause() const { return m_maxPause; }
    void Apply(int mode) override;

private:
    int32_t m_slot = -1;
    std::vector<std::string> m_names;
    float m_inner = 0.0f;
    float m_outer = 0.0f;
    int32_t m_minPause = 0;
    int32_t m_maxPause = 0;
};

// A particle effect of a type, optionally carried by an object or flying to
// a target point.
class CEffectParticle : public CEffect {
public:
    static constexpr int32_t kClassId = 74;
    const char* GetClassName() const override { return "CEffectParticle"; }
    int32_t GetClassId() const override { return kClassId; }
    int Segment() override;
    void Reset() override;
    // With a carrier: the carrier's position plus the offset, or far away
    // when the carrier is gone.
    CVector GetPlacement() const override;
    // Far away also for a player whose update does not carry the carrier.
    CVector GetPlacementFor(const CObjectArray& sent) const override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    void SetType(int32_t typeId);
    void SetCarrier(int32_t key);
    void SetSize(float scale);
    void SetTarget(const CVector& point);
    // The type's two parameters (strength and second parameter).
    void SetParams(float first, float second);
    // A client puts a new effect at this unit's hand (-1 none); the first
    // step clears it.
    void SetHandUnit(int32_t key);
    int32_t GetType() const { return m_type; }
    const CVector& GetTargetPoint() const { return m_target; }
    float GetParam(int index) const { return m_params[index & 1]; }
    int32_t GetHandUnit() const { return m_handUnit; }
    void Apply(int mode) override;
    IParticle* GetParticle() const { return m_particle; }
    int32_t GetCarrier() const { return m_carrier; }
    float GetSize() const { return m_scale; }
    // Ticks a timed type lives; -1 for the others.
    static int32_t TypeLifetime(int32_t typeId);

private:
    int32_t m_type = 0;
    float m_scale = 1.0f;
    float m_params[2] = {1.0f, 1.0f};
    int32_t m_carrier = -1;
    CVector m_target;
    int32_t m_handUnit = -1;
    // The client's particle effect and the carrier it was given.
    IParticle* m_particle = nullptr;
    int32_t m_particleCarrier = -1;

    void UpdateCarrier();
    void DropParticle();
};

// A coloured dynamic light.
class CEffectPointLight : public CEffect {
public:
    static constexpr int32_t kClassId = 75;
    const char* GetClassName() const override { return "CEffectPointLight"; }
    int32_t GetClassId() const override { return kClassId; }
    int Segment() override;
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Colour components in 0..1; a negative radius marks the light.
    void Set(const CVector& colour, float radius);
    // Flags added to the client's light when it is made.
    void SetLightFlags(int32_t flags);
    const CVector& GetColour() const { return m_colour; }
    float GetRadius() const { return m_radius; }
    int32_t GetLightFlags() const { return m_lightFlags; }
    void Apply(int mode) override;
    ILight* GetLight() const { return m_light; }

private:
    CVector m_colour;
    float m_radius = 0.0f;
    int32_t m_lightFlags = 0;
    // The client's light and the range it was given.
    ILight* m_light = nullptr;
    float m_lightRange = 0.0f;

    void PlaceLight(const CVector& at);
};

// A lightning bolt between two points.
class CEffectLightning : public CEffect {
public:
    static constexpr int32_t kClassId = 77;
    const char* GetClassName() const override { return "CEffectLightning"; }
    int32_t GetClassId() const override { return kClassId; }
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Also puts the position at the midpoint.
    void SetEnds(const CVector& start, const CVector& end, float strength);
    // The unit whose hand the start follows on clients, and the object the
    // end follows (-1 none).
    void SetObjects(int32_t sourceKey, int32_t targetKey);
    // 0 ordinary lightning, any other value the demonic look.
    void SetKind(uint8_t kind);
    int32_t GetSourceKey() const { return m_sourceKey; }
    int32_t GetTargetKey() const { return m_targetKey; }
    uint8_t GetKind() const { return m_kind; }
    const CVector& GetStart() const { return m_start; }
    // Client: the ends follow their objects and the bolt moves with them.
    int Segment() override;
    void Apply(int mode) override;
    CGameObject* GetBolt() const { return m_bolt; }
    const CVector& GetEnd() const { return m_end; }
    float GetStrength() const { return m_strength; }

private:
    CVector m_start;
    CVector m_end;
    float m_strength = 1.0f;
    uint8_t m_kind = 0;
    int32_t m_targetKey = -1;
    int32_t m_sourceKey = -1;
    CGameObject* m_bolt = nullptr;

    void FollowObjects();
};

// A sequence of samples: the first once (when there is one), then the others
// by a rule the client's sound layer follows.
class CEffectSoundSeq : public CEffect {
public:
    static constexpr int32_t kClassId = 99;
    // Further names a state may carry.
    static constexpr int32_t kMaxNames = 255;
    const char* GetClassName() const override { return "CEffectSoundSeq"; }
    int32_t GetClassId() const override { return kClassId; }
    // Moves; never ends by itself.
    int Segment() override;
    void Reset() override;
    float GetReach() const override { return m_far; }
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Names beyond the first 255 further ones are dropped.
    void Set(const std::string& first, const std::vector<std::string>& names, float nearDistance, float farDistance);
    void SetHighPriority(bool on);
    const std::string& GetFirstName() const { return m_first; }
    const std::vector<std::string>& GetNames() const { return m_names; }
    float GetFar() const { return m_far; }
    void Apply(int mode) override;
    int32_t GetSequenceHandle() const { return m_handle; }
    // The sample a sequence plays next: the first once and then the single
    // further one looping; the others in random order after the first; one
    // sample looping otherwise. previous and started as the sound layer
    // gives them; the answer carries ISoundPlayer::kLoopSample to loop. The
    // random order draws from `random` (the client's own generator).
    static int32_t ChooseNext(CRandom& random, bool hasFirst, int32_t further, int32_t previous, int32_t started);

private:
    int32_t m_handle = -1;
    std::string m_first;
    std::vector<std::string> m_names;
    float m_near = 0.0f;
    float m_far = 0.0f;
    uint8_t m_highPriority = 0;
};

// A particle effect stretched along a vector from its centre (a wall of
// fire).
class CEffectWall : public CEffectParticle {
public:
    static constexpr int32_t kClassId = 90;
    const char* GetClassName() const override { return "CEffectWall"; }
    int32_t GetClassId() const override { return kClassId; }
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    void SetWallVector(const CVector& half);
    const CVector& GetWallVector() const { return m_wall; }

private:
    CVector m_wall;
};

// What the server's effects ask of the world they run in.
class IEffectWorld {
public:
    virtual ~IEffectWorld() = default;
    // Every unit within the radius of the point (in the ground plane) takes
    // the hit through its server part, without an attacker.
    virtual void HitUnitsNear(const CVector& at, float radius, const CHitInfo& hit) = 0;
    // The target takes the hit a missile carried, with the shooter (null
    // when it is gone) as the attacker.
    virtual void DeliverMissileHit(CGameObject& target, int32_t shooterKey, const CHitInfo& hit) = 0;
    // Marks the cells where the watched unit would be noticed by the observer
    // and gives the observer's position; false when either unit is gone.
    virtual bool MarkVisibility(int32_t observerKey, int32_t watchedKey, CVisibilityGrid& grid, CVector& observerAt) = 0;
};

// A tornado crossing the zone along a path, hitting the units near it.
class CEffectTornado : public CEffect {
public:
    static constexpr int32_t kClassId = 101;
    static constexpr float kHitRadius = 5.0f;
    const char* GetClassName() const override { return "CEffectTornado"; }
    int32_t GetClassId() const override { return kClassId; }
    // Moves; on the server hits the units near it every 8 ticks while more
    // than 20 remain; ends one step after the last tick of its path.
    int Segment() override;
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Starts the path at a speed drawn from the game's random numbers.
    void SetPath(const CVector& from, const CVector& to);
    void SetPathAtSpeed(const CVector& from, const CVector& to, float speed);
    int32_t GetRemaining() const { return m_remaining; }
    // The hit a tornado deals.
    static CHitInfo MakeHit();
    // Client: the tornado's particle effect (caught up) and its looping sound.
    void Apply(int mode) override;
    IParticle* GetParticle() const { return m_particle; }

private:
    int32_t m_remaining = 0;
    IParticle* m_particle = nullptr;
    int32_t m_sound = -1;
};

// The named particle types: a name (without regard to case) gives the type
// id and the parameter that scripts keep as the source's lifetime.
bool FindParticleTypeByName(const std::string& name, int32_t& typeId, int32_t& parameter);

// A missile flying at a target object: it steers at the middle of the
// target's bounds every step and ends in the step in which it arrives or
// loses its target.
class CEffectMissile : public CEffect {
public:
    static constexpr float kSpeed = 0.6666667f;
    int Segment() override;
    void Reset() override;
    // The target, not yet reached; marks nothing (set before the effect is
    // added).
    void SetTarget(int32_t key) {
        m_target = key;
        m_arrived = 0;
    }
    void SetShooter(int32_t key) { m_shooter = key; }
    // A client puts a missile with this flag at the shooter's hand.
    void SetStartAtHand(bool on) { m_startAtHand = on ? 1 : 0; }
    int32_t GetTarget() const { return m_target; }
    int32_t GetShooter() const { return m_shooter; }
    bool HasArrived() const { return m_arrived != 0; }
    bool IsStartAtHand() const { return m_startAtHand != 0; }
    // Units a step in the ground plane.
    virtual float GetSpeed() const { return kSpeed; }
    // Client: the show goes to the missile's position.
    virtual void Follow() {}

protected:
    // Aims the velocity at the target: 1 while in flight, 0 once arrived or
    // with the target gone (then the velocity is 0).
    int Steer();
    // What happens in the step of arrival with the target still there.
    virtual void Arrive(CGameObject& target) { (void)target; }
    void ReadMissileVelocity(CUpdateStream& stream);
    void WriteMissileVelocity(CUpdateStream& stream);

    int32_t m_arrived = 0;
    int32_t m_target = -1;
    int32_t m_shooter = -1;
    uint8_t m_startAtHand = 0;
};

// A magic missile: a particle trail with a light and a looping sound, which
// the client shows.
class CEffectArrow : public CEffectMissile {
public:
    static constexpr int32_t kClassId = 78;
    CEffectArrow();
    // Client: the trail, light and sound made (mode 0) or updated.
    void Apply(int mode) override;
    void Follow() override;
    const CEffectParticle& GetTrail() const { return m_trail; }
    const CEffectPointLight& GetLight() const { return m_light; }
    const CEffectSound& GetSound() const { return m_sound; }
    const char* GetClassName() const override { return "CEffectArrow"; }
    int32_t GetClassId() const override { return kClassId; }
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Names longer than 255 characters are cut.
    void SetLook(const std::string& sound, const CVector& lightColour, float lightRadius, int32_t particleType,
                 float particleScale);
    const std::string& GetSoundName() const { return m_soundName; }
    const CVector& GetLightColour() const { return m_lightColour; }
    float GetLightRadius() const { return m_lightRadius; }
    int32_t GetParticleType() const { return m_particleType; }
    float GetParticleScale() const { return m_particleScale; }

private:
    // The client's show: three effects of its own, known to no manager.
    void PlaceInner();
    CEffectParticle m_trail;
    CEffectPointLight m_light;
    CEffectSound m_sound;

    std::string m_soundName;
    CVector m_lightColour;
    float m_lightRadius = 0.0f;
    int32_t m_particleType = 0;
    float m_particleScale = 1.0f;
};

// An arrow flying at twice a missile's speed that hands its hit to the
// target on arrival.
class CEffectArrowFigure : public CEffectMissile {
public:
    static constexpr int32_t kClassId = 91;
    const char* GetClassName() const override { return "CEffectArrowFigure"; }
    int32_t GetClassId() const override { return kClassId; }
    float GetSpeed() const override { return 2.0f * kSpeed; }
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    void SetHit(const CHitInfo& hit) { m_hit = hit; }
    const CHitInfo& GetHit() const { return m_hit; }
    // Client: the arrow's model made (mode 0) or moved along.
    void Apply(int mode) override;
    void Follow() override;
    // The client's model of the arrow (no reference for the caller).
    CMapObject* GetModel() const { return m_model; }

protected:
    void Arrive(CGameObject& target) override;

private:
    CHitInfo m_hit;
    CMapObject* m_model = nullptr;
};

// The cells from which a unit would be noticed by an enemy observer: the
// server recomputes them every step and sends them whole; a client shows
// them as a fog.
class CEffectShowVisibility : public CEffect {
public:
    static constexpr int32_t kClassId = 94;
    const char* GetClassName() const override { return "CEffectShowVisibility"; }
    int32_t GetClassId() const override { return kClassId; }
    // Server: ends when either unit is gone; a client's copy stays.
    int Segment() override;
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override;
    bool ReadFields(CUpdateStream& stream) override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Marks nothing (set before the effect is added).
    void SetUnits(int32_t watchedKey, int32_t observerKey) {
        m_watched = watchedKey;
        m_observer = observerKey;
    }
    int32_t GetWatched() const { return m_watched; }
    int32_t GetObserver() const { return m_observer; }
    const CVisibilityGrid& GetGrid() const { return m_grid; }
    // Client: the display made (mode 0); both modes hand it the grid.
    void Apply(int mode) override;
    IVisibilityDisplay* GetDisplay() const { return m_display; }

private:
    int32_t m_watched = -1;
    int32_t m_observer = -1;
    CVisibilityGrid m_grid;
    IVisibilityDisplay* m_display = nullptr;
};

// A flock of birds flying up around an object: a client's own effect that
// never travels and is never saved; on a server it does nothing. The birds
// rise from a clear place away from the object, circle over it and fly off.
class CEffectMoshka : public CEffect {
public:
    static constexpr int32_t kClassId = 100;
    enum State : int32_t { kApproach = 0, kCircle = 1, kFlyAway = 2 };
    // The search for a clear place to rise from or fly to gives up after
    // this many tries and takes the last place tried.
    static constexpr int32_t kEscapeTries = 24;
    const char* GetClassName() const override { return "CEffectMoshka"; }
    int32_t GetClassId() const override { return kClassId; }
    // One flight step at the client's tick; always 0.
    int Segment() override;
    void Reset() override;
    void WriteFields(CUpdateStream& stream) override { (void)stream; }
    bool ReadFields(CUpdateStream& stream) override {
        (void)stream;
        return true;
    }
    // The flight starts only in a client world that holds the object.
    void Start(int32_t carrierKey);
    int32_t GetCarrier() const { return m_carrier; }
    int32_t GetState() const { return m_flightState; }
    float GetTimer() const { return m_timer; }
    float GetHeightOffset() const { return m_heightOffset; }
    const CVector& GetDestination() const { return m_destination; }
    // The bird's model and its particle effect (no reference for the caller).
    CMapObject* GetBird() const { return m_bird; }
    IParticle* GetParticle() const { return m_particle; }
    // A clear place around p to rise from or fly to: a random direction,
    // nearer and higher with every try whose line of sight from above p
    // (CWorld::GetLineOfSight) is 0.5 or less; the last place tried after
    // kEscapeTries.
    static CVector FindEscapePoint(CWorld& world, const CVector& p);

private:
    void MoveBird(const CVector& goal, const CVector& carrierAt, float dt);

    CMapObject* m_bird = nullptr;
    IParticle* m_particle = nullptr;
    int32_t m_carrier = -1;
    float m_lastTime = 0.0f;
    float m_timer = 0.0f;
    float m_angleOffset = 0.0f;
    float m_heightOffset = 0.0f;
    int32_t m_flightState = kApproach;
    CVector m_destination;
};
