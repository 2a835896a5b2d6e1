#pragma once
// Golden pictures of the software renderer: the render surface read as 8-bit
// red, green and blue, compared with a reference PPM kept under tests/data
// within a small per-pixel tolerance. On a mismatch the test writes the
// frame and a difference picture (differing pixels red over a dimmed frame)
// beside its temporary files and says where; DM_WRITE_REFERENCE=1 writes the
// reference anew after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/dx_direct_draw_surface.h"
#include "gfx/pixel_format_info.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace golden {

struct SFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline SFrame ReadFrame(CDXDirectDrawSurface& surface) {
    const platform::SurfaceView view = surface.GetSurface()->View();
    CPixelFormatInfo info;
    info.Analyse(&view.format);
    SFrame frame{view.width, view.height, {}};
    for (int32_t y = 0; y < view.height; ++y)
        for (int32_t x = 0; x < view.width; ++x) {
            const uint32_t argb = info.Unpack(view.GetPixel(x, y));
            frame.rgb.push_back(static_cast<uint8_t>(argb >> 16));
            frame.rgb.push_back(static_cast<uint8_t>(argb >> 8));
            frame.rgb.push_back(static_cast<uint8_t>(argb));
        }
    return frame;
}

inline std::string PpmHeader(const SFrame& f) {
    return "P6\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
}

inline bool WritePpm(const std::string& path, const SFrame& f, const std::vector<uint8_t>& rgb) {
    const std::string header = PpmHeader(f);
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return platform::WriteWholeFile(path, out.data(), out.size());
}

// At most one pixel in 200 may differ by more than 8 in a channel.
inline void ExpectMatchesReference(const SFrame& frame, const std::string& reference, const std::string& name) {
    if (std::getenv("DM_WRITE_REFERENCE")) {
        ASSERT_TRUE(WritePpm(reference, frame, frame.rgb));
    }
    std::vector<uint8_t> stored;
    ASSERT_TRUE(platform::ReadWholeFile(reference, stored)) << reference;
    const std::string header = PpmHeader(frame);
    ASSERT_EQ(stored.size(), header.size() + frame.rgb.size()) << reference;
    ASSERT_EQ(std::string(stored.begin(), stored.begin() + static_cast<long>(header.size())), header);
    std::vector<uint8_t> difference(frame.rgb.size());
    int32_t differing = 0;
    for (size_t i = 0; i < frame.rgb.size(); i += 3) {
        int32_t worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int32_t{frame.rgb[i + c]} - int32_t{stored[header.size() + i + c]}));
        const bool differs = worst > 8;
        differing += differs;
        for (size_t c = 0; c < 3; ++c) difference[i + c] = differs ? (c == 0 ? 255 : 0) : frame.rgb[i + c] / 4;
    }
    const int32_t allowed = frame.width * frame.height / 200;
    if (differing <= allowed) return;
    const std::filesystem::path dir = testing_support::TestTempDir();
    const std::string framePath = (dir / (name + "_frame.ppm")).string();
    const std::string diffPath = (dir / (name + "_difference.ppm")).string();
    WritePpm(framePath, frame, frame.rgb);
    WritePpm(diffPath, frame, difference);
    ADD_FAILURE() << differing << " pixels differ from " << reference << " (at most " << allowed
                  << "); the frame is " << framePath << ", the difference " << diffPath;
}

} // namespace golden
