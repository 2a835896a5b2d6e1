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
#include "ai/visibility_grid.h"
#include "core/random.h"
#include "effects/lightning.h"
#include "effects/particle.h"
#include "effects/particle_manager.h"
#include "effects/visibility_fog.h"
#include "effects/weather.h"
#include "gfx/d3d_device.h"
#include "gfx/mmp_format.h"
#include "picture_rig.h"

namespace {

using namespace effects_test;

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

// A bolt from the sky to the ground in front of the camera, drawn with the
// curves of the content's seed; the manager goes when it does.
struct SkyStrike {
    SkyStrike() {
        GetLightningTable() = GenerateLightningTable(0xB017u);
        CLightningManager::TableLoaded() = true;
        random.InitWithSeed(11u);
        manager.SetRandom(&random);
        manager.Create();
        manager.SetFrame(frame);
        bolt = manager.CreateBolt();
        if (bolt) bolt->Set(CVector(1.0f, 8.0f, 14.0f), CVector(-0.5f, 4.0f, 0.0f), 1.0f, 0);
    }
    ~SkyStrike() {
        manager.Destroy();
        CLightningManager::TableLoaded() = false;
    }
    void Draw(CVisualizator* renderer) { manager.DrawAll(renderer, frame); }
    CRandom random;
    CLightningManager manager;
    const SLightningFrame frame{200, 0.25f, CVector(0.0f, -10.0f, 2.0f)};
    CLightning* bolt = nullptr;
};

TEST_F(EffectsPicture, ALightningStrikeRunsFromTheSkyToTheGround) {
    SkyStrike strike;
    ASSERT_NE(strike.bolt, nullptr);
    const std::vector<uint8_t> picture = rig.Draw(kNight, [&] { strike.Draw(&rig.renderer); });
    // The bolt crosses the view from top to bottom.
    EXPECT_GT(Coverage(picture, kNight, 0, 0, kWidth, kHeight / 4).inside, 20);
    EXPECT_GT(Coverage(picture, kNight, 0, kHeight * 3 / 4, kWidth, kHeight).inside, 20);
    ExpectLikeReference(picture, "lightning_strike");
}

// The visibility fog and the bolts fade through their vertex alpha whatever
// stage state the draw before them left (here one taking the texture's alpha
// alone).
TEST_F(EffectsPicture, FogAndBoltsDrawAlikeWhateverStageStateCameBefore) {
    // The same fog and bolt drawn after the state of texture times vertex
    // colour and alpha, then after texture alpha alone, then the first again
    // (the first picture also loads the textures).
    std::vector<std::vector<uint8_t>> pictures;
    for (const int32_t left : {2, 3, 2}) {
        const uint32_t block = CD3DDevice::GetStageStateBlock(left);
        ASSERT_NE(block, 0u);
        SkyStrike strike;
        ASSERT_NE(strike.bolt, nullptr);
        CVisFogManager fogs;
        fogs.SetRandom(&strike.random);
        fogs.Create();
        CVisibilityFog* fog = fogs.CreateFog();
        ASSERT_NE(fog, nullptr);
        CVisibilityGrid grid;
        grid.Cover(0, 8, 6);
        for (int32_t y = 2; y < 14; ++y)
            for (int32_t x = -6; x < 6; ++x) grid.Mark(x, y);
        fog->SetVisibleCells(grid);
        fogs.Segment(false);  // half thick
        pictures.push_back(rig.Draw(kNight, [&] {
            rig.renderer.GetDevice()->GetD3DDevice()->ApplyStateBlock(block);
            fogs.Draw(&rig.renderer);
            strike.Draw(&rig.renderer);
        }));
        fog->Release();
        fogs.Destroy();
    }
    EXPECT_GT(Coverage(pictures[2], kNight, 0, 0, kWidth, kHeight).inside, 100);
    EXPECT_TRUE(pictures[1] == pictures[2]) << "the picture depends on the state the previous draw left";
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
