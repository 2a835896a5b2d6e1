/*
 * Keeps a picture in an off-screen DirectDraw surface and copies it onto the device's render
 * surface when drawn. Fills, frames and text go through a device context that GetDC must have
 * opened beforehand; without it they paint nothing. Hiding can move the pixels into ordinary
 * memory and give the surface up, and showing again rebuilds the surface from that copy, so
 * methods that touch the surface first test that it exists. Rectangles arrive in layout units and
 * the owning interface scales them to screen pixels. Two running totals follow the bytes held in
 * surfaces and in saved copies.
 */
#include "ui/i3d_surface.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "gfx/d3d_device.h"
#include "platform/render_lock.h"
#include "ui/interface3d.h"

using namespace platform;

namespace {

// Totals over every CI3DSurface: bytes of live surfaces (pitch times height) and bytes of saved
// copies. Each addition needs a matching subtraction of the same size, which is why ReleaseSurface
// and DropStored do the subtracting.
int32_t g_surfaceAlloc = 0;
int32_t g_surfaceStored = 0;

// Whole-surface lock and unlock; a failure is fatal.
void LockWhole(Surface* s, SurfaceView& view, uint32_t flags) {
    const uint32_t result = s->Lock(nullptr, &view, flags);
    if (result != DD_OK) ReportFatalHResult(result, "%s", "Can't lock surface.\n");
}

void UnlockWhole(Surface* s) {
    const uint32_t result = s->Unlock();
    if (result != DD_OK) ReportFatalHResult(result, "%s", "Can't unlock surface.\n");
}

// Rectangles that don't meet give an inverted result, e.g. spans 0..10 and 20..30 give left 20,
// right 10, so callers test IsEmpty before using it.
Rect Intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

} // namespace

int32_t GetSurfaceAllocBytes() { return g_surfaceAlloc; }
int32_t GetSurfaceStoredBytes() { return g_surfaceStored; }

// Weighs green 4, red 2 and blue 1 on a five-bit scale and divides by 16, so the grey is also
// darkened to about 7/16. White 0xFFFF sums to 126 + 62 + 31 = 219, giving v = 13. Multiplying by
// 0x841 puts v in red and blue and 2v in the six-bit green: 0x6B4D.
uint16_t GreyPixel565(uint16_t pixel) {
    const uint32_t v = (((pixel >> 4) & 0x7Eu) + (pixel >> 11) * 2u + (pixel & 0x1Fu)) >> 4;
    return static_cast<uint16_t>(v * 0x841u);
}

// The same weights for five-bit green: white sums to 124 + 62 + 31 = 217, again v = 13, and 0x421
// repeats it in the three fields as 0x35AD.
uint16_t GreyPixel555(uint16_t pixel) {
    const uint32_t v = (((pixel >> 3) & 0x7Cu) + ((pixel >> 9) & 0x3Eu) + (pixel & 0x1Fu)) >> 4;
    return static_cast<uint16_t>(v * 0x421u);
}

// White sums to 1020 + 510 + 255 = 1785, so v = 111 and the result is 0x6F6F6F. The top byte of
// the result is 0; a caller that wants to keep it must put it back.
uint32_t GreyPixel888(uint32_t pixel) {
    const uint32_t v = (((pixel >> 6) & 0x3FCu) + ((pixel >> 15) & 0x1FEu) + (pixel & 0xFFu)) >> 4;
    return v * 0x10101u;
}

// Packs 0xRRGGBB into 5-6-5 by dropping the low bits of each channel: 0xFF8040 becomes 0xF800 |
// 0x0400 | 0x0008 = 0xFC08.
uint16_t ThumbnailPixel(uint32_t c) {
    return static_cast<uint16_t>(((c >> 19) << 11) | (((c >> 10) << 5) & 0x7E0u) | ((c >> 3) & 0x1Fu));
}

// The size in pixels is fixed here, after scaling, and later changes of the target rectangle don't
// alter it. An inverted rectangle counts as size 0, and then, as with no owner, no surface is
// made.
CI3DSurface::CI3DSurface(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t flags, bool scale)
    : m_interface(owner), m_flags(flags | kVisible) {
    Rect r{left, top, right, bottom};
    if (scale && owner) r = owner->ScaleRect(r);
    m_target = r;
    m_width = std::max(0, r.right - r.left);
    m_height = std::max(0, r.bottom - r.top);
    CreateSurface();
    if (m_surface) {
        RenderLockGuard lock;
        BltFx fx;
        m_surface->GetSurface()->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
}

// The device context is opened on the surface, so it has to close before the surface goes. The
// other two calls also take this object's bytes out of the totals.
CI3DSurface::~CI3DSurface() {
    m_dc.Close();
    DropStored();
    ReleaseSurface();
}

// Without a device or with an empty size m_surface stays null, which the other methods accept; a
// failed creation is fatal.
void CI3DSurface::CreateSurface() {
    CD3DDevice* device = m_interface ? m_interface->GetDevice() : nullptr;
    if (!device || m_width <= 0 || m_height <= 0) return;
    try {
        m_surface.Reset(new CDXDirectDrawSurface(device, m_width, m_height));
    } catch (const CDXException& e) {
        ReportFatalHResult(e.GetResult(), "%s", e.GetMessage());
    }
    g_surfaceAlloc += static_cast<int32_t>(SurfaceBytes());
}

void CI3DSurface::ReleaseSurface() {
    if (!m_surface) return;
    // Must come before the reset, because SurfaceBytes answers 0 once the surface is gone.
    g_surfaceAlloc -= static_cast<int32_t>(SurfaceBytes());
    m_surface.Reset();
}

uint32_t CI3DSurface::SurfaceBytes() const {
    if (!m_surface) return 0;
    const Surface* s = m_surface->GetSurface();
    return static_cast<uint32_t>(s->Pitch()) * static_cast<uint32_t>(s->Height());
}

void CI3DSurface::DropStored() {
    g_surfaceStored -= static_cast<int32_t>(m_stored.size());
    m_stored.clear();
    // clear alone keeps the vector's capacity; this asks for the memory itself to be given back.
    m_stored.shrink_to_fit();
}

// Turns a COLORREF-style colour into the raw pixel value of this surface's format, the form a
// colour key is compared in.
uint32_t CI3DSurface::ToPixel(uint32_t color) const {
    return m_surface ? PackColor(m_surface->GetSurface()->Format(), ColorRefToArgb(color)) : 0;
}

void CI3DSurface::Draw() {
    if (!m_surface || !(m_flags & kVisible) || !m_interface) return;
    CD3DDevice* device = m_interface->GetDevice();
    CDXDirectDrawSurface* back = device ? device->GetRenderSurface() : nullptr;
    if (!back || back == m_surface.Get()) return;
    const Rect screen{0, 0, m_interface->GetScreenWidth(), m_interface->GetScreenHeight()};
    const Rect clipped = Intersect(Intersect(m_target, screen), Rect{0, 0, back->GetWidth(), back->GetHeight()});
    if (clipped.IsEmpty()) return;
    Rect source{0, 0, m_width, m_height};
    // Unstretched drawing skips what was clipped off the left and top. A 100 x 50 surface at (-10,
    // 20) on an 800 x 600 screen clips to (0, 20, 90, 70), so the source is (10, 0, 100, 50). The
    // limits to m_width and m_height matter when the target is larger than the surface.
    if (!(m_flags & kStretched)) {
        source = {clipped.left - m_target.left, clipped.top - m_target.top, 0, 0};
        source.right = std::min(m_width, source.left + clipped.Width());
        source.bottom = std::min(m_height, source.top + clipped.Height());
        if (source.IsEmpty()) return;
    }
    Rect dest = clipped;
    // Blt stretches when the two sizes differ, so the destination takes the source's size to keep
    // the copy pixel for pixel.
    if (!(m_flags & kStretched)) {
        dest.right = dest.left + source.Width();
        dest.bottom = dest.top + source.Height();
    }
    uint32_t flags = DDBLT_WAIT;
    BltFx fx;
    if (m_flags & kColorKeyed) {
        // Makes Blt use the key given in fx; low and high are equal, so exactly one colour is left
        // out of the copy.
        flags |= DDBLT_KEYSRCOVERRIDE;
        fx.srcColorKey.low = fx.srcColorKey.high = ToPixel(m_keyColor);
    }
    RenderLockGuard lock;
    back->GetSurface()->Blt(&dest, m_surface->GetSurface(), &source, flags, &fx);
}

void CI3DSurface::SetTargetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_target = m_interface ? m_interface->ScaleRect(Rect{left, top, right, bottom}) : Rect{left, top, right, bottom};
}

// Only the corner is scaled. The width and height in m_target are already screen pixels, and
// scaling them again would change the size with each move.
void CI3DSurface::MoveTo(int32_t x, int32_t y) {
    Rect at{x, y, x, y};
    if (m_interface) at = m_interface->ScaleRect(at);
    const int32_t w = m_target.Width(), h = m_target.Height();
    m_target = {at.left, at.top, at.left + w, at.top + h};
}

// Hiding without `apply` just clears the flag and keeps the surface, so showing again costs
// nothing. With `apply` the pixels are saved and the surface released, and the next showing
// restores them.
void CI3DSurface::SetVisible(bool visible, bool apply) {
    if (visible) {
        m_flags |= kVisible;
        if (!m_stored.empty()) Show(true);
    } else {
        m_flags &= ~kVisible;
        if (apply) Show(false);
    }
}

void CI3DSurface::Show(bool present) {
    if (present) {
        if (!m_surface) CreateSurface();
        if (m_stored.empty() || !m_surface) return;
        {
            RenderLockGuard lock;
            Surface* s = m_surface->GetSurface();
            SurfaceView view;
            LockWhole(s, view, DDLOCK_WRITEONLY);
            const size_t rowBytes = std::min<size_t>(static_cast<size_t>(view.pitch),
                                                     m_stored.size() / std::max(1, view.height));
            for (int32_t y = 0; y < view.height; ++y)
                std::memcpy(view.Row(y), m_stored.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
            UnlockWhole(s);
        }
        DropStored();
        return;
    }
    // A second hide finds no surface and returns here, leaving the copy saved by the first one
    // intact.
    if (!m_surface) return;
    m_dc.Close();
    {
        RenderLockGuard lock;
        Surface* s = m_surface->GetSurface();
        SurfaceView view;
        LockWhole(s, view, DDLOCK_READONLY);
        // Takes any older copy out of the total before the vector is resized; the new size is
        // added once the rows are copied.
        DropStored();
        m_stored.resize(static_cast<size_t>(view.pitch) * static_cast<size_t>(view.height));
        for (int32_t y = 0; y < view.height; ++y)
            std::memcpy(m_stored.data() + static_cast<size_t>(y) * static_cast<size_t>(view.pitch), view.Row(y),
                        static_cast<size_t>(view.pitch));
        g_surfaceStored += static_cast<int32_t>(m_stored.size());
        UnlockWhole(s);
    }
    ReleaseSurface();
}

// Repeated calls hand back the same open context. Calls aren't counted, so a single ReleaseDC ends
// it for every holder of the pointer.
DeviceContext* CI3DSurface::GetDC() {
    if (!m_surface) return nullptr;
    if (m_dc.IsOpen()) return &m_dc.Context();
    const uint32_t result = m_dc.Open(m_surface->GetSurfacePtr());
    if (result != DD_OK) ReportFatalHResult(result, "%s", "Can't get surface's DC.\n");
    return &m_dc.Context();
}

void CI3DSurface::ReleaseDC() {
    if (!m_dc.IsOpen()) return;
    const uint32_t result = m_dc.Close();
    if (result != DD_OK) ReportFatalHResult(result, "%s", "Can't release surface's DC.\n");
}

// Filling with the key colour makes the whole surface see-through when it is drawn with
// kColorKeyed.
void CI3DSurface::Clear() { Fill(m_keyColor); }

void CI3DSurface::Fill(uint32_t color) {
    if (!m_dc.IsOpen()) return;
    RenderLockGuard lock;
    m_dc->FillRect(Rect{0, 0, m_width, m_height}, color);
}

void CI3DSurface::DrawFrame(const Rect& layout, uint32_t color) {
    if (!m_dc.IsOpen()) return;
    // No rectangle at all means the whole surface; a rectangle of no width
    // or height is a line of one pixel (a text caret).
    const bool whole = !m_interface || (layout.left == 0 && layout.top == 0 && layout.right == 0 && layout.bottom == 0);
    Rect r = whole ? Rect{0, 0, m_width, m_height} : m_interface->ScaleRect(layout);
    // Scaling can shrink a thin rectangle to nothing; each side is kept at least one pixel long so
    // the frame still shows.
    r.right = std::max(r.right, r.left + 1);
    r.bottom = std::max(r.bottom, r.top + 1);
    RenderLockGuard lock;
    m_dc->FrameRect(r, color);
}

// An empty layout rectangle means the whole surface. The answer is the text height converted back
// to layout units, rounded down: 32 pixels on a 768-line screen give 32 * 600 / 768 = 25.
int32_t CI3DSurface::DrawText(const std::string& text, const Rect& layout, int32_t font, uint32_t color,
                              uint32_t format, bool shadow) {
    if (!m_dc.IsOpen() || !m_interface) return 0;
    Rect r{0, 0, m_width, m_height};
    if (!layout.IsEmpty()) {
        r = m_interface->ScaleRect(layout);
        r.right += 2;
        r.bottom += 2;
    }
    RenderLockGuard lock;
    DeviceContext& dc = m_dc.Context();
    const Font* previous = dc.SelectFont(m_interface->GetFont(font));
    dc.SetBkMode(TRANSPARENT);
    // The shadow goes first, one pixel right and down, so that the text itself lands over it.
    if (shadow) {
        dc.SetTextColor(kShadowColor);
        Rect moved{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        dc.DrawText(text, moved, format);
    }
    dc.SetTextColor(color);
    Rect drawn = r;
    const int32_t height = dc.DrawText(text, drawn, format);
    dc.SelectFont(previous);
    const int32_t screenHeight = m_interface->GetScreenHeight();
    return screenHeight > 0 ? static_cast<int32_t>(int64_t{height} * 600 / screenHeight) : 0;
}

// `layout` is the box of the first line, and its height is the step to the next. The answer counts
// all wrapped lines, not just those drawn: with lineCount 3 and a text of 5 lines, three are drawn
// and 5 is returned, which tells the caller how much was left out.
int32_t CI3DSurface::DrawTextLines(const std::string& text, const Rect& layout, int32_t lineCount, int32_t font,
                                   uint32_t color, uint32_t format, bool shadow) {
    if (!m_interface) return 0;
    const int32_t width = layout.right - layout.left;
    const std::vector<std::string> lines = WrapTextLines(
        text, width, [&](const std::string& s) { return m_interface->MeasureText(s, font).cx; });
    Rect r = layout;
    const int32_t step = layout.bottom - layout.top;
    const int32_t shown = std::min<int32_t>(lineCount, static_cast<int32_t>(lines.size()));
    for (int32_t i = 0; i < shown; ++i) {
        DrawText(lines[static_cast<size_t>(i)], r, font, color, format, shadow);
        r.top += step;
        r.bottom += step;
    }
    return static_cast<int32_t>(lines.size());
}

// Copies what the render surface holds under the target rectangle at this moment; if the target
// lies wholly outside it, the old picture stays.
void CI3DSurface::CaptureScreen() {
    if (!m_surface || !m_interface) return;
    CD3DDevice* device = m_interface->GetDevice();
    CDXDirectDrawSurface* back = device ? device->GetRenderSurface() : nullptr;
    if (!back) return;
    const Rect source = Intersect(m_target, Rect{0, 0, back->GetWidth(), back->GetHeight()});
    if (source.IsEmpty()) return;
    RenderLockGuard lock;
    m_surface->GetSurface()->Blt(nullptr, back->GetSurface(), &source, DDBLT_WAIT, nullptr);
}

// Blt does the resizing into a temporary surface, whose pixels are then converted to 5-6-5
// whatever the surface format. The result is packed by rows without padding, pixel (x, y) at y *
// width + x. Failing to create the temporary surface gives an empty vector instead of a fatal
// error.
std::vector<uint16_t> CI3DSurface::MakeThumbnail(int32_t width, int32_t height) {
    std::vector<uint16_t> out;
    if (!m_surface || width <= 0 || height <= 0) return out;
    TDXHolder<CDXDirectDrawSurface> small;
    try {
        small.Reset(new CDXDirectDrawSurface(m_surface->GetOwner(), width, height));
    } catch (const CDXException&) {
        return out;
    }
    RenderLockGuard lock;
    Surface* s = small->GetSurface();
    s->Blt(nullptr, m_surface->GetSurface(), nullptr, DDBLT_WAIT, nullptr);
    SurfaceView view;
    LockWhole(s, view, DDLOCK_READONLY);
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                ThumbnailPixel(UnpackColor(view.format, view.GetPixel(x, y)) & 0xFFFFFFu);
    s->Unlock();
    return out;
}

// Changes the pixels in place and darkens as it greys, so a repeated call darkens further: in
// 32-bit format white becomes 111, then 48.
void CI3DSurface::MakeGrey() {
    if (!m_surface) return;
    RenderLockGuard lock;
    Surface* s = m_surface->GetSurface();
    SurfaceView view;
    LockWhole(s, view, 0);
    const PixelFormat& f = view.format;
    const bool is565 = f.bitCount == 16 && f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F;
    const bool is555 = f.bitCount == 16 && f.rMask == 0x7C00 && f.gMask == 0x03E0 && f.bMask == 0x001F;
    const bool is888 = f.bitCount == 32 && f.rMask == 0xFF0000 && f.gMask == 0x00FF00 && f.bMask == 0x0000FF;
    for (int32_t y = 0; y < view.height; ++y) {
        uint8_t* row = view.Row(y);
        for (int32_t x = 0; x < view.width; ++x) {
            if (is565 || is555) {
                uint16_t p;
                std::memcpy(&p, row + 2 * x, 2);
                p = is565 ? GreyPixel565(p) : GreyPixel555(p);
                std::memcpy(row + 2 * x, &p, 2);
            } else if (is888) {
                uint32_t p;
                std::memcpy(&p, row + 4 * x, 4);
                // The top byte is carried over unchanged, while the general path below writes it
                // as fully opaque.
                p = GreyPixel888(p & 0xFFFFFFu) | (p & 0xFF000000u);
                std::memcpy(row + 4 * x, &p, 4);
            } else {
                const uint32_t argb = UnpackColor(f, view.GetPixel(x, y));
                view.SetPixel(x, y, PackColor(f, 0xFF000000u | GreyPixel888(argb & 0xFFFFFFu)));
            }
        }
    }
    UnlockWhole(s);
}

// Answers 0xRRGGBB, with 0 for a point outside, a missing surface or a failed lock, which can't be
// told from black.
uint32_t CI3DSurface::GetPixel(int32_t x, int32_t y) {
    if (!m_surface || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    RenderLockGuard lock;
    Surface* s = m_surface->GetSurface();
    // DirectDraw won't lock a surface while its device context is out, so the pixel is read
    // through the open context instead.
    if (m_dc.IsOpen()) return UnpackColor(m_dc.Context().GetTarget().format, m_dc.Context().GetTarget().GetPixel(x, y)) & 0xFFFFFFu;
    SurfaceView view;
    if (s->Lock(nullptr, &view, DDLOCK_READONLY) != DD_OK) return 0;
    const uint32_t c = UnpackColor(view.format, view.GetPixel(x, y)) & 0xFFFFFFu;
    s->Unlock();
    return c;
}
