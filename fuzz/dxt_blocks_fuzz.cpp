// S3 compressed blocks decoded by the graphics processor into 16-bit pixels:
// input is the decode index, the picture's width and height (one byte each,
// so the destination stays small) and the block data.
#include <vector>

#include "fuzz_support.h"
#include "gfx/graphics_library.h"
#include "gfx/graphics_processor.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    for (uint8_t index = 0; index <= 6; ++index) {
        const size_t blockBytes = index <= 2 ? 8 : 16;
        FuzzBytes input{index, 8, 6};
        for (size_t i = 0; i < 2 * 2 * blockBytes; ++i) input.push_back(static_cast<uint8_t>(i * 29 + index));
        seeds.Add("index" + std::to_string(index), input);
    }
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size < 3) return;
    static IGraphicsProcessor* processor = GetGraphicsProcessor();
    if (!processor) return;
    const int32_t width = data[1], height = data[2];
    std::vector<uint16_t> pixels(size_t(width) * size_t(height) + 1, 0xFFFF);
    processor->DecodeBlocks(pixels.data(), data + 3, size - 3, static_cast<int8_t>(data[0]), width, height);
}
