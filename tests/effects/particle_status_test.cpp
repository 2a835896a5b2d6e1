// Body-following states: the regeneration glows, the silence heads and
// their trails, the feeble-mind motes and the feet clouds.
#include "family_rig.h"

namespace {

using effects_test::EmissionCounter;
using effects_test::FamilyTest;
using effects_test::SizedCarrier;
using world_test::FakeFigure;

class StatusTest : public effects_test::CarriedFamilyTest {};

TEST_F(StatusTest, RegenerationHasAtMostTwoGlowsOnOppositeSides) {
    CParticle* regeneration = Make(0x2047);
    Carry(regeneration);
    Steps(regeneration, 10);
    const std::vector<const CParticleRecord*> live = Live(regeneration);
    ASSERT_EQ(live.size(), 2u);
    // Vel.x holds the side here, -1 or 1, and not a speed.
    EXPECT_EQ(live[0]->Vel.x, -1.0f);
    EXPECT_EQ(live[1]->Vel.x, 1.0f);
    CParticleRecord third;
    // Both sides are taken, so the init routine refuses a third record by returning 0.
    EXPECT_EQ(InitRegeneration(*regeneration, third, 0), 0);
}

TEST_F(StatusTest, ARegenerationGlowWithoutCarrierFliesToTheEffectsPointAndShrinksAway) {
    CParticle* regeneration = Make(0x2047, CVector(1.0f, 2.0f, 3.0f));
    // Without this flag cleared the effect would depend on a carrier; this test needs it to run
    // free.
    regeneration->SetFlag(CParticle::kNeedsCarrier, false);
    regeneration->Start();
    regeneration->Segment();
    CParticleRecord glow = *Live(regeneration).front();
    // The copy is moved away from the effect's point, so that the pull back towards it can be
    // measured.
    glow.Pos = CVector(5.0f, 5.0f, 3.0f);
    regeneration->StartSize = 1.0f;
    regeneration->SetFlag(CParticle::kEmitting, true);
    ASSERT_EQ(UpdateRegeneration(*regeneration, glow), 1);
    // An update covers three tenths of the way: x goes from 5 to 3.8 and y from 5 to 4.1.
    EXPECT_NEAR(glow.Pos.x, 0.7f * 5.0f + 0.3f * 1.0f, 1e-5f);
    EXPECT_NEAR(glow.Pos.y, 0.7f * 5.0f + 0.3f * 2.0f, 1e-5f);
    EXPECT_LT(regeneration->StartSize, 1.0f) << "without carrier it shrinks";
    // The update asserted above is the first one counted. From size 1, thirteen shrinks leave
    // 0.75^13 = 0.0238 and the next gives 0.0178.
    int32_t updates = 1;
    while (UpdateRegeneration(*regeneration, glow)) ++updates;
    EXPECT_EQ(updates, 13) << "0.75 a glow update: the fourteenth takes it below 0.02";
}

TEST_F(StatusTest, SilenceHeadsOrbitAtHalfTheCarriersRadiusAndKeepItWhenItGoes) {
    CParticle* silence = Make(0x2048);
    Carry(silence);
    Steps(silence, 4);
    const std::vector<const CParticleRecord*> live = Live(silence);
    ASSERT_GE(live.size(), 2u);
    const float half = carrier.GetBoundingRadius() / 2.0f;
    // The two heads stand at the front of the list with Phase 1; the trail records behind them
    // have Phase 0.
    EXPECT_EQ(live[0]->Phase, 1);
    EXPECT_EQ(live[1]->Phase, 1);
    EXPECT_NEAR(live[0]->Aux[2], half, 1e-6f);
    for (size_t i = 2; i < live.size(); ++i) EXPECT_EQ(live[i]->Phase, 0);
    silence->SetCarrier(nullptr);
    // No step runs after the carrier is dropped, so the record pointer still holds and the copy
    // has the radius from the last carried step.
    CParticleRecord head = *live[0];
    ASSERT_EQ(UpdateSilence(*silence, head), 1);
    EXPECT_NEAR(head.Aux[2], half, 1e-6f);
}

TEST_F(StatusTest, FeebleMindEmitsTheFiveOfItsFirstStepThenItsStartSizesCount) {
    // The later counts agree with twice the start size, rounded: 0.4 gives 0, 2.0 gives 2, 5.0
    // gives 5.
    for (const auto& [size, later] : {std::pair{0.2f, 0}, std::pair{1.0f, 2}, std::pair{2.5f, 5}}) {
        CParticle* feeble = Make(0x2049);
        feeble->StartSize = size;
        Carry(feeble);
        EmissionCounter counter(feeble);
        feeble->Segment();
        EXPECT_EQ(counter.Take(), 5);
        feeble->Segment();
        EXPECT_EQ(counter.Take(), later) << size;
    }
}

TEST_F(StatusTest, AFeebleMoteSpiralsOutAroundWhereItWasBornAndRises) {
    CParticle* feeble = Make(0x2049);
    Carry(feeble);
    feeble->Segment();
    CParticleRecord mote = *Live(feeble).front();
    // A new mote already stands one Vel away from its birth point, so taking that off gives the
    // centre of the spiral.
    const CVector born = mote.Pos - mote.Vel;
    std::vector<int32_t> alphas;
    for (int32_t update = 1; UpdateFeebleMind(*feeble, mote); ++update) {
        alphas.push_back(Alpha(mote));
        const CVector arm = mote.Pos - born;
        // The arm grows by a tenth an update, from 0.055 after the first to about 0.336 after the
        // twentieth, while the height gains an even 0.05.
        EXPECT_NEAR(std::hypot(arm.x, arm.y), 0.05f * std::pow(1.1f, static_cast<float>(update)), 1e-4f);
        EXPECT_NEAR(arm.z, 0.05f * static_cast<float>(update), 1e-4f);
    }
    ASSERT_EQ(alphas.size(), 20u);
    // The end of the fade halves the alpha and then drops to 0; the twentieth update still returns
    // non-zero and the next one ends the mote.
    EXPECT_EQ(std::vector<int32_t>(alphas.end() - 4, alphas.end()), (std::vector<int32_t>{128, 64, 32, 0}));
}

TEST_F(StatusTest, AFeetCloudSnapsToItsFootFirstThenLagsAsItsWeightDecays) {
    CParticle* cloud = Make(0x204b);
    Carry(cloud);
    cloud->Segment();
    ASSERT_EQ(cloud->GetLiveCount(), 8) << "the count of the first step";
    for (const CEmitterRecord& foot : cloud->Emitters()) EXPECT_EQ(foot.Counter, 0);
    CParticleRecord puff = *Live(cloud).front();
    // A puff's Phase is the index of the foot it belongs to.
    const CEmitterRecord& foot = cloud->Emitters()[puff.Phase];
    ASSERT_EQ(UpdateFeetCloud(*cloud, puff), 1);
    // The puff keeps its own fixed drift in Aux[0] to Aux[2], which is added to the foot's place.
    const CVector drift(puff.Aux[0], puff.Aux[1], puff.Aux[2]);
    EXPECT_NEAR((puff.Pos - (foot.Pos + drift)).Length(), 0.0f, 1e-5f) << "weight 1: on the foot";
    // Vel.y is the weight of the pull to the foot. It is 1 for the first update and loses a
    // fiftieth after each, so the second runs at 0.98 and leaves 0.9604.
    EXPECT_FLOAT_EQ(puff.Vel.y, 0.98f);
    EXPECT_EQ(puff.Colour & 0x00FFFFFFu, 0xFF0000u) << "FeetCloud2 is red";
    ASSERT_EQ(UpdateFeetCloud(*cloud, puff), 1);
    EXPECT_FLOAT_EQ(puff.Vel.y, 0.98f * 0.98f);
}

TEST_F(StatusTest, FeetCloudsOnAnObjectThatIsNoUnitPuffFromTheEffectsPoint) {
    CParticle* cloud = Make(0x204a);
    Carry(cloud);
    Steps(cloud, 2);
    // An object that is no unit gives no foot positions, so the emitters fall back to the effect's
    // own point.
    for (const CEmitterRecord& foot : cloud->Emitters())
        EXPECT_NEAR((foot.Pos - cloud->WorldPos).Length(), 0.0f, 1e-6f);
    EXPECT_EQ(cloud->EmitCount, 8) << "rint(1 x 8)";
    cloud->SetFlag(CParticle::kEmitting, false);
    // The step after the emission stops cuts the remaining Life to 8 at most, for puffs that had
    // longer left too.
    cloud->Segment();
    for (const CParticleRecord* puff : Live(cloud)) EXPECT_LE(puff->Life, 8) << "they fade quickly once the state ends";
}

} // namespace
