// What a client's copy of a world effect shows: sounds and sequences played
// by their rule, lights placed on the terrain and moved or relit, particle
// effects made, caught up and scorching the ground; and the server's life of
// one-shot sounds, flying particles and timed particle types.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/client_specific_manager.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "world/world_effects.h"
#include "world/map_object_client.h"
#include "world/object3d_client.h"
#include "world/world_managers.h"
#include "world_fakes.h"

namespace {

// Bolts that remember where they were laid and moved.
struct FakeBolts : ILightningBolts {
    // Belongs to the made list and not to its reference count, so a test can still read a count of
    // 0 after the last Release.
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
    // Hands the bolt over with one reference, which the caller must release. Each bolt has its own
    // allocation, so the returned pointers stay valid when the list grows.
    CGameObject* MakeBolt(const CVector& start, const CVector& end, float strength, int32_t kind) override {
        made.push_back(std::make_unique<Bolt>());
        Bolt& bolt = *made.back();
        bolt.start = start, bolt.end = end, bolt.strength = strength, bolt.kind = kind;
        bolt.AddRef();
        return &bolt;
    }
    void MoveBolt(CGameObject* bolt, const CVector& start, const CVector& end) override {
        // The cast is unchecked: only a bolt from MakeBolt may be passed in.
        auto* b = static_cast<Bolt*>(bolt);
        b->start = start, b->end = end;
        ++b->moves;
    }
    std::vector<std::unique_ptr<Bolt>> made;
};

// A visibility display that keeps the grids handed to it.
struct FakeDisplay : IVisibilityDisplay {
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CVisibilityFog"; }
    int32_t GetClassId() const override { return 95; }
    // Stores a copy of each grid, so a test can compare successive grids although the caller may
    // reuse its own.
    void SetVisibleCells(const CVisibilityGrid& grid) override { grids.push_back(grid); }
    std::vector<CVisibilityGrid> grids;
};

// A unit whose hand is raised beside it.
struct HandUnit : world_test::TestMapObject {
    HandUnit() : TestMapObject(80) {}
    // The hand follows the unit's current position: a unit at (6, 7, 0.5) has its hand at (6.25,
    // 7, 1.75).
    CVector GetHandPosition() override { return Position() + CVector(0.25f, 0.0f, 1.25f); }
};

// A client world that records its scorch marks, makes bolts, files the
// objects only it shows and makes visibility displays.
struct ClientWorld : world_test::TestWorld {
    ILightningBolts* GetLightningBolts() const override { return bolts; }
    ILightningBolts* bolts = nullptr;
    // Keys count down from -100000, so a test can tell an object filed by the client from the
    // others by its key alone.
    int32_t TakeClientKey() override { return nextKey--; }
    // Filing takes a reference, which RemoveClientObject gives back; objects left in the list keep
    // theirs.
    bool AddClientObject(CMapObject* object) override {
        object->AddRef();
        objects.push_back(object);
        return true;
    }
    void RemoveClientObject(int32_t key) override {
        for (auto it = objects.begin(); it != objects.end(); ++it)
            if ((*it)->GetKey() == key) {
                // The pointer is saved first because erasing makes the iterator invalid, and the
                // release comes last so that the list no longer names the object when it may go.
                CMapObject* object = *it;
                objects.erase(it);
                object->Release();
                return;
            }
    }
    // As with the bolts, the caller receives one reference while the list keeps the memory, so the
    // display can be examined after it is let go.
    IVisibilityDisplay* MakeVisibilityDisplay() override {
        displays.push_back(std::make_unique<FakeDisplay>());
        displays.back()->AddRef();
        return displays.back().get();
    }
    int32_t nextKey = -100000;
    std::vector<CMapObject*> objects;
    std::vector<std::unique_ptr<FakeDisplay>> displays;
    void AddFirePrint(float x, float y, float halfX, float halfY, float angle, float opacity) override {
        prints.push_back({x, y, halfX, halfY, angle, opacity});
    }
    struct Print {
        float x, y, halfX, halfY, angle, opacity;
    };
    std::vector<Print> prints;
    // The AI map's answer (clear unless a test says otherwise), and the
    // lines asked.
    float GetLineOfSight(const CVector& from, const CVector& to) override {
        // The line is recorded before the answer is worked out, so a sight function can read
        // sightLines.size() as the number of the current try, starting at 1.
        sightLines.emplace_back(from, to);
        return sight ? sight(from, to) : 1.0f;
    }
    // Empty means that every line is clear; setting it back to nullptr opens the view again.
    std::function<float(const CVector&, const CVector&)> sight;
    std::vector<std::pair<CVector, CVector>> sightLines;
    // The generator of what only the client shows.
    CRandom* GetShowRandom() override { return &showRandom; }
    // Apart from the game's own generator, so a test can check that showing an effect draws from
    // this one.
    CRandom showRandom;
};

// Plays both ends of the connection in one process. Make builds an effect on the server, CopyOf
// and Change carry its state to the client through memory streams, and the client's fakes record
// what the copy shows. Client objects from Place are owned by the fixture, and so is the reference
// Make takes, but a copy belongs to the test that asked for it.
class EffectShows : public testing::Test {
protected:
    EffectShows() {
        world_test::UseResources({});
        server.Init();
        // The client flag and the fakes are in place before client.Init runs.
        client.server = false;
        client.lightManager = &lights;
        client.particleManager = &particles;
        client.terrain = &terrain;
        client.bolts = &bolts;
        // The client's objects get figures and drawing parts.
        m_previousMaker =
            CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new world_test::FakeFigureManager; });
        // The server was initialised before the maker was exchanged and the client after it, so
        // the fake figures are meant for the client alone.
        client.Init();
        RegisterWorldClientParts();
        client.SetSpecificManager(new CClientSpecificManager);
        client.GetSpecificManager()->Attach(&client);
    }
    // Effects are let go first, then the placed objects, and only then do the worlds shut down.
    // The objects were made with new, so they are taken out of the manager before being deleted
    // here.
    ~EffectShows() override {
        for (CEffect* effect : held) effect->Release();
        for (CMapObject* object : units) {
            client.GetMapObjectManager()->Unregister(object->GetKey());
            delete object;
        }
        client.Done();
        server.Done();
        // The maker is set on the class, not on a world, so without this the fake would stay in
        // use for the tests that follow.
        CWorld::SetFigureManagerMaker(m_previousMaker);
    }
    // An object of the client world at the point (a unit with a raised hand
    // when asked).
    CMapObject* Place(const CVector& at, bool unit = true) {
        // Both kinds go through the same steps; the plain object lacks the raised hand and serves
        // as a target.
        CMapObject* object = unit ? new HandUnit : new world_test::TestMapObject(82);
        client.GetMapObjectManager()->RegisterInstant(object);
        object->Position() = at;
        units.push_back(object);
        return object;
    }
    template <class T>
    T* Make() {
        // T must offer kClassId, and the class must be registered under it; the cast result is
        // used unchecked.
        auto* effect = dynamic_cast<T*>(server.GetEffectManager()->RegisterInstant(T::kClassId, -1));
        effect->AddRef();
        held.push_back(effect);
        return effect;
    }
    // The client's copy made from the effect's full state.
    template <class T>
    T* CopyOf(T& effect) {
        // Marking the effect changed makes WriteState build a state even if nothing was set since
        // the last one. The caller gets the copy with a reference and must release it before the
        // test ends.
        effect.MarkChanged();
        effect.WriteState(1);
        auto* copy = dynamic_cast<T*>(client.GetEffectManager()->RegisterInstant(T::kClassId, -1));
        copy->AddRef();
        CMemoryStream full;
        full.Write(effect.GetFullState().GetData(), effect.GetFullState().GetSize());
        // Writing leaves the stream at its end, so it is wound back before reading. The false
        // passed to ReadState says this is a full state; Change passes true.
        full.Seek(0);
        EXPECT_TRUE(copy->ReadState(full, false));
        return copy;
    }
    // The copy reads the effect's change.
    template <class T>
    void Change(T& effect, T& copy) {
        // Does not mark the effect itself, unlike CopyOf, so a setter or a step must have changed
        // something beforehand.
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
    std::vector<CMapObject*> units;
    CWorld::FigureManagerMaker m_previousMaker = nullptr;
};

// ChooseNext answers with an index, joined with the loop bit when the sample is to repeat. With a
// first name, 0 is that name and the others start at 1; without one, the others start at 0. Six
// others after a first name, or seven without one, are too many to mix, and index 0 loops instead.
TEST(SoundSequenceRule, TheRuleFollowsTheFirstNameAndTheCountOfTheOthers) {
    constexpr int32_t loop = ISoundPlayer::kLoopSample;
    struct Case {
        const char* what;
        bool first;
        int32_t further;
        std::vector<int32_t> answers;  // to the calls with started = 0, 1, 2
    };
    CRandom random;
    random.InitWithSeed(5);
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
            const int32_t next = CEffectSoundSeq::ChooseNext(random, c.first, c.further, previous, started);
            EXPECT_EQ(next, c.answers[static_cast<size_t>(started)]) << c.what << ", call " << started;
            // The loop bit is taken off, because the next call expects the plain index of the
            // sample before.
            previous = next & ~loop;
        }
    }
    // The first, then the three others in random order without end.
    EXPECT_EQ(CEffectSoundSeq::ChooseNext(random, true, 3, -1, 0), 0);
    // Index 0 is the first name, so a range of 1 to 3 shows that it is not played again.
    for (int32_t started = 1; started < 20; ++started) {
        const int32_t next = CEffectSoundSeq::ChooseNext(random, true, 3, 0, started);
        EXPECT_GE(next, 1);
        EXPECT_LE(next, 3);
    }
    // Without a first name the four others take the indexes 0 to 3, and the draw covers them from
    // the very first call.
    for (int32_t started = 0; started < 20; ++started) {
        const int32_t next = CEffectSoundSeq::ChooseNext(random, false, 4, -1, started);
        EXPECT_GE(next, 0);
        EXPECT_LE(next, 3);
    }
}

// The server keeps a one-shot sound for one step and ends it on the second, while a looping one
// goes on. On the client the difference shows at release: the looping sound is stopped, the
// one-shot is left to finish.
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

    // The one-shot has already ended on the server, but the reference taken by Make keeps it
    // readable, so a copy can still be made.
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

// A scorch mark's angle and the order of a sequence's samples are the
// client's own draws: the game's random numbers run on as they would with no
// client showing the world, so a run with a drawn client saves the same.
TEST_F(EffectShows, WhatTheClientShowsLeavesTheGamesRandomNumbersAlone) {
    client.showRandom.InitWithSeed(3);
    auto* blast = Make<CEffectParticle>();
    blast->SetType(0x2002);  // a fire blast, which scorches the ground
    auto* sequence = Make<CEffectSoundSeq>();
    sequence->Set("bell.wav", {"chime.wav", "gong.wav", "horn.wav"}, 3.0f, 25.0f);
    // Taken after the server's effects are built and before the copies exist, so any later
    // difference must come from the client.
    const CRandom game = GetRandom();

    CEffectParticle* blastCopy = CopyOf(*blast);
    CEffectSoundSeq* sequenceCopy = CopyOf(*sequence);
    EXPECT_EQ(client.prints.size(), 1u);
    ASSERT_EQ(sounds.rules.size(), 1u);
    // The rule is the function the sequence gave to the player; calling it stands in for the
    // player asking for eight samples in turn.
    for (int32_t started = 0; started < 8; ++started) sounds.rules[0](0, started);

    // Both are copies, so the comparison itself does not advance the game's generator. Equal draws
    // mean that neither the copies nor the rule took a number from it.
    CRandom now = GetRandom(), then = game;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(now.Next(), then.Next());
    blastCopy->Release();
    sequenceCopy->Release();
}

TEST_F(EffectShows, ASequenceStartsWithItsNamesAndMovesWithItsEffect) {
    auto* sequence = Make<CEffectSoundSeq>();
    sequence->Set("magic\\Fireball\\start.wav", {"magic\\Fireball\\circle.wav"}, 10.0f, 50.0f);
    sequence->SetVelocity(CVector(0.5f, 0.0f, 0.0f));
    CEffectSoundSeq* copy = CopyOf(*sequence);
    EXPECT_EQ(sounds.played,
              (std::vector<std::string>{"seq magic\\Fireball\\start.wav", "seq magic\\Fireball\\circle.wav"}));
    // One step at a velocity of 0.5 takes the effect from x 0 to 0.5, and the playing sequence is
    // moved under its old handle instead of being started again.
    copy->Segment();
    EXPECT_EQ(sounds.moved, std::vector<int32_t>{copy->GetSequenceHandle()});
    EXPECT_NEAR(copy->GetPosition().x, 0.5f, 0.01f);
    const int32_t handle = copy->GetSequenceHandle();
    copy->Release();
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{handle});
}

// The size of the radius gives the range and its sign gives the mark: -3 means range 3 with
// kNoShadow, and 6 means range 6 without it.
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
    // A change of 0.0005 counts as the same reach. The light is only moved, and its range stays at
    // exactly 3, the earlier value.
    light->Set(CVector(1.0f, 0.5f, 0.0f), -3.0005f);
    Change(*light, *copy);
    ASSERT_EQ(terrain.moves.size(), 1u);
    // The terrain is told the shift, 12 - 10 = 2, while the light itself gets the new position.
    EXPECT_NEAR(terrain.moves[0].x, 2.0f, 0.01f);
    EXPECT_NEAR(made.position.x, 12.0f, 0.01f);
    EXPECT_FLOAT_EQ(made.range, 3.0f);

    // A new reach relights: off the terrain and on again; radius 3 clears
    // the mark.
    light->Set(CVector(1.0f, 0.5f, 0.0f), 3.0f * 2.0f);
    Change(*light, *copy);
    // Still one move: the new reach took the other path. The light object is the same one, now lit
    // with the new range.
    EXPECT_EQ(terrain.moves.size(), 1u);
    EXPECT_FLOAT_EQ(made.range, 6.0f);
    EXPECT_FALSE(made.GetFlags() & ILight::kNoShadow);
    EXPECT_EQ(terrain.lights, std::vector<ILight*>{&made});
    copy->Release();
    EXPECT_TRUE(terrain.lights.empty());
}

// A distance of 2 at 0.5 a tick takes four ticks. The limit of ten ends the loop should the ball
// never arrive, and the small margin in the condition keeps rounding from adding a fifth tick.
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
        // Start and target are both at height 1, and the flight between them must not dip.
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
        // The server's tick runs on from one case to the next, so each particle has to start at
        // the current tick for its age to begin at 0.
        particle->SetStartTick(server.GetTick());
        int steps = 0;
        // The limit of 300 is for the type that never ends; without it the loop would not finish.
        while (particle->Segment() && steps < 300) {
            server.AdvanceTick();
            ++steps;
        }
        // A particle still lives at the age equal to its lifetime: with 60 it answers at ages 0 to
        // 60, which is 61 steps, and ends at 61.
        EXPECT_EQ(steps, c.lifetime < 0 ? 300 : c.lifetime + 1) << std::hex << c.type;
    }
}

// The steps made up are one less than the age, with the age held to 30. The fog is 100 ticks old
// and gets 29 steps; the blast, begun at tick 95, is 5 old and gets 4.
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
    // The angle is drawn at random, so only its range is checked, from 0 to just over a full turn.
    EXPECT_GE(client.prints[0].angle, 0.0f);
    EXPECT_LT(client.prints[0].angle, 6.3f);
    // A strong blast's print is fully opaque.
    blast->SetParams(3.0f, 3.0f);
    CopyOf(*blast)->Release();
    EXPECT_FLOAT_EQ(client.prints.back().opacity, 1.0f);
    copy->Release();
    // Letting the copy go detaches its particles, which stay in the fake's list and can still be
    // examined.
    EXPECT_TRUE(particles.made[1]->detached);
}

// The bolt follows the object named for its end and keeps its height above it: the end is 1 above
// the target at first, so when the target rises to 0.5 the end is at 1.5.
TEST_F(EffectShows, ALightningCopyLaysABoltWhoseEndFollowsItsTarget) {
    auto* target = new world_test::TestMapObject(82);
    client.GetMapObjectManager()->RegisterInstant(target);
    target->Position() = CVector(8.0f, 2.0f, 0.0f);
    auto* lightning = Make<CEffectLightning>();
    lightning->SetEnds(CVector(0.0f, 0.0f, 5.0f), CVector(8.0f, 2.0f, 1.0f), 2.5f);
    lightning->SetKind(1);
    // The -1 names no object for the start, so just the far end is tied to something that moves.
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
    // The one reference is the one MakeBolt handed over; moving the bolt must not take another, or
    // it would outlive the copy.
    EXPECT_EQ(bolt.GetRefCount(), 1);
    copy->Release();
    EXPECT_EQ(bolt.GetRefCount(), 0) << "the copy lets its bolt go";
    // The target was made here and not by Place, so the test itself takes it out of the manager
    // and deletes it, after the copy that follows it is gone.
    client.GetMapObjectManager()->Unregister(target->GetKey());
    delete target;
}

// One effect drives three things, the trail, the light and the looping sound. All must appear with
// the copy, and on release each is let go in its own way.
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
    // The target lies straight along x, so one step adds kSpeed to x alone, and the trail and the
    // light must both keep up.
    EXPECT_NEAR(particles.made[0]->position.x, 2.0f + CEffectMissile::kSpeed, 0.01f);
    EXPECT_NEAR(lights.made[0]->position.x, 2.0f + CEffectMissile::kSpeed, 0.01f);
    copy->Release();
    EXPECT_TRUE(particles.made[0]->detached);
    EXPECT_TRUE(terrain.lights.empty());
    EXPECT_EQ(sounds.stopped.size(), 1u) << "the looping flight sound stops";
    client.GetMapObjectManager()->Unregister(target->GetKey());
    delete target;
}

// The path is 12 long and covered at 0.12 a tick, so 100 ticks remain. The particles are caught up
// by 29 steps, the same limit as for a late fog.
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
    // The whole path takes 100 ticks, fewer than the 110 at which the particles are detached, so
    // this happens on the very first step.
    EXPECT_TRUE(particles.made[0]->detached) << "within its last 110 ticks it dies out";
    copy->Release();
    EXPECT_EQ(sounds.stopped.size(), 1u);
}

} // namespace

TEST_F(EffectShows, EffectsMadeAtAUnitsHandStartThereOnClientsOnly) {
    // The caster is registered in the client's world alone; the server's effects know it just by
    // its key.
    CMapObject* caster = Place(CVector(6.0f, 7.0f, 0.5f));
    const CVector hand(6.25f, 7.0f, 1.75f);
    auto* ball = Make<CEffectParticle>();
    ball->SetPosition(CVector(1.0f, 1.0f, 1.0f));
    ball->SetType(0x2000);
    ball->SetHandUnit(caster->GetKey());
    auto* bolt = Make<CEffectLightning>();
    bolt->SetEnds(CVector(1.0f, 1.0f, 1.0f), CVector(9.0f, 9.0f, 1.0f), 1.0f);
    bolt->SetObjects(caster->GetKey(), -1);
    auto* missile = Make<CEffectArrow>();
    missile->SetPosition(CVector(1.0f, 1.0f, 1.0f));
    missile->SetShooter(caster->GetKey());
    // The missile names its shooter and also asks for the hand start, whereas the other two
    // effects need only the unit's key.
    missile->SetStartAtHand(true);
    missile->SetLook("", CVector(), 0.0f, 0x2011, 1.0f);  // its trail

    auto near = [](const CVector& a, const CVector& b) {
        return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
    };
    std::vector<CEffect*> copies;
    copies.push_back(CopyOf(*ball));
    EXPECT_TRUE(near(copies.back()->GetPosition(), hand)) << "the particle effect";
    ASSERT_NE(particles.made.size(), 0u);
    EXPECT_TRUE(near(particles.made[0]->position, hand)) << "its particles start at the hand";
    copies.push_back(CopyOf(*bolt));
    ASSERT_EQ(bolts.made.size(), 1u);
    EXPECT_TRUE(near(bolts.made[0]->start, hand)) << "the bolt";
    copies.push_back(CopyOf(*missile));
    EXPECT_TRUE(near(copies.back()->GetPosition(), hand)) << "the magic missile";
    // The server's effects keep the positions they were given.
    EXPECT_EQ(ball->GetPosition().x, 1.0f);
    EXPECT_EQ(missile->GetPosition().x, 1.0f);
    // A key naming no unit here leaves the position sent.
    ball->SetHandUnit(4242);
    copies.push_back(CopyOf(*ball));
    EXPECT_NEAR(copies.back()->GetPosition().x, 1.0f, 0.01f);
    // The copies hold client-side parts and must be released before the fixture shuts the client
    // down.
    for (CEffect* copy : copies) copy->Release();
}

// The arrow's model is an object of the client alone: it is filed through AddClientObject under a
// key from TakeClientKey, moved with each step and removed when the copy goes.
TEST_F(EffectShows, AnArrowCopyFliesItsOwnModelFromTheHandAndTakesItAway) {
    CMapObject* shooter = Place(CVector(2.0f, 2.0f, 0.0f));
    CMapObject* target = Place(CVector(2.0f, 12.0f, 0.0f), false);
    auto* arrow = Make<CEffectArrowFigure>();
    arrow->SetPosition(CVector(2.0f, 2.0f, 1.0f));
    arrow->SetTarget(target->GetKey());
    arrow->SetShooter(shooter->GetKey());
    arrow->SetStartAtHand(true);
    CEffectArrowFigure* copy = CopyOf(*arrow);
    CMapObject* model = copy->GetModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(client.objects.size(), 1u);
    EXPECT_EQ(client.objects[0], model) << "filed with the client's objects";
    EXPECT_LE(model->GetKey(), -100000) << "under a key of the client's own";
    EXPECT_EQ(model->GetModelName(), "efar1");
    auto* part = dynamic_cast<CObject3DClientSpecific*>(model->GetSpecific());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetFirstTextureName(), "arrow01");
    // The shooter stands at (2, 2, 0), so with the hand's offset the model starts at (2.25, 2,
    // 1.25), not at the position the server sent.
    EXPECT_NEAR(model->Position().x, 2.25f, 0.01f) << "starts at the shooter's hand";
    EXPECT_NEAR(model->Position().z, 1.25f, 0.01f);

    ASSERT_EQ(copy->Segment(), 1);
    // The leading 2 is the starting y. One step covers twice kSpeed here, while the magic
    // missile's trail covers it once.
    EXPECT_NEAR(model->Position().y, 2.0f + 2.0f * CEffectMissile::kSpeed, 0.05f) << "moves with the arrow";
    // Its front (-y) turned to the flight along +y: a half turn about z.
    const CVector front = model->Orientation().Rotate(CVector(0.0f, -1.0f, 0.0f));
    EXPECT_NEAR(front.y, 1.0f, 0.01f);
    copy->Release();
    EXPECT_TRUE(client.objects.empty()) << "the model goes with the arrow";
}

// A server world whose observer sees one cell.
struct SeeingWorld : world_test::TestWorld, IEffectWorld {
    void HitUnitsNear(const CVector&, float, const CHitInfo&) override {}
    void DeliverMissileHit(CGameObject&, int32_t, const CHitInfo&) override {}
    // Ignores the unit keys, so any pair gives the same grid: cell (4, 6) marked and the rest of
    // the covered area left unmarked.
    bool MarkVisibility(int32_t, int32_t, CVisibilityGrid& grid, CVector& observerAt) override {
        grid.Reset();
        grid.Cover(4, 6, 1);
        grid.Mark(4, 6);
        observerAt = CVector(3.0f, 3.0f, 0.0f);
        return true;
    }
};

TEST_F(EffectShows, TheVisibilityCopyShowsItsGridAndEmptiesItWhenItGoes) {
    // The effect needs a world that can answer MarkVisibility, which the fixture's plain server
    // does not, so it is registered here and not through Make.
    SeeingWorld seeing;
    seeing.Init();
    auto* shown =
        dynamic_cast<CEffectShowVisibility*>(seeing.GetEffectManager()->RegisterInstant(CEffectShowVisibility::kClassId, -1));
    ASSERT_NE(shown, nullptr);
    shown->AddRef();
    shown->SetUnits(1, 2);
    CEffectShowVisibility* copy = CopyOf(*shown);
    ASSERT_EQ(client.displays.size(), 1u);
    FakeDisplay& display = *client.displays[0];
    EXPECT_EQ(copy->GetDisplay(), &display);
    ASSERT_EQ(display.grids.size(), 1u) << "made with the grid of the full state";
    // The full state was written before the effect's first step, so the grid is already there but
    // its cell is not yet marked.
    EXPECT_EQ(display.grids[0].Get(4, 6), 0);

    // This step asks the world what is seen; the change written afterwards carries the marked cell
    // to the client.
    ASSERT_EQ(shown->Segment(), 1);
    Change(*shown, *copy);
    ASSERT_EQ(display.grids.size(), 2u);
    EXPECT_EQ(display.grids[1].Get(4, 6), 1) << "the change's grid reaches the display";
    EXPECT_EQ(display.GetRefCount(), 1) << "held by the effect";
    copy->Release();
    EXPECT_EQ(display.GetRefCount(), 0) << "let go";
    // The third grid is the emptied one sent on release. It can still be read because the client
    // world's list owns the display.
    ASSERT_EQ(display.grids.size(), 3u);
    EXPECT_EQ(display.grids[2].Get(4, 6), 0) << "the emptied grid thins the fog away";
    // Not in the fixture's held list, so it is released here, before its own world shuts down.
    shown->Release();
    seeing.Done();
}

// Follows one flight through its states: approach, circling, flying off, and the end where the
// bird is gone. The effect is made directly on the client, with no server side, and is stepped by
// hand.
TEST_F(EffectShows, BirdsRiseFromAClearPlaceCircleTheirObjectAndFlyOff) {
    CMapObject* hero = Place(CVector(100.0f, 100.0f, 0.0f));
    auto* birds = dynamic_cast<CEffectMoshka*>(client.GetEffectManager()->RegisterInstant(CEffectMoshka::kClassId, -1));
    ASSERT_NE(birds, nullptr);
    birds->AddRef();
    held.push_back(birds);
    // Start with an unknown key must leave the effect idle and reusable: the second call, with a
    // real object, begins the flight.
    birds->Start(4242);
    EXPECT_EQ(birds->GetBird(), nullptr) << "no flight to an object the client does not hold";
    EXPECT_TRUE(client.objects.empty());

    birds->Start(hero->GetKey());
    CMapObject* bird = birds->GetBird();
    ASSERT_NE(bird, nullptr);
    EXPECT_EQ(bird->GetModelName(), "unmobi");
    auto* part = dynamic_cast<CObject3DClientSpecific*>(bird->GetSpecific());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetFirstTextureName(), "bird00");
    ASSERT_EQ(particles.made.size(), 1u);
    EXPECT_EQ(particles.made[0]->type, 0x203c);
    EXPECT_FLOAT_EQ(particles.made[0]->GetScaleFactor(), 0.5f);
    EXPECT_EQ(particles.made[0]->carrier, bird) << "the bird carries its particles";
    EXPECT_EQ(birds->GetState(), CEffectMoshka::kApproach);
    EXPECT_EQ(birds->GetTimer(), 200.0f);
    // Measured on the ground plane; the height is checked apart. The first place tried is 50 away
    // and 30 up.
    const float startDistance = std::hypot(bird->Position().x - 100.0f, bird->Position().y - 100.0f);
    EXPECT_NEAR(startDistance, 50.0f, 0.01f) << "the open ground clears the first place tried";
    EXPECT_NEAR(bird->Position().z, 30.0f, 0.01f);

    // One step a tick: the birds reach the hero and circle over it.
    int ticks = 0;
    // The tick moves on before each step, as the loops below do too. The limit of 200 stops a
    // flight that never arrives, and the state check after the loop then fails with the count.
    for (; birds->GetState() == CEffectMoshka::kApproach && ticks < 200; ++ticks) {
        client.AdvanceTick();
        birds->Segment();
    }
    ASSERT_EQ(birds->GetState(), CEffectMoshka::kCircle) << "after " << ticks << " ticks";
    EXPECT_EQ(birds->GetHeightOffset(), 30.0f);
    for (ticks = 0; birds->GetState() == CEffectMoshka::kCircle && ticks < 200; ++ticks) {
        client.AdvanceTick();
        birds->Segment();
    }
    ASSERT_EQ(birds->GetState(), CEffectMoshka::kFlyAway);
    EXPECT_NEAR(ticks, 100, 1) << "they circle for the timer";
    for (ticks = 0; birds->GetBird() && ticks < 200; ++ticks) {
        client.AdvanceTick();
        birds->Segment();
    }
    // The bird may be destroyed by now, so from here on the pointer taken earlier must not be
    // used; GetBird and the particle list are asked instead.
    EXPECT_EQ(birds->GetBird(), nullptr) << "the flight ends by itself";
    EXPECT_TRUE(client.objects.empty()) << "and takes the bird away";
    EXPECT_TRUE(particles.made[0]->detached);
}

// A failed search still answers with a place, the last one tried, so a caller gets somewhere to
// fly to even when everything is blocked.
TEST_F(EffectShows, TheSearchForAClearPlaceEndsWhereNoneIsFound) {
    // The map blocks every line of sight.
    client.sight = [](const CVector&, const CVector&) { return 0.0f; };
    const CVector p(10.0f, 20.0f, 5.0f);
    const CVector found = CEffectMoshka::FindEscapePoint(client, p);
    // Every try came 5 nearer (down to 4) and 3 higher than the one before.
    EXPECT_NEAR(found.z, p.z + 30.0f + 3.0f * (CEffectMoshka::kEscapeTries - 1), 1e-3f);
    // The distance runs 50, 45 and so on down to 5, and the next step would give 0, so 4 is used
    // from then on.
    EXPECT_NEAR(std::hypot(found.x - p.x, found.y - p.y), 4.0f, 1e-3f);
    ASSERT_EQ(client.sightLines.size(), static_cast<size_t>(CEffectMoshka::kEscapeTries));
    for (const auto& [from, to] : client.sightLines) {
        EXPECT_EQ(from.x, p.x);
        EXPECT_EQ(from.y, p.y);
        // The line starts 1.5 above the point at (10, 20, 5), so at 6.5; the starting end is the
        // same for each try, and only the far end changes.
        EXPECT_FLOAT_EQ(from.z, p.z + 1.5f) << "seen from above the place";
    }
}

TEST_F(EffectShows, TheSearchTakesTheFirstPlaceSeenMoreThanHalfClearly) {
    struct Case {
        float answer;
        size_t tries;
    };
    // The third place tried answers; 0.5 itself is not clear enough.
    const Case cases[] = {{0.51f, 3u}, {1.0f, 3u}, {0.5f, static_cast<size_t>(CEffectMoshka::kEscapeTries)}};
    const CVector p(10.0f, 20.0f, 5.0f);
    for (const Case& c : cases) {
        // Cleared for each case, because the sight function counts tries by the length of this
        // list; old lines would make it miss the third one.
        client.sightLines.clear();
        // Only the third line asked gets the case's answer. The comparison is strict, so 0.51 ends
        // the search there while 0.5 lets it run through the remaining tries.
        client.sight = [&](const CVector&, const CVector&) { return client.sightLines.size() == 3 ? c.answer : 0.0f; };
        const CVector found = CEffectMoshka::FindEscapePoint(client, p);
        EXPECT_EQ(client.sightLines.size(), c.tries) << c.answer;
        EXPECT_EQ(found.z, client.sightLines.back().second.z) << "the place is the last one asked about";
        if (c.tries == 3u) {
            // The third try has been raised twice: 30 + 2 * 3 = 36.
            EXPECT_NEAR(found.z, p.z + 36.0f, 1e-3f) << "30 up, 3 more per try";
        }
    }
}

// When the circling time is up, the birds ask once a tick whether the way out is clear. Each
// refusal keeps them circling and raises the offset for the next try, so they get away once they
// are high enough or the way opens.
TEST_F(EffectShows, CirclingBirdsClimbWhileTheirWayOutIsBlocked) {
    CMapObject* hero = Place(CVector(100.0f, 100.0f, 0.0f));
    auto* birds = dynamic_cast<CEffectMoshka*>(client.GetEffectManager()->RegisterInstant(CEffectMoshka::kClassId, -1));
    ASSERT_NE(birds, nullptr);
    birds->AddRef();
    held.push_back(birds);
    birds->Start(hero->GetKey());
    ASSERT_NE(birds->GetBird(), nullptr);
    // The sight is still clear during the approach; it is blocked only after the circling has
    // begun, so the start and the first place are chosen freely.
    for (int ticks = 0; birds->GetState() != CEffectMoshka::kCircle && ticks < 300; ++ticks) {
        client.AdvanceTick();
        birds->Segment();
    }
    ASSERT_EQ(birds->GetState(), CEffectMoshka::kCircle);
    // Every way out is blocked: each tick after the circling time the
    // departure is tried 0.5 higher.
    client.sight = [](const CVector&, const CVector&) { return 0.0f; };
    int ticks = 0;
    // The offset stays at 30 until the first refused departure, so the loop ends on exactly that
    // tick and counts the circling time.
    for (; birds->GetHeightOffset() == 30.0f && ticks < 200; ++ticks) {
        client.AdvanceTick();
        birds->Segment();
    }
    EXPECT_NEAR(ticks, 100, 1) << "the first try when the circling time is up";
    ASSERT_EQ(birds->GetState(), CEffectMoshka::kCircle);
    const float offset = birds->GetHeightOffset();
    // 30, 30.5 and 31 are exact in binary, so these comparisons need no margin.
    EXPECT_EQ(offset, 30.5f);
    client.AdvanceTick();
    birds->Segment();
    EXPECT_EQ(birds->GetHeightOffset(), offset + 0.5f);

    // The way opens: they leave 50 off along the circle at that height.
    client.sight = nullptr;
    // Emptied so that the list afterwards holds just the one line asked by the successful try.
    client.sightLines.clear();
    // Taken before the step, because the way out is worked out from where the bird is when the
    // step begins.
    const CVector before = birds->GetBird()->Position();
    client.AdvanceTick();
    birds->Segment();
    ASSERT_EQ(birds->GetState(), CEffectMoshka::kFlyAway);
    ASSERT_EQ(client.sightLines.size(), 1u);
    EXPECT_EQ(client.sightLines[0].first.z, before.z) << "seen from the bird";
    // The saved offset is 30.5 and the second refusal raised it to 31, so the birds leave for a
    // point 31 above where they were.
    EXPECT_NEAR(birds->GetDestination().z, before.z + offset + 0.5f, 1e-3f);
    // The full 50 shows that waiting in the circle does not shorten the way out, unlike the search
    // for a starting place, which comes nearer with each try.
    EXPECT_NEAR(std::hypot(birds->GetDestination().x - before.x, birds->GetDestination().y - before.y), 50.0f, 1e-3f);
}
