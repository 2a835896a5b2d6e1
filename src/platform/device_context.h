#pragma once
// A drawing context on a surface's pixels, in place of a GDI device context:
// a selected font, a text colour, a background colour and mode, text output
// with the DrawText format flags, text extents and metrics, and rectangle
// fills. Rectangles are the surfaces' Rect; colours are GDI colour values
// (0x00BBGGRR). Glyphs are anti-aliased and blended into 16- and 32-bit
// surfaces.
#include "platform/font.h"
#include "platform/pixel_format.h"
#include "platform/surface_types.h"

#include <cstdint>
#include <string_view>

namespace platform {

// DrawText format flags (the Win32 numbers).
constexpr uint32_t DT_TOP = 0x0000;
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;  // single line only
constexpr uint32_t DT_BOTTOM = 0x0008;   // single line only
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_CALCRECT = 0x0400;
constexpr uint32_t DT_NOPREFIX = 0x0800;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// A GDI colour value from its channels: 0x00BBGGRR.
constexpr uint32_t RGB(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}
// The same colour as 0xAARRGGBB with full alpha.
constexpr uint32_t ColorRefToArgb(uint32_t colorRef) {
    return 0xFF000000u | ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

class DeviceContext {
public:
    DeviceContext() = default;
    explicit DeviceContext(const SurfaceView& target) : m_target(target) {}

    // The pixels drawn into. The view's memory must stay valid while drawing.
    void SetTarget(const SurfaceView& target) { m_target = target; }
    const SurfaceView& GetTarget() const { return m_target; }

    // Each setter answers the previous value. The font is not owned.
    const Font* SelectFont(const Font* font);
    const Font* GetFont() const { return m_font; }
    uint32_t SetTextColor(uint32_t colorRef);
    uint32_t GetTextColor() const { return m_textColor; }
    uint32_t SetBkColor(uint32_t colorRef);
    uint32_t GetBkColor() const { return m_bkColor; }
    int SetBkMode(int mode);
    int GetBkMode() const { return m_bkMode; }

    // Draws the text in the rectangle with the format flags and answers the
    // height of the text; with DT_VCENTER or DT_BOTTOM (single line) the
    // distance from the rectangle's top to the bottom of the text. Lines break
    // at line feeds (CR LF and CR too) unless DT_SINGLELINE, and with
    // DT_WORDBREAK between words where a line would pass the rectangle's
    // width; a word wider than the rectangle stands alone on its line. Without
    // DT_NOPREFIX "&x" underlines x and "&&" shows one ampersand. Output is
    // clipped to the rectangle unless DT_NOCLIP. DT_CALCRECT draws nothing and
    // moves the rectangle's right and bottom to enclose the text. Without a
    // font or with an empty text nothing is drawn and 0 is answered.
    int32_t DrawText(std::string_view text, Rect& rect, uint32_t format);

    // Extent of a one-line text in the selected font (no prefix processing).
    TextSize GetTextExtent(std::string_view text) const;
    // False without a font.
    bool GetTextMetrics(TextMetrics& metrics) const;

    // Fills the rectangle (clipped to the surface) with a colour.
    void FillRect(const Rect& rect, uint32_t colorRef);
    // A one-pixel frame just inside the rectangle.
    void FrameRect(const Rect& rect, uint32_t colorRef);

private:
    SurfaceView m_target;
    const Font* m_font = nullptr;
    uint32_t m_textColor = 0;         // black
    uint32_t m_bkColor = 0x00FFFFFF;  // white
    int m_bkMode = OPAQUE;
};

} // namespace platform
