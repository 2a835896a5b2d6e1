// Fire, smoke and missile trails: flames that turn into smoke, the fire
// ball's trail, the burning arrow's head and the acid ray's drops.
#include "family_rig.h"

namespace {

using effects_test::FamilyTest;

// Checks how fire, smoke and trail particles age, move and change size. Some tests run whole
// effects through Segment and read their live records; others fill a loose record with the
// family's init routine, force its frame or timer, and call the update routine on it directly,
// which reaches one rule without waiting for it. Frames up to 7 are flame and frames from 8 on are
// smoke, though growth and wind already begin at 7. The update routines return 0 when the particle
// ends.
class FireTest : public FamilyTest {};

TEST_F(FireTest, FlamesNeverShowSmokeFramesWhileACampFireDoes) {
    CParticle* fire = Make(0x2003);
    CParticle* camp = Make(0x2001, CVector(10.0f, 0.0f, 0.0f));
    int32_t fireHighest = 0, campHighest = 0;
    for (int32_t step = 0; step < 80; ++step) {
        fire->Segment();
        camp->Segment();
        for (const CParticleRecord* r : Live(fire)) fireHighest = std::max(fireHighest, r->Frame);
        for (const CParticleRecord* r : Live(camp)) campHighest = std::max(campHighest, r->Frame);
    }
    // The exact 7 also shows that the flames do reach their last frame. The camp fire must pass 8,
    // so its smoke has to move on and not merely begin.
    EXPECT_EQ(fireHighest, 7);
    EXPECT_GT(campHighest, 8);
}

TEST_F(FireTest, SmokeStartsOnItsFramesAndHoldsEachFourTimesAsLong) {
    CParticle* smoke = Make(0x2004);
    smoke->Segment();
    ASSERT_FALSE(Live(smoke).empty());
    // The first step emits without updating, so the particles still show their starting frame.
    for (const CParticleRecord* r : Live(smoke)) EXPECT_EQ(r->Frame, 8);

    // At each frame change a smoke particle holds the new frame four times as
    // long, or ends with chance 1/4.
    int32_t ended = 0;
    const int32_t tries = 400;
    for (int32_t i = 0; i < tries; ++i) {
        CParticleRecord r;
        InitFire(*smoke, r, 0);
        // With one tick left, the next update is certain to be the one that changes the frame.
        r.FrameTimer = 1;
        const float rise = r.Aux[5];
        if (!UpdateFire(*smoke, r)) {
            ++ended;
            continue;
        }
        EXPECT_EQ(r.Frame, 9);
        EXPECT_EQ(r.FrameTimer, 4 * smoke->FrameTicks);
        EXPECT_FLOAT_EQ(r.Aux[5], rise) << "smoke that starts as smoke keeps its rise";
    }
    // A chance of 1/4 in 400 tries gives about 100 ends. The bounds of 50 and 150 are wide enough
    // that chance alone hardly ever crosses them.
    EXPECT_GT(ended, tries / 8);
    EXPECT_LT(ended, tries * 3 / 8);
}

TEST_F(FireTest, ACampFireFlameRisesHalfAsFastOnceItTurnsToSmoke) {
    CParticle* camp = Make(0x2001);
    camp->Segment();
    bool seen = false;
    // An update into smoke may end the particle, so a fresh one is tried until one survives;
    // twenty ends in a row are next to impossible.
    for (int32_t i = 0; i < 20 && !seen; ++i) {
        CParticleRecord r;
        InitFire(*camp, r, 0);
        r.Frame = 7;
        r.FrameTimer = 1;
        const float z = r.Pos.z;
        if (!UpdateFire(*camp, r)) continue;  // the smoke's 1/4 chance to end
        seen = true;
        EXPECT_EQ(r.Frame, 8);
        EXPECT_FLOAT_EQ(r.Aux[5], 0.15f);
        // The slower rise already counts for the move made in the update that changes the frame.
        EXPECT_NEAR(r.Pos.z - z, 0.15f, 1e-6f);
    }
    EXPECT_TRUE(seen);
}

TEST_F(FireTest, FromFrameSevenSmokeGrowsAndDriftsWithTheWind) {
    struct Case {
        int32_t frame;
        float force;
        CVector direction;
        float size;  // after one update, from 1.0
        CVector drift;  // sideways move after one update
    };
    const float grown = 1.06f;
    // The wind moves a particle by 0.15 times the force times the size it has just grown to: force
    // 2 gives 0.15 * 2 * 1.06 = 0.318 along x, and force 0.5 gives 0.0795 towards -y. At frame 4
    // the flame shrinks to 0.85 and the same strong wind does not move it.
    const Case cases[] = {
        {7, 0.0f, CVector(1.0f, 0.0f, 0.0f), grown, CVector()},
        {7, 2.0f, CVector(1.0f, 0.0f, 0.0f), grown, CVector(0.15f * 2.0f * grown, 0.0f, 0.0f)},
        {9, 0.5f, CVector(0.0f, -1.0f, 0.0f), grown, CVector(0.0f, -0.15f * 0.5f * grown, 0.0f)},
        {4, 2.0f, CVector(1.0f, 0.0f, 0.0f), 0.85f, CVector()},
    };
    CParticle* camp = Make(0x2001);
    for (const Case& c : cases) {
        camp->WindForce = c.force;
        camp->WindDirection = c.direction;
        CParticleRecord r;
        InitFire(*camp, r, 0);
        r.Frame = c.frame;
        // Keeps the update away from a frame change, which could end the particle or alter its
        // rise.
        r.FrameTimer = 50;
        r.Size = 1.0f;
        // A sideways velocity that must have no effect: the case without wind expects no move in x
        // or y.
        r.Vel = CVector(0.3f, 0.3f, 0.0f);
        const CVector before = r.Pos;
        ASSERT_EQ(UpdateFire(*camp, r), 1);
        EXPECT_NEAR(r.Size, c.size, 1e-6f) << "frame " << c.frame;
        EXPECT_NEAR(r.Pos.x - before.x, c.drift.x, 1e-6f) << "frame " << c.frame;
        EXPECT_NEAR(r.Pos.y - before.y, c.drift.y, 1e-6f) << "frame " << c.frame;
        EXPECT_NEAR(r.Pos.z - before.z, r.Aux[5] + c.drift.z, 1e-6f) << "frame " << c.frame;
    }
}

TEST_F(FireTest, AFireBallStepsFirstPuffIsLargeOnTheBallAndHalvesAfterItsFirstUpdate) {
    CParticle* ball = Make(0x2000);
    ball->Segment();
    ball->SetPosition(CVector(1.0f, 0.0f, 0.0f));
    ball->Segment();
    // The puff of this step sits on the ball's new place, without offset.
    const CParticleRecord* first = nullptr;
    // Phase 1 marks the puff placed on the ball itself. It lasts until that puff's first update,
    // so one left by the earlier step no longer matches.
    for (const CParticleRecord* r : Live(ball))
        if (r->Phase == 1) first = r;
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->Size, 1.2f * ball->StartSize);
    EXPECT_EQ(first->Pos, ball->WorldPos);
    ball->Segment();
    EXPECT_EQ(first->Phase, 0);
    // The usual factor and the one-time halving fall in the same update, which also clears the
    // phase.
    EXPECT_FLOAT_EQ(first->Size, 1.2f * ball->StartSize * ball->SizeFactor / 2.0f);
}

TEST_F(FireTest, AFireBallStandingStillEmitsOnItsPlaceWithoutOffset) {
    CParticle* ball = Make(0x2000, CVector(2.0f, 3.0f, 4.0f));
    ball->Segment();  // the jump to its place counts as travel
    const size_t travelled = Live(ball).size();
    ball->EmitCount = 5;
    ball->Segment();
    const std::vector<const CParticleRecord*> live = Live(ball);
    ASSERT_GT(live.size(), travelled);
    // New records follow the older ones in the list, so those from index travelled on belong to
    // the step without travel.
    for (size_t i = travelled; i < live.size(); ++i) {
        const CParticleRecord* r = live[i];
        EXPECT_EQ(r->Pos, CVector(2.0f, 3.0f, 4.0f));
        EXPECT_EQ(r->Vel, CVector());
    }
}

TEST_F(FireTest, AnArrowTrailHasOneHeadThatGoesWhenTheArrowStops) {
    CParticle* arrow = Make(0x2011);
    int32_t mostHeads = 0;
    for (int32_t step = 0; step < 30; ++step) {
        arrow->SetPosition(CVector(0.5f * static_cast<float>(step), 0.0f, 1.0f));
        arrow->Segment();
        int32_t heads = 0;
        for (const CParticleRecord* r : Live(arrow)) heads += r->Phase == 2 ? 1 : 0;
        mostHeads = std::max(mostHeads, heads);
        EXPECT_EQ(heads, 1) << "step " << step;
    }
    EXPECT_EQ(mostHeads, 1);
    // More than the single head can account for, so a trail is there as well.
    EXPECT_GT(Live(arrow).size(), 20u);
    arrow->SetEmitting(false);
    arrow->Segment();
    for (const CParticleRecord* r : Live(arrow)) EXPECT_NE(r->Phase, 2);
    EXPECT_FALSE(Live(arrow).empty()) << "the trail burns out after the head";
}

TEST_F(FireTest, AnAcidDropBurstsOutAndFallsBackToItsAnchor) {
    CParticle* ray = Make(0x2012);
    ray->Segment();
    ray->SetPosition(CVector(0.0f, 1.0f, 0.0f));
    ray->Segment();
    const std::vector<const CParticleRecord*> live = Live(ray);
    ASSERT_FALSE(live.empty());
    // Works on a copy, so the updates below leave the effect's own drop alone.
    CParticleRecord r = *live.back();
    const CVector anchor(r.Aux[3], r.Aux[4], r.Aux[5]);
    EXPECT_EQ(r.Pos, anchor);
    EXPECT_GT(r.Vel.Length(), 0.0f);
    // The distance from the anchor at each age, as a share of StartSize. It peaks at age 3 and is
    // back to 0 at age 14; the drop's size follows the same numbers.
    const float reach[15] = {0.0f, 0.85f, 0.93f, 1.0f, 0.97f, 0.93f, 0.87f, 0.8f,
                             0.73f, 0.65f, 0.55f, 0.43f, 0.3f, 0.2f, 0.0f};
    for (int32_t age = 1; age <= 14; ++age) {
        r.FrameTimer = 100;  // the atlas frames outlast the table in this check
        ASSERT_EQ(UpdateAcidRay(*ray, r), 1) << age;
        // Measured from the anchor and not from the last place, so a drop's path does not add up
        // rounding errors.
        const CVector expected = anchor + r.Vel * (reach[age] * ray->StartSize);
        EXPECT_NEAR((r.Pos - expected).Length(), 0.0f, 1e-5f) << age;
        EXPECT_NEAR(r.Size, reach[age] * ray->StartSize, 1e-6f) << age;
    }
    EXPECT_EQ(r.Pos, anchor);
    EXPECT_EQ(UpdateAcidRay(*ray, r), 0) << "a drop ends after 15 ticks";
}

} // namespace
