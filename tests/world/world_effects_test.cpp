// The world's effects on their own: a tornado's path and the ticks at which
// it hits, and every effect's zone save record written and read back (and
// read from an older save version without its later fields).
#include <gtest/gtest.h>

#include <vector>

#include "core/memory_stream.h"
#include "world/world_effects.h"
#include "world/world_managers.h"
#include "world_fakes.h"

namespace {

// A server world that records the hits its effects deal.
struct HitRecordingWorld : world_test::TestWorld, IEffectWorld {
    void HitUnitsNear(const CVector& at, float radius, const CHitInfo& hit) override {
        hits.push_back({at, radius, hit, tornado ? tornado->GetRemaining() : -1});
    }
    struct Hit {
        CVector at;
        float radius;
        CHitInfo hit;
        int32_t remaining;
    };
    std::vector<Hit> hits;
    CEffectTornado* tornado = nullptr;
};

class WorldEffects : public testing::Test {
protected:
    WorldEffects() {
        world_test::UseResources({});
        world.Init();
    }
    ~WorldEffects() override {
        for (CEffect* effect : made) effect->Release();
        world.Done();
    }
    template <class T>
    T* Make() {
        auto* effect = dynamic_cast<T*>(world.GetEffectManager()->RegisterInstant(T::kClassId, -1));
        EXPECT_NE(effect, nullptr);
        effect->AddRef();
        made.push_back(effect);
        return effect;
    }

    HitRecordingWorld world;
    std::vector<CEffect*> made;
};

TEST_F(WorldEffects, ATornadoHitsEveryEighthTickUntilItsLastTwenty) {
    CEffectTornado* tornado = Make<CEffectTornado>();
    world.tornado = tornado;
    tornado->SetPathAtSpeed(CVector(10.0f, 10.0f, 0.0f), CVector(22.0f, 10.0f, 0.0f), 0.12f);
    EXPECT_EQ(tornado->GetRemaining(), 100);
    int steps = 1;
    while (tornado->Segment()) ++steps;
    EXPECT_EQ(steps, 101) << "it ends one step after its last tick";
    std::vector<int32_t> remaining;
    for (const auto& hit : world.hits) remaining.push_back(hit.remaining);
    EXPECT_EQ(remaining, (std::vector<int32_t>{96, 88, 80, 72, 64, 56, 48, 40, 32, 24}));
    ASSERT_FALSE(world.hits.empty());
    EXPECT_NEAR(world.hits.front().at.x, 10.0f + 5 * 0.12f, 1e-4f) << "hits where it stands";
    EXPECT_EQ(world.hits.front().radius, 5.0f);
    const CHitInfo& hit = world.hits.front().hit;
    EXPECT_EQ(hit.shares, (std::array<float, kDamageTypeCount>{0, 0, 0, 0, 0, 0, 1.0f}));
    EXPECT_EQ(hit.roll, 100.0f);
    EXPECT_EQ(hit.total, 5.0f);
    EXPECT_EQ(hit.bodyPart, 1);
    EXPECT_NEAR(tornado->GetPosition().x, 22.0f + 0.12f, 1e-3f);

    // A path of no length ends in its first step; a client's copy never hits.
    world.hits.clear();
    tornado->SetPathAtSpeed(CVector(1.0f, 1.0f, 0.0f), CVector(1.0f, 1.0f, 0.0f), 0.1f);
    EXPECT_EQ(tornado->GetRemaining(), 0);
    EXPECT_EQ(tornado->Segment(), 0);
    world.server = false;
    tornado->SetPathAtSpeed(CVector(), CVector(12.0f, 0.0f, 0.0f), 0.12f);
    while (tornado->Segment()) {
    }
    EXPECT_TRUE(world.hits.empty());
}

// Each class's record read back into a fresh instance writes the same bytes.
TEST_F(WorldEffects, EveryRecordReadsBackWhole) {
    auto* sound = Make<CEffectSound>();
    sound->SetPosition(CVector(1.0f, 2.0f, 3.0f));
    sound->Set(std::string(300, 'a'), 2.0f, 30.0f, false);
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

    for (CEffect* effect : std::vector<CEffect*>{sound, ambient, sequence, particle, wall, light, lightning, tornado}) {
        CMemoryStream record;
        effect->Write(record);
        auto* copy = dynamic_cast<CEffect*>(world.GetEffectManager()->RegisterInstant(effect->GetClassId(), -1));
        ASSERT_NE(copy, nullptr) << effect->GetClassName();
        copy->AddRef();
        made.push_back(copy);
        record.Seek(0);
        record.SetVersion(116);
        copy->Read(record);
        EXPECT_TRUE(record.IsGood()) << effect->GetClassName();
        EXPECT_EQ(record.GetRemaining(), 0) << effect->GetClassName();
        CMemoryStream again;
        copy->Write(again);
        EXPECT_EQ(std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetSize()),
                  std::vector<uint8_t>(record.GetData(), record.GetData() + record.GetSize()))
            << effect->GetClassName();
    }
    EXPECT_EQ(sound->GetSampleName().size(), 255u) << "a name is cut to its field";
}

TEST_F(WorldEffects, AnOlderRecordLeavesItsLaterFieldsAtTheirDefaults) {
    // A version 91 sound record ends after its velocity: no loop flag, no
    // priority.
    CMemoryStream record;
    for (float v : {1.0f, 2.0f, 3.0f}) record.WriteFloat(v);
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
    EXPECT_TRUE(sound->IsLooping());
    EXPECT_EQ(sound->GetFar(), 30.0f);

    // A count of names beyond what a record may hold fails the read.
    CMemoryStream ambient;
    for (float v : {0.0f, 0.0f, 0.0f}) ambient.WriteFloat(v);
    ambient.WriteInt32(100000);
    ambient.Seek(0);
    Make<CEffectAmbientSound>()->Read(ambient);
    EXPECT_FALSE(ambient.IsGood());
}

} // namespace
