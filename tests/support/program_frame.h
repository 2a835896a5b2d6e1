#pragma once
// What the program tests of drawn frames share: a headless new game on the
// demo data run to a frame, and the render surface read back as a picture
// that goes through a PPM file from the program's process to the test's.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gfx/visualizator.h"
#include "platform/pixel_format.h"
#include "platform/surface.h"
#include "support/program_run.h"

namespace program_frame {

// 8-bit red, green, blue rows.
struct SPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int32_t x, int32_t y) const {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3u];
    }
};

// The renderer's surface, each `shrink` x `shrink` block averaged into one pixel.
inline SPicture RenderSurfacePicture(int32_t shrink = 1) {
    platform::Surface* surface = GetD3DVisualizator().GetDevice()->GetRenderSurface()->GetSurface();
    const platform::SurfaceView view = surface->View();
    SPicture picture;
    picture.width = surface->Width() / shrink;
    picture.height = surface->Height() / shrink;
    picture.rgb.reserve(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3u);
    const uint32_t count = static_cast<uint32_t>(shrink * shrink);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            for (int shift : {16, 8, 0}) {
                uint32_t sum = 0;
                for (int32_t dy = 0; dy < shrink; ++dy)
                    for (int32_t dx = 0; dx < shrink; ++dx)
                        sum += platform::UnpackColor(surface->Format(),
                                                     view.GetPixel(shrink * x + dx, shrink * y + dy)) >>
                                   shift & 0xFFu;
                picture.rgb.push_back(static_cast<uint8_t>((sum + count / 2) / count));
            }
    return picture;
}

inline void WritePpm(const std::filesystem::path& file, const SPicture& picture) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
}

// An empty picture when the file is missing or cut short.
inline SPicture ReadPpm(const std::filesystem::path& file) {
    SPicture picture;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int32_t depth = 0;
    in >> magic >> picture.width >> picture.height >> depth;
    in.get();
    if (!in || magic != "P6" || picture.width <= 0 || picture.height <= 0 || picture.width > 8192 ||
        picture.height > 8192)
        return {};
    picture.rgb.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3u);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return in.good() ? picture : SPicture{};
}

// A headless new game with seed 1 whose program ends after `lastFrame`; `more`
// adds console lines and options to the command line.
inline testing_support::SProgramRun RunNewGame(
    const std::string& name, int lastFrame,
    const std::function<void(CGameProgram&, const std::filesystem::path&)>& schedule,
    const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--headless", "--seed",    "1",          "--frames", std::to_string(lastFrame + 1),
                                     "--console",  "1",         "moorwalker", "--console", "1",
                                     "newgame"};
    args.insert(args.end(), more.begin(), more.end());
    return testing_support::RunProgramOnDemoData(name, args, schedule);
}

} // namespace program_frame
