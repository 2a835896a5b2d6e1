#pragma once
// The particle families: the routines that types of one family share. A
// family not built yet gets the plain emitter (particles rise from the spread
// box around the emitter, run through the atlas and fade out), so every type
// shows something of its atlas.
#include <cstdint>

class CParticle;
struct CParticleRecord;

enum class EParticleFamily : int32_t {
    Plain,
    FireBall,
    Fire,
    FireWall,
    FireBlast,
    VolcanoSmoke,
    Healing,
    PoisonFog,
    Geyser,
    Tornado,
    CastingSwirl,
    Banshee,
    Nuke,
    Mushroom,
    Blood,
    Splash,
    ArrowTrail,
    AcidRay,
    BlueGas,
    Link,
    ProtectionSphere,
    ClayRing,
    Teleport,
    Modifier,
    CastingSphere,
    CastingRing,
    CastingRise,
    LightningBlast,
    ZoneExit,
    PathMarks,
    TargetMark,
    Swarm,
    PortalStar,
    Portal,
    Cylinder,
    Star,
    Sparks,
    VisionStar,
    Regeneration,
    Silence,
    FeebleMind,
    FeetCloud,
    CreatureGlow,
    CurseStars,
    StartTransition,
};

// Installs the family's three routines on the effect.
void InstallFamily(CParticle& effect, EParticleFamily family);

// The plain emitter's routines.
int PlainInit(CParticle& effect, CParticleRecord& record, int32_t index);
int PlainUpdate(CParticle& effect, CParticleRecord& record);
