#pragma once
// The effects as members of the client world: the particle manager, the
// lightning manager and the visibility fogs behind the narrow views the
// client world steps them through. The program installs their makers.
#include <memory>

#include "core/random.h"

#include "client/world_client_parts.h"
#include "gfx/client_services.h"
#include "effects/lightning.h"
#include "effects/particle_manager.h"
#include "effects/visibility_fog.h"
#include "effects/weather.h"

class CWorldClient;

// The client's visual effects draw their random numbers from generators of
// their own, so what the client shows never moves the game's own sequence
// (which the world server in the same process plays from).
constexpr uint32_t kClientEffectsSeed = 0x5EEDu;

class CClientParticles final : public IClientParticles {
public:
    // The manager serves the client world (its wind blows the smoke).
    explicit CClientParticles(CWorldClient& world);
    ~CClientParticles() override;
    void Destroy() override;
    void Step(bool paused) override { m_manager.Segment(paused); }
    IParticleManager* GetManager() override { return &m_manager; }
    int Draw(CVisualizator* renderer, const SEffectsFrame& frame) override;
    void PurgeUnused() override { m_manager.PurgeUnused(); }
    void SetSunColour(float red, float green, float blue) override { m_manager.SetSunColour({red, green, blue}); }
    CParticleManager& Manager() { return m_manager; }

private:
    CRandom m_random;
    CParticleManager m_manager;
};

class CClientLightning final : public IClientLightning, public ILightningBolts {
public:
    // The lightning table comes from "gfx.res" of the client world's
    // resources folder, read once in the program's run.
    explicit CClientLightning(CWorldClient& world);
    ~CClientLightning() override;
    void Destroy() override;
    void Draw(CVisualizator* renderer, const SEffectsFrame& frame) override;
    ILightningBolts* Bolts() override { return this; }
    CGameObject* MakeBolt(const CVector& start, const CVector& end, float strength, int32_t kind) override;
    void MoveBolt(CGameObject* bolt, const CVector& start, const CVector& end) override;
    CLightningManager& Manager() { return m_manager; }

private:
    CRandom m_random;
    CLightningManager m_manager;
};

class CClientVisibilityFog final : public IClientVisibilityFog {
public:
    // Puffs float over the client world's surface with bridges.
    explicit CClientVisibilityFog(CWorldClient& world);
    ~CClientVisibilityFog() override;
    void Destroy() override;
    void Segment() override { m_manager.Segment(false); }
    void Draw(CVisualizator* renderer, const SEffectsFrame& frame) override;
    CVisFogManager& Manager() { return m_manager; }

private:
    CRandom m_random;
    CVisFogManager m_manager;
};

// The weather of the client world, on its clock.
class CClientWeather final : private IWeatherClock, public CWeather {
public:
    explicit CClientWeather(CWorldClient& world);

private:
    int32_t GetTick() const override;
    float GetFraction() const override;

    CWorldClient& m_world;
};
