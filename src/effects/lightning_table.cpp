// The lightning table's generator and its stored form, apart from the bolts
// so that the content tool that writes "gfx.res" links only what it needs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/random.h"
#include "effects/lightning.h"

namespace {

constexpr float kTwoPow32 = 4294967296.0f;

// Adds the harmonics first .. last - 1 of random phase, their amplitude
// running linearly from a to b over the band.
void AddCurveHarmonics(float (&curve)[kLightningSamples], int32_t first, int32_t last, float a, float b,
                       CRandom& random) {
    // One more than the number of harmonics, so the loudness of a band depends on a and b and not
    // on its width. Band 1 .. 5 with a = b = 0.1 gives c = 5 and a limit g of 0.02 for each of its
    // four harmonics.
    const float c = static_cast<float>(last - first + 1);
    for (int32_t i = first; i < last; ++i) {
        const float g = a / c + static_cast<float>(i - first) / c * (b / c - a / c);
        // A draw of 0 gives -g and one of 2^31 gives 0. The sine weight is drawn before the cosine
        // weight; swapping the two lines changes every table made from a given seed.
        const float s = static_cast<float>(random.Next()) * (2.0f * g) / kTwoPow32 - g;
        const float k = static_cast<float>(random.Next()) * (2.0f * g) / kTwoPow32 - g;
        for (int32_t j = 0; j < kLightningSamples; ++j) {
            // The factor is about pi / 400, so harmonic i makes i half waves along the curve: 1 is
            // half a wave, 2 a whole one.
            const float angle = static_cast<float>(i) * static_cast<float>(j) * 0.007853975f;
            curve[j] += k * std::cos(angle) + s * std::sin(angle);
        }
    }
}

}  // namespace

void GenerateLightningCurve(float (&curve)[kLightningSamples], int32_t flag, CRandom& random) {
    std::fill(std::begin(curve), std::end(curve), 0.0f);
    // The end of a band is exclusive, so neighbouring bands share a bound without adding a
    // harmonic twice. Harmonics 5 .. 9 stay out.
    if (flag == 0) {
        AddCurveHarmonics(curve, 1, 5, 0.1f, 0.1f, random);
        AddCurveHarmonics(curve, 10, 25, 0.1f, 0.08f, random);
        AddCurveHarmonics(curve, 25, 100, 0.08f, 0.006f, random);
        AddCurveHarmonics(curve, 100, 200, 0.006f, 0.003f, random);
        AddCurveHarmonics(curve, 200, 400, 0.003f, 0.001f, random);
    } else {
        AddCurveHarmonics(curve, 10, 25, 0.02f, 0.02f, random);
        AddCurveHarmonics(curve, 25, 100, 0.02f, 0.02f, random);
        AddCurveHarmonics(curve, 100, 200, 0.02f, 0.007f, random);
        AddCurveHarmonics(curve, 200, 400, 0.007f, 0.005f, random);
    }
}

std::vector<uint8_t> EncodeLightningTable(const LightningTable& table) {
    std::vector<uint8_t> out;
    out.reserve(sizeof(LightningTable));
    for (const auto& curve : table) {
        for (float value : curve) {
            uint32_t word = 0;
            std::memcpy(&word, &value, 4);
            // Shifting the word writes the low byte first whatever the byte order of the machine.
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(word >> (8 * b)));
        }
    }
    return out;
}

LightningTable GenerateLightningTable(uint32_t seed) {
    CRandom random;
    random.InitWithSeed(seed);
    LightningTable table{};
    for (int32_t c = 0; c < kLightningCurves; ++c) {
        float curve[kLightningSamples];
        // One generator runs through all the curves, so each depends on the draws of those before
        // it.
        GenerateLightningCurve(curve, c < kLightningCurves / 2 ? 0 : 1, random);
        std::copy(std::begin(curve), std::end(curve), table[static_cast<size_t>(c)].begin());
    }
    return table;
}
