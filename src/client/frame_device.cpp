#include "client/frame_device.h"

#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_types.h"

namespace {

using namespace platform::d3d;

constexpr uint32_t kRenderStateOf[IFrameDevice::kStateCount] = {
    RS_ALPHABLENDENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ZWRITEENABLE, RS_ZENABLE,
    RS_SRCBLEND,         RS_DESTBLEND,       RS_CULLMODE, RS_SPECULARENABLE, 0,
};
// Alpha test passes texels at or above the reference.
constexpr uint32_t kCompareGreaterEqual = 7;
constexpr uint32_t kCompareLessEqual = 4;
// The device's prepared stage block of texture times vertex colour.
constexpr int32_t kTextureTimesVertexColour = 2;

CD3DDevice* DeviceOf(CVisualizator* renderer) {
    auto* d3d = dynamic_cast<CD3DVisualizator*>(renderer);
    return d3d ? d3d->GetDevice() : nullptr;
}

} // namespace

void CVisualizatorFrameDevice::ApplyStateBlock(EStateBlock block) {
    CD3DDevice* device = DeviceOf(m_renderer);
    Device* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d) return;
    // Every block draws texture times vertex colour (alphas multiplied), with
    // fog and clockwise culling; whether depth is tested and whether alpha is
    // tested stay as the passes set them. The opaque and ground blocks write
    // depth and blend nothing, the blended block mixes by the source's alpha
    // over what is there.
    if (const uint32_t stages = CD3DDevice::GetStageStateBlock(kTextureTimesVertexColour)) d3d->ApplyStateBlock(stages);
    d3d->SetRenderState(RS_ZFUNC, kCompareLessEqual);
    d3d->SetRenderState(RS_CULLMODE, kCullClockwise);
    d3d->SetRenderState(RS_FOGENABLE, 1);
    d3d->SetRenderState(RS_ALPHAFUNC, kCompareGreaterEqual);
    d3d->SetRenderState(RS_SPECULARENABLE, 0);
    const bool blended = block == kBlendedBlock;
    d3d->SetRenderState(RS_ZWRITEENABLE, blended ? 0 : 1);
    d3d->SetRenderState(RS_ALPHABLENDENABLE, blended ? 1 : 0);
    d3d->SetRenderState(RS_SRCBLEND, kBlendSourceAlpha);
    d3d->SetRenderState(RS_DESTBLEND, kBlendInverseSourceAlpha);
}

void CVisualizatorFrameDevice::SetState(EState state, uint32_t value) {
    CD3DDevice* device = DeviceOf(m_renderer);
    if (!device) return;
    if (state == kPostPass) {
        device->SetPostPass(value != 0);
        return;
    }
    if (Device* d3d = device->GetD3DDevice()) d3d->SetRenderState(kRenderStateOf[state], value);
}

uint32_t CVisualizatorFrameDevice::GetState(EState state) const {
    CD3DDevice* device = DeviceOf(m_renderer);
    if (!device) return 0;
    if (state == kPostPass) return device->IsPostPassOn() ? 1 : 0;
    uint32_t value = 0;
    if (Device* d3d = device->GetD3DDevice()) d3d->GetRenderState(kRenderStateOf[state], &value);
    return value;
}

void CVisualizatorFrameDevice::Flush() {
    if (CD3DDevice* device = DeviceOf(m_renderer)) {
        device->FlushBatch();
        device->FlushBatch2();
    }
}

void CVisualizatorFrameDevice::ClearTexture(int32_t stage) {
    if (m_renderer) m_renderer->SetTexture(stage, nullptr);
}

void CVisualizatorFrameDevice::DrawSelectionMarker(const CVector& point, float size, const CVector& firstAxis,
                                                   const CVector& secondAxis) {
    if (m_renderer) m_renderer->DrawMarker(point, size, firstAxis, secondAxis);
}
