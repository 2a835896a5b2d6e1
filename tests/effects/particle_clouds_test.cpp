// Clouds, gases and fountains: the poison fog's carpet and its fading, the
// blue gas column, volcano smoke and the geyser's vents.
#include "family_rig.h"

namespace {

using effects_test::FamilyTest;
using world_test::FakeFigure;

class CloudTest : public FamilyTest {};

TEST_F(CloudTest, PoisonFogLaysAJitteredGridInsideItsRadiusOnTheGround) {
    CParticle* fog = Make(0x2007, CVector(10.0f, 20.0f, 0.0f));
    fog->StartSize = 2.5f;
    // The fog need not appear on its first step, so it gets up to 20 steps to do so.
    for (int32_t step = 0; step < 20 && fog->GetLiveCount() == 0; ++step) fog->Segment();
    const std::vector<const CParticleRecord*> live = Live(fog);
    ASSERT_GT(live.size(), 9u);
    std::vector<int32_t> cells;
    for (const CParticleRecord* r : live) {
        const float x = r->Pos.x - 10.0f;
        const float y = r->Pos.y - 20.0f;
        EXPECT_LT(x * x + y * y, 2.5f * 2.5f);
        // The jitter is at most a quarter of the unit grid spacing, so rounding a position gives
        // back the cell it came from.
        const int32_t i = static_cast<int32_t>(std::lround(y));
        const int32_t j = static_cast<int32_t>(std::lround(x));
        EXPECT_LE(std::abs(i), 3);
        EXPECT_LE(std::abs(j), 3);
        EXPECT_LE(std::fabs(x - static_cast<float>(j)), 0.25f);
        EXPECT_LE(std::fabs(y - static_cast<float>(i)), 0.25f);
        // With j between -3 and 3, seven numbers a row keep the cells distinct: row 0 ends at 3
        // and row 1 begins at 4.
        cells.push_back(i * 7 + j);
        // Each sprite rests on the ground at its own height.
        EXPECT_NEAR(r->Pos.z, world.GetSurfaceHeight(r->Pos.x, r->Pos.y) + r->Size, 1e-5f);
        EXPECT_EQ(Alpha(*r), 160);
    }
    std::sort(cells.begin(), cells.end());
    // std::unique finds neighbouring duplicates, hence the sort before it; it returns the end when
    // there are none.
    EXPECT_EQ(std::unique(cells.begin(), cells.end()), cells.end()) << "one sprite a cell";
    // The fog is laid once; later steps add nothing.
    const int32_t count = fog->GetLiveCount();
    Steps(fog, 10);
    EXPECT_EQ(fog->GetLiveCount(), count);
}

TEST_F(CloudTest, AStoppedPoisonFogFadesByItsStrengthAndEnds) {
    struct Case {
        float strength;
        int32_t start;
        int32_t step;
    };
    // The starting alphas match 160 times the strength, held to 255: 6 would give 960, and 0.05
    // gives 8. The weakest fog still loses 1 a step, so it does end. The fades take about 40, 10
    // and 8 steps, well inside the limit of 100.
    for (const Case c : {Case{1.0f, 160, 4}, Case{6.0f, 255, 27}, Case{0.05f, 8, 1}}) {
        CParticle* fog = Make(0x2007);
        fog->Strength = c.strength;
        fog->StartSize = 1.0f;
        for (int32_t step = 0; step < 20 && fog->GetLiveCount() == 0; ++step) fog->Segment();
        ASSERT_GT(fog->GetLiveCount(), 0);
        // The pointer stays on the fog's own particle, as the fade is done by Segment and a copy
        // would not show it.
        const CParticleRecord* r = fog->FirstParticle();
        EXPECT_EQ(Alpha(*r), c.start) << c.strength;
        fog->SetEmitting(false);
        int32_t previous = Alpha(*r);
        int32_t steps = 0;
        while (fog->Segment() && steps < 100) {
            ++steps;
            // Once the fog's first particle is no longer this one, the record has left the list
            // and must not be read further.
            if (fog->FirstParticle() != r) break;
            const int32_t alpha = Alpha(*r);
            // A particle that has just been marked dead is exempt from the exact step, but its
            // alpha may not rise either.
            if (!r->Dead) {
                EXPECT_EQ(alpha, std::max(0, previous - c.step)) << c.strength;
            }
            EXPECT_LE(alpha, previous) << "a fading fog never brightens";
            previous = alpha;
        }
        EXPECT_LT(steps, 100) << c.strength;
        EXPECT_EQ(fog->GetLiveCount(), 0) << c.strength;
    }
}

TEST_F(CloudTest, BlueGasNeedsACarrierAndSwirlsCloseToItsColumn) {
    CParticle* loose = Make(0x2013);
    Steps(loose, 3);
    EXPECT_EQ(loose->GetLiveCount(), 0);

    FakeFigure part("bd");
    effects_test::SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* gas = Make(0x2013);
    gas->SetCarrier(&carrier);
    gas->Segment();
    ASSERT_GT(gas->GetLiveCount(), 0);
    const CEmitterRecord& column = gas->Emitters()[0];
    // Value[0] is the column's radius, which bounds the particles' horizontal distance below;
    // Value[2] scales their rise, between 2 and 3 hundredths of it.
    EXPECT_NEAR(column.Value[0], 0.3f, 1e-5f);
    for (const CParticleRecord* r : Live(gas)) {
        const CVector off = r->Pos - (gas->WorldPos + column.Pos);
        EXPECT_LE(std::sqrt(off.x * off.x + off.y * off.y), 0.3f + 1e-5f);
        EXPECT_GE(r->Aux[5], 0.02f * column.Value[2]);
        EXPECT_LE(r->Aux[5], 0.03f * column.Value[2]);
    }
    CParticleRecord r = *gas->FirstParticle();
    const float rise = r.Aux[5];
    ASSERT_EQ(UpdateBlueGas(*gas, r), 1);
    // The factor applies at each update, so the rise compounds: after ten updates it would be
    // about 1.22 times the first.
    EXPECT_FLOAT_EQ(r.Aux[5], rise * 1.02f) << "the rise accelerates";
    gas->StopNow();
}

// Phase tells the two kinds apart, 4 for ash and 8 for the plume, and Aux[5] is the rise per step
// in both. Thirty steps give both kinds time to appear.
TEST_F(CloudTest, VolcanoSmokeSendsUpAshAndSpreadsAPlume) {
    CParticle* vent = Make(0x2005);
    Steps(vent, 30);
    int32_t ash = 0, plume = 0;
    for (const CParticleRecord* r : Live(vent)) {
        if (r->Phase == 4) {
            ++ash;
            EXPECT_FLOAT_EQ(r->Aux[5], vent->Param1) << "ash rises at a steady speed";
        } else {
            ASSERT_EQ(r->Phase, 8);
            ++plume;
            EXPECT_EQ(r->Aux[5], 0.0f) << "the plume spreads sideways";
        }
    }
    EXPECT_GT(ash, 0);
    EXPECT_GT(plume, ash);
}

TEST_F(CloudTest, AGeyserVentSpoutsForOneToSevenStepsAndRestsForThreeToThirtySix) {
    CParticle* geyser = Make(0x2009);
    ASSERT_EQ(geyser->Emitters().GetSize(), 3);
    // The vent is a separate record that is stepped directly, so the geyser's own three vents and
    // its particles take no part in the count.
    CEmitterRecord vent;
    std::vector<int32_t> spouts, rests;
    bool spouting = false;
    int32_t run = 0;
    for (int32_t step = 0; step < 5000; ++step) {
        StepGeyserEmitter(*geyser, vent);
        const bool now = vent.Tag > 0;
        // A run is stored when the state changes, under the state that has just ended. The first
        // step has no state before it to compare with, and the run still open at the end is not
        // stored.
        if (step > 0 && now != spouting) {
            (spouting ? spouts : rests).push_back(run);
            run = 0;
        }
        spouting = now;
        ++run;
    }
    rests.erase(rests.begin());  // the first rest is not a whole one
    // A spout and a rest together last at most 7 + 36 = 43 steps, so 5000 steps hold over 100 of
    // them. Many runs are needed, since the checks below ask for the exact shortest and longest.
    ASSERT_GT(spouts.size(), 50u);
    EXPECT_EQ(*std::min_element(spouts.begin(), spouts.end()), 1);
    EXPECT_EQ(*std::max_element(spouts.begin(), spouts.end()), 7);
    EXPECT_EQ(*std::min_element(rests.begin(), rests.end()), 3);
    EXPECT_EQ(*std::max_element(rests.begin(), rests.end()), 36);
}

TEST_F(CloudTest, AGeyserGlowsAtItsMouthWhileItRunsAndItsDropsFadeOut) {
    CParticle* geyser = Make(0x2009);
    geyser->Segment();
    const CParticleRecord* glow = geyser->FirstParticle();
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->Phase, 1);
    Steps(geyser, 40);
    // The same record is still first after 40 steps: the glow is one lasting particle whose size
    // varies, not a series of short ones.
    EXPECT_EQ(geyser->FirstParticle(), glow);
    EXPECT_GE(glow->Size, 0.03f * geyser->StartSize);
    EXPECT_LE(glow->Size, 0.3f * geyser->StartSize);

    CParticleRecord drop;
    // InitGeyser makes a drop only at times when a vent spouts, so it is tried repeatedly. A Life
    // of INT_MAX marks the drop: its end comes from the return value of UpdateGeyser, not from its
    // lifetime.
    for (int32_t i = 0; i < 200 && drop.Life != INT_MAX; ++i) InitGeyser(*geyser, drop, 1);
    ASSERT_EQ(drop.Life, INT_MAX) << "a spouting vent throws drops";
    int32_t updates = 0;
    while (UpdateGeyser(*geyser, drop)) ++updates;
    EXPECT_EQ(updates, 31);

    geyser->SetEmitting(false);
    geyser->Segment();
    // The glow is ended by the first step after the stop, and its record can still be read then.
    // Drops get the next 40 steps, more than the 31 updates they last.
    EXPECT_TRUE(glow->Dead);
    Steps(geyser, 40);
    EXPECT_EQ(geyser->GetLiveCount(), 0);
}

} // namespace
