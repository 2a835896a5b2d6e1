/*
 * Logs device calls and answers them from one of two sources. With an inner device each call goes
 * there and its result is passed on; without one, state calls go to m_states, the viewport and
 * scene flag are kept here, and draws simply succeed. Each device method gets its result first and
 * then ends in Add, so failed calls are logged too, and in a chain of recorders the inner one logs
 * before the outer. Count and Of read the log back by operation.
 */
#include "platform/d3d/d3d_call_recorder.h"

#include "platform/d3d/d3d_software_device.h"

namespace platform::d3d {

size_t CallRecorder::Count(CallOp op) const {
    size_t n = 0;
    for (const auto& c : m_calls) n += c.op == op;
    return n;
}

std::vector<Call> CallRecorder::Of(CallOp op) const {
    std::vector<Call> out;
    for (const auto& c : m_calls)
        if (c.op == op) out.push_back(c);
    return out;
}

// Returns the result it was given, so that callers can log and answer in one statement. The object
// pointer is stored as an identity only: nothing is copied from it or kept alive, so it may dangle
// by the time the log is read.
HResult CallRecorder::Add(CallOp op, std::array<uint32_t, 5> args, HResult result, const void* object, float z) {
    m_calls.push_back({op, args, object, z, result});
    return result;
}

HResult CallRecorder::GetCaps(DeviceDesc* desc) {
    // Without an inner device the comma expression fills the description and yields kOk; a null
    // pointer yields kInvalidParams.
    HResult r = m_inner ? m_inner->GetCaps(desc) : (desc ? (*desc = SoftwareDeviceCaps(), kOk) : kInvalidParams);
    return Add(CallOp::GetCaps, {}, r);
}

HResult CallRecorder::EnumTextureFormats(std::vector<PixelFormat>* list) {
    HResult r;
    if (m_inner) r = m_inner->EnumTextureFormats(list);
    else r = SoftwareDevice().EnumTextureFormats(list);
    return Add(CallOp::EnumTextureFormats, {}, r);
}

HResult CallRecorder::SetRenderTarget(const RenderTarget* target) {
    SurfaceView color, depth;
    bool hasDepth = false;
    // Resolved here even when an inner device exists, because the log needs the size and z-buffer
    // flag as they are at this moment; a target whose memory moves may resolve differently later.
    // A null target skips the call.
    const bool resolved = target && target->Resolve(&color, &depth, &hasDepth);
    HResult r = kOk;
    if (m_inner) r = m_inner->SetRenderTarget(target);
    else if (!resolved) r = kInvalidParams;
    else m_viewport = {0, 0, static_cast<uint32_t>(color.width), static_cast<uint32_t>(color.height), 0.0f, 1.0f};
    return Add(CallOp::SetRenderTarget,
               {static_cast<uint32_t>(color.width), static_cast<uint32_t>(color.height), hasDepth}, r, target);
}

HResult CallRecorder::SetViewport(const Viewport& vp) {
    HResult r = kOk;
    if (m_inner) r = m_inner->SetViewport(vp);
    else m_viewport = vp;
    // Only the rectangle is logged; the depth range is not among the arguments.
    return Add(CallOp::SetViewport, {vp.x, vp.y, vp.width, vp.height}, r);
}

HResult CallRecorder::GetViewport(Viewport* vp) {
    HResult r = m_inner ? m_inner->GetViewport(vp) : (vp ? (*vp = m_viewport, kOk) : kInvalidParams);
    return Add(CallOp::GetViewport, {}, r);
}

HResult CallRecorder::Clear(uint32_t count, const ClearRect* rects, uint32_t flags, uint32_t color, float z,
                            uint32_t stencil) {
    HResult r = m_inner ? m_inner->Clear(count, rects, flags, color, z, stencil) : kOk;
    // The rectangles are logged by address and count, not by content.
    return Add(CallOp::Clear, {count, flags, color, stencil}, r, rects, z);
}

HResult CallRecorder::BeginScene() {
    HResult r;
    if (m_inner) {
        r = m_inner->BeginScene();
    } else {
        // A second begin answers kSceneInScene but leaves the scene open, so one EndScene still
        // closes it.
        r = m_inScene ? kSceneInScene : kOk;
        m_inScene = true;
    }
    return Add(CallOp::BeginScene, {}, r);
}

HResult CallRecorder::EndScene() {
    HResult r;
    if (m_inner) {
        r = m_inner->EndScene();
    } else {
        // An end without a begin answers kSceneNotInScene and changes nothing.
        r = m_inScene ? kOk : kSceneNotInScene;
        m_inScene = false;
    }
    return Add(CallOp::EndScene, {}, r);
}

HResult CallRecorder::SetRenderState(uint32_t state, uint32_t value) {
    // Either the inner device or m_states sees the call, never both, so m_states says nothing
    // about the states while an inner device is set.
    HResult r = m_inner ? m_inner->SetRenderState(state, value) : m_states.SetRender(state, value);
    return Add(CallOp::SetRenderState, {state, value}, r);
}

HResult CallRecorder::GetRenderState(uint32_t state, uint32_t* value) {
    HResult r = m_inner ? m_inner->GetRenderState(state, value) : m_states.GetRender(state, value);
    // The value is read back only after success, since a failed call may have left it unset. A
    // logged 0 is therefore ambiguous until the result is checked.
    return Add(CallOp::GetRenderState, {state, value && r == kOk ? *value : 0}, r);
}

HResult CallRecorder::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    HResult r = m_inner ? m_inner->SetTextureStageState(stage, state, value) : m_states.SetStage(stage, state, value);
    return Add(CallOp::SetTextureStageState, {stage, state, value}, r);
}

HResult CallRecorder::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) {
    HResult r = m_inner ? m_inner->GetTextureStageState(stage, state, value) : m_states.GetStage(stage, state, value);
    return Add(CallOp::GetTextureStageState, {stage, state, value && r == kOk ? *value : 0}, r);
}

HResult CallRecorder::SetTexture(uint32_t stage, const Texture* texture) {
    HResult r = m_inner ? m_inner->SetTexture(stage, texture) : m_states.SetTexture(stage, texture);
    return Add(CallOp::SetTexture, {stage}, r, texture);
}

HResult CallRecorder::GetTexture(uint32_t stage, const Texture** texture) {
    HResult r = m_inner ? m_inner->GetTexture(stage, texture) : m_states.GetTexture(stage, texture);
    return Add(CallOp::GetTexture, {stage}, r, texture && r == kOk ? *texture : nullptr);
}

HResult CallRecorder::BeginStateBlock() {
    // State calls made while a block is open are still logged one by one, though they go into the
    // block instead of taking effect.
    HResult r = m_inner ? m_inner->BeginStateBlock() : m_states.BeginBlock();
    return Add(CallOp::BeginStateBlock, {}, r);
}

HResult CallRecorder::EndStateBlock(uint32_t* handle) {
    HResult r = m_inner ? m_inner->EndStateBlock(handle) : m_states.EndBlock(handle);
    return Add(CallOp::EndStateBlock, {handle && r == kOk ? *handle : 0}, r);
}

HResult CallRecorder::ApplyStateBlock(uint32_t handle) {
    HResult r = m_inner ? m_inner->ApplyStateBlock(handle) : m_states.ApplyBlock(handle);
    return Add(CallOp::ApplyStateBlock, {handle}, r);
}

HResult CallRecorder::CaptureStateBlock(uint32_t handle) {
    HResult r = m_inner ? m_inner->CaptureStateBlock(handle) : m_states.CaptureBlock(handle);
    return Add(CallOp::CaptureStateBlock, {handle}, r);
}

HResult CallRecorder::DeleteStateBlock(uint32_t handle) {
    HResult r = m_inner ? m_inner->DeleteStateBlock(handle) : m_states.DeleteBlock(handle);
    return Add(CallOp::DeleteStateBlock, {handle}, r);
}

HResult CallRecorder::DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                    uint32_t flags) {
    HResult r = m_inner ? m_inner->DrawPrimitive(type, fvf, vertices, vertexCount, flags) : kOk;
    // The fourth argument is 0 where an indexed draw has its index count, which keeps the flags at
    // position 4 for all four draw calls.
    return Add(CallOp::DrawPrimitive, {type, fvf, vertexCount, 0, flags}, r, vertices);
}

HResult CallRecorder::DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                           const uint16_t* indices, uint32_t indexCount, uint32_t flags) {
    HResult r = m_inner ? m_inner->DrawIndexedPrimitive(type, fvf, vertices, vertexCount, indices, indexCount, flags)
                        : kOk;
    // Only the index count is logged, not the index pointer.
    return Add(CallOp::DrawIndexedPrimitive, {type, fvf, vertexCount, indexCount, flags}, r, vertices);
}

HResult CallRecorder::DrawPrimitiveVB(uint32_t type, VertexBuffer* vb, uint32_t start, uint32_t count,
                                      uint32_t flags) {
    HResult r = m_inner ? m_inner->DrawPrimitiveVB(type, vb, start, count, flags) : kOk;
    // Here the second argument is the start vertex, not the vertex format as in DrawPrimitive.
    return Add(CallOp::DrawPrimitiveVB, {type, start, count, 0, flags}, r, vb);
}

HResult CallRecorder::DrawIndexedPrimitiveVB(uint32_t type, VertexBuffer* vb, uint32_t start, uint32_t count,
                                             const uint16_t* indices, uint32_t indexCount, uint32_t flags) {
    HResult r = m_inner ? m_inner->DrawIndexedPrimitiveVB(type, vb, start, count, indices, indexCount, flags) : kOk;
    return Add(CallOp::DrawIndexedPrimitiveVB, {type, start, count, indexCount, flags}, r, vb);
}

HResult CallRecorder::Load(const Texture* destination, const Texture* source) {
    HResult r = m_inner ? m_inner->Load(destination, source) : kOk;
    // The source texture is passed on but not logged.
    return Add(CallOp::Load, {}, r, destination);
}

HResult CallRecorder::ReadDepth(int32_t x, int32_t y, uint32_t* raw) {
    // Nothing is drawn without an inner device, so there is no depth to answer and the call fails.
    HResult r = m_inner ? m_inner->ReadDepth(x, y, raw) : kInvalidCall;
    return Add(CallOp::ReadDepth,
               {static_cast<uint32_t>(x), static_cast<uint32_t>(y), raw && r == kOk ? *raw : 0}, r);
}

} // namespace platform::d3d
