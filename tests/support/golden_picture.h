#pragma once
// A picture (8-bit red, green, blue rows) against a stored PPM reference:
// each channel within 8 and at most one pixel in 200 off. On failure the
// difference picture (differing pixels white, the rest dimmed) is written to
// the temporary folder as "<name>_difference.ppm". With DM_WRITE_REFERENCE
// set the reference is written anew first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"

namespace testing_support {

inline void ExpectPictureMatchesReference(const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
                                          const std::string& reference, const std::string& name) {
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (std::getenv("DM_WRITE_REFERENCE")) {
        std::vector<uint8_t> out(header.begin(), header.end());
        out.insert(out.end(), rgb.begin(), rgb.end());
        ASSERT_TRUE(platform::WriteWholeFile(reference, out.data(), out.size()));
    }
    std::vector<uint8_t> stored;
    ASSERT_TRUE(platform::ReadWholeFile(reference, stored)) << reference;
    ASSERT_EQ(stored.size(), header.size() + rgb.size()) << reference;
    int32_t differing = 0;
    std::vector<uint8_t> difference(header.begin(), header.end());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        int32_t worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int32_t{rgb[i + c]} - int32_t{stored[header.size() + i + c]}));
        if (worst > 8) ++differing;
        for (size_t c = 0; c < 3; ++c) difference.push_back(worst > 8 ? 255 : rgb[i + c] / 4);
    }
    if (differing > width * height / 200) {
        const std::filesystem::path out = std::filesystem::temp_directory_path() / (name + "_difference.ppm");
        platform::WriteWholeFile(out, difference.data(), difference.size());
        ADD_FAILURE() << differing << " pixels differ from the reference; the difference picture is " << out;
    }
}

} // namespace testing_support
