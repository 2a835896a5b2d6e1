#pragma once
// The drawing side of a figure: its client part. The renderer's two figure
// drawings hand the figure to it; it culls the figure against the view, picks
// the frame of an animated texture atlas, prepares the vertex colours
// (constant, or lit through the transform pipeline with optional softening of
// tree crowns), applies the animation's vertex offsets and submits the mesh to
// the device, keeping the figure's screen rectangle. A figure whose owner
// holds a figure instance is lit and drawn through the instance instead.
#include <cstdint>

#include "core/aligned_array.h"
#include "gfx/visualizator.h"
#include "models/figure.h"
#include "platform/surface_types.h"

class CFigureInstance;
class CLight;
class CMaterial;

// The lights of a lit drawing (what DrawFigure's `lights` argument points at).
struct SFigureLights {
    CLight* const* lights = nullptr;
    int32_t count = 0;
};

// An object that holds a figure instance for its figures (a 3D object).
class IFigureInstanceHolder {
public:
    virtual ~IFigureInstanceHolder() = default;
    // May be null.
    virtual CFigureInstance* GetFigureInstance() const = 0;
};

// What figure drawing reads of the rest of the game.
struct SFigureDrawContext {
    // Settings: the lighting factor of objects and the softening of crowns.
    float objectsLightingCoeff = 1.0f;
    bool floraSpecialLight = false;
    // The world client's tick count and the main loop's fraction of the
    // current tick: animated atlases advance one cell per tick.
    int32_t tickCount = 0;
    float tickFraction = 0.0f;
    // The renderer whose scene light lights figures and which draws the debug
    // outlines; null for the process-wide renderer.
    CVisualizator* renderer = nullptr;
};
SFigureDrawContext& FigureDrawContext();

class CFigureClientSpecific final : public CFigureSpecific, public IFigureDrawing {
public:
    static constexpr int32_t kClassId = 54;
    // Client part flag: an atlas frame was chosen for the figure.
    static constexpr uint32_t kAtlasFrameFlag = 0x200;
    // World flag word bit: every drawn figure also outlines its box.
    static constexpr uint32_t kWorldBoundsDebug = 0x4000;
    static constexpr uint32_t kBoundsColour = 0xFFFF0000u;
    // Submission flag of a lit drawing whose material keeps its specular colours.
    static constexpr uint32_t kMaterialSpecular = 8;

    CFigureClientSpecific();
    ~CFigureClientSpecific() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CFigureClientSpecific"; }
    int32_t GetClassId() const override { return kClassId; }

    uint32_t GetFigureFlags() const override;
    int DrawLit(CD3DDevice& device, void* lights, void* material, uint8_t fog, platform::Rect* screenRect,
                CTexture* baseTexture, CTexture* overlayTexture) override;
    int Draw(CD3DDevice& device, uint8_t fog, platform::Rect* screenRect) override;
    // Sets the figure's texture offsets for the cell of an atlas (modes 13,
    // 14 and 16); other modes change nothing.
    void SetAtlasFrame(float frame);
    // The outline of the figure's box while the world's debug switch is on.
    void DrawBounds(CVisualizator* renderer);

    const platform::Rect& GetScreenRect() const { return m_screenRect; }
    float GetScale(int i) const { return m_scale[i]; }

private:
    void ChooseAtlasFrame();
    void LightColours(CD3DDevice& device, const SFigureLights& lights, const CMaterial& material, uint8_t fog,
                      CFigureInstance* instance);
    void KeepRect(CD3DDevice& device, int result, platform::Rect* screenRect);
    bool IsBoundsDebugOn() const;

    platform::Rect m_screenRect;
    float m_scale[3] = {1.0f, 1.0f, 1.0f};
};

// The client-part factory for code 69, and its installation in the
// client-part managers' table.
CGameObject* MakeFigureClientSpecific();
void RegisterFigureClientParts();
