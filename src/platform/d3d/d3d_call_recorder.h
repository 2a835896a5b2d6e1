#pragma once
// A device that records every call with its arguments, for tests that check
// call sequences (state changes, passes, texture changes). It forwards each
// call to an inner device when it has one (recorders chain) and answers with
// the inner result; alone it keeps the states itself and answers as the
// software device would, drawing nothing.
#include <array>
#include <vector>

#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_state.h"

namespace platform::d3d {

enum class CallOp : uint8_t {
    GetCaps,
    EnumTextureFormats,
    SetRenderTarget,
    SetViewport,
    GetViewport,
    Clear,
    BeginScene,
    EndScene,
    SetRenderState,
    GetRenderState,
    SetTextureStageState,
    GetTextureStageState,
    SetTexture,
    GetTexture,
    BeginStateBlock,
    EndStateBlock,
    ApplyStateBlock,
    CaptureStateBlock,
    DeleteStateBlock,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveVB,
    DrawIndexedPrimitiveVB,
    Load,
    ReadDepth,
};

// One recorded call. The arguments, by operation:
//   SetRenderTarget: width, height, 1 with a z-buffer (as resolved then); object = the target
//   SetViewport: x, y, width, height
//   Clear: rectangle count, flags, colour, stencil; z = depth
//   SetRenderState / GetRenderState: state, value (value read for Get)
//   SetTextureStageState / GetTextureStageState: stage, state, value
//   SetTexture / GetTexture: stage; object = the texture
//   EndStateBlock / ApplyStateBlock / CaptureStateBlock / DeleteStateBlock: handle
//   DrawPrimitive / DrawIndexedPrimitive: type, format, vertex count, index count, flags; object = vertices
//   DrawPrimitiveVB / DrawIndexedPrimitiveVB: type, start vertex, vertex count, index count, flags;
//     object = the buffer
//   Load: object = the destination; ReadDepth: x, y, raw value
struct Call {
    CallOp op;
    std::array<uint32_t, 5> args{};
    const void* object = nullptr;
    float z = 0.0f;
    HResult result = kOk;
};

class CallRecorder final : public Device {
public:
    explicit CallRecorder(Device* inner = nullptr) : m_inner(inner) {}

    const std::vector<Call>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    size_t Count(CallOp op) const;
    std::vector<Call> Of(CallOp op) const;

    HResult GetCaps(DeviceDesc* desc) override;
    HResult EnumTextureFormats(std::vector<PixelFormat>* formats) override;
    HResult SetRenderTarget(const RenderTarget* target) override;
    HResult SetViewport(const Viewport& viewport) override;
    HResult GetViewport(Viewport* viewport) override;
    HResult Clear(uint32_t count, const ClearRect* rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil) override;
    HResult BeginScene() override;
    HResult EndScene() override;
    HResult SetRenderState(uint32_t state, uint32_t value) override;
    HResult GetRenderState(uint32_t state, uint32_t* value) override;
    HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override;
    HResult SetTexture(uint32_t stage, const Texture* texture) override;
    HResult GetTexture(uint32_t stage, const Texture** texture) override;
    HResult BeginStateBlock() override;
    HResult EndStateBlock(uint32_t* handle) override;
    HResult ApplyStateBlock(uint32_t handle) override;
    HResult CaptureStateBlock(uint32_t handle) override;
    HResult DeleteStateBlock(uint32_t handle) override;
    HResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                          uint32_t flags) override;
    HResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                 const uint16_t* indices, uint32_t indexCount, uint32_t flags) override;
    HResult DrawPrimitiveVB(uint32_t type, VertexBuffer* buffer, uint32_t startVertex, uint32_t vertexCount,
                            uint32_t flags) override;
    HResult DrawIndexedPrimitiveVB(uint32_t type, VertexBuffer* buffer, uint32_t startVertex,
                                   uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                   uint32_t flags) override;
    HResult Load(const Texture* destination, const Texture* source) override;
    HResult ReadDepth(int32_t x, int32_t y, uint32_t* raw) override;

private:
    HResult Add(CallOp op, std::array<uint32_t, 5> args, HResult result, const void* object = nullptr,
                float z = 0.0f);

    Device* m_inner;
    std::vector<Call> m_calls;
    // Used only without an inner device.
    StateSet m_states;
    Viewport m_viewport;
    bool m_inScene = false;
};

} // namespace platform::d3d
