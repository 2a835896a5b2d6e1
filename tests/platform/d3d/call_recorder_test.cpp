/*
 * Checks a device wrapper that logs each call with its arguments and passes it on to an inner
 * device when it has one. The first test draws through a software device and reads both pixel and
 * log, the second runs the recorder with no inner device, and the third puts one recorder behind
 * another.
 */
#include "platform/d3d/d3d_call_recorder.h"

#include <gtest/gtest.h>

#include "d3d_test_support.h"
#include "platform/d3d/d3d_software_device.h"

using namespace platform;
using namespace platform::d3d;
using d3d_test::Image;
using d3d_test::V;

TEST(CallRecorder, RecordsCallsWithArgumentsAndDrawsThroughInnerDevice) {
    Image target(8, 8, formats::kRGB565);
    SoftwareDevice dev;
    CallRecorder rec(&dev);
    ViewRenderTarget rt(target.view);
    ASSERT_EQ(rec.SetRenderTarget(&rt), kOk);
    rec.SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    rec.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d3d::Texture tex;
    rec.SetTexture(1, &tex);
    TLVertex v[3] = {V(0, 0, 0.5f, 0xFFFF0000), V(8, 0, 0.5f, 0xFFFF0000), V(0, 8, 0.5f, 0xFFFF0000)};
    const uint16_t idx[3] = {0, 1, 2};
    ASSERT_EQ(rec.DrawIndexedPrimitive(PT_TRIANGLELIST, kFvfTLVertex, v, 3, idx, 3, 0), kOk);
    // Opaque red 0xFFFF0000 in RGB565 has its five red bits set, 31 << 11 = 0xF800.
    EXPECT_EQ(target.At(1, 1), 0xF800u);  // the inner device drew

    // Render target, stage state, render state, texture and draw make five, so index 1 is the
    // stage state.
    ASSERT_EQ(rec.Calls().size(), 5u);
    const Call& ts = rec.Calls()[1];
    EXPECT_EQ(ts.op, CallOp::SetTextureStageState);
    EXPECT_EQ(ts.args[0], 0u);
    EXPECT_EQ(ts.args[1], static_cast<uint32_t>(TSS_COLOROP));
    EXPECT_EQ(ts.args[2], static_cast<uint32_t>(TOP_DISABLE));
    EXPECT_EQ(rec.Of(CallOp::SetRenderState)[0].args[1], static_cast<uint32_t>(BLEND_SRCALPHA));
    EXPECT_EQ(rec.Of(CallOp::SetTexture)[0].object, &tex);
    const Call draw = rec.Of(CallOp::DrawIndexedPrimitive)[0];
    EXPECT_EQ(draw.args[0], static_cast<uint32_t>(PT_TRIANGLELIST));
    EXPECT_EQ(draw.args[1], kFvfTLVertex);
    EXPECT_EQ(draw.args[2], 3u);
    EXPECT_EQ(draw.args[3], 3u);
    rec.ClearCalls();
    EXPECT_TRUE(rec.Calls().empty());
}

TEST(CallRecorder, StandsAloneWithStatesBlocksAndSceneErrors) {
    CallRecorder rec;
    EXPECT_EQ(rec.EndScene(), kSceneNotInScene);
    EXPECT_EQ(rec.BeginScene(), kOk);
    EXPECT_EQ(rec.BeginScene(), kSceneInScene);
    uint32_t handle = 0, value = 0;
    rec.BeginStateBlock();
    rec.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    rec.EndStateBlock(&handle);
    // Overwrites the stage state after the block was recorded, so reading TOP_MODULATE back proves
    // that ApplyStateBlock restored it.
    rec.SetTextureStageState(0, TSS_COLOROP, TOP_ADD);
    rec.ApplyStateBlock(handle);
    rec.GetTextureStageState(0, TSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(TOP_MODULATE));
    EXPECT_EQ(rec.Of(CallOp::EndStateBlock)[0].args[0], handle);
    // The log of a getter also holds the value it returned.
    EXPECT_EQ(rec.Of(CallOp::GetTextureStageState)[0].args[2], static_cast<uint32_t>(TOP_MODULATE));
    DeviceDesc caps;
    EXPECT_EQ(rec.GetCaps(&caps), kOk);
    EXPECT_EQ(caps.maxSimultaneousTextures, 2);
    // The refused second BeginScene is logged too.
    EXPECT_EQ(rec.Count(CallOp::BeginScene), 2u);
}

TEST(CallRecorder, ChainsAndCountsTextureChanges) {
    CallRecorder inner;
    CallRecorder outer(&inner);
    d3d::Texture a, b;
    // The repeated &a must be logged and forwarded as well: repeats are not filtered out.
    const d3d::Texture* sequence[] = {&a, &a, &b, nullptr};
    for (const d3d::Texture* t : sequence) outer.SetTexture(0, t);
    EXPECT_EQ(outer.Count(CallOp::SetTexture), 4u);
    EXPECT_EQ(inner.Count(CallOp::SetTexture), 4u);
    // Starts non-null, so the null below must have been written by GetTexture.
    const d3d::Texture* bound = &a;
    outer.GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(inner.Of(CallOp::SetTexture)[2].object, &b);
}
