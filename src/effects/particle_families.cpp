/*
 * Offers a family to the installers in turn and stops at the first one that accepts it.
 */
#include "effects/particle_families.h"

#include "effects/particle.h"
#include "effects/particle_family_routines.h"

void InstallFamily(CParticle& effect, EParticleFamily family) {
    // An installer may set only some of the routines: Fire leaves EmitterRoutine untouched, so
    // without this reset an earlier family's emitter step would remain.
    effect.InitRoutine = nullptr;
    effect.UpdateRoutine = nullptr;
    effect.EmitterRoutine = nullptr;
    using Installer = bool (*)(CParticle&, EParticleFamily);
    static constexpr Installer kInstallers[] = {
        InstallFireFamilies,    InstallExplosionFamilies, InstallCloudFamilies,  InstallAuraFamilies,
        InstallTornadoFamily,   InstallSphereFamilies,    InstallImpactFamilies, InstallBlastFamilies,
        InstallCastingFamilies, InstallMarkFamilies,      InstallStatusFamilies, InstallPortalFamilies,
        InstallOrderFamilies,
    };
    for (Installer install : kInstallers)
        if (install(effect, family)) return;
}
