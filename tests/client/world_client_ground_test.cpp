// The client world's ground queries: the ground under a screen pixel, the
// geometry under a projected image, and where prints are laid with which
// parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "client_fixture.h"
#include "gfx/transform_library.h"

namespace {

using client_testing::ClientTest;

// Flat ground of a given height (or one that swings between two heights on
// every question), made of one material, with a projector's triangles.
struct GroundState {
    // Kept apart from the terrain, which the client owns, so a test can change the ground and read
    // the counters while the client is using it.
    float height = 5.0f;
    bool swinging = false;
    // Counts the calls of GetGroundHeight, which is how the tests measure the steps of a search.
    int32_t questions = 0;
    int32_t material = 2;
    int32_t collected = 0;
};

class GroundTerrain : public IClientTerrain {
public:
    explicit GroundTerrain(GroundState& s) : m_s(s) {}
    bool IsLoaded() const override { return true; }
    float GetWidth() const override { return 64.0f; }
    float GetHeight() const override { return 64.0f; }
    float GetMaxHeight() const override { return 40.0f; }
    float GetGroundHeight(float, float, int32_t) const override {
        ++m_s.questions;
        // While swinging, odd questions answer 0 and even ones 30, so two answers in a row never
        // agree.
        return m_s.swinging ? (m_s.questions % 2 ? 0.0f : 30.0f) : m_s.height;
    }
    int32_t GetTileMaterial(float, float) override { return m_s.material; }
    // Offers one level triangle over the half of the field where y is not greater than x, and
    // counts the call, so a test can tell whether the terrain was asked at all.
    void CollectTriangles(CProjectedMeshBuilder& builder, const float (&)[3][4]) override {
        ++m_s.collected;
        const float h = m_s.height;
        builder.AddTriangle(CVector(0, 0, h), CVector(64, 0, h), CVector(64, 64, h));
    }

private:
    GroundState& m_s;
};

// Prints that remember what they were made of.
struct MadePrint {
    // 'b' for blood, 'f' for a footprint, 'x' for fire.
    char kind;
    SPrintSpec spec;
};

class RecordingPrints : public IClientPrints {
public:
    explicit RecordingPrints(std::vector<MadePrint>& made, std::vector<std::string>& asked)
        : m_made(made), m_asked(asked) {}
    // Notes each question as text before answering, for example "1 fair 2" for table 1, dry
    // weather and material 2, so even a refused question is on record.
    bool GetParams(int32_t table, int32_t material, bool wet, SPrintParams& out) const override {
        m_asked.push_back(std::to_string(table) + (wet ? " wet " : " fair ") + std::to_string(material));
        if (material >= 4) return false;  // four records a table
        // Wet and fair differ in every value; the tests tell them apart by the lifetime, 200
        // against 100.
        out = wet ? SPrintParams{0.5f, 200, 50} : SPrintParams{0.9f, 100, 40};
        if (table == kFireTable) out.opacity = 0.0f;  // the fire table's opacity plays no part
        // Material 3 has a record, but one with no lifetime: a different case from material 4 and
        // up, where there is no record.
        if (material == 3) out.lifetime = 0;
        return true;
    }
    // The spec is recorded first and then copied into the pool, which answers the client's later
    // questions from that copy.
    std::unique_ptr<IBloodPrint> MakeBloodPrint(const SPrintSpec& spec) override {
        m_made.push_back({'b', spec});
        struct Pool : IBloodPrint {
            explicit Pool(const SPrintSpec& s) : spec(s) {}
            bool Step() override { return true; }
            float GetX() const override { return spec.x; }
            float GetY() const override { return spec.y; }
            void SetColour(uint32_t) override {}
            float GetHalfSize() const override { return spec.halfX; }
            uint8_t GetFlag() const override { return spec.flag; }
            // The variant sits in the upper 16 bits: 1 | 2 << 16 gives 2.
            uint32_t GetVariant() const override { return spec.atlasBits >> 16; }
            SPrintSpec spec;
        };
        return std::make_unique<Pool>(spec);
    }
    // The foot starts as visible as its spec says, and Reveal turns it visible for good.
    std::unique_ptr<IFootPrint> MakeFootPrint(const SPrintSpec& spec) override {
        m_made.push_back({'f', spec});
        struct Foot : IFootPrint {
            explicit Foot(const SPrintSpec& s) : spec(s), visible(s.visible) {}
            bool Step() override { return true; }
            float GetX() const override { return spec.x; }
            float GetY() const override { return spec.y; }
            float GetRevealFactor() const override { return spec.revealFactor; }
            bool IsVisible() const override { return visible; }
            void Reveal() override { visible = true; }
            SPrintSpec spec;
            bool visible;
        };
        return std::make_unique<Foot>(spec);
    }
    std::unique_ptr<IGroundPrint> MakeFirePrint(const SPrintSpec& spec) override {
        m_made.push_back({'x', spec});
        struct Fire : IGroundPrint {
            bool Step() override { return true; }
        };
        return std::make_unique<Fire>();
    }

private:
    std::vector<MadePrint>& m_made;
    std::vector<std::string>& m_asked;
};

class GroundTest : public ClientTest {
protected:
    // The makers are set before Create so that the client is built with these fakes. They hand the
    // fixture's own state by reference to what they make, so the tests can go on changing the
    // ground and reading the records afterwards.
    void SetUp() override {
        ClientTest::SetUp();
        client_testing::Recorder* r = &recorder;
        SWorldClientMakers makers;
        makers.terrain = [this] { return std::make_unique<GroundTerrain>(ground); };
        makers.prints = [this] { return std::make_unique<RecordingPrints>(made, asked); };
        makers.weather = [r] {
            struct Weather : IClientWeather {
                explicit Weather(client_testing::Recorder& rec) : m_rec(rec) {}
                // Read from the recorder on every call, so a test can change the weather after the
                // client is made.
                int32_t GetKind() const override { return m_rec.weather; }
                client_testing::Recorder& m_rec;
            };
            return std::make_unique<Weather>(*r);
        };
        CWorldClient::SetMakers(makers);
        // The settings are shared by the whole process; the copy lets TearDown undo what a test
        // switches off.
        m_settings = ClientSettings();
        Create();
    }
    void TearDown() override {
        ClientSettings() = m_settings;
        ClientTest::TearDown();
    }
    // A world-to-screen transform whose pixel (a, b) shows the points
    // x = a - 0.5 z, y = b.
    void UseScreen(CMatrix m) {
        // Multiplied onto the camera stack before the client is given the stacks to read.
        stacks.PushMultiplied(m, kCameraStack);
        client.SetScreenStacks(&stacks);
    }
    // Gives a = x + 0.5 z and b = y, the inverse of the formula above. The third output takes no
    // part of z.
    static CMatrix Slanted() {
        CMatrix m = CMatrix::Identity();
        m.m[0][2] = 0.5f;
        m.m[2][2] = 0.0f;
        return m;
    }

    GroundState ground;
    std::vector<MadePrint> made;
    std::vector<std::string> asked;
    // The cast gives the null pointer its type; the stacks work here without a pipeline.
    CTransformLibrary stacks{static_cast<ITLPipeline*>(nullptr)};
    SWorldClientSettings m_settings;
};

TEST_F(GroundTest, AScreenPointOnFlatGroundSettlesAtOnce) {
    UseScreen(Slanted());
    // Remembered because the search may use this stack for scratch work and has to leave its depth
    // unchanged.
    const int32_t before = stacks.GetCount(kScreenStack2);
    const CVector p = client.ScreenToGround(30, 12);
    EXPECT_NEAR(p.z, 5.0f, 0.01f);
    // At height 5 the slant shifts the point by 0.5 * 5, so pixel 30 shows x = 27.5.
    EXPECT_NEAR(p.x, 30.0f - 0.5f * 5.0f, 0.01f);
    EXPECT_NEAR(p.y, 12.0f, 1e-4f);
    EXPECT_LE(ground.questions, 3) << "the guess and one step";
    EXPECT_EQ(stacks.GetCount(kScreenStack2), before) << "the scratch stack is left as found";
    // A ray leaving the zone below 0 is held at the edge.
    const CVector edge = client.ScreenToTerrain(1, -20);
    EXPECT_EQ(edge.x, 0.0f);
    EXPECT_EQ(edge.y, 0.0f);
}

TEST_F(GroundTest, NoTransformOrASingularOneAnswersZero) {
    // The stacks are given, but no camera transform has been pushed yet.
    client.SetScreenStacks(&stacks);
    EXPECT_EQ(client.ScreenToGround(10, 10).LengthSquared(), 0.0f);
    CMatrix flat;  // all zero: D = 0
    // A matrix of zeros has no inverse, so no point can be worked out and the answer is again the
    // zero vector.
    UseScreen(flat);
    EXPECT_EQ(client.ScreenToGround(10, 10).LengthSquared(), 0.0f);
}

TEST_F(GroundTest, ASwingingGroundStopsAfterTwoHundredSteps) {
    UseScreen(Slanted());
    ground.swinging = true;
    client.ScreenToGround(30, 12);
    // One first guess and at most two hundred steps. The bound is what ends the search here, as
    // the heights never settle.
    EXPECT_LE(ground.questions, 1 + 100 + 100);
    // More than 100 questions shows that the search goes on past its first hundred steps.
    EXPECT_GT(ground.questions, 100);
}

TEST_F(GroundTest, DecalsTakeTheTerrainUnlessTheCentreStandsOnASurface) {
    CProjectedMeshBuilder::ProjectorMatrix projector = {};
    projector[1][0] = 8.0f;  // A
    projector[0][2] = 8.0f;  // B
    CAlignedArray<CVertexBlock4> positions;
    CAlignedArray<CTexCoord> uv;
    CAlignedArray<uint16_t> indices;
    // No surface has been added yet, so the terrain is used even though the first flag is set.
    client.CollectDecalGeometry(CVector(0, 0, -1), CVector(4, 4, 6), 4.0f, projector, positions, uv, indices, true,
                                true);
    EXPECT_EQ(ground.collected, 1);
    EXPECT_GT(indices.GetSize(), 0);
    // The terrain triangle is far larger than the image; texture coordinates within 0 to 1 show
    // that it was cut to the image's width.
    for (int32_t i = 0; i < uv.GetSize(); ++i) {
        EXPECT_GE(uv[i].u, 0.0f);
        EXPECT_LE(uv[i].u, 1.0f);
    }
    // A walkable face under the centre: with the first flag the terrain is
    // left out; without the second no surface is gathered either.
    CWalkSurface* deck =
        client.GetBridges().AddSurface(CVector(0, 0, 6), CVector(8, 0, 6), CVector(0, 8, 6), CVector(0, 0, 1));
    ASSERT_NE(deck, nullptr);
    deck->centre = CVector(4, 4, 6);
    deck->radius = 8.0f;
    // The same arrays are passed again: they held triangles from the first call and end empty, so
    // a call replaces their contents.
    client.CollectDecalGeometry(CVector(0, 0, -1), CVector(4, 4, 6), 4.0f, projector, positions, uv, indices, true,
                                false);
    EXPECT_EQ(ground.collected, 1);
    EXPECT_EQ(indices.GetSize(), 0);
}

TEST_F(GroundTest, PrintsTakeTheirGroundsParametersByWeather) {
    // The fifth argument carries 2 in its upper half, the variant that a foot stepping in this
    // pool reports below.
    client.AddBloodPrint(10.0f, 10.0f, 0.5f, 1.5f, 1 | 2 << 16, 0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(asked.back(), "1 fair 2");
    EXPECT_EQ(made[0].spec.params.lifetime, 100);
    EXPECT_EQ(made[0].spec.targetHalfSize, 1.5f);
    EXPECT_EQ(made[0].spec.colour >> 24, 0x01u);

    // A foot in the fresh pool: table 1 and the pool's variant, returned.
    EXPECT_EQ(client.AddFootprint(10.5f, 10.0f, 0.2f, 0.4f, 0.0f, 3, 1.0f, true, -1), 2);
    EXPECT_EQ(asked.back(), "1 fair 2");
    EXPECT_EQ(made.back().spec.variant, 2);
    // Outside every pool: table 2, its own variant, -1.
    EXPECT_EQ(client.AddFootprint(30.0f, 30.0f, 0.2f, 0.4f, 0.0f, 3, 1.0f, false, -1), -1);
    EXPECT_EQ(asked.back(), "2 fair 2");
    EXPECT_EQ(made.back().spec.variant, -1);

    // Rain takes the rain-or-snow parameters.
    recorder.weather = IClientWeather::kRain;
    // The ground is the same material 2; only the weather changes which parameters are taken.
    client.AddBloodPrint(40.0f, 40.0f, 0.5f, 1.5f, 0, 1);
    EXPECT_EQ(asked.back(), "1 wet 2");
    EXPECT_EQ(made.back().spec.params.lifetime, 200);

    // Fire: the caller's opacity; none at 0 whatever the table allows.
    const size_t count = made.size();
    client.AddFirePrint(5.0f, 5.0f, 1.0f, 1.0f, 0.3f, 0.0f);
    EXPECT_EQ(made.size(), count);
    client.AddFirePrint(5.0f, 5.0f, 1.0f, 1.0f, 0.3f, 0.7f);
    ASSERT_EQ(made.size(), count + 1);
    // The fake table answers opacity 0 for fire, so 0.7 can only have come from the caller.
    EXPECT_EQ(made.back().spec.params.opacity, 0.7f);
    EXPECT_EQ(client.FirePrints().size(), 1u);
}

TEST_F(GroundTest, GroundsWithoutParametersOrSwitchedOffMakeNoPrints) {
    ground.material = 7;  // beyond the table
    // GetParams refuses this material, and no print is made.
    client.AddBloodPrint(10.0f, 10.0f, 0.5f, 1.5f, 0, 0);
    ground.material = 3;  // lifetime 0
    // GetParams accepts this one, but a print with no lifetime is not made either.
    client.AddBloodPrint(10.0f, 10.0f, 0.5f, 1.5f, 0, 0);
    ground.material = 2;
    ClientSettings().enableFootprints = 0;
    // Switched off, the call answers -1, the same as for a foot outside every pool.
    EXPECT_EQ(client.AddFootprint(10.0f, 10.0f, 0.2f, 0.4f, 0.0f, 0, 1.0f, true, -1), -1);
    EXPECT_TRUE(made.empty());
}

TEST_F(GroundTest, HiddenFootprintsShowNearTheRevealingPoint) {
    // The 2.0 is the reveal factor, which multiplies the radius given to RevealFootprints; false
    // lays the foot hidden.
    client.AddFootprint(10.0f, 10.0f, 0.2f, 0.4f, 0.0f, 0, 2.0f, false, -1);
    client.AddFootprint(20.0f, 10.0f, 0.2f, 0.4f, 0.0f, 0, 2.0f, false, -1);
    ASSERT_EQ(client.FootPrints().size(), 2u);
    // The reach is 1.5 * 2 = 3. The first foot is 2 away and the second 8.
    client.RevealFootprints(12.0f, 10.0f, 1.5f);  // within 3 of the first only
    EXPECT_TRUE(client.FootPrints()[0]->IsVisible());
    EXPECT_FALSE(client.FootPrints()[1]->IsVisible());
}

} // namespace
