// The lightning blast's heads, flashes, dust and sparks, and the fire wall's
// flames along its segment.
#include "family_rig.h"

namespace {

using effects_test::EmissionCounter;
using effects_test::FamilyTest;

class BlastTest : public FamilyTest {};

// FrameTimer tells kinds of particle apart here. With Phase 0 it separates sparks (1) from dust
// (0); Phases 1 to 10 belong to the heads, where it separates the flash (1) from the moving head
// (0).
bool IsSpark(const CParticleRecord& r) { return r.Phase == 0 && r.FrameTimer == 1; }
bool IsDust(const CParticleRecord& r) { return r.Phase == 0 && r.FrameTimer == 0; }

TEST_F(BlastTest, HeadZeroClimbsStraightUpAndFallsAtAQuarterAfterTenSteps) {
    CParticle* blast = Make(0x2030, CVector(2.0f, 3.0f, 0.0f));
    blast->Segment();
    ASSERT_EQ(blast->Emitters().GetSize(), 10);
    // This is a reference into the emitter array, so the checks further down read the head as it
    // is after the later steps.
    const CEmitterRecord& head = blast->Emitters()[0];
    EXPECT_FLOAT_EQ(head.Pos.x, 2.0f);
    EXPECT_FLOAT_EQ(head.Pos.y, 3.0f);
    EXPECT_NEAR(head.Pos.z, world.GetSurfaceHeight(2.0f, 3.0f) + 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(head.Vel.z, 0.5f);
    for (int32_t i = 1; i < 10; ++i) {
        const CVector& v = blast->Emitters()[i].Vel;
        EXPECT_NEAR(v.Length(), 0.5f, 1e-5f) << "half of a unit vector out and up";
        EXPECT_GT(v.z, 0.0f);
    }
    // The first Segment call places the heads without moving them. Nine more make ten steps but
    // nine of flight, and the eleventh call completes the tenth.
    Steps(blast, 9);
    EXPECT_TRUE(blast->HasFlag(CParticle::kEmitting));
    blast->Segment();
    // The climb of 0.5 has lost 0.75 over ten steps of flight, an average of 0.075 a step.
    EXPECT_NEAR(head.Vel.z, -0.25f, 1e-5f) << "after ten steps of flight";
    EXPECT_NEAR(head.Pos.x, 2.0f, 1e-5f);
    EXPECT_FALSE(blast->HasFlag(CParticle::kEmitting)) << "the eleventh step stops the emission";
}

TEST_F(BlastTest, TheFirstStepMakesTwentyHeadParticlesThenDustUpToTwoHundredThenSparks) {
    CParticle* blast = Make(0x2030);
    blast->EmitChance = 100;
    blast->Segment();
    const std::vector<const CParticleRecord*> live = Live(blast);
    ASSERT_EQ(live.size(), 250u);
    for (size_t i = 0; i < 20; ++i) {
        // Particles come in pairs, one pair a head, and Phase is the head's index plus one. Index
        // 5, for example, is the flash of the third head: Phase 3, FrameTimer 1.
        EXPECT_EQ(live[i]->Phase, static_cast<int32_t>(i / 2) + 1);
        EXPECT_EQ(live[i]->FrameTimer, static_cast<int32_t>(i & 1)) << "a moving head, then its flash";
    }
    // The 20 head particles count towards the limit of 200, so 180 are dust and the last 50 of the
    // 250 are sparks.
    for (size_t i = 20; i < 200; ++i) EXPECT_TRUE(IsDust(*live[i])) << i;
    for (size_t i = 200; i < 250; ++i) {
        ASSERT_TRUE(IsSpark(*live[i])) << i;
        // A spark's Vel holds a position, not a speed, which is why it can be compared with Pos.
        // The two coincide as long as the heads are still at their start.
        EXPECT_NEAR((live[i]->Vel - live[i]->Pos).Length(), 0.0f, 1e-5f)
            << "heads that have not moved: the base is the head";
    }
    EXPECT_EQ(blast->EmitCount, 250) << "no emitter record ran yet";
}

TEST_F(BlastTest, SparksStartOnceTheHeadsMovedFiveStepsOrTwoHundredAreAlive) {
    CParticle* blast = Make(0x2030);
    blast->EmitCount = 30;  // fewer than 200 alive in the first step
    blast->Segment();
    ASSERT_LT(blast->GetLiveCount(), 200);
    CEmitterRecord& first = blast->Emitters()[0];
    // Tag counts the steps of flight of the first head. With fewer than 200 particles alive, it
    // alone decides the kind: 0 and 4 give dust, 5 and 9 give sparks. InitLightningBlast is called
    // directly so that no step changes Tag in between.
    for (const int32_t tag : {0, 4, 5, 9}) {
        first.Tag = tag;
        CParticleRecord r;
        ASSERT_EQ(InitLightningBlast(*blast, r, 0), 1);
        EXPECT_EQ(IsSpark(r), tag > 4) << "after " << tag << " steps of flight";
        EXPECT_EQ(IsDust(r), tag <= 4);
    }
    blast->Segment();
    EXPECT_EQ(blast->EmitCount, 50) << "later steps emit 50";
}

TEST_F(BlastTest, AFlashEndsOnItsFirstUpdateAndTheDustFadeKeepsItsShiftedColour) {
    CParticle* blast = Make(0x2030);
    blast->EmitChance = 100;
    blast->Segment();
    const std::vector<const CParticleRecord*> live = Live(blast);
    // Index 1 is the flash of the first head and index 0 its moving particle. All three records
    // are copied, so the updates leave the blast's own particles as they were.
    CParticleRecord flash = *live[1];
    EXPECT_EQ(UpdateLightningBlast(*blast, flash), 0);
    CParticleRecord head = *live[0];
    for (int32_t update = 1; update <= 10; ++update) ASSERT_EQ(UpdateLightningBlast(*blast, head), 1);
    EXPECT_EQ(UpdateLightningBlast(*blast, head), 0) << "a moving head ends on its eleventh update";
    CParticleRecord dust = *live[20];
    dust.Life = 5;
    std::vector<uint32_t> colours;
    while (UpdateLightningBlast(*blast, dust)) colours.push_back(dust.Colour);
    // A Life of 5 allows five updates, and the sixth returns 0. The low 24 bits stay at FFFFFF
    // while the high byte runs 63, 63, 44, 20, 0.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x3FFFFFFFu, 0x3FFFFFFFu, 0x2CFFFFFFu, 0x14FFFFFFu, 0x00FFFFFFu}));
}

// One wall: the vector from its start to its end, and the EmitCount expected after the first step.
struct SWall {
    CVector direction;
    int32_t count;
};

class FireWallCount : public FamilyTest, public ::testing::WithParamInterface<SWall> {};

TEST_P(FireWallCount, TheWallsLengthSizesTheFlamesBetweenSixAndNinetyThree) {
    CParticle* wall = Make(0x2010);
    wall->Direction = GetParam().direction;
    wall->Segment();
    EXPECT_EQ(wall->EmitCount, GetParam().count);
}

// The count grows with the length and is held between 6 and 93: lengths 0 and 0.3 meet the lower
// limit, 5 gives 71, and 10 meets the upper one. The square of 1e30 does not fit in a float, so
// the last case checks that an overflowing length still ends at 93.
INSTANTIATE_TEST_SUITE_P(Lengths, FireWallCount,
                         ::testing::Values(SWall{CVector(), 6}, SWall{CVector(0.3f, 0.0f, 0.0f), 6},
                                           SWall{CVector(0.0f, 3.0f, 4.0f), 71}, SWall{CVector(10.0f, 0.0f, 0.0f), 93},
                                           SWall{CVector(1e30f, 0.0f, 0.0f), 93}));

TEST_F(BlastTest, FireWallFlamesStandOnTheSegmentAtTheirHeightAboveTheGround) {
    CParticle* wall = Make(0x2010, CVector(1.0f, 2.0f, 0.5f));
    wall->Direction = CVector(4.0f, -2.0f, 0.0f);
    Steps(wall, 3);
    ASSERT_GT(wall->GetLiveCount(), 0);
    for (const CParticleRecord* flame : Live(wall)) {
        // Across the segment only the fire's own small spread remains.
        const CVector d = flame->Pos - CVector(1.0f, 2.0f, 0.0f);
        // The vector (2, 4) is perpendicular to the wall's (4, -2) and has the length sqrt(20), so
        // this is the horizontal distance from the wall's line. The far end, d = (4, -2), gives 8
        // - 8 = 0.
        const float across = std::fabs(d.x * 2.0f + d.y * 4.0f) / std::sqrt(20.0f);
        EXPECT_LT(across, 1.0f);
        EXPECT_GE(flame->Pos.z, world.GetSurfaceHeight(flame->Pos.x, flame->Pos.y) - 1e-4f);
    }
    CParticle* still = Make(0x2010, CVector(1.0f, 2.0f, 0.5f));
    // The counter is attached before the first step so that this step's particles are counted.
    EmissionCounter counter(still);
    still->Segment();
    EXPECT_EQ(counter.Take(), 6) << "a zero wall puts 6 a step on its point";
}

} // namespace
