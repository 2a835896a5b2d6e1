// Status marks: the modifier symbols and their points, the clay ring's
// spokes and fade, the vision stars, a creature's glow and the curse stars.
#include "family_rig.h"

namespace {

using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

// Checks the marks that hang on a unit or lie on the ground: how many emitters and particles they
// make, the path they follow, their fading and what happens once the carrier is gone. The symbols
// and the ring's spokes are emitters, whose state is read after a number of steps, while heads and
// stars are particle records that can be copied and updated alone. Sizes are set before the first
// step, because that step already lays out the emitters. A negative StartSize runs the symbols and
// the ring backwards.
class MarkTest : public effects_test::CarriedFamilyTest {};

// The count is ten times the StartSize without its sign, cut down to a whole number and never
// below one: 0.35 gives 3, -0.5 gives 5 and 0.05 gives 1.
struct SSymbols {
    float startSize;
    int32_t symbols;
};

class ModifierSymbols : public MarkTest, public ::testing::WithParamInterface<SSymbols> {};

TEST_P(ModifierSymbols, TheStartSizeGivesTheNumberOfSymbolsAtLeastOne) {
    CParticle* modifier = Make(0x201d);
    modifier->StartSize = GetParam().startSize;
    Carry(modifier);
    modifier->Segment();
    EXPECT_EQ(modifier->Emitters().GetSize(), GetParam().symbols);
    const std::vector<const CParticleRecord*> live = Live(modifier);
    int32_t heads = 0;
    // Each symbol has one head beside its points, and only the heads show this frame.
    for (const CParticleRecord* r : live) heads += r->Frame == 2 ? 1 : 0;
    EXPECT_EQ(heads, GetParam().symbols) << "Modifier3 shows frame 2";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ModifierSymbols,
                         ::testing::Values(SSymbols{0.05f, 1}, SSymbols{0.0f, 1}, SSymbols{0.35f, 3},
                                           SSymbols{1.0f, 10}, SSymbols{-0.5f, 5}));

TEST_F(MarkTest, SymbolsConvergeOnTheUnitInTenStepsOrSpreadFromItWhenReversed) {
    CParticle* in = Make(0x201b);
    in->StartSize = 0.3f;
    Carry(in);
    CParticle* out = Make(0x201b);
    out->StartSize = -0.3f;
    Carry(out);
    in->Segment();
    out->Segment();
    CVector centre;
    float r0 = 0.0f;
    in->GetCarrierSize(centre, r0);
    // The horizontal distance of the first symbol from the unit, taken from the offset its emitter
    // keeps in Value.
    const auto reach = [](CParticle* p) {
        const CEmitterRecord& e = p->Emitters()[0];
        return std::sqrt(e.Value[0] * e.Value[0] + e.Value[1] * e.Value[1]);
    };
    EXPECT_NEAR(reach(in), 2.0f * r0, 1e-4f);
    EXPECT_NEAR(reach(out), 2.0f * r0 / 23.0f, 1e-4f);
    EXPECT_NEAR(in->Emitters()[0].Value[2], 0.0f, 1e-6f) << "a horizontal ring round Modifier1";
    Steps(in, 11);
    Steps(out, 11);
    EXPECT_FALSE(in->HasFlag(CParticle::kEmitting));
    // Eleven further steps move the symbol only ten times, so it has come to rest by then. Ten
    // shrinkings leave about 0.035 of the starting distance of twice the radius.
    EXPECT_NEAR(reach(in), 2.0f * r0 * std::pow(0.71428573f, 10.0f), 1e-4f);
    // Grows by 1.4 a step, the inverse of the other factor: from 0.087 of the radius to about 2.5
    // times the radius. The tolerance is wider because the growth enlarges rounding errors as
    // well.
    EXPECT_NEAR(reach(out), 2.0f * r0 / 23.0f * std::pow(1.4f, 10.0f), 1e-3f);
}

TEST_F(MarkTest, TheLastFourModifiersStartInRandomDirectionsInSpace) {
    CParticle* modifier = Make(0x2024);
    modifier->StartSize = 1.0f;
    Carry(modifier);
    modifier->Segment();
    float highest = 0.0f;
    for (const CEmitterRecord& e : modifier->Emitters()) highest = std::max(highest, std::fabs(e.Value[2]));
    // Modifier1 keeps this value at 0, so a clear height on any symbol shows that the directions
    // leave the plane.
    EXPECT_GT(highest, 0.1f);
}

TEST_F(MarkTest, AModifierHeadsAlphaFollowsItsPointsCountAndStaysZeroFromTwelveOn) {
    CParticle* modifier = Make(0x201b);
    // Gives a single symbol, so the emitter at index 0 is the one this head follows.
    modifier->StartSize = 0.1f;
    Carry(modifier);
    modifier->Segment();
    CParticleRecord head = *Live(modifier).front();
    std::vector<int32_t> alphas;
    for (int32_t step = 0; step < 14; ++step) {
        // The emitter goes first because the head takes its alpha from the emitter's count. Both
        // are stepped by hand, since the copied head is no longer part of the effect. The head
        // keeps returning 1 at alpha 0, so fading out does not end it.
        StepModifierEmitter(*modifier, modifier->Emitters()[0]);
        ASSERT_EQ(UpdateModifier(*modifier, head), 1);
        alphas.push_back(Alpha(head));
    }
    EXPECT_EQ(alphas, (std::vector<int32_t>{32, 64, 128, 255, 255, 255, 255, 255, 255, 255, 128, 0, 0, 0}));
}

TEST_F(MarkTest, AClayRingFadesInOverItsFirstTwoStepsAndEndsItsSpokesAtTheRim) {
    CParticle* ring = Make(0x2018, CVector(2.0f, 0.0f, 0.0f));
    ring->StartSize = 1.5f;
    std::vector<int32_t> alphas;
    for (int32_t step = 0; step < 15; ++step) {
        ring->Segment();
        const std::vector<const CParticleRecord*> live = Live(ring);
        // The last live record is the newest. The -1 keeps a step without particles apart from one
        // whose particle has alpha 0.
        alphas.push_back(live.empty() ? -1 : Alpha(*live.back()));
    }
    EXPECT_EQ(alphas[0], 0);
    EXPECT_EQ(alphas[1], 0);
    EXPECT_GT(alphas[2], 0);
    EXPECT_EQ(alphas[5], 255);
    EXPECT_FALSE(ring->HasFlag(CParticle::kEmitting));
    for (const CEmitterRecord& spoke : ring->Emitters()) {
        // The ring's centre is at x 2 and y 0, so only x needs the shift.
        const float reach = std::hypot(spoke.Pos.x - 2.0f, spoke.Pos.y);
        EXPECT_NEAR(reach, 1.5f, 1e-4f);
        EXPECT_NEAR(spoke.Pos.z, world.GetSurfaceHeight(spoke.Pos.x, spoke.Pos.y) + 1.0f, 1e-4f);
    }
}

TEST_F(MarkTest, AFreeClayRingsFirstTrailsRunFromItsCentre) {
    // A centre away from the origin, so that a previous point left at zero would be noticed.
    CParticle* ring = Make(0x2018, CVector(3.0f, 4.0f, 0.0f));
    ring->Segment();
    for (const CEmitterRecord& spoke : ring->Emitters()) {
        // A spoke's emitter keeps its previous point in Vel, and the trail runs from there to Pos.
        EXPECT_FLOAT_EQ(spoke.Vel.x, 3.0f) << "the previous point is the centre";
        EXPECT_FLOAT_EQ(spoke.Vel.y, 4.0f);
    }
}

TEST_F(MarkTest, AReversedClayRingEndsWithEverySpokeAtTheCentre) {
    CParticle* ring = Make(0x2018, CVector(1.0f, 1.0f, 0.0f));
    ring->StartSize = -1.0f;
    Steps(ring, 14);
    for (const CEmitterRecord& spoke : ring->Emitters()) {
        EXPECT_NEAR(spoke.Pos.x, 1.0f, 1e-5f);
        EXPECT_NEAR(spoke.Pos.y, 1.0f, 1e-5f);
    }
}

TEST_F(MarkTest, VisionStarTwoIsFiveStarsOnACircleTurningByPointZeroSevenAnUpdate) {
    CParticle* star = Make(0x2045);
    Carry(star);
    star->Segment();
    const std::vector<const CParticleRecord*> live = Live(star);
    ASSERT_EQ(live.size(), 3u) << "three a step";
    star->Segment();
    ASSERT_EQ(star->GetLiveCount(), 5);
    star->Segment();
    // Three more a step would make six after the second step, so the limit already cuts that one
    // short.
    ASSERT_EQ(star->GetLiveCount(), 5) << "never more than five";
    for (const CParticleRecord* r : Live(star)) EXPECT_NEAR(r->Vel.Length(), 0.5f, 1e-5f);
    CParticleRecord r = *Live(star).front();
    const float before = std::atan2(r.Vel.y, r.Vel.x);
    UpdateVisionStar(*star, r);
    // The remainder brings the difference back to within half a turn. A star going from -3.10 to
    // 3.113 has crossed the seam of atan2; the plain difference is 6.213, and less a full turn it
    // is -0.07.
    const float turned = std::remainder(std::atan2(r.Vel.y, r.Vel.x) - before, 2.0f * kPi);
    EXPECT_NEAR(turned, -0.07f, 1e-5f);
    for (const int32_t type : {0x2044, 0x2046, 0x204c}) {
        CParticle* single = Make(type);
        Carry(single);
        Steps(single, 3);
        EXPECT_EQ(single->GetLiveCount(), 1) << std::hex << type;
    }
}

TEST_F(MarkTest, AVisionStarShrinksAwayOnceItsCarrierIsGone) {
    CParticle* star = Make(0x2044);
    Carry(star);
    Steps(star, 30);
    ASSERT_EQ(star->GetLiveCount(), 1);
    star->SetCarrier(nullptr);
    int32_t steps = 0;
    while (star->Segment() && steps < 200) ++steps;
    EXPECT_LT(steps, 200);
    // The effect's own StartSize runs down to exactly 0, and the steps stop reporting it alive.
    EXPECT_EQ(star->StartSize, 0.0f);
}

TEST_F(MarkTest, CurseStarsBurstOutwardAndSlowAndTheEffectWindsDownWithoutItsCarrier) {
    CParticle* curse = Make(0x204f);
    curse->StartSize = 2.0f;
    Carry(curse);
    curse->Segment();
    ASSERT_EQ(curse->GetLiveCount(), 8);
    CParticleRecord star = *Live(curse).front();
    const CVector outward = star.Pos - curse->WorldPos;
    const CVector velocity(star.Aux[3], star.Aux[4], star.Aux[5]);
    EXPECT_NEAR(velocity.Length(), 0.2f, 1e-5f);
    // A positive product with the offset from the centre means that the star moves away from it.
    EXPECT_GT(velocity.Dot(outward), 0.0f);
    std::vector<int32_t> alphas;
    while (UpdateCurseStars(*curse, star)) alphas.push_back(Alpha(star));
    // Twenty updates leave the star alive and the next one ends it, so the final 0 is a last
    // update with nothing to see.
    ASSERT_EQ(alphas.size(), 20u);
    EXPECT_EQ(std::vector<int32_t>(alphas.end() - 4, alphas.end()), (std::vector<int32_t>{128, 64, 32, 0}));
    curse->SetCarrier(nullptr);
    curse->Segment();
    EXPECT_FALSE(curse->HasFlag(CParticle::kEmitting));
}

TEST_F(MarkTest, ACreatureGlowWithoutCarrierStopsAndRefuses) {
    CParticle* glow = Make(0x204d);
    // Even with this flag off, a glow without a carrier has to return 0 from its step and stop
    // emitting.
    glow->SetFlag(CParticle::kNeedsCarrier, false);
    EXPECT_EQ(glow->Segment(), 0);
    EXPECT_FALSE(glow->HasFlag(CParticle::kEmitting));
    CParticle* carried = Make(0x204d);
    Carry(carried);
    Steps(carried, 5);
    EXPECT_EQ(carried->EmitCount, 1) << "a carrier that is no running unit";
    // One particle a step for five steps, with none of them ended yet.
    EXPECT_EQ(carried->GetLiveCount(), 5);
}

} // namespace
