/*
 * Implements the device calls on top of three helpers: a StateSet for state, a Rasteriser for
 * pixels and a RenderTarget that names the memory. Calls that touch target memory first run
 * Resolve, which refreshes m_target and m_zbuffer, so a target must be set before a viewport,
 * clear, draw or depth read succeeds. The four draw entry points check their arguments and meet in
 * Draw, which decodes raw vertices into m_vertices, prepares the rasteriser with the current
 * states and hands it triangles, rectangles or lines. Failures come back as HResult codes.
 */
#include "platform/d3d/d3d_software_device.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::d3d {

// Returns the byte size of one vertex, or 0 for a format that cannot be drawn, which Decode turns
// into a failure. The position takes 16 bytes and each texture coordinate set is counted as two
// floats. Diffuse, specular and one set give 16 + 4 + 4 + 8 = 32.
uint32_t VertexStride(uint32_t fvf) {
    if ((fvf & FVF_POSITION_MASK) != FVF_XYZRHW) return 0;
    uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (texCount > 8) return 0;
    uint32_t size = 16;
    if (fvf & FVF_NORMAL) size += 12;
    if (fvf & FVF_DIFFUSE) size += 4;
    if (fvf & FVF_SPECULAR) size += 4;
    return size + 8 * texCount;
}

// An unsupported format gives stride 0 and so an empty buffer; construction itself reports
// nothing, and the draw fails later in Decode.
VertexBuffer::VertexBuffer(const VertexBufferDesc& desc) : m_desc(desc), m_stride(VertexStride(desc.fvf)) {
    m_data.assign(static_cast<size_t>(m_stride) * desc.numVertices, 0);
}

// Locks do not nest. The pointer handed out is the buffer's own storage, and the DrawPrimitiveVB
// pair refuses the buffer until Unlock.
HResult VertexBuffer::Lock(void** data) {
    if (!data) return kInvalidParams;
    if (m_locked) return kVertexBufferLocked;
    m_locked = true;
    *data = m_data.data();
    return kOk;
}

HResult VertexBuffer::Unlock() {
    if (!m_locked) return kInvalidCall;
    m_locked = false;
    return kOk;
}

DeviceDesc SoftwareDeviceCaps() {
    DeviceDesc d;
    d.devCaps = DEVCAPS_HWRASTERIZATION | DEVCAPS_TLVERTEXSYSTEMMEMORY | DEVCAPS_DRAWPRIMTLVERTEX;
    d.triRasterCaps = PRASTERCAPS_DITHER | PRASTERCAPS_ZTEST | PRASTERCAPS_FOGVERTEX |
                      PRASTERCAPS_ANTIALIASSORTINDEPENDENT | PRASTERCAPS_ZBIAS;
    d.lineRasterCaps = d.triRasterCaps;
    d.deviceRenderBitDepth = DDBD_16 | DDBD_32;
    d.deviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
    d.minTextureWidth = d.minTextureHeight = 1;
    d.maxTextureWidth = d.maxTextureHeight = 2048;
    d.textureOpCaps = TexOpCap(TOP_DISABLE) | TexOpCap(TOP_SELECTARG1) | TexOpCap(TOP_MODULATE) |
                      TexOpCap(TOP_MODULATE2X) | TexOpCap(TOP_ADD) | TexOpCap(TOP_BLENDTEXTUREALPHA);
    // Two stages match Decode, which fills exactly two coordinate pairs per vertex; raising this
    // number means widening the decoding too.
    d.maxTextureBlendStages = 2;
    d.maxSimultaneousTextures = 2;
    d.maxActiveLights = 0;
    d.deviceGuid = kHalDeviceGuid;
    return d;
}

std::vector<DeviceInfo> EnumerateDevices() {
    DeviceInfo hal{"Software rasteriser", "Duskmoor HAL", SoftwareDeviceCaps()};
    DeviceInfo tnl{"Software rasteriser with transformation", "Duskmoor T&L HAL", SoftwareDeviceCaps()};
    // Both entries start from the same capabilities; the second differs only in this bit, its GUID
    // and its names.
    tnl.desc.devCaps |= DEVCAPS_HWTRANSFORMANDLIGHT;
    tnl.desc.deviceGuid = kTnLHalDeviceGuid;
    return {hal, tnl};
}

std::vector<PixelFormat> EnumerateZBufferFormats() { return {formats::kZ16, formats::kZ24, formats::kZ32}; }

namespace {

// Fills pixels [x1, x2) of a row of a 16- or 32-bit view.
void FillRow(const SurfaceView& view, int32_t y, int32_t x1, int32_t x2, uint32_t pixel) {
    // The caller must have clipped x1 and x2 to the row, as nothing is checked here. For 2-byte
    // formats only the low 16 bits of the pixel are written.
    uint8_t* row = view.Row(y);
    if (view.format.BytesPerPixel() == 2) {
        const auto p = static_cast<uint16_t>(pixel);
        for (int32_t x = x1; x < x2; ++x) std::memcpy(row + 2 * x, &p, 2);
    } else {
        for (int32_t x = x1; x < x2; ++x) std::memcpy(row + 4 * x, &pixel, 4);
    }
}

} // namespace

SoftwareDevice::SoftwareDevice()
    : m_textureFormats{formats::kRGB565, formats::kRGB555, formats::kARGB1555, formats::kARGB4444,
                       formats::kARGB8888},
      m_caps(SoftwareDeviceCaps()) {}

void SoftwareDevice::SetTextureFormats(std::vector<PixelFormat> formats, HResult result) {
    m_textureFormats = std::move(formats);
    m_textureFormatsResult = result;
}

HResult SoftwareDevice::GetCaps(DeviceDesc* desc) {
    if (!desc) return kInvalidParams;
    *desc = m_caps;
    return kOk;
}

HResult SoftwareDevice::EnumTextureFormats(std::vector<PixelFormat>* list) {
    if (!list) return kInvalidParams;
    if (m_textureFormatsResult != kOk) return m_textureFormatsResult;
    *list = m_textureFormats;
    return kOk;
}

namespace {

// The z-buffer may be larger than the target but not smaller, because Clear clips depth writes to
// the target's size alone. The pitch must hold a full row: a 16-bit target 640 pixels wide needs
// at least 1280 bytes, which also rules out negative pitches.
bool UsableTarget(const SurfaceView& target, const SurfaceView* zbuffer) {
    const uint32_t bytes = target.format.BytesPerPixel();
    if (!target.bits || target.width <= 0 || target.height <= 0 || target.format.isDepth ||
        (bytes != 2 && bytes != 4) || target.pitch < target.width * static_cast<int32_t>(bytes))
        return false;
    if (zbuffer) {
        const uint32_t zb = zbuffer->format.BytesPerPixel();
        if (!zbuffer->bits || !zbuffer->format.isDepth || (zb != 2 && zb != 4) || zbuffer->width < target.width ||
            zbuffer->height < target.height || zbuffer->pitch < zbuffer->width * static_cast<int32_t>(zb))
            return false;
    }
    return true;
}

} // namespace

// The views are fetched into locals and stored only once they pass the check, so a failure leaves
// the members as they were. A missing z-buffer resets m_zbuffer to an empty view, and m_hasZBuffer
// must be tested before using it.
bool SoftwareDevice::Resolve() {
    if (!m_source) return false;
    SurfaceView color, depth;
    bool hasDepth = false;
    if (!m_source->Resolve(&color, &depth, &hasDepth) || !UsableTarget(color, hasDepth ? &depth : nullptr)) return false;
    m_target = color;
    m_zbuffer = hasDepth ? depth : SurfaceView{};
    m_hasZBuffer = hasDepth;
    return true;
}

HResult SoftwareDevice::SetRenderTarget(const RenderTarget* target) {
    if (!target) return kInvalidParams;
    const RenderTarget* previous = m_source;
    // Resolve reads m_source, so the new target has to be installed before it can be tried. If it
    // fails, the previous one is put back and the viewport is left alone.
    m_source = target;
    if (!Resolve()) {
        m_source = previous;
        if (previous) Resolve();
        return kInvalidParams;
    }
    // A new target gets the whole of itself as viewport, as Direct3D does.
    m_viewport = {0, 0, static_cast<uint32_t>(m_target.width), static_cast<uint32_t>(m_target.height), 0.0f, 1.0f};
    return kOk;
}

HResult SoftwareDevice::SetViewport(const Viewport& vp) {
    if (!Resolve()) return kInvalidCall;
    // The sums are made in 64 bits so they cannot wrap: x = 0xFFFFFFFF with width 2 would add up
    // to 1 in 32 bits and pass.
    if (uint64_t{vp.x} + vp.width > static_cast<uint64_t>(m_target.width) ||
        uint64_t{vp.y} + vp.height > static_cast<uint64_t>(m_target.height))
        return kInvalidParams;
    m_viewport = vp;
    return kOk;
}

HResult SoftwareDevice::GetViewport(Viewport* vp) {
    if (!vp) return kInvalidParams;
    *vp = m_viewport;
    return kOk;
}

// Clears colour, depth and stencil in any combination, inside the viewport only. With count 0 the
// whole viewport is cleared; otherwise each rectangle, given in target coordinates, is clipped to
// it first.
HResult SoftwareDevice::Clear(uint32_t count, const ClearRect* rects, uint32_t flags, uint32_t color, float z,
                              uint32_t stencil) {
    if (!Resolve()) return kInvalidCall;
    if (count && !rects) return kInvalidParams;
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !m_hasZBuffer) return kInvalidParams;
    const ClearRect whole{static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
                     static_cast<int32_t>(m_viewport.x + m_viewport.width),
                     static_cast<int32_t>(m_viewport.y + m_viewport.height)};
    const uint32_t pixel = PackColor(m_target.format, color);
    // A format without a depth mask uses its whole pixel for depth, 16 or 32 bits.
    const uint32_t zmask = m_hasZBuffer ? (m_zbuffer.format.depthMask ? m_zbuffer.format.depthMask
                                                                      : (m_zbuffer.format.BytesPerPixel() == 2 ? 0xFFFFu : 0xFFFFFFFFu))
                                        : 0;
    const double zc = z > 0.0f ? (z < 1.0f ? static_cast<double>(z) : 1.0) : 0.0;  // NaN clears to 0
    // Scales 0..1 to the depth range and rounds: 0.5 in 16 bits gives 32767.5 + 0.5 = 32768.
    // Double is needed because float cannot hold 0xFFFFFFFF, and 1.0 would round up past 32 bits.
    // The result fits the mask only when the depth bits start at bit 0.
    const auto zvalue = static_cast<uint32_t>(zc * static_cast<double>(zmask) + 0.5);
    // Stencil bits are those of a 32-bit z-buffer word outside the depth.
    const uint32_t smask = m_hasZBuffer && m_zbuffer.format.BytesPerPixel() == 4 ? ~zmask : 0;
    // Moves the stencil value to the lowest stencil bit: with depth mask 0x00FFFFFF the shift is
    // 24, and 0x12 becomes 0x12000000. The test for an empty mask also avoids a shift by 32, which
    // is undefined.
    const uint32_t svalue = smask ? (stencil << std::countr_zero(smask)) & smask : 0;
    // The two masks fold depth and stencil into one update, (old & keep) | set. Clearing only
    // 24-bit depth to 1.0 leaves keep = 0xFF000000 and set = 0x00FFFFFF, so the stencil survives.
    uint32_t keep = 0xFFFFFFFF, set = 0;
    if (flags & CLEAR_ZBUFFER) {
        keep &= ~zmask;
        set |= zvalue;
    }
    if (flags & CLEAR_STENCIL) {
        keep &= ~smask;
        set |= svalue;
    }
    // Runs once even when count is 0, for the viewport rectangle.
    for (uint32_t i = 0; i < std::max<uint32_t>(count, 1); ++i) {
        ClearRect r = count ? rects[i] : whole;
        r.x1 = std::max(r.x1, whole.x1);
        r.y1 = std::max(r.y1, whole.y1);
        // The target size is checked again because the surface may have become smaller since the
        // viewport was set.
        r.x2 = std::min({r.x2, whole.x2, m_target.width});
        r.y2 = std::min({r.y2, whole.y2, m_target.height});
        if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
        for (int32_t y = r.y1; y < r.y2; ++y) {
            if (flags & CLEAR_TARGET) FillRow(m_target, y, r.x1, r.x2, pixel);
            if (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) {
                // When no old bit is kept, the row is filled without reading it. On a 16-bit
                // z-buffer keep is 0xFFFF0000 after a depth clear, so only its low half counts.
                const bool replaceAll = m_zbuffer.format.BytesPerPixel() == 2 ? (keep & 0xFFFF) == 0 : keep == 0;
                if (replaceAll) {
                    FillRow(m_zbuffer, y, r.x1, r.x2, set);
                } else {
                    for (int32_t x = r.x1; x < r.x2; ++x)
                        m_zbuffer.SetPixel(x, y, (m_zbuffer.GetPixel(x, y) & keep) | set);
                }
            }
        }
    }
    return kOk;
}

// The flag enforces that BeginScene and EndScene alternate; Draw and Clear do not consult it.
HResult SoftwareDevice::BeginScene() {
    if (m_inScene) return kSceneInScene;
    m_inScene = true;
    return kOk;
}

HResult SoftwareDevice::EndScene() {
    if (!m_inScene) return kSceneNotInScene;
    m_inScene = false;
    return kOk;
}

// The state calls go straight to m_states, and nothing is cached here: Draw passes the set to the
// rasteriser each time, so a change takes effect with the next draw.
HResult SoftwareDevice::SetRenderState(uint32_t state, uint32_t value) { return m_states.SetRender(state, value); }
HResult SoftwareDevice::GetRenderState(uint32_t state, uint32_t* value) { return m_states.GetRender(state, value); }
HResult SoftwareDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    return m_states.SetStage(stage, state, value);
}
HResult SoftwareDevice::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) {
    return m_states.GetStage(stage, state, value);
}
HResult SoftwareDevice::SetTexture(uint32_t stage, const Texture* texture) { return m_states.SetTexture(stage, texture); }
HResult SoftwareDevice::GetTexture(uint32_t stage, const Texture** texture) {
    return m_states.GetTexture(stage, texture);
}
HResult SoftwareDevice::BeginStateBlock() { return m_states.BeginBlock(); }
HResult SoftwareDevice::EndStateBlock(uint32_t* handle) { return m_states.EndBlock(handle); }
HResult SoftwareDevice::ApplyStateBlock(uint32_t handle) { return m_states.ApplyBlock(handle); }
HResult SoftwareDevice::CaptureStateBlock(uint32_t handle) { return m_states.CaptureBlock(handle); }
HResult SoftwareDevice::DeleteStateBlock(uint32_t handle) { return m_states.DeleteBlock(handle); }

// Unpacks vertices into m_vertices, where Draw picks them up by index. Field offsets follow from
// the format: with normal, diffuse and specular present, diffuse lies at 28, specular at 32 and
// the coordinates at 36.
bool SoftwareDevice::Decode(uint32_t fvf, const uint8_t* src, uint32_t count) {
    const uint32_t stride = VertexStride(fvf);
    if (!stride) return false;
    const uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    uint32_t diffuseAt = 16 + ((fvf & FVF_NORMAL) ? 12 : 0);
    uint32_t specularAt = diffuseAt + ((fvf & FVF_DIFFUSE) ? 4 : 0);
    uint32_t texAt = specularAt + ((fvf & FVF_SPECULAR) ? 4 : 0);
    // The coordinate pair each of the two combiner stages reads.
    uint32_t set[2];
    // The low 16 bits name the coordinate set; in Direct3D 7 the upper bits are flags for
    // generated coordinates, which are ignored here.
    for (uint32_t s = 0; s < 2; ++s) set[s] = m_states.Stage(s, TSS_TEXCOORDINDEX) & 0xFFFF;
    // The array only grows, so entries beyond count may be left over from an earlier draw. Draw
    // therefore tests indices against vertexCount, not against the array's size.
    if (m_vertices.size() < count) m_vertices.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = src + static_cast<size_t>(i) * stride;
        RasterVertex& v = m_vertices[i];
        // Copying bytes puts no alignment demand on the caller's vertex data.
        std::memcpy(&v.x, p, 4);
        std::memcpy(&v.y, p + 4, 4);
        std::memcpy(&v.z, p + 8, 4);
        std::memcpy(&v.rhw, p + 12, 4);
        v.diffuse = 0xFFFFFFFF;
        v.specular = 0xFF000000;  // no fog when the vertex carries no specular colour
        if (fvf & FVF_DIFFUSE) std::memcpy(&v.diffuse, p + diffuseAt, 4);
        if (fvf & FVF_SPECULAR) std::memcpy(&v.specular, p + specularAt, 4);
        for (uint32_t s = 0; s < 2; ++s) {
            // A stage naming a set the vertex lacks gets (0, 0); without this write a reused entry
            // would keep the coordinates of an earlier draw.
            if (set[s] < texCount) std::memcpy(v.tex[s], p + texAt + 8 * set[s], 8);
            else v.tex[s][0] = v.tex[s][1] = 0.0f;
        }
    }
    return true;
}

// Shared end of all draw calls; null indices mean the vertices are taken in order. Resolve must
// come before Prepare, which is given the views it refreshes, and the pointers made from
// m_vertices stay valid because nothing resizes it after Decode.
HResult SoftwareDevice::Draw(uint32_t type, uint32_t fvf, const uint8_t* vertices, uint32_t vertexCount,
                             const uint16_t* indices, uint32_t indexCount) {
    if (!Resolve()) return kInvalidCall;
    if (!vertices || (!indices && indexCount)) return kInvalidParams;
    if (type != PT_TRIANGLELIST && type != PT_TRIANGLESTRIP && type != PT_LINESTRIP) return kInvalidParams;
    if (!Decode(fvf, vertices, vertexCount)) return kInvalidParams;
    if (!m_raster.Prepare(m_states, m_target, m_hasZBuffer ? &m_zbuffer : nullptr, m_viewport)) return kInvalidCall;
    const uint32_t count = indices ? indexCount : vertexCount;
    auto at = [&](uint32_t k) -> const RasterVertex* {
        uint32_t i = indices ? indices[k] : k;
        return i < vertexCount ? &m_vertices[i] : nullptr;  // an index out of range drops its primitive
    };
    // Triangle n of a list or strip in drawing order; false when an index is out of range.
    const bool strip = type == PT_TRIANGLESTRIP;
    auto triangle = [&](uint32_t n, const RasterVertex* (&t)[3]) {
        // Triangle 2 reads entries 6, 7, 8 of a list but 2, 3, 4 of a strip.
        const uint32_t k = strip ? n : 3 * n;
        t[0] = at(k);
        t[1] = at(k + 1);
        t[2] = at(k + 2);
        // Every second triangle of a strip is turned round to keep the winding.
        if (strip && (n & 1)) std::swap(t[0], t[1]);
        return t[0] && t[1] && t[2];
    };
    switch (type) {
    case PT_TRIANGLELIST:
    case PT_TRIANGLESTRIP: {
        // Leftover entries are dropped: 7 make two list triangles, while 5 make three in a strip.
        // The test for 3 keeps the unsigned subtraction from wrapping.
        const uint32_t triangles = strip ? (count >= 3 ? count - 2 : 0) : count / 3;
        for (uint32_t n = 0; n < triangles; ++n) {
            const RasterVertex* t[3];
            if (!triangle(n, t)) continue;
            // Two triangles making a screen-aligned rectangle (a sprite) are
            // filled as one.
            const RasterVertex* next[3];
            // Both triangles are consumed only if DrawRectangle accepts them: this step and the
            // loop's own skip the pair. Otherwise just the first is drawn, and the second is tried
            // again as the start of a new pair.
            if (n + 1 < triangles && triangle(n + 1, next) && m_raster.DrawRectangle(t, next)) {
                ++n;
                continue;
            }
            // Flat shading takes vertex n of a strip's triangle n.
            m_raster.DrawTriangle(*t[0], *t[1], *t[2], strip && (n & 1) ? *t[1] : *t[0]);
        }
        break;
    }
    default:
        // Writing k + 1 < count instead of k < count - 1 keeps an empty strip from wrapping. A bad
        // index drops the segments on both sides of it, and the strip goes on after them.
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const RasterVertex *a = at(k), *b = at(k + 1);
            if (a && b) m_raster.DrawLine(*a, *b);
        }
        break;
    }
    return kOk;
}

HResult SoftwareDevice::DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                      uint32_t) {
    return Draw(type, fvf, static_cast<const uint8_t*>(vertices), vertexCount, nullptr, 0);
}

HResult SoftwareDevice::DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                             const uint16_t* indices, uint32_t indexCount, uint32_t) {
    // Null has to be caught here, since Draw would take it as a request to draw without indices.
    if (!indices) return kInvalidParams;
    return Draw(type, fvf, static_cast<const uint8_t*>(vertices), vertexCount, indices, indexCount);
}

HResult SoftwareDevice::DrawPrimitiveVB(uint32_t type, VertexBuffer* vb, uint32_t start, uint32_t count, uint32_t) {
    if (!vb) return kInvalidParams;
    if (vb->IsLocked()) return kVertexBufferLocked;
    if (uint64_t{start} + count > vb->Desc().numVertices) return kInvalidParams;
    return Draw(type, vb->Desc().fvf, vb->Data() + static_cast<size_t>(start) * vb->Stride(), count, nullptr, 0);
}

// Indices count from start, not from the beginning of the buffer: with start 100, index 0 is
// vertex 100. An index of count or more drops its primitive even if the buffer holds that vertex.
HResult SoftwareDevice::DrawIndexedPrimitiveVB(uint32_t type, VertexBuffer* vb, uint32_t start, uint32_t count,
                                               const uint16_t* indices, uint32_t indexCount, uint32_t) {
    if (!vb || !indices) return kInvalidParams;
    if (vb->IsLocked()) return kVertexBufferLocked;
    if (uint64_t{start} + count > vb->Desc().numVertices) return kInvalidParams;
    return Draw(type, vb->Desc().fvf, vb->Data() + static_cast<size_t>(start) * vb->Stride(), count, indices,
                indexCount);
}

// Copies the levels both textures have, each cropped to the smaller size, converting pixels where
// formats differ. A failure at a later level leaves the earlier ones already copied.
HResult SoftwareDevice::Load(const Texture* dst, const Texture* src) {
    if (!dst || !src) return kInvalidParams;
    // The lists are copied because Levels may return a reference to a list it rebuilds on each
    // call, as SurfaceTexture does; with one texture on both sides the second call would change
    // the first result.
    const std::vector<SurfaceView> to = dst->Levels(), from = src->Levels();
    if (to.empty() || from.empty()) return kInvalidParams;
    const size_t levels = std::min(to.size(), from.size());
    for (size_t i = 0; i < levels; ++i) {
        const SurfaceView& d = to[i];
        const SurfaceView& s = from[i];
        if (!d.bits || !s.bits) return kInvalidParams;
        const bool same = d.format == s.format;
        if (d.format.fourCC) {
            // Compressed levels are copied block row by block row.
            if (!same) return kInvalidParams;
            // Blocks are four rows high, so the count rounds up: height 10 gives 3 block rows and
            // height 1 still gives 1.
            const int32_t rows = (std::min(d.height, s.height) + 3) / 4;
            const int32_t bytes = std::min(d.pitch, s.pitch);
            for (int32_t y = 0; y < rows; ++y) std::memmove(d.Row(y), s.Row(y), static_cast<size_t>(bytes));
            continue;
        }
        const int32_t w = std::min(d.width, s.width), h = std::min(d.height, s.height);
        for (int32_t y = 0; y < h; ++y) {
            if (same) {
                std::memmove(d.Row(y), s.Row(y), static_cast<size_t>(w) * d.format.BytesPerPixel());
                continue;
            }
            for (int32_t x = 0; x < w; ++x)
                d.SetPixel(x, y, PackColor(d.format, UnpackColor(s.format, s.GetPixel(x, y))));
        }
    }
    return kOk;
}

// Hands on the pixel word without applying the depth mask, so in formats with stencil bits the
// caller has to separate them.
HResult SoftwareDevice::ReadDepth(int32_t x, int32_t y, uint32_t* raw) {
    if (!raw) return kInvalidParams;
    if (!Resolve() || !m_hasZBuffer || x < 0 || y < 0 || x >= m_zbuffer.width || y >= m_zbuffer.height) return kInvalidParams;
    *raw = m_zbuffer.GetPixel(x, y);
    return kOk;
}

} // namespace platform::d3d
