#pragma once
// The Direct3D device of the game: the DirectDraw driver extended by the
// Direct3D object, the hardware device rendering into the render surface, the
// z-buffer and its depth read-back, the texture and z-buffer formats the
// device offers, the four prepared texture-stage state blocks and the state
// that the renderer and the mesh submission read and write (stage textures,
// constant colour, post-pass switch, screen bounds, statistics). Vertices
// reach it transformed and lit; the transform library does that work.
//
// The mesh submission lives here too (d3d_device_submit.cpp): meshes
// transformed and clipped through the transform pipeline and drawn as
// transformed-lit triangle lists with the stage textures and the bound render
// effect, the stage binding, the two vertex batches and line strips.
//
// Also the vertex buffer wrapper CD3DVertexBuffer.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/aligned_array.h"
#include "gfx/tl_pipeline.h"

#include "gfx/d3d_formats.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/dx_holder.h"
#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_surface_glue.h"
#include "platform/d3d/direct3d.h"

class CTransformLibrary;
class CD3DDevice;
class CTexture;
class CNamedTextureRef;
class CEffectBinding;
struct CBoundingVolume;

class CD3DVertexBuffer : public CDXObject {
public:
    // Creates the buffer through the device's Direct3D object; throws
    // CDXException "Can't create vertex buffer.\n" with the result.
    CD3DVertexBuffer(CD3DDevice* device, const platform::d3d::VertexBufferDesc& desc);
    ~CD3DVertexBuffer() override;

    const platform::d3d::VertexBufferDesc& GetDesc() const { return m_desc; }
    platform::d3d::VertexBuffer* GetBuffer() const { return m_buffer.get(); }
    CD3DDevice* GetDevice() const { return m_device; }

private:
    platform::d3d::VertexBufferDesc m_desc;
    std::unique_ptr<platform::d3d::VertexBuffer> m_buffer;
    CD3DDevice* m_device = nullptr;
};

// The draw statistics the renderer resets every frame.
struct SD3DStatistics {
    uint32_t vertices = 0;
    uint32_t triangles = 0;
    uint32_t calls = 0;
    uint32_t textureChanges = 0;
};

// One vertex of a mesh: which position, normal (also the index into the
// colour arrays) and texture coordinate pair it combines.
struct SMeshVertexRecord {
    uint16_t position;
    uint16_t normal;
    uint16_t texCoord;
};
static_assert(sizeof(SMeshVertexRecord) == 6);

// The arrays of a mesh as DrawMesh takes them.
struct SMeshArrays {
    const SVertexBlock* positions = nullptr;
    int32_t positionBlockCount = 0;
    const SVertexBlock* normals = nullptr;  // not read
    int32_t normalBlockCount = 0;
    uint32_t* diffuse = nullptr;   // one per normal; overwritten with flag kMeshConstantColours
    uint32_t* specular = nullptr;  // one per normal; likewise
    const float* texCoords = nullptr;  // u, v pairs
    int32_t texCoordCount = 0;         // not read
    const SMeshVertexRecord* records = nullptr;
    int32_t recordCount = 0;
    const void* pairs = nullptr;  // not read
    int32_t pairCount = 0;        // not read
    const uint16_t* indices = nullptr;
    int32_t indexCount = 0;
};

// Flags of DrawMesh.
enum : uint32_t {
    kMeshScreenBounds = 1,     // compute the screen bounds
    kMeshMayCross = 2,         // transform with clip codes and clip
    kMeshConstantColours = 4,  // colours from the constant colour and the fog byte
};

class CD3DDevice : public CDXDirectDraw {
public:
    // Wraps the device right after it is created (tests put a call recorder
    // in front of it); null restores the plain device.
    using DeviceWrapper = std::function<std::unique_ptr<platform::d3d::Device>(platform::d3d::Device* inner)>;
    static void SetDeviceWrapper(DeviceWrapper wrapper);

    static constexpr int32_t kStageCount = 8;
    static constexpr int32_t kStateBlockCount = 4;
    // The z-buffer type the renderer enables (D3DZB_TRUE).
    static constexpr uint32_t kZBufferType = 1;

    // The driver part with surfaces the device can render to, then the
    // Direct3D part: device choice, device, texture and z-buffer formats,
    // z-buffer, render target, viewport, state blocks. Any failure is a fatal
    // report with the failure's text.
    CD3DDevice(platform::PresentTarget* window, const platform::DriverGuid* driver, bool fullScreen, int32_t width,
               int32_t height, uint32_t bitDepth, uint32_t refreshRate, uint32_t backBufferCount,
               uint32_t zBufferDepth, uint32_t stencilDepth);
    ~CD3DDevice() override;

    // The device format for a texture file's format code and channel bit
    // counts (a compressed code the device lacks falls back to the
    // uncompressed format of the same layout); false when there is none.
    bool FindTextureFormat(uint32_t formatCode, uint32_t redBits, uint32_t greenBits, uint32_t blueBits,
                           uint32_t alphaBits, platform::PixelFormat* out) const;
    // The format under a key of the texture format table; false when absent.
    bool GetTextureFormat(uint32_t key, platform::PixelFormat* out) const;
    // The depth-buffer value at a pixel of the render surface (the stored
    // word times 2^-32), -1.0 when it cannot be read.
    float ReadDepth(int32_t x, int32_t y);

    platform::d3d::Direct3D* GetDirect3D() const { return m_direct3d.get(); }
    platform::d3d::Device* GetD3DDevice() const { return m_device.get(); }
    CDXDirectDrawSurface* GetZBuffer() const { return m_zbuffer.Get(); }
    CDXDirectDrawSurface* GetDepthReadSurface() const { return m_depthRead.Get(); }
    uint32_t GetZBufferType() const { return m_zbufferType; }
    const platform::d3d::Guid& GetDeviceId() const { return m_deviceId; }
    const platform::PixelFormat& GetZBufferFormat() const { return m_zbufferFormat; }
    const std::vector<platform::d3d::DeviceInfo>& GetDeviceList() const { return m_devices; }
    const std::vector<platform::PixelFormat>& GetZBufferFormats() const { return m_zbufferFormats; }
    const CTextureFormatTable& GetTextureFormats() const { return m_textureFormats; }

    // The transform library the renderer attaches (held with a reference).
    CTransformLibrary* GetTransformLibrary() const;
    void SetTransformLibrary(CTransformLibrary* library);

    // The prepared stage-0 state blocks, process-wide: 1 texture x current
    // colour, 2 texture x vertex colour and alphas multiplied, 3 texture x
    // vertex colour with texture alpha, 4 texture x vertex colour with vertex
    // alpha. Handle of block n (1..4), 0 when not recorded.
    static uint32_t GetStageStateBlock(int32_t block);

    // The surface last bound to each texture stage (no reference held).
    CDXDirectDrawSurface*& StageTexture(int32_t stage) { return m_stageTextures[stage]; }
    uint32_t GetConstantColor() const { return m_constantColor; }
    void SetConstantColor(uint32_t color) { m_constantColor = color; }
    bool IsPostPassOn() const { return m_postPass != 0; }
    void SetPostPass(bool on) { m_postPass = on ? 1 : 0; }
    platform::Rect& ScreenBounds() { return m_screenBounds; }
    SD3DStatistics& Statistics() { return m_statistics; }
    // Stores a Direct3D result as the device's last result.
    void StoreResult(platform::d3d::HResult result) { SetLastResult(static_cast<int32_t>(result)); }

    // ---- Mesh submission ----
    // 2 when the mesh lies wholly outside the view, else 1.
    int DrawMesh(const SMeshArrays& mesh, float uOffset, float vOffset, uint8_t fog, uint32_t flags);
    // DrawMesh drawn in two passes: the base texture, then the overlay blended by its alpha.
    int DrawMeshWithOverlay(CDXDirectDrawSurface* base, CDXDirectDrawSurface* overlay, const SMeshArrays& mesh,
                            float uOffset, float vOffset, uint8_t fog, uint32_t flags);
    // Positions with one texture coordinate pair each, indices into the
    // positions, one colour for all; classified by the box (null: may cross).
    // 2 when outside, else 0.
    int DrawMeshInBox(const SVertexBlock* positions, const float* texCoords, int32_t blockCount,
                      const uint16_t* indices, int32_t indexCount, uint32_t diffuse, uint32_t specular,
                      const CBoundingVolume* box, float depthScale);
    // One draw, or the passes of the bound effect. Answers 1.
    int DrawIndexed(uint32_t type, uint32_t fvf, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                    int32_t indexCount, uint32_t drawFlags);
    int DrawIndexedTwoPass(CDXDirectDrawSurface* base, CDXDirectDrawSurface* overlay, uint32_t type, uint32_t fvf,
                           const void* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                           uint32_t drawFlags);
    // Holds the binding (null: none, and stage 1 off). Answers true.
    bool BindEffect(CEffectBinding* binding);
    CEffectBinding* GetBoundEffect() const { return m_effect; }

    // Stage binding: a change flushes the first batch and counts one texture
    // change; binding what the stage holds does nothing. Answer 1.
    int SetStageSurface(int32_t stage, CDXDirectDrawSurface* surface);
    int SetStageTexture(int32_t stage, CTexture* texture);
    int SetStageTextureRef(int32_t stage, CNamedTextureRef& reference);

    // ---- Batches ----
    void FlushBatch();
    void FlushBatch2();
    // Room for that many vertices in the first batch: none is ever granted,
    // every mesh is drawn at once.
    void* ReserveBatch(int32_t vertexCount);
    void CreateBatches(int32_t bufferCount, int32_t verticesPerBuffer, bool second);

    // ---- Lines ----
    // One untextured, flat-shaded line strip through screen-form points.
    void DrawLineStrip(const SVector4* points, int32_t count, uint32_t colour);
    void DrawLine(const SVector4& first, const SVector4& second, uint32_t colour);

    // The scratch arrays the mesh operations share (vertices and their
    // indices of the last draw, for inspection).
    static const CAlignedArray<CTLVertex>& ScratchVertices();

private:
    struct Batch {
        std::list<CD3DVertexBuffer*> buffers;
        CD3DVertexBuffer* current = nullptr;
        uint8_t* write = nullptr;
        int32_t vertexCount = 0;
        CAlignedArray<uint16_t> indices;
    };
    void Flush(Batch& batch);
    void ResetBatch(Batch& batch, int32_t bufferCount, int32_t verticesPerBuffer, uint32_t fvf);
    // The draw of DrawIndexed without an effect.
    void DrawPlain(uint32_t type, uint32_t fvf, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                   int32_t indexCount, uint32_t drawFlags);
    void BindLayer(int32_t stage, CEffectBinding& binding, size_t layer, bool flagsFirst);
    int SubmitMesh(CDXDirectDrawSurface* base, CDXDirectDrawSurface* overlay, const SMeshArrays& mesh,
                   float uOffset, float vOffset, uint8_t fog, uint32_t flags);
    void SetScreenBounds(const CTLVertex* vertices, const uint8_t* codes, int32_t count);
    void SetScreenBounds(const SVector4* points, int32_t count);

private:
    void Construct(uint32_t bitDepth, uint32_t zBufferDepth, uint32_t stencilDepth);
    void CreateZBuffer(uint32_t zBufferDepth, uint32_t stencilDepth);
    void RecordStateBlocks();

    std::unique_ptr<platform::d3d::Direct3D> m_direct3d;
    std::unique_ptr<platform::d3d::SurfaceRenderTarget> m_renderTarget;
    std::unique_ptr<platform::d3d::Device> m_device;
    TDXHolder<CDXDirectDrawSurface> m_zbuffer;
    TDXHolder<CDXDirectDrawSurface> m_depthRead;
    uint32_t m_zbufferType = 0;
    platform::d3d::Guid m_deviceId{};
    platform::PixelFormat m_zbufferFormat;
    TDXHolder<CTransformLibrary> m_transformLibrary;
    std::vector<platform::d3d::DeviceInfo> m_devices;
    std::vector<platform::PixelFormat> m_zbufferFormats;
    CTextureFormatTable m_textureFormats;
    uint32_t m_stateBlocks[kStateBlockCount] = {};
    CDXDirectDrawSurface* m_stageTextures[kStageCount] = {};
    uint32_t m_constantColor = 0;
    uint32_t m_postPass = 0;
    platform::Rect m_screenBounds;
    SD3DStatistics m_statistics;
    CEffectBinding* m_effect = nullptr;
    Batch m_batches[2];
    // The device as created, when a wrapper stands in front of it.
    std::unique_ptr<platform::d3d::Device> m_innerDevice;
};
