/*
 * Checks how a track turns stored keys into a pose at a given time. Images are built in memory,
 * loaded into a created track, sampled with SetTime and read back through the getters. Keys sit
 * one time unit apart: the whole part of the time picks the key, the fraction blends towards the
 * next, and the last key holds beyond the end. Rotations, positions and vertex frames have
 * separate counts, and each may be missing.
 */
#include "models/animation_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation_test_support.h"
#include "modelwriter/model_writer.h"

namespace {

using models_test::ExpectNear;

// Key k turns by 20 k degrees about z.
CQuaternion KeyRotation(int k) { return CQuaternion::FromAxisAngle({0, 0, 1}, 0.349066f * float(k)); }

// Five rotation keys, three position keys (k, 0, 0) and no vertex frames.
std::vector<uint8_t> FiveKeys() {
    // There are more rotation keys than position keys, so one time can fall between two rotations
    // and already be past the last position.
    std::vector<CQuaternion> rotations;
    for (int k = 0; k < 5; ++k) rotations.push_back(KeyRotation(k));
    return modelwriter::WriteTrackImage(rotations, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {});
}

} // namespace

TEST(AnimationTrack, KeysAroundTheTime) {
    const std::vector<uint8_t> image = FiveKeys();
    CAnimationTrack track;
    track.Create();
    ASSERT_TRUE(track.Load(image.data(), int32_t(image.size())));
    EXPECT_EQ(track.GetRotationKeyCount(), 5);

    struct Case {
        float t;
        CQuaternion rotation;
        CVector position;
    };
    // At 2.25 the rotation is a quarter of the way from key 2 to key 3, while the positions end at
    // key 2 and stay at (2, 0, 0).
    const Case cases[] = {
        {2.25f, CQuaternion::Slerp(0.25f, KeyRotation(2), KeyRotation(3)), {2, 0, 0}},
        {0.5f, CQuaternion::Slerp(0.5f, KeyRotation(0), KeyRotation(1)), {0.5f, 0, 0}},
        {1.75f, CQuaternion::Slerp(0.75f, KeyRotation(1), KeyRotation(2)), {1.75f, 0, 0}},
        // Past the keys the last one holds.
        {4.5f, KeyRotation(4), {2, 0, 0}},
        {1e30f, KeyRotation(4), {2, 0, 0}},
        {std::numeric_limits<float>::infinity(), KeyRotation(4), {2, 0, 0}},
        // A whole frame or more before the start, or no time at all, has no
        // key before it: frame 0.
        {-3.5f, KeyRotation(0), {0, 0, 0}},
        {std::numeric_limits<float>::quiet_NaN(), KeyRotation(0), {0, 0, 0}},
    };
    // One track serves the whole table, so each SetTime must give its pose regardless of the time
    // before it, even when going back from infinity to -3.5.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        track.SetTime(k.t);
        ExpectNear(track.GetRotation(), k.rotation);
        ExpectNear(track.GetPosition(), k.position);
    }
    // Sampling must work normally again after the NaN: 40 degrees plus a quarter of 20 is 45
    // degrees, or 0.785398 radians.
    track.SetTime(2.25f);
    EXPECT_EQ(track.GetTime(), 2.25f);
    // A quarter of the way from 40 to 60 degrees.
    ExpectNear(track.GetRotation(), CQuaternion::FromAxisAngle({0, 0, 1}, 0.785398f));
}

TEST(AnimationTrack, WithoutKeysTheRestPose) {
    CAnimationTrack track;
    track.Create();
    track.SetTime(3.0f);
    // Compared without tolerance, since with no keys there is nothing to blend and the default
    // values must come back.
    EXPECT_EQ(track.GetRotation(), CQuaternion());
    EXPECT_EQ(track.GetPosition(), CVector());
    EXPECT_EQ(track.GetVertexOffsets().GetSize(), 0);
}

TEST(AnimationTrack, VertexFramesOnly) {
    const std::vector<uint8_t> image =
        modelwriter::WriteTrackImage({}, {}, {{{0, 0, 0}, {1, 1, 1}}, {{2, 0, 0}, {3, 3, 3}}});
    CAnimationTrack track;
    track.Create();
    ASSERT_TRUE(track.Load(image.data(), int32_t(image.size())));
    ASSERT_EQ(track.GetVertexOffsets().GetSize(), 2);
    // Load sizes the offsets but does not sample them: frame 0 would give (1, 1, 1) for this
    // vertex.
    ExpectNear(track.GetVertexOffsets()[1], {0, 0, 0});
    track.SetTime(0.5f);
    // Halfway between the two frames: x goes from 0 to 2 and gives 1, and the second vertex goes
    // from 1 to 3 and gives 2.
    ExpectNear(track.GetVertexOffsets()[0], {1, 0, 0});
    ExpectNear(track.GetVertexOffsets()[1], {2, 2, 2});
    EXPECT_EQ(track.GetRotation(), CQuaternion());
    EXPECT_EQ(track.GetPosition(), CVector());
    track.SetTime(7.0f);
    ExpectNear(track.GetVertexOffsets()[1], {3, 3, 3});

    // Offsets without frames stay as they were.
    const std::vector<uint8_t> countOnly = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_TRUE(track.Load(countOnly.data(), int32_t(countOnly.size())));
    ASSERT_EQ(track.GetVertexOffsets().GetSize(), 2);
    // Before this load vertex 0 stood at (2, 0, 0) from time 7, so the zero below shows that
    // loading cleared it and sampling left it alone.
    track.SetTime(1.0f);
    ExpectNear(track.GetVertexOffsets()[0], {0, 0, 0});
}

TEST(AnimationTrack, AnImageThatDoesNotFitLeavesTheTrack) {
    const std::vector<uint8_t> image = FiveKeys();
    CAnimationTrack track;
    track.Create();
    ASSERT_TRUE(track.Load(image.data(), int32_t(image.size())));
    // One byte short is enough for a refusal, and the counts of the earlier load must survive it.
    EXPECT_FALSE(track.Load(image.data(), int32_t(image.size()) - 1));
    EXPECT_EQ(track.GetRotationKeyCount(), 5);
    EXPECT_EQ(track.GetPositionKeyCount(), 3);

    // Moves the track off its defaults, to time 2 and a turn of 40 degrees, so that the checks
    // after Destroy can see the reset.
    track.SetTime(2.0f);
    track.Destroy();
    EXPECT_EQ(track.GetRotationKeyCount(), 0);
    EXPECT_EQ(track.GetRotation(), CQuaternion());
    EXPECT_EQ(track.GetTime(), 0.0f);
    EXPECT_STREQ(track.GetClassName(), "CAnimationTrack");
    EXPECT_EQ(track.GetClassId(), 34);
}
