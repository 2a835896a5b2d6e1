#pragma once
// Rain and snow in a box around the camera. No drop is simulated: every
// frame each column of a fixed 81 x 81 grid works out its drop or flake from
// its grid coordinates and the client time alone, so nothing but the buffers
// is kept between frames. A change of weather fades the density (and the rain
// sound) along half a cosine over its duration.
#include <cstdint>
#include <functional>
#include <vector>

#include "client/world_client_parts.h"
#include "core/aligned_array.h"
#include "core/clip_screen_triangle.h"
#include "gfx/texture_ref.h"
#include "gfx/tl_pipeline.h"

class CVisualizator;
class ISoundPlayer;

// A smooth random curve over 0 .. 124 that sways snow flakes.
class CSwayCurve {
public:
    static constexpr int32_t kValues = 128;

    // Smoothed random values scaled to the root-mean-square `scale`, and the
    // cubic segments through them. `next` gives integers 0 .. 32767.
    void Build(float scale, const std::function<int32_t()>& next);
    // 0 outside 0 .. 124.
    float Evaluate(float s) const;
    float GetValue(int32_t i) const { return m_values[i]; }

private:
    float m_values[kValues] = {};
    float m_segments[kValues - 1][4] = {};
};

// The program's five sway curves: x by height, y by height, x by position,
// y by position, z by height.
const CSwayCurve* GetSwayCurves();

// What the weather reads of the client world: its tick count and the
// fraction of the current tick.
class IWeatherClock {
public:
    virtual ~IWeatherClock() = default;
    virtual int32_t GetTick() const = 0;
    virtual float GetFraction() const = 0;
};

class CWeather : public IClientWeather {
public:
    static constexpr int32_t kClassId = 29;
    static constexpr int32_t kGridHalf = 40;
    static constexpr int32_t kColumns = 81 * 81;
    static constexpr int32_t kMaxVertices = 3 * kColumns;
    static constexpr int32_t kFullDensity = 64;

    // The clock is the owner's (not owned); without a sound player the
    // process-wide one plays the rain.
    CWeather(const IWeatherClock* clock, ISoundPlayer* sounds);
    ~CWeather() override;

    // Sizes the buffers and tables and takes the owner; answers 0.
    int Create() override;
    void Destroy() override { Stop(); }
    void Start(int32_t kind, float duration) override;
    int32_t GetKind() const override { return m_current; }
    void SetWind(const CVector& direction, float force) override;

    // Stops the sound, releases the texture and forgets the owner and wind.
    void Stop();
    // Advances the change to the tick count t.
    void UpdateTransition(float t);
    // Draws the frame's rain or snow around the camera: 0 without an owner
    // or for a kind it cannot draw.
    int Draw(CVisualizator* renderer, const CVector& camera);
    int Draw(CVisualizator* renderer, const SEffectsFrame& frame) override {
        return Draw(renderer, frame.cameraPosition);
    }

    // The frame's drops: world positions (in blocks of four) and frames.
    int32_t PlaceRain(const CVector& camera, float t);
    int32_t PlaceSnow(const CVector& camera, float t);

    int32_t GetTargetKind() const { return m_target; }
    int32_t GetDensity() const { return m_density; }
    void SetDensity(int32_t density) { m_density = density; }
    int32_t GetSound() const { return m_sound; }
    int32_t GetSoundVolume() const { return m_soundVolume; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetScreenVertexCount() const { return m_screenCount; }
    CVector GetVertex(int32_t i) const;
    uint8_t GetFrame(int32_t i) const { return m_frames[i]; }
    const int32_t* GetColumnOffsets() const { return m_offsets; }
    CTextureRef& GetTexture() { return m_texture; }

private:
    void AddVertex(float x, float y, float z);
    void SetSoundVolume(int32_t volume);
    void StopSound();
    ISoundPlayer* Sounds() const;
    // Transforms the blocks with the clip stack's top matrix.
    void TransformBlocks(CVisualizator* renderer);
    void EmitRain();
    void EmitSnow();
    void Submit(CVisualizator* renderer);

    const IWeatherClock* m_clock;
    ISoundPlayer* m_sounds;
    bool m_owned = false;
    CTextureRef m_texture;
    int32_t m_sound = 0;
    // Whether a rain loop is held: the sound player's ids start at 0, so the
    // id alone cannot tell.
    bool m_soundHeld = false;
    int32_t m_soundVolume = 0;
    std::vector<SVector4> m_transformed;
    CAlignedArray<SVertexBlock> m_blocks;
    std::vector<uint8_t> m_codes;
    std::vector<uint8_t> m_frames;
    std::vector<CTLVertex> m_screen;
    std::vector<uint16_t> m_indices;
    int32_t m_offsets[81] = {};
    int32_t m_vertexCount = 0;
    int32_t m_screenCount = 0;
    CVector m_wind;
    int32_t m_current = 0;
    int32_t m_target = 0;
    int32_t m_density = kFullDensity;
    float m_transitionStart = 0.0f;
    float m_transitionDuration = 0.0f;
};
