#pragma once
// The world the interface's screens show until the world client draws zones:
// a test pattern loaded as a 32-bit picture into a surface of the display's
// format and copied onto the render surface every frame, so that each frame
// runs the whole presentation path (picture loading, pixel conversion, blit,
// flip or window copy). Over it the renderer draws a translucent framed panel
// and on it the textures of the texture archives and a skin composed from
// their layer pictures, as a row of sprites, and the figure turntable.
#include <cstdint>
#include <string>
#include <vector>

#include "app/visualizator_renderer.h"
#include "gfx/dx_direct_draw_surface.h"
#include "gfx/dx_holder.h"
#include "ui/interface_host.h"

class CWorld;

class CFigureTurntable;

// The pattern's colour (0xAARRGGBB) at a pixel of a width × height picture:
// eight vertical bars (white, yellow, cyan, green, magenta, red, blue, black)
// over the top three quarters, a grey ramp from black to white below.
uint32_t TestPatternColour(int32_t x, int32_t y, int32_t width, int32_t height);
// The pattern as a 32-bit MMP picture.
std::vector<uint8_t> MakeTestPatternPicture(int32_t width, int32_t height);

class CTestPatternScreen final : public IInterfaceWorld {
public:
    explicit CTestPatternScreen(CVisualizatorRenderer& renderer) : m_renderer(renderer) {}

    // Whether there is a device to draw on.
    bool IsReady() const { return m_renderer.GetDirectDraw() != nullptr; }
    void DrawWorld() override { Draw(); }
    // The screens' models (the menus' stones) are made among the map objects
    // of this world (the client world; null: none).
    CBaseManager* GetModelManager() override;
    void SetModelWorld(CWorld* world) { m_models = world; }
    void Draw();
    void Shutdown();

    // The largest side of a texture tile, the gap between tiles and their
    // first corner, and the side below which tiles wrap into further rows.
    static constexpr int32_t kTileSide = 64;
    static constexpr int32_t kTileGap = 8;
    static constexpr int32_t kMinTileSide = 16;
    // The side of the tiles when count of them lie in a surface width wide:
    // one row, the tiles shrunk to fit it, so that the panel covers only the
    // top of the pattern however many textures the archives hold.
    static int32_t TileSide(int32_t width, int32_t count);
    // The composed skin's name.
    static constexpr const char* kSkinName = "demo_skin";
    // Draws the demo models over the pattern every frame (null: none).
    void SetTurntable(CFigureTurntable* turntable) { m_turntable = turntable; }
    // The textures shown, in order (one reference each); the panel draws
    // those that fit in the top third of the surface.
    const std::vector<CTexture*>& GetShownTextures() const { return m_textures; }

private:
    void LoadTextures();
    void ReleaseTextures();
    void DrawTextures();

    CVisualizatorRenderer& m_renderer;
    CWorld* m_models = nullptr;
    TDXHolder<CDXDirectDrawSurface> m_picture;
    CTextureManager* m_textureManager = nullptr;
    std::vector<CTexture*> m_textures;
    CFigureTurntable* m_turntable = nullptr;
};
