// The world's effects on their own: a tornado's path and the ticks at which
// it hits, missiles' flights and hits, the visibility display, every
// effect's zone save record written and read back (and read from an older
// save version without its later fields), and the missiles' states on a
// client.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory_stream.h"
#include "world/world_effects.h"
#include "world/world_managers.h"
#include "world_fakes.h"

namespace {

// A server world that records the hits its effects deal.
struct HitRecordingWorld : world_test::TestWorld, IEffectWorld {
    void HitUnitsNear(const CVector& at, float radius, const CHitInfo& hit) override {
        // The tornado's remaining ticks are read at the moment of the hit, because the count has
        // moved on by the time a test looks at the list. Without a tornado set, -1 is stored.
        hits.push_back({at, radius, hit, tornado ? tornado->GetRemaining() : -1});
    }
    void DeliverMissileHit(CGameObject& target, int32_t shooterKey, const CHitInfo& hit) override {
        delivered.push_back({target.GetKey(), shooterKey, hit});
    }
    bool MarkVisibility(int32_t observerKey, int32_t watchedKey, CVisibilityGrid& grid, CVector& observerAt) override {
        // Both keys must match what the test has set, so changing observer or watched is how a
        // test makes a unit disappear. The grid and the position are left untouched on refusal.
        if (observerKey != observer || watchedKey != watched) return false;
        grid.Reset();
        grid.Cover(4, 6, 1);
        // The single marked cell, (4, 6), is the one the display tests look up again, on the
        // server's grid and on a client's copy.
        grid.Mark(4, 6);
        observerAt = observerPosition;
        return true;
    }
    struct Delivered {
        int32_t target;
        int32_t shooter;
        CHitInfo hit;
    };
    std::vector<Delivered> delivered;
    int32_t observer = -1, watched = -1;
    CVector observerPosition;
    struct Hit {
        CVector at;
        float radius;
        CHitInfo hit;
        int32_t remaining;
    };
    std::vector<Hit> hits;
    // Not owned. A test sets it after making the tornado, and the fixture holds the reference that
    // keeps it alive.
    CEffectTornado* tornado = nullptr;
};

// Something a missile can fly at.
struct Target : CWorldObject {
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CTestTarget"; }
    int32_t GetClassId() const override { return 82; }
};

// Holds one reference to each effect in made and owns each object in targets, so a test can go on
// asking an effect for its state after its last step.
class WorldEffects : public testing::Test {
protected:
    WorldEffects() {
        // The resources path has to point at the empty archive before Init runs, since the setting
        // is shared and may still name another test's folder.
        world_test::UseResources({});
        world.Init();
    }
    ~WorldEffects() override {
        // Effects and targets go before Done, while the world's managers still exist. A target is
        // taken out of the map object manager before it is deleted, so the manager is not left
        // with a dangling pointer. A test may have unregistered its target already; the target
        // stays in the list and is still deleted here.
        for (CEffect* effect : made) effect->Release();
        for (Target* target : targets) {
            world.GetMapObjectManager()->Unregister(target->GetKey());
            delete target;
        }
        world.Done();
    }
    // A target filed in the world at the point.
    Target* MakeTarget(const CVector& at) {
        auto* target = new Target;
        // Registration comes first because the key that missiles aim at is read from the
        // registered object.
        world.GetMapObjectManager()->RegisterInstant(target);
        target->LocalPosition() = at;
        targets.push_back(target);
        return target;
    }
    template <class T>
    T* Missile(const CVector& from, int32_t target) {
        // Position and target are all that is set here; the hit, the shooter and the look stay at
        // their defaults unless the test sets them.
        T* missile = Make<T>();
        missile->SetPosition(from);
        missile->SetTarget(target);
        return missile;
    }
    template <class T>
    T* Make() {
        auto* effect = dynamic_cast<T*>(world.GetEffectManager()->RegisterInstant(T::kClassId, -1));
        EXPECT_NE(effect, nullptr);
        // This reference belongs to the fixture and is given back in its destructor. It keeps the
        // effect usable after Segment has returned 0.
        effect->AddRef();
        made.push_back(effect);
        return effect;
    }

    HitRecordingWorld world;
    std::vector<CEffect*> made;
    std::vector<Target*> targets;
};

TEST_F(WorldEffects, ATornadoHitsEveryEighthTickUntilItsLastTwenty) {
    CEffectTornado* tornado = Make<CEffectTornado>();
    world.tornado = tornado;
    // The path is 12 long at 0.12 a tick, which gives the 100 ticks expected below.
    tornado->SetPathAtSpeed(CVector(10.0f, 10.0f, 0.0f), CVector(22.0f, 10.0f, 0.0f), 0.12f);
    EXPECT_EQ(tornado->GetRemaining(), 100);
    // Starts at 1 to count the call that returns 0 and ends the loop: 100 calls that go on and one
    // that ends make 101.
    int steps = 1;
    while (tornado->Segment()) ++steps;
    EXPECT_EQ(steps, 101) << "it ends one step after its last tick";
    std::vector<int32_t> remaining;
    for (const auto& hit : world.hits) remaining.push_back(hit.remaining);
    // Hits fall where the remaining count is a multiple of 8. From 100 the first is 96; the next
    // after 24 would be 16, which lies within the last twenty and is left out, so ten hits remain.
    EXPECT_EQ(remaining, (std::vector<int32_t>{96, 88, 80, 72, 64, 56, 48, 40, 32, 24}));
    ASSERT_FALSE(world.hits.empty());
    // The tornado moves before it hits and counts down afterwards: the first step sees 100
    // remaining, the fifth sees 96 with five moves done, so x is 10.6.
    EXPECT_NEAR(world.hits.front().at.x, 10.0f + 5 * 0.12f, 1e-4f) << "hits where it stands";
    EXPECT_EQ(world.hits.front().radius, 5.0f);
    const CHitInfo& hit = world.hits.front().hit;
    // The whole of the damage lies on the seventh share, and the shares before it must be exactly
    // zero.
    EXPECT_EQ(hit.shares, (std::array<float, kDamageTypeCount>{0, 0, 0, 0, 0, 0, 1.0f}));
    EXPECT_EQ(hit.roll, 100.0f);
    EXPECT_EQ(hit.total, 5.0f);
    EXPECT_EQ(hit.bodyPart, 1);
    // The closing step moves too, so 101 moves of 0.12 carry it 12.12 from its start, one step
    // past the end of the path.
    EXPECT_NEAR(tornado->GetPosition().x, 22.0f + 0.12f, 1e-3f);

    // A path of no length ends in its first step; a client's copy never hits.
    world.hits.clear();
    tornado->SetPathAtSpeed(CVector(1.0f, 1.0f, 0.0f), CVector(1.0f, 1.0f, 0.0f), 0.1f);
    EXPECT_EQ(tornado->GetRemaining(), 0);
    EXPECT_EQ(tornado->Segment(), 0);
    // The same tornado is used again as a client's copy by flipping the world's flag. This path
    // has 100 ticks as well and would give ten hits on a server.
    world.server = false;
    tornado->SetPathAtSpeed(CVector(), CVector(12.0f, 0.0f, 0.0f), 0.12f);
    while (tornado->Segment()) {
    }
    EXPECT_TRUE(world.hits.empty());
}

TEST_F(WorldEffects, AnArrowHandsOverItsHitInTheStepItArrivesAndNotBefore) {
    Target* target = MakeTarget(CVector(10.0f, 0.0f, 0.0f));
    auto* arrow = Missile<CEffectArrowFigure>(CVector(), target->GetKey());
    // A total and a body part that differ from each other show that the hit is handed over
    // unmixed, with the shooter's key beside it.
    CHitInfo hit;
    hit.total = 12.0f;
    hit.bodyPart = 2;
    arrow->SetHit(hit);
    arrow->SetShooter(77);
    arrow->SetStartAtHand(true);
    // 1.3333334 a step: 7 steps leave 0.67 to go, which the 8th covers.
    for (int step = 1; step <= 7; ++step) {
        ASSERT_EQ(arrow->Segment(), 1) << step;
        EXPECT_TRUE(world.delivered.empty()) << "no hit before the arrow arrives, step " << step;
        // The arrow flies along x alone, so its x is the distance covered: 1.33 after one step and
        // 9.33 after seven.
        EXPECT_NEAR(arrow->GetPosition().x, step * 1.3333334f, 1e-3f);
        EXPECT_FALSE(arrow->IsStartAtHand()) << "only the first state a client reads starts at the hand";
    }
    EXPECT_EQ(arrow->Segment(), 0) << "ends in the step of arrival";
    ASSERT_EQ(world.delivered.size(), 1u);
    EXPECT_EQ(world.delivered[0].target, target->GetKey());
    EXPECT_EQ(world.delivered[0].shooter, 77);
    EXPECT_EQ(world.delivered[0].hit.total, 12.0f);
    EXPECT_EQ(world.delivered[0].hit.bodyPart, 2);
    // The last step is cut short at the target. A full eighth step would have ended at x = 10.67.
    EXPECT_NEAR(arrow->GetPosition().x, 10.0f, 1e-4f) << "at the target";

    // A client's copy steps the same flight but delivers nothing.
    world.delivered.clear();
    world.server = false;
    // One unit away is less than a step, so this copy arrives at once and the first Segment is
    // already the one that would deliver.
    auto* copy = Missile<CEffectArrowFigure>(CVector(9.0f, 0.0f, 0.0f), target->GetKey());
    EXPECT_EQ(copy->Segment(), 0);
    EXPECT_TRUE(world.delivered.empty());
}

TEST_F(WorldEffects, MissilesFlyAtTheirOwnSpeedToTheMiddleOfTheTarget) {
    // A magic missile 1.0 away moves 0.6666667 and arrives in its second
    // step; an arrow covers the same distance in one.
    Target* target = MakeTarget(CVector(1.0f, 0.0f, 0.0f));
    auto* missile = Missile<CEffectArrow>(CVector(), target->GetKey());
    // The first step leaves 0.33 to go, less than a full step, which the second one covers.
    EXPECT_EQ(missile->Segment(), 1);
    EXPECT_NEAR(missile->GetPosition().x, 0.6666667f, 1e-5f);
    EXPECT_FALSE(missile->HasArrived());
    EXPECT_EQ(missile->Segment(), 0);
    EXPECT_TRUE(missile->HasArrived());
    auto* arrow = Missile<CEffectArrowFigure>(CVector(), target->GetKey());
    EXPECT_EQ(arrow->Segment(), 0);
    // Both missiles have arrived by now, yet there is one delivery. The CEffectArrow ends without
    // handing a hit to the world; the CEffectArrowFigure does hand one over, even with no hit set.
    EXPECT_EQ(world.delivered.size(), 1u);
    EXPECT_TRUE(world.delivered.size() == 1 && world.delivered[0].target == target->GetKey());

    // The height follows the target's while the ground-plane step stays the
    // speed.
    Target* high = MakeTarget(CVector(0.0f, 20.0f, 5.0f));
    // The target is 20 away on the ground and 5 higher. One step covers 0.667 of the 20, a
    // thirtieth, so the height rises by a thirtieth of 5, about 0.167. Were the speed measured
    // along the slope, y would fall short of 0.667.
    auto* climbing = Missile<CEffectArrow>(CVector(), high->GetKey());
    climbing->Segment();
    EXPECT_NEAR(climbing->GetPosition().y, 0.6666667f, 1e-5f);
    EXPECT_NEAR(climbing->GetPosition().z, 5.0f * 0.6666667f / 20.0f, 1e-5f);
}

TEST_F(WorldEffects, AMissileWhoseTargetIsGoneStopsAndEndsWithoutAHit) {
    Target* target = MakeTarget(CVector(10.0f, 0.0f, 0.0f));
    auto* arrow = Missile<CEffectArrowFigure>(CVector(), target->GetKey());
    ASSERT_EQ(arrow->Segment(), 1);
    // Taken after one step, with the arrow in mid-flight, so that any further move in the next
    // step would show.
    const CVector at = arrow->GetPosition();
    // The object itself lives on in the fixture's list; the missile finds its target by key in the
    // manager, so taking it out there is enough to make it gone.
    world.GetMapObjectManager()->Unregister(target->GetKey());
    EXPECT_EQ(arrow->Segment(), 0);
    EXPECT_TRUE(arrow->HasArrived());
    EXPECT_EQ(arrow->GetPosition().x, at.x) << "stops where it is";
    EXPECT_FALSE(arrow->IsMoving());
    EXPECT_TRUE(world.delivered.empty());
    // No object was registered under this key, so the missile has no target from the start, unlike
    // the arrow above that lost one in flight.
    auto* lost = Missile<CEffectArrow>(CVector(), 12345);
    EXPECT_EQ(lost->Segment(), 0) << "a missile at nothing ends in its first step";
}

TEST_F(WorldEffects, TheVisibilityDisplayFollowsItsObserverUntilAUnitIsGone) {
    auto* display = Make<CEffectShowVisibility>();
    // The watched unit comes first and the observer second, matching the keys set on the world in
    // the next two lines.
    display->SetUnits(5, 6);
    world.watched = 5;
    world.observer = 6;
    world.observerPosition = CVector(2.0f, 3.0f, 0.0f);
    EXPECT_EQ(display->Segment(), 1);
    EXPECT_EQ(display->GetPosition().x, 2.0f);
    EXPECT_EQ(display->GetGrid().Get(4, 6), 1);
    EXPECT_NE(display->GetFlags() & CEffect::kChanged, 0u) << "the grid goes out in every frame";
    world.observer = 7;  // the observer is gone
    EXPECT_EQ(display->Segment(), 0);
    // The observer is still set to 7, so MarkVisibility would refuse these units here too. On a
    // client that must not end the display.
    world.server = false;
    EXPECT_EQ(display->Segment(), 1) << "a client's copy stays until the server drops it";
}

// Full states and changes a client's copy reads back as the server wrote
// them.
TEST_F(WorldEffects, MissilesAndTheDisplayReadBackOnAClient) {
    Target* target = MakeTarget(CVector(10.0f, 4.0f, 1.0f));
    auto* missile = Missile<CEffectArrow>(CVector(1.0f, 2.0f, 0.5f), target->GetKey());
    missile->SetShooter(9);
    missile->SetStartAtHand(true);
    // The look is set to values that can be told apart, so that a field lost or swapped on the way
    // shows up in the copy.
    missile->SetLook("spells\\whoosh.wav", CVector(1.0f, 0.5f, 0.0f), 4.0f, 0x2011, 1.5f);
    auto* arrow = Missile<CEffectArrowFigure>(CVector(2.0f, 2.0f, 1.0f), target->GetKey());
    arrow->SetShooter(9);
    auto* display = Make<CEffectShowVisibility>();
    display->SetUnits(5, 6);
    world.watched = 5;
    world.observer = 6;
    // One step fills the grid from the world. Without it the full state would carry no mark at (4,
    // 6) for the copy to show.
    display->Segment();

    CEffectManager client;
    client.Create();
    for (CEffect* effect : std::vector<CEffect*>{missile, arrow, display}) {
        effect->MarkChanged();
        effect->WriteState(1);
        auto* copy = dynamic_cast<CEffect*>(client.RegisterInstant(effect->GetClassId(), -1));
        ASSERT_NE(copy, nullptr) << effect->GetClassName();
        copy->AddRef();
        // The bytes go into a stream of their own, rewound before reading, so the effect's own
        // state stream keeps its position.
        CMemoryStream full;
        full.Write(effect->GetFullState().GetData(), effect->GetFullState().GetSize());
        full.Seek(0);
        EXPECT_TRUE(copy->ReadState(full, false)) << effect->GetClassName();
        if (auto* m = dynamic_cast<CEffectMissile*>(copy)) {
            const auto* original = dynamic_cast<CEffectMissile*>(effect);
            EXPECT_EQ(m->GetTarget(), target->GetKey());
            EXPECT_EQ(m->GetShooter(), 9);
            // Compared with the original and not with a constant, because the missile starts at
            // the hand and the arrow does not.
            EXPECT_EQ(m->IsStartAtHand(), original->IsStartAtHand());
            // Position and velocity need to agree to a hundredth, while the particle scale and
            // light radius below must come back exactly.
            EXPECT_NEAR(m->GetPosition().x, original->GetPosition().x, 0.01f);
            EXPECT_NEAR(m->GetVelocity().x, original->GetVelocity().x, 0.01f);
            EXPECT_NEAR(m->GetVelocity().y, original->GetVelocity().y, 0.01f);
            EXPECT_TRUE(m->IsMoving()) << "the copy flies on by itself";
        }
        if (auto* a = dynamic_cast<CEffectArrow*>(copy)) {
            EXPECT_EQ(a->GetSoundName(), "spells\\whoosh.wav");
            EXPECT_EQ(a->GetParticleType(), 0x2011);
            EXPECT_EQ(a->GetParticleScale(), 1.5f);
            EXPECT_EQ(a->GetLightRadius(), 4.0f);
            EXPECT_NEAR(a->GetLightColour().y, 0.5f, 0.01f);
        }
        if (auto* d = dynamic_cast<CEffectShowVisibility*>(copy)) {
            EXPECT_EQ(d->GetGrid().Get(4, 6), 1);
            EXPECT_EQ(d->GetGrid().GetWidth(), display->GetGrid().GetWidth());
        }
        // A change after a step reads back against the state last read.
        effect->Segment();
        effect->MarkChanged();
        effect->WriteState(1);
        CMemoryStream change;
        change.Write(effect->GetChangeState().GetData(), effect->GetChangeState().GetSize());
        change.Seek(0);
        // The second argument marks the data as a change. It is read into the same copy that took
        // the full state, which it builds on.
        EXPECT_TRUE(copy->ReadState(change, true)) << effect->GetClassName();
        EXPECT_NEAR(copy->GetPosition().x, effect->GetPosition().x, 0.01f) << effect->GetClassName();
        // These copies belong to the client's manager and are not in made, so they are released
        // here, before client.Destroy.
        copy->Release();
    }
    client.Destroy();
}

// The link carries sample names of up to 253 characters whole; a longer name
// is refused where the sound is made, and a state that carries one fails.
TEST_F(WorldEffects, SampleNamesOfTwoHundredFiftyFourCharactersOrMoreAreRefused) {
    std::vector<std::string> warnings;
    // The hook writes into the local vector by reference, so the previous one has to be back in
    // place before this test ends.
    TraceWarningHook previous = SetTraceWarningHook([&](const std::string& text) { warnings.push_back(text); });
    auto* sound = Make<CEffectSound>();
    sound->SetPosition(CVector(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(sound->Set(std::string(254, 'b'), 2.0f, 30.0f, false));
    // A refused name leaves the sound without one; it is not cut to fit.
    EXPECT_EQ(sound->GetSampleName(), "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("254"), std::string::npos) << warnings[0];
    SetTraceWarningHook(previous);

    const std::string longest(253, 'a');
    EXPECT_TRUE(sound->Set(longest, 2.0f, 30.0f, false));
    sound->WriteState(1);
    const CMemoryStream& state = sound->GetFullState();
    std::vector<uint8_t> bytes(state.GetData(), state.GetData() + state.GetSize());

    CEffectManager client;
    client.Create();
    // Makes a fresh sound for each call, so a failed read cannot show a name left over from an
    // earlier one.
    auto read = [&](const std::vector<uint8_t>& data) {
        auto* copy = dynamic_cast<CEffectSound*>(client.RegisterInstant(CEffectSound::kClassId, -1));
        copy->AddRef();
        CMemoryStream in;
        in.Write(data.data(), static_cast<int32_t>(data.size()));
        in.Seek(0);
        const bool ok = copy->ReadState(in, false);
        // Copied out before Release, after which the sound may no longer exist.
        const std::string name = copy->GetSampleName();
        copy->Release();
        return std::make_pair(ok, name);
    };
    const auto whole = read(bytes);
    EXPECT_TRUE(whole.first);
    EXPECT_EQ(whole.second, longest);
    // The same state with one more character in the name.
    auto at = std::search(bytes.begin(), bytes.end(), longest.begin(), longest.end());
    ASSERT_NE(at, bytes.end());
    // The name lies in the state as a plain run of bytes, so one more 'a' at its start makes it
    // 254 characters long and moves what follows by one byte.
    bytes.insert(at, 'a');
    EXPECT_FALSE(read(bytes).first);
    client.Destroy();
}

// Each class's record read back into a fresh instance writes the same bytes.
TEST_F(WorldEffects, EveryRecordReadsBackWhole) {
    auto* sound = Make<CEffectSound>();
    sound->SetPosition(CVector(1.0f, 2.0f, 3.0f));
    // The longest name that may be sent is used, so the record is tested at its limit.
    sound->Set(std::string(CEffectSound::kMaxSentName, 'a'), 2.0f, 30.0f, false);
    auto* ambient = Make<CEffectAmbientSound>();
    ambient->Set({"frog1.wav", "frog2.wav"}, 6.0f, 20.0f, 1500, 3000);
    auto* sequence = Make<CEffectSoundSeq>();
    sequence->Set("bell.wav", {"chime.wav", "gong.wav"}, 3.0f, 25.0f);
    sequence->SetVelocity(CVector(0.5f, 0.0f, 0.0f));
    auto* particle = Make<CEffectParticle>();
    particle->SetType(0x2004);
    particle->SetCarrier(12);
    particle->SetTarget(CVector(5.0f, 5.0f, 0.0f));
    auto* wall = Make<CEffectWall>();
    wall->SetType(0x2010);
    wall->SetWallVector(CVector(3.0f, 0.0f, 0.0f));
    auto* light = Make<CEffectPointLight>();
    light->Set(CVector(1.0f, 0.5f, 0.0f), -3.0f);
    auto* lightning = Make<CEffectLightning>();
    lightning->SetEnds(CVector(), CVector(4.0f, 2.0f, 1.0f), 2.0f);
    auto* tornado = Make<CEffectTornado>();
    tornado->SetPathAtSpeed(CVector(), CVector(12.0f, 0.0f, 0.0f), 0.12f);
    auto* missile = Make<CEffectArrow>();
    missile->SetPosition(CVector(1.0f, 1.0f, 1.0f));
    missile->SetTarget(4);
    missile->SetShooter(5);
    missile->SetStartAtHand(true);
    missile->SetLook("whoosh.wav", CVector(0.0f, 0.5f, 1.0f), 3.0f, 0x2012, 0.5f);
    missile->SetVelocity(CVector(0.5f, 0.25f, 0.0f));
    auto* arrow = Make<CEffectArrowFigure>();
    arrow->SetTarget(4);
    arrow->SetShooter(5);
    CHitInfo hit;
    hit.total = 7.5f;
    hit.calledShot = 1;
    arrow->SetHit(hit);
    arrow->SetVelocity(CVector(1.0f, 0.0f, 0.0f));
    auto* display = Make<CEffectShowVisibility>();
    display->SetUnits(8, 9);

    for (CEffect* effect : std::vector<CEffect*>{sound, ambient, sequence, particle, wall, light, lightning, tornado,
                                                 missile, arrow, display}) {
        CMemoryStream record;
        effect->Write(record);
        auto* copy = dynamic_cast<CEffect*>(world.GetEffectManager()->RegisterInstant(effect->GetClassId(), -1));
        ASSERT_NE(copy, nullptr) << effect->GetClassName();
        copy->AddRef();
        made.push_back(copy);
        record.Seek(0);
        // The version has to be set before Read, which decides by it which fields the record
        // holds.
        record.SetVersion(116);
        copy->Read(record);
        EXPECT_TRUE(record.IsGood()) << effect->GetClassName();
        // Bytes left over would be taken for the start of whatever follows in a zone save.
        EXPECT_EQ(record.GetRemaining(), 0) << effect->GetClassName();
        CMemoryStream again;
        copy->Write(again);
        // Comparing the rewritten bytes covers the fields without a getter: a value that Read
        // drops comes back as its default and differs from the one set above.
        EXPECT_EQ(std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetSize()),
                  std::vector<uint8_t>(record.GetData(), record.GetData() + record.GetSize()))
            << effect->GetClassName();
    }
    EXPECT_EQ(arrow->GetHit().total, 7.5f);
}

TEST_F(WorldEffects, AnOlderRecordLeavesItsLaterFieldsAtTheirDefaults) {
    // A version 91 sound record ends after its velocity: no loop flag, no
    // priority.
    CMemoryStream record;
    // Position, a name field of fixed size, near and far distance, then velocity: 12 + 256 + 8 +
    // 12 = 288 bytes.
    for (float v : {1.0f, 2.0f, 3.0f}) record.WriteFloat(v);
    // The initialiser fills the rest of the array with zeros, so the full 256 bytes can be
    // written.
    char name[256] = "rain.wav";
    record.Write(name, 256);
    record.WriteFloat(2.0f);
    record.WriteFloat(30.0f);
    for (int i = 0; i < 3; ++i) record.WriteFloat(0.0f);
    record.Seek(0);
    record.SetVersion(91);
    CEffectSound* sound = Make<CEffectSound>();
    sound->Read(record);
    EXPECT_TRUE(record.IsGood());
    EXPECT_EQ(record.GetRemaining(), 0);
    EXPECT_EQ(sound->GetSampleName(), "rain.wav");
    // With no flag in the record the sound loops, although sounds made by Set in the other tests
    // pass false.
    EXPECT_TRUE(sound->IsLooping());
    EXPECT_EQ(sound->GetFar(), 30.0f);

    // A magic missile's record before version 67 ends without its shooter
    // and its start-at-hand flag.
    CMemoryStream missileRecord;
    for (float v : {1.0f, 2.0f, 3.0f}) missileRecord.WriteFloat(v);
    // The target's key follows the position. Further on, the sound name takes just the length it
    // needs, unlike the fixed field of the sound record above.
    missileRecord.WriteInt32(4);
    for (float v : {0.5f, 0.0f, 0.0f}) missileRecord.WriteFloat(v);
    missileRecord.WriteInt32(0);
    missileRecord.WriteSz("whoosh.wav");
    for (float v : {1.0f, 1.0f, 1.0f}) missileRecord.WriteFloat(v);
    missileRecord.WriteFloat(2.0f);
    missileRecord.WriteInt32(0x2011);
    missileRecord.WriteFloat(1.0f);
    missileRecord.Seek(0);
    missileRecord.SetVersion(66);
    auto* missile = Make<CEffectArrow>();
    missile->Read(missileRecord);
    EXPECT_TRUE(missileRecord.IsGood());
    EXPECT_EQ(missileRecord.GetRemaining(), 0);
    EXPECT_EQ(missile->GetSoundName(), "whoosh.wav");
    EXPECT_EQ(missile->GetTarget(), 4);
    // A shooter that is not in the record reads as -1, not as key 0.
    EXPECT_EQ(missile->GetShooter(), -1);
    EXPECT_TRUE(missile->IsMoving());

    // A count of names beyond what a record may hold fails the read.
    CMemoryStream ambient;
    for (float v : {0.0f, 0.0f, 0.0f}) ambient.WriteFloat(v);
    // No names follow the count, so the stream ends right here.
    ambient.WriteInt32(100000);
    ambient.Seek(0);
    Make<CEffectAmbientSound>()->Read(ambient);
    EXPECT_FALSE(ambient.IsGood());
}

// A zone save's particle or missile record naming a type outside the particle
// table fails the read rather than the process when the client makes it.
TEST_F(WorldEffects, ARecordWithAParticleTypeOutsideTheTableFailsTheRead) {
    // The types the other tests use lie between 0x2004 and 0x2012. These four fall on both sides
    // of that range, zero and a negative number among them.
    for (int32_t type : {0, 0x1FFF, 0x2053, -1}) {
        auto* particle = Make<CEffectParticle>();
        // The bad type enters the record through the effect's own setter and Write; refusing it is
        // expected of Read.
        particle->SetType(type);
        auto* wall = Make<CEffectWall>();
        wall->SetType(type);
        auto* missile = Make<CEffectArrow>();
        missile->SetLook("whoosh.wav", CVector(0.0f, 0.5f, 1.0f), 3.0f, type, 0.5f);
        for (CEffect* effect : std::vector<CEffect*>{particle, wall, missile}) {
            CMemoryStream record;
            effect->Write(record);
            record.Seek(0);
            record.SetVersion(116);
            auto* copy = dynamic_cast<CEffect*>(world.GetEffectManager()->RegisterInstant(effect->GetClassId(), -1));
            ASSERT_NE(copy, nullptr);
            copy->AddRef();
            made.push_back(copy);
            copy->Read(record);
            EXPECT_FALSE(record.IsGood()) << effect->GetClassName() << " " << type;
        }
    }
}

} // namespace
