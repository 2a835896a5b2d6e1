// Lightning bolts: stroke layout, keyframe catch-up, strengths, glows and
// the table file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "core/random.h"
#include "effects/lightning.h"
#include "recording_renderer.h"
#include "reswriter/res_writer.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"

namespace {

using RibbonRenderer = effects_test::RecordingRenderer;

// A table of generated curves, as the demo's "lightning.dat".
void FillTable(uint32_t seed) { GetLightningTable() = GenerateLightningTable(seed); }

// Gives each test a generated curve table and a manager with a seeded generator, so runs repeat.
// The table and its loaded flag are reached through static or free functions and outlive a test.
// The generator is declared before the manager and so destroyed after it, which keeps the pointer
// handed over valid.
class LightningTest : public ::testing::Test {
protected:
    void SetUp() override {
        FillTable(3);
        random.InitWithSeed(5u);
        manager.SetRandom(&random);
        // The table was filled in memory and not read from an archive, so the flag is set by hand,
        // and before Create.
        CLightningManager::TableLoaded() = true;
        manager.Create();
    }
    void TearDown() override { manager.Destroy(); }

    CRandom random;
    CLightningManager manager;
};

TEST_F(LightningTest, StrokeLengthSetsPointsAndSides) {
    struct Case {
        float length;
        int32_t points;
        float side;
    };
    // The cases cover a short, a middling and a long stroke. The side vectors are as long as the
    // stroke at 5 and 12, but stand at 15 for a length of 40.
    for (const Case& c : {Case{5.0f, 48, 5.0f}, Case{12.0f, 60, 12.0f}, Case{40.0f, 72, 15.0f}}) {
        CLightningBolt bolt;
        bolt.SetEnds(CVector(1.0f, 2.0f, 3.0f), CVector(1.0f + c.length, 2.0f, 3.0f));
        EXPECT_EQ(bolt.GetPointCount(), c.points) << c.length;
        EXPECT_NEAR(bolt.sideU.Length(), c.side, 1e-4f) << c.length;
        EXPECT_NEAR(bolt.sideV.Length(), c.side, 1e-4f) << c.length;
        EXPECT_NEAR(bolt.sideU.Dot(bolt.sideV), 0.0f, 1e-2f);
        // One step is the length divided by the point count, such as 12 / 60 = 0.2.
        EXPECT_NEAR(bolt.step.x * static_cast<float>(c.points), c.length, 1e-4f);
    }
    // A vertical bolt still has sides.
    CLightningBolt vertical;
    // Vertical is the awkward direction: a side made by crossing the stroke with the up axis would
    // have no length.
    vertical.SetEnds(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 30.0f));
    EXPECT_GT(vertical.sideU.Length(), 1.0f);
}

TEST_F(LightningTest, TimeJumpShiftsAtMostNinetyNineKeyframes) {
    CLightningBolt bolt;
    bolt.SetEnds(CVector(), CVector(10.0f, 0.0f, 0.0f));
    bolt.time = 0.0f;
    // The target is keyframe 125 and the stroke stands at 0, so the cap of 99 shifts applies and
    // the time stops at 99, not at the target.
    EXPECT_EQ(bolt.BuildPoints(500.0f / 4.0f, 1.5f, random), 99);
    EXPECT_FLOAT_EQ(bolt.time, 99.0f);
    // The stroke starts exactly at its start.
    EXPECT_EQ(bolt.points[0], bolt.start);
    // The second call makes up the rest, but 99 + 25 is 124 and not 125: catching up ends one
    // keyframe short of the target.
    EXPECT_EQ(bolt.BuildPoints(500.0f / 4.0f, 1.5f, random), 25);
}

TEST_F(LightningTest, NegativeStrengthMakesAStillBoltWithoutGlows) {
    CLightning* bolt = manager.CreateBolt();
    // The sign selects the still form, while the width stays positive. All seven ribbons are still
    // drawn, with no offset along or across the texture bands and no glow sprites.
    bolt->Set(CVector(0.0f, 0.0f, 0.0f), CVector(10.0f, 0.0f, 0.0f), -2.0f, 0);
    EXPECT_FLOAT_EQ(bolt->GetMain().width, 3.0f);
    for (int k = 0; k < CLightning::kBranches; ++k) {
        EXPECT_GE(bolt->GetBranch(k).width, 0.7f);
        EXPECT_LE(bolt->GetBranch(k).width, 1.5f);
    }
    EXPECT_FLOAT_EQ(bolt->GetWobble(), 0.3f);
    // Copied after Set and before Draw, so the comparison at the end shows that drawing leaves a
    // still bolt's points alone.
    const std::vector<CVector> before = bolt->GetMain().points;
    RibbonRenderer renderer;
    ASSERT_EQ(bolt->Draw(&renderer, {400, 0.5f, CVector(0.0f, 0.0f, 50.0f)}), 1);
    ASSERT_EQ(renderer.ribbons.size(), 7u);
    for (const auto& ribbon : renderer.ribbons) {
        EXPECT_EQ(ribbon.along, 0.0f);
        EXPECT_EQ(ribbon.band, 0.0f);
    }
    EXPECT_TRUE(renderer.batches.empty());
    EXPECT_EQ(bolt->GetMain().points, before);
}

TEST_F(LightningTest, GlowSizeFollowsTheLength) {
    struct Case {
        float strength;
        float length;
        float glow;
        size_t sprites;
    };
    // The sizes at strength 1 fit 0.11 times the length, held between 0.5 and 1.2: 0.22 becomes
    // 0.5, 0.88 stays, 4.4 becomes 1.2. Strength 0 keeps the full 4.4 and doubles the sprites to
    // 16.
    for (const Case& c : {Case{1.0f, 2.0f, 0.5f, 8}, Case{1.0f, 8.0f, 0.88f, 8}, Case{1.0f, 40.0f, 1.2f, 8},
                          Case{0.0f, 40.0f, 4.4f, 16}}) {
        CLightning* bolt = manager.CreateBolt();
        bolt->Set(CVector(), CVector(c.length, 0.0f, 0.0f), c.strength, 0);
        EXPECT_NEAR(bolt->GetGlowSize(), c.glow, 1e-4f) << c.length;
        RibbonRenderer renderer;
        bolt->Draw(&renderer, {8, 0.0f, CVector(0.0f, 0.0f, 50.0f)});
        EXPECT_EQ(renderer.SpriteCount(), c.sprites) << c.strength;
        EXPECT_EQ(renderer.ribbons.size(), 7u);
        EXPECT_GT(renderer.ribbons[0].along, 0.0f);
    }
}

TEST_F(LightningTest, SkyBoltsWobbleLittle) {
    CLightning* bolt = manager.CreateBolt();
    // The last argument of 1 gives a wobble of 0.05 for a still bolt and for a moving one, against
    // 0.3 for the still bolt made with 0 above. Calling Set again replaces the earlier values.
    bolt->Set(CVector(0.0f, 0.0f, 30.0f), CVector(0.0f, 0.0f, 0.0f), -1.0f, 1);
    EXPECT_FLOAT_EQ(bolt->GetWobble(), 0.05f);
    bolt->Set(CVector(0.0f, 0.0f, 0.0f), CVector(5.0f, 0.0f, 0.0f), 2.0f, 1);
    EXPECT_FLOAT_EQ(bolt->GetWobble(), 0.05f);
    EXPECT_FLOAT_EQ(bolt->GetAmplitude(), 1.5f);
}

TEST_F(LightningTest, NewBoltsLiveUntilTheNextDraw) {
    CLightning* bolt = manager.CreateBolt();
    bolt->Set(CVector(), CVector(5.0f, 0.0f, 0.0f), 1.0f, 0);
    EXPECT_EQ(manager.GetHeldCount(), 1);
    EXPECT_EQ(manager.GetInstanceCount(), 1);
    RibbonRenderer renderer;
    // The manager holds the new bolt, and drawing ends that hold. Both counts drop to 0, so the
    // pointer must not be used after this call.
    manager.DrawAll(&renderer, {4, 0.0f, CVector()});
    EXPECT_EQ(renderer.ribbons.size(), 7u);
    EXPECT_EQ(manager.GetHeldCount(), 0);
    EXPECT_EQ(manager.GetInstanceCount(), 0);
}

TEST(LightningTable, MissingArchiveLeavesStraightBolts) {
    // The table is shared by the whole process, so curves left by an earlier test would bend the
    // bolt below. A folder without the archive returns 0 and is not fatal.
    GetLightningTable() = LightningTable{};
    const auto folder = testing_support::TestTempDir() / "dm_lightning_none";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(LoadLightningTable(folder.string() + "/"), 0);
    CLightningBolt bolt;
    bolt.SetEnds(CVector(), CVector(12.0f, 0.0f, 0.0f));
    CRandom random;
    random.InitWithSeed(1u);
    bolt.BuildPoints(10.0f, 1.5f, random);
    // With an all-zero table nothing displaces the points, so they stay on the straight line along
    // X.
    for (int32_t i = 0; i < bolt.GetPointCount(); ++i) {
        EXPECT_NEAR(bolt.points[static_cast<size_t>(i)].y, 0.0f, 1e-5f);
        EXPECT_NEAR(bolt.points[static_cast<size_t>(i)].z, 0.0f, 1e-5f);
    }
}

TEST(LightningTable, ReadsTheCurvesAndRefusesAnArchiveWithoutThem) {
    const auto folder = testing_support::TestTempDir() / "dm_lightning_table";
    std::filesystem::create_directories(folder);
    FillTable(9);
    // This has to be a copy, since the shared table is cleared before loading. Without the
    // clearing, the comparison would pass even if nothing had been read.
    const LightningTable written = GetLightningTable();
    ASSERT_TRUE(reswriter::WriteArchive(folder / "gfx.res", {{"lightning.dat", EncodeLightningTable(written)}}));
    GetLightningTable() = LightningTable{};
    EXPECT_EQ(LoadLightningTable(folder.string() + "/"), 1);
    EXPECT_EQ(GetLightningTable(), written);
    // Small smooth values.
    EXPECT_LT(std::fabs(written[3][100]), 0.5f);

    // An archive that exists but lacks the entry is a fatal error, unlike a missing archive.
    // FatalTextOf hands back the message so the test can go on.
    ASSERT_TRUE(reswriter::WriteArchive(folder / "gfx.res", {{"other.dat", {1, 2, 3}}}));
    EXPECT_EQ(testing_support::FatalTextOf([&] { LoadLightningTable(folder.string() + "/"); }),
              "Unable to open file gfx.res\\lightning.dat");
    // A short entry is refused the same way.
    ASSERT_TRUE(reswriter::WriteArchive(folder / "gfx.res", {{"lightning.dat", {1, 2, 3}}}));
    EXPECT_EQ(testing_support::FatalTextOf([&] { LoadLightningTable(folder.string() + "/"); }),
              "Unable to open file gfx.res\\lightning.dat");
}

}  // namespace
