#pragma once
// Interface figures: small textured meshes that stand at a depth in front of
// the camera inside the 3D scene, loaded from a model file or built on the
// spot from a rectangle, grid, border, frame, disc, ring or triangle of the
// 800 x 600 layout space. A layout point (x, y) at depth z is the view point
// ((x * 0.0025 - 1) * 0.48157462 * z, (y * 0.0025 - 0.75) * 0.48157462 * z, z),
// so a figure built at any depth shows at its layout size.
//
// Texture points are given in texels of a 256-texel texture; (U, V) becomes
// (U / 256, 1 - V / 256), and every built coordinate is shifted by half a
// texel of a 256-texel texture (+1/512 in u, -1/512 in v).
#include <cstdint>

#include "models/figure.h"
#include "models/figure_client_specific.h"

class CD3DVisualizator;
class CMaterial;
class CTexture;

// The layout-to-view factor: half the width of the view at depth 1.
constexpr float kLayoutViewFactor = 0.48157462f;
// One layout unit of the 800-unit width, over 2.
constexpr float kLayoutStep = 0.0025f;

class CI3DFigure : public CMorphFigure {
public:
    static constexpr int32_t kClassId = 70;

    CI3DFigure();
    ~CI3DFigure() override;

    // The base creation, then: visible, white tint, identity scale, no
    // material or texture, position (0, 0, 10), identity orientation, both
    // constant colours 0xFF000000. Answers 1.
    int Create() override;
    // Drops the material and texture links, then the base destruction.
    void Destroy() override;
    void Done() override;
    const char* GetClassName() const override { return "CI3DFigure"; }
    int32_t GetClassId() const override { return kClassId; }

    // Draws the figure under its placement and scale with its texture on
    // stage 0, tinted by its colour; an invisible figure draws nothing.
    // While a figure queue is open on the renderer the figure is held as it
    // is now and drawn when the queue is flushed. Answers 1; a texture or
    // drawing failure is fatal.
    int Draw(CD3DVisualizator* renderer);
    // Draws at once, whether a queue is open or not.
    int DrawNow(CD3DVisualizator* renderer);

    // Placement in layout terms.
    void SetScreenPosition(float x, float y, float z);
    void GetScreenPosition(float& x, float& y, float& z) const;
    void SetScale(float s);
    void SetScaleX(float s) { m_scale.m[0][0] = s; }
    void SetScaleY(float s) { m_scale.m[1][1] = s; }
    void SetScaleZ(float s) { m_scale.m[2][2] = s; }
    float GetScaleX() const { return m_scale.m[0][0]; }
    float GetScaleY() const { return m_scale.m[1][1]; }
    float GetScaleZ() const { return m_scale.m[2][2]; }
    const CMatrix& GetScaleMatrix() const { return m_scale; }

    // Builders: each replaces the whole mesh, places the figure and sets its
    // scale to scale * z * 0.48157462 * 0.0025 (vertices are in layout units
    // divided by `scale`).
    void CreateRect(float z, float scale, float left, float top, float right, float bottom, int32_t u0, int32_t v0,
                    int32_t u1, int32_t v1);
    void CreateGrid(float z, float scale, float left, float top, float right, float bottom, int32_t u0, int32_t v0,
                    int32_t u1, int32_t v1, int32_t columns, int32_t rows);
    void CreateBorder(float z, float scale, float left, float top, float right, float bottom, float thickness,
                      int32_t u0, int32_t v0, int32_t u1, int32_t v1);
    void CreateFrame(float z, float scale, float left, float top, float right, float bottom, float thickness,
                     int32_t u0, int32_t v0, int32_t u1, int32_t v1);
    // `segments` a multiple of 4, at least 4.
    void CreateDisc(float z, float scale, float centreX, float centreY, float radius, int32_t segments,
                    int32_t textureU, int32_t textureV, int32_t textureRadius);
    // `segments` even, at least 2.
    void CreateRing(float z, float scale, float centreX, float centreY, float radius, int32_t segments,
                    float thickness, int32_t u0, int32_t v0, int32_t u1, int32_t v1);
    void CreateTriangle(float z, float scale, float x0, float y0, float x1, float y1, float x2, float y2, float tu0,
                        float tv0, float tu1, float tv1, float tu2, float tv2);

    // Meshes of the caller's own: the one normal block (0, 0, 1) with four
    // colours each, vertex blocks (z 0, w 1; x and y kept), texture points,
    // triangle indices and corners (normal 0); then CommitMesh.
    void PrepareFlatNormals();
    void SetVertexBlockCount(int32_t blocks);
    void SetTexCoordCount(int32_t count);
    void SetIndexCount(int32_t count);
    void SetCornerCount(int32_t count);
    // Sets vertex i of the blocks (z 0, w 1); texture point i as it is
    // stored (u, v of the texture, v from the bottom); corner i; triangle i.
    void SetVertex(int32_t i, float x, float y);
    void SetTexCoord(int32_t i, float u, float v);
    void SetCorner(int32_t i, int32_t vertex, int32_t texCoord);
    void SetTriangle(int32_t i, int32_t a, int32_t b, int32_t c);
    // Makes the built arrays the mesh the figure draws.
    void CommitMesh();

    bool IsVisible() const { return m_visible != 0; }
    void SetVisible(bool visible) { m_visible = visible ? 1 : 0; }
    // The tint, 0 .. 1 per channel.
    void SetTint(float red, float green, float blue) {
        m_color[0] = red;
        m_color[1] = green;
        m_color[2] = blue;
    }
    const float* GetTint() const { return m_color; }
    // The colour added to the lit picture while the renderer's specular
    // light is switched on (0xAARRGGBB; black adds nothing).
    void SetSpecularTint(uint32_t argb) { m_specular = argb; }
    uint32_t GetSpecularTint() const { return m_specular; }
    // The colour with its opacity as 0xAARRGGBB: the tint and how much of
    // the figure covers what lies behind it (0xFF opaque).
    void SetColor(uint32_t argb) override {
        CMorphFigure::SetColor(argb);
        SetTint(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f);
        m_alpha = float(argb >> 24) / 255.0f;
    }
    float GetAlpha() const { return m_alpha; }
    void SetAlpha(float alpha) { m_alpha = alpha; }
    // Links the owning widget sets (not owned).
    CMaterial* GetMaterial() const { return m_material; }
    void SetMaterial(CMaterial* material) { m_material = material; }
    CTexture* GetTexture() const { return m_texture; }
    void SetTexture(CTexture* texture) { m_texture = texture; }

private:
    // The placement at the layout point and the scale for a builder.
    void PlaceBuilt(float z, float scale, float x, float y);
    // Four texture points from `first` on: the corners (u0, v0), (u0, v1),
    // (u1, v0), (u1, v1) in texels.
    void SetCornerTexCoords(int32_t first, float u0, float v0, float u1, float v1);
    // The half-texel shift of every texture point, then CommitMesh.
    void FinishBuild();

    int32_t m_visible = 1;
    float m_color[3] = {1.0f, 1.0f, 1.0f};
    float m_further[3] = {};
    uint32_t m_specular = 0xFF000000u;
    float m_alpha = 1.0f;
    CMatrix m_scale = CMatrix::Identity();
    CMaterial* m_material = nullptr;
    CTexture* m_texture = nullptr;
    // The drawing part used when the figure manager gives none.
    CFigureClientSpecific m_drawing;
};

// The figure queue of an interface pass. The figures stand at their depths
// in front of the camera and are drawn without a depth test, so each pass
// must draw them farthest first across every widget, whatever widget owns
// them: a panel's background behind another widget's buttons must not cover
// them for being drawn later. While the queue is open, every figure drawn on
// its renderer is held as it is at that moment (placement, scale, tint,
// texture, material and the render states then set) and flushing draws the
// held figures farthest first, those at one depth in the order they came.
// Whatever else draws inside the pass (the world, 3D models) flushes the
// queue first, so that it lands over everything drawn before it.
void OpenFigureQueue(CD3DVisualizator* renderer);
// Draws the held figures (nothing when the queue is closed or empty).
void FlushFigureQueue();
// Flushes and closes.
void CloseFigureQueue();
bool IsFigureQueueOpen();

// Opens the queue for a scope when none is open, and flushes and closes it
// at the scope's end.
class CFigureQueueScope {
public:
    explicit CFigureQueueScope(CD3DVisualizator* renderer) : m_opened(!IsFigureQueueOpen()) {
        if (m_opened) OpenFigureQueue(renderer);
    }
    ~CFigureQueueScope() {
        if (m_opened) CloseFigureQueue();
    }
    CFigureQueueScope(const CFigureQueueScope&) = delete;
    CFigureQueueScope& operator=(const CFigureQueueScope&) = delete;

private:
    bool m_opened;
};

// The figure maker the figure manager calls for interface figures, and its
// installation (the interface's figure class stands in for the manager's).
CFigure* MakeI3DFigure();
void RegisterInterfaceFigures();
