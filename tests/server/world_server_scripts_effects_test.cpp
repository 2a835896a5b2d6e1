// The scripts' lights, particle sources, sounds and lightnings as world
// effects in the world server's effect table: made, moved, timed and removed
// there, with the state coded for the clients.
#include <gtest/gtest.h>

#include "server/world_server_scripts.h"
#include "world/world_effects.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

// Each test compiles a small world script into the run-time holder and takes one server step, so
// the script's commands act at once. It then looks both at the holder's own records and at the
// effects in the server's table. Further steps play out movement and lifetimes, which the tests
// count in ticks from the step inside Run.
class ScriptEffectsOnServer : public testing::Test {
protected:
    void SetUp() override { f.StartZone(); }
    void TearDown() override { f.server.ClearWorld(); }
    void Run(const std::string& text) {
        std::string source = text;
        // A failed assertion leaves only Run, before the step, and the calling test goes on.
        ASSERT_EQ(Scripts().LoadSource(source, 1), 1) << Scripts().GetErrorText();
        f.server.Step(false);
    }
    CScript& Scripts() { return f.server.GetScripts().GetRunTimeScript(); }
    // Picks the effects of one class by dynamic_cast, so other kinds in the table are skipped. The
    // pointers carry no reference of their own: fetch them again after a step that may remove an
    // effect, or hold one with AddRef.
    template <class T>
    std::vector<T*> Effects() {
        std::vector<T*> out;
        for (auto& [key, effect] : f.server.GetEffects())
            if (auto* e = dynamic_cast<T*>(effect)) out.push_back(e);
        return out;
    }

    ServerFixture f;
};

TEST_F(ScriptEffectsOnServer, AMovingLightArrivesInTenTicksAndGoes) {
    Run("WorldScript( CreatePointLight(1, 0, 0, 2, 5, 255, 0, 51) MovePointLight(1, 9, 0, 2, 10, 1) )\n");
    std::vector<CEffectPointLight*> lights = Effects<CEffectPointLight>();
    ASSERT_EQ(lights.size(), 1u);
    CEffectPointLight* light = lights[0];
    // Colour bytes become fractions of 255: 255 gives 1.0 and 51 gives 0.2.
    EXPECT_NEAR(light->GetColour().x, 1.0f, 1e-6f);
    EXPECT_NEAR(light->GetColour().z, 0.2f, 1e-6f);
    EXPECT_EQ(light->GetRadius(), 5.0f);
    EXPECT_NEAR(light->GetPosition().x, 0.9f, 1e-5f) << "the first tenth in the tick of the command";
    // The way from x = 0 to 9 in ten ticks is 0.9 a tick. Run made the first move, so nine more
    // steps reach 9.0.
    for (int tick = 1; tick <= 9; ++tick) f.server.Step(false);  // ticks T + 1 .. T + 9
    EXPECT_NEAR(light->GetPosition().x, 9.0f, 1e-4f);
    EXPECT_EQ(Effects<CEffectPointLight>().size(), 1u);
    f.server.Step(false);
    EXPECT_TRUE(Effects<CEffectPointLight>().empty()) << "removed in the tick after it arrived";
    EXPECT_TRUE(Scripts().GetPointLight(0).light.IsEmpty());
}

TEST_F(ScriptEffectsOnServer, ParticleSourcesAndLightningsTakeAutomaticIds) {
    // The id -1 asks for an automatic one. The particle source gets -2 and the lightning made
    // after it -3, while the sound source gets -2 again, so sounds are numbered apart from the
    // other two.
    Run("WorldScript( CreateParticleSource(-1, 1, 2, 3, 1.5, \"firestar\") CreateLightning(-1, 0, 0, 0, 4, 0, 0, 2)"
        " CreateFXSource(-1, 5, 5, 0, 2, 30, \"bell.wav\") CreateParticleSource(4, 0, 0, 0, 1, \"NoSuchType\") )\n");
    ASSERT_EQ(Scripts().GetParticleSources().size(), 1u) << "an unknown type makes nothing";
    EXPECT_EQ(Scripts().GetParticleSources().front().id, -2);
    ASSERT_EQ(Scripts().GetLightnings().size(), 1u);
    EXPECT_EQ(Scripts().GetLightnings().front().id, -3);
    ASSERT_EQ(Scripts().GetSoundSources().size(), 1u);
    EXPECT_EQ(Scripts().GetSoundSources().front().id, -2);

    ASSERT_EQ(Effects<CEffectParticle>().size(), 1u);
    // The script writes "firestar" and the next test "FireStar"; both make a source, so case does
    // not matter in type names.
    EXPECT_EQ(Effects<CEffectParticle>()[0]->GetType(), 0x2041);
    EXPECT_EQ(Effects<CEffectParticle>()[0]->GetSize(), 1.5f);
    ASSERT_EQ(Effects<CEffectLightning>().size(), 1u);
    // Halfway between the ends (0, 0, 0) and (4, 0, 0).
    EXPECT_EQ(Effects<CEffectLightning>()[0]->GetPosition(), CVector(2.0f, 0.0f, 0.0f)) << "the midpoint";
    EXPECT_EQ(Effects<CEffectLightning>()[0]->GetStrength(), 2.0f);
    ASSERT_EQ(Effects<CEffectSound>().size(), 1u);
    EXPECT_TRUE(Effects<CEffectSound>()[0]->IsLooping());
    EXPECT_EQ(Effects<CEffectSound>()[0]->GetSampleName(), "bell.wav");
    EXPECT_EQ(Effects<CEffectSound>()[0]->GetReach(), 30.0f);
}

TEST_F(ScriptEffectsOnServer, TimedEffectsEnd) {
    // The "FireStar" source lives 20 ticks after the one that made it.
    Run("WorldScript( CreateParticleSource(3, 1, 2, 3, 1, \"FireStar\") CreateFX(0, 0, 0, 1, 20, \"thud.wav\") )\n");
    ASSERT_EQ(Effects<CEffectParticle>().size(), 1u);
    ASSERT_EQ(Effects<CEffectSound>().size(), 1u);
    EXPECT_FALSE(Effects<CEffectSound>()[0]->IsLooping()) << "nobody keeps a CreateFX sound";
    f.server.Step(false);
    EXPECT_EQ(Effects<CEffectSound>().size(), 1u);
    f.server.Step(false);
    EXPECT_TRUE(Effects<CEffectSound>().empty()) << "a one-shot sound ends at its second step";
    // Two steps have passed since Run, and this loop adds 17. The source is still there after 19
    // and goes at the twentieth.
    for (int tick = 3; tick < 20; ++tick) f.server.Step(false);
    EXPECT_EQ(Effects<CEffectParticle>().size(), 1u);
    f.server.Step(false);
    EXPECT_TRUE(Effects<CEffectParticle>().empty());
    // The holder drops its record too, not just the table its effect.
    EXPECT_TRUE(Scripts().GetParticleSources().empty());
}

TEST_F(ScriptEffectsOnServer, CarriedSizedAndClearedEffects) {
    auto* carrier = f.Make(1, CVector(10.0f, 10.0f, 0.0f));
    f.server.AddObject(carrier);
    // All three commands run in the one step, in this order: the source must exist before it can
    // be attached or sized. Once attached, its position (0, 0, 1) counts as an offset from the
    // carrier.
    Run("WorldScript( CreateParticleSource(1, 0, 0, 1, 1, \"Fire\") AttachParticleSource(1, " +
        std::to_string(carrier->GetKey()) + ") SetParticleSourceSize(1, 3) )\n");
    ASSERT_EQ(Effects<CEffectParticle>().size(), 1u);
    CEffectParticle* fire = Effects<CEffectParticle>()[0];
    EXPECT_EQ(fire->GetCarrier(), carrier->GetKey());
    EXPECT_EQ(fire->GetSize(), 3.0f);
    EXPECT_EQ(fire->GetPlacement(), CVector(10.0f, 10.0f, 1.0f)) << "the carrier's position plus the offset";
    EXPECT_EQ(fire->GetChangeStamp(), f.server.GetFrame());

    // The full state is coded against the reset state, the change against
    // the state last written.
    fire->WriteState(1);
    EXPECT_GT(fire->GetStateStream().GetOutputA().GetSize(), 0);
    const int32_t key = fire->GetKey();
    // The test's own reference keeps the effect alive past Clear, so that its flags can still be
    // read.
    fire->AddRef();
    Scripts().Clear();
    EXPECT_EQ(f.server.FindEffect(key), nullptr) << "a cleared holder takes its effects out of the world";
    EXPECT_NE(fire->GetFlags() & CEffect::kDead, 0u);
    fire->Release();
    // The server gives up the carrier first, then the test releases its own reference.
    f.server.RemoveObject(carrier->GetKey());
    carrier->Release();
}

} // namespace
} // namespace server_testing
