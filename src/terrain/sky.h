#pragma once
// The sky: a textured dome drawn around the camera before anything else. Its
// vertices take the time of day's light: the ambient colour fills the dome,
// the sun's colour glows around the sun's direction, and each vertex's
// clearness (0 at the rim, 1 at the zenith) goes out as the vertex fog
// factor, so the dome fades out towards the horizon. In the open the dome
// turns slowly with the client time.
//
// CSkyObject is the dome's figure (the figure manager makes it for the sky's
// creation code once RegisterSkyFigures ran); CSkyRecord is the client
// world's sky: the figure, its material and texture, and whether it turns.
#include <cstdint>
#include <string>

#include "client/world_client_parts.h"
#include "core/aligned_array.h"
#include "gfx/texture_ref.h"
#include "models/figure.h"

class CMaterial;
class CWorldClient;

class CSkyObject final : public CMorphFigure {
public:
    static constexpr int32_t kClassId = 32;

    const char* GetClassName() const override { return "CSkyObject"; }
    int32_t GetClassId() const override { return kClassId; }

    // Colours the vertices for the light (colours red, green, blue, alpha;
    // 0 .. 1): the ambient over the dome, the sun's glow (at most 150 a
    // channel) in the specular colour, the clearness in its alpha. The
    // clearness is worked out again only when the vertex count changed.
    void SetLight(const CVector& direction, const float (&ambient)[4], const float (&sun)[4]);

    // Per vertex (one per normal): sqrt(-normal z) where the vertex stands at
    // height 1 or more in the figure's own coordinates, else 0.
    const CAlignedArray<float>& GetClearness() const { return m_clearness; }
    int32_t GetVertexCount() const { return 4 * GetNormalBlocks().count; }

private:
    void ComputeClearness();

    CAlignedArray<float> m_clearness;
    int32_t m_clearnessCount = 0;
};

// The figure manager makes a CSkyObject for the sky's creation code.
void RegisterSkyFigures();

class CSkyRecord final : public IClientSky {
public:
    static constexpr int32_t kTextureKind = 61;
    static constexpr int32_t kMaterialKind = 18;
    static constexpr int32_t kFigureKey = -666;
    static constexpr const char* kModelName = "nask0";
    static constexpr const char* kFigureFile = "nask0sky.fig";
    // Radians the dome turns per client tick: a turn in about 18850 ticks.
    static constexpr float kTurnPerTick = 0.00033333333f;
    // How far below the centre the dome stands.
    static constexpr float kDrop = 16.0f;

    // No figure or material yet; the texture "sky00"; turning.
    CSkyRecord();
    ~CSkyRecord() override;

    // Makes the dome from "nask0sky.fig" of the client world's figure
    // archives, with a material of its own; without the file the record
    // stays without a figure (nothing is drawn). False then.
    bool Create(CWorldClient& client);
    void Destroy() override;

    void BindTexture(const std::string& name, bool rotating) override;
    // The sky colour is not used.
    void SetLight(const CVector& sunDirection, const float (&ambient)[4], const float (&sun)[4],
                  const float (&sky)[4]) override;
    // The dome around the centre (the camera's position), turned by the
    // client time when it turns, drawn through the renderer's stacks.
    void Draw(CVisualizator& renderer, const CVector& centre) override;

    CSkyObject* GetFigure() const { return m_figure; }
    CMaterial* GetMaterial() const { return m_material; }
    CTexture* GetTexture() const { return m_texture.Get(); }
    bool IsRotating() const { return m_rotating != 0; }

private:
    CWorldClient* m_client = nullptr;
    CSkyObject* m_figure = nullptr;
    CMaterial* m_material = nullptr;
    CTextureRef m_texture;
    int32_t m_rotating = 1;
};
