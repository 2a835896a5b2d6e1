#pragma once
// Lightning bolts: seven jagged strokes between two points, each a ribbon
// along a polyline displaced sideways by a blend of precomputed random curves
// (the lightning table, "lightning.dat" in "gfx.res"), moving smoothly with
// the client's time and flickering every frame, with glowing balls at the
// ends. The lightning manager makes the bolts and draws them once a frame.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base_manager.h"
#include "core/vector.h"
#include "gfx/texture_ref.h"
#include "gfx/transform_library.h"

class CLightningManager;
class CRandom;
class CVisualizator;

// The table: 32 curves of 400 displacements; 0 .. 15 the slow shapes, 16 .. 31
// the flicker.
constexpr int32_t kLightningCurves = 32;
constexpr int32_t kLightningSamples = 400;
using LightningTable = std::array<std::array<float, kLightningSamples>, kLightningCurves>;

// The program's table (zero until loaded).
LightningTable& GetLightningTable();
// Reads "lightning.dat" of "gfx.res" in the folder into the table: 0 (table
// left as it is) when the archive is not there; a fatal report when the
// archive lacks the entry or the entry is short.
int LoadLightningTable(const std::string& folder);
// Fills one curve with band-limited noise (flag 0: strong low-frequency
// shapes; else a fine flicker).
void GenerateLightningCurve(float (&curve)[kLightningSamples], int32_t flag, CRandom& random);
// The table as stored: the curves one after another, little-endian floats.
std::vector<uint8_t> EncodeLightningTable(const LightningTable& table);
// A whole table from one seed: the slow shapes, then the flicker.
LightningTable GenerateLightningTable(uint32_t seed);

// Two curve indices and their weights.
struct SLightningKey {
    int32_t curve[2] = {};
    float weight[2] = {};
};

// One stroke of a bolt.
struct CLightningBolt {
    CVector start;
    CVector sideU;
    CVector sideV;
    CVector step;
    // Newest first.
    SLightningKey keysU[3];
    SLightningKey keysV[3];
    // In units of 4 ticks.
    float time = 0.0f;
    std::vector<CVector> points;
    float width = 0.0f;

    int32_t GetPointCount() const { return static_cast<int32_t>(points.size()); }
    float GetSideLength() const { return sideU.Length(); }
    CVector GetEnd() const { return start + step * static_cast<float>(points.size()); }
    // Points and side vectors for the two ends.
    void SetEnds(const CVector& from, const CVector& to);
    // Catches the keyframes up with the time t and lays the points out.
    // Answers the keyframe shifts made.
    int32_t BuildPoints(float t, float amplitude, CRandom& random);
};

// The time every bolt reads: the client's tick with the fraction of the
// current one, and the camera the glows face.
struct SLightningFrame {
    int32_t tick = 0;
    float fraction = 0.0f;
    CVector cameraPosition;
};

class CLightning : public CGameObject {
public:
    static constexpr int32_t kClassId = 30;
    static constexpr int32_t kBranches = 6;

    CLightning() = default;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CLightning"; }
    int32_t GetClassId() const override { return kClassId; }

    // Lays the bolt out anew between the ends. Strength > 0: a main stroke
    // with six branches meeting at its end; 0: a bundle of seven strokes;
    // < 0: a still bolt. Kind 0 draws with the plain textures, any other
    // with the demon ones.
    void Set(const CVector& start, const CVector& end, float strength, int32_t kind);
    // Moves the ends and keeps the shape.
    void Move(const CVector& start, const CVector& end);
    // 0 when the texture cannot be set.
    int Draw(CVisualizator* renderer, const SLightningFrame& frame);

    float GetStrength() const { return m_strength; }
    float GetWobble() const { return m_wobble; }
    const CLightningBolt& GetMain() const { return m_main; }
    const CLightningBolt& GetBranch(int32_t k) const { return m_branches[k]; }
    const CBoundingVolume& GetViewBox() const { return m_viewBox; }
    CTextureRef& GetBoltTexture() { return m_boltTexture; }
    CTextureRef& GetGlowTexture() { return m_glowTexture; }
    // The keyframe amplitude of the strength.
    float GetAmplitude() const;
    // Rebuilds every stroke's points at the frame's time.
    void BuildBolts(const SLightningFrame& frame);
    // The glow's size at the main stroke's end.
    float GetGlowSize() const;

private:
    void Reset();
    CRandom& Random() const;
    SLightningFrame CurrentFrame() const;
    // A stroke of the bundle between the ends moved by a random offset.
    void OffsetStroke(CLightningBolt& stroke, const CVector& start, const CVector& end);
    void ComputeViewBox(bool widen);
    void DrawGlow(CVisualizator* renderer, const CVector& p, float size, const SLightningFrame& frame);

    CTextureRef m_boltTexture;
    CTextureRef m_glowTexture;
    CBoundingVolume m_viewBox;
    CLightningBolt m_main;
    CLightningBolt m_branches[kBranches];
    float m_fractions[kBranches] = {};
    float m_strength = 1.0f;
    float m_wobble = 0.1f;
};

class CLightningManager : public CBaseManager {
public:
    static constexpr int32_t kClassId = 53;

    CLightningManager();
    ~CLightningManager() override;

    // Loads the table from the folder on the program's first call, then the
    // base manager's Create.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CLightningManager"; }
    int32_t GetClassId() const override { return kClassId; }
    CGameObject* CreateInstant(int32_t typeCode) override;

    // A new bolt with no reference for the caller beyond the frame's.
    CLightning* CreateBolt();
    // Draws every live bolt, then lets go of the bolts made since the last draw.
    void DrawAll(CVisualizator* renderer, const SLightningFrame& frame);
    // Remembers a new bolt until the next draw.
    void HoldUntilDrawn(CLightning* bolt);

    void SetFolder(std::string folder) { m_folder = std::move(folder); }
    // The client's time between draws (bolts laid out now read it).
    void SetFrame(const SLightningFrame& frame) { m_frame = frame; }
    const SLightningFrame& GetFrame() const { return m_frame; }
    CRandom& GetRandom() const { return *m_random; }
    void SetRandom(CRandom* random);
    int32_t GetHeldCount() const { return static_cast<int32_t>(m_newBolts.size()); }

    // Whether the program has read the table (tests reset it).
    static bool& TableLoaded();

private:
    std::string m_folder;
    SLightningFrame m_frame;
    CRandom* m_random = nullptr;
    std::vector<CLightning*> m_newBolts;
};
