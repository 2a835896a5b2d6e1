/*
 * Wraps the effect managers for the client world. The particle, lightning and fog constructors
 * seed a generator of their own, hand it to their manager and then attach the manager to the
 * world; their Draw methods pass on what the manager needs from the shared frame. The weather has
 * no generator here and takes its time from the world.
 */
#include "effects/client_effects.h"

#include "client/world_client.h"
#include "world/world_settings.h"

CClientParticles::CClientParticles(CWorldClient& world) {
    m_random.InitWithSeed(kClientEffectsSeed);
    m_manager.SetRandom(&m_random);
    m_manager.Attach(&world);
}

CClientParticles::~CClientParticles() { CClientParticles::Destroy(); }

void CClientParticles::Destroy() { m_manager.Destroy(); }

int CClientParticles::Draw(CVisualizator* renderer, const SEffectsFrame& frame) {
    SParticleFrame particles;
    particles.cameraOrientation = frame.cameraOrientation;
    particles.fraction = frame.fraction;
    return m_manager.Draw(renderer, particles);
}

CClientLightning::CClientLightning(CWorldClient& world) {
    m_random.InitWithSeed(kClientEffectsSeed + 1);
    m_manager.SetRandom(&m_random);
    // CLightningManager::Create loads the curve table from this folder, so it must be set before
    // Create runs.
    m_manager.SetFolder(GetResourcesPath());
    m_manager.Attach(&world);
}

CClientLightning::~CClientLightning() { CClientLightning::Destroy(); }

void CClientLightning::Destroy() { m_manager.Destroy(); }

void CClientLightning::Draw(CVisualizator* renderer, const SEffectsFrame& frame) {
    SLightningFrame bolts;
    bolts.tick = frame.tick;
    bolts.fraction = frame.fraction;
    bolts.cameraPosition = frame.cameraPosition;
    m_manager.DrawAll(renderer, bolts);
}

CGameObject* CClientLightning::MakeBolt(const CVector& start, const CVector& end, float strength, int32_t kind) {
    CLightning* bolt = m_manager.CreateBolt();
    if (!bolt) return nullptr;
    // This reference goes with the returned pointer and is separate from the one the manager drops
    // after the next DrawAll.
    bolt->AddRef();
    bolt->Set(start, end, strength, kind);
    return bolt;
}

void CClientLightning::MoveBolt(CGameObject* bolt, const CVector& start, const CVector& end) {
    if (auto* lightning = dynamic_cast<CLightning*>(bolt)) lightning->Move(start, end);
}

CClientVisibilityFog::CClientVisibilityFog(CWorldClient& world) {
    m_random.InitWithSeed(kClientEffectsSeed + 2);
    m_manager.SetRandom(&m_random);
    // The world is captured by reference and must outlive the manager's use of it.
    m_manager.SetHeightSource([&world](float x, float y) { return world.GetFloorSurfaceHeight(x, y); });
    m_manager.Attach(&world);
}

CClientVisibilityFog::~CClientVisibilityFog() { CClientVisibilityFog::Destroy(); }

void CClientVisibilityFog::Destroy() { m_manager.Destroy(); }

void CClientVisibilityFog::Draw(CVisualizator* renderer, const SEffectsFrame& frame) {
    (void)frame;
    m_manager.Draw(renderer);
}

// The clock base is built before CWeather, so it can be passed on here, but m_world is bound only
// afterwards: GetTick and GetFraction cannot be used during the CWeather constructor.
CClientWeather::CClientWeather(CWorldClient& world) : IWeatherClock(), CWeather(this, nullptr), m_world(world) {}

int32_t CClientWeather::GetTick() const { return m_world.GetTick(); }

float CClientWeather::GetFraction() const { return m_world.GetTickFraction(); }
