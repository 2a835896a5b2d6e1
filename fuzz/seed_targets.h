#pragma once
// The fuzz targets the seed runner holds (a table the build generates).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

struct SeedTarget {
    const char* name;
    void (*makeSeeds)(FuzzSeeds& seeds);
    void (*readOne)(const uint8_t* data, size_t size);
    const char* keptFolder;
};

extern const SeedTarget kSeedTargets[];
extern const size_t kSeedTargetCount;
