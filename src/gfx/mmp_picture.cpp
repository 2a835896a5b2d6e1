#include "gfx/mmp_picture.h"

std::vector<uint8_t> MakeMmpPicture8888(uint32_t width, uint32_t height,
                                        const std::function<uint32_t(uint32_t, uint32_t)>& colour,
                                        uint32_t extraBytes) {
    std::vector<uint8_t> image(76 + size_t{extraBytes} + size_t{width} * height * 4, 0);
    auto put = [&image](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint32_t header[19] = {0x00504D4D, width, height, 1, 0x8888, 32, 0xFF000000, 24, 8, 0xFF0000,
                                 16,         8,     0xFF00, 8, 8,      0xFF, 0,          8,  extraBytes};
    for (size_t i = 0; i < 19; ++i) put(4 * i, header[i]);
    const size_t pixels = 76 + size_t{extraBytes};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) put(pixels + (size_t{y} * width + x) * 4, colour(x, y));
    return image;
}
