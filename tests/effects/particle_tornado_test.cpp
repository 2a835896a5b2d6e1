// The tornado and the curse holder: particle lives, orbits by height, the
// foot that trails the motion, the alpha up the funnel and a curse holder
// whose unit is gone.
#include "client/world_client.h"
#include "family_rig.h"

namespace {

using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class TornadoTest : public FamilyTest {};

// Aux[1] is the height up the funnel, 0 at the foot and 1 at the top, and Vel.y is the orbit
// radius. The radius lies between 0.8 and 2 times a scale that shrinks with height: 2.4 at the
// foot, 0.4 at the top.
TEST_F(TornadoTest, EveryParticleIsGoneWithin108TicksAndOrbitsWidestAtTheFoot) {
    CParticle* tornado = Make(0x200a);
    tornado->Segment();
    int32_t longest = 0;
    for (int32_t i = 0; i < 400; ++i) {
        CParticleRecord r;
        ASSERT_EQ(InitTornado(*tornado, r, 0), 1);
        const float t = r.Aux[1];
        const float s = 1.0f - t;
        const float radius = r.Vel.y;
        const float scale = (s * s * s * s + 0.2f) * 2.0f;
        EXPECT_GE(radius, 0.8f * scale - 1e-5f);
        EXPECT_LE(radius, 2.0f * scale + 1e-5f);
        // At the foot the scale is (1 + 0.2) * 2 = 2.4, so the radius lies between 1.92 and 4.8;
        // the lower limit leaves room for heights just above 0.
        if (t < 0.002f) {
            EXPECT_GE(radius, 1.9f);
            EXPECT_LE(radius, 4.8f);
        }
        int32_t ticks = 0;
        while (UpdateTornado(*tornado, r)) ++ticks;
        // The loop counts the ticks a particle survives; the one that ends it is added here.
        longest = std::max(longest, ticks + 1);
    }
    EXPECT_LE(longest, 108);
    // The lower limit catches particles that die too soon, which the upper one would let through.
    EXPECT_GT(longest, 90);
}

TEST_F(TornadoTest, AParticleFadesInUpTheFunnelAndIsClearAtTheTop) {
    CParticle* tornado = Make(0x200a);
    tornado->Segment();
    CParticleRecord r;
    InitTornado(*tornado, r, 0);
    r.Aux[1] = 0.0f;
    const uint32_t rgb = r.Colour & 0x00FFFFFFu;
    std::vector<float> factors;
    for (int32_t tick = 0; tick < 12; ++tick) {
        ASSERT_EQ(UpdateTornado(*tornado, r), 1);
        factors.push_back(r.Aux[2]);
        EXPECT_EQ(r.Colour & 0x00FFFFFFu, rgb);
        // At height 0.36 with a fade factor of 0.5 this gives 0.8 * 0.5 * 255 = 102.
        EXPECT_EQ(Alpha(r), static_cast<int32_t>(std::lround(std::sqrt(1.0f - r.Aux[1]) * r.Aux[2] * 255.0f)));
    }
    // The factor is 0.2 after the first tick and gains 0.1 a tick, so the ninth value reaches 1
    // and later ones stay there.
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(factors[i], 0.2f + 0.1f * static_cast<float>(i), 1e-5f);
    EXPECT_EQ(factors.back(), 1.0f);
    // The next tick takes the height to 0.995 + 0.01 = 1.005, past the top, so the particle ends
    // although it has 50 ticks of life left.
    r.Aux[1] = 0.995f;
    r.Aux[5] = 0.01f;
    r.Life = 50;
    ASSERT_EQ(UpdateTornado(*tornado, r), 0) << "past the top it ends";
    CParticleRecord top;
    InitTornado(*tornado, top, 0);
    // Here sqrt(0.0001) = 0.01, so even a full fade factor gives 2.55, which rounds to 3.
    top.Aux[1] = 1.0f - 0.0001f;
    top.Aux[5] = 0.0f;
    ASSERT_EQ(UpdateTornado(*tornado, top), 1);
    EXPECT_LE(Alpha(top), 3);
}

// Record 0 of the emitter records is the foot and record 5 the top of the spine, both relative to
// the emitter. Moving along +x therefore shows as a negative x at the foot.
TEST_F(TornadoTest, TheFootStaysUnderAStillTornadoAndTrailsAMovingOne) {
    CParticle* still = Make(0x200a);
    Steps(still, 30);
    const CEmitterRecord& foot = still->Emitters()[0];
    EXPECT_NEAR(foot.Pos.x, 0.0f, 1e-5f);
    EXPECT_NEAR(foot.Pos.y, 0.0f, 1e-5f);
    EXPECT_EQ(still->Emitters()[5].Pos.x, 0.0f) << "the top of the spine is at the emitter";

    CParticle* moving = Make(0x200a);
    moving->Segment();
    float previous = 0.0f;
    for (int32_t step = 1; step <= 40; ++step) {
        moving->SetPosition(CVector(0.2f * static_cast<float>(step), 0.0f, 0.0f));
        moving->Segment();
        const float x = moving->Emitters()[0].Pos.x;
        EXPECT_LE(x, previous) << "the foot falls behind";
        EXPECT_LE(previous - x, 0.01f + 1e-6f) << "by at most 0.01 a step";
        previous = x;
    }
    EXPECT_LT(previous, -0.05f);
    // Twenty steps of 0.2 make 4.
    EXPECT_GT(previous, -4.0f) << "never beyond twenty steps of motion";
}

TEST_F(TornadoTest, ACurseHolderWhoseUnitIsGoneDiesOut) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* holder = Make(0x2050);
    holder->SetCarrier(&carrier);
    Steps(holder, 20);
    ASSERT_GT(holder->GetLiveCount(), 0);
    // The flag alone marks the unit as gone; the holder notices it in its next Segment, lets go of
    // the carrier and stops emitting.
    carrier.SetFlags(carrier.GetFlags() | CWorldClient::kRemoved);
    holder->Segment();
    EXPECT_EQ(holder->GetCarrier(), nullptr);
    EXPECT_FALSE(holder->HasFlag(CParticle::kEmitting));
    // Starts at 1 for the Segment already run above. The particles still alive then run out
    // without new ones.
    int32_t steps = 1;
    while (holder->Segment()) ++steps;
    EXPECT_LE(steps, 110);
    EXPECT_EQ(holder->GetLiveCount(), 0);
}

} // namespace
