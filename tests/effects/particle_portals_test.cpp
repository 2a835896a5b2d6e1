// Teleports, portals, the portal star, the transformation's start and the
// zone exits.
#include "family_rig.h"

namespace {

using effects_test::EmissionCounter;
using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

class PortalTest : public FamilyTest {};

TEST_F(PortalTest, AReverseTeleportGrowsToAlpha247AndAForwardOneFadesTo8) {
    // The sign of the size picks the direction: a negative one starts at alpha 0 and grows, a
    // positive one starts at 255 and fades.
    for (const auto& [size, last] : {std::pair{-1.0f, 247}, std::pair{1.0f, 8}}) {
        CParticle* teleport = Make(0x2019);
        teleport->StartSize = size;
        teleport->Segment();
        // The record is copied so that its life can be run by hand, apart from the effect's own
        // steps.
        CParticleRecord r = *Live(teleport).front();
        EXPECT_EQ(Alpha(r), size < 0.0f ? 0 : 255);
        int32_t alpha = -1;
        int32_t updates = 0;
        // Alpha is noted after an update that kept the particle, so the variable ends up with the
        // last visible value, not one left by the ending call.
        while (UpdateTeleport(*teleport, r)) {
            alpha = Alpha(r);
            ++updates;
        }
        EXPECT_EQ(updates, 13) << "a particle ends on its fourteenth update";
        EXPECT_EQ(alpha, last);
    }
}

TEST_F(PortalTest, ATeleportOfSizeZeroStartsInvisibleAtItsPointAndEmitsFor35Steps) {
    CParticle* teleport = Make(0x2019, CVector(1.0f, 1.0f, 1.0f));
    teleport->StartSize = 0.0f;
    EmissionCounter counter(teleport);
    teleport->Segment();
    // Size 0 falls on the positive side of the sign, yet the particles start invisible and with no
    // offset from the effect's point.
    for (const CParticleRecord* r : Live(teleport)) {
        EXPECT_EQ(Alpha(*r), 0);
        EXPECT_EQ(r->Pos, CVector(1.0f, 1.0f, 1.0f));
    }
    // The count starts at 1 for the step already made above. 35 steps emit and one more clears the
    // flag, which gives 36.
    int32_t steps = 1;
    while (teleport->HasFlag(CParticle::kEmitting)) {
        teleport->Segment();
        ++steps;
    }
    EXPECT_EQ(steps, 36) << "the 36th step's emitter call stops it";
}

TEST_F(PortalTest, APortalBelowSizeOneHidesItsGlowAndEmitsTenMotesAUnitOfSize) {
    // The motes are ten times the size with the fraction dropped: 0.5 gives 5, 0.09 gives 0.9 and
    // so 0, 1.0 gives 10. The glow shows from size 1 on.
    for (const auto& [size, motes, glow] :
         {std::tuple{0.5f, 5, false}, std::tuple{0.09f, 0, false}, std::tuple{1.0f, 10, true}}) {
        CParticle* portal = Make(0x203e);
        portal->StartSize = size;
        Steps(portal, 3);
        // The counter is set up after three steps, so that it sees the fourth step's emission
        // alone.
        EmissionCounter counter(portal);
        portal->Segment();
        EXPECT_EQ(counter.Take(), motes) << size;
        // With no motes the list is empty and there is no first record to look at, so the case
        // ends here.
        if (motes == 0) {
            EXPECT_EQ(portal->GetLiveCount(), 0) << "not even the glow";
            continue;
        }
        const CParticleRecord& first = *portal->FirstParticle();
        // The glow is the first record and carries Phase 1. Below size 1 it stays in the list, 6.4
        // above the effect, but without a positive size.
        ASSERT_EQ(first.Phase, 1);
        EXPECT_NEAR(first.Pos.z - portal->WorldPos.z, 6.4f, 1e-5f);
        EXPECT_EQ(first.Size > 0.0f, glow) << size;
    }
}

TEST_F(PortalTest, PortalMotesFadeAsTheyClimbAndEndAboveEight) {
    CParticle* portal = Make(0x203e);
    Steps(portal, 2);
    // Record 0 is the glow, so record 1 is the first mote.
    CParticleRecord mote = *Live(portal)[1];
    int32_t previous = 64;
    int32_t updates = 0;
    while (UpdatePortal(*portal, mote) && updates < 1000) {
        ++updates;
        // An update may bring Life to 0 and still return non-zero. The loop then stops before the
        // alpha check, and the call after the loop must return 0.
        if (mote.Life == 0) break;
        // Above 63 the alpha may not rise from one update to the next; at 63 or below it may still
        // move within that range.
        EXPECT_LE(Alpha(mote), std::max(previous, 63));
        previous = Alpha(mote);
    }
    EXPECT_EQ(mote.Life, 0);
    EXPECT_GT(mote.Pos.z - portal->WorldPos.z, 8.0f);
    EXPECT_EQ(UpdatePortal(*portal, mote), 0);
}

TEST_F(PortalTest, ThePortalStarTwinklesWhileItEmits) {
    CParticle* star = Make(0x203d);
    star->StartSize = 2.0f;
    Steps(star, 5);
    ASSERT_EQ(star->GetLiveCount(), 1);
    const float size = star->FirstParticle()->Size;
    // The twinkle stays within a fifth of the start size: 2.0 * 0.8 = 1.6 and 2.0 * 1.2 = 2.4.
    EXPECT_GE(size, 1.6f);
    EXPECT_LE(size, 2.4f);
    star->SetFlag(CParticle::kEmitting, false);
    // Two steps are needed: an ended particle stays in the list for one more step as a frozen
    // record before it is removed.
    star->Segment();
    star->Segment();
    EXPECT_EQ(star->GetLiveCount(), 0);
}

TEST_F(PortalTest, TheTransformationStartGrowsForThirtyOneStepsThenLetsGoAndFades) {
    FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* start = Make(0x2051);
    start->SetCarrier(&carrier);
    std::vector<int32_t> counts;
    // EmitCount is read after each step. It climbs from 1 to 8 over the 31 steps, with the carrier
    // still held after the last.
    for (int32_t step = 0; step < 31; ++step) {
        start->Segment();
        counts.push_back(start->EmitCount);
    }
    EXPECT_EQ(counts.front(), 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts.back(), 8);
    EXPECT_NE(start->GetCarrier(), nullptr);
    // The 32nd step drops the carrier and stops the emission together, so the local carrier is
    // free before the test ends.
    start->Segment();
    EXPECT_EQ(start->GetCarrier(), nullptr);
    EXPECT_FALSE(start->HasFlag(CParticle::kEmitting));
    // The core's alpha right after letting go is the first entry; the loop adds one for each
    // further step.
    std::vector<int32_t> core{Alpha(*start->FirstParticle())};
    while (start->Segment()) {
        const CParticleRecord* first = start->FirstParticle();
        // A dead record is the frozen last frame and would repeat a value, and the first record
        // may be something other than the core once that has gone.
        if (first && first->Phase == 1 && !first->Dead) core.push_back(Alpha(*first));
    }
    EXPECT_EQ(core, (std::vector<int32_t>{255, 176, 80, 0}));
}

struct SExit {
    float halfWidth, halfLength;
    int32_t later;
};

class ZoneExitCount : public FamilyTest, public ::testing::WithParamInterface<SExit> {};

TEST_P(ZoneExitCount, AnExitEmitsTenFirstThenByItsAreaUpToForty) {
    CParticle* exit = Make(0x2038);
    exit->Strength = GetParam().halfWidth;
    exit->Param2 = GetParam().halfLength;
    exit->Param3 = 1.0f;
    EmissionCounter counter(exit);
    // The first step emits 10 whatever the area is. Take() starts a new count, so the next one
    // covers the second step alone.
    exit->Segment();
    EXPECT_EQ(counter.Take(), 10);
    exit->Segment();
    EXPECT_EQ(counter.Take(), GetParam().later);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZoneExitCount,
                         ::testing::Values(SExit{0.5f, 0.5f, 0}, SExit{1.0f, 1.5f, 2}, SExit{3.0f, 4.0f, 12},
                                           SExit{10.0f, 10.0f, 40}));

TEST_F(PortalTest, ZoneExitSparklesStandOnTheTurnedRectangleAndKeepTheirSignedSize) {
    CParticle* exit = Make(0x2038, CVector(4.0f, 2.0f, 0.0f));
    exit->Strength = 2.0f;
    exit->Param2 = 1.0f;
    // Param3 and Param4 are the cosine and sine of the rectangle's turn, here half a radian.
    exit->Param3 = std::cos(0.5f);
    exit->Param4 = std::sin(0.5f);
    exit->Direction = CVector(1.0f, 0.0f, 0.0f);
    Steps(exit, 20);
    bool negative = false;
    for (const CParticleRecord* r : Live(exit)) {
        const CVector d = r->Pos - CVector(4.0f, 2.0f, 0.0f);
        // Turning the offset back by the same angle gives its place along the rectangle's own
        // axes, where the half sizes 2 and 1 can be compared directly.
        const float along = d.x * exit->Param3 + d.y * exit->Param4;
        const float across = -d.x * exit->Param4 + d.y * exit->Param3;
        EXPECT_LE(std::fabs(along), 2.0f + 1e-4f);
        EXPECT_LE(std::fabs(across), 1.0f + 1e-4f);
        EXPECT_EQ(r->Colour & 0x00FFFFFFu, 0xFF6060u) << "a marked passage is red";
        // The lowest value let through is 1.3 * -0.1 * 0.05 = -0.0065, so a small negative value
        // passes and a larger one fails.
        EXPECT_GE(r->Vel.x, 1.3f * -0.1f * 0.05f - 1e-6f);
        negative |= r->Vel.x < 0.0f;
    }
    EXPECT_GT(exit->GetLiveCount(), 0);
    (void)negative;  // corner sparkles may keep a small negative size
}

} // namespace

namespace {

using effects_test::EmissionCounter;
using effects_test::FamilyTest;

class MakerTest : public FamilyTest {};

// What the world client and a unit's client part set through the effect's
// interface reaches the families.
TEST_F(MakerTest, AZoneExitMarkerTakesItsRectangleAndMarkThroughTheInterface) {
    // The setters are called through the interface pointer, as a maker outside the effects would;
    // the cast below is there to step the effect and read its state.
    IParticle* marker = Make(0x2038);
    marker->SetParameters(4.0f, 6.0f, 1.0f, 0.0f);
    marker->SetDirection(CVector(1.0f, 0.0f, 0.0f));
    auto* exit = static_cast<CParticle*>(marker);
    EmissionCounter counter(exit);
    exit->Segment();
    exit->Segment();
    // One count covers both steps: 10 from the first, then 4 * 6 = 24 from the area.
    EXPECT_EQ(counter.Take(), 10 + 24);
    for (const CParticleRecord* r : Live(exit)) {
        EXPECT_EQ(r->Colour & 0x00FFFFFFu, 0xFF6060u);
        // The turn is cosine 1 and sine 0 and the marker stands at the origin, so positions
        // compare with the half sizes without turning them back.
        EXPECT_LE(std::fabs(r->Pos.x), 4.0f + 1e-4f);
        EXPECT_LE(std::fabs(r->Pos.y), 6.0f + 1e-4f);
    }
}

TEST_F(MakerTest, ABloodBurstFollowsTheHitPartAndTakesTheHitsStrength) {
    FakeFigure head("hd");
    effects_test::SizedCarrier carrier(head, 1.0f, 1.0f);
    IParticle* blood = Make(0x200f);
    blood->SetParameters(1.0f, 1.0f / 30.0f, 0.0f, 0.0f);
    blood->SetAttachPoint(1);
    blood->SetCarrier(&carrier);
    auto* burst = static_cast<CParticle*>(blood);
    EXPECT_EQ(burst->AttachPoint, 1);
    // Setting the attach point must also raise the flag that makes the effect use it; the number
    // alone is not enough.
    EXPECT_TRUE(burst->HasFlag(CParticle::kUseAttachPoint));
    burst->Segment();
    burst->Segment();
    EXPECT_EQ(burst->Emitters().GetSize(), 8);
    // The second parameter, 1/30, is the upper bound of the drops' size.
    for (const CParticleRecord* drop : Live(burst)) EXPECT_LT(drop->Size, 1.0f / 30.0f + 1e-6f);
}

} // namespace
