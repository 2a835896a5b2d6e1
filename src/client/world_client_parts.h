#pragma once
// The members of the client world that other subsystems build: the terrain,
// the sound manager and the music system, the visibility fog, the particles
// and the lightning, the weather, the sky, the floating hit points, the
// ground prints, the interface root and the camera. The client world reaches
// each through the narrow view it needs, with a null form that does nothing,
// until the subsystem installs its maker (SWorldClientMakers) or the program
// hands the client its object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"

class CD3DDevice;
class CGameObject;
class CObject3D;
class CProjectedMeshBuilder;
class CVisualizator;
class CWorldClient;
class CWorldObject;
class ILightningBolts;
class ITerrainLights;
class IParticleManager;
class IVisibilityDisplay;

// What the frame's blended pass hands each effect it draws: where the camera
// stands and how it turns (sprites face it, rain falls around it), and the
// time between the last tick and the next that moving things are drawn at.
struct SEffectsFrame {
    CVector cameraPosition;
    CQuaternion cameraOrientation;
    int32_t tick = 0;
    float fraction = 0.0f;
};

// The zone's ground: heights, water, wind and its per-tick step.
class IClientTerrain {
public:
    // The largest zone the wire's positions carry (x and y below 528 - 16).
    static constexpr float kLargestZone = 512.0f;

    virtual ~IClientTerrain() = default;
    virtual int Create() { return 1; }
    virtual void Destroy() {}
    // Empties the terrain for a new zone.
    virtual void Reset() {}
    virtual void Segment() {}
    // Loads the zone's ground from its map pack; 0 when the pack or its tile
    // pages cannot be had.
    virtual int LoadMap(const std::string& pack, const std::string& lightingSet, bool underground) {
        (void)pack, (void)lightingSet, (void)underground;
        return 1;
    }
    // The zone's size in world units. Without a terrain (a client world made
    // without one, as in tests) every zone is taken to be the largest the
    // wire's positions carry.
    virtual float GetWidth() const { return kLargestZone; }
    virtual float GetHeight() const { return kLargestZone; }
    // The height of a layer of the ground (0 the ground itself) at a point
    // inside the zone.
    virtual float GetGroundHeight(float x, float y, int32_t layer) const {
        (void)x, (void)y, (void)layer;
        return 0.0f;
    }
    // The ground's height and the depth of the water above it.
    virtual void GetGroundAndDepth(float x, float y, float& ground, float& depth) const {
        ground = GetGroundHeight(x, y, 0);
        depth = 0.0f;
    }
    virtual void SetWind(const CVector& direction, float force) { (void)direction, (void)force; }
    // The water's motion: 0 still, 1 the strongest waves.
    virtual void SetWaveStrength(float strength) { (void)strength; }
    // Raises or lowers the water of one surface material to a level; a
    // material the zone lacks is ignored.
    virtual void SetMaterialLevel(int32_t material, float level) { (void)material, (void)level; }
    // Drawing: the sectors within the radius of the centre are in view, the
    // camera chooses their detail (finer within the first distance, coarsest
    // beyond the second); the ground and the water are drawn apart, the
    // water after the objects. 1, or 0 when a draw failed.
    virtual void SetViewSquare(float centreX, float centreY, float radius, const CVector& camera) {
        (void)centreX, (void)centreY, (void)radius, (void)camera;
    }
    virtual void SetDetailDistances(float lod1, float lod2) { (void)lod1, (void)lod2; }
    virtual int DrawGround(CVisualizator* renderer) {
        (void)renderer;
        return 1;
    }
    virtual int DrawWater(CVisualizator* renderer) {
        (void)renderer;
        return 1;
    }
    // The feature switches (kWaves, kSelfShadow and the terrain's others).
    static constexpr uint32_t kWaves = 0x01;
    static constexpr uint32_t kSelfShadow = 0x10;
    virtual uint32_t GetFlags() const { return 0; }
    virtual void SetFlags(uint32_t flags) { (void)flags; }
    // A full relighting of the ground is spread over this many ticks.
    virtual void SetRelightPeriod(int32_t ticks) { (void)ticks; }
    // Whether a zone's ground is loaded.
    virtual bool IsLoaded() const { return false; }
    // The terrain's surface material at a point (8: none, outside the map).
    virtual int32_t GetTileMaterial(float x, float y) {
        (void)x, (void)y;
        return 8;
    }
    // The fog factor of the map's border at a point (255: clear).
    virtual int32_t GetBorderFog(const CVector& point) const {
        (void)point;
        return 255;
    }
    // The highest ground a zone may have.
    virtual float GetMaxHeight() const { return 0.0f; }
    // Lights the whole ground again with the sun and the ambient colour.
    virtual void Relight(const CVector& sunDirection, const float (&sun)[4], const float (&ambient)[4]) {
        (void)sunDirection, (void)sun, (void)ambient;
    }
    // Hands the ground triangles under a projector to a decal builder.
    virtual void CollectTriangles(CProjectedMeshBuilder& builder, const float (&projector)[3][4]) {
        (void)builder, (void)projector;
    }
    // The table of dynamic lights that light the ground (torches, map
    // objects' lights, spell lights); none without a ground.
    virtual ITerrainLights* GetTerrainLights() { return nullptr; }
};

// The sound manager as the client world drives it.
class IClientSoundManager {
public:
    virtual ~IClientSoundManager() = default;
    virtual int Create() { return 1; }
    virtual void Destroy() {}
    virtual void Update() {}
    // Every sound playing stops.
    virtual void StopAll() {}
    // Volumes 0 .. 100.
    virtual void SetSFXVolume(int32_t volume) { (void)volume; }
    virtual void SetSpeechVolume(int32_t volume) { (void)volume; }
    virtual void SetStreamVolume(int32_t volume) { (void)volume; }
};

// The music system: its per-tick step and the hold that keeps a zone's music
// from starting until the zone has settled.
class IClientMusic {
public:
    virtual ~IClientMusic() = default;
    virtual int Create() { return 1; }
    virtual void Destroy() {}
    virtual void Segment() {}
    virtual void ReleaseStartHold() {}
};

// The visibility fog of the zone.
class IClientVisibilityFog {
public:
    virtual ~IClientVisibilityFog() = default;
    virtual void Destroy() {}
    virtual void Segment() {}
    // The fog clears around a hero.
    virtual void UncoverAround(const CVector& point, float radius) { (void)point, (void)radius; }
    // A new fog that a visibility effect shows its cells with (one reference
    // for the caller); none in the null form.
    virtual IVisibilityDisplay* MakeDisplay() { return nullptr; }
    // Draws every fog; the caller has set the blending.
    virtual void Draw(CVisualizator* renderer, const SEffectsFrame& frame) { (void)renderer, (void)frame; }
};

// The particle manager: its per-tick step, and the view through which the
// objects' client parts make particle effects (null while there is none).
class IClientParticles {
public:
    virtual ~IClientParticles() = default;
    virtual void Destroy() {}
    virtual void Step(bool paused) { (void)paused; }
    virtual IParticleManager* GetManager() { return nullptr; }
    // Draws every effect back to front; 0 when an effect's drawing failed.
    virtual int Draw(CVisualizator* renderer, const SEffectsFrame& frame) {
        (void)renderer, (void)frame;
        return 1;
    }
    // At a zone load: lets go of every effect that nobody but the manager
    // holds any more.
    virtual void PurgeUnused() {}
    // The current sun colour (each component 0 .. 1), which tints the
    // effects lit by the day.
    virtual void SetSunColour(float red, float green, float blue) { (void)red, (void)green, (void)blue; }
};

// The lightning manager.
class IClientLightning {
public:
    virtual ~IClientLightning() = default;
    virtual void Destroy() {}
    // The bolts world effects make; none in the null form.
    virtual ILightningBolts* Bolts() { return nullptr; }
    // Draws every live bolt, then lets go of those made since the last draw.
    virtual void Draw(CVisualizator* renderer, const SEffectsFrame& frame) { (void)renderer, (void)frame; }
};

// The weather: rain or snow for a number of ticks, blown by the wind.
class IClientWeather {
public:
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kRain = 1;
    static constexpr int32_t kSnow = 2;

    virtual ~IClientWeather() = default;
    virtual int Create() { return 0; }
    // Stops the weather.
    virtual void Destroy() {}
    virtual void Start(int32_t kind, float duration) { (void)kind, (void)duration; }
    virtual int32_t GetKind() const { return kNone; }
    virtual void SetWind(const CVector& direction, float force) { (void)direction, (void)force; }
    // Draws the frame's rain or snow around the camera; 0 when there was
    // nothing it could draw.
    virtual int Draw(CVisualizator* renderer, const SEffectsFrame& frame) {
        (void)renderer, (void)frame;
        return 0;
    }
};

// The sky dome and the floating hit-point numbers, made once the device is up.
class IClientSky {
public:
    virtual ~IClientSky() = default;
    virtual void Destroy() {}
    // The dome's texture for the zone, and whether the dome turns.
    virtual void BindTexture(const std::string& name, bool rotating) { (void)name, (void)rotating; }
    // The day light the dome shows: the sun's direction, the ambient, sun
    // and sky colours (red, green, blue, alpha; 0 .. 1).
    virtual void SetLight(const CVector& sunDirection, const float (&ambient)[4], const float (&sun)[4],
                          const float (&sky)[4]) {
        (void)sunDirection, (void)ambient, (void)sun, (void)sky;
    }
    // Draws the dome around a point (the camera's position), first in the frame.
    virtual void Draw(CVisualizator& renderer, const CVector& centre) { (void)renderer, (void)centre; }
};

class IClientHitPoints {
public:
    virtual ~IClientHitPoints() = default;
    virtual void Destroy() {}
    // An amount rising over the object of the key.
    virtual void Show(int32_t key, float amount, int32_t kind) { (void)key, (void)amount, (void)kind; }
    // Draws the pending numbers over their units, last in the frame with
    // depth testing off; 0 when there is nothing to draw them with.
    virtual int Draw(CVisualizator& renderer) {
        (void)renderer;
        return 0;
    }
};

// One print on the ground (a foot, blood or fire print); Step answers false
// once the print has faded.
class IGroundPrint {
public:
    virtual ~IGroundPrint() = default;
    virtual bool Step() = 0;
    // Lays the print on the ground under it (once) and draws it; 1 when
    // nothing was drawn, else the device's answer.
    virtual int DrawOnGround(CWorldClient& client, CD3DDevice& device) {
        (void)client, (void)device;
        return 1;
    }
};

// A blood print, which the lights around it colour; a fresh pool (flag 0)
// colours the feet that step into it.
class IBloodPrint : public IGroundPrint {
public:
    virtual float GetX() const = 0;
    virtual float GetY() const = 0;
    virtual void SetColour(uint32_t argb) = 0;
    virtual float GetHalfSize() const { return 0.0f; }
    virtual uint8_t GetFlag() const { return 1; }
    virtual uint32_t GetVariant() const { return 0; }
};

// A footprint, laid hidden or visible; the player's units reveal hidden ones
// near them.
class IFootPrint : public IGroundPrint {
public:
    virtual float GetX() const = 0;
    virtual float GetY() const = 0;
    virtual float GetRevealFactor() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void Reveal() = 0;
};

// Opacity, lifetime and fade time (ticks) of the prints of one ground.
struct SPrintParams {
    float opacity = 0.0f;
    int32_t lifetime = 0;
    int32_t fadeTime = 0;
};

// What a new print is made of: its centre and half-sizes, the parameters of
// its ground, and what each kind adds.
struct SPrintSpec {
    float x = 0.0f, y = 0.0f;
    float halfX = 0.0f, halfY = 0.0f;
    float angle = 0.0f;
    SPrintParams params;
    // Blood: the size it spreads to, the colour and the flag; blood and
    // foot: the atlas bits; foot: reveal factor, visibility and variant.
    float targetHalfSize = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
    uint8_t flag = 0;
    uint32_t atlasBits = 0;
    float revealFactor = 0.0f;
    bool visible = true;
    int32_t variant = -1;
};

// The print kinds and the prints database.
class IClientPrints {
public:
    static constexpr int32_t kBloodTable = 1;
    static constexpr int32_t kFootTable = 2;
    static constexpr int32_t kFireTable = 3;

    virtual ~IClientPrints() = default;
    // The parameters a table holds for a ground material, in fair weather or
    // in rain and snow; false when the table has no record for it.
    virtual bool GetParams(int32_t table, int32_t material, bool wet, SPrintParams& out) const {
        (void)table, (void)material, (void)wet, (void)out;
        return false;
    }
    virtual std::unique_ptr<IBloodPrint> MakeBloodPrint(const SPrintSpec& spec) {
        (void)spec;
        return nullptr;
    }
    virtual std::unique_ptr<IFootPrint> MakeFootPrint(const SPrintSpec& spec) {
        (void)spec;
        return nullptr;
    }
    virtual std::unique_ptr<IGroundPrint> MakeFirePrint(const SPrintSpec& spec) {
        (void)spec;
        return nullptr;
    }
};

// The interface root as the client world reaches it: its interface commands,
// the depth of its screen stack and what the local player's link tells the
// active screen (unit notices, the hero lost, units joining and leaving the
// player, quest notes).
class IClientInterface {
public:
    virtual ~IClientInterface() = default;
    virtual void HandleCommand(const std::string& command) { (void)command; }
    virtual int32_t GetScreenCount() const { return 0; }
    // A unit of the local player has something to say (an acknowledgement kind).
    virtual void UnitNotice(int32_t unitKey, int32_t kind) {
        (void)unitKey;
        (void)kind;
    }
    // The party's leading unit is gone: the game is over.
    virtual void GameOver() {}
    // A unit joined the local player, or left it.
    virtual void UnitJoined(CGameObject* unit) { (void)unit; }
    virtual void UnitLeft(CGameObject* unit) { (void)unit; }
    // The local player was handed items (the server's counter value moved by
    // `counterChange`; flag 1: taken from a crippled unit), or lost one or
    // all of its handed items (an empty list).
    virtual void ItemsReceived(const std::vector<CGameObject*>& items, int32_t counterChange, int32_t flag) {
        (void)items;
        (void)counterChange;
        (void)flag;
    }
    // A quest variable of the local party changed ("q.zone.quest" and its
    // sub-objectives).
    virtual void QuestNote(const std::string& name, float value) {
        (void)name;
        (void)value;
    }
};

// The camera as the client world reaches it: what the server's camera
// packets and the objects' impacts ask of it.
class IClientCamera {
public:
    virtual ~IClientCamera() = default;
    // The camera follows an object, or nothing (null).
    virtual void SetCarrier(CObject3D* carrier) { (void)carrier; }
    // The view centres on a point of the ground.
    virtual void FocusAt(const CVector& point) { (void)point; }
    // Distance and pitch of a view (the heading stays); all motion stops.
    virtual void SetView(float distance, float pitch) { (void)distance, (void)pitch; }
    virtual void RecallShortcut(int32_t slot) { (void)slot; }
    virtual void SetAngle(float angle) { (void)angle; }
    // A view placed from outside, looking from one point at another.
    virtual void LookFrom(const CVector& from, const CVector& to, bool fixed) { (void)from, (void)to, (void)fixed; }
    virtual void Shake(const CVector& source, float durationFactor, float amplitude, float damping) {
        (void)source, (void)durationFactor, (void)amplitude, (void)damping;
    }
    // The point of the ground the view looks at; false when there is none.
    virtual bool GetViewCenter(CVector& out) const {
        (void)out;
        return false;
    }
    // The camera's own placement (its local +Z the view direction); null
    // without a camera.
    virtual const CWorldObject* GetPlacement() const { return nullptr; }
};

// Makers of the members the client world makes itself; an empty maker gives
// the member's null form.
struct SWorldClientMakers {
    std::function<std::unique_ptr<IClientTerrain>()> terrain;
    std::function<std::unique_ptr<IClientSoundManager>()> sound;
    std::function<std::unique_ptr<IClientMusic>()> music;
    std::function<std::unique_ptr<IClientVisibilityFog>()> fog;
    std::function<std::unique_ptr<IClientParticles>()> particles;
    std::function<std::unique_ptr<IClientLightning>()> lightning;
    std::function<std::unique_ptr<IClientWeather>()> weather;
    std::function<std::unique_ptr<IClientSky>()> sky;
    std::function<std::unique_ptr<IClientHitPoints>()> hitPoints;
    std::function<std::unique_ptr<IClientPrints>()> prints;
};
