/*
 * Tests the side parts of a map object: the server part takes damage and counts effects down, and
 * the client part turns the effect list into particles, sounds, flags and lights. A client test
 * builds a ClientScene, writes effects straight into the object, calls UpdateEffects and looks at
 * what the fakes recorded. UpdateEffects works from the difference to what it showed before, so
 * the calls within a test build on one another and their order matters. Its argument is true for
 * effects that were there when the object appeared and false for changes during play. The last
 * test saves and reads back a torch part.
 */
#include "world/map_object_client.h"

#include <gtest/gtest.h>

#include "rpg/hit_info.h"
#include "world/map_object_specific.h"
#include "world/object3d_specific.h"
#include "world/torch_object_specific.h"
#include "world_fakes.h"

using namespace world_test;

namespace {

// For objects of a server world only: on another kind of part the cast gives null, and the result
// is used without a check.
CMapObjectServer& ServerPart(CMapObject& o) { return *dynamic_cast<CMapObjectServer*>(o.GetMapSpecific()); }
CMapObjectClientSpecific& ClientPart(CMapObject& o) {
    return *dynamic_cast<CMapObjectClientSpecific*>(o.GetMapSpecific());
}

// The client's object side part, counting what the map-object part asks of it.
class CountingObjectPart : public CObject3DServer {
public:
    // Keeps the calls in order, so a test can tell a single switch from a repeated one.
    void SetOwnLight(bool on) override { ownLight.push_back(on); }
    void ResetOpacity() override { ++opacityResets; }
    void ResetEmissive() override { ++emissiveResets; }
    std::vector<bool> ownLight;
    int opacityResets = 0;
    int emissiveResets = 0;
};

// A client world with particles, lights, terrain and sound.
struct ClientScene {
    ClientScene() {
        fixture.world.particleManager = &particles;
        fixture.world.lightManager = &lights;
        fixture.world.terrain = &terrain;
    }
    // A living object (its summary shows hit points) of the client world.
    TestMapObject* Make(int32_t type = 53, int32_t classId = 82) {
        // The objects of one scene share objectPart, so its counters add up over them.
        TestMapObject* o = fixture.Make(type, classId);
        objectPart.SetTypeCode(CObject3DSpecific::kPartCode);
        o->SetSpecific(&objectPart);
        // Zero hit points would make the object dead, and a dead object shows no flying numbers.
        o->GetSummary().hitPoints = 10;
        return o;
    }

    FakeParticleManager particles;
    FakeLightManager lights;
    FakeTerrainLights terrain;
    FakeSoundPlayer sound;
    CountingObjectPart objectPart;
    // Declared last and so destroyed first, while the fakes its world points to are still alive.
    // The false makes it a client world.
    WorldFixture fixture{false};
};

} // namespace

TEST(MapObjectServer, DamageBelowOneHitPointKillsAndClearsTheEffects) {
    WorldFixture server;
    TestMapObject* barrel = server.Make(56);
    barrel->SetBaseScale(CVector(1, 1, 1));
    CUnitBaseRecord record;
    record.hitPoints = record.maxHitPoints = 10.0f;
    record.absorption[2].base = record.absorption[2].current = 1.0f;
    barrel->SetHitPointRecord(record);
    // Effect 37 enlarges the object, so the scale of 1 checked after the hit shows that clearing
    // the effects also took back what they did.
    barrel->AddEffect(Effect(37, 1, 100));
    barrel->FlushState();

    CHitInfo hit;
    hit.shares.fill(0.0f);
    hit.shares[2] = 1.0f;  // crushing, 1 absorbed
    // The full 10.6 falls into share 2, where 1 is absorbed. That leaves 9.6 of damage, and 10 -
    // 9.6 = 0.4 hit points remain.
    hit.total = 10.6f;
    EXPECT_EQ(ServerPart(*barrel).TakeDamage(hit), 1);
    EXPECT_NEAR(ServerPart(*barrel).GetHitPointRecord().hitPoints, 0.4f, 1e-5f);
    EXPECT_TRUE(barrel->IsDead());  // 0.4 rounds to 0
    EXPECT_FALSE(ServerPart(*barrel).IsDestroyed());
    EXPECT_TRUE(barrel->GetFlags() & CMapObject::kDead);
    EXPECT_TRUE(barrel->GetEffects().empty());
    EXPECT_EQ(barrel->GetScale(), CVector(1, 1, 1));
    EXPECT_TRUE(barrel->GetStateSet().GetSelectedMask() & (1 << CMapObject::kHitPointsAspect));

    hit.total = 1000.0f;  // never below -5 x the maximum
    ServerPart(*barrel).TakeDamage(hit);
    EXPECT_EQ(ServerPart(*barrel).GetHitPointRecord().hitPoints, -50.0f);
    // With a maximum of 10 the floor is -50, and standing exactly on it does not count as
    // destroyed.
    EXPECT_FALSE(ServerPart(*barrel).IsDestroyed());
    barrel->FlushStateDelta();
    EXPECT_EQ(barrel->GetSummary().hitPoints, -50);
    // Only the base values are cleared; the current absorption of 1 stays in force.
    barrel->ClearAbsorptions();
    EXPECT_EQ(ServerPart(*barrel).GetHitPointRecord().absorption[2].base, 0.0f);
    EXPECT_EQ(ServerPart(*barrel).GetHitPointRecord().absorption[2].current, 1.0f);
    barrel->Release();
}

TEST(MapObjectServer, EffectsRunOutStepByStep) {
    WorldFixture server;
    TestMapObject* tree = server.Make(53);
    tree->SetBaseScale(CVector(1, 1, 1));
    // The durations 1, 3 and 0 cover an effect ending in the first step, one that outlives it and
    // one that has no steps at all.
    tree->AddEffect(Effect(37, 1, 1));
    tree->AddEffect(Effect(25, 1, 3));
    tree->AddEffect(Effect(12, 1, 0));
    EXPECT_FLOAT_EQ(tree->GetScale().x, 1.4f);
    // Adding effect 25 has logged a stun already. The log is emptied so that what it holds later
    // comes from the steps alone.
    tree->stun.clear();
    tree->Segment();  // 37 and the effect without duration end
    ASSERT_EQ(tree->GetEffects().size(), 1u);
    EXPECT_EQ(tree->GetEffects()[0].duration, 2);
    EXPECT_EQ(tree->GetScale(), CVector(1, 1, 1));
    EXPECT_TRUE(tree->stun.empty());
    // Effect 25 went from 3 to 2 in the first step. These two take it to 1 and then 0, which
    // removes it and logs the end of the stun.
    tree->Segment();
    tree->Segment();
    EXPECT_TRUE(tree->GetEffects().empty());
    EXPECT_EQ(tree->stun, std::vector<int>{0});
    tree->Release();
}

TEST(MapObjectClient, OneLookPerKindAtTheHighestLevel) {
    ClientScene scene;
    TestMapObject* o = scene.Make();
    // Two records of one kind share one particle, sized by the higher level: 5 * 0.0625 = 0.3125,
    // not the sum of both levels.
    o->GetEffects() = {Effect(9, 2, 100), Effect(9, 5, 100)};
    ClientPart(*o).UpdateEffects(true);
    ASSERT_EQ(scene.particles.made.size(), 1u);
    FakeParticle& shield = *scene.particles.made[0];
    EXPECT_EQ(shield.type, 8215);
    EXPECT_FLOAT_EQ(shield.scaleFactor, 5 * 0.0625f);
    EXPECT_EQ(shield.carrier, o);
    EXPECT_EQ(shield.steps, 30);  // already running when first drawn
    // The one reference is the client part's own. It keeps the particle so that it can rescale it
    // and let it go later.
    EXPECT_EQ(shield.GetRefCount(), 1);

    // The level 5 record is gone and level 2 is now the highest. The running particle is rescaled
    // to 0.125; no second one is made.
    o->GetEffects() = {Effect(9, 2, 100)};
    ClientPart(*o).UpdateEffects(false);
    EXPECT_EQ(scene.particles.made.size(), 1u);
    EXPECT_FLOAT_EQ(shield.scaleFactor, 2 * 0.0625f);
    ASSERT_EQ(ClientPart(*o).GetVisuals().size(), 1u);
    EXPECT_EQ(ClientPart(*o).GetVisuals()[0].level, 2);

    o->GetEffects().clear();
    ClientPart(*o).UpdateEffects(false);
    // When the last record of the kind goes, the particle is detached from the object and the part
    // gives up its reference.
    EXPECT_TRUE(shield.detached);
    EXPECT_EQ(shield.GetRefCount(), 0);
    o->Release();
}

TEST(MapObjectClient, InvisibilityAndStunLastWhileAnyRecordDoes) {
    ClientScene scene;
    TestMapObject* o = scene.Make();
    // Kind 15 sets the invisible flag and kind 25 the stunned flag. Both work through flags and
    // the object part, so no particle is made.
    o->GetEffects() = {Effect(15, 1, 50), Effect(15, 1, 60), Effect(25, 1, 10)};
    ClientPart(*o).UpdateEffects(false);
    EXPECT_TRUE(o->GetFlags() & CMapObject::kInvisible);
    EXPECT_TRUE(o->GetFlags() & CMapObject::kStunned);
    EXPECT_TRUE(o->HasNoShadow());
    EXPECT_TRUE(scene.particles.made.empty());

    // One of the two kind 15 records remains, so the object stays invisible. Kind 25 has no record
    // left: its flag goes and the emissive colour is reset once.
    o->GetEffects() = {Effect(15, 1, 60)};
    ClientPart(*o).UpdateEffects(false);
    EXPECT_TRUE(o->GetFlags() & CMapObject::kInvisible);
    EXPECT_FALSE(o->GetFlags() & CMapObject::kStunned);
    EXPECT_EQ(scene.objectPart.emissiveResets, 1);
    EXPECT_EQ(scene.objectPart.opacityResets, 0);

    o->GetEffects().clear();
    ClientPart(*o).UpdateEffects(false);
    EXPECT_FALSE(o->GetFlags() & CMapObject::kInvisible);
    // Opacity is reset only now that the last kind 15 record is gone, not when the first of the
    // two went.
    EXPECT_EQ(scene.objectPart.opacityResets, 1);
    o->Release();
}

TEST(MapObjectClient, OneShotLooksAndUnknownKinds) {
    ClientScene scene;
    TestMapObject* o = scene.Make();
    o->GetEffects() = {Effect(29, 4, 100)};
    ClientPart(*o).UpdateEffects(true);  // already there: no one-shot
    EXPECT_TRUE(scene.particles.made.empty());
    // Kind 29 is known from the call before, so only the new kind 30 gets a look. Its factor is
    // negative: -2 * 0.0625 = -0.125.
    o->GetEffects() = {Effect(29, 4, 100), Effect(30, 2, 100)};
    ClientPart(*o).UpdateEffects(false);
    ASSERT_EQ(scene.particles.made.size(), 1u);
    EXPECT_EQ(scene.particles.made[0]->type, 8219);
    EXPECT_FLOAT_EQ(scene.particles.made[0]->scaleFactor, -2 * 0.0625f);
    EXPECT_EQ(scene.particles.made[0]->GetRefCount(), 0);  // not kept

    // The end of kind 29 shows its look once more with the sign turned, -4 * 0.0625 = -0.25. Kind
    // 30 stays and adds nothing.
    o->GetEffects() = {Effect(30, 2, 100)};
    ClientPart(*o).UpdateEffects(false);
    ASSERT_EQ(scene.particles.made.size(), 2u);  // 29 ended: its look reversed
    EXPECT_FLOAT_EQ(scene.particles.made[1]->scaleFactor, -4 * 0.0625f);

    WarningLog log;
    o->GetEffects() = {Effect(5, 1, 100)};
    ClientPart(*o).UpdateEffects(false);
    EXPECT_TRUE(log.Has("Unknown effect 5"));
    // An unknown kind is reported but still gets a particle, and that one is kept. It is searched
    // for by type because kind 30 ends in the same call.
    EXPECT_TRUE(std::any_of(scene.particles.made.begin(), scene.particles.made.end(),
                            [](const auto& p) { return p->type == 8211 && p->GetRefCount() == 1; }));
    o->Release();
}

TEST(MapObjectClient, StartSoundsOnlyForEffectsArrivingDuringPlay) {
    ClientScene scene;
    TestMapObject* o = scene.Make();
    o->GetEffects() = {Effect(9, 1, 100), Effect(16, 1, 100), Effect(9, 3, 100)};
    ClientPart(*o).UpdateEffects(true);  // an appearance record
    EXPECT_TRUE(scene.sound.played.empty());
    // Three records of two kinds give two entries. They are tracked although nothing was played,
    // since their end has to be heard later.
    EXPECT_EQ(ClientPart(*o).GetSounds().size(), 2u);

    o->GetEffects().push_back(Effect(33, 1, 100));
    ClientPart(*o).UpdateEffects(false);
    EXPECT_EQ(scene.sound.played, std::vector<std::string>{"magic\\Speed\\start.wav"});
    EXPECT_EQ(scene.sound.distances.back(), (std::pair<float, float>{10.0f, 50.0f}));

    o->GetEffects() = {Effect(33, 1, 100)};
    ClientPart(*o).UpdateEffects(false);
    // Kind 33 stays and is not started again. The two kinds that left play one end sound apiece,
    // though kind 9 had two records.
    EXPECT_EQ(scene.sound.played, (std::vector<std::string>{"magic\\Speed\\start.wav", "magic\\Fireshield\\end.wav",
                                                            "magic\\Silence\\end.wav"}));
    o->Release();
}

TEST(MapObjectClient, StenchAndFeebleMindSound) {
    ClientScene scene;
    TestMapObject* o = scene.Make();
    o->GetEffects() = {Effect(19, 1, 100), Effect(32, 1, 100)};
    ClientPart(*o).UpdateEffects(false);
    ASSERT_EQ(scene.sound.played.size(), 2u);
    EXPECT_EQ(scene.sound.played[0], "seq magic\\FeebleMind\\start.wav");
    EXPECT_EQ(scene.sound.played[1], "seq magic\\FeebleMind\\circle.wav");
    ClientPart(*o).Segment();
    ASSERT_EQ(scene.sound.played.size(), 3u);
    // Asks only whether the name begins with the folder; which file of it was played is left open.
    EXPECT_EQ(scene.sound.played[2].rfind("magic\\Stench\\", 0), 0u);
    // Segment also moves the running sound along with the object.
    EXPECT_EQ(scene.sound.moved.size(), 1u);
    for (int i = 0; i < 16; ++i) ClientPart(*o).Segment();
    EXPECT_EQ(scene.sound.played.size(), 3u);  // the stench pauses 16 steps
    // The first step played the stench, the next 16 were silent, and this one plays it again.
    ClientPart(*o).Segment();
    EXPECT_EQ(scene.sound.played.size(), 4u);

    o->GetEffects().clear();
    ClientPart(*o).UpdateEffects(false);
    // The end of the effects stops the running sound before the end sound is checked as the last
    // one played.
    EXPECT_EQ(scene.sound.stopped.size(), 1u);
    EXPECT_EQ(scene.sound.played.back(), "magic\\FeebleMind\\end.wav");
    o->Release();
}

TEST(MapObjectClient, HeroesHearAnEffectEndingOnce) {
    ClientScene scene;
    TestMapObject* stranger = scene.Make(50, 80);
    TestMapObject* hero = scene.Make(50, 80);
    // Heroes' keys are name ids.
    scene.fixture.world.GetMapObjectManager()->ReKey(hero->GetKey(), 1000000007);
    // Both objects get the same effects, so the single sound heard can only come from the
    // difference in their keys.
    for (TestMapObject* o : {hero, stranger}) o->GetEffects() = {Effect(33, 1, 20), Effect(12, 1, 20, 0.0f, 1)};
    for (int tick = 0; tick < 25; ++tick) {
        ClientPart(*hero).Segment();
        ClientPart(*stranger).Segment();
    }
    EXPECT_EQ(scene.sound.played, std::vector<std::string>{"magic\\end1.wav"});
    EXPECT_EQ(scene.sound.distances[0], (std::pair<float, float>{8.0f, 20.0f}));
    // The client counts down by itself for 25 steps from 20 but stops at 0 and keeps the record in
    // the list.
    EXPECT_EQ(hero->GetEffects()[0].duration, 0);

    // Once the warning has finished, the next effect ending warns again.
    scene.sound.playingAlways = false;
    scene.sound.next = 500;
    // A duration of 3 is already close enough to the end to warn in the very first step.
    hero->GetEffects() = {Effect(33, 1, 3)};
    ClientPart(*hero).Segment();
    EXPECT_EQ(scene.sound.played.size(), 2u);
    hero->Release();
    stranger->Release();
}

TEST(MapObjectClient, TheQuestLightComesAndGoes) {
    ClientScene scene;
    TestMapObject* o = scene.Make(54, 84);
    o->Position() = CVector(4, 5, 6);
    ClientPart(*o).SetQuestLight(2);  // no light yet: nothing
    EXPECT_EQ(ClientPart(*o).GetLight(), nullptr);

    o->SetQuestState(1.0f);
    ILight* light = ClientPart(*o).GetLight();
    ASSERT_NE(light, nullptr);
    auto* fake = static_cast<FakeLight*>(light);
    // The light hangs 2 above the object: z is 6 + 2 = 8.
    EXPECT_EQ(fake->position, CVector(4, 5, 8));
    EXPECT_FLOAT_EQ(fake->range, WorldSettings().questLightRadius);
    EXPECT_FLOAT_EQ(fake->colour[0], WorldSettings().questLightR);
    // A quest light has the flags 0x40 and 0x200 on top of the two an object's own light carries.
    EXPECT_EQ(light->GetFlags(), 0x100u | 0x400u | 0x40u | 0x200u);
    EXPECT_EQ(scene.terrain.lights, std::vector<ILight*>{light});
    EXPECT_EQ(scene.lights.table, std::vector<int32_t>{light->GetKey()});

    // The light follows the object.
    o->Position() = CVector(5, 5, 6);
    ClientPart(*o).Segment();
    ASSERT_EQ(scene.terrain.moves.size(), 1u);
    // The terrain is told the step, (5, 5, 6) - (4, 5, 6) = (1, 0, 0), while the light itself gets
    // the new position.
    EXPECT_EQ(scene.terrain.moves[0], CVector(1, 0, 0));
    EXPECT_EQ(fake->position, CVector(5, 5, 8));

    // A value of 0.5 becomes state 2, which removes the light from the terrain, from the light
    // table and from the part.
    o->SetQuestState(0.5f);
    EXPECT_EQ(ClientPart(*o).GetLight(), nullptr);
    EXPECT_TRUE(scene.terrain.lights.empty());
    EXPECT_TRUE(scene.lights.table.empty());
    EXPECT_EQ(scene.objectPart.ownLight, std::vector<bool>{false});
    EXPECT_EQ(fake->GetRefCount(), 0);
    o->Release();
}

TEST(MapObjectClient, AnObjectsOwnLightGoesWithIt) {
    ClientScene scene;
    TestMapObject* unit = scene.Make(50, 80);
    const float colour[4] = {1, 0.5f, 0.25f, 1};
    ClientPart(*unit).SetLight(colour, 12.0f, false);
    ILight* light = ClientPart(*unit).GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetFlags(), 0x100u | 0x400u);
    EXPECT_EQ(scene.objectPart.ownLight, std::vector<bool>{true});
    ClientPart(*unit).LightOff();
    // Switching off twice must be harmless: the light leaves the terrain once and a single LightOn
    // brings it back.
    ClientPart(*unit).LightOff();
    EXPECT_TRUE(scene.terrain.lights.empty());
    ClientPart(*unit).LightOn();
    EXPECT_EQ(scene.terrain.lights.size(), 1u);
    // The extra reference keeps the light countable after the unit is gone. A count of 1 then
    // means that the part gave up its own.
    light->AddRef();
    unit->Release();  // the part is given back: its light is switched off and let go
    EXPECT_TRUE(scene.terrain.lights.empty());
    EXPECT_EQ(light->GetRefCount(), 1);
    light->Release();
}

TEST(MapObjectClient, FlyingNumbersOnlyForObjectsThatShowThem) {
    ClientScene scene;
    TestMapObject* o = scene.Make();
    o->GetSummary().hitPoints = 10;
    ClientPart(*o).ShowHitPoints(5.0f, 2);
    EXPECT_TRUE(scene.fixture.world.flying.empty());
    // Living is not enough: the flag decides whether an object shows numbers.
    o->SetFlags(o->GetFlags() | CMapObject::kFlyingNumbers);
    ClientPart(*o).ShowHitPoints(5.0f, 2);
    ASSERT_EQ(scene.fixture.world.flying.size(), 1u);
    EXPECT_EQ(scene.fixture.world.flying[0].key, o->GetKey());
    o->GetSummary().hitPoints = 0;  // dead
    ClientPart(*o).ShowHitPoints(5.0f, 2);
    EXPECT_EQ(scene.fixture.world.flying.size(), 1u);
    EXPECT_TRUE(ClientPart(*o).IsDead());
    o->GetSummary().maxHitPoints = 10;
    // The limit is -5 times the maximum of 10, and -51 lies just below it.
    o->GetSummary().hitPoints = -51;
    EXPECT_TRUE(ClientPart(*o).IsDestroyed());
    o->Release();
}

TEST(TorchPart, KeepsItsFireAndRoundTripsIt) {
    CTorchObjectSpecific torch;
    torch.Create();
    EXPECT_EQ(torch.GetLightRadius(), 10.0f);
    EXPECT_EQ(torch.GetParticleScale(), 1.0f);
    torch.SetParticle(0x2010, CVector(0, 0, 1.5f), 2.0f);
    const float colour[4] = {1.0f, 0.6f, 0.2f, 1.0f};
    torch.SetLight(CVector(0, 0, 1.8f), 7.0f, colour);
    const std::string sound = "fire\\torch.wav";
    torch.SetSound(sound);
    CMemoryStream saved;
    torch.Write(saved);
    // The offset of the radius: 4 bytes, the name's 14 characters with one byte more, then 4
    // bytes, which makes 23. The whole form is 23 + 44 = 67 bytes long.
    const size_t radiusAt = 4 + sound.size() + 1 + 4;
    EXPECT_EQ(static_cast<size_t>(saved.GetSize()), radiusAt + 4 + 16 + 12 + 12);

    CTorchObjectSpecific copy;
    copy.Create();
    CMemoryStream in = StreamOf(Bytes(saved));
    copy.Read(in);
    ASSERT_TRUE(in.IsGood());
    CMemoryStream again;
    copy.Write(again);
    EXPECT_EQ(Bytes(again), Bytes(saved));
    EXPECT_EQ(copy.GetSoundName(), sound);

    std::vector<uint8_t> bad = Bytes(saved);
    // A radius of 7 is stored as 00 00 E0 40; the two edits turn it into 00 00 C0 7F.
    bad[radiusAt + 3] = 0x7F;  // the light radius becomes NaN
    bad[radiusAt + 2] = 0xC0;
    CTorchObjectSpecific refused;
    refused.Create();
    CMemoryStream badIn = StreamOf(bad);
    refused.Read(badIn);
    EXPECT_FALSE(badIn.IsGood());
    EXPECT_EQ(refused.GetLightRadius(), 10.0f);
    // The name stands before the radius in the stream and was readable, yet it is not taken over:
    // a refused read leaves the part as Create made it.
    EXPECT_EQ(refused.GetSoundName(), "");
}
