/*
 * Checks the reduction of many scale vectors to a few representatives. Vectors are packed into
 * integer keys on a grid of 1/127, equal keys merge into one weighted point, and each level of
 * cuts doubles the possible clusters, so L levels give at most 2^L means. NearestVector then maps
 * a scale to one of these representatives.
 */
#include "world/scale_quantizer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<CVector> Quantize(const std::vector<CVector>& vectors, int levels) {
    std::vector<CVector> out;
    QuantizeVectors(vectors, levels, out);
    return out;
}

void ExpectVector(const CVector& actual, const CVector& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

} // namespace

TEST(ScaleQuantizer, KeysTruncateToStepsOf1Over127) {
    struct Case {
        float value;
        uint32_t field;
        float decoded;
    };
    // The field is the truncated value * 127 in ten bits of two's complement. 0.5 gives 63.5, so
    // 63; -0.5 gives -63, stored as 1024 - 63 = 961. 4.04 gives 513, beyond the positive limit of
    // 511, and reads back as 513 - 1024 = -511.
    const Case cases[] = {
        {0.5f, 63, 63.0f / 127.0f},   {-0.5f, 961, -63.0f / 127.0f}, {1.0f, 127, 1.0f},
        {0.0f, 0, 0.0f},              {0.9999f, 126, 126.0f / 127.0f}, {4.04f, 513, -511.0f / 127.0f},
    };
    for (const Case& k : cases) {
        const uint32_t key = PackScaleKey(CVector(k.value, 0.0f, k.value));
        EXPECT_EQ(key >> 20, k.field) << k.value;
        EXPECT_EQ(key & 1023u, k.field) << k.value;
        EXPECT_NEAR(UnpackScaleKey(key).x, k.decoded, 1e-6f) << k.value;
    }
    // Values no integer can hold do not make the key undefined.
    EXPECT_EQ(PackScaleKey(CVector(1e30f, std::nanf(""), -1e30f)) >> 30, 0u);
}

TEST(ScaleQuantizer, OneVectorGivesItsGridValue) {
    const std::vector<CVector> out = Quantize({CVector(0.5f, 0.5f, 0.5f)}, 2);
    ASSERT_EQ(out.size(), 1u);
    const float v = 63.0f * 0.007874016f;
    ExpectVector(out[0], CVector(v, v, v));
}

TEST(ScaleQuantizer, EqualVectorsMergeBeforeTheWidestAxisIsCut) {
    const std::vector<CVector> out =
        Quantize({CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f)}, 1);
    ASSERT_EQ(out.size(), 2u);
    ExpectVector(out[0], CVector(0.0f, 0.0f, 0.0f));
    ExpectVector(out[1], CVector(127.0f * 0.007874016f, 0.0f, 0.0f));

    // A merged point keeps its weight in the mean of the cluster it falls in.
    const std::vector<CVector> weighted =
        Quantize({CVector(0.0f, 0.0f, 0.0f), CVector(0.3f, 0.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f),
                  CVector(1.0f, 0.0f, 0.0f)},
                 1);
    ASSERT_EQ(weighted.size(), 2u);
    ExpectVector(weighted[0], CVector(0.0f, 0.0f, 0.0f));
    // The points on the grid are 0, 38 and 127, the last with weight 2. The cut leaves 0 alone,
    // and the rest average (38 + 254) / 3 = 97.33 steps; without the weight it would be 82.5.
    EXPECT_NEAR(weighted[1].x, (38.0f + 2.0f * 127.0f) / 3.0f / 127.0f, 1e-6f);
}

TEST(ScaleQuantizer, FourVectorsAlongYGiveFourClusters) {
    // x and z are equal throughout, so both levels have to cut along y. The output follows the
    // sorted order, not the input: 0.1 * 127 = 12.7 comes first as 12.
    const std::vector<CVector> out = Quantize(
        {CVector(1.0f, 0.9f, 1.0f), CVector(1.0f, 0.1f, 1.0f), CVector(1.0f, 0.6f, 1.0f), CVector(1.0f, 0.3f, 1.0f)},
        2);
    ASSERT_EQ(out.size(), 4u);
    const float ys[] = {12.0f, 38.0f, 76.0f, 114.0f};  // sorted along y, truncated
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[i].y, ys[i] / 127.0f, 1e-6f) << i;
        EXPECT_NEAR(out[i].x, 1.0f, 1e-6f) << i;
    }
}

TEST(ScaleQuantizer, LevelZeroIsThePlainMean) {
    const std::vector<CVector> out = Quantize({CVector(0.5f, 1.0f, 2.0f), CVector(1.5f, 2.0f, 4.0f)}, 0);
    ASSERT_EQ(out.size(), 1u);
    // The mean is taken from the raw values. Through the grid, x would be (63 + 190) / 2 / 127,
    // about 0.996, and not 1.
    ExpectVector(out[0], CVector(1.0f, 1.5f, 3.0f));
    EXPECT_TRUE(Quantize({}, 0).empty());
    EXPECT_TRUE(Quantize({}, 2).empty());
}

TEST(ScaleQuantizer, NearestRepresentativeKeepsTheEarlierOnATie) {
    const std::vector<CVector> reps = {CVector(0.0f, 0.0f, 0.0f), CVector(2.0f, 0.0f, 0.0f)};
    ExpectVector(NearestVector(reps, CVector(1.0f, 0.0f, 0.0f)), CVector(0.0f, 0.0f, 0.0f));
    ExpectVector(NearestVector(reps, CVector(1.1f, 0.0f, 0.0f)), CVector(2.0f, 0.0f, 0.0f));
    // Without representatives the vector itself is returned, so the scale stays as it was.
    ExpectVector(NearestVector({}, CVector(3.0f, 4.0f, 5.0f)), CVector(3.0f, 4.0f, 5.0f));
}

TEST(ScaleQuantizer, ManyScalesGiveAtMostFourRepresentativesCoveringThem) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    std::vector<CVector> scales;
    for (int i = 0; i < 500; ++i) scales.emplace_back(scale(rng), scale(rng), scale(rng));
    const std::vector<CVector> reps = Quantize(scales, 2);
    EXPECT_EQ(reps.size(), 4u);
    for (const CVector& r : reps) {
        for (float c : {r.x, r.y, r.z}) {
            // Truncation can push a value slightly below the input range: 0.5 becomes 63 / 127 =
            // 0.496. It does not raise positive values, so 2.0 still holds as the upper bound.
            EXPECT_GE(c, 0.49f);
            EXPECT_LE(c, 2.0f);
        }
    }
}
