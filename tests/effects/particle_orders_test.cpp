// Order marks and swarms: the path marks along a unit's order, the target
// markers' rings and rays, and the swarm's flights, colours and streaks.
#include "family_rig.h"

namespace {

using effects_test::FamilyTest;

// A map object that walks along +x at a steady speed from tick 0.
class Walker : public world_test::TestMapObject {
public:
    explicit Walker(float speed) : TestMapObject(80), m_speed(speed) {}
    // The base position is read afresh and the walked distance added, so a speed of 0 gives the
    // same point for any tick: that is the standing unit of the tests.
    CVector GetPosition(float tick) override { return Position() + CVector(m_speed * tick, 0.0f, 0.0f); }

private:
    float m_speed;
};

class OrderTest : public FamilyTest {};

TEST_F(OrderTest, AStandingUnitGivesOnePathMarkAndAWalkingOneAMarkATick) {
    Walker standing(0.0f);
    CParticle* still = Make(0x2039);
    // The span of 50 ticks shows that one mark comes from the lack of movement, not from a short
    // span.
    still->Param2 = 50.0f;
    still->SetCarrier(&standing);
    still->Segment();
    EXPECT_EQ(still->GetLiveCount(), 1);
    // The carrier is a local of the test, so the effect lets go of it while it still exists.
    still->SetCarrier(nullptr);

    Walker walking(0.1f);
    CParticle* path = Make(0x2039);
    path->Strength = 1.0f;
    path->Param2 = 20.0f;
    path->SetCarrier(&walking);
    path->Segment();
    path->SetCarrier(nullptr);
    const std::vector<const CParticleRecord*> marks = Live(path);
    // Param2 is the last tick, counted inclusively: 20 gives ticks 0 to 20, hence 21 marks.
    ASSERT_EQ(marks.size(), 21u) << "ticks 0 .. 20";
    // Mark i stands where the unit will be at tick i, 0.15 above the ground there. Its colour is
    // compared whole, so the top byte must still be 0 at birth.
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_NEAR(marks[i]->Pos.x, 0.1f * static_cast<float>(i), 1e-5f);
        EXPECT_NEAR(marks[i]->Pos.z, world.GetSurfaceHeight(marks[i]->Pos.x, 0.0f) + 0.15f, 1e-5f);
        EXPECT_EQ(marks[i]->Colour, 0x0040FF40u);
    }
    // Copies are updated by hand, so the effect's own records stay as the step left them.
    CParticleRecord first = *marks.front();
    CParticleRecord last = *marks.back();
    int32_t firstLives = 0, lastLives = 0;
    while (UpdatePathMarks(*path, first)) ++firstLives;
    while (UpdatePathMarks(*path, last)) ++lastLives;
    // The count is of updates that return non-zero. The first mark has index 0, and 0 * 8 / 21 + 7
    // = 7.
    EXPECT_EQ(firstLives, 7);
    // Integer division matters here: 20 * 8 / 21 is 160 / 21 = 7, so the last mark gets 14
    // updates.
    EXPECT_EQ(lastLives, 20 * 8 / 21 + 7) << "marks further along live longer";
}

TEST_F(OrderTest, PathMarksAreMadeInTheirFirstStepOnlyAndNotWithoutACarrier) {
    Walker walking(0.1f);
    CParticle* path = Make(0x2039);
    path->Param2 = 5.0f;
    path->SetCarrier(&walking);
    path->Segment();
    const int32_t made = path->GetLiveCount();
    // The second step may end marks but must not add any, so the count can stay or fall.
    path->Segment();
    EXPECT_FALSE(path->HasFlag(CParticle::kEmitting));
    EXPECT_LE(path->GetLiveCount(), made);
    path->SetCarrier(nullptr);
    // With the same span but no carrier there is no path to sample, and the step makes nothing.
    CParticle* alone = Make(0x2039);
    alone->Param2 = 5.0f;
    alone->Segment();
    EXPECT_EQ(alone->GetLiveCount(), 0);
}

struct SKind {
    float strength;
    uint32_t colour;
};

class PathColour : public FamilyTest, public ::testing::WithParamInterface<SKind> {};

TEST_P(PathColour, TheOrderKindGivesTheMarksColour) {
    Walker walking(0.1f);
    CParticle* path = Make(0x2039);
    path->Strength = GetParam().strength;
    path->Param2 = 2.0f;
    path->SetCarrier(&walking);
    path->Segment();
    path->SetCarrier(nullptr);
    ASSERT_GT(path->GetLiveCount(), 0);
    // The comparison covers the whole colour word, so the expected values carry a zero top byte.
    EXPECT_EQ(path->FirstParticle()->Colour, GetParam().colour);
}

// Strength picks the colour by its number. 7 matches none of the coloured kinds and gets the same
// grey as 0.
INSTANTIATE_TEST_SUITE_P(Kinds, PathColour,
                         ::testing::Values(SKind{0.0f, 0xB0B0B0u}, SKind{1.0f, 0x40FF40u}, SKind{2.0f, 0xFF8028u},
                                           SKind{7.0f, 0xB0B0B0u}));

TEST_F(OrderTest, TheGreenRingClosesWithASlightOverlapAndTheRedRaysStartAtTheCentre) {
    CParticle* green = Make(0x203a, CVector(1.0f, 1.0f, 0.0f));
    green->Segment();
    const std::vector<const CParticleRecord*> ring = Live(green);
    ASSERT_EQ(ring.size(), 128u);
    // atan2 gives a negative angle for the last mark, so a full turn is added. At even steps from
    // 0, 6.241 / 127 is about 0.0491 a mark, and 128 such steps make 6.29, just over a full turn
    // of 6.283.
    EXPECT_NEAR(std::atan2(ring[127]->Vel.x, ring[127]->Vel.y) + 2.0f * kPi, 6.241f, 1e-3f);
    EXPECT_EQ(ring[0]->Colour, 0x0040FF40u);
    // One step makes the whole ring; the second step clears the emitting flag.
    green->Segment();
    EXPECT_FALSE(green->HasFlag(CParticle::kEmitting));

    CParticle* red = Make(0x203b, CVector(1.0f, 1.0f, 0.0f));
    red->Segment();
    const std::vector<const CParticleRecord*> marks = Live(red);
    ASSERT_EQ(marks.size(), 256u);
    // These are the first marks of four runs of 32. They have no speed, so three updates leave
    // them on the effect's point.
    for (const int32_t a : {128, 160, 192, 224}) {
        CParticleRecord mark = *marks[static_cast<size_t>(a)];
        for (int32_t update = 0; update < 3; ++update) UpdateTargetMark(*red, mark);
        EXPECT_FLOAT_EQ(mark.Pos.x, 1.0f);
        EXPECT_FLOAT_EQ(mark.Pos.y, 1.0f);
    }
    // Mark 159 is the last of the run that starts at 128, 31 places out. Its speed is 31 *
    // 0.0032258064 = 0.1, so speed grows evenly along a ray.
    CParticleRecord far = *marks[159];
    EXPECT_NEAR(std::hypot(far.Vel.x, far.Vel.y), 31.0f * 0.0032258064f, 1e-4f);
    std::vector<int32_t> alphas;
    while (UpdateTargetMark(*red, far)) alphas.push_back(Alpha(far));
    // Alpha is stored after each update that returns non-zero: six are survived, the last of them
    // at alpha 0, and the seventh ends the mark.
    EXPECT_EQ(alphas, (std::vector<int32_t>{255, 255, 255, 144, 64, 0}));
    EXPECT_GE(far.Pos.z, world.GetSurfaceHeight(far.Pos.x, far.Pos.y) + 0.1f - 1e-5f) << "it stays on the ground";
}

TEST_F(OrderTest, SwarmSparksChangeColourUpToElevenAndTheSwarmEndsWhenItsCarrierGoes) {
    world_test::TestMapObject bird;
    CParticle* swarm = Make(0x203c);
    swarm->StartSize = 0.5f;
    swarm->SetCarrier(&bird);
    int32_t highest = 0;
    // The range is checked after each of the 60 steps, since a counter that overshoots might come
    // back before the end.
    for (int32_t step = 0; step < 60; ++step) {
        swarm->Segment();
        for (const CEmitterRecord& e : swarm->Emitters()) {
            EXPECT_GE(e.Counter, 0);
            EXPECT_LE(e.Counter, 11);
            highest = std::max(highest, e.Counter);
        }
    }
    // The counters move by chance, so the test asks for 9 at least and does not insist that 11 is
    // reached.
    EXPECT_GE(highest, 9);
    const std::vector<const CParticleRecord*> live = Live(swarm);
    ASSERT_GT(live.size(), 80u) << "80 heads, then streaks";
    ASSERT_LE(live.size(), 800u);
    // The heads keep the front of the list in the order they were made, Phase 0 to 79; the streaks
    // come behind them.
    for (size_t i = 0; i < 80; ++i) EXPECT_EQ(live[i]->Phase, static_cast<int32_t>(i));
    swarm->SetCarrier(nullptr);
    // The limit of 100 keeps a swarm that fails to end from hanging the test.
    int32_t steps = 0;
    while (swarm->Segment() && steps < 100) ++steps;
    EXPECT_LT(steps, 20);
    EXPECT_EQ(swarm->GetLiveCount(), 0);
}

} // namespace
