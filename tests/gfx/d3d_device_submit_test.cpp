/*
 * Checks how the device turns meshes, stage bindings and multi-pass effects into driver calls. A
 * test scripts the result of the transform pipeline, or uses the real one, submits a mesh or an
 * indexed list, and then compares the return value, the calls kept by the recorder and the
 * device's statistics. The pipeline answers 0 for a mesh wholly inside, 1 for one that needs
 * clipping and 2 for one outside. DrawMesh answers 1 when it went through with the mesh and 2 when
 * it was outside. Colours and screen bounds are checked as side effects of the draw.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "gfx/d3d_device.h"
#include "gfx/render_effects.h"
#include "gfx/texture_ref.h"
#include "renderer_test_support.h"

namespace {

using gfx_test::DeviceRig;
using namespace platform;
using namespace platform::d3d;

// A mesh of `blocks` position blocks at the given screen points (the rest of
// each block repeats the last), one normal block per position block, one
// texture pair and one record per position, triangles over consecutive records.
struct Mesh {
    // Needs at least one point, because the last one is repeated to fill the block. The triangles
    // run over records t, t + 1 and t + 2, so triangles + 2 must not exceed the number of records.
    explicit Mesh(std::vector<SVector4> points, int32_t triangles = 1) {
        // Rounds up to whole blocks of four: 3 points make 1 block and 9 points make 3.
        const auto blockCount = static_cast<int32_t>((points.size() + 3) / 4);
        blocks.resize(size_t(blockCount));
        for (int32_t i = 0; i < 4 * blockCount; ++i) {
            const SVector4& p = points[size_t(std::min<int32_t>(i, int32_t(points.size()) - 1))];
            SVertexBlock& b = blocks[size_t(i / 4)];
            b.x[i % 4] = p.x;
            b.y[i % 4] = p.y;
            b.z[i % 4] = p.z;
            // The w of the given point is ignored.
            b.w[i % 4] = 1.0f;
        }
        // Four entries more than there are normals. They keep their marker value unless a colour
        // fill runs past its end.
        diffuse.assign(size_t(4 * blockCount + 4), 0x11111111);
        specular.assign(size_t(4 * blockCount + 4), 0x22222222);
        for (int32_t i = 0; i < 4 * blockCount; ++i) {
            // Each position gets its own u (0, 0.25, 0.5 and so on), so a shifted or mixed-up
            // record shows in the result.
            texCoords.push_back(0.25f * float(i));
            texCoords.push_back(1.0f);
            records.push_back({uint16_t(i), uint16_t(i), uint16_t(i)});
        }
        for (int32_t t = 0; t < triangles; ++t)
            for (int k = 0; k < 3; ++k) indices.push_back(uint16_t(t + k));
    }
    // Hands out pointers into this object's vectors without copying. The mesh must outlive the
    // draw, and colours that DrawMesh fills in are written straight into diffuse and specular.
    SMeshArrays Arrays() {
        SMeshArrays a;
        a.positions = blocks.data();
        a.positionBlockCount = int32_t(blocks.size());
        a.normalBlockCount = int32_t(blocks.size());
        a.diffuse = diffuse.data();
        a.specular = specular.data();
        a.texCoords = texCoords.data();
        // Counts pairs, not floats.
        a.texCoordCount = int32_t(texCoords.size() / 2);
        a.records = records.data();
        a.recordCount = int32_t(records.size());
        a.indices = indices.data();
        a.indexCount = int32_t(indices.size());
        return a;
    }
    std::vector<SVertexBlock> blocks;
    std::vector<uint32_t> diffuse, specular;
    std::vector<float> texCoords;
    std::vector<SMeshVertexRecord> records;
    std::vector<uint16_t> indices;
};

std::vector<SVector4> Triangle() {
    return {{10, 10, 0.5f, 1}, {50, 10, 0.5f, 1}, {10, 50, 0.5f, 1}};
}

} // namespace

TEST(D3DDeviceSubmit, AMeshOutsideDrawsNothingAndLeavesItsColours) {
    DeviceRig rig;
    rig.pipeline.meshResult = [] { return 2; };
    Mesh mesh(Triangle());
    for (uint32_t flags : {0u, 2u}) {
        // Constant colours are asked for, yet the arrays must keep their markers: the outside
        // result has to end the draw before the fill.
        EXPECT_EQ(rig.device.DrawMesh(mesh.Arrays(), 0.0f, 0.0f, 0x80, flags | kMeshConstantColours), 2);
        EXPECT_EQ(mesh.diffuse[0], 0x11111111u);
        EXPECT_EQ(mesh.specular[0], 0x22222222u);
    }
    EXPECT_EQ(rig.recorder.Count(CallOp::DrawIndexedPrimitive), 0u);
}

TEST(D3DDeviceSubmit, ConstantColoursFillOneEntryPerNormal) {
    DeviceRig rig;
    rig.pipeline.meshResult = [] { return 0; };
    // Nine points make three blocks, so there are 12 normals to colour although the one triangle
    // uses just three records.
    Mesh mesh({{10, 10, 0.5f, 1}, {50, 10, 0.5f, 1}, {10, 50, 0.5f, 1}, {1, 1, 0.5f, 1}, {2, 2, 0.5f, 1},
               {3, 3, 0.5f, 1}, {4, 4, 0.5f, 1}, {5, 5, 0.5f, 1}, {6, 6, 0.5f, 1}});
    ASSERT_EQ(mesh.blocks.size(), 3u);
    rig.device.SetConstantColor(0xFF405060);
    EXPECT_EQ(rig.device.DrawMesh(mesh.Arrays(), 0.0f, 0.0f, 0x80, kMeshConstantColours), 1);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(mesh.diffuse[i], 0xFF405060u) << i;
        // The fourth argument of DrawMesh, 0x80, ends up in the top byte of the specular colour,
        // with the rest zero.
        EXPECT_EQ(mesh.specular[i], 0x80000000u) << i;
    }
    // Entry 12 is the first one past the normals, so the fill stopped exactly at its end.
    EXPECT_EQ(mesh.diffuse[12], 0x11111111u);
    EXPECT_EQ(mesh.specular[12], 0x22222222u);
    ASSERT_EQ(rig.recorder.Count(CallOp::DrawIndexedPrimitive), 1u);
    const Call draw = rig.recorder.Of(CallOp::DrawIndexedPrimitive)[0];
    EXPECT_EQ(draw.args[0], uint32_t{PT_TRIANGLELIST});
    EXPECT_EQ(draw.args[1], kFvfTLVertex);
    // The draw hands over all 12 vertices with 3 indices. The vertex statistic likewise counts
    // what was submitted, not what the triangle uses.
    EXPECT_EQ(draw.args[2], 12u);
    EXPECT_EQ(draw.args[3], 3u);
    EXPECT_EQ(rig.device.Statistics().triangles, 1u);
    EXPECT_EQ(rig.device.Statistics().vertices, 12u);
}

TEST(D3DDeviceSubmit, TextureOffsetsAndScreenBounds) {
    DeviceRig rig;
    rig.pipeline.meshResult = [] { return 0; };
    // Two points fill one block, with the second repeated in slots 2 and 3, which leaves the
    // bounds unchanged.
    Mesh mesh({{10.4f, 20.6f, 0.5f, 1}, {30.2f, 5.7f, 0.5f, 1}});
    EXPECT_EQ(rig.device.DrawMesh(mesh.Arrays(), 0.5f, -0.0f, 0xFF, kMeshScreenBounds), 1);
    // The edges are rounded to the nearest whole pixel: 10.4 to 10, 5.7 to 6, 30.2 to 30 and 20.6
    // to 21.
    EXPECT_EQ(rig.device.ScreenBounds(), (Rect{10, 6, 30, 21}));
    const CTLVertex* v = CD3DDevice::ScratchVertices().GetData();
    // Record 1 has u = 0.25, and the offset of 0.5 makes it 0.75. The v offset of -0.0 changes
    // nothing.
    EXPECT_FLOAT_EQ(v[1].tu, 0.75f);
    EXPECT_FLOAT_EQ(v[1].tv, 1.0f);
    EXPECT_EQ(v[1].diffuse, 0x11111111u);
    rig.device.DrawMesh(mesh.Arrays(), -0.0f, 0.0f, 0xFF, 0);
    // Read through the same pointer into the shared scratch buffer after a second draw. The value
    // is 0.25 again, so the offset goes into the output and not into the mesh's own coordinates.
    EXPECT_FLOAT_EQ(v[1].tu, 0.25f);

    // Clipped, with every position outside a plane and nothing added: no
    // point counts, the rectangle is empty.
    rig.pipeline.meshResult = [] { return 1; };
    // One code for each of the four positions in the single block.
    rig.pipeline.codes.assign(4, kClipNegX);
    rig.pipeline.passThroughClip = true;
    EXPECT_EQ(rig.device.DrawMesh(mesh.Arrays(), 0.0f, 0.0f, 0xFF, kMeshMayCross | kMeshScreenBounds), 1);
    // With no point counted, all four edges hold INT_MIN. Callers must not take this for a
    // rectangle on the screen.
    EXPECT_EQ(rig.device.ScreenBounds(), (Rect{INT_MIN, INT_MIN, INT_MIN, INT_MIN}));
}

TEST(D3DDeviceSubmit, ClippedMeshesFromTheRealPipeline) {
    DeviceRig rig;
    CTransformLibrary& library = *rig.library;
    // Straight ahead (the view looks along +z): one triangle crossing the
    // right edge, one wholly behind the camera.
    Mesh crossing({{-1, -1, 10, 1}, {40, -1, 10, 1}, {-1, 1, 10, 1}});
    EXPECT_EQ(library.ClassifyBox(nullptr), 1);
    EXPECT_EQ(rig.device.DrawMesh(crossing.Arrays(), 0.0f, 0.0f, 0xFF, kMeshMayCross | kMeshScreenBounds), 1);
    ASSERT_EQ(rig.recorder.Count(CallOp::DrawIndexedPrimitive), 1u);
    const Rect bounds = rig.device.ScreenBounds();
    // The far corner at x = 40, z = 10 lies well beyond the view, so the clipped edge sets the
    // right bound. The corners at x = -1 fall left of the middle column, 160.
    EXPECT_EQ(bounds.right, 320);
    EXPECT_LT(bounds.left, 160);
    Mesh behind({{-1, -1, -10, 1}, {1, -1, -10, 1}, {-1, 1, -10, 1}});
    // A mesh flagged as crossing can still turn out to be wholly outside. It then answers 2, and
    // the draw count stays at the 1 from the mesh before.
    EXPECT_EQ(rig.device.DrawMesh(behind.Arrays(), 0.0f, 0.0f, 0xFF, kMeshMayCross), 2);
    EXPECT_EQ(rig.recorder.Count(CallOp::DrawIndexedPrimitive), 1u);
}

TEST(D3DDeviceSubmit, StageBindingCountsRealChangesOnly) {
    DeviceRig rig;
    CDXDirectDrawSurface surface(&rig.device, 4, 4);
    // The stage is already empty, so binding nothing is no change.
    EXPECT_EQ(rig.device.SetStageSurface(0, nullptr), 1);
    EXPECT_EQ(rig.device.Statistics().textureChanges, 0u);
    rig.device.SetStageSurface(0, &surface);
    rig.device.SetStageSurface(0, &surface);
    // The second binding of the same surface reaches neither the counter nor the driver.
    EXPECT_EQ(rig.device.Statistics().textureChanges, 1u);
    EXPECT_EQ(rig.recorder.Count(CallOp::SetTexture), 1u);
    rig.device.SetStageTexture(0, nullptr);
    // Clearing a filled stage does count, which makes 2. The two references below resolve to
    // nothing on an empty stage, so the number stays there.
    EXPECT_EQ(rig.device.Statistics().textureChanges, 2u);
    EXPECT_EQ(rig.device.StageTexture(0), nullptr);
    CNamedTextureRef unnamed;
    rig.device.SetStageTextureRef(1, unnamed);
    EXPECT_EQ(rig.device.Statistics().textureChanges, 2u);
    // No texture manager: a name finds nothing and leaves the stage empty.
    CNamedTextureRef named("missing");
    rig.device.SetStageTextureRef(1, named);
    EXPECT_EQ(named.Get(), nullptr);
    EXPECT_EQ(rig.device.Statistics().textureChanges, 2u);
}

TEST(D3DDeviceSubmit, AnEffectOfThreePassesDrawsItsLayersAndRestoresTheBlend) {
    DeviceRig rig;
    CD3DRenderEffectSet effects(rig.device.GetD3DDevice(), false);
    CEffectDescription four;
    CD3DRenderEffectSet::BuildDefaultEffect(four, 4);
    four.push_back(four[1]);
    four.push_back(four[1]);
    four[3].srcBlend = BLEND_ONE;
    CD3DStateBlock* effect = effects.CreateEffect(four, 9, false);
    // Four layers, of which the first pass takes two on stages 0 and 1. The remaining two get a
    // pass each, which makes 1 + 2 = 3 passes.
    ASSERT_EQ(effect->GetFirstPassStages(), 2);
    ASSERT_EQ(effect->GetPassCount(), 3);

    auto* binding = new CEffectBinding;
    binding->SetEffect(effect);
    for (uint32_t i = 0; i < 4; ++i) {
        binding->layers.emplace_back();
        // Gives the layers the sets 0, 1, 0x10001 and 1. The odd one at layer 2 makes the order
        // visible in the recorded calls.
        binding->layers.back().texCoordIndex = i == 2 ? 0x10001 : i % 2;
    }
    rig.device.BindEffect(binding);
    // Blend states that the effect has to change for its later passes, so that finding them again
    // after the draw proves they were put back.
    rig.device.GetD3DDevice()->SetRenderState(RS_ALPHABLENDENABLE, 0);
    rig.device.GetD3DDevice()->SetRenderState(RS_SRCBLEND, BLEND_ZERO);
    rig.device.GetD3DDevice()->SetRenderState(RS_DESTBLEND, BLEND_SRCCOLOR);
    // Drops the calls made while setting up, so the counts below belong to the draw alone.
    rig.recorder.ClearCalls();
    const std::vector<SVector4> corners = Triangle();
    CTLVertex vertices[3];
    for (int i = 0; i < 3; ++i) vertices[i] = {corners[size_t(i)].x, corners[size_t(i)].y, 0.5f, 1.0f, ~0u, ~0u, 0, 0};
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_EQ(rig.device.DrawIndexed(PT_TRIANGLELIST, kFvfTLVertex, vertices, 3, indices, 3, 0), 1);

    EXPECT_EQ(rig.recorder.Count(CallOp::DrawIndexedPrimitive), 3u);
    const std::vector<Call> applied = rig.recorder.Of(CallOp::ApplyStateBlock);
    ASSERT_EQ(applied.size(), 3u);
    // Pass p must apply the handle at index p, so the order counts as well as the number.
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(applied[p].args[0], effect->GetHandles()[p]);
    // The coordinate sets: layers 0 and 1 on stages 0 and 1, then layers 2 and 3 on stage 0.
    std::vector<std::array<uint32_t, 2>> indexes;
    bool transformFlags = false;
    for (const Call& c : rig.recorder.Of(CallOp::SetTextureStageState)) {
        if (c.args[1] == TSS_TEXCOORDINDEX) indexes.push_back({c.args[0], c.args[2]});
        // Each such call overwrites the flag, so the last one recorded decides the result.
        if (c.args[1] == TSS_TEXTURETRANSFORMFLAGS) transformFlags = c.args[2] == TTFF_COUNT2;
    }
    const std::vector<std::array<uint32_t, 2>> expected = {{0, 0}, {1, 1}, {0, 0x10001}, {0, 1}};
    EXPECT_EQ(indexes, expected);
    EXPECT_TRUE(transformFlags);
    uint32_t value = 0;
    rig.device.GetD3DDevice()->GetRenderState(RS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    rig.device.GetD3DDevice()->GetRenderState(RS_SRCBLEND, &value);
    EXPECT_EQ(value, uint32_t{BLEND_ZERO});
    rig.device.GetD3DDevice()->GetRenderState(RS_DESTBLEND, &value);
    EXPECT_EQ(value, uint32_t{BLEND_SRCCOLOR});

    rig.device.BindEffect(nullptr);
    rig.recorder.ClearCalls();
    // The same call without a bound effect is a single plain draw.
    rig.device.DrawIndexed(PT_TRIANGLELIST, kFvfTLVertex, vertices, 3, indices, 3, 0);
    EXPECT_EQ(rig.recorder.Count(CallOp::DrawIndexedPrimitive), 1u);
}

TEST(D3DDeviceSubmit, BatchesAreNeverOpenedAndFlushWithoutABufferDoesNothing) {
    DeviceRig rig;
    rig.device.CreateBatches(2, 100, true);
    // No batch is handed out even after CreateBatches, so a caller has to cope with null. The
    // flushes then find nothing to send and leave the call statistic at 0.
    EXPECT_EQ(rig.device.ReserveBatch(10), nullptr);
    rig.device.FlushBatch();
    rig.device.FlushBatch2();
    EXPECT_EQ(rig.recorder.Count(CallOp::DrawIndexedPrimitiveVB), 0u);
    EXPECT_EQ(rig.device.Statistics().calls, 0u);
}
