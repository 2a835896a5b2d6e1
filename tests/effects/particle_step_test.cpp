// The particle step, drawing and the manager: emission, the frozen last
// frame, interpolation, blending switches, hidden effects and the pools.
#include <gtest/gtest.h>

#include <vector>

#include "client/world_client.h"
#include "core/random.h"
#include "effects/particle.h"
#include "effects/particle_families.h"
#include "effects/particle_manager.h"
#include "recording_renderer.h"
#include "world/object3d.h"

namespace {

// A bare map object whose class id is chosen by the test, as drawing treats units differently from
// other carriers.
class Carrier : public CObject3D {
public:
    explicit Carrier(int32_t classId) : m_classId(classId) {}
    const char* GetClassName() const override { return "Carrier"; }
    int32_t GetClassId() const override { return m_classId; }

private:
    int32_t m_classId;
};

using effects_test::RecordingRenderer;

// Family routines of the tests: the init records its index; the update moves
// a particle up by one and ends it when its life runs out.
std::vector<int32_t> g_indices;

// Returning 1 accepts the record. A life of 3 lasts for two updates, and the third ends it.
int IndexInit(CParticle& effect, CParticleRecord& record, int32_t index) {
    g_indices.push_back(index);
    record.Pos = effect.WorldPos;
    record.Size = 1.0f;
    record.Life = 3;
    record.Colour = 0x10203040u;
    record.Frame = 0;
    return 1;
}

int RiseUpdate(CParticle&, CParticleRecord& record) {
    // Life is counted down first, so the ending call returns before it touches position, size,
    // colour or frame. The frozen last frame depends on these staying as they were.
    if (--record.Life <= 0) return 0;
    record.Pos.z += 1.0f;
    record.Size += 1.0f;
    record.Colour = 0x90A0B0C0u;
    record.Frame += 1;
    return 1;
}

class ParticleStepTest : public ::testing::Test {
protected:
    // The seed is the same for each test, so a test's rolls do not depend on the tests run before
    // it. The generator is handed over before the manager is created.
    void SetUp() override {
        random.InitWithSeed(11u);
        manager.SetRandom(&random);
        manager.Create();
        g_indices.clear();
    }
    void TearDown() override { manager.Destroy(); }

    // A free effect with the tests' routines and the given emission.
    CParticle* Make(int32_t chance, int32_t count, int32_t type = 0x2001) {
        CParticle* p = manager.CreateParticle(type);
        p->InitRoutine = IndexInit;
        p->UpdateRoutine = RiseUpdate;
        p->EmitChance = chance;
        p->EmitCount = count;
        // A spacing this wide keeps movement from earning extra attempts, so a test sees just the
        // count it asked for.
        p->EmitSpacing = 1000.0f;
        return p;
    }

    // Declared before the manager, the generator is destroyed after it; the manager is given its
    // address in SetUp.
    CRandom random;
    CParticleManager manager;
    RecordingRenderer renderer;
};

TEST_F(ParticleStepTest, FullChanceEmitsEveryAttemptWithRisingIndices) {
    CParticle* p = Make(100, 6);
    p->Segment();
    // The index is the number of the attempt within the step, so it starts at 0 again in the next
    // one.
    EXPECT_EQ(g_indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(p->GetLiveCount(), 6);
    // The maximum stops emission before the attempt.
    g_indices.clear();
    // Six particles are still alive, since their life of 3 outlasts this step. The limit of 8
    // leaves room for two, though six attempts are asked for.
    p->MaxParticles = 8;
    p->Segment();
    EXPECT_EQ(g_indices, (std::vector<int32_t>{0, 1}));
}

TEST_F(ParticleStepTest, HighChanceWithFailedRollsStillEmitsOne) {
    // Move the generator to where its next three draws all fail a chance of 88.
    bool found = false;
    for (int i = 0; i < 100000 && !found; ++i) {
        // The probe is a copy, so looking ahead does not use up draws. The real generator moves by
        // one draw until the next three all reach 88 or more.
        CRandom probe = random;
        found = probe.Next() % 100 >= 88 && probe.Next() % 100 >= 88 && probe.Next() % 100 >= 88;
        if (!found) random.Next();
    }
    ASSERT_TRUE(found);
    // The state is kept so that the second half can replay the same three rolls.
    CRandom saved = random;
    CParticle* p = Make(88, 3);
    p->Segment();
    // All three rolls fail, yet one particle with index 0 is made.
    EXPECT_EQ(g_indices, (std::vector<int32_t>{0}));

    // The same rolls at chance 50: nothing.
    random = saved;
    g_indices.clear();
    CParticle* q = Make(50, 3);
    q->Segment();
    // At chance 50 the same failed rolls make nothing, so the particle made regardless belongs to
    // the high chance.
    EXPECT_TRUE(g_indices.empty());
    EXPECT_EQ(q->GetLiveCount(), 0);
}

TEST_F(ParticleStepTest, MovementEarnsAttempts) {
    CParticle* p = Make(100, 1);
    p->EmitSpacing = 0.09f;
    p->SetPosition(CVector(0.0f, 0.0f, 0.0f));
    p->SetCarrier(nullptr);
    // The move of 0.9 at a spacing of 0.09 earns 10 attempts, in place of the single one that
    // EmitCount asks for.
    p->SetPosition(CVector(0.9f, 0.0f, 0.0f));
    p->Segment();
    EXPECT_EQ(g_indices.size(), 10u);
    EXPECT_FLOAT_EQ(p->MotionLength, 0.9f);
    // For a move along +x the side axis points along -y.
    EXPECT_EQ(p->SideAxis, CVector(0.0f, -1.0f, 0.0f));
}

TEST_F(ParticleStepTest, AnEndedParticleIsDrawnFrozenOnceThenRemoved) {
    CParticle* p = Make(100, 1);
    p->Segment();  // made at z 0, life 3
    p->SetEmitting(false);
    // With emission off, this flag lets the effect go on when its last particle is gone.
    p->SetFlag(CParticle::kKeepAlive, true);
    p->Segment();  // life 2: z 1
    p->Segment();  // life 1: z 2
    ASSERT_EQ(p->GetLiveCount(), 1);
    p->Segment();  // life 0: ends, frozen at z 2
    ASSERT_EQ(p->GetLiveCount(), 1);
    const CParticleRecord* r = p->FirstParticle();
    EXPECT_TRUE(r->Dead);
    EXPECT_FLOAT_EQ(r->Pos.z, 2.0f);
    // The previous position is set to the last one too. Otherwise drawing halfway through the tick
    // would put the particle at 1.5, between z 1 and z 2.
    EXPECT_FLOAT_EQ(r->PrevPos.z, 2.0f);
    manager.Draw(&renderer, {CQuaternion(), 0.5f});
    ASSERT_EQ(renderer.batches.size(), 1u);
    EXPECT_FLOAT_EQ(renderer.batches[0].positions[0].z, 2.0f);
    p->Segment();
    EXPECT_EQ(p->GetLiveCount(), 0);
    // The removed record goes back to the manager's pool for the next particle.
    EXPECT_EQ(manager.GetPooledRecordCount(), 1);
}

TEST_F(ParticleStepTest, DrawingInterpolatesBetweenTheLastTwoTicks) {
    CParticle* p = Make(100, 1);
    p->Segment();
    p->SetEmitting(false);
    p->Segment();  // prev z 0 size 1 colour 0x10203040, now z 1 size 2 colour 0x90A0B0C0
    struct Case {
        float t;
        float z, size;
        uint32_t colour;
    };
    // Colour is blended byte by byte: halfway between 0x10 and 0x90 is 0x50. A time of 7 is held
    // at 1, so drawing does not run past the last tick.
    for (const Case& c : {Case{0.0f, 0.0f, 1.0f, 0x10203040u}, Case{1.0f, 1.0f, 2.0f, 0x90A0B0C0u},
                          Case{0.5f, 0.5f, 1.5f, 0x50607080u}, Case{7.0f, 1.0f, 2.0f, 0x90A0B0C0u}}) {
        renderer.batches.clear();
        ASSERT_EQ(p->Draw(&renderer, c.t), 1);
        ASSERT_EQ(renderer.batches.size(), 1u);
        EXPECT_FLOAT_EQ(renderer.batches[0].positions[0].z, c.z) << c.t;
        EXPECT_FLOAT_EQ(renderer.batches[0].positions[0].size, c.size) << c.t;
        EXPECT_EQ(renderer.batches[0].looks[0].colour, c.colour) << c.t;
        // The frame at the start of the tick.
        EXPECT_EQ(renderer.batches[0].looks[0].uv, &p->GetFrameRects()[0]);
    }
}

TEST_F(ParticleStepTest, BlendSwitchesOnlyWhenTheModeChanges) {
    namespace d3d = platform::d3d;
    // Far to near along the camera's Z axis (identity: world Z): additive,
    // normal, additive.
    const int32_t additive[3] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        CParticle* p = Make(100, 1);
        p->Additive = additive[i];
        // The distances are 10, 9 and 8, so the order of drawing is the order in which the effects
        // are made.
        p->SetPosition(CVector(0.0f, 0.0f, 10.0f - static_cast<float>(i)));
        p->Segment();
    }
    ASSERT_EQ(manager.Draw(&renderer, {CQuaternion(), 1.0f}), 1);
    // Each effect differs in mode from the one before it, so three effects need three switches.
    ASSERT_EQ(renderer.blends.size(), 3u);
    EXPECT_EQ(renderer.blends[0], std::make_pair(uint32_t{d3d::BLEND_SRCALPHA}, uint32_t{d3d::BLEND_ONE}));
    EXPECT_EQ(renderer.blends[1], std::make_pair(uint32_t{d3d::BLEND_SRCALPHA}, uint32_t{d3d::BLEND_INVSRCALPHA}));
    EXPECT_EQ(renderer.blends[2], std::make_pair(uint32_t{d3d::BLEND_SRCALPHA}, uint32_t{d3d::BLEND_ONE}));
    ASSERT_EQ(renderer.batches.size(), 3u);
    EXPECT_TRUE(renderer.batches[0].additive);
    EXPECT_FALSE(renderer.batches[1].additive);

    // Two additive effects in a row switch once.
    manager.Destroy();
    manager.Create();
    renderer.blends.clear();
    for (int i = 0; i < 2; ++i) {
        CParticle* p = Make(100, 1);
        p->Additive = 1;
        p->Segment();
    }
    manager.Draw(&renderer, {CQuaternion(), 1.0f});
    EXPECT_EQ(renderer.blends.size(), 1u);
}

TEST_F(ParticleStepTest, EffectsOfUnseenUnitsAreSteppedButNotDrawn) {
    Carrier unit(CObject3D::kUnitClassId);
    CParticle* p = Make(100, 1);
    p->SetCarrier(&unit);
    // The argument says whether the game is paused; here it is not.
    manager.Segment(false);
    EXPECT_EQ(p->GetLiveCount(), 1);
    manager.Draw(&renderer, {CQuaternion(), 1.0f});
    EXPECT_TRUE(renderer.batches.empty());
    // Raising the seen flag on the carrier is the one change between the two draws, so it alone
    // decides that the batch appears.
    unit.SetFlags(unit.GetFlags() | CWorldClient::kSeenBySide);
    manager.Draw(&renderer, {CQuaternion(), 1.0f});
    EXPECT_EQ(renderer.batches.size(), 1u);
    // The unit is a local, so the effect leaves it before it goes out of scope.
    p->Detach();
}

TEST_F(ParticleStepTest, AnEffectWithoutParticlesIsNotBoxTested) {
    CParticle* p = Make(100, 0);
    // The counter is preset to a value other than 0, so a draw that either raised or cleared it
    // would show.
    p->HiddenDraws = 5;
    EXPECT_EQ(p->Draw(&renderer, 1.0f), 1);
    EXPECT_EQ(p->HiddenDraws, 5);
    EXPECT_TRUE(renderer.batches.empty());
}

TEST_F(ParticleStepTest, HiddenEffectsFreezeAfterTheLimit) {
    CParticle* p = Make(100, 1);
    p->SetFlag(CParticle::kFreezeWhenHidden, true);
    // The limit itself still allows a step; one more hidden draw freezes the effect.
    p->HiddenDraws = CParticle::kHiddenDrawLimit;
    p->Segment();
    EXPECT_EQ(p->GetLiveCount(), 1);
    p->HiddenDraws = CParticle::kHiddenDrawLimit + 1;
    p->Segment();
    EXPECT_EQ(p->GetLiveCount(), 1);
    // The frozen step neither emits nor updates: the list still holds the index from the first
    // step, and the particle is still there.
    EXPECT_EQ(g_indices.size(), 1u);
}

TEST_F(ParticleStepTest, StepResultFollowsCarrierAndKeepAlive) {
    // Free, not kept alive, no particles: finished at once.
    CParticle* p = Make(100, 0);
    // Calling the step directly gives back the result without the manager acting on it, so the
    // effect can be used again below.
    EXPECT_EQ(p->Segment(), 0);
    p->SetFlag(CParticle::kKeepAlive, true);
    EXPECT_EQ(p->Segment(), 1);
    // Carried: alive while emitting.
    Carrier carrier(90);
    p->SetFlag(CParticle::kKeepAlive, false);
    p->SetCarrier(&carrier);
    // The count is still 0, so the result comes from the carrier and the emitting flag, not from a
    // live particle.
    EXPECT_EQ(p->Segment(), 1);
    // The carrier leaves the world: the effect leaves it at its next step.
    carrier.SetFlags(carrier.GetFlags() | CWorldClient::kRemoved);
    EXPECT_EQ(p->Segment(), 0);
    EXPECT_EQ(p->GetCarrier(), nullptr);
    // The effect must give back its reference along with the pointer, or the carrier would be kept
    // alive after leaving the world.
    EXPECT_EQ(carrier.GetRefCount(), 0);
}

TEST_F(ParticleStepTest, ManagerStepsOnlyAlwaysStepTypesWhilePaused) {
    CParticle* mark = manager.CreateParticle(0x203a);
    CParticle* fire = manager.CreateParticle(0x2001);
    // The extra references keep both effects valid for the checks, even if a step finishes them.
    mark->AddRef();
    fire->AddRef();
    manager.Segment(true);
    // The type 0x203a is stepped during a pause and 0x2001 is not; the second call steps both.
    EXPECT_GT(mark->GetLiveCount(), 0);
    EXPECT_EQ(fire->GetLiveCount(), 0);
    manager.Segment(false);
    EXPECT_GT(fire->GetLiveCount(), 0);
    mark->Release();
    fire->Release();
}

TEST_F(ParticleStepTest, FinishedEffectsLeaveAndPurgeKeepsHeldOnes) {
    CParticle* gone = Make(100, 0);
    // The key is read before the step, because the effect may not be touched once the manager has
    // dropped it.
    const int32_t goneKey = gone->GetKey();
    manager.Segment(false);
    EXPECT_EQ(manager.FindParticle(goneKey), nullptr);

    CParticle* held = manager.CreateParticle(0x2001);
    CParticle* campfire = manager.CreateParticle(0x2001);
    // This reference is the difference between the two effects: the purge leaves the held one and
    // removes the other.
    held->AddRef();
    const int32_t heldKey = held->GetKey(), fireKey = campfire->GetKey();
    manager.PurgeUnused();
    EXPECT_EQ(manager.FindParticle(heldKey), held);
    EXPECT_EQ(manager.FindParticle(fireKey), nullptr);
    held->Release();
}

TEST_F(ParticleStepTest, RecordsComeBackFromThePool) {
    CParticleRecord* r = manager.AllocRecord();
    manager.FreeRecord(r);
    // A freed record is handed out again at the next request, seen here by its address.
    EXPECT_EQ(manager.AllocRecord(), r);
    manager.FreeRecord(r);

    // Warm up, then many steps make no new records.
    CParticle* fire = manager.CreateParticle(0x2019);
    fire->AddRef();
    // The first 100 steps bring the pool to the most records this effect has in use at one time.
    // After that, ended particles must supply the new ones.
    for (int i = 0; i < 100; ++i) manager.Segment(false);
    const int64_t made = manager.GetRecordsMade();
    for (int i = 0; i < 200; ++i) manager.Segment(false);
    EXPECT_EQ(manager.GetRecordsMade(), made);
    fire->Release();
}

TEST_F(ParticleStepTest, ReleasedEffectIsReusedForItsType) {
    CParticle* first = manager.CreateParticle(0x2043);
    const int32_t key = first->GetKey();
    manager.PurgeUnused();
    // The same object comes back for the type but under a new key, so a key kept from its earlier
    // use does not match it.
    CParticle* second = manager.CreateParticle(0x2043);
    EXPECT_EQ(second, first);
    EXPECT_NE(second->GetKey(), key);
}

TEST_F(ParticleStepTest, FiresPauseAndResume) {
    CParticle* fire = manager.CreateParticle(0x2003);
    manager.PauseFires();
    EXPECT_FALSE(fire->HasFlag(CParticle::kEmitting));
    // An effect made during the pause must also start without emitting. It is marked as kept
    // alive, or having no particles would finish it before the fires resume.
    CParticle* smoke = manager.CreateParticle(0x2004);
    EXPECT_FALSE(smoke->HasFlag(CParticle::kEmitting));
    EXPECT_TRUE(smoke->HasFlag(CParticle::kKeepAlive));
    manager.ResumeFires();
    EXPECT_TRUE(fire->HasFlag(CParticle::kEmitting) && smoke->HasFlag(CParticle::kEmitting));
}

TEST_F(ParticleStepTest, TwoRunsWithOneSeedDrawTheSame) {
    auto run = [&] {
        // Both runs start from an empty manager and a freshly seeded generator, so nothing carries
        // over from the run before.
        manager.Destroy();
        manager.Create();
        random.Reset();
        random.InitWithSeed(99u);
        CParticle* p = manager.CreateParticle(0x2001);
        for (int i = 0; i < 20; ++i) p->Segment();
        std::vector<float> xs;
        // The list is walked in its own order, so the comparison covers the order of the particles
        // as well as their places.
        for (const CParticleRecord* r = p->FirstParticle(); r; r = r->Next) xs.push_back(r->Pos.x);
        return xs;
    };
    const std::vector<float> a = run();
    // Two empty lists would compare equal, so the first run must have made something.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(run(), a);
}

}  // namespace
