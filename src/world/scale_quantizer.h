#pragma once
// Merges the scales of objects that share a model into a few representative
// scales (a median cut over three-float vectors), so that the model needs one
// rescaled copy per representative instead of one per object.
#include <cstdint>
#include <vector>

#include "core/vector.h"

struct SWeightedPoint {
    CVector point;
    int32_t weight = 1;  // how many input vectors the point stands for
};
using CVectorCluster = std::vector<SWeightedPoint>;

// Appends at most 2^levels representatives, one per cluster in cluster
// order. With levels above 0 equal vectors are merged first on a grid of
// 1/127 steps, so the representatives are built from the grid values. No
// vectors give no representatives.
void QuantizeVectors(const std::vector<CVector>& vectors, int levels, std::vector<CVector>& representatives);
// Splits a cluster at the median of its widest coordinate and appends the
// halves (a single point passes on as a cluster of its own).
void SplitVectorCluster(CVectorCluster points, std::vector<CVectorCluster>& clusters);
// The representative nearest to the vector (the earlier one on equal
// distances); the vector itself when there are none.
CVector NearestVector(const std::vector<CVector>& representatives, const CVector& vector);

// The 30-bit grid key of a vector: each coordinate x 127, truncated, low 10
// bits. Decoding takes a field above 512 as negative.
uint32_t PackScaleKey(const CVector& vector);
CVector UnpackScaleKey(uint32_t key);
