// The program's sound service in its headless form: the null device, pumped
// one world tick a step, the process's sound manager and the world objects'
// sound player it installs, over the demo's sound pack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sound_service.h"
#include "core/random.h"
#include "platform/audio_device.h"
#include "platform/clock.h"

namespace {

const std::string kServiceSounds = std::string(DM_DEMO_DATA_DIR) + "/res/sfx.res";

} // namespace

TEST(SoundService, HeadlessSoundPlaysOutOnTheNullDevice) {
    ASSERT_EQ(GetSoundManager(), nullptr);
    {
        CSoundService service(true);
        EXPECT_EQ(GetSoundManager(), &service.Manager());
        ASSERT_NE(GetSoundPlayer(), nullptr);
        ASSERT_TRUE(service.Init(44100, 16));
        ASSERT_NE(service.GetNullDevice(), nullptr);
        EXPECT_TRUE(service.GetNullDevice()->IsOpen());
        service.OpenArchive(kServiceSounds);
        service.SetVolumes(100, 100, 100);

        // A footstep of 160 ms lasts three steps of 55 ms.
        ISoundPlayer& player = *GetSoundPlayer();
        const int32_t step = player.PlaySound3D("steps\\grass\\1.wav", 1, CVector(), 8, 40, false);
        ASSERT_GE(step, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(player.IsPlaying(step)) << i;
            service.Update();
        }
        service.Update();
        EXPECT_FALSE(player.IsPlaying(step));
        EXPECT_EQ(service.GetNullDevice()->GetPumpedFrames(), 4u * CSoundService::kHeadlessFramesPerStep);

        // A sequence plays its samples in turn, the last one looping.
        const int32_t sequence = player.PlaySequence({"lever_pull", "steps\\stone\\1.wav"}, CVector(), 8, 40);
        ASSERT_GE(sequence, 0);
        const CSoundManager& manager = service.Manager();
        const int32_t first = manager.Sequence(sequence & 0xFF).current;
        for (int i = 0; i < 8; ++i) service.Update();
        const int32_t second = manager.Sequence(sequence & 0xFF).current;
        EXPECT_NE(second, first);
        for (int i = 0; i < 20; ++i) service.Update();
        EXPECT_EQ(manager.Sequence(sequence & 0xFF).current, second) << "the last sample loops";
        player.StopSequence(sequence);
        EXPECT_FALSE(player.IsPlaying(second));

        // Speech through the unit parts' call: priority, volume, pan, loop,
        // height fade, speech, compressed.
        EXPECT_GE(player.PlaySound("weapons\\crash.wav", 1, 100, 0, 0, 0, 1, 0), 0);
        service.Shutdown();
        EXPECT_FALSE(service.GetNullDevice()->IsOpen());
    }
    EXPECT_EQ(GetSoundManager(), nullptr);
    EXPECT_EQ(GetSoundPlayer(), nullptr);
}

TEST(SoundService, WithoutAnOutputTheGameIsSilent) {
    CSoundService service(true);
    service.OpenArchive(kServiceSounds);  // not running: nothing is opened
    service.Update();
    ASSERT_NE(GetSoundPlayer(), nullptr);
    EXPECT_EQ(GetSoundPlayer()->PlaySound3D("steps\\grass\\1.wav", 1, CVector(), 8, 40, false), -1);
    EXPECT_EQ(service.GetNullDevice()->GetPumpedFrames(), 0u);
}

// The ambient sets of the zone fire on the steps of the run, not on the wall
// clock, and choose their samples from the sounds' own generator: the sounds
// the client plays around the camera never move the world's random sequence,
// so what the player looks at cannot change the game. Two runs fire at the
// same steps, with the wall clock standing still.
TEST(SoundService, HeadlessAmbientSoundsKeepToTheStepsAndLeaveTheWorldsRandomSequenceAlone) {
    platform::ManualClock wall(1000);
    platform::SetClock(&wall);
    CRandomKeeper keep;
    GetRandom().Reset();
    GetRandom().InitWithSeed(7u);
    auto firings = [] {
        std::vector<int> steps;
        CSoundService service(true);
        if (!service.Init(44100, 16)) return steps;
        service.OpenArchive(kServiceSounds);
        const int32_t slot = GetSoundPlayer()->StartAmbient({"steps\\grass\\1.wav", "steps\\stone\\1.wav"}, CVector(),
                                                            10.0f, 40.0f, 200, 1000);
        if (slot < 0) return steps;
        uint32_t last = service.Manager().Ambient(slot).lastTime;
        for (int step = 1; step <= 100; ++step) {
            service.Update();
            const uint32_t now = service.Manager().Ambient(slot).lastTime;
            if (now != last) steps.push_back(step);
            last = now;
        }
        service.Shutdown();
        return steps;
    };
    CRandom world = GetRandom();
    const std::vector<int> first = firings();
    // Every set fires at the latest once its longest wait has passed: more
    // than five times in 100 steps of 55 ms.
    EXPECT_GT(first.size(), 5u);
    EXPECT_EQ(firings(), first);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetRandom().Next(), world.Next()) << i;
    platform::SetClock(nullptr);
}
