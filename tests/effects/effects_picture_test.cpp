// The effects drawn by the software renderer with the demo's textures: rain
// at night, a lightning strike and a torch's smoke, each at a fixed seed and
// pose, against a stored picture. The demo content they draw with: every
// atlas the effects name is in the texture archive, and the shipped
// lightning table is the one the generator makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mapped_resource.h"
#include "core/random.h"
#include "effects/lightning.h"
#include "effects/particle.h"
#include "effects/particle_manager.h"
#include "effects/weather.h"
#include "gfx/mmp_format.h"
#include "gfx/graphics_managers.h"
#include "gfx/light.h"
#include "gfx/pixel_format_info.h"
#include "gfx/renderer_test_support.h"
#include "gfx/texture_manager.h"
#include "platform/d3d/d3d_types.h"
#include "platform/file.h"
#include "platform/render_lock.h"
#include "support/temp_dir.h"

namespace {

namespace d3d = platform::d3d;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
const std::string kDemoResources = std::string(DM_DEMO_DATA_DIR) + "/res/";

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

std::string PpmHeader() { return "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n"; }

bool WritePpm(const std::string& path, const std::vector<uint8_t>& rgb) {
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
SCoverage Coverage(const std::vector<uint8_t>& rgb, uint32_t background, int32_t left, int32_t top, int32_t right,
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
void ExpectLikeReference(const std::vector<uint8_t>& rgb, const std::string& name) {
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

class FixedClock : public IWeatherClock {
public:
    int32_t GetTick() const override { return 1234; }
    float GetFraction() const override { return 0.5f; }
};

constexpr uint32_t kNight = 0xFF101828u;

class EffectsPicture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kDemoResources + "textures.res")) << "the demo data is not built";
    }
    PictureRig rig;
};

TEST_F(EffectsPicture, RainAtNightFallsAcrossTheWholeView) {
    FixedClock clock;
    CWeather weather(&clock, nullptr);
    weather.Create();
    weather.Start(IClientWeather::kRain, 0.0f);
    std::vector<uint8_t> picture;
    picture = rig.Draw(kNight, [&] { ASSERT_EQ(weather.Draw(&rig.renderer, CVector(0.0f, -10.0f, 2.0f)), 1); });
    weather.Destroy();
    // Streaks in every quarter of the view (the drops of a column are spread
    // over the 100 units a drop falls before it comes back, so few are near).
    for (int32_t q = 0; q < 4; ++q) {
        const int32_t left = (q % 2) * kWidth / 2, top = (q / 2) * kHeight / 2;
        EXPECT_GT(Coverage(picture, kNight, left, top, left + kWidth / 2, top + kHeight / 2).inside, 20) << q;
    }
    ExpectLikeReference(picture, "rain_at_night");
}

TEST_F(EffectsPicture, ALightningStrikeRunsFromTheSkyToTheGround) {
    GetLightningTable() = GenerateLightningTable(0xB017u);
    CLightningManager::TableLoaded() = true;
    CRandom random;
    random.InitWithSeed(11u);
    CLightningManager manager;
    manager.SetRandom(&random);
    manager.Create();
    const SLightningFrame frame{200, 0.25f, CVector(0.0f, -10.0f, 2.0f)};
    manager.SetFrame(frame);
    CLightning* bolt = manager.CreateBolt();
    ASSERT_NE(bolt, nullptr);
    bolt->Set(CVector(1.0f, 8.0f, 14.0f), CVector(-0.5f, 4.0f, 0.0f), 1.0f, 0);
    const std::vector<uint8_t> picture = rig.Draw(kNight, [&] { manager.DrawAll(&rig.renderer, frame); });
    manager.Destroy();
    CLightningManager::TableLoaded() = false;
    // The bolt crosses the view from top to bottom.
    EXPECT_GT(Coverage(picture, kNight, 0, 0, kWidth, kHeight / 4).inside, 20);
    EXPECT_GT(Coverage(picture, kNight, 0, kHeight * 3 / 4, kWidth, kHeight).inside, 20);
    ExpectLikeReference(picture, "lightning_strike");
}

TEST_F(EffectsPicture, ATorchsSmokeRisesAboveIt) {
    constexpr uint32_t kDusk = 0xFF405870u;
    CRandom random;
    random.InitWithSeed(3u);
    CParticleManager manager;
    manager.SetRandom(&random);
    manager.Create();
    CParticle* smoke = manager.CreateParticle(0x2004);
    ASSERT_NE(smoke, nullptr);
    smoke->SetPosition(CVector(0.0f, -6.0f, 1.0f));
    for (int tick = 0; tick < 40; ++tick) manager.Segment(false);
    SParticleFrame frame;
    frame.fraction = 0.5f;
    const std::vector<uint8_t> picture = rig.Draw(kDusk, [&] { ASSERT_EQ(manager.Draw(&rig.renderer, frame), 1); });
    manager.Destroy();
    // The torch stands 4 ahead of the camera and a little below it: the
    // smoke fills the middle columns and nothing far to the sides.
    const SCoverage c = Coverage(picture, kDusk, kWidth / 4, 0, kWidth * 3 / 4, kHeight);
    EXPECT_GT(c.inside, 400);
    EXPECT_LT(c.outside, c.inside / 10);
    ExpectLikeReference(picture, "torch_smoke");
}

// Every texture the particle types, the bolts, the weather and the fog name
// is a picture of the demo's texture archive.
TEST(EffectsContent, EveryEffectTextureIsInTheDemoArchive) {
    CMappedResource archive;
    ASSERT_TRUE(archive.OpenResource((kDemoResources + "textures.res").c_str()));
    std::vector<std::string> names = {"Lightning", "DemonLightning", "SmtgLight", "DemonLight", "RainSnow",
                                      "VisionFog"};
    CRandom random;
    random.InitWithSeed(1u);
    CParticleManager manager;
    manager.SetRandom(&random);
    manager.Create();
    for (int32_t type = CParticle::kFirstType; type <= CParticle::kLastType; ++type)
        if (CParticle* p = manager.CreateParticle(type); p && !p->GetTextureName().empty())
            names.push_back(p->GetTextureName());
    manager.Destroy();
    for (const std::string& name : names) {
        int32_t size = 0;
        void* data = archive.GetEntry((name + ".mmp").c_str(), &size);
        EXPECT_NE(data, nullptr) << name;
        if (data) archive.CloseFile(data);
    }
    archive.Close();
}

// The frames of the demo's atlases can be told apart: no two of the 4 x 4
// cells hold the same alphas, and the first frame (bottom left) of a growing
// blob covers less than the last.
TEST(EffectsContent, AtlasFramesDifferFromEachOther) {
    CMappedResource archive;
    ASSERT_TRUE(archive.OpenResource((kDemoResources + "textures.res").c_str()));
    for (const char* name : {"FireSmoke", "Explosion", "Healing", "Banshee"}) {
        int32_t size = 0;
        auto* data = static_cast<const uint8_t*>(archive.GetEntry((std::string(name) + ".mmp").c_str(), &size));
        ASSERT_NE(data, nullptr) << name;
        const SMmpHeader header = SMmpHeader::Load(data);
        ASSERT_EQ(header.format, 0x4444u) << name;
        const uint8_t* pixels = data + 76 + header.extraSize;
        const uint32_t cell = header.width / 4;
        // Frame k lies in column k % 4 of the (k / 4)-th row from the bottom.
        std::vector<std::vector<uint8_t>> frames(16);
        for (uint32_t y = 0; y < header.height; ++y)
            for (uint32_t x = 0; x < header.width; ++x) {
                const size_t at = (static_cast<size_t>(y) * header.width + x) * 2;
                frames[(3 - y / cell) * 4 + x / cell].push_back(static_cast<uint8_t>(pixels[at + 1] >> 4));
            }
        for (size_t a = 0; a < 16; ++a)
            for (size_t b = a + 1; b < 16; ++b) EXPECT_NE(frames[a], frames[b]) << name << " frames " << a << ", " << b;
        if (std::string(name) == "Explosion") {
            auto covered = [](const std::vector<uint8_t>& f) {
                return std::count_if(f.begin(), f.end(), [](uint8_t a) { return a > 0; });
            };
            EXPECT_LT(covered(frames[0]), covered(frames[15]));
        }
        archive.CloseFile(const_cast<uint8_t*>(data));
    }
    archive.Close();
}

TEST(EffectsContent, TheShippedLightningTableIsTheGeneratorsOfTheContentSeed) {
    GetLightningTable() = LightningTable{};
    ASSERT_EQ(LoadLightningTable(kDemoResources), 1);
    const LightningTable generated = GenerateLightningTable(0xB017u);  // the seed of content/gfx/lightning.txt
    EXPECT_EQ(GetLightningTable(), generated);
    EXPECT_NE(generated[0], generated[1]);
}

}  // namespace
