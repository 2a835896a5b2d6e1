/*
 * Draws solid rectangles and antialiased text straight into the pixels of the target surface.
 * DrawText strips prefix marks, sums character advances, breaks the text into lines, then places
 * each line and blends its glyphs through an InkWriter, which settles the pixel layout when it is
 * built. Clipping comes before pixels are touched: the fast pixel paths have no bounds check, so
 * rectangles must already be cut to the surface. Font, colours and background mode are state that
 * later calls use.
 */
#include "platform/device_context.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

// Accepts colour surfaces without a FourCC, of 2 to 4 bytes per pixel, whose pitch covers a full
// row. The product is taken in 64 bits so that a huge width cannot wrap.
bool IsDrawable(const SurfaceView& view) {
    uint32_t bytes = view.format.BytesPerPixel();
    return view.bits && view.width > 0 && view.height > 0 && !view.format.isDepth && view.format.fourCC == 0 &&
           bytes >= 2 && bytes <= 4 && view.pitch >= static_cast<int64_t>(view.width) * bytes;
}

// Rectangles that do not meet give left >= right or top >= bottom, over which the pixel loops do
// nothing.
Rect Intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

Rect Bounds(const SurfaceView& view) {
    return {0, 0, view.width, view.height};
}

// (x + 127) / 255 without a division, exact for 0 <= x <= 255 * 255.
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The weights add up to 255, so the sum stays within Div255's range. With src 200, dst 100 and
// alpha 128 the sum is 38300 and the result 150; alpha 255 gives src exactly.
inline uint32_t Mix(uint32_t src, uint32_t dst, uint32_t alpha) {
    return Div255(src * alpha + dst * (255 - alpha));
}

enum class PixelKind { kGeneric, k565, k8888 };

// Puts a colour into pixels with a coverage, through a fast path for the
// usual 5-6-5 and 8-8-8 layouts and the pixel format for any other.
class InkWriter {
public:
    InkWriter(const SurfaceView& view, uint32_t colorRef)
        : m_view(view), m_argb(ColorRefToArgb(colorRef)), m_packed(PackColor(view.format, m_argb)) {
        const PixelFormat& f = view.format;
        // The bit count alone is not enough: a 16-bit surface with other masks, such as 5-5-5,
        // must take the generic path or its channels would be mixed up.
        if (f.bitCount == 16 && f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F) {
            m_kind = PixelKind::k565;
        } else if (f.bitCount == 32 && f.rMask == 0xFF0000 && f.gMask == 0xFF00 && f.bMask == 0xFF) {
            m_kind = PixelKind::k8888;
        }
        m_r = (m_argb >> 16) & 0xFF;
        m_g = (m_argb >> 8) & 0xFF;
        m_b = m_argb & 0xFF;
    }

    // Writes the full colour over a rectangle already clipped to the surface.
    void Fill(const Rect& r) const {
        switch (m_kind) {
        case PixelKind::k565: return FillT<PixelKind::k565>(r);
        case PixelKind::k8888: return FillT<PixelKind::k8888>(r);
        case PixelKind::kGeneric: return FillT<PixelKind::kGeneric>(r);
        }
    }

    // Blends a glyph whose top-left pixel lands at (x0, y0), within the clip.
    void Draw(const Glyph& glyph, int32_t x0, int32_t y0, const Rect& clip) const {
        switch (m_kind) {
        case PixelKind::k565: return DrawT<PixelKind::k565>(glyph, x0, y0, clip);
        case PixelKind::k8888: return DrawT<PixelKind::k8888>(glyph, x0, y0, clip);
        case PixelKind::kGeneric: return DrawT<PixelKind::kGeneric>(glyph, x0, y0, clip);
        }
    }

private:
    template <PixelKind K>
    void FillT(const Rect& r) const {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) Put<K>(x, y, 255);
        }
    }

    template <PixelKind K>
    void DrawT(const Glyph& glyph, int32_t x0, int32_t y0, const Rect& clip) const {
        Rect box = Intersect({x0, y0, x0 + glyph.width, y0 + glyph.rows}, clip);
        for (int32_t y = box.top; y < box.bottom; ++y) {
            // Coverage is stored row by row, glyph.width bytes each, so offsets are taken from the
            // glyph's origin and not from the clipped box.
            const uint8_t* cov = glyph.coverage.data() + static_cast<size_t>(y - y0) * static_cast<size_t>(glyph.width);
            for (int32_t x = box.left; x < box.right; ++x) {
                uint32_t a = cov[x - x0];
                if (a) Put<K>(x, y, a);
            }
        }
    }

    template <PixelKind K>
    void Put(int32_t x, int32_t y, uint32_t coverage) const {
        uint8_t* p = m_view.Row(y) + static_cast<intptr_t>(x) * m_view.format.BytesPerPixel();
        if constexpr (K == PixelKind::k565) {
            uint16_t d;
            if (coverage == 255) {
                d = static_cast<uint16_t>(m_packed);
            } else {
                std::memcpy(&d, p, 2);
                // Channels are widened to 8 bits by repeating their top bits, so that full scale
                // stays full: r5 = 31 gives 255 and 16 gives 132. Plain shifting would stop at 248
                // and darken what shows through partly covered pixels.
                uint32_t r5 = d >> 11, g6 = (d >> 5) & 0x3F, b5 = d & 0x1F;
                uint32_t r = Mix(m_r, (r5 << 3) | (r5 >> 2), coverage);
                uint32_t g = Mix(m_g, (g6 << 2) | (g6 >> 4), coverage);
                uint32_t b = Mix(m_b, (b5 << 3) | (b5 >> 2), coverage);
                d = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            }
            std::memcpy(p, &d, 2);
        } else if constexpr (K == PixelKind::k8888) {
            uint32_t d;
            std::memcpy(&d, p, 4);
            // The bits above the colour (alpha or unused) are kept.
            uint32_t keep = d & 0xFF000000u;
            if (coverage == 255) {
                d = keep | (m_argb & 0x00FFFFFFu);
            } else {
                uint32_t r = Mix(m_r, (d >> 16) & 0xFF, coverage);
                uint32_t g = Mix(m_g, (d >> 8) & 0xFF, coverage);
                uint32_t b = Mix(m_b, d & 0xFF, coverage);
                d = keep | (r << 16) | (g << 8) | b;
            }
            std::memcpy(p, &d, 4);
        } else {
            uint32_t dst = UnpackColor(m_view.format, m_view.GetPixel(x, y));
            uint32_t r = Mix(m_r, (dst >> 16) & 0xFF, coverage);
            uint32_t g = Mix(m_g, (dst >> 8) & 0xFF, coverage);
            uint32_t b = Mix(m_b, dst & 0xFF, coverage);
            m_view.SetPixel(x, y, PackColor(m_view.format, (dst & 0xFF000000u) | (r << 16) | (g << 8) | b));
        }
    }

    // Held by reference, so the surface view must outlive the writer.
    const SurfaceView& m_view;
    PixelKind m_kind = PixelKind::kGeneric;
    // Must stay declared before m_packed, whose initialiser reads it.
    uint32_t m_argb;
    uint32_t m_packed;
    uint32_t m_r = 0, m_g = 0, m_b = 0;
};

struct Line {
    size_t begin = 0;
    size_t end = 0;
    int64_t width = 0;
};

// Clamping instead of wrapping keeps a far-off edge on its own side: 5000000000 becomes
// 2147483647, still right of any surface.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

Rect MakeRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return {Saturate(left), Saturate(top), Saturate(right), Saturate(bottom)};
}

// Breaks text into lines. `advance` holds the running sum of advances
// (advance[i] is the width of text[0, i)).
void BreakLines(std::string_view text, const std::vector<int64_t>& advance, uint32_t format, int64_t maxWidth,
                std::vector<Line>& lines) {
    auto width = [&](size_t b, size_t e) { return advance[e] - advance[b]; };
    const size_t n = text.size();
    // Line breaks in the text count as ordinary characters here, and DT_WORDBREAK has no effect.
    if (format & DT_SINGLELINE) {
        lines.push_back({0, n, width(0, n)});
        return;
    }
    size_t i = 0;
    while (true) {
        size_t paraEnd = i;
        while (paraEnd < n && text[paraEnd] != '\n' && text[paraEnd] != '\r') ++paraEnd;
        if (!(format & DT_WORDBREAK)) {
            lines.push_back({i, paraEnd, width(i, paraEnd)});
        } else {
            // With 10-pixel characters, blanks included, and maxWidth 50, "aa bb cc" measures 20,
            // 50, then 80, so the first line is "aa bb" and the second "cc".
            size_t lineBegin = i;
            while (true) {
                // Take words while they fit; the first word always stays.
                size_t fitEnd = lineBegin;
                size_t j = lineBegin;
                bool first = true;
                while (j < paraEnd) {
                    size_t wordBegin = j;
                    while (wordBegin < paraEnd && text[wordBegin] == ' ') ++wordBegin;
                    if (wordBegin == paraEnd) break;
                    size_t wordEnd = wordBegin;
                    while (wordEnd < paraEnd && text[wordEnd] != ' ') ++wordEnd;
                    int64_t w = width(lineBegin, wordEnd);
                    // The first word is kept even when too wide and then stands alone, so each
                    // pass moves forward and the loop ends even for a zero or negative width.
                    if (w > maxWidth && !first) break;
                    fitEnd = wordEnd;
                    j = wordEnd;
                    first = false;
                    if (w > maxWidth) break;
                }
                if (first) fitEnd = paraEnd;  // blanks only (or nothing)
                lines.push_back({lineBegin, fitEnd, width(lineBegin, fitEnd)});
                // Blanks at a break belong to neither line, so they do not shift centred or
                // right-aligned text.
                size_t next = fitEnd;
                while (next < paraEnd && text[next] == ' ') ++next;
                if (next >= paraEnd) break;
                lineBegin = next;
            }
        }
        if (paraEnd >= n) break;
        // CR LF is one break.
        i = paraEnd + ((text[paraEnd] == '\r' && paraEnd + 1 < n && text[paraEnd + 1] == '\n') ? 2 : 1);
        // A break at the very end of the text adds no empty line, while two breaks in a row do
        // give one between them.
        if (i >= n) break;
    }
}

} // namespace

const Font* DeviceContext::SelectFont(const Font* font) {
    const Font* old = m_font;
    // Only the pointer is kept, so the font must live as long as it is selected.
    m_font = font;
    return old;
}

uint32_t DeviceContext::SetTextColor(uint32_t colorRef) {
    uint32_t old = m_textColor;
    // Only the 24 colour bits are kept, so a later call returns the old colour without its top
    // byte.
    m_textColor = colorRef & 0x00FFFFFFu;
    return old;
}

uint32_t DeviceContext::SetBkColor(uint32_t colorRef) {
    uint32_t old = m_bkColor;
    m_bkColor = colorRef & 0x00FFFFFFu;
    return old;
}

int DeviceContext::SetBkMode(int mode) {
    int old = m_bkMode;
    if (mode == TRANSPARENT || mode == OPAQUE) m_bkMode = mode;
    return old;
}

TextSize DeviceContext::GetTextExtent(std::string_view text) const {
    return m_font ? m_font->GetTextExtent(text) : TextSize{};
}

bool DeviceContext::GetTextMetrics(TextMetrics& metrics) const {
    if (!m_font || !m_font->IsCreated()) return false;
    metrics = m_font->GetMetrics();
    return true;
}

void DeviceContext::FillRect(const Rect& rect, uint32_t colorRef) {
    if (!IsDrawable(m_target)) return;
    Rect r = Intersect(rect, Bounds(m_target));
    if (r.IsEmpty()) return;
    InkWriter(m_target, colorRef).Fill(r);
}

void DeviceContext::FrameRect(const Rect& rect, uint32_t colorRef) {
    // Without this check a rectangle of zero width would still get one-pixel edges. Right and
    // bottom are exclusive, hence the - 1 below.
    if (rect.IsEmpty()) return;
    FillRect({rect.left, rect.top, rect.right, rect.top + 1}, colorRef);
    FillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, colorRef);
    FillRect({rect.left, rect.top, rect.left + 1, rect.bottom}, colorRef);
    FillRect({rect.right - 1, rect.top, rect.right, rect.bottom}, colorRef);
}

int32_t DeviceContext::DrawText(std::string_view text, Rect& rect, uint32_t format) {
    if (!m_font || !m_font->IsCreated() || text.empty()) return 0;

    // Prefix processing: "&&" is an ampersand, "&x" an underlined x, a
    // trailing "&" nothing.
    // Working buffers keep their capacity from call to call.
    thread_local std::string stripped;
    // Positions in the stripped text, in rising order, which lets the drawing loop walk them with
    // one index.
    thread_local std::vector<size_t> underlined;
    thread_local std::vector<int64_t> advance;
    thread_local std::vector<Line> lines;
    stripped.clear();
    underlined.clear();
    lines.clear();
    if (!(format & DT_NOPREFIX) && text.find('&') != std::string_view::npos) {
        stripped.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '&') {
                stripped += text[i];
                continue;
            }
            if (++i >= text.size()) break;
            if (text[i] != '&') underlined.push_back(stripped.size());
            stripped += text[i];
        }
        text = stripped;
    }

    // One extra entry, so that the end of the text has a sum too and the width of a span is a
    // single subtraction.
    advance.assign(text.size() + 1, 0);
    for (size_t i = 0; i < text.size(); ++i)
        advance[i + 1] = advance[i] + m_font->GetAdvance(static_cast<uint8_t>(text[i]));

    // Layout is worked out in 64 bits so that no rectangle or text length
    // can overflow it; only what meets the clip is drawn.
    const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    BreakLines(text, advance, format, right - left, lines);

    const TextMetrics& tm = m_font->GetMetrics();
    const int64_t lineHeight = tm.height;
    const int64_t total = lineHeight * static_cast<int64_t>(lines.size());
    const bool single = (format & DT_SINGLELINE) != 0;
    int64_t y = top;
    if (single && (format & DT_VCENTER)) {
        // Text taller than the rectangle sticks out evenly above and below: height 20 in 0..10
        // starts at -5.
        y = top + (bottom - top - lineHeight) / 2;
    } else if (single && (format & DT_BOTTOM)) {
        y = bottom - lineHeight;
    }
    // For centred or bottom text the answer runs from the rectangle's top to the text's lower
    // edge: height 16 in 0..100 starts at 42 and answers 58.
    const int32_t answer = Saturate((single && (format & (DT_VCENTER | DT_BOTTOM))) ? y + lineHeight - top : total);

    if (format & DT_CALCRECT) {
        int64_t widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        rect.right = Saturate(left + widest);
        rect.bottom = Saturate(top + total);
        return answer;
    }
    if (!IsDrawable(m_target)) return answer;

    const Rect bounds = Bounds(m_target);
    // DT_NOCLIP lifts only the caller's rectangle; the surface bounds still apply, because the
    // fast pixel paths do not check them.
    const Rect clip = (format & DT_NOCLIP) ? bounds : Intersect(rect, bounds);
    if (clip.IsEmpty()) return answer;
    InkWriter ink(m_target, m_textColor);
    // Ascent 12 and descent 4 put the underline 14 rows below the line's top; a descent of 0 or 1
    // still gives one row of distance.
    const int64_t underlineY = tm.ascent + std::max(1, tm.descent / 2);
    // No glyph reaches further left of its pen position than an em.
    const int64_t reach = std::max(m_font->GetEmPixels(), tm.maxCharWidth);
    size_t nextUnderline = 0;
    for (const Line& line : lines) {
        if (y >= clip.bottom) break;
        int64_t x = left;
        if (format & DT_CENTER) {
            x = left + (right - left - line.width) / 2;
        } else if (format & DT_RIGHT) {
            x = right - line.width;
        }
        if (y + lineHeight > clip.top) {
            if (m_bkMode == OPAQUE) {
                Rect cell = Intersect(MakeRect(x, y, x + line.width, y + lineHeight), clip);
                if (!cell.IsEmpty()) InkWriter(m_target, m_bkColor).Fill(cell);
            }
            // y lies within the clip's reach here, so it fits 32 bits.
            const auto baseline = static_cast<int32_t>(y + tm.ascent);
            for (size_t i = line.begin; i < line.end; ++i) {
                int64_t pen = x + advance[i] - advance[line.begin];
                if (pen >= clip.right + reach) break;  // the rest of the line is past the clip
                const Glyph& g = m_font->GetGlyph(static_cast<uint8_t>(text[i]));
                int64_t x0 = pen + g.left;
                // Glyphs wholly left of the clip are dropped before x0 is narrowed to 32 bits, as
                // a long right-aligned line can start far to the left.
                if (g.width > 0 && x0 + g.width > clip.left)
                    ink.Draw(g, static_cast<int32_t>(x0), baseline - g.top, clip);
            }
            while (nextUnderline < underlined.size() && underlined[nextUnderline] < line.end) {
                size_t i = underlined[nextUnderline++];
                // Marks on lines skipped above the clip, or on blanks dropped at a break, lie
                // before this line and are passed over.
                if (i < line.begin) continue;
                int64_t pen = x + advance[i] - advance[line.begin];
                // The clamp keeps the bar in the line's own rows, where the next line's opaque
                // background cannot paint over it.
                int64_t uy = std::min(y + underlineY, y + lineHeight - 1);
                Rect bar = Intersect(MakeRect(pen, uy, pen + advance[i + 1] - advance[i], uy + 1), clip);
                if (!bar.IsEmpty()) ink.Fill(bar);
            }
        }
        y += lineHeight;
    }
    return answer;
}

} // namespace platform
