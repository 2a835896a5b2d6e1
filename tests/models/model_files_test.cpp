/*
 * Writes model files in memory with the modelwriter helpers and checks what the readers make of
 * them: bone records, track images, name pairs, figure bounds and node animations. Records with
 * several variants are blended by three factors, and the test data is chosen so that a result
 * shows which variant was picked. The readers take a pointer and a size, and the tests shorten
 * that size to see that incomplete data is refused. For bones, name pairs and node animations a
 * refusal must also leave the caller's output as it was.
 */
#include "models/model_files.h"

#include <gtest/gtest.h>

#include "gfx/transform_library.h"
#include "modelwriter/model_writer.h"
#include "models_test_support.h"

using modelwriter::PutFloat;
using modelwriter::PutInt32;
using modelwriter::PutQuaternion;
using modelwriter::PutVector;

namespace {

// Variant k of a record: (k, 10 k, 100 k).
std::vector<CVector> Variants(int count) {
    std::vector<CVector> v;
    for (int k = 0; k < count; ++k) v.emplace_back(float(k), 10.0f * k, 100.0f * k);
    return v;
}

void ExpectVector(const CVector& actual, const CVector& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

} // namespace

// A variant takes 12 bytes, so six make 72 and eight make 96, and the size alone selects the
// blend. Full f3 moves on by 3 variants in the short form and by 4 in the long one; f1 = 0.5 lands
// halfway between variants 0 and 1.
TEST(BoneRecord, SizeChoosesTheBlend) {
    struct Case {
        int variants;
        float f1, f2, f3;
        float expected;  // the variant the factors pick
    };
    const Case cases[] = {
        {6, 0, 0, 0, 0}, {6, 1, 1, 1, 5}, {6, 0, 0, 1, 3}, {6, 1, 1, 0, 2}, {6, 0.5f, 0, 0, 0.5f},
        {8, 0, 0, 0, 0}, {8, 1, 1, 1, 7}, {8, 0, 0, 1, 4}, {8, 1, 1, 0, 3}, {8, 0.5f, 0, 0, 0.5f},
    };
    for (const Case& k : cases) {
        const std::vector<uint8_t> record = modelwriter::WriteBoneRecord(Variants(k.variants));
        CVector offset;
        ASSERT_TRUE(BlendBoneRecord(record.data(), int32_t(record.size()), k.f1, k.f2, k.f3, offset));
        ExpectVector(offset, {k.expected, 10 * k.expected, 100 * k.expected});
    }
}

TEST(BoneRecord, OtherSizesAreRefusedAndLeaveTheOffset) {
    const std::vector<uint8_t> eight = modelwriter::WriteBoneRecord(Variants(8));
    // The sizes next to 72 and 96 show that the match is exact and not a minimum.
    for (int32_t size : {0, 12, 71, 73, 95, 97}) {
        CVector offset(1, 2, 3);
        EXPECT_FALSE(BlendBoneRecord(eight.data(), size, 0, 0, 0, offset)) << size;
        ExpectVector(offset, {1, 2, 3});
    }
    CVector offset;
    // The six-point blend refuses 96 bytes, although BlendBoneRecord accepts that size.
    EXPECT_FALSE(BlendSixPointBone(eight.data(), 96, 0, 0, 0, offset));
    // Read as 72 bytes, the same data is variants 0 to 5, so full factors pick variant 5.
    EXPECT_TRUE(BlendSixPointBone(eight.data(), 72, 1, 1, 1, offset));
    ExpectVector(offset, {5, 50, 500});
}

// Rotations, positions and frames each have a count of their own: here two rotations stand beside
// one position.
TEST(TrackImage, ReadsIndependentCounts) {
    const std::vector<CQuaternion> rotations = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    const std::vector<uint8_t> image =
        modelwriter::WriteTrackImage(rotations, {{1, 2, 3}}, {{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}}});
    STrackImage t;
    ASSERT_TRUE(ReadTrackImage(image.data(), int32_t(image.size()), t));
    EXPECT_EQ(t.rotationCount, 2);
    EXPECT_EQ(t.Rotation(1), CQuaternion(0, 1, 0, 0));
    EXPECT_EQ(t.positionCount, 1);
    ExpectVector(t.Position(0), {1, 2, 3});
    EXPECT_EQ(t.frameCount, 2);
    EXPECT_EQ(t.vertexCount, 3);
    // Frame first, then vertex: frame 1, vertex 2 is the last offset written.
    ExpectVector(t.Offset(1, 2), {6, 0, 0});
    // The size is the number of bytes read, here the whole image.
    EXPECT_EQ(t.size, int32_t(image.size()));
}

// Empty key lists give null pointers, so callers have to check the counts before they ask for a
// key. The vertex frames that follow are still found.
TEST(TrackImage, VertexOnlyTracksHaveNoKeyPointers) {
    const std::vector<uint8_t> image = modelwriter::WriteTrackImage({}, {}, {{{1, 1, 1}}, {{2, 2, 2}}});
    STrackImage t;
    ASSERT_TRUE(ReadTrackImage(image.data(), int32_t(image.size()), t));
    EXPECT_EQ(t.rotationCount, 0);
    EXPECT_EQ(t.rotations, nullptr);
    EXPECT_EQ(t.positionCount, 0);
    EXPECT_EQ(t.positions, nullptr);
    EXPECT_EQ(t.frameCount, 2);
    ExpectVector(t.Offset(1, 0), {2, 2, 2});
}

TEST(TrackImage, RefusesCountsBeyondTheImage) {
    const std::vector<uint8_t> image = modelwriter::WriteTrackImage({{1, 0, 0, 0}}, {{0, 0, 0}}, {{{1, 1, 1}}});
    STrackImage t;
    // Each shorter length must fail, whether the cut falls inside a count or inside the data after
    // it.
    for (size_t cut = 0; cut < image.size(); ++cut)
        EXPECT_FALSE(ReadTrackImage(image.data(), int32_t(cut), t)) << cut;
    // Frames x vertices beyond 32 bits is refused, not wrapped.
    std::vector<uint8_t> huge;
    PutInt32(huge, 0);
    PutInt32(huge, 0);
    // 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits and would look like an empty
    // table that fits.
    PutInt32(huge, 0x10000);
    PutInt32(huge, 0x10000);
    EXPECT_FALSE(ReadTrackImage(huge.data(), int32_t(huge.size()), t));
    std::vector<uint8_t> negative;
    PutInt32(negative, -1);
    EXPECT_FALSE(ReadTrackImage(negative.data(), int32_t(negative.size()), t));
    // Without frames, vertex counts up to a figure's positions cost nothing;
    // more than a figure can have is refused.
    for (int32_t vertices : {kMaxTrackVertices, kMaxTrackVertices + 1, 0x3F003F00}) {
        std::vector<uint8_t> noFrames;
        for (int32_t word : {0, 0, 0, vertices}) PutInt32(noFrames, word);
        // With no frames the product is 0 whatever the vertex count, so a size check cannot catch
        // a large one; the limit has to be tested separately.
        EXPECT_EQ(ReadTrackImage(noFrames.data(), int32_t(noFrames.size()), t), vertices <= kMaxTrackVertices)
            << vertices;
    }
}

TEST(NamePairs, ReadsPairsAndCutsTextsAtAZeroByte) {
    std::vector<uint8_t> data = modelwriter::WriteNamePairs({{"pelvis", ""}, {"torso", "pelvis"}});
    std::vector<SNamePair> pairs;
    ASSERT_TRUE(ReadNamePairs(data.data(), int32_t(data.size()), pairs));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].name, "pelvis");
    EXPECT_EQ(pairs[0].parent, "");
    EXPECT_EQ(pairs[1].parent, "pelvis");

    std::vector<uint8_t> counted;
    PutInt32(counted, 1);
    // The length covers the zero byte and the 'z' after it. The text ends at "ab", but reading
    // goes on after all four bytes, where the parent's length stands.
    PutInt32(counted, 4);
    counted.insert(counted.end(), {'a', 'b', 0, 'z'});
    PutInt32(counted, 0);
    ASSERT_TRUE(ReadNamePairs(counted.data(), int32_t(counted.size()), pairs));
    EXPECT_EQ(pairs[0].name, "ab");
}

TEST(NamePairs, RefusesShortFilesAndKeepsThePairs) {
    const std::vector<uint8_t> data = modelwriter::WriteNamePairs({{"pelvis", ""}, {"torso", "pelvis"}});
    // A marker entry: a reader that cleared or filled the list before it knew the file was
    // complete would lose it.
    std::vector<SNamePair> pairs = {{"kept", ""}};
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_FALSE(ReadNamePairs(data.data(), int32_t(cut), pairs)) << cut;
    std::vector<uint8_t> huge;
    // A huge count with no pairs behind it has to be refused as well.
    PutInt32(huge, 0x7FFFFFFF);
    EXPECT_FALSE(ReadNamePairs(huge.data(), int32_t(huge.size()), pairs));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].name, "kept");
}

// Factors choose among the variants of a figure's bounds. A figure with a single variant gives
// variant 0 even with full factors.
TEST(FigureFileBounds, BlendsTheHeadOfEachForm) {
    struct Case {
        std::vector<uint8_t> data;
        float f1, f2, f3;
        float variant;
    };
    const Case cases[] = {
        {models_test::TaggedQuad(8), 0, 0, 1, 4},
        {models_test::TaggedQuad(8), 1, 1, 1, 7},
        {models_test::TaggedQuad(1), 1, 1, 1, 0},
        {models_test::UntaggedQuad(), 0, 1, 0, 2},
    };
    for (const Case& k : cases) {
        CBoundingVolume volume;
        // Only the head has to be there.
        const int32_t head = k.data[0] == 'F' ? 40 + (k.data[3] == '8' ? 320 : 40) : 248;
        ASSERT_TRUE(ReadFigureBounds(k.data.data(), head, k.f1, k.f2, k.f3, volume));
        EXPECT_EQ(volume.flags, 3u);
        // Variant k is a unit square starting at (k, 10k, 100k), so its centre lies half a unit
        // further in x and y. The box is relative to that centre and is therefore the same for
        // each variant.
        ExpectVector(volume.centre, {k.variant + 0.5f, 10 * k.variant + 0.5f, 100 * k.variant});
        ExpectVector(volume.boxMin, {-0.5f, -0.5f, 0});
        EXPECT_FLOAT_EQ(volume.radius, std::sqrt(0.5f));
        // One byte less than the head is refused, so the length passed above is the exact minimum.
        EXPECT_FALSE(ReadFigureBounds(k.data.data(), head - 1, 0, 0, 0, volume));
    }
}

namespace {

// A node file with at least one entry in every list. Each list is preceded by its count, so a
// reader that skips a field wrongly misreads all that follows.
std::vector<uint8_t> NodeFile() {
    std::vector<uint8_t> d;
    PutQuaternion(d, {0, 0, 1, 0});
    PutVector(d, {1, 2, 3});
    PutInt32(d, 2);
    PutVector(d, {4, 0, 0});
    PutVector(d, {5, 0, 0});
    PutInt32(d, 30);  // frames
    PutInt32(d, 1);   // rotation keys
    PutInt32(d, 0);
    PutInt32(d, 10);
    PutQuaternion(d, {1, 0, 0, 0});
    PutVector(d, {0, 0, 1});
    PutFloat(d, 0.5f);
    PutInt32(d, 1);  // position keys
    PutInt32(d, 0);
    PutInt32(d, 30);
    PutVector(d, {6, 0, 0});
    PutVector(d, {0, 0.1f, 0});
    PutInt32(d, 1);  // vertex changes
    // A vertex change is its start frame, a second number, then the count of its offsets and the
    // offsets themselves.
    PutInt32(d, 3);
    PutInt32(d, 4);
    PutInt32(d, 1);
    PutVector(d, {0, 0, 7});
    return d;
}

} // namespace

// Checks values from the start, middle and end of the file; the last offset, (0, 0, 7), comes out
// right only if the fields before it were read at their proper sizes.
TEST(NodeAnimation, ReadsEveryPart) {
    const std::vector<uint8_t> data = NodeFile();
    SNodeAnimation node;
    ASSERT_TRUE(ReadNodeAnimation(data.data(), int32_t(data.size()), node));
    EXPECT_EQ(node.startRotation, CQuaternion(0, 0, 1, 0));
    ExpectVector(node.startPosition, {1, 2, 3});
    ASSERT_EQ(node.baseOffsets.size(), 2u);
    ExpectVector(node.baseOffsets[1], {5, 0, 0});
    EXPECT_EQ(node.frames, 30);
    ASSERT_EQ(node.rotationKeys.size(), 1u);
    EXPECT_EQ(node.rotationKeys[0].endFrame, 10);
    ExpectVector(node.rotationKeys[0].axis, {0, 0, 1});
    EXPECT_EQ(node.rotationKeys[0].angle, 0.5f);
    ASSERT_EQ(node.positionKeys.size(), 1u);
    ExpectVector(node.positionKeys[0].movement, {0, 0.1f, 0});
    ASSERT_EQ(node.vertexChanges.size(), 1u);
    EXPECT_EQ(node.vertexChanges[0].startFrame, 3);
    ASSERT_EQ(node.vertexChanges[0].offsets.size(), 1u);
    ExpectVector(node.vertexChanges[0].offsets[0], {0, 0, 7});
}

TEST(NodeAnimation, RefusesEveryCutAndKeepsTheNode) {
    const std::vector<uint8_t> data = NodeFile();
    SNodeAnimation node;
    // The file says 30 frames, well before its end. A reader that wrote straight into the node
    // would replace -5 on the later cuts, so the result may be handed over only once everything
    // has been read.
    node.frames = -5;
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_FALSE(ReadNodeAnimation(data.data(), int32_t(cut), node)) << cut;
    EXPECT_EQ(node.frames, -5);
}
