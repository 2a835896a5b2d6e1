// Casting particles: the spheres' pull towards their wanderers and the
// master's fade, the rings' heads and trails, the rising glow, the
// cylinders' nineteen steps, a carrier missing at the start, and the capped
// search for a point in the ball.
#include "core/errors.h"
#include "effects/particle_draws.h"
#include "family_rig.h"

namespace {

using effects_test::EmissionCounter;
using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

class CastingTest : public effects_test::CarriedFamilyTest {};

struct SPull {
    int32_t type;
    // Whatever is left of the 26 gets a free random direction.
    int32_t pulledOf26;  // of 26 particles, this many take a record's offset
};

// Deriving from CastingTest makes Carry available to the parameterised cases as well.
class SpherePull : public CastingTest, public ::testing::WithParamInterface<SPull> {};

TEST_P(SpherePull, MostParticlesTakeTheDirectionOfAWandererOrTheMaster) {
    CParticle* sphere = Make(GetParam().type);
    Carry(sphere);
    sphere->Segment();
    CAlignedArray<CEmitterRecord>& records = sphere->Emitters();
    ASSERT_EQ(records.GetSize(), 6) << "the master and five wanderers";
    // Every offset far along +x: a pulled particle points there.
    for (CEmitterRecord& e : records) {
        // The offsets are changed after the first step and no further step runs, so they stay as
        // set for all the trials.
        e.Value[0] = 1000.0f;
        e.Value[1] = e.Value[2] = 0.0f;
    }
    // 5200 is 200 times 26, so the expected number of free particles is whole: 200 when 25 of 26
    // are pulled.
    constexpr int32_t kTrials = 5200;
    int32_t free = 0;
    for (int32_t i = 0; i < kTrials; ++i) {
        CParticleRecord r;
        ASSERT_EQ(InitCastingSphere(*sphere, r, 1), 1);
        EXPECT_NEAR(r.Vel.Length(), 1.0f, 1e-4f);
        // Directions have unit length, so a pulled particle has an x close to 1, and anything
        // below 0.999 counts as free.
        free += r.Vel.x < 0.999f ? 1 : 0;
    }
    const double expected = kTrials * (26.0 - GetParam().pulledOf26) / 26.0;
    // The tolerance is a quarter of the expected number plus 10: 60 around 200, and 260 around
    // 1000.
    EXPECT_NEAR(free, expected, 0.25 * expected + 10.0);
}

// For 0x2028 the integer division gives 130 / 6 = 21, so 5 of 26 are expected free, or 1000 of the
// 5200 trials. An exact sixth would be about 867, which the tolerance still admits.
INSTANTIATE_TEST_SUITE_P(Types, SpherePull,
                         ::testing::Values(SPull{0x2027, 25}, SPull{0x2029, 25}, SPull{0x2028, 26 * 5 / 6}));

TEST_F(CastingTest, ASphereFadesEveryParticleOutWithinSixStepsOnceItsCarrierIsGone) {
    CParticle* sphere = Make(0x202a);
    Carry(sphere);
    Steps(sphere, 5);
    // The master's Counter serves as the alpha of the whole sphere. The reference stays bound to
    // the record, so the loop below can read it after each step.
    const CEmitterRecord& master = sphere->Emitters()[0];
    EXPECT_EQ(master.Counter, 255);
    EXPECT_EQ(Live(sphere).front()->Phase, 1) << "divination's glowing centre";
    sphere->SetCarrier(nullptr);
    std::vector<int32_t> alphas;
    for (int32_t step = 0; step < 6; ++step) {
        sphere->Segment();
        alphas.push_back(master.Counter);
    }
    // The fade is not quite even: it loses 47, then 48 three times, then 32 twice.
    EXPECT_EQ(alphas, (std::vector<int32_t>{208, 160, 112, 64, 32, 0}));
    sphere->Segment();
    sphere->Segment();
    EXPECT_EQ(sphere->GetLiveCount(), 0);
}

TEST_F(CastingTest, EffectsThatNeedACarrierAtTheStartWarnAndShowNothingWithoutOne) {
    std::vector<std::string> warnings;
    // The hook captures the local vector by reference, so it has to be replaced before this test
    // returns.
    const TraceWarningHook previous = SetTraceWarningHook([&](const std::string& t) { warnings.push_back(t); });
    for (const int32_t type : {0x2027, 0x202b, 0x202f}) {
        CParticle* lonely = Make(type);
        // With this flag cleared, the effect goes on to its emission even without a carrier, and
        // each particle it tries to make is refused with a warning of its own.
        lonely->SetFlag(CParticle::kNeedsCarrier, false);
        EXPECT_EQ(lonely->Segment(), 0) << std::hex << type;
        EXPECT_EQ(lonely->GetLiveCount(), 0);
    }
    // The previous hook is put back before the ASSERT below, because a failing ASSERT returns from
    // the test at once. The three types try 20, 10 and 25 particles, 55 in all.
    SetTraceWarningHook(previous);
    ASSERT_EQ(warnings.size(), 20u + 10u + 25u) << "one for every particle refused";
    for (const std::string& w : warnings) EXPECT_EQ(w, "Particle effect CastingElemental without carrier\n");
}

TEST_F(CastingTest, ARingHeadFlickersWhileHeldAndFadesOverSevenUpdatesAfterTheStop) {
    CParticle* ring = Make(0x202e);
    Carry(ring);
    Steps(ring, 4);
    ASSERT_EQ(ring->Emitters().GetSize(), 1);
    // The ring's head comes first in the list and has Phase -1; trails have a Phase of 0 or more.
    // The copy can be updated without moving the ring on.
    CParticleRecord head = *Live(ring).front();
    ASSERT_EQ(head.Phase, -1);
    for (int32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(UpdateCastingRing(*ring, head), 1);
        EXPECT_EQ(Alpha(head), 255);
        EXPECT_GE(head.Size, 0.8f * 0.4f - 1e-6f);
    }
    // The head looks at the effect's flag and not at a lifetime of its own. Its first update after
    // the stop still shows 255, six more take it down to 0, and the eighth returns 0.
    ring->SetFlag(CParticle::kEmitting, false);
    std::vector<int32_t> alphas;
    while (UpdateCastingRing(*ring, head)) alphas.push_back(Alpha(head));
    EXPECT_EQ(alphas, (std::vector<int32_t>{255, 208, 160, 112, 64, 32, 0}));
}

TEST_F(CastingTest, DominationHasOneRingHighAboveWhoseTrailsSinkAndIllusionTwoThatRise) {
    CParticle* domination = Make(0x202c);
    Carry(domination);
    CParticle* illusion = Make(0x202b);
    Carry(illusion);
    Steps(domination, 6);
    Steps(illusion, 6);
    CVector centre;
    float r0 = 0.0f;
    domination->GetCarrierSize(centre, r0);
    ASSERT_EQ(domination->Emitters().GetSize(), 1);
    // The height is given in carrier radii, so the expected value is scaled by the r0 that
    // GetCarrierSize wrote just before.
    EXPECT_NEAR(domination->Emitters()[0].Value[2], 1.6f * r0, 1e-4f);
    EXPECT_LT(domination->Emitters()[0].Vel.z, 0.0f);
    ASSERT_EQ(illusion->Emitters().GetSize(), 2);
    for (const CParticleRecord* trail : Live(domination)) {
        // Heads share the list with the trails and have a negative Phase; the sign of Aux[2], the
        // vertical movement, is checked for trails alone.
        if (trail->Phase >= 0) {
            EXPECT_LT(trail->Aux[2], 0.0f);
        }
    }
    for (const CParticleRecord* trail : Live(illusion)) {
        if (trail->Phase >= 0) {
            EXPECT_GT(trail->Aux[2], 0.0f);
        }
    }
}

TEST_F(CastingTest, TheRisingGlowLivesThirteenUpdatesAndFades) {
    CParticle* rise = Make(0x202f);
    Carry(rise);
    rise->Segment();
    ASSERT_EQ(rise->GetLiveCount(), 25);
    CParticleRecord r = *Live(rise).front();
    const float horizontal = std::sqrt(r.Vel.x * r.Vel.x + r.Vel.y * r.Vel.y);
    EXPECT_GE(horizontal, 0.9f - 1e-5f);
    EXPECT_LE(horizontal, 1.1f + 1e-5f);
    std::vector<int32_t> alphas;
    while (UpdateCastingRise(*rise, r)) alphas.push_back(Alpha(r));
    // Alpha holds at 255 for seven updates and then loses 48 each time: 207, 159, 111, 63, 15. The
    // thirteenth update would go below zero and returns 0, so twelve values are recorded.
    EXPECT_EQ(alphas, (std::vector<int32_t>{255, 255, 255, 255, 255, 255, 255, 207, 159, 111, 63, 15}));
}

TEST_F(CastingTest, ACylinderEmitsForNineteenStepsItsCountFallingFromThirtyToOne) {
    CParticle* cylinder = Make(0x2040);
    Carry(cylinder);
    EXPECT_EQ(cylinder->EmitCount, 30);
    EmissionCounter counter(cylinder);
    cylinder->Segment();
    // The count has already dropped when the first step returns, but trails need a point that has
    // moved, so that step makes nothing beyond the two heads.
    EXPECT_EQ(cylinder->EmitCount, 29);
    EXPECT_EQ(counter.Take(), 2) << "the two heads; no point has moved yet";
    std::vector<int32_t> counts;
    float previousZ = cylinder->Emitters()[0].Pos.z;
    for (int32_t step = 2; step <= 20; ++step) {
        cylinder->Segment();
        counts.push_back(cylinder->EmitCount);
        EXPECT_GE(cylinder->Emitters()[0].Pos.z, previousZ);
        previousZ = cylinder->Emitters()[0].Pos.z;
    }
    EXPECT_EQ(counts.back(), 1);
    // Read backwards the counts must never fall, which lets neighbouring steps share a count but
    // forbids a rise.
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()));
    EXPECT_FALSE(cylinder->HasFlag(CParticle::kEmitting));
    CVector centre;
    float r0 = 0.0f;
    cylinder->GetCarrierSize(centre, r0);
    // The climb is a geometric series of 18 terms, starting at 0.0044444 of the radius and growing
    // by a quarter each time. 1.25 to the 18th is about 55.51, so the sum is 54.51 / 0.25 *
    // 0.0044444, about 0.97 radii above the start at 0.2.
    EXPECT_NEAR(previousZ - 0.2f * r0, r0 * 0.0044444f * (std::pow(1.25f, 18.0f) - 1.0f) / 0.25f, 1e-3f)
        << "the spiral climbs about one carrier radius";
    int32_t more = 0;
    while (cylinder->Segment() && more < 30) ++more;
    EXPECT_LE(more, 15);
}

TEST_F(CastingTest, TheTwoCylindersTurnOppositeWays) {
    CParticle* one = Make(0x203f);
    Carry(one);
    CParticle* two = Make(0x2040);
    Carry(two);
    Steps(one, 3);
    Steps(two, 3);
    const CEmitterRecord& a = one->Emitters()[0];
    const CEmitterRecord& b = two->Emitters()[0];
    EXPECT_GT(a.Value[1], 0.0f);
    EXPECT_LT(b.Value[1], 0.0f);
    // The sign of Value[1] gives the sense of the turn; equal amounts after the same number of
    // steps show that the two types differ in nothing else about it.
    EXPECT_NEAR(a.Value[1], -b.Value[1], 1e-6f);
}

TEST(ParticleDraws, ASearchForAPointInTheBallEndsAfterTenDraws) {
    int32_t draws = 0;
    // A constant draw of 1 gives the point (1, 1, 1), whose squared length of 3 the condition
    // refuses each time. Without the cap this call would not return.
    const CVector outside = particle_draws::DrawUntil(
        [&] {
            ++draws;
            return 1.0f;
        },
        [](const CVector& v) { return v.LengthSquared() < 1.0f; });
    EXPECT_EQ(draws, 3 * particle_draws::kBallDraws) << "ten tries of three values";
    EXPECT_EQ(outside, CVector(1.0f, 1.0f, 1.0f)) << "the last try is taken as it is";
    draws = 0;
    particle_draws::DrawUntil(
        [&] {
            ++draws;
            return 0.0f;
        },
        [](const CVector& v) { return v.LengthSquared() > 0.0f; });
    EXPECT_EQ(draws, 3 * particle_draws::kBallDraws) << "nor does the centre, which a direction cannot use";
}

} // namespace
