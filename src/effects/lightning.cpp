/*
 * Builds and draws lightning as ribbons along jagged strokes, a main one plus branches per bolt.
 * Set places the strokes and draws random keys; BuildBolts then bends the straight lines sideways
 * with curves from a shared table, blended over time. The sign of the strength picks the mode:
 * positive grows branches out of the main stroke, zero bundles shifted copies of it, and negative
 * also branches but is rebuilt by Set and Move alone. DrawAll records the frame from which later
 * Set and Move calls take their time. Until the table is loaded the strokes stay straight.
 */
#include "effects/lightning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/instance_iterator.h"
#include "core/mapped_resource.h"
#include "core/random.h"
#include "core/resource_base.h"
#include "effects/particle.h"
#include "gfx/texture.h"
#include "gfx/visualizator.h"
#include "platform/file.h"

namespace {

constexpr float kTwoPow32 = 4294967296.0f;
constexpr int32_t kTableBytes = kLightningCurves * kLightningSamples * 4;

float Unit(CRandom& random) { return static_cast<float>(random.Next()) / kTwoPow32; }
float Signed(CRandom& random) { return static_cast<float>(random.Next()) * (1.0f / 2147483648.0f) - 1.0f; }

// Two curves of the slow set (or, with base 16, the flicker set) and two
// weights of the given length.
SLightningKey RandomKey(CRandom& random, float length, int32_t base) {
    SLightningKey key;
    for (int j = 0; j < 2; ++j) {
        key.curve[j] = base + static_cast<int32_t>(random.Next() & 15u);
        key.weight[j] = Signed(random);
    }
    // Scales the pair to the wanted length: weights 0.3 and 0.4 with length 1.5 become 0.9 and
    // 1.2. A pair of zeros stays zero rather than being divided by zero.
    const float norm = std::sqrt(key.weight[0] * key.weight[0] + key.weight[1] * key.weight[1]);
    if (norm > 0.0f) {
        key.weight[0] *= length / norm;
        key.weight[1] *= length / norm;
    }
    return key;
}

void FreshKeys(CLightningBolt& bolt, CRandom& random, float amplitude) {
    for (SLightningKey& key : bolt.keysU) key = RandomKey(random, amplitude, 0);
    for (SLightningKey& key : bolt.keysV) key = RandomKey(random, amplitude, 0);
}

// The offsets of one side: the three keyframes blended by the B-spline
// weights plus a fresh flicker pair.
void BlendOffsets(const SLightningKey (&keys)[3], const float (&blend)[3], const SLightningKey& flicker, int32_t n,
                  float* out) {
    // n must not exceed kLightningSamples, the length of the caller's buffers; SetEnds clamps the
    // point count to it.
    const LightningTable& table = GetLightningTable();
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 2; ++j) sum += table[keys[k].curve[j]][i] * keys[k].weight[j] * blend[k];
        for (int j = 0; j < 2; ++j) sum += table[flicker.curve[j]][i] * flicker.weight[j];
        out[i] = sum;
    }
}

// The glow atlas: 15 frames of a 4 x 4 grid.
const float* GlowFrame(int32_t i) {
    static const auto frames = [] {
        std::array<float, 15 * 4> f{};
        // The four values are left, low, right and high, with row 0 at the top of the 0 to 1
        // range: frame 5 is 0.25, 0.5, 0.5, 0.75.
        for (int32_t k = 0; k < 15; ++k) {
            f[k * 4 + 0] = static_cast<float>(k & 3) * 0.25f;
            f[k * 4 + 1] = 0.75f - static_cast<float>((k >> 2) & 3) * 0.25f;
            f[k * 4 + 2] = f[k * 4 + 0] + 0.25f;
            f[k * 4 + 3] = f[k * 4 + 1] + 0.25f;
        }
        return f;
    }();
    return &frames[static_cast<size_t>(i) * 4];
}

// Loads and sets a texture on stage 0; a texture that is not there (no
// texture manager) leaves the stage empty.
bool SetStageTexture(CVisualizator* renderer, CTextureRef& ref) {
    CTexture* texture = ref.Get();
    if (texture && !ref.FinalLoad()) return false;
    return renderer->SetTexture(0, texture) != 0;
}

// Measured back from the end: 0.2 lets a branch leave the main stroke four fifths of the way
// along.
constexpr float kBranchFractions[CLightning::kBranches] = {0.2f, 0.3f, 0.5f, 0.8f, 0.9f, 0.9f};
constexpr float kBranchWobble[CLightning::kBranches][2] = {{2.0f, 3.0f}, {2.5f, 1.8f}, {0.3f, 0.8f},
                                                           {1.2f, 1.3f}, {3.0f, 5.1f}, {2.1f, 1.76f}};

}  // namespace

// ---------------------------------------------------------------- table

LightningTable& GetLightningTable() {
    static LightningTable table{};
    return table;
}

// A missing archive is tolerated and returns 0, while an archive without a full lightning.dat is
// fatal. The folder is joined as it stands, so it must end with a separator.
int LoadLightningTable(const std::string& folder) {
    const std::string path = folder + "gfx.res";
    {
        platform::File probe;
        if (!probe.Open(ResolveGameFilePath(path.c_str()), platform::File::kRead)) return 0;
    }
    CMappedResource archive;
    archive.OpenResource(path.c_str());
    int32_t size = 0;
    void* data = archive.GetEntry("lightning.dat", &size);
    if (!data || size < kTableBytes) ReportFatalError("Unable to open file gfx.res\\lightning.dat");
    const auto* bytes = static_cast<const uint8_t*>(data);
    LightningTable& table = GetLightningTable();
    for (int32_t c = 0; c < kLightningCurves; ++c) {
        for (int32_t i = 0; i < kLightningSamples; ++i) {
            const uint8_t* p = bytes + (static_cast<size_t>(c) * kLightningSamples + static_cast<size_t>(i)) * 4;
            const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            std::memcpy(&table[c][i], &word, 4);
        }
    }
    archive.CloseFile(data);
    archive.Close();
    return 1;
}

// ---------------------------------------------------------------- strokes

void CLightningBolt::SetEnds(const CVector& from, const CVector& to) {
    start = from;
    const CVector d = to - from;
    const float length = d.Length();
    int32_t n = 0;
    float side = std::min(length, 15.0f);
    // The point count grows with the length and joins up at both limits: 10 gives 50, cut to 48;
    // 12.6 gives 63, cut to 60; 15 gives 75, cut to 72.
    if (length < 10.0f) {
        n = 48;
    } else if (length > 15.0f) {
        n = 72;
        side = 15.0f;
    } else {
        n = static_cast<int32_t>(std::lround(5.0f * length)) & ~3;
    }
    n = std::clamp(n, 4, kLightningSamples);
    // The reference vector is tilted slightly off Z so that a vertical bolt still has a sideways
    // direction. A zero-length stroke gets zero sides and stays a point.
    const CVector u = d.Cross(CVector(0.013f, -0.0666f, 1.0f));
    const CVector v = u.Cross(d);
    sideU = u.LengthSquared() > 0.0f ? u.Normalized() * side : CVector();
    sideV = v.LengthSquared() > 0.0f ? v.Normalized() * side : CVector();
    step = d * (1.0f / static_cast<float>(n));
    // Until the first build the stroke lies straight.
    points.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) points[static_cast<size_t>(i)] = start + step * static_cast<float>(i);
}

int32_t CLightningBolt::BuildPoints(float t, float amplitude, CRandom& random) {
    int32_t shifts = 0;
    // Time is counted in key steps of four ticks. The cap bounds the catch-up loop for a stroke
    // that has not been built for long.
    float f = std::min(t - time, 100.0f);
    while (f > 1.0f) {
        for (SLightningKey* keys : {keysU, keysV}) {
            // keys[0] is the newest; both sides shift together, so one time serves them.
            keys[2] = keys[1];
            keys[1] = keys[0];
            keys[0] = RandomKey(random, amplitude, 0);
        }
        time += 1.0f;
        f -= 1.0f;
        ++shifts;
    }
    // Quadratic B-spline weights, which sum to 1. f = 1 gives 0.5, 0.5, 0 and f = 0 gives 0, 0.5,
    // 0.5, so a shift of the keys causes no jump.
    const float blend[3] = {f * f / 2.0f, f + 0.5f - f * f, 0.5f - f + f * f / 2.0f};
    const int32_t n = GetPointCount();
    if (n == 0) return shifts;
    // Scratch space shared by all strokes: two builds must not run at once.
    static float u[kLightningSamples];
    static float v[kLightningSamples];
    // The flicker keys are drawn anew on each build, so the stroke changes even when t does not.
    BlendOffsets(keysU, blend, RandomKey(random, amplitude, 16), n, u);
    BlendOffsets(keysV, blend, RandomKey(random, amplitude, 16), n, v);
    const float nf = static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        // Takes out the line between the first and last offsets: the first point lands exactly on
        // start, and the last keeps just 1 / n of their difference.
        const float du = u[i] - u[0] - fi * (u[n - 1] - u[0]) / nf;
        const float dv = v[i] - v[0] - fi * (v[n - 1] - v[0]) / nf;
        points[static_cast<size_t>(i)] = start + step * fi + sideU * du + sideV * dv;
    }
    return shifts;
}

// ---------------------------------------------------------------- bolt

void CLightning::Reset() {
    m_strength = 1.0f;
    m_wobble = 0.1f;
    m_boltTexture.Reset(nullptr);
    m_glowTexture.Reset(nullptr);
}

int CLightning::Create() {
    Reset();
    // The manager's reference keeps a new bolt alive through the next DrawAll, even if its creator
    // lets go of it sooner.
    if (auto* manager = dynamic_cast<CLightningManager*>(GetManager())) manager->HoldUntilDrawn(this);
    return 1;
}

void CLightning::Destroy() { Reset(); }

CRandom& CLightning::Random() const {
    auto* manager = dynamic_cast<CLightningManager*>(GetManager());
    return manager ? manager->GetRandom() : GetRandom();
}

SLightningFrame CLightning::CurrentFrame() const {
    auto* manager = dynamic_cast<CLightningManager*>(GetManager());
    return manager ? manager->GetFrame() : SLightningFrame();
}

float CLightning::GetAmplitude() const { return m_strength > 0.0f ? 1.5f : m_strength == 0.0f ? 2.0f : 1.0f; }

void CLightning::OffsetStroke(CLightningBolt& stroke, const CVector& start, const CVector& end) {
    CRandom& random = Random();
    // Both ends get the same shift, so the copy stays parallel; a length of 20 allows up to 1 unit
    // either way on an axis. The separate statements fix the order of the draws.
    const float d = 0.05f * (start - end).Length();
    const float x = -d + Unit(random) * 2.0f * d;
    const float y = -d + Unit(random) * 2.0f * d;
    const float z = -d + Unit(random) * 2.0f * d;
    const CVector o(x, y, z);
    stroke.SetEnds(start + o, end + o);
}

void CLightning::Set(const CVector& start, const CVector& end, float strength, int32_t kind) {
    CRandom& random = Random();
    m_strength = strength;
    m_wobble = strength > 0.0f ? 0.05f : 0.3f;
    if (std::fabs(std::fabs(end.z - start.z) - 30.0f) < 0.01f) m_wobble = 0.05f;
    const SLightningFrame frame = CurrentFrame();
    // Same formula as in BuildBolts, so the first build below finds no time passed and shifts no
    // keys.
    const float t = (static_cast<float>(frame.tick) + frame.fraction) / 4.0f;
    const float amplitude = GetAmplitude();

    m_main.SetEnds(start, end);
    m_main.time = t;
    FreshKeys(m_main, random, amplitude);
    m_main.width = std::fabs(strength) * (strength < 0.0f ? 1.5f : 1.0f);

    if (strength != 0.0f) {
        for (int k = 0; k < kBranches; ++k) {
            m_fractions[k] = kBranchFractions[k];
            CLightningBolt& branch = m_branches[k];
            branch.SetEnds(start * m_fractions[k] + end * (1.0f - m_fractions[k]), end);
            branch.time = t;
            FreshKeys(branch, random, amplitude);
            branch.width = std::fabs(strength) * (0.7f + 0.8f * Unit(random)) * 0.5f;
        }
    } else {
        m_main.width = 4.0f;
        for (CLightningBolt& stroke : m_branches) {
            OffsetStroke(stroke, start, end);
            stroke.time = t;
            FreshKeys(stroke, random, amplitude);
            stroke.width = 2.45f + 2.8f * Unit(random);
        }
    }
    // Points come before the box, which is measured from them. The box is widened by 1 because
    // Draw tests it before rebuilding the strokes.
    BuildBolts(frame);
    ComputeViewBox(true);
    const bool plain = kind == 0;
    m_boltTexture.Bind(CParticle::kTextureKind, plain ? "Lightning" : "DemonLightning");
    m_glowTexture.Bind(CParticle::kTextureKind, plain ? "SmtgLight" : "DemonLight");
}

void CLightning::Move(const CVector& start, const CVector& end) {
    m_main.SetEnds(start, end);
    if (m_strength != 0.0f) {
        for (int k = 0; k < kBranches; ++k)
            m_branches[k].SetEnds(start * m_fractions[k] + end * (1.0f - m_fractions[k]), end);
    } else {
        for (CLightningBolt& stroke : m_branches) OffsetStroke(stroke, start, end);
    }
    // Draw does not rebuild bolts of negative strength, so they would stay straight if not built
    // here.
    if (m_strength < 0.0f) BuildBolts(CurrentFrame());
    ComputeViewBox(false);
}

void CLightning::BuildBolts(const SLightningFrame& frame) {
    CRandom& random = Random();
    const float t = (static_cast<float>(frame.tick) + frame.fraction) / 4.0f;
    const float amplitude = GetAmplitude();
    // The main stroke goes first because the branches are rooted on its new points.
    m_main.BuildPoints(t, amplitude, random);
    if (m_strength != 0.0f) {
        const int32_t n = m_main.GetPointCount();
        const CVector mainEnd = m_main.GetEnd();
        for (int k = 0; k < kBranches; ++k) {
            CLightningBolt& branch = m_branches[k];
            const float f = m_fractions[k];
            // With f 0.2 and 48 points, 0.8 * 48 = 38.4 picks point 38. The cap covers an f near
            // 0, which would give n.
            const int32_t index =
                std::min(static_cast<int32_t>(std::lround((1.0f - f) * static_cast<float>(n))), n - 1);
            if (n > 0) branch.start = m_main.points[static_cast<size_t>(index)];
            // The far end sways about the main end by two sines of different rates, their reach
            // growing with f.
            const CVector target = mainEnd + m_main.sideU * (m_wobble * f * std::sin(t * kBranchWobble[k][0] / 4.0f)) +
                                   m_main.sideV * (m_wobble * f * std::sin(t * kBranchWobble[k][1] / 4.0f));
            const int32_t bn = branch.GetPointCount();
            if (bn > 0) branch.step = (target - branch.start) * (1.0f / static_cast<float>(bn));
        }
    }
    for (CLightningBolt& stroke : m_branches) stroke.BuildPoints(t, amplitude, random);
}

void CLightning::ComputeViewBox(bool widen) {
    // The inverted start makes the first point set both corners; if no stroke has points it is
    // still inverted, and the box collapses to the origin.
    CVector lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    auto grow = [&](const CLightningBolt& bolt) {
        for (const CVector& p : bolt.points) {
            lo = CVector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = CVector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    };
    grow(m_main);
    for (const CLightningBolt& stroke : m_branches) grow(stroke);
    if (lo.x > hi.x) lo = hi = CVector();
    const CVector centre = (lo + hi) * 0.5f;
    const CVector pad = widen ? CVector(1.0f, 1.0f, 1.0f) : CVector();
    // Corners are kept relative to the centre: x from 2 to 6, widened, gives centre 4 and -3 to 3.
    m_viewBox.centre = centre;
    m_viewBox.boxMin = lo - centre - pad;
    m_viewBox.boxMax = hi - centre + pad;
    m_viewBox.radius = m_viewBox.boxMax.Length();
    m_viewBox.flags = CBoundingVolume::kBoxValid | CBoundingVolume::kRadiusValid;
}

float CLightning::GetGlowSize() const {
    const float g = 0.11f * (m_main.GetEnd() - m_main.start).Length();
    return m_strength > 0.0f ? std::clamp(g, 0.5f, 1.2f) : g;
}

int CLightning::Draw(CVisualizator* renderer, const SLightningFrame& frame) {
    if (!SetStageTexture(renderer, m_boltTexture)) return 0;
    CTransformLibrary* library = renderer->GetTransformLibrary();
    // Without a transform library the bolt counts as class 1 and is drawn. Class 2 skips it as a
    // success before any rebuilding, and BuildPoints catches up on the time later.
    const int classify = library ? library->ClassifyBox(&m_viewBox) : 1;
    if (classify == 2) return 1;
    const bool still = m_strength < 0.0f;
    if (!still) BuildBolts(frame);
    CRandom& random = Random();
    auto drawStroke = [&](const CLightningBolt& bolt) {
        const float along = still ? 0.0f : bolt.step.Length() * static_cast<float>(bolt.GetPointCount()) * 0.6f;
        const float band = still ? 0.0f : static_cast<float>(random.Next() & 3u) * 0.25f;
        renderer->DrawRibbon(bolt.points.data(), bolt.GetPointCount(), bolt.width, classify, along, band, 0.25f);
    };
    drawStroke(m_main);
    for (const CLightningBolt& stroke : m_branches) drawStroke(stroke);
    // Glows follow the ribbons because DrawGlow replaces the texture on stage 0.
    if (!still) {
        const float g = GetGlowSize();
        DrawGlow(renderer, m_main.GetEnd(), g, frame);
        if (m_strength == 0.0f) DrawGlow(renderer, m_main.start, g, frame);
    }
    return 1;
}

void CLightning::DrawGlow(CVisualizator* renderer, const CVector& p, float size, const SLightningFrame& frame) {
    if (!SetStageTexture(renderer, m_glowTexture)) return;
    const CVector towards = frame.cameraPosition - p;
    const CVector e = towards.LengthSquared() > 0.0f ? towards.Normalized() : CVector();
    // The x term can give bolts at different places different starting frames. The second
    // remainder keeps negative sums in range: -4 becomes 11.
    const int64_t base = static_cast<int64_t>(frame.tick) + std::lround(15.0f * p.x);
    const int32_t b = static_cast<int32_t>(((base % 15) + 15) % 15);
    SParticleRecord positions[8];
    SParticleSprite looks[8];
    for (int k = 0; k < 8; ++k) {
        // The sprites step towards the camera and shrink like slices of a ball: k = 4 sits half a
        // size out with radius 0.866 of the size.
        const float s = static_cast<float>(k) / 8.0f;
        const CVector c = p + e * (s * size);
        positions[k] = {c.x, c.y, c.z, size * std::sqrt(1.0f - s * s)};
        looks[k] = {0xA0FFFFFFu, GlowFrame((b + 2 * k) % 15)};
    }
    renderer->DrawParticles(true, positions, looks, 8);
}

// ---------------------------------------------------------------- manager

CLightningManager::CLightningManager() : m_random(&::GetRandom()) {}

CLightningManager::~CLightningManager() { CLightningManager::Destroy(); }

bool& CLightningManager::TableLoaded() {
    // One flag for the process: later managers do not read the table again, and a missing archive
    // is not tried again either.
    static bool loaded = false;
    return loaded;
}

int CLightningManager::Create() {
    if (!TableLoaded()) {
        LoadLightningTable(m_folder);
        TableLoaded() = true;
    }
    return CBaseManager::Create();
}

void CLightningManager::Destroy() {
    std::vector<CLightning*> held;
    // Taken out of the member first, so a release that reaches the manager cannot disturb the
    // loop.
    held.swap(m_newBolts);
    for (CLightning* bolt : held) bolt->Release();
    CBaseManager::Destroy();
}

void CLightningManager::SetRandom(CRandom* random) { m_random = random ? random : &::GetRandom(); }

CGameObject* CLightningManager::CreateInstant(int32_t typeCode) {
    (void)typeCode;
    return new CLightning();
}

CLightning* CLightningManager::CreateBolt() { return static_cast<CLightning*>(RegisterInstant(0, -1)); }

void CLightningManager::HoldUntilDrawn(CLightning* bolt) {
    bolt->AddRef();
    m_newBolts.push_back(bolt);
}

void CLightningManager::DrawAll(CVisualizator* renderer, const SLightningFrame& frame) {
    // Kept for CurrentFrame, so Set and Move between draws use the time of the last drawn frame.
    m_frame = frame;
    UseVertexColourAndAlpha(renderer);
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(this); object; object = walk.Next())
        static_cast<CLightning*>(object)->Draw(renderer, frame);
    std::vector<CLightning*> held;
    held.swap(m_newBolts);
    // Released after the walk: this may be a bolt's last reference, and freeing it earlier could
    // pull it from under the iterator.
    for (CLightning* bolt : held) bolt->Release();
    held.clear();
    m_newBolts.swap(held);
}
