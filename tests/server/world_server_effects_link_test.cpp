// The world's effects on the player link: the server sends the effects whose
// reach covers the player's view centre (0x50), their changes (0x51) and
// their removal (0x52); the client's effect table keeps copies that read
// the same state. Broken effect packets end the link, not the process.
#include <gtest/gtest.h>

#include "server/world_server_scripts.h"
#include "support/link_pair.h"
#include "world/world_effects.h"
#include "world/world_effects_client.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

using namespace link_packets;

// A recording client world whose effects go into a real client effect table.
struct EffectClientWorld : RecordingClientWorld {
    bool CreateEffect(int32_t key, int32_t classId, CMemoryStream& state) override {
        ++creations;
        return table.Create(key, classId, state);
    }
    bool UpdateEffect(int32_t key, CMemoryStream& state) override {
        ++changes;
        return table.Update(key, state);
    }
    bool RemoveEffect(int32_t key) override { return table.Remove(key); }

    CClientEffectTable table;
    int creations = 0, changes = 0;
};

class EffectsOnTheLink : public testing::Test {
protected:
    void SetUp() override {
        f.StartZone();
        f.client.SetWorld(&world);
        f.Tick();  // the zone description
        f.client.SendReady();
        f.client.Flush();
        f.Tick();
        ASSERT_EQ(f.Link()->GetState(), CPlayerServer::kInZone);
    }
    void TearDown() override { f.server.ClearWorld(); }
    void RunScript(const std::string& text) {
        std::string source = text;
        ASSERT_EQ(Scripts().LoadSource(source, 1), 1) << Scripts().GetErrorText();
        f.Tick();
    }
    CScript& Scripts() { return f.server.GetScripts().GetRunTimeScript(); }
    template <class T>
    T* ServerEffect() {
        for (auto& [key, effect] : f.server.GetEffects())
            if (auto* e = dynamic_cast<T*>(effect)) return e;
        return nullptr;
    }
    template <class T>
    T* ClientCopy(int32_t key) {
        return dynamic_cast<T*>(world.table.Find(key));
    }
    // An effect of the server's effect manager placed in the effect table.
    template <class T>
    T* AddEffect(const CVector& at) {
        auto* effect = dynamic_cast<T*>(f.server.GetEffectManager()->RegisterInstant(T::kClassId, -1));
        EXPECT_NE(effect, nullptr);
        effect->SetPosition(at);
        f.server.AddEffect(effect);
        return effect;
    }

    ServerFixture f;
    EffectClientWorld world;
};

TEST_F(EffectsOnTheLink, AScriptsLightReachesTheClientMovesAndGoes) {
    RunScript("WorldScript( CreatePointLight(1, 3, 4, 2, 5, 255, 0, 51) MovePointLight(1, 9, 4, 2, 10, 1) )\n");
    CEffectPointLight* light = ServerEffect<CEffectPointLight>();
    ASSERT_NE(light, nullptr);
    const int32_t key = light->GetKey();
    CEffectPointLight* copy = ClientCopy<CEffectPointLight>(key);
    ASSERT_NE(copy, nullptr) << "made on the client in the tick of the command";
    EXPECT_EQ(world.table.GetHighestKey(), key);
    EXPECT_NEAR(copy->GetColour().x, 1.0f, 0.01f);
    EXPECT_NEAR(copy->GetColour().z, 0.2f, 0.01f);
    EXPECT_EQ(copy->GetRadius(), 5.0f);
    EXPECT_NEAR(copy->GetPosition().x, light->GetPosition().x, 0.01f);
    EXPECT_NEAR(copy->GetPosition().y, 4.0f, 0.01f);
    EXPECT_NEAR(copy->GetPosition().z, 2.0f, 0.01f);

    // Each tick of the move is a change the copy follows.
    const int changesBefore = world.changes;
    for (int tick = 1; tick <= 9; ++tick) {
        f.Tick();
        ASSERT_EQ(ClientCopy<CEffectPointLight>(key), copy);
        EXPECT_NEAR(copy->GetPosition().x, light->GetPosition().x, 0.01f) << tick;
    }
    EXPECT_EQ(world.changes - changesBefore, 9);
    EXPECT_NEAR(copy->GetPosition().x, 9.0f, 0.01f);
    EXPECT_EQ(world.creations, 1) << "an effect the client has is not made again";

    f.Tick();  // arrived: the light is removed
    EXPECT_EQ(f.server.FindEffect(key), nullptr);
    EXPECT_EQ(world.table.Find(key), nullptr);
    EXPECT_EQ(world.table.GetCount(), 0);
    EXPECT_EQ(f.Link()->KnownEffects().GetSize(), 0);
}

TEST_F(EffectsOnTheLink, EveryEffectClassReadsBackOnTheClient) {
    RunScript("WorldScript( CreateParticleSource(2, 1, 2, 3, 1.5, \"Smoke\") CreateLightning(3, 0, 0, 0, 4, 2, 1, 2)"
              " CreateFXSource(4, 5, 6, 0, 2, 30, \"bell.wav\") )\n");
    auto* particle = ServerEffect<CEffectParticle>();
    auto* lightning = ServerEffect<CEffectLightning>();
    auto* sound = ServerEffect<CEffectSound>();
    ASSERT_TRUE(particle && lightning && sound);

    auto* p = ClientCopy<CEffectParticle>(particle->GetKey());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetType(), particle->GetType());
    EXPECT_EQ(p->GetSize(), 1.5f);
    EXPECT_EQ(p->GetCarrier(), -1);
    EXPECT_EQ(p->GetStartTick(), particle->GetStartTick());
    EXPECT_NEAR(p->GetPosition().z, 3.0f, 0.01f);

    auto* l = ClientCopy<CEffectLightning>(lightning->GetKey());
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(l->GetEnd().x, 4.0f, 0.01f);
    EXPECT_NEAR(l->GetEnd().y, 2.0f, 0.01f);
    EXPECT_EQ(l->GetStrength(), 2.0f);

    auto* s = ClientCopy<CEffectSound>(sound->GetKey());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSampleName(), "bell.wav");
    EXPECT_EQ(s->GetFar(), 30.0f);
    EXPECT_TRUE(s->IsLooping());

    // A change of one field reaches the copy; the others stay.
    particle->SetSize(3.0f);
    f.Tick();
    EXPECT_EQ(p->GetSize(), 3.0f);
    EXPECT_EQ(p->GetType(), particle->GetType());
    EXPECT_NEAR(p->GetPosition().x, 1.0f, 0.01f);
}

TEST_F(EffectsOnTheLink, AnEffectIsSentOnlyWhileTheViewIsWithinItsReach) {
    // The player's view centre stays at (0, 0).
    struct Case {
        const char* what;
        CVector at;
        float far;  // a sound's reach
        bool sent;
    };
    for (const Case& c : {Case{"reach equal to the distance", CVector(30.0f, 0.0f, 0.0f), 30.0f, false},
                          Case{"just within reach", CVector(29.99f, 0.0f, 0.0f), 30.0f, true},
                          Case{"height does not count", CVector(3.0f, 4.0f, 90.0f), 5.01f, true},
                          Case{"a diagonal at the reach", CVector(3.0f, 4.0f, 0.0f), 5.0f, false}}) {
        auto* sound = AddEffect<CEffectSound>(c.at);
        sound->Set("wind.wav", 1.0f, c.far, true);
        const int32_t key = sound->GetKey();
        f.Tick();
        EXPECT_EQ(world.table.Find(key) != nullptr, c.sent) << c.what;
        f.server.RemoveEffect(key);
        f.Tick();
        EXPECT_EQ(world.table.GetCount(), 0) << c.what;
    }
    // A point light has the base reach of 100, whatever its radius.
    auto* light = AddEffect<CEffectPointLight>(CVector(100.0f, 0.0f, 0.0f));
    light->Set(CVector(1.0f, 1.0f, 1.0f), 50.0f);
    f.Tick();
    EXPECT_EQ(world.table.Find(light->GetKey()), nullptr);
    light->SetPosition(CVector(99.9f, 0.0f, 0.0f));
    f.Tick();
    EXPECT_NE(world.table.Find(light->GetKey()), nullptr);
    // Out of reach again: the client forgets the light, which stays on the server.
    light->SetPosition(CVector(400.0f, 0.0f, 0.0f));
    f.Tick();
    EXPECT_EQ(world.table.Find(light->GetKey()), nullptr);
    EXPECT_EQ(f.server.FindEffect(light->GetKey()), light);
}

TEST_F(EffectsOnTheLink, AChangeMadeWhileNobodyLooksArrivesWithTheFullState) {
    auto* light = AddEffect<CEffectPointLight>(CVector(300.0f, 0.0f, 0.0f));
    light->Set(CVector(0.5f, 0.5f, 0.5f), 2.0f);
    f.Tick();
    EXPECT_EQ(world.table.GetCount(), 0);
    light->Set(CVector(0.0f, 1.0f, 0.0f), 3.0f);
    f.Tick();
    light->SetPosition(CVector(50.0f, 0.0f, 1.0f));
    f.Tick();
    auto* copy = ClientCopy<CEffectPointLight>(light->GetKey());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRadius(), 3.0f);
    EXPECT_EQ(copy->GetColour(), CVector(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(copy->GetPosition().x, 50.0f, 0.01f);
}

// What happens to an effect between two updates reaches the client once: an
// effect made and removed in between never arrives, and two changes arrive
// as one.
TEST_F(EffectsOnTheLink, WhatHappensBetweenTwoUpdatesArrivesOnce) {
    auto* brief = AddEffect<CEffectPointLight>(CVector(5.0f, 0.0f, 0.0f));
    brief->Set(CVector(1.0f, 1.0f, 1.0f), 2.0f);
    const int32_t briefKey = brief->GetKey();
    f.server.RemoveEffect(briefKey);
    f.Tick();
    EXPECT_EQ(world.creations, 0);
    EXPECT_EQ(world.table.Find(briefKey), nullptr);

    auto* light = AddEffect<CEffectPointLight>(CVector(5.0f, 0.0f, 0.0f));
    light->Set(CVector(1.0f, 1.0f, 1.0f), 2.0f);
    f.Tick();
    ASSERT_EQ(world.creations, 1);
    const int changes = world.changes;
    light->Set(CVector(0.0f, 1.0f, 0.0f), 3.0f);
    light->SetPosition(CVector(6.0f, 0.0f, 0.0f));
    f.Tick();
    EXPECT_EQ(world.changes - changes, 1);
    auto* copy = ClientCopy<CEffectPointLight>(light->GetKey());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRadius(), 3.0f);
    EXPECT_NEAR(copy->GetPosition().x, 6.0f, 0.01f);
}

TEST_F(EffectsOnTheLink, ACarriedParticleGoesOnlyWithItsCarrier) {
    // The carrier stands far from the view; the offset points back near it.
    auto* carrier = f.Make(1, CVector(150.0f, 0.0f, 0.0f));
    f.server.AddObject(carrier);
    auto* particle = AddEffect<CEffectParticle>(CVector(-145.0f, 0.0f, 1.0f));
    particle->SetType(0x2004);
    particle->SetCarrier(carrier->GetKey());
    f.Tick();
    EXPECT_EQ(world.table.Find(particle->GetKey()), nullptr) << "the player's update does not carry the carrier";
    // The carrier comes near: both go to the player.
    carrier->Position() = CVector(60.0f, 0.0f, 0.0f);
    f.Tick();
    auto* copy = ClientCopy<CEffectParticle>(particle->GetKey());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCarrier(), carrier->GetKey());
    f.server.RemoveEffect(particle->GetKey());
    f.server.RemoveObject(carrier->GetKey());
    carrier->Release();
}

TEST_F(EffectsOnTheLink, AnArrowFliesOnTheClientAndGoesWhenItArrives) {
    auto* target = f.Make(1, CVector(12.0f, 0.0f, 0.0f));
    f.server.AddObject(target);
    auto* arrow = dynamic_cast<CEffectArrowFigure*>(
        f.server.GetEffectManager()->RegisterInstant(CEffectArrowFigure::kClassId, -1));
    ASSERT_NE(arrow, nullptr);
    arrow->SetPosition(CVector(2.0f, 0.0f, 1.0f));
    arrow->SetTarget(target->GetKey());
    arrow->SetShooter(3);
    arrow->SetStartAtHand(true);
    f.server.AddEffect(arrow);
    const int32_t key = arrow->GetKey();
    f.Tick();
    auto* copy = ClientCopy<CEffectArrowFigure>(key);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTarget(), target->GetKey());
    EXPECT_EQ(copy->GetShooter(), 3);
    EXPECT_NEAR(copy->GetPosition().x, arrow->GetPosition().x, 0.01f);
    EXPECT_NEAR(copy->GetVelocity().x, 1.3333334f, 0.01f) << "the copy knows the flight";
    // 10 units at 1.3333334 a step: the arrow arrives in its eighth step and
    // the client drops its copy.
    int steps = 1;
    while (f.server.FindEffect(key) && steps < 20) {
        f.Tick();
        ++steps;
    }
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(world.table.Find(key), nullptr);
    f.server.RemoveObject(target->GetKey());
    target->Release();
}

// Effect packets that cannot be applied fail the message, which ends the
// link; the process goes on and a fresh client table is untouched.
TEST(ClientEffectPackets, BrokenPacketsFailTheMessage) {
    // A real full state of a light, to cut and to misname.
    CEffectManager manager;
    manager.Create();
    auto* light = dynamic_cast<CEffectPointLight*>(manager.RegisterInstant(CEffectPointLight::kClassId, 4));
    ASSERT_NE(light, nullptr);
    light->AddRef();
    light->SetPosition(CVector(1.0f, 2.0f, 3.0f));
    light->Set(CVector(1.0f, 0.0f, 0.0f), 6.0f);
    light->FlushChanges(1);
    CMemoryStream full;
    full.Write(light->GetFullState().GetData(), light->GetFullState().GetSize());
    light->Release();
    manager.Destroy();

    auto packet = [&](uint8_t id, int32_t key, int32_t classId, int32_t stateBytes) {
        CMemoryStream out;
        out.WriteUInt8(id);
        out.WriteInt32(key);
        if (id == kCreateEffect) out.WriteInt32(classId);
        CMemoryStream state;
        state.Write(full.GetData(), std::min(stateBytes, full.GetSize()));
        if (id != kRemoveEffect) WriteCompactBlock(out, state);
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const int32_t whole = full.GetSize();
    std::vector<Case> cases = {
        {"an unknown class", packet(kCreateEffect, 4, 73000, whole)},
        {"the key of no object", packet(kCreateEffect, -1, CEffectPointLight::kClassId, whole)},
        {"a state cut short", packet(kCreateEffect, 4, CEffectPointLight::kClassId, 3)},
        {"a change of an effect the client lacks", packet(kUpdateEffect, 4, 0, whole)},
        {"a removal of an effect the client lacks", packet(kRemoveEffect, 4, 0, 0)},
    };
    for (const Case& c : cases) {
        testing_support::LinkPair p;
        EffectClientWorld world;
        p.client.SetWorld(&world);
        EXPECT_EQ(p.ToClient(c.bytes), 0) << c.what;
        EXPECT_FALSE(p.client.GetLastError().empty()) << c.what;
        EXPECT_EQ(world.table.GetCount(), 0) << c.what;
    }
    // The whole state makes the light.
    testing_support::LinkPair p;
    EffectClientWorld world;
    p.client.SetWorld(&world);
    ASSERT_EQ(p.ToClient(packet(kCreateEffect, 4, CEffectPointLight::kClassId, whole)), 1) << p.client.GetLastError();
    auto* copy = dynamic_cast<CEffectPointLight*>(world.table.Find(4));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRadius(), 6.0f);
}

// A particle type outside the particle table, in a particle, a wall or an
// arrow's trail, fails the message as an unknown class does; a type of the
// table makes the copy.
TEST(ClientEffectPackets, AParticleTypeOutsideTheTableFailsTheMessage) {
    auto fullState = [](int32_t classId, int32_t type) {
        CEffectManager manager;
        manager.Create();
        auto* effect = dynamic_cast<CEffect*>(manager.RegisterInstant(classId, 4));
        effect->AddRef();
        effect->SetPosition(CVector(1.0f, 2.0f, 3.0f));
        if (auto* arrow = dynamic_cast<CEffectArrow*>(effect))
            arrow->SetLook("whoosh.wav", CVector(1.0f, 1.0f, 1.0f), 2.0f, type, 1.0f);
        else
            dynamic_cast<CEffectParticle*>(effect)->SetType(type);
        effect->FlushChanges(1);
        CMemoryStream out;
        out.WriteUInt8(kCreateEffect);
        out.WriteInt32(4);
        out.WriteInt32(classId);
        CMemoryStream state;
        state.Write(effect->GetFullState().GetData(), effect->GetFullState().GetSize());
        WriteCompactBlock(out, state);
        effect->Release();
        manager.Destroy();
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
    };
    for (int32_t classId : {CEffectParticle::kClassId, CEffectWall::kClassId, CEffectArrow::kClassId}) {
        for (int32_t type : {0, -1, 0x1FFF, 0x2053, 0x7FFFFFFF}) {
            testing_support::LinkPair p;
            EffectClientWorld world;
            p.client.SetWorld(&world);
            EXPECT_EQ(p.ToClient(fullState(classId, type)), 0) << classId << " " << type;
            EXPECT_FALSE(p.client.GetLastError().empty()) << classId << " " << type;
            EXPECT_EQ(world.table.GetCount(), 0) << classId << " " << type;
        }
        for (int32_t type : {0x2000, 0x2052}) {
            testing_support::LinkPair p;
            EffectClientWorld world;
            p.client.SetWorld(&world);
            EXPECT_EQ(p.ToClient(fullState(classId, type)), 1) << classId << " " << type << p.client.GetLastError();
            EXPECT_NE(world.table.Find(4), nullptr) << classId << " " << type;
        }
    }
}

} // namespace
} // namespace server_testing
