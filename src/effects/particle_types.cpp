// Particle creation by type: each type id's emission, life, size and spread
// settings, flags, texture atlas, emitter records and family routines.
#include <climits>

#include "core/errors.h"
#include "core/random.h"
#include "effects/particle.h"
#include "effects/particle_families.h"
#include "effects/particle_manager.h"

namespace {

// Serves as EmitCount for Healing, Casting and Banshee, which keep the default MaxParticles of
// 500, and as MaxParticles for the poison fogs, whose EmitCount is 1. Adding to it overflows
// int32_t, so compare with it or subtract from it.
constexpr int32_t kAsManyAsAllowed = INT_MAX;

struct SSpread {
    CVector lo, hi;
};

// x is half the edge: Cube(0.2f) runs from -0.2 to 0.2 on each axis, 0.4 across.
SSpread Cube(float x) { return {CVector(-x, -x, -x), CVector(x, x, x)}; }

void SetSpread(CParticle& p, const SSpread& s) {
    p.SpreadMin = s.lo;
    p.SpreadMax = s.hi;
}

void Carried(CParticle& p) { p.SetFlag(CParticle::kNeedsCarrier, true); }

// The flag and the index are set together because Create() clears kUseAttachPoint first; writing
// AttachPoint alone would leave the flag off.
void AtPoint(CParticle& p, int32_t point) {
    p.SetFlag(CParticle::kUseAttachPoint, true);
    p.AttachPoint = point;
}

// The camp fire's settings, which the fire and the smoke share.
void CampFireSettings(CParticle& p) {
    SetSpread(p, {CVector(-0.2f, -0.2f, 0.0f), CVector(0.2f, 0.2f, 0.0f)});
    p.EmitChance = 88;
    p.EmitCount = 6;
    p.Lifetime = 32;
    p.FrameCount = 15;
    p.FrameTicks = 1;
    p.StartSize = 0.8f;
    p.Param1 = 0.3f;
    p.SizeFactor = 0.85f;
}

// Leaves EmitCount to the caller, 10 for blood and 45 for splashes, and lowers the default
// MaxParticles of 500 to 300.
void BloodSettings(CParticle& p) {
    Carried(p);
    AtPoint(p, 7);
    SetSpread(p, Cube(0.2f));
    p.MaxParticles = 300;
    p.Lifetime = 6;
    p.FrameTicks = 15;
}

void SphereSettings(CParticle& p) {
    Carried(p);
    p.Additive = 1;
    p.EmitChance = 90;
    p.EmitCount = 1;
    p.Lifetime = 15;
    p.FrameCount = 15;
    SetSpread(p, {CVector(-0.2f, -0.2f, -1.0f), CVector(0.2f, 0.2f, 0.0f)});
    p.FrameTicks = 1;
    p.StartSize = 1.0f;
}

void CastingRingSettings(CParticle& p, int32_t lifetime) {
    Carried(p);
    SetSpread(p, Cube(0.04f));
    p.EmitCount = 10;
    p.FrameTicks = 1;
    p.MaxParticles = 600;
    p.Lifetime = lifetime;
}

void CastingSphereSettings(CParticle& p, int32_t point, int32_t frameTicks) {
    Carried(p);
    AtPoint(p, point);
    p.EmitCount = 20;
    p.Lifetime = 5;
    p.FrameTicks = frameTicks;
}

// Lifetime carries the variant number, 0 to 3, rather than a duration, so it must not be tuned as
// one.
void VisionStarSettings(CParticle& p, int32_t variant) {
    Carried(p);
    AtPoint(p, 2);
    p.Additive = 1;
    p.EmitCount = 3;
    p.Lifetime = variant;
}

// Lifetime holds the colour passed in, 0x0000FF or 0xFF0000, not a duration.
void FeetCloudSettings(CParticle& p, int32_t colour) {
    Carried(p);
    p.Additive = 1;
    p.EmitCount = 8;
    p.MaxParticles = 300;
    p.Lifetime = colour;
}

// Covers what the tornado and the curse holder share. Lifetime is left alone because InitTornado
// draws each particle's life itself, 100 to 108, and FrameTicks is left to the callers because
// InitTornado copies it into the particle's colour.
void TornadoSettings(CParticle& p) {
    p.EmitCount = 4;
    p.MaxParticles = 800;
    p.Param1 = 0.2f;
}

// The tornado's particle colour: alpha 0x19 over the sun's diffuse colour.
int32_t TornadoColour(const CParticle& p) {
    // The sun is sampled once, while the emitter is being created, and the result is kept in
    // FrameTicks.
    const SSunColour sun = p.GetSunColour();
    // Scales 0..1 to 0..255, dropping the fraction: 1.0 gives 255 and 0.5 gives 127. The mask
    // confines the value to one byte so that it cannot spill into the neighbouring channel.
    auto channel = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFFu; };
    // Shifts bind tighter than |, so red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to
    // 7. Red 1.0, green 0.5 and blue 0 give 0x19FF7F00, which still fits a positive int32_t.
    return static_cast<int32_t>(0x19000000u | channel(sun.red) << 16 | channel(sun.green) << 8 | channel(sun.blue));
}

}  // namespace

// Works in layers: Reset(), then the common defaults, then ApplyType() for the differences, then
// the texture and the frame rectangles, which depend on what ApplyType() chose. A default assigned
// after ApplyType() would wipe out the type's own value.
int CParticle::Create() {
    Reset();
    // An inside-out box: the first point folded in by min and max replaces both corners, with no
    // special case for an empty emitter.
    BoundsMin = CVector(100000.0f, 100000.0f, 100000.0f);
    BoundsMax = CVector(-100000.0f, -100000.0f, -100000.0f);
    AtlasGrid = 4;
    EmitChance = 100;
    MaxParticles = 500;
    FrameCount = 16;
    // The cases of ApplyType() turn these flags on and never off, so a type that does not ask for
    // them relies on this line.
    SetFlag(kAlwaysStep | kUseAttachPoint, false);
    SetFlag(kEmitting, true);
    const int32_t type = GetTypeCode();
    // The check must come before ApplyType(), whose default branch would treat an unknown id as a
    // modifier.
    if (type < kFirstType || type > kLastType) ReportFatalError("CParticle::Create().\nUnknown ETypeID.\n");
    ApplyType(type);
    m_texture.Bind(kTextureKind, m_textureName);
    BuildFrameRects();
    return 1;
}

// Stores four floats a frame, so frame i starts at index 4 * i: left, top, right, bottom, with
// rows counted down from v = 1. FrameCount must not exceed AtlasGrid squared, or the extra rows
// fall below v = 0. In a 4 by 4 atlas, frame 5 is column 1, row 1 and gets about 0.252, 0.748,
// 0.498, 0.502.
void CParticle::BuildFrameRects() {
    m_frameRects.clear();
    // Leaves the list empty; going on with a zero grid would divide by zero, and a negative count
    // would become a huge size in reserve().
    if (FrameCount <= 0 || AtlasGrid <= 0) return;
    m_frameRects.reserve(static_cast<size_t>(FrameCount) * 4);
    const float step = 1.0f / static_cast<float>(AtlasGrid);
    // Pulls each side in by 1/512 so that texture filtering does not blend in the neighbouring
    // frame along the shared border.
    const float edge = 1.0f / 512.0f;
    for (int32_t i = 0; i < FrameCount; ++i) {
        const float c = static_cast<float>(i % AtlasGrid);
        const float r = static_cast<float>(i / AtlasGrid);
        m_frameRects.push_back(c * step + edge);
        m_frameRects.push_back(1.0f - (r * step + edge));
        m_frameRects.push_back((c + 1.0f) * step - edge);
        m_frameRects.push_back(1.0f - ((r + 1.0f) * step - edge));
    }
}

// Each case overrides Create()'s defaults and names a texture and a family; the steps after the
// switch apply them. Within a case the order matters: shared helpers run first, and the lines
// after them replace single values.
void CParticle::ApplyType(int32_t type) {
    EParticleFamily family = EParticleFamily::Modifier;
    int32_t records = 0;
    const char* texture = "";
    switch (type) {
    case 0x2000:  // FireBall
        texture = "FireSmoke";
        family = EParticleFamily::FireBall;
        Lifetime = 15;
        // Fifteen frames leave the last cell of the 4 by 4 atlas without a rectangle, so a frame
        // index must stay within 0 to 14.
        FrameCount = 15;
        SetSpread(*this, {CVector(-0.2f, -0.2f, -1.0f), CVector(0.2f, 0.2f, 0.0f)});
        EmitChance = 88;
        EmitCount = 1;
        EmitSpacing = 0.09f;
        FrameTicks = 1;
        StartSize = 0.8f;
        SizeFactor = 0.94f;
        break;
    case 0x2001:  // CampFire
    case 0x2003:  // Fire
    case 0x2004:  // Smoke
        texture = "TendriSmoke";
        family = EParticleFamily::Fire;
        CampFireSettings(*this);
        break;
    case 0x2010:  // FireWall
        texture = "TendriSmoke";
        family = EParticleFamily::FireWall;
        CampFireSettings(*this);
        // Has to follow CampFireSettings(), which would put EmitCount back to 6.
        EmitCount = 20;
        MaxParticles = 1500;
        records = 1;
        break;
    case 0x2002:  // FireBlast
        texture = "Explosion";
        family = EParticleFamily::FireBlast;
        SetSpread(*this, Cube(0.02f));
        EmitCount = 60;
        MaxParticles = 600;
        Lifetime = 15;
        FrameTicks = 1;
        StartSize = 0.6f;
        Param1 = 1.0f;
        SizeFactor = 0.8f;
        records = 15;
        break;
    case 0x2005:  // VulcanSmoke
        texture = "Vulkan";
        family = EParticleFamily::VolcanoSmoke;
        SetSpread(*this, {CVector(0.2f, 0.5f, 0.0f), CVector(0.3f, 4.0f, 0.0f)});
        EmitChance = 88;
        EmitCount = 2;
        MaxParticles = 400;
        Lifetime = 16;
        FrameTicks = 1;
        StartSize = 2.5f;
        // Derived from the spread set above, so it must come after SetSpread(): 4.0 / 64 = 0.0625.
        // Changing the upper y limit changes Param1 with it.
        Param1 = SpreadMax.y / 64.0f;
        SizeFactor = 0.99f;
        break;
    case 0x2006:  // Healing
        texture = "Healing";
        family = EParticleFamily::Healing;
        Carried(*this);
        Additive = 1;
        EmitCount = kAsManyAsAllowed;
        Lifetime = 8;
        FrameTicks = 1;
        StartSize = 0.5f;
        break;
    case 0x2007:  // PoisonFog
    case 0x2008:  // PoisonFog2
        texture = "PoisonCloud";
        family = EParticleFamily::PoisonFog;
        EmitChance = 50;
        EmitCount = 1;
        MaxParticles = kAsManyAsAllowed;
        Lifetime = 3236;
        FrameCount = 15;
        FrameTicks = 1;
        break;
    case 0x2009:  // Geyser
        texture = "Fireworks";
        family = EParticleFamily::Geyser;
        Additive = 1;
        SetSpread(*this, {CVector(-0.1f, -0.1f, -0.02f), CVector(0.1f, 0.1f, 0.02f)});
        EmitChance = 88;
        EmitCount = 20;
        FrameTicks = 100;
        Param1 = 0.3f;
        records = 3;
        break;
    case 0x200a:  // Tornado
        texture = "Tornado";
        family = EParticleFamily::Tornado;
        TornadoSettings(*this);
        // Not a tick count: this family reads FrameTicks as a packed colour, so a small number
        // here would give nearly black particles.
        FrameTicks = TornadoColour(*this);
        // One record for each of the six spine points. InitTornado and UpdateTornado return 0 with
        // fewer, and LayOutSpine() sets the same size again when the family is installed.
        records = 6;
        break;
    // LayOutSpine() compares the type id with its own constant 0x2050 to pick the lower, unbent
    // funnel, so the id here and there must change together.
    case 0x2050:  // CurseHolder
        texture = "Tornado";
        family = EParticleFamily::Tornado;
        Carried(*this);
        AtPoint(*this, 7);
        TornadoSettings(*this);
        // Alpha 0x19 over black, which makes this funnel dark. The alpha holds from InitTornado
        // until the first UpdateTornado, which computes its own.
        FrameTicks = 0x19000000;
        records = 6;
        break;
    case 0x200b:  // Casting
    case 0x200d:  // Banshee
        texture = type == 0x200b ? "FireSmoke" : "Banshee";
        family = type == 0x200b ? EParticleFamily::CastingSwirl : EParticleFamily::Banshee;
        Carried(*this);
        EmitCount = kAsManyAsAllowed;
        FrameTicks = 1;
        break;
    case 0x200c:  // Nuke
        texture = "AcidRay";
        family = EParticleFamily::Nuke;
        EmitCount = 128;
        MaxParticles = 400;
        FrameTicks = 1;
        Param1 = 1.0f;
        records = 1;
        break;
    case 0x200e:  // Mushroom
    case 0x2052:  // Transform
        texture = "ChangeHero";
        family = EParticleFamily::Mushroom;
        EmitCount = 10;
        MaxParticles = 4000;
        FrameTicks = 1;
        Param1 = 1.0f;
        break;
    case 0x200f:  // Blood1 .. Blood4
    case 0x2031:
    case 0x2032:
    case 0x2033:
        texture = "RainSnow";
        family = EParticleFamily::Blood;
        BloodSettings(*this);
        EmitCount = 10;
        records = 1;
        break;
    case 0x2034:  // Splash1 .. Splash4
    case 0x2035:
    case 0x2036:
    case 0x2037:
        texture = "RainSnow";
        family = EParticleFamily::Splash;
        BloodSettings(*this);
        EmitCount = 45;
        // The remainder is 0 to 4, so a splash gets 4 to 8 records. Creating one takes a draw from
        // Random(), which shifts the numbers later callers get.
        records = 4 + static_cast<int32_t>(Random().Next() % 5);
        break;
    case 0x2011:  // FireArrow
    case 0x204e:  // RikArrowSmoke
        texture = type == 0x2011 ? "FireArrowSmoke" : "RikArrowSmoke";
        family = EParticleFamily::ArrowTrail;
        Lifetime = 15;
        FrameCount = 15;
        SetSpread(*this, Cube(0.2f));
        EmitCount = 1;
        EmitSpacing = 0.06f;
        FrameTicks = 1;
        StartSize = 0.3f;
        SizeFactor = 1.03f;
        Param6 = 0;
        break;
    case 0x2012:  // AcidRay
        texture = "AcidRay";
        family = EParticleFamily::AcidRay;
        Lifetime = 15;
        FrameCount = 15;
        SetSpread(*this, Cube(1.0f));
        EmitCount = 1;
        EmitSpacing = 0.06f;
        FrameTicks = 1;
        StartSize = 0.3f;
        break;
    case 0x2013:  // BlueGas
    case 0x2014:  // Link
        texture = type == 0x2013 ? "Stench" : "Link";
        family = type == 0x2013 ? EParticleFamily::BlueGas : EParticleFamily::Link;
        // The gas needs a carrier and spreads over a wide cube; the link does not ask for one and
        // gets a Direction along negative x instead. The settings after the branch apply to both.
        if (type == 0x2013) {
            Carried(*this);
            SetSpread(*this, Cube(1.0f));
            EmitCount = 5;
        } else {
            SetSpread(*this, Cube(0.2f));
            Direction = CVector(-10.0f, 0.0f, 0.0f);
            EmitCount = 10;
        }
        EmitChance = 80;
        Lifetime = 45;
        FrameCount = 15;
        FrameTicks = 3;
        StartSize = 1.0f;
        break;
    case 0x2015:  // SphereAcid
    case 0x2016:  // SphereElectricity
    case 0x2017:  // SphereFire
    case 0x201a:  // Antimagic
        texture = type == 0x2015 ? "ProtectionA"
                  : type == 0x2016 ? "ProtectionE"
                  : type == 0x2017 ? "ProtectionF"
                                   : "AntiMagic";
        family = EParticleFamily::ProtectionSphere;
        SphereSettings(*this);
        // Must come after SphereSettings(), which sets 15.
        if (type == 0x201a) Lifetime = 4;
        break;
    case 0x2018:  // ClayRing
        texture = "ClayRing";
        family = EParticleFamily::ClayRing;
        Additive = 1;
        EmitCount = 80;
        Lifetime = 15;
        FrameTicks = 2;
        records = 10;
        break;
    case 0x2019:  // Teleport
        texture = "Teleport";
        family = EParticleFamily::Teleport;
        EmitCount = 20;
        MaxParticles = 320;
        Lifetime = 14;
        FrameTicks = 1;
        records = 1;
        break;
    case 0x2027:  // CastingFire
        texture = "FireSmoke";
        family = EParticleFamily::CastingSphere;
        CastingSphereSettings(*this, 0, 5);
        break;
    case 0x2028:  // CastingElectricity
        texture = "Casting8";
        family = EParticleFamily::CastingSphere;
        CastingSphereSettings(*this, 0, 1);
        break;
    case 0x2029:  // CastingAcid
        texture = "Casting7";
        family = EParticleFamily::CastingSphere;
        CastingSphereSettings(*this, 0, 5);
        break;
    case 0x202a:  // CastingDivination
        texture = "Casting4";
        family = EParticleFamily::CastingSphere;
        CastingSphereSettings(*this, 2, 1);
        Additive = 1;
        // Replaces the 20 that CastingSphereSettings() has just set.
        EmitCount = 6;
        break;
    case 0x202b:  // CastingIllusion
        texture = "Casting2";
        family = EParticleFamily::CastingRing;
        CastingRingSettings(*this, 2);
        break;
    case 0x202c:  // CastingDomination
        texture = "Casting3";
        family = EParticleFamily::CastingRing;
        CastingRingSettings(*this, 1);
        break;
    case 0x202d:  // CastingEnchantment
        texture = "Casting6";
        family = EParticleFamily::CastingRing;
        CastingRingSettings(*this, 2);
        break;
    case 0x202e:  // CastingHealing
        texture = "Casting1";
        family = EParticleFamily::CastingRing;
        CastingRingSettings(*this, 1);
        break;
    case 0x202f:  // CastingRise
        texture = "Teleport";
        family = EParticleFamily::CastingRise;
        Carried(*this);
        EmitCount = 25;
        Lifetime = 14;
        FrameTicks = 1;
        break;
    case 0x2030:  // LightningBlast
        texture = "TendriLight";
        family = EParticleFamily::LightningBlast;
        Additive = 1;
        Lifetime = 15;
        FrameCount = 15;
        SetSpread(*this, Cube(0.2f));
        EmitChance = 88;
        EmitCount = 250;
        MaxParticles = 600;
        FrameTicks = 1;
        StartSize = 1.0f;
        break;
    case 0x2038:  // ZoneExit
        texture = "ZoneExit";
        family = EParticleFamily::ZoneExit;
        SetFlag(kFreezeWhenHidden, true);
        EmitCount = 10;
        MaxParticles = 600;
        Strength = 5.0f;
        Param2 = 5.0f;
        break;
    case 0x2039:  // PathMarks
        texture = "ShapeChange";
        family = EParticleFamily::PathMarks;
        SetFlag(kAlwaysStep, true);
        EmitCount = 2500;
        MaxParticles = 2500;
        break;
    case 0x203a:  // TargetMarkGreen
    case 0x203b:  // TargetMarkRed
        texture = "ShapeChange";
        family = EParticleFamily::TargetMark;
        SetFlag(kAlwaysStep, true);
        // The assignment runs right to left, giving both fields 128 for green or 256 for red, so a
        // single emission can ask for the full set of marks.
        EmitCount = MaxParticles = type == 0x203a ? 128 : 256;
        records = 1;
        break;
    case 0x203c:  // Swarm
        texture = "Bag";
        family = EParticleFamily::Swarm;
        Carried(*this);
        EmitCount = 100;
        MaxParticles = 800;
        records = 80;
        break;
    case 0x203d:  // PortalStar
        texture = "Casting6";
        family = EParticleFamily::PortalStar;
        EmitCount = 1;
        MaxParticles = 1;
        break;
    case 0x203e:  // Portal
        texture = "Teleport";
        family = EParticleFamily::Portal;
        Additive = 1;
        EmitCount = 50;
        MaxParticles = 800;
        Lifetime = 10;
        FrameTicks = 3;
        records = 1;
        break;
    case 0x203f:  // Cylinder1
    case 0x2040:  // Cylinder2
        texture = type == 0x203f ? "Casting2" : "Casting1";
        family = EParticleFamily::Cylinder;
        Carried(*this);
        EmitCount = 30;
        FrameTicks = 1;
        MaxParticles = 600;
        records = 2;
        break;
    case 0x2041:  // FireStar
    case 0x2042:  // AcidStar
        texture = type == 0x2041 ? "FireArrowSmoke" : "AcidRay";
        family = EParticleFamily::Star;
        Carried(*this);
        AtPoint(*this, 7);
        EmitCount = 1;
        Lifetime = 15;
        break;
    case 0x2043:  // Sparks
        texture = "Casting6";
        family = EParticleFamily::Sparks;
        Carried(*this);
        AtPoint(*this, 7);
        Additive = 1;
        EmitCount = 10;
        MaxParticles = 300;
        break;
    case 0x2044:  // VisionStar1 .. VisionStar3
    case 0x2045:
    case 0x2046:
        texture = "Stun";
        family = EParticleFamily::VisionStar;
        // Depends on the three ids being consecutive: 0x2044, 0x2045 and 0x2046 give variants 0, 1
        // and 2.
        VisionStarSettings(*this, type - 0x2044);
        break;
    case 0x204c:  // VisionStar4
        texture = "Stun";
        family = EParticleFamily::VisionStar;
        // This id lies 8 past 0x2044, so the subtraction used above would give 8; the variant is
        // passed outright.
        VisionStarSettings(*this, 3);
        break;
    case 0x2047:  // Regeneration
        texture = "Stun";
        family = EParticleFamily::Regeneration;
        Carried(*this);
        AtPoint(*this, 7);
        Additive = 1;
        EmitCount = 2;
        break;
    case 0x2048:  // Silence
        texture = "Stun";
        family = EParticleFamily::Silence;
        Carried(*this);
        AtPoint(*this, 7);
        Additive = 1;
        EmitCount = 4;
        MaxParticles = 300;
        break;
    case 0x2049:  // FeebleMind
        texture = "Link";
        family = EParticleFamily::FeebleMind;
        Carried(*this);
        AtPoint(*this, 1);
        Additive = 1;
        EmitCount = 5;
        MaxParticles = 300;
        break;
    case 0x204a:  // FeetCloud1
    case 0x204b:  // FeetCloud2
        texture = "VisionFog";
        family = EParticleFamily::FeetCloud;
        FeetCloudSettings(*this, type == 0x204a ? 0x0000FF : 0xFF0000);
        records = 2;
        break;
    case 0x204d:  // CreatureGlow
        texture = "Stun";
        family = EParticleFamily::CreatureGlow;
        Carried(*this);
        AtPoint(*this, 0);
        Additive = 1;
        EmitCount = 1;
        MaxParticles = 300;
        break;
    case 0x204f:  // CurseStars
        texture = "Healing";
        family = EParticleFamily::CurseStars;
        Carried(*this);
        AtPoint(*this, 7);
        Additive = 1;
        EmitCount = 8;
        MaxParticles = 300;
        break;
    case 0x2051:  // StartTrans
        texture = "ZoneExit";
        family = EParticleFamily::StartTransition;
        Carried(*this);
        AtPoint(*this, 7);
        EmitCount = 1;
        MaxParticles = 300;
        records = 1;
        break;
    // Create() has already checked the range, so what arrives here is an id without a case. A new
    // id inside the range is treated as a modifier until it gets its own case.
    default:  // 0x201b .. 0x2026: Modifier1 .. Modifier12
        texture = "Stun";
        family = EParticleFamily::Modifier;
        Carried(*this);
        EmitCount = 80;
        Lifetime = 14;
        FrameTicks = 2;
        break;
    }
    m_textureName = texture;
    m_emitters.SetSize(records);
    // Clears the records so that creating the emitter again cannot carry over values from its
    // previous type.
    for (CEmitterRecord& record : m_emitters) record = CEmitterRecord();
    // Has to be last: a family may fill the records, as LayOutSpine() does with the spine points
    // and their Value entries, and clearing them afterwards would wipe the spine.
    InstallFamily(*this, family);
}
