/*
 * Draws rain and snow as textured triangles around a camera. Each Draw call advances the fade,
 * places the drops or flakes as world vertices in blocks of four, transforms them with the clip
 * stack's top matrix, turns the visible ones into screen triangles and submits those in one batch.
 * The steps pass data on through member buffers and two counters, so placing, transforming,
 * emitting and submitting must run in that order. Create has to run before Draw shows anything,
 * and again after Stop, while Start and UpdateTransition decide the current kind, the density and
 * the rain loop's volume.
 */
#include "effects/weather.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/particle.h"
#include "gfx/client_services.h"
#include "gfx/texture.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"

namespace {

// World distance between columns; the factor 2 in the column origins of PlaceRain and PlaceSnow is
// its inverse and has to change with it.
constexpr float kSpacing = 0.5f;
// Height of a drop at the middle of its cycle (u = 0), before wrapping and jitter.
constexpr float kReferenceHeight = 40.0f;
constexpr float kHalfBand = 30.0f;
constexpr float kFlakeSize = 0.2f;
constexpr int32_t kBlockCapacity = 0x8000;
constexpr int32_t kScreenCapacity = 0x18000;
constexpr const char* kRainSound = "nature\\rain\\circle.wav";

// Both tables need 32 entries, because Phase masks its slot with 31.
constexpr int32_t kRainTable[32] = {17,  43,  456, 942, 32,  234, 865, 95,  321, 47,  909,
                                    284, 543, 396, 193, 120, 98,  784, 633, 10,  259, 77,
                                    118, 66,  921, 849, 356, 80,  475, 235, 213, 826};
constexpr int32_t kSnowTable[32] = {5417,  2343,  34456, 12942, 8832,  12234, 45865, 8395,
                                    45321, 8847,  99009, 55284, 76543, 45396, 12193, 98120,
                                    6798,  79784, 11633, 5710,  54259, 3477,  78118, 1266,
                                    97821, 80949, 35786, 8780,  78475, 72235, 34213, 92826};

// The low byte of a 32-bit two's-complement product.
int32_t LowByte(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFu); }

// (table entry + a X + b Y) & 0xFFFF over 32-bit wrapping integers.
int32_t Phase(const int32_t (&table)[32], int32_t x, int32_t y, int32_t a, int32_t b) {
    // Unsigned arithmetic makes overflow wrap instead of being undefined. With the rain table and
    // factors 172 and 13, column (3, 2) takes slot (9 + 2) & 31 = 11, giving 284 + 516 + 26 = 826.
    // The result depends on the column alone, so a column keeps its timing while the camera moves.
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t slot = (ux * ux + uy) & 31u;
    return static_cast<int32_t>((static_cast<uint32_t>(table[slot]) + static_cast<uint32_t>(a) * ux +
                                 static_cast<uint32_t>(b) * uy) &
                                0xFFFFu);
}

}  // namespace

// ---------------------------------------------------------------- sway curves

void CSwayCurve::Build(float scale, const std::function<int32_t()>& next) {
    float* v = m_values;
    // Centres the generator's 0 .. 32767 around zero, giving -16383 .. 16384.
    for (int32_t i = 0; i < kValues; ++i) v[i] = static_cast<float>(next() - 16383);
    // One smoothing pass runs forward and the next backward, so the lag of the first is countered
    // by the second.
    for (int32_t i = 1; i < kValues; ++i) v[i] = 0.7f * v[i - 1] + 0.3f * v[i];
    for (int32_t i = kValues - 2; i >= 0; --i) v[i] = 0.7f * v[i + 1] + 0.3f * v[i];
    // Drops the first 20 values, where the forward pass is still settling. Copying upward in place
    // works because the source lies ahead of the target. Values 108 and up stay as they were, so
    // they repeat the 20 before them.
    for (int32_t i = 0; i <= 107; ++i) v[i] = v[i + 20];
    double sum = 0.0;
    for (int32_t i = 0; i < kValues; ++i) sum += static_cast<double>(v[i]) * v[i];
    const float r = static_cast<float>(std::sqrt(sum / kValues));
    // A curve of zeros has no magnitude to scale by and stays zero.
    for (int32_t i = 0; i < kValues; ++i) v[i] = r > 0.0f ? v[i] * scale / r : 0.0f;
    float g[kValues];
    // Slopes are central differences, one-sided at the two ends; neighbouring segments share them,
    // so the curve has no kinks.
    g[0] = v[1] - v[0];
    for (int32_t i = 1; i < kValues - 1; ++i) g[i] = (v[i + 1] - v[i - 1]) / 2.0f;
    g[kValues - 1] = v[kValues - 1] - v[kValues - 2];
    for (int32_t k = 0; k < kValues - 1; ++k) {
        m_segments[k][0] = v[k];
        m_segments[k][1] = g[k];
        // Cubic Hermite coefficients: at t = 0 the segment gives v[k] with slope g[k], at t = 1 it
        // gives v[k + 1] with slope g[k + 1].
        m_segments[k][2] = 3.0f * (v[k + 1] - v[k]) - 2.0f * g[k] - g[k + 1];
        m_segments[k][3] = 2.0f * (v[k] - v[k + 1]) + g[k] + g[k + 1];
    }
}

float CSwayCurve::Evaluate(float s) const {
    // The negated comparison also turns NaN away before the cast to an index.
    if (!(s >= 0.0f) || s >= 124.0f) return 0.0f;
    const int32_t i = static_cast<int32_t>(s);
    const float t = s - static_cast<float>(i);
    const float* c = m_segments[i];
    return ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
}

const CSwayCurve* GetSwayCurves() {
    static const auto curves = [] {
        std::array<CSwayCurve, 5> built;
        // The C run-time's generator from its default seed: integers 0 .. 32767.
        uint32_t state = 1;
        // All five curves draw from this one stream in turn, so changing how many values a curve
        // takes changes those after it. The first value is 41: (214013 + 2531011) >> 16.
        auto next = [&state] {
            state = state * 214013u + 2531011u;
            return static_cast<int32_t>((state >> 16) & 0x7FFFu);
        };
        for (CSwayCurve& curve : built) curve.Build(0.5f, next);
        return built;
    }();
    return curves.data();
}

// ---------------------------------------------------------------- weather

CWeather::CWeather(const IWeatherClock* clock, ISoundPlayer* sounds) : m_clock(clock), m_sounds(sounds) {
    // Builds the shared curves now, so the first snow frame does not have to.
    GetSwayCurves();
    Stop();
}

CWeather::~CWeather() { Stop(); }

int CWeather::Create() {
    m_blocks.SetSize(kBlockCapacity);
    m_blocks.Clear();
    m_transformed.reserve(static_cast<size_t>(kBlockCapacity) * 4);
    m_codes.reserve(static_cast<size_t>(kBlockCapacity) * 4);
    m_frames.reserve(kBlockCapacity);
    m_screen.assign(kScreenCapacity, CTLVertex{});
    // The emit steps never write these two colours, so setting them once here is enough.
    for (CTLVertex& vertex : m_screen) {
        vertex.diffuse = 0xFFFFFFFFu;
        vertex.specular = 0xFF000000u;
    }
    m_indices.resize(kScreenCapacity);
    // Indices are 16-bit and wrap past 65535. A frame emits at most 3 * 6561 = 19683 vertices, so
    // the entries in use match their positions; a much larger grid would break that.
    for (int32_t i = 0; i < kScreenCapacity; ++i) m_indices[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    int32_t* offset = m_offsets;
    // Gives 40, -40, 39, -39 down to 1, -1, 0, so outer rows and columns are placed and drawn
    // before the middle ones.
    for (int32_t d = kGridHalf; d >= 1; --d) {
        *offset++ = d;
        *offset++ = -d;
    }
    *offset = 0;
    m_owned = true;
    return 0;
}

// Looked up at each use, so a process-wide player installed later is still found.
ISoundPlayer* CWeather::Sounds() const { return m_sounds ? m_sounds : GetSoundPlayer(); }

void CWeather::StopSound() {
    if (ISoundPlayer* sounds = m_soundHeld ? Sounds() : nullptr) sounds->StopSound(m_sound);
    m_sound = 0;
    m_soundHeld = false;
    m_soundVolume = 0;
}

void CWeather::SetSoundVolume(int32_t volume) {
    // The held id goes to the player even when it is -1 (the sound could not
    // start): the player answers that nothing plays under it.
    m_soundVolume = volume;
    if (ISoundPlayer* sounds = Sounds()) sounds->SetSoundVolumePan(m_sound, volume, 0);
}

void CWeather::Stop() {
    // Must come before the state is cleared, as it needs the held flag and id to silence the loop.
    StopSound();
    m_texture.Reset(nullptr);
    m_vertexCount = 0;
    m_screenCount = 0;
    // Draw answers 0 from here on until Create runs again.
    m_owned = false;
    m_wind = CVector();
    m_current = m_target = 0;
    m_transitionStart = m_transitionDuration = 0.0f;
    m_density = kFullDensity;
}

void CWeather::Start(int32_t kind, float duration) {
    m_texture.Bind(CParticle::kTextureKind, "RainSnow");
    // A change to no weather keeps the loop, so that UpdateTransition can fade it out and then
    // stop it.
    if (m_soundHeld && kind != 0) StopSound();
    if (ISoundPlayer* sounds = kind == 1 ? Sounds() : nullptr) {
        const int32_t handle = sounds->PlaySound(kRainSound, 1000, 0, 0, 1, 0, 0, 0);
        m_sound = handle;
        m_soundHeld = true;
        m_soundVolume = 0;
    }
    m_target = kind;
    // From clear weather the new kind becomes current at once, so there is something to fade in.
    // Otherwise the old kind stays current until the change ends.
    if (m_current == 0) m_current = kind;
    m_transitionDuration = duration;
    m_transitionStart = m_clock ? static_cast<float>(m_clock->GetTick()) : 0.0f;
}

void CWeather::SetWind(const CVector& direction, float force) { m_wind = direction * force; }

// Also runs on every drawn frame after a change has ended, so a density given to SetDensity lasts
// until the next call.
void CWeather::UpdateTransition(float t) {
    if (m_transitionDuration != 0.0f) {
        const float p = (t - m_transitionStart) / m_transitionDuration;
        if (p <= 1.0f) {
            const float c = std::cos(3.14159f * p);
            // A quarter of the way into a fade-in, c is about 0.707 and f about 0.146, giving
            // volume 15 and density 9 of 64. Fading to clear weather mirrors this, with volume 85
            // and density 55.
            const float f = m_target != 0 ? (1.0f - c) / 2.0f : (1.0f + c) / 2.0f;
            if (m_soundHeld) SetSoundVolume(static_cast<int32_t>(std::lround(f * 100.0f)));
            m_density = static_cast<int32_t>(std::lround(f * 64.0f));
            return;
        }
    }
    m_current = m_target;
    if (m_current == 1 && m_soundHeld) SetSoundVolume(100);
    if (m_current == 0 && m_soundHeld) StopSound();
    m_density = kFullDensity;
    // Zero marks the change as finished, so later calls skip the fade and go straight to the
    // settled state.
    m_transitionDuration = 0.0f;
}

void CWeather::AddVertex(float x, float y, float z) {
    // Vertex 6 goes to block 1, lane 2.
    const int32_t block = m_vertexCount / 4, lane = m_vertexCount % 4;
    if (block >= m_blocks.GetSize()) m_blocks.SetSize(block + 1);
    SVertexBlock& b = m_blocks[block];
    b.x[lane] = x;
    b.y[lane] = y;
    b.z[lane] = z;
    ++m_vertexCount;
}

// The index is not checked; it must be below the current vertex count.
CVector CWeather::GetVertex(int32_t i) const {
    const SVertexBlock& b = m_blocks[i / 4];
    return CVector(b.x[i % 4], b.y[i % 4], b.z[i % 4]);
}

int32_t CWeather::PlaceRain(const CVector& camera, float t) {
    const CVector v(m_wind.x, m_wind.y, m_wind.z - 0.5f);
    const float length = v.Length();
    m_vertexCount = 0;
    m_blocks.Clear();
    m_frames.clear();
    // Time, relative to mid-cycle, at which a drop passes the camera's height. Shifting the grid
    // by the drift over that time centres it on the camera there. With v = (0.2, 0, -0.5) and the
    // camera at x 10, z 50, t0 is -20 and ox is 28: that column starts from x 14 and reaches x 10
    // at z 50.
    const float t0 = (camera.z - kReferenceHeight) / v.z;
    const int32_t ox = static_cast<int32_t>(std::lround(2.0f * (camera.x - v.x * t0)));
    const int32_t oy = static_cast<int32_t>(std::lround(2.0f * (camera.y - v.y * t0)));
    const float low = std::max(0.0f, camera.z - kHalfBand), high = camera.z + kHalfBand;
    for (int32_t dy : m_offsets) {
        for (int32_t dx : m_offsets) {
            const int32_t cx = ox + dx, cy = oy + dy;
            const float s = t + static_cast<float>(Phase(kRainTable, cx, cy, 172, 13));
            // A drop's cycle lasts 200 ticks and n numbers it, so jitter, frame and density test
            // change with each cycle. For s = 1130, n is 6 and u is -70, which without wind puts z
            // at 75.
            const int64_t n = std::lround(s / 200.0f);
            const int32_t k = LowByte(n);
            // The low six bits rank the drop against the density: 64 lets every drop through, 32
            // half of the ranks and 0 none. Skipping before the frame is stored keeps one frame
            // per drop.
            if ((k & 63) >= m_density) continue;
            const float u = s - 200.0f * static_cast<float>(n);
            // Steps of 60, the height of the full band, bring the drop near the camera: with the
            // camera at 100, z 40 becomes 100. Near the ground the band is cut at 0 and narrower,
            // so a lifted drop may end above its top.
            float z = kReferenceHeight + v.z * u;
            while (z > high) z -= 60.0f;
            while (z < low) z += 60.0f;
            m_frames.push_back(static_cast<uint8_t>(k & 3));
            // Offsets the drop by -0.5 up to just under 0.5 to hide the grid. For n = 1 the low
            // byte of -59 is 197, so x moves by 69 / 256, about 0.27.
            const float x = kSpacing * static_cast<float>(cx) + v.x * u + static_cast<float>(LowByte(-59 * n) - 128) / 256.0f;
            const float y = kSpacing * static_cast<float>(cy) + v.y * u + static_cast<float>(LowByte(67 * n) - 128) / 256.0f;
            z += static_cast<float>(LowByte(-127 * n) - 128) * 10.0f / 128.0f;
            // The base of the streak lies across the axis on which the column is farther from the
            // middle, and its corner order flips with the side. Seen from the middle, every streak
            // therefore shows its width and the same winding.
            if (std::abs(dy) < std::abs(dx)) {
                if (dx < 0) {
                    AddVertex(x, y - 0.033f, z);
                    AddVertex(x, y + 0.033f, z);
                } else {
                    AddVertex(x, y + 0.033f, z);
                    AddVertex(x, y - 0.033f, z);
                }
            } else if (dy <= 0) {
                AddVertex(x + 0.033f, y, z);
                AddVertex(x - 0.033f, y, z);
            } else {
                AddVertex(x - 0.033f, y, z);
                AddVertex(x + 0.033f, y, z);
            }
            // The tip sits one unit up and leans back against the horizontal motion, so the streak
            // follows its path.
            AddVertex(x - v.x / length, y - v.y / length, z + 1.0f);
        }
    }
    return m_vertexCount;
}

int32_t CWeather::PlaceSnow(const CVector& camera, float t) {
    const float fall = m_wind.z - 0.1f;
    const CVector v(m_wind.x, m_wind.y, fall);
    m_vertexCount = 0;
    m_blocks.Clear();
    m_frames.clear();
    const float t0 = (camera.z - kReferenceHeight) / v.z;
    const int32_t ox = static_cast<int32_t>(std::lround(2.0f * (camera.x - v.x * t0)));
    const int32_t oy = static_cast<int32_t>(std::lround(2.0f * (camera.y - v.y * t0)));
    const float low = std::max(0.0f, camera.z - kHalfBand), high = camera.z + kHalfBand;
    const CSwayCurve* sway = GetSwayCurves();
    for (int32_t dy : m_offsets) {
        for (int32_t dx : m_offsets) {
            const int32_t cx = ox + dx, cy = oy + dy;
            const float m = t + static_cast<float>(Phase(kSnowTable, cx, cy, -30064, 17843));
            // Flakes use 1000-tick cycles: m = 1300 gives n = 1 and u = 300, so without wind z is
            // 10.
            const int64_t n = std::lround(m / 1000.0f);
            const int32_t k = LowByte(n);
            if ((k & 63) >= m_density) continue;
            const float u = m - 1000.0f * static_cast<float>(n);
            float z = kReferenceHeight + fall * u;
            // Unlike rain, flakes outside the band are dropped rather than wrapped, so the count
            // varies with the camera's height.
            if (z < low || z > high) continue;
            z += static_cast<float>(LowByte(-127 * n) - 128) * 10.0f / 128.0f;
            float x = kSpacing * static_cast<float>(cx) + m_wind.x * u + static_cast<float>(LowByte(-59 * n) - 128) / 256.0f;
            float y = kSpacing * static_cast<float>(cy) + m_wind.y * u + static_cast<float>(LowByte(67 * n) - 128) / 256.0f;
            // All sway is read from the unswayed position, so the three updates do not affect each
            // other. Adding 1000 keeps the fmod argument positive for coordinates above -1000; a
            // negative remainder would give no sway.
            const float x0 = x, y0 = y, z0 = z;
            x = x0 + sway[0].Evaluate(z0) + sway[2].Evaluate(std::fmod(x0 + 1000.0f, 50.0f));
            y = y0 + sway[1].Evaluate(z0) + sway[3].Evaluate(std::fmod(y0 + 1000.0f, 50.0f));
            z = z0 + sway[4].Evaluate(z0);
            AddVertex(x, y, z);
            m_frames.push_back(static_cast<uint8_t>(k & 3));
        }
    }
    return m_vertexCount;
}

void CWeather::TransformBlocks(CVisualizator* renderer) {
    // Rounds up to whole blocks: 5 vertices take 2 blocks and 8 output lanes. The emit steps stop
    // at the vertex count and ignore the spare lanes.
    const int32_t blocks = (m_vertexCount + 3) / 4;
    const size_t lanes = static_cast<size_t>(blocks) * 4;
    if (m_transformed.size() < lanes) m_transformed.resize(lanes);
    if (m_codes.size() < lanes) m_codes.resize(lanes);
    CTransformLibrary* library = renderer->GetTransformLibrary();
    ITLPipeline* pipeline = library ? library->GetPipeline() : nullptr;
    if (!pipeline || blocks == 0) return;
    pipeline->TransformClip(library->GetTop(kClipStack), m_blocks.GetData(), m_transformed.data(), m_codes.data(),
                            blocks);
}

void CWeather::EmitRain() {
    m_screenCount = 0;
    for (int32_t i = 0; i + 2 < m_vertexCount; i += 3) {
        // Nothing is clipped here: a streak with any corner flagged is left out whole.
        if (m_codes[static_cast<size_t>(i)] || m_codes[static_cast<size_t>(i) + 1] ||
            m_codes[static_cast<size_t>(i) + 2])
            continue;
        // Leaves out streaks whose first corner has a transformed depth below 4, right in front of
        // the viewer.
        if (m_transformed[static_cast<size_t>(i)].z < 4.0f) continue;
        // Four frames lie side by side, each a quarter of the texture wide; frame 3 spans 0.75 to
        // 1.0 with its tip at 0.875. Rain uses the bottom quarter, snow the strip above it.
        const float f = static_cast<float>(m_frames[static_cast<size_t>(i / 3)]) * 0.25f;
        const float us[3] = {f, f + 0.25f, f + 0.125f};
        const float vs[3] = {0.75f, 0.75f, 1.0f};
        for (int j = 0; j < 3; ++j) {
            const SVector4& p = m_transformed[static_cast<size_t>(i + j)];
            CTLVertex& out = m_screen[static_cast<size_t>(m_screenCount++)];
            out.sx = p.x;
            out.sy = p.y;
            out.sz = p.z;
            out.rhw = p.w;
            out.tu = us[j];
            out.tv = vs[j];
        }
    }
}

void CWeather::EmitSnow() {
    m_screenCount = 0;
    for (int32_t i = 0; i < m_vertexCount; ++i) {
        if (m_codes[static_cast<size_t>(i)]) continue;
        const SVector4& p = m_transformed[static_cast<size_t>(i)];
        const float f = static_cast<float>(m_frames[static_cast<size_t>(i)]) * 0.25f;
        // A flake is a single transformed point, widened here to a triangle 0.2 wide and 0.2 high.
        // Because the offsets are added after the transform, it faces the viewer from any
        // direction.
        const float dx[3] = {-0.1f, 0.1f, 0.0f};
        const float dy[3] = {-0.3f * kFlakeSize, -0.3f * kFlakeSize, 0.7f * kFlakeSize};
        const float us[3] = {f, f + 0.25f, f + 0.125f};
        const float vs[3] = {0.5f, 0.5f, 0.74f};
        for (int j = 0; j < 3; ++j) {
            CTLVertex& out = m_screen[static_cast<size_t>(m_screenCount++)];
            out.sx = p.x + dx[j];
            out.sy = p.y + dy[j];
            out.sz = p.z;
            out.rhw = p.w;
            out.tu = us[j];
            out.tv = vs[j];
        }
    }
}

void CWeather::Submit(CVisualizator* renderer) {
    if (m_screenCount == 0) return;
    CTransformLibrary* library = renderer->GetTransformLibrary();
    // Works on the emitted vertices before the draw call, as the emit steps copy the transform's
    // output unchanged.
    if (ITLPipeline* pipeline = library ? library->GetPipeline() : nullptr)
        pipeline->CompleteClipped(m_screen.data(), m_screenCount);
    renderer->DrawTriangles(m_screen.data(), m_screenCount, m_indices.data(), m_screenCount);
}

int CWeather::Draw(CVisualizator* renderer, const CVector& camera) {
    if (!m_owned || !m_clock) return 0;
    if (m_current == 0) return 1;
    UpdateTransition(static_cast<float>(m_clock->GetTick()));
    // Checked again because the call above may just have finished a fade to clear weather.
    if (m_current == 0) return 1;
    if (m_current != 1 && m_current != 2) return 0;
    CTexture* texture = m_texture.Get();
    if (texture && !m_texture.FinalLoad()) return 0;
    renderer->SetTexture(0, texture);
    // The tick fraction keeps the motion smooth between ticks; the fade above uses whole ticks.
    const float t = static_cast<float>(m_clock->GetTick()) + m_clock->GetFraction();
    if (m_current == 1) {
        PlaceRain(camera, t);
        TransformBlocks(renderer);
        EmitRain();
    } else {
        PlaceSnow(camera, t);
        TransformBlocks(renderer);
        EmitSnow();
    }
    Submit(renderer);
    return 1;
}
