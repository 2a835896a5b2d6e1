#pragma once
// Pictures of the effects drawn by the software renderer: a windowed 16-bit
// renderer with the demo's textures and a fixed camera, coverage counts, and
// the comparison with a stored picture that writes the drawn picture and its
// difference on a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/graphics_managers.h"
#include "gfx/light.h"
#include "gfx/pixel_format_info.h"
#include "gfx/renderer_test_support.h"
#include "gfx/texture_manager.h"
#include "platform/d3d/d3d_types.h"
#include "platform/file.h"
#include "platform/render_lock.h"
#include "support/temp_dir.h"

namespace effects_test {

namespace d3d = platform::d3d;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
inline const std::string kDemoResources = std::string(DM_DEMO_DATA_DIR) + "/res/";

// A windowed 16-bit software renderer with the demo's textures.
struct PictureRig {
    PictureRig() : scope(gfx_test::HardwareWithDepth(16)), window(kWidth, kHeight) {
        lights.Create();
        g_LightManager = &lights;
        settings.fullScreen = false;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.filtering = 0;
        renderer.Create(&window, settings, camera);
        STextureSettings textureSettings;
        textureSettings.resourcesPath = kDemoResources;
        textureSettings.workPath = testing_support::TestTempDir().string() + "/";
        textureSettings.textureQuality = 0;
        textures.SetSettings(textureSettings);
        textures.Create();
        textures.SetDevice(renderer.GetDevice());
        g_TextureManager = &textures;
    }
    ~PictureRig() {
        g_TextureManager = nullptr;
        textures.Destroy();
        renderer.Destroy();
        g_LightManager = nullptr;
        lights.Destroy();
    }

    // Clears to the colour, sets the blended pass's states and the view of a
    // camera at (0, -10, 2) looking along +y (world z up), draws, and answers
    // the picture as 8-bit red, green, blue.
    template <typename DrawFn>
    std::vector<uint8_t> Draw(uint32_t clearColour, DrawFn draw) {
        CD3DDevice* device = renderer.GetDevice();
        {
            platform::RenderLockGuard lock;
            d3d::Device* d = device->GetD3DDevice();
            d->Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, clearColour, 1.0f, 0);
            d->SetRenderState(d3d::RS_ZENABLE, 1);
            d->SetRenderState(d3d::RS_ZWRITEENABLE, 0);
            d->SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
            d->SetRenderState(d3d::RS_ALPHATESTENABLE, 0);
            d->SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
        }
        renderer.SetBlendMode(d3d::BLEND_SRCALPHA, d3d::BLEND_INVSRCALPHA);
        CMatrix view;
        view.m[0][0] = 1.0f;
        view.m[1][2] = -1.0f;
        view.m[1][3] = 2.0f;
        view.m[2][1] = 1.0f;
        view.m[2][3] = 10.0f;
        view.m[3][3] = 1.0f;
        CTransformLibrary& stacks = *renderer.GetTransformLibrary();
        for (int32_t stack : {kClipStack, kScreenStack, kWorldStack}) stacks.PushMultiplied(view, stack);
        draw();
        for (int32_t stack : {kClipStack, kScreenStack, kWorldStack}) stacks.Pop(stack);
        const platform::SurfaceView surface = device->GetRenderSurface()->GetSurface()->View();
        CPixelFormatInfo info;
        info.Analyse(&platform::formats::kRGB565);
        std::vector<uint8_t> rgb;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t argb = info.Unpack(surface.GetPixel(x, y));
                rgb.push_back(static_cast<uint8_t>(argb >> 16));
                rgb.push_back(static_cast<uint8_t>(argb >> 8));
                rgb.push_back(static_cast<uint8_t>(argb));
            }
        return rgb;
    }

    gfx_test::HardwareScope scope;
    gfx_test::FakeWindow window;
    gfx_test::FakeCamera camera{1.0f, 100.0f, 0.9f};
    CLightManager lights;
    SRendererSettings settings;
    CD3DVisualizator renderer;
    CTextureManager textures;
};

inline std::string PpmHeader() { return "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n"; }

inline bool WritePpm(const std::string& path, const std::vector<uint8_t>& rgb) {
    const std::string header = PpmHeader();
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return platform::WriteWholeFile(path, out.data(), out.size());
}

// How many pixels are drawn over (any channel off the background's by more
// than a little) inside and outside a rectangle.
struct SCoverage {
    int32_t inside = 0, outside = 0;
};
inline SCoverage Coverage(const std::vector<uint8_t>& rgb, uint32_t background, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) {
    SCoverage c;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &rgb[3 * static_cast<size_t>(y * kWidth + x)];
            bool drawn = false;
            for (int k = 0; k < 3; ++k)
                drawn |= std::abs(p[k] - static_cast<int32_t>((background >> (16 - 8 * k)) & 0xFF)) > 24;
            if (!drawn) continue;
            (x >= left && x < right && y >= top && y < bottom ? c.inside : c.outside) += 1;
        }
    return c;
}

// The picture against the stored one, within a small tolerance; on a
// mismatch the picture and its difference (four times the error) are written
// into the build folder's "test-pictures" (DM_WRITE_REFERENCE=1 writes the
// reference anew after a deliberate change).
inline void ExpectLikeReference(const std::vector<uint8_t>& rgb, const std::string& name) {
    const std::string reference = std::string(DM_REFDATA_DIR) + "/effects/" + name + ".ppm";
    if (std::getenv("DM_WRITE_REFERENCE")) {
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
        ASSERT_TRUE(WritePpm(reference, rgb));
    }
    std::vector<uint8_t> stored;
    ASSERT_TRUE(platform::ReadWholeFile(reference, stored)) << reference;
    const std::string header = PpmHeader();
    ASSERT_EQ(stored.size(), header.size() + rgb.size()) << reference;
    std::vector<uint8_t> difference(rgb.size());
    int32_t differing = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        int32_t worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int32_t d = std::abs(int32_t{rgb[i + c]} - int32_t{stored[header.size() + i + c]});
            difference[i + c] = static_cast<uint8_t>(std::min(255, d * 4));
            worst = std::max(worst, d);
        }
        if (worst > 8) ++differing;
    }
    if (differing > kWidth * kHeight / 200) {
        const std::filesystem::path folder = std::filesystem::path(DM_BIN_DIR).parent_path() / "test-pictures";
        std::filesystem::create_directories(folder);
        const std::string base = (folder / name).string();
        WritePpm(base + "-drawn.ppm", rgb);
        WritePpm(base + "-difference.ppm", difference);
        ADD_FAILURE() << differing << " pixels differ from " << reference << "; see " << base << "-*.ppm";
    }
}

} // namespace effects_test
