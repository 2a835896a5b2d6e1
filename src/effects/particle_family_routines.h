/*
 * Declares the callbacks that drive particles: an Init routine fills a new record, an Update
 * routine moves it by one step and returns 0 to end it, and a Step routine advances one emitter
 * record. State between calls lives in the effect and its records. Families reuse the record
 * fields Vel, Aux and Phase for different purposes, so an Init routine and its Update routine must
 * change together.
 */
#pragma once
// The routines of the particle families, by the files that hold them.
// Each Install function puts its families' routines on an effect (and lays
// out the emitter records its types start with) and answers false for a
// family that is not its own.
#include <cstdint>

#include "effects/particle_families.h"

class CParticle;
struct CParticleRecord;
struct CEmitterRecord;

// Fire, smoke and missile trails (particle_fire.cpp).
bool InstallFireFamilies(CParticle& effect, EParticleFamily family);
// Forty in a hundred flames start at half size with a wider spread. Vel keeps the sideways start
// offset as the step for the first two frames, and Aux[5] keeps the rise per step.
int InitFire(CParticle& effect, CParticleRecord& record, int32_t index);
// From frame 7 the particle grows 6 percent a step and drifts with the wind in proportion to its
// size. Past frame 7, types 0x2003 and 0x2010 end, while others have a one in four chance to end
// at each frame change. The rise halves on reaching frame 8, which type 0x2004 skips because it
// starts there.
int UpdateFire(CParticle& effect, CParticleRecord& record);
// Vel holds the offset from the missile's path, not a speed. Only phase 0 has it added to Pos
// here; the particle with index 0 stays at the ball in phase 1.
int InitFireBall(CParticle& effect, CParticleRecord& record, int32_t index);
// Takes the old offset off Pos, shrinks it and adds it again, so 1.0 becomes 0.95, then 0.9025. A
// phase 1 particle has no offset in Pos yet, so its first update skips the subtraction and halves
// the size instead.
int UpdateFireBall(CParticle& effect, CParticleRecord& record);
// Param6 records that the head exists, so a later step's index 0 makes an ordinary particle. Of
// those, 29 in 100 become puffs, whose side offset is not added to Pos.
int InitArrowTrail(CParticle& effect, CParticleRecord& record, int32_t index);
// The head skips the life count: it stays one Motion ahead of the effect until kEmitting is
// cleared. Trail offsets widen by a tenth each step, from 1.0 to 1.1 to 1.21.
int UpdateArrowTrail(CParticle& effect, CParticleRecord& record);
// Aux[3] to Aux[5] keep the anchor on the path and Vel the direction away from it. With no motion
// Vel is zero, so the drop stays on its anchor.
int InitAcidRay(CParticle& effect, CParticleRecord& record, int32_t index);
// Recomputes position and size from the anchor and the age instead of accumulating them: age 3
// gives full reach and size, age 8 gives 0.73 of both. The tables have 15 entries, hence the age
// check.
int UpdateAcidRay(CParticle& effect, CParticleRecord& record);

// Explosions: fire blast, nuke, mushroom (particle_explosions.cpp).
bool InstallExplosionFamilies(CParticle& effect, EParticleFamily family);
int InitFireBlast(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateFireBlast(CParticle& effect, CParticleRecord& record);
void StepFireBlastEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitNuke(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateNuke(CParticle& effect, CParticleRecord& record);
void StepNukeEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitMushroom(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateMushroom(CParticle& effect, CParticleRecord& record);
void StepMushroomEmitter(CParticle& effect, CEmitterRecord& emitter);

// Clouds, gases and fountains (particle_clouds.cpp).
bool InstallCloudFamilies(CParticle& effect, EParticleFamily family);
int InitPoisonFog(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdatePoisonFog(CParticle& effect, CParticleRecord& record);
int InitBlueGas(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateBlueGas(CParticle& effect, CParticleRecord& record);
int InitVolcanoSmoke(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateVolcanoSmoke(CParticle& effect, CParticleRecord& record);
int InitGeyser(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateGeyser(CParticle& effect, CParticleRecord& record);
void StepGeyserEmitter(CParticle& effect, CEmitterRecord& emitter);

// Casting swirl, healing spiral and banshee ring (particle_auras.cpp).
bool InstallAuraFamilies(CParticle& effect, EParticleFamily family);
int InitCasting(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateCasting(CParticle& effect, CParticleRecord& record);
void StepCastingEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitHealing(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateHealing(CParticle& effect, CParticleRecord& record);
void StepHealingEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitBanshee(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateBanshee(CParticle& effect, CParticleRecord& record);
void StepBansheeEmitter(CParticle& effect, CEmitterRecord& emitter);

// Tornado and curse holder (particle_tornado.cpp).
bool InstallTornadoFamily(CParticle& effect, EParticleFamily family);
int InitTornado(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateTornado(CParticle& effect, CParticleRecord& record);
void StepTornadoEmitter(CParticle& effect, CEmitterRecord& emitter);

// Protection spheres and link (particle_spheres.cpp).
bool InstallSphereFamilies(CParticle& effect, EParticleFamily family);
int InitSphere(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateSphere(CParticle& effect, CParticleRecord& record);
int InitLink(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateLink(CParticle& effect, CParticleRecord& record);
void StepLinkEmitter(CParticle& effect, CEmitterRecord& emitter);

// Impact bursts: blood, splash, sparks and stars (particle_impacts.cpp).
bool InstallImpactFamilies(CParticle& effect, EParticleFamily family);
// The first drop builds the jets, replacing the negative Counter: a Strength of 0.5 gives 4 jets
// and an EmitCount of 40. The drop's velocity goes to Aux, while Vel.x and Vel.y hold the factors
// for slowing and shrinking it.
int InitBlood(CParticle& effect, CParticleRecord& record, int32_t index);
// Moves by the old velocity before damping it and adding the fall. Alpha is looked up at the
// reduced life plus one, so lives 3, 2 and 1 show 192, 128 and 64.
int UpdateBlood(CParticle& effect, CParticleRecord& record);
// Counting from 0 once the jets are built, the sixth call on a record lets go.
void StepBloodEmitter(CParticle& effect, CEmitterRecord& emitter);
// A drop varies its jet's speed by up to half, so 0.2 gives 0.1 to 0.3. Vel holds no velocity
// here: x scales the size, z is the fall added per step and y the fastest fall.
int InitSplash(CParticle& effect, CParticleRecord& record, int32_t index);
// With a fall of -0.1 and a limit of -0.25, the vertical speed runs 0, -0.1, -0.2, -0.25. Height
// is tested before moving, so a drop ends on the call after it crosses 0.
int UpdateSplash(CParticle& effect, CParticleRecord& record);
// The first call draws the jet's speed into Vel.x and its heading into Vel.y, which InitSplash
// reads; later calls let go.
void StepSplashEmitter(CParticle& effect, CEmitterRecord& emitter);
// An effect with no live particles gets the flash, which leaves kEmitting set; a spark clears it.
// Squaring k stretches the spark speeds to between 0.128 and 0.392 of StartSize.
int InitSparks(CParticle& effect, CParticleRecord& record, int32_t index);
// For the flash, size 0 means not yet shown: the first update gives it a size and the second ends
// it. A spark's life of 6 lasts six updates, the last at alpha 0, and the seventh ends it.
int UpdateSparks(CParticle& effect, CParticleRecord& record);
int InitStar(CParticle& effect, CParticleRecord& record, int32_t index);
// Shows StartSize on the first update and 0.9 of it on the second, then ends on the third.
int UpdateStar(CParticle& effect, CParticleRecord& record);

// Lightning blast and fire wall (particle_blasts.cpp).
bool InstallBlastFamilies(CParticle& effect, EParticleFamily family);
int InitLightningBlast(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateLightningBlast(CParticle& effect, CParticleRecord& record);
void StepLightningBlastEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitFireWall(CParticle& effect, CParticleRecord& record, int32_t index);
void StepFireWallEmitter(CParticle& effect, CEmitterRecord& emitter);

// Casting spheres, rings, rising glow and cylinders (particle_casting.cpp).
bool InstallCastingFamilies(CParticle& effect, EParticleFamily family);
int InitCastingSphere(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateCastingSphere(CParticle& effect, CParticleRecord& record);
void StepCastingSphereEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitCastingRing(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateCastingRing(CParticle& effect, CParticleRecord& record);
void StepCastingRingEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitCastingRise(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateCastingRise(CParticle& effect, CParticleRecord& record);
void StepCastingRiseEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitCylinder(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateCylinder(CParticle& effect, CParticleRecord& record);
void StepCylinderEmitter(CParticle& effect, CEmitterRecord& emitter);

// Status marks: modifier symbols, clay ring, vision stars, creature glow and
// curse stars (particle_marks.cpp).
bool InstallMarkFamilies(CParticle& effect, EParticleFamily family);
int InitModifier(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateModifier(CParticle& effect, CParticleRecord& record);
void StepModifierEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitClayRing(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateClayRing(CParticle& effect, CParticleRecord& record);
void StepClayRingEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitVisionStar(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateVisionStar(CParticle& effect, CParticleRecord& record);
int InitCreatureGlow(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateCreatureGlow(CParticle& effect, CParticleRecord& record);
int InitCurseStars(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateCurseStars(CParticle& effect, CParticleRecord& record);

// Body-following states: regeneration, silence, feeble mind and feet clouds
// (particle_status.cpp).
bool InstallStatusFamilies(CParticle& effect, EParticleFamily family);
int InitRegeneration(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateRegeneration(CParticle& effect, CParticleRecord& record);
int InitSilence(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateSilence(CParticle& effect, CParticleRecord& record);
int InitFeebleMind(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateFeebleMind(CParticle& effect, CParticleRecord& record);
int InitFeetCloud(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateFeetCloud(CParticle& effect, CParticleRecord& record);
void StepFeetCloudEmitter(CParticle& effect, CEmitterRecord& emitter);

// Teleports, portals, the transformation's start and zone exits
// (particle_portals.cpp).
bool InstallPortalFamilies(CParticle& effect, EParticleFamily family);
int InitTeleport(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateTeleport(CParticle& effect, CParticleRecord& record);
void StepTeleportEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitPortal(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdatePortal(CParticle& effect, CParticleRecord& record);
void StepPortalEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitPortalStar(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdatePortalStar(CParticle& effect, CParticleRecord& record);
int InitStartTrans(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateStartTrans(CParticle& effect, CParticleRecord& record);
void StepStartTransEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitZoneExit(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateZoneExit(CParticle& effect, CParticleRecord& record);

// Path and target marks and the swarm (particle_orders.cpp).
bool InstallOrderFamilies(CParticle& effect, EParticleFamily family);
int InitPathMarks(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdatePathMarks(CParticle& effect, CParticleRecord& record);
void StepPathMarksEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitTargetMark(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateTargetMark(CParticle& effect, CParticleRecord& record);
void StepTargetMarkEmitter(CParticle& effect, CEmitterRecord& emitter);
int InitSwarm(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateSwarm(CParticle& effect, CParticleRecord& record);
void StepSwarmEmitter(CParticle& effect, CEmitterRecord& emitter);
