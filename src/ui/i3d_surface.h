#pragma once
// Interface surfaces: offscreen pictures in the display's format that text and
// frames are drawn into through a device context and that the interface's 2D
// pass blits onto the back buffer. A hidden surface keeps its pixels in a
// memory copy and gives its surface back; showing it again restores them. Two
// process-wide counters follow that traffic: "surface alloc" (pitch x height of
// every surface present) and "surface stored" (the bytes of every memory copy).
//
// Rectangles handed in are in the 800 x 600 layout space unless said
// otherwise; colours are GDI colours (0x00BBGGRR).
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/dx_direct_draw_surface.h"
#include "gfx/dx_holder.h"
#include "platform/device_context.h"
#include "platform/device_context_surface.h"

class CInterface3D;

class CI3DSurface {
public:
    enum : uint32_t {
        kColorKeyed = 1,  // pixels of the key colour are not blitted
        kStretched = 2,   // the whole surface is stretched onto the target rectangle
        kVisible = 4,
    };
    // The colour of the dark copy drawn under shadowed text.
    static constexpr uint32_t kShadowColor = 0x080808;

    // A surface of (right - left) x (bottom - top) pixels whose target
    // rectangle is the rectangle, taken as layout units when `scale` is set
    // (the size follows the scaled rectangle), else as pixels. The surface is
    // cleared to colour 0 and flagged visible besides `flags`.
    CI3DSurface(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t flags,
                bool scale);
    CI3DSurface(CInterface3D* owner, const platform::Rect& layout, uint32_t flags)
        : CI3DSurface(owner, layout.left, layout.top, layout.right, layout.bottom, flags, true) {}
    virtual ~CI3DSurface();
    CI3DSurface(const CI3DSurface&) = delete;
    CI3DSurface& operator=(const CI3DSurface&) = delete;

    // Blits the surface onto the back buffer when present and visible, its
    // target rectangle clipped to the screen (colour-keyed with flag 1,
    // stretched with flag 2). A failed blit is ignored.
    virtual void Draw();

    // Placement and visibility (layout coordinates).
    void SetTargetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void MoveTo(int32_t x, int32_t y);
    // Showing restores a hidden surface at once; hiding gives the surface up
    // only when `apply` is set.
    void SetVisible(bool visible, bool apply);
    // True: makes the surface present again (pixels from the memory copy);
    // false: keeps the pixels in a memory copy and gives the surface up.
    void Show(bool present);

    // Drawing: every operation below draws only between GetDC and ReleaseDC.
    // The context locks the surface alone; each operation takes the graphics
    // lock for its own duration, never across the caller's code. GetDC answers
    // null while the surface is hidden.
    platform::DeviceContext* GetDC();
    void ReleaseDC();
    bool HasDC() const { return m_dc.IsOpen(); }
    // Fills the surface with the key colour, or with a colour.
    void Clear();
    void Fill(uint32_t color);
    // A one-pixel frame around the layout rectangle, or around the whole
    // surface for none (all zero); a rectangle of no width or height draws
    // a one-pixel line.
    void DrawFrame(const platform::Rect& layout, uint32_t color);
    // Draws text with DrawText format flags into the layout rectangle (its
    // right and bottom moved out by 2 pixels), or the whole surface for an
    // empty one, in interface font `font`; with `shadow` first in the shadow
    // colour one pixel right and down. Answers the height drawn in layout units.
    int32_t DrawText(const std::string& text, const platform::Rect& layout, int32_t font, uint32_t color,
                     uint32_t format, bool shadow);
    // Word-wraps the text to the rectangle's width and draws at most
    // `lineCount` lines, each below the one before by the rectangle's height.
    // Answers the number of lines the text wraps into.
    int32_t DrawTextLines(const std::string& text, const platform::Rect& layout, int32_t lineCount, int32_t font,
                          uint32_t color, uint32_t format, bool shadow);

    // Pictures: the back buffer under the target rectangle into the surface;
    // a w x h reduction as RGB 5:6:5 pixels (empty without a surface); every
    // pixel to a dark grey; one pixel as 0x00RRGGBB (0 outside or hidden).
    void CaptureScreen();
    std::vector<uint16_t> MakeThumbnail(int32_t width, int32_t height);
    void MakeGrey();
    uint32_t GetPixel(int32_t x, int32_t y);

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    bool IsPresent() const { return static_cast<bool>(m_surface); }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    const platform::Rect& GetTargetRect() const { return m_target; }
    uint32_t GetKeyColor() const { return m_keyColor; }
    void SetKeyColor(uint32_t color) { m_keyColor = color; }
    CDXDirectDrawSurface* GetDDSurface() const { return m_surface.Get(); }
    size_t GetStoredBytes() const { return m_stored.size(); }
    CInterface3D* GetInterface() const { return m_interface; }

private:
    void CreateSurface();
    void ReleaseSurface();
    uint32_t SurfaceBytes() const;
    void DropStored();
    uint32_t ToPixel(uint32_t color) const;

    CInterface3D* m_interface;
    platform::SurfaceDC m_dc;
    uint32_t m_flags = 0;
    TDXHolder<CDXDirectDrawSurface> m_surface;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_stored;
    platform::Rect m_target;
    uint32_t m_keyColor = 0;
};

// Opens a surface's device context for a scope.
class CI3DSurfaceDC {
public:
    explicit CI3DSurfaceDC(CI3DSurface& surface) : m_surface(surface), m_dc(surface.GetDC()) {}
    ~CI3DSurfaceDC() {
        if (m_dc) m_surface.ReleaseDC();
    }
    CI3DSurfaceDC(const CI3DSurfaceDC&) = delete;
    CI3DSurfaceDC& operator=(const CI3DSurfaceDC&) = delete;
    explicit operator bool() const { return m_dc != nullptr; }

private:
    CI3DSurface& m_surface;
    platform::DeviceContext* m_dc;
};

// The two counters of the 2D pass, in bytes.
int32_t GetSurfaceAllocBytes();
int32_t GetSurfaceStoredBytes();

// The grey of one pixel: 5:6:5, 5:5:5 and 8:8:8 formats by their own rules.
uint16_t GreyPixel565(uint16_t pixel);
uint16_t GreyPixel555(uint16_t pixel);
uint32_t GreyPixel888(uint32_t pixel);
// A 0x00RRGGBB colour as an RGB 5:6:5 pixel of a thumbnail.
uint16_t ThumbnailPixel(uint32_t rgb);

// Breaks a text into lines no wider than `width` for a measure of line width:
// words break at blanks and line feeds; a word wider than the width stands
// alone; lines keep their trailing blank; an empty text is one empty line.
template <class Measure>
std::vector<std::string> WrapTextLines(const std::string& text, int32_t width, Measure&& measure) {
    std::vector<std::string> lines;
    std::string line, word;
    const std::string all = text + '\n';
    for (char c : all) {
        if (c != ' ' && c != '\n') {
            word += c;
            continue;
        }
        const bool tooWide = measure(line + word) > width;
        if (c == ' ') {
            if (tooWide) {
                if (!line.empty()) lines.push_back(line);
                line = word + ' ';
            } else {
                line += word + ' ';
            }
        } else {
            if (tooWide) {
                if (!line.empty()) lines.push_back(line);
                lines.push_back(word);
            } else {
                lines.push_back(line + word);
            }
            line.clear();
        }
        word.clear();
    }
    return lines;
}
