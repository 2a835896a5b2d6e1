// Camera path files: keys of 36 bytes, loaded with the start's pause rule and
// played back at times around and between the keys.
#include <cstring>

#include "client/camera.h"
#include "fuzz_support.h"

namespace {

FuzzBytes Keys(std::initializer_list<float> times) {
    FuzzBytes bytes;
    float x = 0.0f;
    for (float t : times) {
        const float v[9] = {t, 0.0f, x, 2.0f * x, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        const auto* p = reinterpret_cast<const uint8_t*>(v);
        bytes.insert(bytes.end(), p, p + sizeof v);
        x += 1.0f;
    }
    return bytes;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("path", Keys({0.0f, 10.0f, 20.0f, 700.0f, 710.0f}));
    FuzzBytes partial = Keys({5.0f});
    partial.resize(71, 0);
    seeds.Add("partial", partial);
    seeds.Add("equal", Keys({3.0f, 3.0f, 3.0f}));
    seeds.Add("empty", FuzzBytes{});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CCamera camera;
    camera.Create();
    int32_t count = 0;
    if (size >= 1) count = data[size - 1] % 8;
    if (!camera.LoadPathBytes(data, size, count)) return;
    camera.GoToPathStart();
    camera.PlayFrom(100.0f);
    for (float t : {99.0f, 100.0f, 100.5f, 107.0f, 150.0f, 1000.0f, 1e9f}) camera.PlayPath(t);
}
