// Torches: the fire's aspect from server to client, where it becomes a
// particle, a light in the terrain's table and a looping sound; turning the
// fire off and on; the saved form.
#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "world/torch_object.h"
#include "world/torch_object_client.h"
#include "world_fakes.h"

using namespace world_test;

namespace {

// Joins a server world and a client world by hand: there is no network, and a frame gets across
// only when a test calls SendFire or SendFireOf. The fakes record what the client torch asks of
// lights, particles, terrain and sound.
class TorchTest : public testing::Test {
protected:
    TorchTest() {
        client.world.lightManager = &lights;
        client.world.particleManager = &particles;
        client.world.terrain = &terrain;
        original = Make(server);
        copy = Make(client);
        // The position is set on both sides directly, so the fire's offsets lead to the same place
        // in both worlds.
        original->Position() = CVector(10.0f, 20.0f, 0.0f);
        copy->Position() = original->Position();
        original->FlushState();
        copy->FlushState();
    }
    ~TorchTest() override {
        // The torches go first: members are destroyed only after this body has run, so the worlds
        // and fakes are still alive while the torches let go of them.
        original->Release();
        copy->Release();
    }

    static CTorchObject* Make(WorldFixture& fixture) {
        auto* torch = dynamic_cast<CTorchObject*>(fixture.world.GetMapObjectManager()->RegisterInstant(58, -1));
        // Takes a reference for the caller, who must pair it with Release. The fixture does so for
        // its own two torches; a test that makes more has to release them itself.
        torch->AddRef();
        return torch;
    }

    // The server lights its torch and the client reads the frame.
    void SendFire(float radius, const std::string& sound) { ASSERT_EQ(SendFireOf(0x2001, radius, sound), 1); }

    // The client's answer to a fire of the particle type.
    int SendFireOf(int32_t type, float radius, const std::string& sound) {
        const float colour[4] = {1.0f, 0.6f, 0.2f, 1.0f};
        // The fire is first changed on the server part, then its aspect is marked, and only then
        // is the delta flushed, since the flush writes what was marked. The output is copied into
        // a fresh stream, which the client reads from the start.
        CTorchObjectSpecific* fire = original->GetTorchPart();
        fire->SetParticle(type, CVector(0.0f, 0.0f, 1.0f), 2.0f);
        fire->SetLight(CVector(0.0f, 0.0f, 1.5f), radius, colour);
        fire->SetSound(sound);
        original->MarkChanged(CTorchObject::kTorchAspect);
        original->FlushStateDelta();
        CMemoryStream frame = StreamOf(Bytes(original->GetStateSet().GetOutputB()));
        return copy->ReadState(1, frame);
    }

    // The cast to a reference throws if the part is not the client's kind, so a test cannot go on
    // with a wrong part.
    CTorchObjectClientSpecific& ClientFire() { return dynamic_cast<CTorchObjectClientSpecific&>(*copy->GetTorchPart()); }

    WorldFixture server;
    WorldFixture client{false};
    FakeLightManager lights;
    FakeParticleManager particles;
    FakeTerrainLights terrain;
    FakeSoundPlayer sounds;
    CTorchObject* original = nullptr;
    CTorchObject* copy = nullptr;
};

} // namespace

TEST_F(TorchTest, EachSideHasItsTorchPart) {
    EXPECT_EQ(original->GetTorchPart()->GetClassId(), CTorchObjectSpecific::kClassId);
    EXPECT_EQ(copy->GetTorchPart()->GetClassId(), CTorchObjectClientSpecific::kClientClassId);
    EXPECT_EQ(copy->GetTorchPart()->GetPartOwner(), copy);
    EXPECT_NE(copy->GetMapSpecific(), nullptr);
    EXPECT_TRUE(copy->IsNamedObject());
}

TEST_F(TorchTest, TheFireArrivesAsParticleLightAndSound) {
    SendFire(10.0f, "fire.wav");
    CTorchObjectClientSpecific& fire = ClientFire();
    ASSERT_NE(fire.GetParticle(), nullptr);
    auto* particle = static_cast<FakeParticle*>(fire.GetParticle());
    EXPECT_EQ(particle->type, 0x2001);
    // The torch stands at (10, 20, 0) and the particle offset is (0, 0, 1); the light, with an
    // offset of 1.5, ends up half a unit higher.
    EXPECT_EQ(particle->position, CVector(10.0f, 20.0f, 1.0f));
    EXPECT_EQ(particle->scaleFactor, 2.0f);
    EXPECT_EQ(particle->carrier, nullptr);
    // The particle has already been stepped forward when it arrives, so the fire does not start
    // from nothing in view.
    EXPECT_EQ(particle->steps, CTorchObjectClientSpecific::kWarmUpSteps);
    ASSERT_NE(fire.GetLight(), nullptr);
    auto* light = static_cast<FakeLight*>(fire.GetLight());
    EXPECT_EQ(light->position, CVector(10.0f, 20.0f, 1.5f));
    EXPECT_EQ(light->range, 10.0f);
    EXPECT_EQ(light->colour[1], 0.6f);
    EXPECT_EQ(terrain.lights, std::vector<ILight*>{light});
    // Set: out to five radii; lit again: three.
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"fire.wav", "fire.wav"}));
    EXPECT_EQ(sounds.distances, (std::vector<std::pair<float, float>>{{1.0f, 50.0f}, {1.0f, 30.0f}}));
    // The handle kept is that of the later of the two sounds.
    EXPECT_EQ(fire.GetSoundHandle(), sounds.next - 1);
}

TEST_F(TorchTest, AFireOfAnUnknownParticleTypeDoesNotParse) {
    struct Case {
        int32_t type;
        bool parses;
        size_t particles;
    };
    // Valid types run from 0x2000 to 0x2052, and the rows test both ends and their neighbours
    // outside. Type 0 stands for no particle: it parses but makes none.
    for (const Case& c : {Case{0, true, 0}, Case{0x2000, true, 1}, Case{0x2052, true, 1}, Case{0x1FFF, false, 0},
                          Case{0x2053, false, 0}}) {
        // The same torch takes one fire after another, so only the growth in this round is
        // counted.
        const size_t before = particles.made.size();
        EXPECT_EQ(SendFireOf(c.type, 4.0f, "") == 1, c.parses) << std::hex << c.type;
        EXPECT_EQ(particles.made.size() - before, c.particles) << std::hex << c.type;
    }
}

TEST_F(TorchTest, ASecondFireReplacesTheFirst) {
    SendFire(10.0f, "fire.wav");
    // Kept only to compare addresses; the second fire may destroy this light, so it must not be
    // dereferenced later.
    ILight* first = ClientFire().GetLight();
    SendFire(6.0f, "fire.wav");
    ASSERT_EQ(terrain.lights.size(), 1u);
    EXPECT_NE(terrain.lights[0], first);
    EXPECT_EQ(static_cast<FakeLight*>(terrain.lights[0])->range, 6.0f);
    // The old particle is detached, not reused, and a second one is made.
    EXPECT_TRUE(particles.made[0]->detached);
    EXPECT_EQ(particles.made.size(), 2u);
    // Every sound but the one playing was stopped.
    EXPECT_EQ(sounds.stopped.size(), sounds.played.size() - 1);
}

TEST_F(TorchTest, WithoutASoundTheFireStillBurns) {
    SendFire(4.0f, "");
    EXPECT_NE(ClientFire().GetParticle(), nullptr);
    EXPECT_EQ(terrain.lights.size(), 1u);
    EXPECT_TRUE(sounds.played.empty());
    // Handle 0 means that no sound is playing.
    EXPECT_EQ(ClientFire().GetSoundHandle(), 0);
}

TEST_F(TorchTest, TurningOffPutsOutLightEmissionAndSound) {
    SendFire(10.0f, "fire.wav");
    CTorchObjectClientSpecific& fire = ClientFire();
    // Read before TurnOff, which resets the handle to 0.
    const int32_t handle = fire.GetSoundHandle();
    fire.TurnOff();
    EXPECT_TRUE(terrain.lights.empty());
    // The particle object is kept and only stops emitting, while the light leaves the terrain's
    // table altogether. TurnOn therefore has to add a light and start a new sound, but merely
    // switches the emission back on.
    EXPECT_FALSE(static_cast<FakeParticle*>(fire.GetParticle())->emitting);
    EXPECT_EQ(sounds.stopped.back(), handle);
    EXPECT_EQ(fire.GetSoundHandle(), 0);
    fire.TurnOn();
    EXPECT_EQ(terrain.lights.size(), 1u);
    EXPECT_TRUE(static_cast<FakeParticle*>(fire.GetParticle())->emitting);
    EXPECT_NE(fire.GetSoundHandle(), 0);
}

// Writes a torch, reads it into a second one, then repeats the read with a form that is one byte
// short.
TEST_F(TorchTest, TheSavedFormCarriesTheFire) {
    const float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    original->GetTorchPart()->SetLight(CVector(1.0f, 2.0f, 3.0f), 7.0f, colour);
    original->GetTorchPart()->SetSound("embers.wav");
    CMemoryStream saved;
    original->Write(saved);
    CTorchObject* other = Make(server);
    CMemoryStream in = StreamOf(Bytes(saved));
    other->Read(in);
    ASSERT_TRUE(in.IsGood());
    EXPECT_EQ(other->GetTorchPart()->GetLightRadius(), 7.0f);
    EXPECT_EQ(other->GetTorchPart()->GetLightOffset(), CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(other->GetTorchPart()->GetSoundName(), "embers.wav");
    std::vector<uint8_t> cut = Bytes(saved);
    // Losing a single byte is enough to turn the stream bad, and the sound name that was already
    // in the data must not reach the torch.
    cut.pop_back();
    CMemoryStream shortForm = StreamOf(cut);
    CTorchObject* untouched = Make(server);
    untouched->Read(shortForm);
    EXPECT_FALSE(shortForm.IsGood());
    EXPECT_EQ(untouched->GetTorchPart()->GetSoundName(), "");
    // Make took a reference for each of these, and the fixture releases only original and copy.
    other->Release();
    untouched->Release();
}
