/*
 * Reduces a set of vectors to a few representatives and finds the nearest one for a given vector.
 * Vectors are first snapped to packed grid keys and counted, so that repeats become one weighted
 * point. The points are then halved pass by pass along their widest axis, and each final cluster
 * yields its weighted mean. With no levels the grid is skipped and the plain mean of all vectors
 * results.
 */
#include "world/scale_quantizer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

constexpr float kStep = 0.007874016f;  // the float nearest 1/127

// c x 127 truncated toward zero; values beyond the int32 range (and NaN)
// saturate instead of being undefined.
uint32_t KeyField(float c) {
    // 1.5 gives 190.5 and so field 190, which decodes to about 1.496. -1.0 gives -127, stored as
    // 897 in ten bits.
    const double v = std::trunc(static_cast<double>(c * 127.0f));
    int64_t k = 0;
    // NaN fails v == v and leaves k at 0; the clamp keeps the cast within range for infinities.
    if (v == v) k = static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    return static_cast<uint32_t>(k) & 1023u;
}

float FieldValue(uint32_t k) {
    // Fields 513 to 1023 stand for -511 to -1, so 897 becomes -127. The round trip holds for -511
    // to 512 steps, about -4.02 to 4.03; 5.0 gives 635 and comes back as -389 steps.
    const int32_t signedK = k > 512 ? static_cast<int32_t>(k) - 1024 : static_cast<int32_t>(k);
    return static_cast<float>(signedK) * kStep;
}

CVector WeightedMean(const CVectorCluster& cluster) {
    CVector sum;
    int64_t weights = 0;
    for (const SWeightedPoint& p : cluster) {
        sum += p.point * static_cast<float>(p.weight);
        weights += p.weight;
    }
    // x = 1 with weight 3 and x = 2 with weight 1 give 5 / 4 = 1.25. The test avoids a division by
    // zero for an empty cluster.
    return weights > 0 ? sum * (1.0f / static_cast<float>(weights)) : sum;
}

} // namespace

uint32_t PackScaleKey(const CVector& v) { return KeyField(v.x) << 20 | KeyField(v.y) << 10 | KeyField(v.z); }

CVector UnpackScaleKey(uint32_t key) {
    return {FieldValue((key >> 20) & 1023u), FieldValue((key >> 10) & 1023u), FieldValue(key & 1023u)};
}

void SplitVectorCluster(CVectorCluster points, std::vector<CVectorCluster>& clusters) {
    if (points.empty()) return;
    CVector lo = points.front().point;
    CVector hi = lo;
    for (const SWeightedPoint& p : points) {
        lo = {std::min(lo.x, p.point.x), std::min(lo.y, p.point.y), std::min(lo.z, p.point.z)};
        hi = {std::max(hi.x, p.point.x), std::max(hi.y, p.point.y), std::max(hi.z, p.point.z)};
    }
    // Ties keep the earlier axis.
    int axis = 0;
    float extent = hi.x - lo.x;
    if (!(extent >= hi.y - lo.y)) {
        axis = 1;
        extent = hi.y - lo.y;
    }
    if (!(extent >= hi.z - lo.z)) axis = 2;
    const auto coordinate = [axis](const SWeightedPoint& p) {
        return axis == 0 ? p.point.x : axis == 1 ? p.point.y : p.point.z;
    };
    // The ordering needs coordinates without NaN, which holds for the grid values that
    // QuantizeVectors passes.
    std::sort(points.begin(), points.end(),
              [&](const SWeightedPoint& a, const SWeightedPoint& b) { return coordinate(a) < coordinate(b); });
    const size_t n = points.size();
    // The median counts points and ignores weights. Five points split into 2 and 3; a single point
    // has h = 0 and goes into the second half alone.
    const size_t h = n / 2;
    if (n >= 2) clusters.emplace_back(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(h));
    if (n - h >= 1) clusters.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(h), points.end());
}

void QuantizeVectors(const std::vector<CVector>& vectors, int levels, std::vector<CVector>& representatives) {
    std::vector<CVectorCluster> clusters;
    if (levels <= 0) {
        CVectorCluster all;
        all.reserve(vectors.size());
        for (const CVector& v : vectors) all.push_back({v, 1});
        clusters.push_back(std::move(all));
    } else {
        // Equal grid keys merge into one point; points keep the order in
        // which their keys first appear.
        CVectorCluster points;
        std::unordered_map<uint32_t, size_t> index;
        for (const CVector& v : vectors) {
            const uint32_t key = PackScaleKey(v);
            // The index offered is the slot that the push below fills; for a known key emplace
            // changes nothing and returns the existing slot.
            const auto [it, added] = index.emplace(key, points.size());
            if (added) points.push_back({UnpackScaleKey(key), 1});
            else ++points[it->second].weight;
        }
        SplitVectorCluster(std::move(points), clusters);
        // The split above was the first, so levels - 1 passes remain, with 31 splits at most. Five
        // points at 3 levels go from 2 and 3 to 1, 1, 1, 2 and end as five single points, fewer
        // than the possible eight.
        for (int pass = 1; pass < levels && pass < 31; ++pass) {
            std::vector<CVectorCluster> halves;
            for (CVectorCluster& cluster : clusters) SplitVectorCluster(std::move(cluster), halves);
            clusters.swap(halves);
        }
    }
    for (const CVectorCluster& cluster : clusters) {
        // An empty input with no levels leaves one empty cluster, which must not yield a
        // representative.
        if (!cluster.empty()) representatives.push_back(WeightedMean(cluster));
    }
}

CVector NearestVector(const std::vector<CVector>& representatives, const CVector& vector) {
    const CVector* best = nullptr;
    float bestDistance = 0.0f;
    for (const CVector& r : representatives) {
        const float d = (r - vector).LengthSquared();
        if (best == nullptr || d < bestDistance) {
            best = &r;
            bestDistance = d;
        }
    }
    return best != nullptr ? *best : vector;
}
