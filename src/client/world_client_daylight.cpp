// The day light of the client world: the sun, ambient, sky and fog of the
// world's hour, blended between the hourly entries of the lighting tables.
#include <algorithm>
#include <cmath>

#include "client/client_settings.h"
#include "client/world_client.h"
#include "gfx/light.h"
#include "gfx/tl_pipeline.h"
#include "gfx/visualizator.h"

namespace {

// The ambient light of an hour whose table entry is black: this much of the sun.
constexpr float kAmbientFromSun = 0.8f;
// The fixed sun of a zone below ground.
const CVector kCaveSunDirection(0.5f, 0.5f, -0.70710677f);

SLightColour Blend(const SLightColour& a, const SLightColour& b, float f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1.0f};
}

SLightColour Scaled(const SLightColour& c, float k) { return {c.r * k, c.g * k, c.b * k, 1.0f}; }

bool IsBlack(const SLightColour& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f; }

// Where the fog starts: the day's distance from 6 to 18 o'clock, the night's
// from 22 to 2 o'clock, blended over the four hours between.
float FogStart(float h, float day, float night) {
    if (h >= 6.0f && h <= 18.0f) return day;
    if (h >= 22.0f || h <= 2.0f) return night;
    if (h < 6.0f) return night + (h - 2.0f) / 4.0f * (day - night);
    return day - (h - 18.0f) / 4.0f * (day - night);
}

// The sun's height above the horizon in degrees: 60 at noon, 30 at 4 and
// 20 o'clock, rising again to 75 at midnight (the night's "sun" is the moon).
float SunElevation(float h) {
    if (h >= 4.0f && h <= 20.0f) return (2.0f - std::fabs(h - 12.0f) / 8.0f) * 30.0f;
    if (h > 20.0f) return 30.0f + (h - 20.0f) / 4.0f * 45.0f;
    return 30.0f + (4.0f - h) / 4.0f * 45.0f;
}

void ToArray(const SLightColour& c, float (&out)[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// The renderer lights what it draws with the hour: its sun takes the sun's
// colour and direction, the ambient light and the fog the hour's colours, and
// the fog starts at the hour's distance and closes at the far clip plane.
void LightRenderer(CVisualizator& renderer, const SDayLight& light, float farClip) {
    if (CLight* sun = renderer.GetLight())
        sun->PlaceDirectional(SColorValue{light.sun.r, light.sun.g, light.sun.b, 0.0f}, light.sunDirection);
    renderer.SetLighting(renderer.GetLight(), light.ambient.r, light.ambient.g, light.ambient.b);
    renderer.SetFogColor(light.sky.ToArgb());
    if (CTransformLibrary* stacks = renderer.GetTransformLibrary())
        if (ITLPipeline* pipeline = stacks->GetPipeline()) pipeline->SetFogRange(light.fogStart, farClip);
}

} // namespace

uint32_t SLightColour::ToArgb() const {
    const auto channel = [](float v) { return static_cast<uint32_t>(std::lrint(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

SDayLight CWorldClient::ComputeDayLight(float hour, bool underground, const LightTable& sunlight,
                                        const LightTable& ambient, const LightTable& sky, float fogDay,
                                        float fogNight) {
    SDayLight light;
    if (underground) {
        light.fogStart = fogDay;
        light.sunDirection = kCaveSunDirection;
        light.sun = sunlight[0];
        light.ambient = IsBlack(ambient[0]) ? Scaled(light.sun, kAmbientFromSun) : ambient[0];
        light.sky = sky[0];
        return light;
    }
    const float h = std::isfinite(hour) ? std::fmod(std::fmod(hour, 24.0f) + 24.0f, 24.0f) : 0.0f;
    light.fogStart = FogStart(h, fogDay, fogNight);
    const float elevation = SunElevation(h) * kPi / 180.0f;
    const float azimuth = h * 2.0f * kPi / 24.0f;
    light.sunDirection = CVector(std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                                 -std::sin(elevation));
    const auto i = static_cast<size_t>(std::min(static_cast<int32_t>(h), kHoursPerDay - 1));
    const size_t n = (i + 1) % kHoursPerDay;
    const float f = h - static_cast<float>(i);
    light.sun = Blend(sunlight[i], sunlight[n], f);
    light.ambient = IsBlack(ambient[i]) ? Scaled(light.sun, kAmbientFromSun) : Blend(ambient[i], ambient[n], f);
    light.sky = Blend(sky[i], sky[n], f);
    return light;
}

int CWorldClient::UpdateDayLight() {
    // A renderer that cannot draw now keeps its light; without one (a world
    // that never draws) the hour still lights the ground and the sky.
    CVisualizator* renderer = m_frameDevice->GetRenderer();
    constexpr uint32_t kReady = CVisualizator::kActive | CVisualizator::kCreated;
    if (renderer && (renderer->GetFlags() & kReady) != kReady) return 1;
    UpdateExitMarkers();
    float h = GetHour();
    if (!std::isfinite(h)) h = 0.0f;
    if (h < 0.0f) h += static_cast<float>(kHoursPerDay);
    // Midnight passed: the new day is lit at once.
    if (m_lastLitHour > h) m_lastLitHour = -1.0f;
    const SWorldClientSettings& settings = ClientSettings();
    const bool underground = m_lightMode == kUndergroundLight;
    m_dayLight = ComputeDayLight(h, underground, m_sunlight, m_ambient, m_sky, settings.fogDayStartDistance,
                                 settings.fogNightStartDistance);
    if (renderer) LightRenderer(*renderer, m_dayLight, settings.farClipDistance);
    float sun[4], ambient[4], sky[4];
    ToArray(m_dayLight.sun, sun);
    ToArray(m_dayLight.ambient, ambient);
    ToArray(m_dayLight.sky, sky);
    if (m_skyRecord) {
        // Below ground the dome is dark whatever the tables say.
        static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (underground) m_skyRecord->SetLight(m_dayLight.sunDirection, kBlack, kBlack, kBlack);
        else m_skyRecord->SetLight(m_dayLight.sunDirection, ambient, sun, sky);
    }
    if (h - m_lastLitHour < 1.0f) return 0;
    m_lastLitHour = std::floor(h);
    m_terrain->Relight(m_dayLight.sunDirection, sun, ambient);
    return 1;
}
