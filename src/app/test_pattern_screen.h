#pragma once
// The screen the program shows until the interface exists: a test pattern
// loaded as a 32-bit picture into a surface of the display's format and copied
// onto the render surface every frame, so that each frame runs the whole
// presentation path (picture loading, pixel conversion, blit, flip or window
// copy).
#include <cstdint>
#include <vector>

#include "app/direct_draw_renderer.h"
#include "app/shell_services.h"
#include "gfx/dx_direct_draw_surface.h"
#include "gfx/dx_holder.h"

// The pattern's colour (0xAARRGGBB) at a pixel of a width × height picture:
// eight vertical bars (white, yellow, cyan, green, magenta, red, blue, black)
// over the top three quarters, a grey ramp from black to white below.
uint32_t TestPatternColour(int32_t x, int32_t y, int32_t width, int32_t height);
// The pattern as a 32-bit MMP picture.
std::vector<uint8_t> MakeTestPatternPicture(int32_t width, int32_t height);

class CTestPatternScreen final : public IInterfaceService {
public:
    explicit CTestPatternScreen(CDirectDrawRenderer& renderer) : m_renderer(renderer) {}

    bool HasActiveScreen() override { return m_renderer.GetDirectDraw() != nullptr; }
    void Draw() override;
    void Shutdown() override { m_picture.Reset(); }

private:
    CDirectDrawRenderer& m_renderer;
    TDXHolder<CDXDirectDrawSurface> m_picture;
};
