// Impact bursts: the blood's jets by the hit's strength and its six steps,
// splash drops that fall to the water line, the sparks' flash and spray, and
// the stars' three updates.
#include "family_rig.h"

namespace {

using effects_test::EmissionCounter;
using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

// Checks bursts that a hit or a splash throws off: how many particles leave, in which directions,
// how they fade and when they end. A test sets the strength or size, hangs the effect on a carrier
// and only then takes the first step, because that step already emits from those values. Emission
// is counted by step, while lifetimes are measured by updating a copy of one record until its
// routine returns 0. The effect itself is not stepped during such a measurement.
class ImpactTest : public FamilyTest {
protected:
    // Counts a particle's updates until it ends.
    static int32_t UpdatesToEnd(CParticle* p, CParticleRecord r) {
        // Starts at 1 so that the update which ends the particle counts too: one that survives a
        // single update gives 2. The limit of 1000 stops a particle that never ends from hanging
        // the test.
        int32_t updates = 1;
        while (p->UpdateRoutine(*p, r) && updates < 1000) ++updates;
        return updates;
    }
};

// Full strength gives eight jets and no strength still gives one. At 0.19 eight times the strength
// is 1.52 and two jets are expected, so the result is not cut down to a whole number.
struct SJets {
    float strength;
    int32_t jets;
};

class BloodJets : public FamilyTest, public ::testing::WithParamInterface<SJets> {};

TEST_P(BloodJets, TheHitsStrengthGivesTheJetsAndTenDropsAJet) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* blood = Make(0x2031);
    blood->Strength = GetParam().strength;
    blood->SetCarrier(&carrier);
    EmissionCounter counter(blood);
    blood->Segment();
    EXPECT_EQ(counter.Take(), 10) << "the first step emits the type's count";
    ASSERT_EQ(blood->Emitters().GetSize(), GetParam().jets);
    for (const CEmitterRecord& jet : blood->Emitters()) EXPECT_NEAR(jet.Pos.Length(), 1.0f, 1e-5f);
    // The jets are made in the first step, so the new count holds only from the second step on:
    // strength 0.5 emits 10 drops and then 40.
    EXPECT_EQ(blood->EmitCount, 10 * GetParam().jets);
    blood->Segment();
    EXPECT_EQ(counter.Take(), std::min(10 * GetParam().jets, 300 - 10));
    for (const CParticleRecord* drop : Live(blood)) EXPECT_EQ(drop->Frame, 13) << "Blood2's frame";
}

INSTANTIATE_TEST_SUITE_P(Strengths, BloodJets,
                         ::testing::Values(SJets{0.0f, 1}, SJets{0.0625f, 1}, SJets{0.1f, 1}, SJets{0.19f, 2},
                                           SJets{0.5f, 4}, SJets{1.0f, 8}));

TEST_F(ImpactTest, ABloodBurstEmitsForSixStepsEvenWhenCappedThenLetsGoAndEnds) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* blood = Make(0x200f);
    blood->Strength = 1.0f;
    blood->SetCarrier(&carrier);
    EmissionCounter counter(blood);
    std::vector<int32_t> made;
    for (int32_t step = 1; step <= 6; ++step) {
        blood->Segment();
        made.push_back(counter.Take());
        EXPECT_TRUE(blood->HasFlag(CParticle::kEmitting)) << "step " << step;
    }
    // No drop ends within these steps, so they add up: 10 and three times 80 make 250, which
    // leaves room for 50 and then for none. The effect must stay emitting through the empty sixth
    // step, since the steps end the burst and not the cap.
    EXPECT_EQ(made, (std::vector<int32_t>{10, 80, 80, 80, 50, 0})) << "the cap of 300 holds the drops back";
    blood->Segment();
    EXPECT_FALSE(blood->HasFlag(CParticle::kEmitting));
    EXPECT_EQ(blood->GetCarrier(), nullptr) << "it lets the unit go where it stands";
    // The last drops left in the fifth step and only have to run out. The limit of 20 ends the
    // loop if the effect never does.
    int32_t steps = 0;
    while (blood->Segment() && steps < 20) ++steps;
    EXPECT_LE(steps, 7);
    EXPECT_EQ(blood->GetLiveCount(), 0);
}

TEST_F(ImpactTest, ADropFadesByItsLifeAndFallsWithTheSpeedOfASixthOfTheBurst) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* blood = Make(0x200f);
    blood->Strength = 0.1f;
    blood->StartSize = 3.0f;
    blood->SetCarrier(&carrier);
    blood->Segment();
    CParticleRecord drop = *Live(blood).front();
    const float speed = CVector(drop.Aux[3], drop.Aux[4], drop.Aux[5]).Length();
    // A StartSize of 3 divided by 6 gives 0.5; the other permitted speed is one and a half times
    // that.
    EXPECT_TRUE(std::fabs(speed - 0.5f) < 1e-4f || std::fabs(speed - 0.75f) < 1e-4f) << speed;
    std::vector<int32_t> alphas;
    while (UpdateBlood(*blood, drop)) alphas.push_back(Alpha(drop));
    // The update that ends the drop adds no entry, so five values mean that it ends at its sixth
    // update.
    EXPECT_EQ(alphas, (std::vector<int32_t>{255, 255, 192, 128, 64}));
}

TEST_F(ImpactTest, ASplashBelowTheWaterLineNeverMoves) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    // Three below the water line at height 0, so that the drops start under it.
    carrier.Position() = CVector(0.0f, 0.0f, -3.0f);
    CParticle* splash = Make(0x2034);
    splash->SetCarrier(&carrier);
    splash->Segment();
    ASSERT_EQ(splash->GetLiveCount(), 45);
    const std::vector<const CParticleRecord*> drops = Live(splash);
    const CVector start = drops.front()->Pos;
    splash->Segment();
    EXPECT_TRUE(Live(splash).empty()) << "every drop ends on its first update";
    // Follows the links from the first record without asking whether a drop is live, so one that
    // moved in the update that ended it would show here. All drops start at one height, so the
    // first one's serves for the rest.
    for (const CParticleRecord* r = splash->FirstParticle(); r; r = r->Next) EXPECT_EQ(r->Pos.z, start.z);
    EXPECT_FALSE(splash->HasFlag(CParticle::kEmitting));
}

TEST_F(ImpactTest, SplashDropsOfOneJetLeaveAtItsAngleAtHalfToOneAndAHalfItsSpeed) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    carrier.Position() = CVector(0.0f, 0.0f, 5.0f);
    CParticle* splash = Make(0x2036);
    splash->SetCarrier(&carrier);
    splash->Segment();
    const CAlignedArray<CEmitterRecord>& jets = splash->Emitters();
    ASSERT_GE(jets.GetSize(), 4);
    ASSERT_LE(jets.GetSize(), 8);
    for (const CParticleRecord* drop : Live(splash)) {
        const CVector v(drop->Aux[3], drop->Aux[4], drop->Aux[5]);
        const float speed = v.Length();
        bool matched = false;
        // A drop does not tell which jet it came from, so one fitting jet is enough. A jet keeps
        // its speed in Vel.x and its angle in Vel.y, counted from +y towards +x.
        for (const CEmitterRecord& jet : jets) {
            const CVector along(std::sin(jet.Vel.y), std::cos(jet.Vel.y), 0.0f);
            // The product equals the drop's speed only when it flies exactly along the jet. A jet
            // of speed 0.2 permits drops from 0.1 to 0.3.
            if (std::fabs(v.Dot(along) - speed) < 1e-4f && speed >= 0.5f * jet.Vel.x - 1e-5f &&
                speed <= 1.5f * jet.Vel.x + 1e-5f)
                matched = true;
        }
        EXPECT_TRUE(matched);
    }
}

TEST_F(ImpactTest, TheSparksFlashEndsAtItsSecondUpdateAndEachSparkAtItsSeventh) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* sparks = Make(0x2043);
    sparks->StartSize = 10.0f;
    sparks->SetCarrier(&carrier);
    sparks->Segment();
    const std::vector<const CParticleRecord*> live = Live(sparks);
    ASSERT_EQ(live.size(), 10u) << "a flash and nine sparks";
    EXPECT_FALSE(sparks->HasFlag(CParticle::kEmitting));
    EXPECT_EQ(live[0]->Phase, 1);
    EXPECT_EQ(UpdatesToEnd(sparks, *live[0]), 2);
    for (size_t i = 1; i < live.size(); ++i) {
        EXPECT_EQ(live[i]->Phase, 0);
        EXPECT_EQ(UpdatesToEnd(sparks, *live[i]), 7);
    }
    CParticleRecord spark = *live[1];
    std::vector<int32_t> alphas;
    while (UpdateSparks(*sparks, spark)) alphas.push_back(Alpha(spark));
    // The sixth update leaves the spark alive with alpha 0; it is the seventh that ends it.
    EXPECT_EQ(alphas, (std::vector<int32_t>{255, 255, 255, 128, 64, 0}));
}

TEST_F(ImpactTest, AStarLivesExactlyThreeUpdatesEvenWhenItIsTooSmallToSee) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    for (const int32_t type : {0x2041, 0x2042}) {
        // Size 0 shows that the updates end the star and not its size; with size 2 the second
        // update leaves 1.8.
        for (const float size : {0.0f, 2.0f}) {
            CParticle* star = Make(type);
            star->StartSize = size;
            star->SetCarrier(&carrier);
            star->Segment();
            ASSERT_EQ(star->GetLiveCount(), 1);
            EXPECT_FALSE(star->HasFlag(CParticle::kEmitting)) << "one particle an effect";
            CParticleRecord r = *star->FirstParticle();
            EXPECT_EQ(r.Frame, 15);
            ASSERT_EQ(UpdateStar(*star, r), 1);
            EXPECT_EQ(r.Size, size);
            ASSERT_EQ(UpdateStar(*star, r), 1);
            EXPECT_FLOAT_EQ(r.Size, 0.9f * size);
            EXPECT_EQ(UpdateStar(*star, r), 0);
        }
    }
}

} // namespace
