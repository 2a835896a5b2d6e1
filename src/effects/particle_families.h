#pragma once
// The particle families: the routines that types of one family share
// (particle_family_routines.h lists them by the files that hold them).
#include <cstdint>

class CParticle;

enum class EParticleFamily : int32_t {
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
