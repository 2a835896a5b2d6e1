/*
 * Builds a complete one-level picture in a byte vector: the stored header, an extra block left at
 * zero, then one callback colour per pixel, row by row.
 */
#include "gfx/mmp_picture.h"

#include "gfx/mmp_format.h"

std::vector<uint8_t> MakeMmpPicture8888(uint32_t width, uint32_t height,
                                        const std::function<uint32_t(uint32_t, uint32_t)>& colour,
                                        uint32_t extraBytes) {
    std::vector<uint8_t> image(kMmpHeaderSize + size_t{extraBytes} + size_t{width} * height * 4, 0);
    MakeMmpHeader(width, height, 1, 0x8888, extraBytes).Store(image.data());
    const size_t pixels = kMmpHeaderSize + size_t{extraBytes};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = colour(x, y);
            uint8_t* at = image.data() + pixels + (size_t{y} * width + x) * 4;
            // Low byte first, so 0xAARRGGBB lies in memory as blue, green, red, alpha.
            for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
        }
    return image;
}
