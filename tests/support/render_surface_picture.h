#pragma once
// The program's render surface as a picture (8-bit red, green, blue rows),
// halved by averaging each 2 x 2 block: what the golden picture tests of the
// running program compare with their references.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/visualizator.h"
#include "platform/pixel_format.h"
#include "platform/surface.h"

namespace testing_support {

inline std::vector<uint8_t> HalvedRenderSurface(int32_t& width, int32_t& height) {
    platform::Surface* surface = GetD3DVisualizator().GetDevice()->GetRenderSurface()->GetSurface();
    const platform::SurfaceView view = surface->View();
    width = surface->Width() / 2;
    height = surface->Height() / 2;
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int shift : {16, 8, 0}) {
                uint32_t sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx)
                        sum += platform::UnpackColor(surface->Format(), view.GetPixel(2 * x + dx, 2 * y + dy)) >>
                                   shift & 0xFFu;
                rgb.push_back(static_cast<uint8_t>((sum + 2) / 4));
            }
    return rgb;
}

// The halved render surface into a PPM file, where the test process reads it
// back with ReadPicture once the program's child process has ended.
inline void WriteHalvedRenderSurface(const std::filesystem::path& path) {
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rgb = HalvedRenderSurface(width, height);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

// A PPM file's pixels; empty when the file is missing or short.
inline std::vector<uint8_t> ReadPicture(const std::filesystem::path& path, int32_t& width, int32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int32_t depth = 0;
    width = height = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    if (!in.good() || width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (!in.good()) return {};
    return rgb;
}

} // namespace testing_support
