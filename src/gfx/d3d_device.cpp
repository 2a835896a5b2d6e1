/*
 * Sets up and tears down the Direct3D side of the game on top of the DirectDraw base class.
 * Construction is one fixed chain in which each step uses what earlier steps stored in members:
 * device list, device, formats, z-buffer, render target, viewport, state blocks. Failures thrown
 * along the way end in the constructor's fatal report, while others are reported on the spot.
 * State block handles are kept per device and also process-wide, so the destructor has to keep
 * both in step. After setup the code answers format lookups and reads single depth values through
 * a one-pixel copy surface.
 */
#include "gfx/d3d_device.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "gfx/transform_library.h"
#include "platform/render_lock.h"

using namespace platform;
using namespace platform::d3d;

namespace {

// Process-wide handles of the four prepared stage-0 state blocks.
uint32_t g_stageStateBlocks[CD3DDevice::kStateBlockCount] = {};

// Stage 0 colour and alpha settings of each prepared block, in the order
// COLORARG1, COLOROP, COLORARG2, ALPHAARG1, ALPHAOP, ALPHAARG2.
struct StageBlock {
    uint32_t colorArg1, colorOp, colorArg2, alphaArg1, alphaOp, alphaArg2;
};
// Row i becomes block i + 1 of GetStageStateBlock. TOP_SELECTARG1 passes the first argument
// through, so the ALPHAARG2 value beside it has no effect on the result.
constexpr StageBlock kStageBlocks[CD3DDevice::kStateBlockCount] = {
    {TA_TEXTURE, TOP_MODULATE, TA_CURRENT, TA_TEXTURE, TOP_SELECTARG1, TA_CURRENT},
    {TA_TEXTURE, TOP_MODULATE, TA_DIFFUSE, TA_TEXTURE, TOP_MODULATE, TA_DIFFUSE},
    {TA_TEXTURE, TOP_MODULATE, TA_DIFFUSE, TA_TEXTURE, TOP_SELECTARG1, TA_CURRENT},
    {TA_TEXTURE, TOP_MODULATE, TA_DIFFUSE, TA_DIFFUSE, TOP_SELECTARG1, TA_CURRENT},
};

// Maps a 32-bit word onto 0..1, for example 0x80000000 to 0.5.
constexpr float kDepthScale = 2.3283064e-10f;  // 2^-32

// The hook is a function-local static, built on first use, so a wrapper can be set even while
// other static objects are still being initialised. An empty function means that devices are used
// as created.
CD3DDevice::DeviceWrapper& DeviceWrapperHook() {
    static CD3DDevice::DeviceWrapper hook;
    return hook;
}

} // namespace

// ---- CD3DVertexBuffer ----

CD3DVertexBuffer::CD3DVertexBuffer(CD3DDevice* device, const VertexBufferDesc& desc) : m_desc(desc), m_device(device) {
    // A null device, or one without its Direct3D object, takes the same failure path as a refused
    // creation, with kInvalidParams as the result.
    const HResult result = device && device->GetDirect3D() ? device->GetDirect3D()->CreateVertexBuffer(desc, &m_buffer)
                                                           : kInvalidParams;
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't create vertex buffer.\n");
}

CD3DVertexBuffer::~CD3DVertexBuffer() = default;

// ---- CD3DDevice ----

CD3DDevice::CD3DDevice(PresentTarget* window, const DriverGuid* driver, bool fullScreen, int32_t width,
                       int32_t height, uint32_t bitDepth, uint32_t refreshRate, uint32_t backBufferCount,
                       uint32_t zBufferDepth, uint32_t stencilDepth)
    : CDXDirectDraw(window, driver, fullScreen, width, height, bitDepth, refreshRate, backBufferCount, true) {
    // Covers only the constructor body: an exception from the base class initialiser passes by
    // this handler.
    try {
        Construct(bitDepth, zBufferDepth, stencilDepth);
    } catch (const CGameException& e) {
        ReportFatalError("%s", e.GetMessage());
    }
}

// The order of steps is binding: the z-buffer formats are listed by the id of the chosen device,
// CreateZBuffer searches that list, and the state blocks are recorded on the finished device. Each
// result is stored before it is tested, so the last result is already set when an exception
// leaves.
void CD3DDevice::Construct(uint32_t bitDepth, uint32_t zBufferDepth, uint32_t stencilDepth) {
    if (!GetDisplayDevice()) throw CDXException(kFail, "Can't create D3D object.\n");
    m_direct3d = std::make_unique<Direct3D>(*GetDisplayDevice());

    m_devices.clear();
    HResult result = m_direct3d->EnumDevices([this](const std::string& description, const std::string& name,
                                                    const DeviceDesc& desc) {
        return Direct3DDeviceCallback(description, name, desc, &m_devices);
    });
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't enumerate D3D devices.\n");

    // The hardware device without transformation: vertices arrive transformed.
    const int32_t chosen = ChooseHalDevice(m_devices);
    // A negative index means that no listed device fits. The cast to size_t below relies on this
    // test.
    if (chosen < 0) throw CDXException(kFail, "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n");
    // Refers into m_devices, so the list must not change until the GUID has been copied further
    // down.
    const DeviceInfo& device = m_devices[static_cast<size_t>(chosen)];

    // The depth of the real render surface wins over the requested one. The request only stands in
    // when there is no surface, a case that is rejected right after the depth check.
    const uint32_t renderDepth = GetRenderSurface() ? GetRenderSurface()->GetBitDepth() : bitDepth;
    if (!(device.desc.deviceRenderBitDepth & RenderDepthFlag(renderDepth)))
        throw CDXException(0x88760091u, "Can't create HW IDirect3DDevice# interface - unsupported render bit depth.\n");

    if (!GetRenderSurface()) throw CDXException(kFail, "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n");
    // The device receives this target as a raw pointer, so the target has to outlive it. The
    // destructor resets them in that order.
    m_renderTarget = std::make_unique<SurfaceRenderTarget>(GetRenderSurface()->GetSurfacePtr());
    result = m_direct3d->CreateDevice(device.desc.deviceGuid, m_renderTarget.get(), &m_device);
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n");
    // The wrapper gets only a raw pointer, so ownership of the real device moves to m_innerDevice.
    // From here on calls through m_device reach the wrapper.
    if (DeviceWrapperHook()) {
        m_innerDevice = std::move(m_device);
        m_device = DeviceWrapperHook()(m_innerDevice.get());
    }
    m_deviceId = device.desc.deviceGuid;
    // The z-buffer is used whatever the raster capabilities say.
    m_zbufferType = kZBufferType;

    std::vector<PixelFormat> textureFormats;
    result = m_device->EnumTextureFormats(&textureFormats);
    SetLastResult(static_cast<int32_t>(result));
    // Tested ahead of the general failure check so that this one code keeps its own text.
    if (result == kTextureNoSupport) throw CDXException(result, "Choosen HW device have no texture support.\n");
    if (Failed(result)) throw CDXException(result, "Can't enumerate texture formats.\n");
    m_textureFormats.Assign(textureFormats);

    m_zbufferFormats.clear();
    result = m_direct3d->EnumZBufferFormats(m_deviceId, [this](const PixelFormat& format) {
        m_zbufferFormats.push_back(format);
        // Answering 1, the Direct3D value for continuing, collects the whole list before any
        // format is chosen.
        return 1;
    });
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't enumerate z-buffer formats.\n");

    CreateZBuffer(zBufferDepth, stencilDepth);

    // The z-buffer was attached after the device had been created. Setting the target again lets
    // the device take notice of the new attachment.
    result = m_device->SetRenderTarget(m_renderTarget.get());
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) throw CDXException(result, "Can't set render surface as render target for device.\n");

    const Rect& view = GetViewport();
    // The right and bottom edges are exclusive: a view from 0 to 640 gives a width of 640. The
    // depth range is left at the full 0..1.
    Viewport viewport;
    viewport.x = static_cast<uint32_t>(view.left);
    viewport.y = static_cast<uint32_t>(view.top);
    viewport.width = static_cast<uint32_t>(view.right - view.left);
    viewport.height = static_cast<uint32_t>(view.bottom - view.top);
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    result = m_device->SetViewport(viewport);
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) ReportFatalHResult(result, "Can't set viewport.\n");

    for (CDXDirectDrawSurface*& stage : m_stageTextures) stage = nullptr;
    RecordStateBlocks();
    // Opaque black in ARGB order, used by meshes with constant colours until SetConstantColor
    // changes it.
    m_constantColor = 0xFF000000;
}

// Chooses the format from m_zbufferFormats, which must be filled by then, and builds two surfaces
// from one descriptor: the z-buffer, as large as the render surface, and the pixel that ReadDepth
// copies into.
void CD3DDevice::CreateZBuffer(uint32_t zBufferDepth, uint32_t stencilDepth) {
    CDXDirectDrawSurface* render = GetRenderSurface();
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.caps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    if (render) {
        desc.width = render->GetWidth();
        desc.height = render->GetHeight();
    }
    const uint32_t requestFlags = DDPF_ZBUFFER | (stencilDepth ? DDPF_STENCILBUFFER : 0);
    // First a format as deep as the render surface, then the one asked for.
    const uint32_t renderDepth = render ? render->GetBitDepth() : 0;
    // With a 32-bit render surface and a request for 16 bits, 32 is tried first and 16 only after
    // that fails. The stencil depth stays the same in both searches.
    const PixelFormat* match = MatchZBufferFormat(m_zbufferFormats, requestFlags, renderDepth, stencilDepth);
    if (!match) {
        TraceWarning("Can't find render-compartible z-buffer format %d:%d\n", static_cast<int>(renderDepth),
                     static_cast<int>(stencilDepth));
        match = MatchZBufferFormat(m_zbufferFormats, requestFlags, zBufferDepth, stencilDepth);
    }
    if (!match)
        throw CDXException("Can't find acceptable z-buffer format %d:%d.\n", static_cast<int>(zBufferDepth),
                           static_cast<int>(stencilDepth));
    // Copied by value, as match points into the format list.
    m_zbufferFormat = *match;
    desc.format = *match;

    m_zbuffer.Reset(new CDXDirectDrawSurface(this, desc));
    if (render) {
        const uint32_t result = render->GetSurface()->AddAttachedSurface(m_zbuffer->GetSurfacePtr());
        SetLastResult(static_cast<int32_t>(result));
        if (Failed(result)) throw CDXException(result, "pDXSRender->AddAttachedSurface.\n");
    }
    // Only the size changes, so the one-pixel surface has the same format as the z-buffer and the
    // blit in ReadDepth needs no conversion.
    desc.width = 1;
    desc.height = 1;
    m_depthRead.Reset(new CDXDirectDrawSurface(this, desc));
}

// Between begin and end Direct3D records the stage calls into the block instead of applying them,
// so this leaves the current stage 0 settings alone.
void CD3DDevice::RecordStateBlocks() {
    for (int32_t i = 0; i < kStateBlockCount; ++i) {
        HResult result = m_device->BeginStateBlock();
        SetLastResult(static_cast<int32_t>(result));
        if (Failed(result)) ReportFatalHResult(result, "Can't begin state block.\n");
        const StageBlock& b = kStageBlocks[i];
        m_device->SetTextureStageState(0, TSS_COLORARG1, b.colorArg1);
        m_device->SetTextureStageState(0, TSS_COLOROP, b.colorOp);
        m_device->SetTextureStageState(0, TSS_COLORARG2, b.colorArg2);
        m_device->SetTextureStageState(0, TSS_ALPHAARG1, b.alphaArg1);
        m_device->SetTextureStageState(0, TSS_ALPHAOP, b.alphaOp);
        m_device->SetTextureStageState(0, TSS_ALPHAARG2, b.alphaArg2);
        result = m_device->EndStateBlock(&m_stateBlocks[i]);
        SetLastResult(static_cast<int32_t>(result));
        if (Failed(result)) ReportFatalHResult(result, "Can't end state block.\n");
        // A device created later overwrites these handles, so the static lookup answers with the
        // newest device's blocks.
        g_stageStateBlocks[i] = m_stateBlocks[i];
    }
}

void CD3DDevice::SetDeviceWrapper(DeviceWrapper wrapper) { DeviceWrapperHook() = std::move(wrapper); }

// The effect goes first because unbinding it still sets stage states on the device. Buffers, state
// blocks and surfaces follow while the device exists, and the Direct3D object goes last.
CD3DDevice::~CD3DDevice() {
    BindEffect(nullptr);
    // A buffer count of 0 releases the listed buffers and creates no new ones.
    for (Batch& batch : m_batches) ResetBatch(batch, 0, 0, 0);
    if (m_device) {
        // This device's blocks; the process-wide handles go with them unless
        // a later device has replaced them.
        for (int32_t i = 0; i < kStateBlockCount; ++i) {
            const uint32_t handle = m_stateBlocks[i];
            // Zero marks a block that was never recorded, as after a construction that stopped
            // early.
            if (!handle) continue;
            const HResult result = m_device->DeleteStateBlock(handle);
            SetLastResult(static_cast<int32_t>(result));
            if (Failed(result)) ReportFatalHResult(result, "Can't delete state block %d.\n", static_cast<int>(handle));
            if (g_stageStateBlocks[i] == handle) g_stageStateBlocks[i] = 0;
            m_stateBlocks[i] = 0;
        }
    }
    m_depthRead.Reset();
    m_zbuffer.Reset();
    m_transformLibrary.Reset();
    m_device.reset();
    // Must follow m_device: a wrapper there holds a raw pointer to this inner device.
    m_innerDevice.reset();
    m_renderTarget.reset();
    m_direct3d.reset();
}

uint32_t CD3DDevice::GetStageStateBlock(int32_t block) {
    // Block 4 reads index 3, while 0, 5 or a negative number answers 0, the same as a block not
    // recorded.
    return block >= 1 && block <= kStateBlockCount ? g_stageStateBlocks[block - 1] : 0;
}

CTransformLibrary* CD3DDevice::GetTransformLibrary() const { return m_transformLibrary.Get(); }

void CD3DDevice::SetTransformLibrary(CTransformLibrary* library) { m_transformLibrary.Reset(library); }

bool CD3DDevice::FindTextureFormat(uint32_t formatCode, uint32_t redBits, uint32_t greenBits, uint32_t blueBits,
                                   uint32_t alphaBits, PixelFormat* out) const {
    const PixelFormat* format = m_textureFormats.FindForPicture(formatCode, redBits, greenBits, blueBits, alphaBits);
    if (!format) return false;
    // The caller may pass null to ask only whether a format exists. On failure the output is left
    // untouched.
    if (out) *out = *format;
    return true;
}

bool CD3DDevice::GetTextureFormat(uint32_t key, PixelFormat* out) const {
    const PixelFormat* format = m_textureFormats.Find(key);
    if (!format) return false;
    if (out) *out = *format;
    return true;
}

// Copies one pixel out of the z-buffer and locks the copy, not the z-buffer itself. Scaled words
// are never negative, so -1.0 cannot be mistaken for a depth.
float CD3DDevice::ReadDepth(int32_t x, int32_t y) {
    if (!m_zbuffer || !m_depthRead) return -1.0f;
    // Right and bottom are exclusive: pixel (10, 20) becomes the rectangle 10, 20, 11, 21.
    const Rect source{x, y, x + 1, y + 1};
    uint32_t result;
    // The render lock is taken anew for each attempt, which lets other threads in while the blit
    // is still busy.
    do {
        RenderLockGuard lock;
        result = m_depthRead->GetSurface()->Blt(nullptr, m_zbuffer->GetSurface(), &source, DDBLT_WAIT, nullptr);
        SetLastResult(static_cast<int32_t>(result));
    } while (result == DDERR_WASSTILLDRAWING);
    if (Failed(result)) return -1.0f;

    float depth = -1.0f;
    {
        RenderLockGuard lock;
        SurfaceView view;
        result = m_depthRead->GetSurface()->Lock(nullptr, &view, DDLOCK_WAIT | DDLOCK_READONLY | DDLOCK_NOSYSLOCK);
        SetLastResult(static_cast<int32_t>(result));
        if (Failed(result)) ReportFatalHResult(result, "Can't lock surface.\n");
        const uint32_t bits = ZBufferBitDepth(m_depthRead->GetSurface()->Format());
        // With another bit depth the value stays at -1.0, but the surface is still unlocked below.
        if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
            // The word at the pixel; bytes past a narrower pixel count as 0.
            uint8_t word[4] = {};
            // Copying bytes avoids reading past a narrow pixel: the two bytes 0x34 0x12 give
            // 0x1234. The top byte is widened to unsigned before its shift, which would otherwise
            // reach the sign bit of an int.
            std::memcpy(word, view.bits, std::min<size_t>(4, view.format.BytesPerPixel()));
            const uint32_t raw = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
            depth = static_cast<float>(raw) * kDepthScale;
        }
    }
    result = m_depthRead->GetSurface()->Unlock();
    SetLastResult(static_cast<int32_t>(result));
    if (Failed(result)) ReportFatalHResult(result, "Can't unlock surface.\n");
    return depth;
}
