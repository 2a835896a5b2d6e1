/*
 * Checks that the default effects are split into passes that suit the device and that effects can
 * be looked up, described and deleted. Each test builds a software device with chosen
 * capabilities, wraps it in a recorder and lets the effect set create its state blocks there. The
 * results are read in two ways: as stage and pass counts, and by applying a block's handle and
 * asking the device for its state.
 */
#include "gfx/render_effects.h"

#include <gtest/gtest.h>

#include "platform/d3d/d3d_call_recorder.h"
#include "platform/d3d/d3d_software_device.h"
#include "renderer_test_support.h"
#include "support/fatal_trap.h"

namespace {

using namespace platform::d3d;

// A software device reporting the given simultaneous textures and texture
// operations (the software device's own when 0).
struct EffectDevice {
    explicit EffectDevice(uint16_t textures, uint32_t extraOps = 0, uint32_t withoutOps = 0) {
        DeviceDesc caps = SoftwareDeviceCaps();
        caps.maxSimultaneousTextures = textures;
        // Operations are added first and removed second, so one named in both masks ends up
        // missing.
        caps.textureOpCaps = (caps.textureOpCaps | extraOps) & ~withoutOps;
        device.SetCaps(caps);
    }
    SoftwareDevice device;
    // Declared after the device because it is constructed with the device's address.
    CallRecorder recorder{&device};
};

// Direct3D reports texture operation n in capability bit n - 1, hence the subtraction.
constexpr uint32_t kBumpCaps = 1u << (TOP_BUMPENVMAP - 1) | 1u << (TOP_BUMPENVMAPLUMINANCE - 1);

struct Shape {
    int32_t stages, passes;
};

// A missing effect gives -1 for both numbers, which matches no expected shape, so the case fails
// without a null pointer being followed.
Shape ShapeOf(CD3DRenderEffectSet& set, int32_t number) {
    CD3DStateBlock* effect = set.GetDefaultEffect(number);
    if (!effect) return {-1, -1};
    return {effect->GetFirstPassStages(), effect->GetPassCount()};
}

} // namespace

TEST(RenderEffects, DefaultEffectsFitTheDevice) {
    struct Case {
        uint16_t textures;
        uint32_t extra;
        bool singleStage;
        int32_t number;
        Shape expected;
    };
    // The shape is the stages of the first pass, then the number of passes. Effect 5 has three
    // layers: two stages take two of them and leave one extra pass, {2, 2}, while a single stage
    // leaves two, {1, 3}. Effects 0 and 8 use no stage but still have one pass.
    const Case cases[] = {
        {1, 0, false, 1, {1, 2}},           // one texture at a time: the layer is a pass of its own
        {2, 0, false, 1, {2, 1}},           // two: one pass
        {2, 0, true, 1, {1, 2}},            // the single-stage flag
        {2, 0, false, 5, {2, 2}},
        {2, 0, true, 5, {1, 3}},
        {2, 0, false, 6, {1, 3}},           // no bump mapping: the first pass ends before layer 1
        {2, kBumpCaps, false, 6, {2, 2}},
        {2, 0, false, 0, {0, 1}},
        {2, 0, false, 8, {0, 1}},
    };
    for (const Case& c : cases) {
        // Each case gets its own device and set, because the shapes depend on the capabilities in
        // force when the effects are built.
        EffectDevice d(c.textures, c.extra);
        CD3DRenderEffectSet set(&d.recorder, c.singleStage);
        const Shape shape = ShapeOf(set, c.number);
        EXPECT_EQ(shape.stages, c.expected.stages) << "effect " << c.number << " textures " << c.textures;
        EXPECT_EQ(shape.passes, c.expected.passes) << "effect " << c.number << " textures " << c.textures;
    }
}

TEST(RenderEffects, ExtraPassesCarryTheirLayersBlendAndTheFirstPassTurnsTheNextStageOff) {
    EffectDevice d(2);
    CD3DRenderEffectSet set(&d.recorder, false);
    CD3DStateBlock* effect = set.GetDefaultEffect(5);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetPassCount(), 2);
    // Set to values that differ from the expected ones, so what is read back must come from the
    // block of the second pass.
    d.device.SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d.device.SetRenderState(RS_DESTBLEND, BLEND_ZERO);
    ASSERT_EQ(d.device.ApplyStateBlock(effect->GetHandles()[1]), kOk);
    uint32_t src = 0, dest = 0;
    d.device.GetRenderState(RS_SRCBLEND, &src);
    d.device.GetRenderState(RS_DESTBLEND, &dest);
    EXPECT_EQ(src, uint32_t{BLEND_DESTCOLOR});
    EXPECT_EQ(dest, uint32_t{BLEND_SRCCOLOR});

    // Pass 0 of effect 8 only switches stage 0 off; of effect 5 it records layer
    // 1 on stage 1 and switches stage 2 off, never record 0's blend.
    d.device.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    ASSERT_EQ(d.device.ApplyStateBlock(effect->GetHandles()[0]), kOk);
    d.device.GetRenderState(RS_SRCBLEND, &src);
    EXPECT_EQ(src, uint32_t{BLEND_SRCALPHA});
    uint32_t op = 0;
    d.device.GetTextureStageState(1, TSS_COLOROP, &op);
    EXPECT_EQ(op, uint32_t{TOP_ADD});
    d.device.GetTextureStageState(2, TSS_COLOROP, &op);
    EXPECT_EQ(op, uint32_t{TOP_DISABLE});
    ASSERT_EQ(d.device.ApplyStateBlock(set.GetDefaultEffect(8)->GetHandles()[0]), kOk);
    d.device.GetTextureStageState(0, TSS_COLOROP, &op);
    EXPECT_EQ(op, uint32_t{TOP_DISABLE});
}

TEST(RenderEffects, LookupsDescriptionsAndDeletion) {
    EffectDevice d(2);
    CD3DRenderEffectSet set(&d.recorder, false);
    EXPECT_EQ(set.GetEffectCount(), 9u);
    EXPECT_EQ(set.GetDefaultEffect(9), nullptr);
    // Starts with one stage, so an empty result proves that the call cleared it.
    CEffectDescription description{SEffectStage{}};
    EXPECT_TRUE(set.GetDefaultDescription(0, description));
    EXPECT_TRUE(description.empty());
    EXPECT_FALSE(set.GetDefaultDescription(9, description));
    CEffectDescription four;
    EXPECT_TRUE(set.GetDefaultDescription(4, four));
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[1].colorOp, uint32_t{TOP_BLENDTEXTUREALPHA});
    // Number 9 is past the last default, 8: building it reports false and leaves the description
    // empty.
    EXPECT_FALSE(CD3DRenderEffectSet::BuildDefaultEffect(description, 9));
    EXPECT_TRUE(description.empty());

    // Numbers from 9 up are effects, never defaults.
    CD3DStateBlock* extra = set.CreateEffect(four, 12, false);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->GetId(), 12);
    EXPECT_EQ(set.FindEffect(CD3DRenderEffectSet::KeyOf(extra)), extra);
    CEffectDescription copy;
    EXPECT_TRUE(set.GetDescription(CD3DRenderEffectSet::KeyOf(extra), copy));
    EXPECT_EQ(copy, four);
    // Read before the release, as the effect must not be used afterwards. The device refusing this
    // handle then shows that its state block was deleted along with the effect.
    const uint32_t handle = extra->GetHandles()[0];
    set.ReleaseEffect(CD3DRenderEffectSet::KeyOf(extra));
    EXPECT_EQ(set.GetEffectCount(), 9u);
    EXPECT_EQ(d.device.ApplyStateBlock(handle), kInvalidParams);

    // A default effect deleted frees its slot.
    set.DeleteEffect(set.GetDefaultEffect(3));
    EXPECT_EQ(set.GetDefaultEffect(3), nullptr);
    EXPECT_FALSE(set.GetDefaultDescription(3, copy));
}

TEST(RenderEffects, ASecondDefaultOfANumberIsFatal) {
    EffectDevice d(2);
    CD3DRenderEffectSet set(&d.recorder, false);
    CEffectDescription four;
    // The description is valid and comes from the static builder, so the number already taken is
    // the one thing wrong with the call.
    ASSERT_TRUE(CD3DRenderEffectSet::BuildDefaultEffect(four, 4));
    EXPECT_EQ(testing_support::FatalTextOf([&] { set.CreateEffect(four, 4, false); }),
              "Can't register default effect 4\n Already exist");
    // The refused effect must not have been added: the count is still that of the defaults.
    EXPECT_EQ(set.GetEffectCount(), 9u);
}
