// Auras round a carrier: the casting swirl's plan of radii, the healing
// spiral's orbiters and fading heads, and the banshee's ring.
#include "family_rig.h"

namespace {

using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

class AuraTest : public FamilyTest {};

// The first Segment call sets up the three emitters and the change of radius per step; the loop
// then runs the swirl step by step until it clears kEmitting. The radius is read from Vel.x of the
// first emitter, and since recording begins at step 2, step n sits at index n - 2.
TEST_F(AuraTest, ACastingSwirlWidensNarrowsSettlesAndEndsAtStepFortySix) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* swirl = Make(0x200b);
    swirl->SetCarrier(&carrier);
    swirl->Segment();
    ASSERT_EQ(swirl->Emitters().GetSize(), 3);
    const float step = 1.1f / 18.0f;
    EXPECT_NEAR(swirl->Param1, step, 1e-6f);
    std::vector<float> radii;
    int32_t endStep = 0;
    for (int32_t n = 2; n <= 60 && endStep == 0; ++n) {
        swirl->Segment();
        radii.push_back(swirl->Emitters()[0].Vel.x);
        if (!swirl->HasFlag(CParticle::kEmitting)) endStep = n;
    }
    EXPECT_EQ(endStep, 46);
    // Steps 2 .. 19 widen, 20 .. 37 narrow, 38 .. 45 settle on 20 steps.
    EXPECT_NEAR(radii[17], 18.0f * step, 1e-4f);
    // Eighteen steps of 1.1 / 18 reach 1.1 at index 17, and eighteen more take the radius back to
    // zero at index 35.
    EXPECT_NEAR(radii[35], 0.0f, 1e-4f);
    // Each settling step halves what is left to the final radius. Steps 38 to 45 are eight
    // halvings, which leave 1/256 of it: about 1.2174 of 1.2222.
    EXPECT_NEAR(radii[43], 20.0f * step * (1.0f - 1.0f / 256.0f), 1e-4f);
    EXPECT_NEAR(20.0f * step, 1.222f, 1e-3f);
    // The end values alone would also fit a curved path, so equal differences are checked along
    // both ramps.
    for (size_t i = 1; i < 18; ++i) EXPECT_NEAR(radii[i] - radii[i - 1], step, 1e-5f);
    for (size_t i = 18; i < 36; ++i) EXPECT_NEAR(radii[i - 1] - radii[i], step, 1e-5f);
    // The effect ends when its last particle has died.
    int32_t more = 0;
    while (swirl->Segment() && more < 100) ++more;
    EXPECT_LT(more, 100);
    EXPECT_EQ(swirl->GetLiveCount(), 0);
}

TEST_F(AuraTest, TheFirstCastingStepMakesThreeHeadsRefusesOneAndFillsUpWithTrails) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* swirl = Make(0x200b);
    swirl->SetCarrier(&carrier);
    swirl->Segment();
    EXPECT_EQ(swirl->GetLiveCount(), 500);
    // Param6 counts the refused fourth head along with the three that were made. Trails with Phase
    // -1 then take the other 497 of the 500 places.
    EXPECT_EQ(swirl->Param6, 4);
    const std::vector<const CParticleRecord*> live = Live(swirl);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(live[static_cast<size_t>(k)]->Phase, k);
    for (size_t i = 3; i < live.size(); ++i) EXPECT_EQ(live[i]->Phase, -1);
    EXPECT_EQ(swirl->EmitCount, 27);

    CParticle* alone = Make(0x200b);
    EXPECT_EQ(alone->Segment(), 0) << "without carrier the swirl ends at its first step";
    EXPECT_EQ(alone->GetLiveCount(), 0);
}

TEST_F(AuraTest, AHealingSpiralHasMoreOrbitersForALargerEffect) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    struct Case {
        float size;
        int32_t orbiters;
    };
    for (const Case c : {Case{0.5f, 5}, Case{1.0f, 8}}) {
        CParticle* healing = Make(0x2006);
        healing->StartSize = c.size;
        healing->SetCarrier(&carrier);
        healing->Segment();
        EXPECT_EQ(healing->Emitters().GetSize(), c.orbiters) << c.size;
        // Three particles an orbiter: 5 orbiters give an EmitCount of 15, and 8 give 24.
        EXPECT_EQ(healing->EmitCount, 3 * c.orbiters) << c.size;
        healing->StopNow();
    }
}

TEST_F(AuraTest, AHeadLivesThirtySixTicksOnItsOrbiterThenFadesForEight) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* healing = Make(0x2006);
    healing->SetCarrier(&carrier);
    healing->Segment();
    // The head is updated as a copy and no Segment call comes in between, so its orbiter stands
    // still and the pool's own record keeps its state.
    CParticleRecord head = *healing->FirstParticle();
    ASSERT_EQ(head.Phase, 0);
    const float size = head.Size;
    float largest = size;
    std::vector<int32_t> alphas;
    int32_t ticks = 0;
    while (UpdateHealing(*healing, head)) {
        ++ticks;
        largest = std::max(largest, head.Size);
        // Updates 1 to 35 hold the head on its orbiter. From the 36th on each update adds an
        // alpha, so updates 36 to 43 fill the eight entries.
        if (ticks < 36) {
            EXPECT_EQ(head.Pos, healing->WorldPos + healing->Emitters()[0].Pos);
        } else {
            alphas.push_back(Alpha(head));
        }
    }
    EXPECT_EQ(ticks, 43);
    // Alpha loses 30 an update: 255 becomes 225 at the first and 15 at the eighth. The next one
    // would pass zero, and there the update returns 0.
    EXPECT_EQ(alphas, (std::vector<int32_t>{225, 195, 165, 135, 105, 75, 45, 15}));
    // The size grows by SizeFactor a tick for 18 of the 36 ticks and shrinks afterwards, so the
    // peak has to be tracked inside the loop.
    EXPECT_NEAR(largest, size + 18.0f * healing->SizeFactor, 1e-5f) << "a head swells for half its life";
    EXPECT_LT(head.Size, largest);
    healing->StopNow();
}

TEST_F(AuraTest, ABansheeRingStartsWithoutAWispAndClosesOnItsRadius) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* banshee = Make(0x200d);
    banshee->SetCarrier(&carrier);
    banshee->Segment();
    ASSERT_EQ(banshee->Emitters().GetSize(), 1);
    EXPECT_EQ(banshee->GetLiveCount(), 500) << "the first call makes the ring, not a wisp";
    for (const CParticleRecord* r : Live(banshee)) {
        const CVector off = r->Pos - banshee->WorldPos;
        // The ring starts with its particles at most 15/18 from the centre, half of the 30/18 that
        // the emitter's radius has nearly reached six steps later.
        EXPECT_LE(std::sqrt(off.x * off.x + off.y * off.y), 15.0f / 18.0f + 1e-5f);
        EXPECT_FLOAT_EQ(off.z, 1.5f);
    }
    Steps(banshee, 6);
    EXPECT_NEAR(banshee->Emitters()[0].Vel.x, 30.0f / 18.0f, 0.03f);
    banshee->StopNow();
}

} // namespace
