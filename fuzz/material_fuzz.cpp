// Material entries (".mat"): a 16-bit header length, the header, then the
// block of 17 floats.
#include <cstring>

#include "fuzz_support.h"
#include "gfx/material.h"

namespace {

FuzzBytes Entry(const std::string& header) {
    // The length goes in low byte first, so "oak" gives 3, 0.
    FuzzBytes out{static_cast<uint8_t>(header.size()), static_cast<uint8_t>(header.size() >> 8)};
    out.insert(out.end(), header.begin(), header.end());
    for (int i = 0; i < 17; ++i) {
        // Each float differs, from 0 to 4.0 in steps of 0.25, and its bits are copied unchanged
        // into the 32-bit word.
        const float value = 0.25f * static_cast<float>(i);
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        fuzz::AppendU32(out, bits);
    }
    return out;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("oak", Entry("oak"));
    seeds.Add("plain", Entry(""));
    FuzzBytes lying = Entry("spark");
    // The length now claims 65535 bytes of header, while five and the 68 bytes of floats follow.
    lying[0] = 0xFF;
    lying[1] = 0xFF;
    seeds.Add("lying", lying);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    SMaterialBlock block;
    ReadMaterialEntry(data, size, block);
}
