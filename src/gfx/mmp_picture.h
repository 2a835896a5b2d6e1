#pragma once
// Building 32-bit MMP pictures in memory: the 76-byte header (magic, size, one
// level, format 0x8888 with its channel masks, shifts and bit counts, the
// extra block's length), the extra block (zeros) and the pixels row by row.
#include <cstdint>
#include <functional>
#include <vector>

std::vector<uint8_t> MakeMmpPicture8888(uint32_t width, uint32_t height,
                                        const std::function<uint32_t(uint32_t x, uint32_t y)>& colour,
                                        uint32_t extraBytes = 0);
