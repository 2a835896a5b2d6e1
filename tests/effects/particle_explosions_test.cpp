// Explosions: the fire blast's flash, ball and fragments, the nuke's halving
// column and the mushroom cloud with its single camera shake.
#include "effects/particle_draws.h"
#include "family_rig.h"

namespace {

using effects_test::EmissionCounter;
using effects_test::FamilyTest;

class ExplosionTest : public FamilyTest {};

// The counter is taken after each step, which gives the particles made in that step alone. The
// flash is recognised by its Phase of -1222 and followed by pointer.
TEST_F(ExplosionTest, AFireBlastFlashesOnceAndEmitsInItsFirstSixSteps) {
    CParticle* blast = Make(0x2002);
    ASSERT_EQ(blast->Emitters().GetSize(), 15);
    EmissionCounter counter(blast);
    std::vector<int32_t> made;
    std::vector<float> flashSizes;
    const CParticleRecord* flash = nullptr;
    for (int32_t step = 1; step <= 9; ++step) {
        blast->Segment();
        made.push_back(counter.Take());
        if (step == 1) {
            int32_t flashes = 0;
            for (const CParticleRecord* r : Live(blast))
                if (r->Phase == -1222) {
                    ++flashes;
                    flash = r;
                }
            ASSERT_EQ(flashes, 1);
            EXPECT_EQ(blast->FirstParticle(), flash) << "the flash is the blast's first particle";
        }
        // The pointer is compared before it is read, so nothing is recorded once the flash has
        // left the list. A dead flash is noted as -1, a value no size can have.
        if (flash && blast->FirstParticle() == flash) flashSizes.push_back(flash->Dead ? -1.0f : flash->Size);
    }
    for (int32_t step = 1; step <= 6; ++step) EXPECT_GT(made[step - 1], 0) << "step " << step;
    for (int32_t step = 7; step <= 9; ++step) EXPECT_EQ(made[step - 1], 0) << "step " << step;
    EXPECT_FALSE(blast->HasFlag(CParticle::kEmitting));
    // Born at size 0, shown at 2.3 x StartSize on the next tick, ended once
    // the counter reaches 3 and gone after that.
    const std::vector<float> expected = {0.0f, 2.3f * blast->StartSize, -1.0f};
    EXPECT_EQ(flashSizes, expected);
}

TEST_F(ExplosionTest, AFireBlastFlashBlinksOnAlternateTicks) {
    CParticle* blast = Make(0x2002);
    blast->Segment();
    // Updating a copy leaves out Segment, which would move the emitter's Counter on and end the
    // flash before it could blink.
    CParticleRecord flash = *blast->FirstParticle();
    ASSERT_EQ(flash.Phase, -1222);
    // Holding the counter below 3, the flash alternates between shown and not.
    blast->Emitters()[0].Counter = 2;
    std::vector<float> sizes;
    for (int32_t tick = 0; tick < 4; ++tick) {
        ASSERT_EQ(UpdateFireBlast(*blast, flash), 1);
        sizes.push_back(flash.Size);
    }
    const float shown = 2.3f * blast->StartSize;
    // The flash was born at size 0, so its first update shows it and each further one switches it
    // over.
    EXPECT_EQ(sizes, (std::vector<float>{shown, 0.0f, shown, 0.0f}));
    blast->Emitters()[0].Counter = 3;
    EXPECT_EQ(UpdateFireBlast(*blast, flash), 0);
}

TEST_F(ExplosionTest, AFragmentWithAnInvisibleTrailLeavesParticlesOfSizeZero) {
    CParticle* blast = Make(0x2002);
    blast->Segment();
    for (int32_t f = 0; f < 15; ++f) {
        CEmitterRecord& fragment = blast->Emitters()[f];
        // Value[4] switches a fragment's trail: 0 for even fragments makes it invisible, 1 for odd
        // ones keeps it visible. The values are set after the first step and take effect in the
        // next one.
        fragment.Value[4] = static_cast<float>(f % 2);
    }
    blast->Segment();
    int32_t trails = 0;
    for (const CParticleRecord* r : Live(blast)) {
        // A trail particle has the index of its fragment as Phase, and its Frame still equals
        // PrevFrame. The flash has a negative Phase and is passed over here.
        if (r->Phase < 0 || r->Frame != r->PrevFrame) continue;
        ++trails;
        // An invisible trail still makes its particles, with size 0, so they take up places in the
        // pool like the others.
        if (r->Phase % 2 == 0) {
            EXPECT_EQ(r->Size, 0.0f);
        } else {
            EXPECT_GT(r->Size, 0.0f);
        }
    }
    // If the filter above let nothing through, the loop would check nothing and still pass.
    EXPECT_GT(trails, 0);
}

TEST_F(ExplosionTest, ANukeHalvesItsEmissionAndStopsAtStepThirteen) {
    CParticle* nuke = Make(0x200c);
    EmissionCounter counter(nuke);
    std::vector<int32_t> made;
    for (int32_t step = 1; step <= 14; ++step) {
        nuke->Segment();
        made.push_back(counter.Take());
        if (step == 1) {
            for (const CParticleRecord* r : Live(nuke)) {
                // The column begins faint, at alpha 16, while the last particle in the list at
                // step 3 has the full 255.
                EXPECT_EQ(Alpha(*r), 16);
                EXPECT_EQ(r->Life, 40);
            }
        }
        if (step == 3) {
            EXPECT_EQ(Alpha(*Live(nuke).back()), 255);
        }
    }
    // The count halves from 64 down to a floor of 8 and stays there through step 12, which makes
    // 184 particles in all.
    const std::vector<int32_t> expected = {64, 32, 16, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
    EXPECT_EQ(made, expected);
}

TEST_F(ExplosionTest, ANukeParticleFallsBackAndSpreadsIntoTheRing) {
    CParticle* nuke = Make(0x200c);
    nuke->Segment();
    CParticleRecord r = *nuke->FirstParticle();
    int32_t ticks = 0;
    // Phase 0 is the flight up and back down, and the update sets Phase to 1 on landing. The limit
    // of 40 is the Life a particle gets at its birth.
    while (r.Phase == 0 && ticks < 40) {
        ASSERT_EQ(UpdateNuke(*nuke, r), 1);
        ++ticks;
    }
    ASSERT_EQ(r.Phase, 1) << "it comes down within its life";
    EXPECT_LT(r.Pos.z, 0.5f * nuke->StartSize);
    // Position and alpha are kept from the moment of landing, so the next update shows what the
    // ring phase does: a move sideways and a loss of 16 alpha, held at zero.
    const float x = r.Pos.x;
    const int32_t alpha = Alpha(r);
    ASSERT_EQ(UpdateNuke(*nuke, r), 1);
    EXPECT_NE(r.Pos.x, x);
    EXPECT_EQ(Alpha(r), std::max(0, alpha - 16));
}

TEST_F(ExplosionTest, AMushroomShakesOnceAndEmitsForThirtySteps) {
    struct Case {
        int32_t type;
        size_t shakes;
    };
    // The two types share the thirty steps of emission and differ in the camera shake: 0x200e
    // causes one and 0x2052 none.
    for (const Case c : {Case{0x200e, 1}, Case{0x2052, 0}}) {
        world.shakes.clear();
        CParticle* cloud = Make(c.type, CVector(3.0f, 4.0f, 0.0f));
        cloud->Segment();  // the jump to its place
        // The counter starts after the first step, so step 2 is the first it can report.
        EmissionCounter counter(cloud);
        int32_t lastEmission = 0;
        size_t shakesAtStepTwo = 0;
        for (int32_t step = 2; step <= 40; ++step) {
            cloud->Segment();
            if (counter.Take() > 0) lastEmission = step;
            if (step == 2) shakesAtStepTwo = world.shakes.size();
        }
        EXPECT_EQ(lastEmission, 30) << c.type;
        // Step 2 already has the full number of shakes and step 40 has no more, so the shake
        // belongs to the start and is not repeated.
        EXPECT_EQ(world.shakes.size(), c.shakes) << c.type;
        EXPECT_EQ(shakesAtStepTwo, c.shakes) << c.type;
        if (c.shakes) {
            EXPECT_EQ(world.shakes[0].source, CVector(3.0f, 4.0f, 0.0f));
            EXPECT_EQ(world.shakes[0].range, 5.0f);
            EXPECT_EQ(world.shakes[0].strength, cloud->StartSize);
            EXPECT_EQ(world.shakes[0].time, 0.25f);
        }
        cloud->StopNow();
    }
}

TEST_F(ExplosionTest, AMushroomStartsOnItsEmitterAndFadesInAndOutBySixtyFour) {
    CParticle* cloud = Make(0x200e, CVector(1.0f, 1.0f, 0.0f));
    cloud->Segment();
    ASSERT_FALSE(Live(cloud).empty());
    for (const CParticleRecord* r : Live(cloud)) EXPECT_EQ(r->Pos, CVector(1.0f, 1.0f, 0.0f));

    CParticleRecord r = *cloud->FirstParticle();
    // The alpha at birth is stored before the first update, so the list begins with 64.
    std::vector<int32_t> alphas = {Alpha(r)};
    while (UpdateMushroom(*cloud, r)) alphas.push_back(Alpha(r));
    // The two slices below need at least five and four entries; failing here keeps their iterators
    // inside the vector.
    ASSERT_GE(alphas.size(), 16u);
    // The fourth value would be 256 and is held to 255. On the way out 255 loses 64 a step: 191,
    // 127, 63, and then 0 instead of -1.
    EXPECT_EQ(std::vector<int32_t>(alphas.begin(), alphas.begin() + 5), (std::vector<int32_t>{64, 128, 192, 255, 255}));
    const std::vector<int32_t> tail(alphas.end() - 4, alphas.end());
    EXPECT_EQ(tail, (std::vector<int32_t>{191, 127, 63, 0}));
}

} // namespace

namespace {

using effects_test::FamilyTest;

// The search for a point in the unit ball (the blast's fragment directions
// lean upwards, so many draws miss) stops after ten draws and keeps the last.
TEST_F(FamilyTest, APointInTheBallIsSoughtTenTimesAtMost) {
    CParticle* blast = Make(0x2002);
    CRandom replay;
    int32_t capped = 0;
    for (int32_t call = 0; call < 3000; ++call) {
        // Copying the generator's state before the call lets the loop below repeat the same draws
        // and work out the point independently.
        replay = random;
        const CVector p = particle_draws::BallPoint(*blast, 0.7f);
        int32_t draws = 0;
        CVector expected;
        do {
            ++draws;
            // The comparison is exact, so each coordinate has to repeat the same arithmetic: x is
            // scaled in double by 2 to the 31st and rounded at the end, while y and z are float
            // throughout. The lean of 0.7 is added to z before the test of length.
            expected.x = static_cast<float>(static_cast<double>(replay.Next()) / 2147483648.0 - 1.0);
            expected.y = -1.0f + particle_draws::Unit(replay) * 2.0f;
            expected.z = -1.0f + particle_draws::Unit(replay) * 2.0f + 0.7f;
        } while (expected.LengthSquared() >= 1.0f && draws < 10);
        ASSERT_EQ(p, expected) << call;
        // Equal next values show that both generators stand at the same place, so the call used as
        // many draws as the replay. The extra draw does no harm, as the state is copied anew for
        // the next call.
        ASSERT_EQ(random.Next(), replay.Next()) << "draws used: " << draws;
        if (p.LengthSquared() >= 1.0f) ++capped;
    }
    // For evenly spread draws and a lean of 0.7 about 38 in 100 fall inside the ball. Ten misses
    // in a row then have a chance near 0.009, or some 27 cases in 3000 calls.
    EXPECT_GT(capped, 0) << "some searches end at the cap, outside the ball";
}

} // namespace
