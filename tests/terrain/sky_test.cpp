// The sky dome: the clearness of its vertices, their colours for a light,
// and the record that makes, turns, places and draws it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>

#include "client/recording_renderer.h"
#include "sky_fixture.h"

namespace terrain_testing {
namespace {

// A dome of hand-made vertices: position heights and normal heights, one
// lighting pair each; the normals point straight down unless given.
void Build(CSkyObject& dome, const std::vector<float>& heights, const std::vector<CVector>& normals) {
    dome.Create();
    const size_t count = heights.size();
    dome.VertexBlockArray().SetSize(static_cast<int32_t>((count + 3) / 4));
    dome.NormalBlockArray().SetSize(static_cast<int32_t>((count + 3) / 4));
    dome.LightingPairArray().SetSize(static_cast<int32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        SVertexBlock& p = dome.VertexBlockArray()[static_cast<int32_t>(i / 4)];
        SVertexBlock& n = dome.NormalBlockArray()[static_cast<int32_t>(i / 4)];
        const int lane = static_cast<int>(i % 4);
        p.x[lane] = p.y[lane] = 0.0f;
        p.z[lane] = heights[i];
        n.x[lane] = normals[i].x;
        n.y[lane] = normals[i].y;
        n.z[lane] = normals[i].z;
        dome.LightingPairArray()[static_cast<int32_t>(i)] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i)};
    }
    dome.BindArrays();
}

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

TEST(SkyObject, ClearnessIsTheRootOfTheDownwardNormalAboveHeightOne) {
    struct Case {
        float height;
        CVector normal;
        float clearness;
    } cases[] = {
        {0.999f, {0.0f, 0.0f, -1.0f}, 0.0f},    // below the rim line: clear of colour
        {1.0f, {0.0f, 0.0f, -1.0f}, 1.0f},      // the zenith's normal
        {30.0f, {0.0f, 0.6f, -0.25f}, 0.5f},    // the root of -z
        {30.0f, {0.0f, 1.0f, 0.0f}, 0.0f},      // a level normal
    };
    CSkyObject dome;
    std::vector<float> heights;
    std::vector<CVector> normals;
    for (const Case& c : cases) {
        heights.push_back(c.height);
        normals.push_back(c.normal);
    }
    Build(dome, heights, normals);
    const float ambient[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    dome.SetLight(CVector(0.0f, 0.0f, -1.0f), ambient, kWhite);
    ASSERT_EQ(dome.GetClearness().GetSize(), 4);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(dome.GetClearness()[static_cast<int32_t>(i)], cases[i].clearness) << i;
    // A clear vertex takes the ambient colour with no alpha and no glow.
    EXPECT_EQ(dome.DiffuseColors()[0], 0x00336699u);
    EXPECT_EQ(dome.SpecularColors()[0], 0u);
    EXPECT_EQ(dome.DiffuseColors()[1], 0xFF336699u);
    EXPECT_EQ(dome.SpecularColors()[1] >> 24, 255u);
    EXPECT_EQ(dome.SpecularColors()[2] >> 24, 127u);
}

TEST(SkyObject, TheSunGlowsUpTo150WhereTheNormalFollowsItsDirectionAndNotAgainstIt) {
    CSkyObject dome;
    Build(dome, {10.0f, 10.0f, 10.0f, 10.0f},
          {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.6f, -0.8f}, {0.0f, 0.0f, -1.0f}});
    const float sun[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    dome.SetLight(CVector(0.0f, 0.0f, -1.0f), ambient, sun);
    EXPECT_EQ(dome.SpecularColors()[0] & 0xFFFFFF, 0x964B00u);  // 150, 75, 0: the most there is
    EXPECT_EQ(dome.SpecularColors()[1], 0u);                     // facing the other way: clear and dark
    EXPECT_EQ(dome.SpecularColors()[2] & 0xFFFFFF, 0x603000u);  // 0.8 squared: 96, 48
    // The clearness is kept while the vertex count stays.
    dome.NormalBlockArray()[0].z[3] = 1.0f;
    dome.SetLight(CVector(0.0f, 0.0f, -1.0f), ambient, sun);
    EXPECT_FLOAT_EQ(dome.GetClearness()[3], 1.0f);
}

TEST_F(SkyTest, TheRecordMakesTheDomeFromTheDemoFigureAndDrawsItAroundTheCentre) {
    CreateWithSky();
    ASSERT_NE(record, nullptr);
    CSkyObject* dome = record->GetFigure();
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(dome->GetClassId(), 32);
    EXPECT_STREQ(dome->GetClassName(), "CSkyObject");
    EXPECT_TRUE(dome->GetFlags() & CFigure::kColorsValid);
    EXPECT_NE(record->GetMaterial(), nullptr);
    EXPECT_GT(dome->GetVertexCount(), 24);
    EXPECT_TRUE(record->IsRotating());

    client.SetTickFraction(0.5f);  // tick 0: the client time is half a tick
    client_testing::RecordingRenderer renderer;
    record->Draw(renderer, CVector(10.0f, 20.0f, 30.0f));
    ASSERT_EQ(renderer.figures.size(), 1u);
    EXPECT_EQ(renderer.figures[0].figure, dome->GetDrawing());
    EXPECT_EQ(renderer.figures[0].fog, 255);
    EXPECT_EQ(renderer.figures[0].depth, 1);
    const CMatrix& placed = renderer.figures[0].top;
    EXPECT_FLOAT_EQ(placed.m[0][3], 10.0f);
    EXPECT_FLOAT_EQ(placed.m[1][3], 20.0f);
    EXPECT_FLOAT_EQ(placed.m[2][3], 14.0f);
    const float turn = 0.5f * CSkyRecord::kTurnPerTick;
    EXPECT_NEAR(placed.m[0][0], std::cos(turn), 1e-6f);
    EXPECT_NEAR(placed.m[1][0], std::sin(turn), 1e-6f);
    EXPECT_EQ(renderer.GetTransformLibrary()->GetCount(kScreenStack), 0);
    EXPECT_EQ(renderer.GetTransformLibrary()->GetCount(kClipStack), 0);
    EXPECT_EQ(renderer.textures, std::vector<CTexture*>{record->GetTexture()});

    // Below ground the dome stands still where it was.
    record->BindTexture("Sky01", false);
    client.SetTickFraction(0.9f);
    record->Draw(renderer, CVector(10.0f, 20.0f, 30.0f));
    EXPECT_NEAR(renderer.figures[1].top.m[1][0], std::sin(turn), 1e-6f);
}

TEST_F(SkyTest, WithoutTheDomeFileTheRecordHasNoFigureAndDrawsNothing) {
    // The demo resources without the figure archive.
    const std::filesystem::path resources = work / "res_without_figures";
    std::filesystem::create_directories(resources);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(DM_DEMO_DATA_DIR) + "/res"))
        if (entry.path().filename() != "figures.res")
            std::filesystem::create_symlink(entry.path(), resources / entry.path().filename());
    WorldSettings().resourcesPath = resources.string() + "/";
    CreateWithSky();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetFigure(), nullptr);
    client_testing::RecordingRenderer renderer;
    record->Draw(renderer, CVector());
    EXPECT_TRUE(renderer.figures.empty());
    EXPECT_TRUE(renderer.textures.empty());
}

} // namespace
} // namespace terrain_testing
