// Protection spheres and the link: the shell's radius and tail, the
// particles' sizes, the link's arch and where along it particles show.
#include "family_rig.h"

namespace {

using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

class SphereTest : public FamilyTest {
protected:
    // The centre of the sphere in the world.
    static CVector Centre(const CParticle* p) { return p->WorldPos + const_cast<CParticle*>(p)->Emitters()[0].Pos; }
};

TEST_F(SphereTest, ASphereRoundAUnitOfRadiusOneSettlesOnOnePointTwo) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* sphere = Make(0x2016);
    sphere->SetCarrier(&carrier);
    // The radius closes in on its goal step by step, so it gets 30 steps to settle before it is
    // compared.
    Steps(sphere, 30);
    EXPECT_NEAR(sphere->Emitters()[0].Value[0], 1.2f, 1e-5f);
    ASSERT_GT(sphere->GetLiveCount(), 10);
    // The particles do not sit at the radius itself: 0.78 is 0.65 of 1.2.
    for (const CParticleRecord* r : Live(sphere)) EXPECT_NEAR((r->Pos - Centre(sphere)).Length(), 0.78f, 1e-4f);

    // A unit that grows moves the radius a tenth of the way each step.
    const float a = 2.0f / std::sqrt(3.0f);
    // The new box has half edges of 2 / sqrt(3), so its half diagonal is 2 and the unit's radius
    // doubles. The sphere's goal becomes 1.2 * 2 = 2.4.
    part.GetAttachment().boxMin = CVector(-a, -a, 1.0f - a);
    part.GetAttachment().boxMax = CVector(a, a, 1.0f + a);
    sphere->Segment();
    // One step gives 0.24 + 1.08 = 1.32.
    EXPECT_NEAR(sphere->Emitters()[0].Value[0], 0.1f * 2.4f + 0.9f * 1.2f, 1e-5f);
    // The figure and its carrier are locals, so the effect is stopped while they still exist.
    sphere->StopNow();
}

TEST_F(SphereTest, AMovingUnitsSphereTrailsATail) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* sphere = Make(0x2017);
    sphere->SetCarrier(&carrier);
    // The carrier moves one unit along +x before each step. 40 steps are enough for the lag to
    // settle.
    for (int32_t step = 1; step <= 40; ++step) {
        carrier.Position() = CVector(static_cast<float>(step), 0.0f, 0.0f);
        sphere->Segment();
    }
    const CVector& lag = sphere->Emitters()[1].Pos;
    // A lag that keeps seven tenths of itself and gains the step's move of 1 settles at 1 / 0.3:
    // 0.7 * 3.333 + 1 = 3.333.
    EXPECT_NEAR(lag.x, 1.0f / 0.3f, 1e-3f);
    EXPECT_NEAR(lag.y, 0.0f, 1e-5f);
    EXPECT_NEAR(sphere->Emitters()[0].Value[2], 1.0f / 0.3f, 1e-3f);
    // Front points stay on the shell; back points are pulled behind it.
    float furthestBack = 0.0f;
    for (const CParticleRecord* r : Live(sphere)) {
        const CVector off = r->Pos - Centre(sphere);
        // The unit moves along +x, so a positive x marks a point on the front half.
        if (r->Vel.x > 0.0f) {
            EXPECT_NEAR(off.Length(), 0.78f, 1e-3f);
        }
        furthestBack = std::min(furthestBack, off.x);
    }
    // The shell reaches 0.78 behind the centre at most, so an offset beyond -1.5 can come only
    // from the tail.
    EXPECT_LT(furthestBack, -1.5f);
    sphere->StopNow();
}

TEST_F(SphereTest, AntimagicParticlesLiveFourTicksAndSomeAreLarge) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* shell = Make(0x201a);
    shell->SetCarrier(&carrier);
    // One step sets the radius in the emitter, which the direct InitSphere calls below read.
    shell->Segment();
    const float radius = shell->Emitters()[0].Value[0];
    int32_t large = 0;
    const int32_t count = 2000;
    for (int32_t i = 0; i < count; ++i) {
        CParticleRecord r;
        ASSERT_EQ(InitSphere(*shell, r, 1), 1);
        const float b = r.Aux[3];
        // The size factor has two separate bands, 0.7 to 1.3 and 2.5 to 3.5; a value between them
        // fails the test.
        if (b >= 2.5f) {
            ++large;
            EXPECT_LT(b, 3.5f);
        } else {
            EXPECT_GE(b, 0.7f);
            EXPECT_LE(b, 1.3f);
        }
        // One record is enough for the size curve; the others serve to count the large ones.
        if (i > 0) continue;
        // Dividing by the factor and the radius leaves the bare curve. The size at birth is the
        // first entry, three surviving updates add the rest, and the fourth ends the particle.
        std::vector<float> sizes = {r.Size / (b * radius)};
        while (UpdateSphere(*shell, r)) sizes.push_back(r.Size / (b * radius));
        ASSERT_EQ(sizes.size(), 4u);
        const float expected[4] = {0.015f, 0.03f, 0.02f, 0.015f};
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(sizes[k], expected[k], 1e-6f) << k;
    }
    // The choice is random, so the limits are wide: of 2000 particles, more than 90 and fewer than
    // 333 must be large.
    EXPECT_GT(large, count / 22);
    EXPECT_LT(large, count / 6);
    shell->StopNow();
}

class LinkTest : public FamilyTest {};

TEST_F(LinkTest, ALinkOfLengthTenArchesAndShowsFullyInItsMiddle) {
    CParticle* link = Make(0x2014, CVector(0.0f, 0.0f, 2.0f));
    link->Segment();
    ASSERT_EQ(link->Emitters().GetSize(), 4);
    EXPECT_FLOAT_EQ(link->Emitters()[0].Value[0], 10.0f);
    for (const CParticleRecord* r : Live(link)) {
        // Aux[4] is the distance run along the link; new particles start a little way in, not at
        // the very end.
        EXPECT_GE(r->Aux[4], 0.1f);
        EXPECT_LE(r->Aux[4], 0.25f);
    }
    struct Case {
        float along;
        int32_t alpha;
        float height;
    };
    // Alpha is 1000 times the share of the length to the nearer end, capped at 255: 0.05 gives 50,
    // 0.9 gives 100. The height is 9 * along * (1 - along), so the middle rises 2.25. A height of
    // -1 means it is not compared.
    const Case cases[] = {
        {0.05f, 50, 0.0475f * 9.0f},  {0.25f, 250, 0.1875f * 9.0f}, {0.2555f, 255, -1.0f},
        {0.5f, 255, 2.25f},           {0.7445f, 255, -1.0f},        {0.9f, 100, 0.09f * 9.0f},
    };
    for (const Case& c : cases) {
        CParticleRecord r;
        InitLink(*link, r, 0);
        // Without speed the update leaves the particle at the distance set on the next line, so
        // the result depends on that distance alone.
        r.Vel = CVector();
        r.Aux[4] = c.along * 10.0f;
        ASSERT_EQ(UpdateLink(*link, r), 1) << c.along;
        EXPECT_NEAR(Alpha(r), c.alpha, 1) << c.along;
        EXPECT_NEAR(r.Pos.x, -10.0f * c.along, 1e-4f) << c.along;
        if (c.height >= 0.0f) {
            EXPECT_NEAR(r.Pos.z - 2.0f, c.height, 1e-4f) << c.along;
        }
    }
    CParticleRecord r;
    InitLink(*link, r, 0);
    r.Aux[4] = 10.5f;
    EXPECT_EQ(UpdateLink(*link, r), 0) << "past the target it ends";
}

TEST_F(LinkTest, AStoppedLinkFadesOutInSixteenSteps) {
    CParticle* link = Make(0x2014);
    // The link is filled first, so that the fade is tested on particles at many places along it.
    Steps(link, 60);
    link->SetEmitting(false);
    for (int32_t step = 1; step <= 17; ++step) {
        link->Segment();
        // The cap falls by 16 a step: 15 after step 15, then 255 - 256 is held at 0. Step 17
        // checks that it stays there.
        const int32_t cap = std::max(0, 255 - 16 * step);
        EXPECT_EQ(link->Emitters()[0].Tag, cap);
        for (const CParticleRecord* r : Live(link)) EXPECT_LE(Alpha(*r), cap);
    }
}

} // namespace
