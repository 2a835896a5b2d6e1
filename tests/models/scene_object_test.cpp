#include "models/scene_object.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/memory_stream.h"
#include "models/fake_figure.h"

namespace {

// Keys at frames 0 and 10: position from (0, 0, 0) to (10, 20, 30), a turn of
// 1.0 about z.
CSceneObject TwoKeys() {
    CSceneObject o;
    o.positionKeys = {{0, 0, {0, 0, 0}}, {10, 0, {10, 20, 30}}};
    o.rotationKeys = {{0, 0, 0.0f, {0, 0, 1}}, {10, 0, 1.0f, {0, 0, 1}}};
    o.frameRecords.resize(12);
    return o;
}

TEST(SceneObject, StepsThroughTwoKeys) {
    CSceneObject o = TwoKeys();
    const CQuaternion turn(std::cos(-0.05f), 0.0f, 0.0f, std::sin(-0.05f));
    for (int32_t f = 0; f <= 11; ++f) {
        o.StepKeys(nullptr, f);
        // The whole segment's rate at its first frame, zero from then on.
        const CVector velocity = f == 0 ? CVector(1, 2, 3) : CVector();
        EXPECT_EQ(o.velocity, velocity) << f;
        EXPECT_EQ(o.velocityCopy, velocity) << f;
        if (f <= 10) {
            // The rate set at frame 0 holds up to frame 10, about key 1's axis.
            EXPECT_FLOAT_EQ(o.rotationRate, 0.1f) << f;
            EXPECT_NEAR(o.stepRotation.w, turn.w, 1e-6f) << f;
            EXPECT_NEAR(o.stepRotation.z, turn.z, 1e-6f) << f;
        } else {
            // Past the last key no turn.
            EXPECT_EQ(o.stepRotation, CQuaternion()) << f;
        }
        EXPECT_EQ(o.accumulatedRotation, o.stepRotation) << f;
    }
    EXPECT_EQ(o.positionCursor, 1);
    EXPECT_EQ(o.rotationCursor, 1);
}

TEST(SceneObject, ChildCombinesWithItsParent) {
    CSceneObject parent = TwoKeys();
    parent.StepKeys(nullptr, 0);
    CSceneObject child = TwoKeys();
    child.rotationKeys[1].axis = {1, 0, 0};
    // The child's own frame record 0 turns its axis a quarter about z: x
    // becomes y.
    const float h = std::sqrt(0.5f);
    child.frameRecords[0].rotation = CQuaternion(h, 0.0f, 0.0f, h);
    child.StepKeys(&parent, 0);
    EXPECT_NEAR(child.stepRotation.x, 0.0f, 1e-6f);
    EXPECT_NEAR(child.stepRotation.y, std::sin(-0.05f), 1e-6f);
    EXPECT_EQ(child.accumulatedRotation, CQuaternion::Product(child.stepRotation, parent.accumulatedRotation));

    // Past the child's last key its step is no turn and it carries the
    // parent's rotation.
    child.StepKeys(&parent, 11);
    EXPECT_EQ(child.stepRotation, CQuaternion());
    EXPECT_EQ(child.accumulatedRotation, parent.accumulatedRotation);
}

TEST(SceneObject, ZeroAxisAndMissingRecordsMeanNoTurn) {
    CSceneObject o = TwoKeys();
    o.rotationKeys[1].axis = {0, 0, 0};
    o.frameRecords.clear();
    CSceneObject parent;
    o.StepKeys(&parent, 0);
    EXPECT_EQ(o.rotationRate, 0.0f);
    EXPECT_EQ(o.stepRotation, CQuaternion());
    // No keys at all: no velocity, no turn.
    CSceneObject bare;
    bare.StepKeys(nullptr, 0);
    EXPECT_EQ(bare.velocity, CVector());
    EXPECT_EQ(bare.stepRotation, CQuaternion());
}

TEST(FakeFigure, AnswersItsClassAndNameAndKeepsNoPlacement) {
    CFakeFigure figure;
    figure.name = "arm";
    EXPECT_EQ(figure.Create(), 1);
    EXPECT_EQ(figure.GetClassId(), 71);
    EXPECT_STREQ(figure.GetClassName(), "CFakeFigure");
    EXPECT_STREQ(figure.GetName(), "arm");
    CMemoryStream stream;
    stream.WriteInt32(5);
    figure.WritePlacement(stream);
    EXPECT_EQ(stream.GetSize(), 4);
    stream.Seek(0);
    figure.ReadPlacement(stream);
    EXPECT_EQ(stream.GetPosition(), 0);
}

} // namespace
