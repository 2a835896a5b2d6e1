// What a client's copy of a world effect shows: sounds and sequences played
// by their rule, lights placed on the terrain and moved or relit, particle
// effects made, caught up and scorching the ground; and the server's life of
// one-shot sounds, flying particles and timed particle types.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "world/world_effects.h"
#include "world/world_managers.h"
#include "world_fakes.h"

namespace {

// Bolts that remember where they were laid and moved.
struct FakeBolts : ILightningBolts {
    struct Bolt : CGameObject {
        int Create() override { return 1; }
        void Destroy() override {}
        const char* GetClassName() const override { return "CLightning"; }
        int32_t GetClassId() const override { return 30; }
        CVector start, end;
        float strength = 0.0f;
        int32_t kind = 0;
        int moves = 0;
    };
    CGameObject* MakeBolt(const CVector& start, const CVector& end, float strength, int32_t kind) override {
        made.push_back(std::make_unique<Bolt>());
        Bolt& bolt = *made.back();
        bolt.start = start, bolt.end = end, bolt.strength = strength, bolt.kind = kind;
        bolt.AddRef();
        return &bolt;
    }
    void MoveBolt(CGameObject* bolt, const CVector& start, const CVector& end) override {
        auto* b = static_cast<Bolt*>(bolt);
        b->start = start, b->end = end;
        ++b->moves;
    }
    std::vector<std::unique_ptr<Bolt>> made;
};

// A client world that records its scorch marks and makes bolts.
struct ClientWorld : world_test::TestWorld {
    ILightningBolts* GetLightningBolts() const override { return bolts; }
    ILightningBolts* bolts = nullptr;
    void AddFirePrint(float x, float y, float halfX, float halfY, float angle, float opacity) override {
        prints.push_back({x, y, halfX, halfY, angle, opacity});
    }
    struct Print {
        float x, y, halfX, halfY, angle, opacity;
    };
    std::vector<Print> prints;
};

class EffectShows : public testing::Test {
protected:
    EffectShows() {
        world_test::UseResources({});
        server.Init();
        client.server = false;
        client.lightManager = &lights;
        client.particleManager = &particles;
        client.terrain = &terrain;
        client.bolts = &bolts;
        client.Init();
    }
    ~EffectShows() override {
        for (CEffect* effect : held) effect->Release();
        client.Done();
        server.Done();
    }
    template <class T>
    T* Make() {
        auto* effect = dynamic_cast<T*>(server.GetEffectManager()->RegisterInstant(T::kClassId, -1));
        effect->AddRef();
        held.push_back(effect);
        return effect;
    }
    // The client's copy made from the effect's full state.
    template <class T>
    T* CopyOf(T& effect) {
        effect.MarkChanged();
        effect.WriteState(1);
        auto* copy = dynamic_cast<T*>(client.GetEffectManager()->RegisterInstant(T::kClassId, -1));
        copy->AddRef();
        CMemoryStream full;
        full.Write(effect.GetFullState().GetData(), effect.GetFullState().GetSize());
        full.Seek(0);
        EXPECT_TRUE(copy->ReadState(full, false));
        return copy;
    }
    // The copy reads the effect's change.
    template <class T>
    void Change(T& effect, T& copy) {
        effect.WriteState(1);
        CMemoryStream change;
        change.Write(effect.GetChangeState().GetData(), effect.GetChangeState().GetSize());
        change.Seek(0);
        EXPECT_TRUE(copy.ReadState(change, true));
    }

    world_test::TestWorld server;
    ClientWorld client;
    world_test::FakeLightManager lights;
    world_test::FakeParticleManager particles;
    world_test::FakeTerrainLights terrain;
    world_test::FakeSoundPlayer sounds;
    FakeBolts bolts;
    std::vector<CEffect*> held;
};

TEST(SoundSequenceRule, TheRuleFollowsTheFirstNameAndTheCountOfTheOthers) {
    constexpr int32_t loop = ISoundPlayer::kLoopSample;
    struct Case {
        const char* what;
        bool first;
        int32_t further;
        std::vector<int32_t> answers;  // to the calls with started = 0, 1, 2
    };
    const Case cases[] = {
        {"the first once, then the other looping", true, 1, {0, 1 | loop, 1 | loop}},
        {"the first looping (no others)", true, 0, {loop, loop, loop}},
        {"the first looping (six others)", true, 6, {loop, loop, loop}},
        {"the only one looping", false, 1, {loop, loop, loop}},
        {"the first of many looping", false, 7, {loop, loop, loop}},
    };
    for (const Case& c : cases) {
        int32_t previous = -1;
        for (int32_t started = 0; started < 3; ++started) {
            const int32_t next = CEffectSoundSeq::ChooseNext(c.first, c.further, previous, started);
            EXPECT_EQ(next, c.answers[static_cast<size_t>(started)]) << c.what << ", call " << started;
            previous = next & ~loop;
        }
    }
    // The first, then the three others in random order without end.
    EXPECT_EQ(CEffectSoundSeq::ChooseNext(true, 3, -1, 0), 0);
    for (int32_t started = 1; started < 20; ++started) {
        const int32_t next = CEffectSoundSeq::ChooseNext(true, 3, 0, started);
        EXPECT_GE(next, 1);
        EXPECT_LE(next, 3);
    }
    for (int32_t started = 0; started < 20; ++started) {
        const int32_t next = CEffectSoundSeq::ChooseNext(false, 4, -1, started);
        EXPECT_GE(next, 0);
        EXPECT_LE(next, 3);
    }
}

TEST_F(EffectShows, AOneShotSoundLivesTwoServerStepsAndPlaysOutOnTheClient) {
    auto* shot = Make<CEffectSound>();
    shot->SetPosition(CVector(4.0f, 5.0f, 0.0f));
    shot->Set("magic\\Fireball\\end.wav", 10.0f, 50.0f, false);
    auto* loop = Make<CEffectSound>();
    loop->Set("nature\\wind.wav", 5.0f, 30.0f, true);
    EXPECT_EQ(shot->Segment(), 1);
    EXPECT_EQ(shot->Segment(), 0);
    EXPECT_EQ(loop->Segment(), 1);
    EXPECT_EQ(loop->Segment(), 1);

    CEffectSound* shotCopy = CopyOf(*shot);
    CEffectSound* loopCopy = CopyOf(*loop);
    ASSERT_EQ(sounds.played.size(), 2u);
    EXPECT_EQ(sounds.played[0], "magic\\Fireball\\end.wav");
    EXPECT_EQ(sounds.distances[0], std::make_pair(10.0f, 50.0f));
    const int32_t loopHandle = loopCopy->GetSoundHandle();
    shotCopy->Release();
    loopCopy->Release();
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{loopHandle}) << "only the looping sound stops";
}

TEST_F(EffectShows, ASequenceStartsWithItsNamesAndMovesWithItsEffect) {
    auto* sequence = Make<CEffectSoundSeq>();
    sequence->Set("magic\\Fireball\\start.wav", {"magic\\Fireball\\circle.wav"}, 10.0f, 50.0f);
    sequence->SetVelocity(CVector(0.5f, 0.0f, 0.0f));
    CEffectSoundSeq* copy = CopyOf(*sequence);
    EXPECT_EQ(sounds.played,
              (std::vector<std::string>{"seq magic\\Fireball\\start.wav", "seq magic\\Fireball\\circle.wav"}));
    copy->Segment();
    EXPECT_EQ(sounds.moved, std::vector<int32_t>{copy->GetSequenceHandle()});
    EXPECT_NEAR(copy->GetPosition().x, 0.5f, 0.01f);
    const int32_t handle = copy->GetSequenceHandle();
    copy->Release();
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{handle});
}

TEST_F(EffectShows, ALightsNegativeRadiusGivesItsRangeAndItsMark) {
    auto* light = Make<CEffectPointLight>();
    light->SetPosition(CVector(10.0f, 10.0f, 1.0f));
    light->Set(CVector(1.0f, 0.5f, 0.0f), -3.0f);
    CEffectPointLight* copy = CopyOf(*light);
    ASSERT_EQ(lights.made.size(), 1u);
    world_test::FakeLight& made = *lights.made[0];
    EXPECT_FLOAT_EQ(made.range, 3.0f);
    EXPECT_TRUE(made.GetFlags() & ILight::kNoShadow);
    EXPECT_EQ(terrain.lights, std::vector<ILight*>{&made});

    // A move with the same reach moves the light over the terrain.
    light->SetPosition(CVector(12.0f, 10.0f, 1.0f));
    light->Set(CVector(1.0f, 0.5f, 0.0f), -3.0005f);
    Change(*light, *copy);
    ASSERT_EQ(terrain.moves.size(), 1u);
    EXPECT_NEAR(terrain.moves[0].x, 2.0f, 0.01f);
    EXPECT_NEAR(made.position.x, 12.0f, 0.01f);
    EXPECT_FLOAT_EQ(made.range, 3.0f);

    // A new reach relights: off the terrain and on again; radius 3 clears
    // the mark.
    light->Set(CVector(1.0f, 0.5f, 0.0f), 3.0f * 2.0f);
    Change(*light, *copy);
    EXPECT_EQ(terrain.moves.size(), 1u);
    EXPECT_FLOAT_EQ(made.range, 6.0f);
    EXPECT_FALSE(made.GetFlags() & ILight::kNoShadow);
    EXPECT_EQ(terrain.lights, std::vector<ILight*>{&made});
    copy->Release();
    EXPECT_TRUE(terrain.lights.empty());
}

TEST_F(EffectShows, AFlyingParticleEffectReachesItsTargetAtItsSpeed) {
    auto* ball = Make<CEffectParticle>();
    ball->SetType(0x2000);
    ball->SetPosition(CVector(10.0f, 10.0f, 1.0f));
    ball->SetTarget(CVector(12.0f, 10.0f, 1.0f));
    ball->SetVelocity(CVector(0.5f, 0.0f, 0.0f));
    int ticks = 0;
    while (ball->GetPosition().x < 12.0f - 1e-4f && ticks < 10) {
        ball->Segment();
        ++ticks;
        EXPECT_GE(ball->GetPosition().z, 1.0f - 1e-4f);
    }
    EXPECT_EQ(ticks, 4);
}

TEST_F(EffectShows, TimedParticleTypesEndAfterTheirLifetime) {
    struct Case {
        int32_t type;
        int32_t lifetime;  // -1 stays
    };
    for (const Case c : {Case{0x2002, 60}, Case{0x2019, 120}, Case{0x2000, -1}}) {
        auto* particle = Make<CEffectParticle>();
        particle->SetType(c.type);
        particle->SetStartTick(server.GetTick());
        int steps = 0;
        while (particle->Segment() && steps < 300) {
            server.AdvanceTick();
            ++steps;
        }
        EXPECT_EQ(steps, c.lifetime < 0 ? 300 : c.lifetime + 1) << std::hex << c.type;
    }
}

TEST_F(EffectShows, ALateCopyCatchesUpAtMostThirtyTicksAndABlastScorchesTheGround) {
    for (int i = 0; i < 100; ++i) client.AdvanceTick();
    auto* fog = Make<CEffectParticle>();
    fog->SetType(0x2007);
    fog->SetStartTick(0);
    CopyOf(*fog)->Release();
    ASSERT_EQ(particles.made.size(), 1u);
    EXPECT_EQ(particles.made[0]->steps, 29);

    auto* blast = Make<CEffectParticle>();
    blast->SetType(0x2002);
    blast->SetStartTick(95);
    blast->SetPosition(CVector(20.0f, 30.0f, 0.0f));
    blast->SetSize(2.0f);
    blast->SetParams(1.2f, 3.0f);
    CEffectParticle* copy = CopyOf(*blast);
    ASSERT_EQ(particles.made.size(), 2u);
    EXPECT_EQ(particles.made[1]->steps, 4);
    EXPECT_FLOAT_EQ(particles.made[1]->GetScaleFactor(), 2.0f);
    ASSERT_EQ(client.prints.size(), 1u);
    EXPECT_NEAR(client.prints[0].halfX, 3.0f, 0.01f);
    EXPECT_NEAR(client.prints[0].opacity, 0.72f, 0.01f);
    EXPECT_GE(client.prints[0].angle, 0.0f);
    EXPECT_LT(client.prints[0].angle, 6.3f);
    // A strong blast's print is fully opaque.
    blast->SetParams(3.0f, 3.0f);
    CopyOf(*blast)->Release();
    EXPECT_FLOAT_EQ(client.prints.back().opacity, 1.0f);
    copy->Release();
    EXPECT_TRUE(particles.made[1]->detached);
}

TEST_F(EffectShows, ALightningCopyLaysABoltWhoseEndFollowsItsTarget) {
    auto* target = new world_test::TestMapObject(82);
    client.GetMapObjectManager()->RegisterInstant(target);
    target->Position() = CVector(8.0f, 2.0f, 0.0f);
    auto* lightning = Make<CEffectLightning>();
    lightning->SetEnds(CVector(0.0f, 0.0f, 5.0f), CVector(8.0f, 2.0f, 1.0f), 2.5f);
    lightning->SetKind(1);
    lightning->SetObjects(-1, target->GetKey());
    CEffectLightning* copy = CopyOf(*lightning);
    ASSERT_EQ(bolts.made.size(), 1u);
    const FakeBolts::Bolt& bolt = *bolts.made[0];
    EXPECT_NEAR(bolt.strength, 2.5f, 0.01f);
    EXPECT_EQ(bolt.kind, 1);
    EXPECT_NEAR(bolt.end.z, 1.0f, 0.01f);
    target->Position() = CVector(9.0f, 3.0f, 0.5f);
    copy->Segment();
    EXPECT_EQ(bolt.moves, 1);
    EXPECT_FLOAT_EQ(bolt.end.x, 9.0f);
    EXPECT_FLOAT_EQ(bolt.end.z, 1.5f);
    EXPECT_EQ(bolt.GetRefCount(), 1);
    copy->Release();
    EXPECT_EQ(bolt.GetRefCount(), 0) << "the copy lets its bolt go";
    client.GetMapObjectManager()->Unregister(target->GetKey());
    delete target;
}

TEST_F(EffectShows, AMagicMissileShowsItsTrailLightAndSoundWhereverItFlies) {
    auto* target = new world_test::TestMapObject(82);
    client.GetMapObjectManager()->RegisterInstant(target);
    target->Position() = CVector(20.0f, 2.0f, 0.0f);
    auto* missile = Make<CEffectArrow>();
    missile->SetPosition(CVector(2.0f, 2.0f, 1.0f));
    missile->SetTarget(target->GetKey());
    missile->SetLook("magic\\Firearrow\\circle.wav", CVector(1.0f, 0.5f, 0.0f), 4.0f, 0x2011, 1.5f);
    CEffectArrow* copy = CopyOf(*missile);
    ASSERT_EQ(particles.made.size(), 1u);
    EXPECT_EQ(particles.made[0]->type, 0x2011);
    EXPECT_FLOAT_EQ(particles.made[0]->GetScaleFactor(), 1.5f);
    EXPECT_EQ(particles.made[0]->steps, 0) << "a fresh trail has nothing to catch up";
    ASSERT_EQ(lights.made.size(), 1u);
    EXPECT_FLOAT_EQ(lights.made[0]->range, 4.0f);
    EXPECT_EQ(lights.made[0]->GetFlags() & 0x940u, 0x940u) << "the missile's flags and a moving light's";
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0], "magic\\Firearrow\\circle.wav");
    EXPECT_EQ(sounds.distances[0].second, 30.0f);

    copy->Segment();
    EXPECT_NEAR(particles.made[0]->position.x, 2.0f + CEffectMissile::kSpeed, 0.01f);
    EXPECT_NEAR(lights.made[0]->position.x, 2.0f + CEffectMissile::kSpeed, 0.01f);
    copy->Release();
    EXPECT_TRUE(particles.made[0]->detached);
    EXPECT_TRUE(terrain.lights.empty());
    EXPECT_EQ(sounds.stopped.size(), 1u) << "the looping flight sound stops";
    client.GetMapObjectManager()->Unregister(target->GetKey());
    delete target;
}

TEST_F(EffectShows, ALateTornadoCopyCatchesUpTwentyNineStepsAndHowls) {
    for (int i = 0; i < 100; ++i) client.AdvanceTick();
    auto* tornado = Make<CEffectTornado>();
    tornado->SetPathAtSpeed(CVector(10.0f, 10.0f, 0.0f), CVector(22.0f, 10.0f, 0.0f), 0.12f);
    EXPECT_EQ(tornado->GetRemaining(), 100);
    CEffectTornado* copy = CopyOf(*tornado);
    ASSERT_EQ(particles.made.size(), 1u);
    EXPECT_EQ(particles.made[0]->type, 0x200a);
    EXPECT_EQ(particles.made[0]->steps, 29);
    EXPECT_EQ(sounds.played, std::vector<std::string>{"nature\\tornado\\circle.wav"});
    copy->Segment();
    EXPECT_NEAR(particles.made[0]->position.x, 10.12f, 0.01f);
    EXPECT_TRUE(particles.made[0]->detached) << "within its last 110 ticks it dies out";
    copy->Release();
    EXPECT_EQ(sounds.stopped.size(), 1u);
}

} // namespace
