#pragma once
// The routines of the built particle families, by the files that hold them.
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
int InitFire(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateFire(CParticle& effect, CParticleRecord& record);
int InitFireBall(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateFireBall(CParticle& effect, CParticleRecord& record);
int InitArrowTrail(CParticle& effect, CParticleRecord& record, int32_t index);
int UpdateArrowTrail(CParticle& effect, CParticleRecord& record);
int InitAcidRay(CParticle& effect, CParticleRecord& record, int32_t index);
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
