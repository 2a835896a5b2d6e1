// The sound manager on the null device with a hand-stepped clock: the pan and
// volume handed to the mixer, voice stealing and the pending loops, ids,
// reach, the sample cache, sound packs and a manager that is not running.
#include <gtest/gtest.h>

#include "audio/audio_mixer.h"
#include "audio/sound_manager.h"
#include "audio/wav_file.h"
#include "audio_fixtures.h"

using namespace audio_test;

namespace {

// A tone pack: "tone.wav" (1 s, 1 kHz), "short.wav" (50 ms), "bad.wav" (not a sound).
std::vector<reswriter::ArchiveEntry> TonePack() {
    return {{"tone.wav", SineWav(1000, 1.0, 22050)},
            {"short.wav", SineWav(1000, 0.05, 22050)},
            {"bad.wav", std::vector<uint8_t>(300, 0x33)}};
}

// Silent PCM of the given size, to fill the cache.
std::vector<uint8_t> Silence(size_t bytes) {
    const std::vector<uint8_t> data(bytes, 0);
    return BuildWavImage(kWavPcm, 1, 22050, 16, data.data(), data.size());
}

int32_t Plain(CSoundManager& m, const std::string& name, int32_t priority = 1, int32_t volume = 100,
              int32_t pan = 0, bool loop = false, bool heightFade = false, bool speech = false) {
    return m.PlaySound(name, priority, volume, pan, loop, heightFade, speech, false);
}

} // namespace

TEST(SoundManager, PanHandedToTheMixer) {
    struct Case {
        int32_t pan;
        bool reverse;
        int32_t mixer;
    } cases[] = {{100, false, 0}, {-100, false, 127}, {0, false, 63},
                 {100, true, 127}, {-100, true, 0},   {0, true, 63}};
    for (const Case& c : cases) EXPECT_EQ(CSoundManager::MixerPan(c.pan, c.reverse), c.mixer) << c.pan;

    // Pan +100 without reverse stereo reaches the mixer as 0: the left channel only.
    ManagerRig rig;
    rig.AddPack("pan.res", TonePack());
    ASSERT_GE(Plain(rig.manager, "tone.wav", 1, 100, 100), 0);
    const std::vector<int16_t> out = rig.device.Pump(4410);
    EXPECT_GT(Rms(out, 0), 1000.0);
    EXPECT_EQ(Rms(out, 1), 0.0);
}

TEST(SoundManager, PlainVolumeFollowsChannelAndListenerHeight) {
    ManagerRig rig;
    rig.AddPack("plain.res", TonePack());
    CSoundManager& m = rig.manager;
    struct Case {
        float height;
        bool fade;
        bool speech;
        int32_t effects, speechVolume;
        int32_t volume;
    } cases[] = {
        {0, false, false, 100, 100, 127}, {40, true, false, 100, 100, 95}, {40, false, false, 100, 100, 127},
        {70, true, false, 100, 100, 0},   {90, true, false, 100, 100, 0},  {30, true, false, 100, 100, 127},
        {0, false, false, 50, 100, 64},   {0, false, true, 50, 20, 25},
    };
    for (const Case& c : cases) {
        m.SetListener(CVector(0, 0, c.height), CVector(1, 0, 0));
        m.SetSFXVolume(c.effects);
        m.SetSpeechVolume(c.speechVolume);
        const int32_t id = Plain(m, "tone.wav", 1, 100, 0, false, c.fade, c.speech);
        ASSERT_GE(id, 0);
        EXPECT_EQ(m.GetVoice(id)->volume, c.volume) << "height " << c.height;
        m.StopSound(id);
    }
}

TEST(SoundManager, PositionalVolumeAndPanFromTheListener) {
    ManagerRig rig;
    rig.AddPack("positional.res", TonePack());
    CSoundManager& m = rig.manager;
    m.SetListener(CVector(0, 0, 0), CVector(2, 0, 0));  // facing +x
    // Within the near distance, ahead and behind: full volume, centred.
    int32_t id = m.PlaySound3D("tone.wav", 1, CVector(3, 0, 0), 5, 20, false, false);
    EXPECT_EQ(m.GetVoice(id)->volume, 127);
    EXPECT_EQ(m.GetVoice(id)->pan, 0);
    // Square to each side: +100 and -100; at 12.5 of 5..20 half volume.
    id = m.PlaySound3D("tone.wav", 1, CVector(0, -12.5f, 0), 5, 20, false, false);
    EXPECT_EQ(m.GetVoice(id)->pan, 100);
    EXPECT_EQ(m.GetVoice(id)->volume, 64);
    id = m.PlaySound3D("tone.wav", 1, CVector(0, 12.5f, 0), 5, 20, false, false);
    EXPECT_EQ(m.GetVoice(id)->pan, -100);
    // Heights do not count for the distance; the listener's height fades.
    m.SetListener(CVector(0, 0, 70), CVector(1, 0, 0));
    EXPECT_EQ(m.GetVoice(id)->volume, 0);
    EXPECT_EQ(m.PlaySound3D("tone.wav", 1, CVector(1, 0, 0), 5, 20, false, false), -1);
}

TEST(SoundManager, AHigherPriorityTakesTheLowestVoiceAndTheLoopComesBack) {
    ManagerRig rig;
    rig.AddPack("steal.res", TonePack());
    CSoundManager& m = rig.manager;
    std::vector<int32_t> ids;
    for (int i = 0; i < 15; ++i) ids.push_back(Plain(m, "tone.wav", 5, 100, 0, true));
    ASSERT_EQ(ids.back(), 14);
    rig.device.Pump(3000);  // 1500 frames of the 22,050 Hz data: 3000 bytes
    // Equal priority: no voice.
    EXPECT_EQ(Plain(m, "short.wav", 5), -1);
    // Higher: voice 0 (the lowest index among the lowest) is taken; its loop waits.
    const uint32_t cut = rig.manager.GetMixer()->GetSamplePosition(m.Voice(0).sample);
    EXPECT_EQ(cut, 3000u);
    const int32_t urgent = Plain(m, "tone.wav", 6, 100, 0, true);
    EXPECT_EQ(m.Voice(0).id, urgent);
    ASSERT_NE(m.FindLoopingSound(ids[0]), nullptr);
    EXPECT_EQ(m.FindLoopingSound(ids[0])->bytePosition, cut);
    EXPECT_EQ(m.GetVoice(ids[0]), nullptr);
    // No voice frees: it keeps waiting.
    m.Update();
    EXPECT_NE(m.FindLoopingSound(ids[0]), nullptr);
    // A voice frees: the loop restarts there with its id, where it was cut.
    m.StopSound(ids[7]);
    m.Update();
    EXPECT_EQ(m.FindLoopingSound(ids[0]), nullptr);
    ASSERT_NE(m.GetVoice(ids[0]), nullptr);
    EXPECT_EQ(m.GetVoice(ids[0]), &m.Voice(7));
    EXPECT_EQ(m.GetMixer()->GetSamplePosition(m.Voice(7).sample), cut);
    // A loop that finds no voice at all waits from the start, under a new id.
    const int32_t waiting = Plain(m, "tone.wav", 1, 100, 0, true);
    EXPECT_EQ(waiting, urgent + 2);  // the restart's load took an id too
    EXPECT_NE(m.FindLoopingSound(waiting), nullptr);
    EXPECT_EQ(m.SetSoundVolumePan(waiting, 50, 10), 1);
    EXPECT_EQ(m.StopSound(waiting), -1);
    EXPECT_EQ(m.FindLoopingSound(waiting), nullptr);
}

TEST(SoundManager, StopAllReachAndSilentOneShots) {
    ManagerRig rig;
    rig.AddPack("reach.res", TonePack());
    CSoundManager& m = rig.manager;
    m.SetListener(CVector(0, 0, 0), CVector(1, 0, 0));
    EXPECT_EQ(Plain(m, "tone.wav"), 0);
    EXPECT_EQ(Plain(m, "tone.wav"), 1);
    m.StopAll(false);
    EXPECT_EQ(Plain(m, "tone.wav"), 0);
    // Beyond the far distance a one-shot is not started...
    EXPECT_EQ(m.PlaySound3D("tone.wav", 1, CVector(30, 0, 0), 5, 20, false, false), -1);
    // ...a loop plays silent, keeping the pan it had.
    const int32_t loop = m.PlaySound3D("tone.wav", 1, CVector(0, -10, 0), 5, 20, true, false);
    ASSERT_GE(loop, 0);
    EXPECT_EQ(m.GetVoice(loop)->pan, 100);
    EXPECT_EQ(m.MoveSound(loop, CVector(40, 0, 0), 5, 20), 1);
    EXPECT_EQ(m.GetVoice(loop)->volume, 0);
    EXPECT_EQ(m.GetVoice(loop)->pan, 100);
    // A plain one-shot of volume 0 is not started either.
    int active = 0;
    for (int32_t i = 0; i < m.GetVoiceCount(); ++i) active += m.Voice(i).active;
    EXPECT_EQ(Plain(m, "tone.wav", 1, 0), -1);
    int after = 0;
    for (int32_t i = 0; i < m.GetVoiceCount(); ++i) after += m.Voice(i).active;
    EXPECT_EQ(after, active);
}

TEST(SoundManager, EndedVoicesAreLetGo) {
    ManagerRig rig;
    rig.AddPack("end.res", TonePack());
    CSoundManager& m = rig.manager;
    const int32_t id = Plain(m, "short.wav");
    ASSERT_GE(id, 0);
    EXPECT_TRUE(m.IsAlive(id));
    rig.device.Pump(44100 / 10);
    EXPECT_TRUE(m.Voice(0).done);
    m.Update();
    EXPECT_FALSE(m.Voice(0).active);
    EXPECT_FALSE(m.IsAlive(id));
    EXPECT_EQ(m.FindCached("short.wav")->users, 0);
}

TEST(SoundManager, TheCacheDropsUnusedImagesWhenFullOrIdle) {
    ManagerRig rig;
    CSoundManager& m = rig.manager;
    const size_t big = 3000000;
    rig.AddPack("cache.res", {{"a.wav", Silence(big)},
                              {"b.wav", Silence(big)},
                              {"c.wav", Silence(big)}});
    // a unused, b in use: c needs room, a goes, b stays.
    m.StopSound(Plain(m, "a.wav", 1, 100, 0, true));
    Plain(m, "b.wav", 1, 100, 0, true);
    Plain(m, "c.wav", 1, 100, 0, true);
    EXPECT_EQ(m.FindCached("a.wav"), nullptr);
    EXPECT_NE(m.FindCached("b.wav"), nullptr);
    EXPECT_NE(m.FindCached("c.wav"), nullptr);
    // Everything in use: nothing goes, the cache grows past its limit.
    Plain(m, "a.wav", 1, 100, 0, true);
    EXPECT_NE(m.FindCached("b.wav"), nullptr);
    EXPECT_GT(m.GetCacheTotal(), CSoundManager::kDefaultCacheLimit);
}

TEST(SoundManager, AnIdleImageGoesAtTheNextLoad) {
    ManagerRig rig;
    CSoundManager& m = rig.manager;
    rig.AddPack("idle.res", {{"d.wav", Silence(1000)}, {"e.wav", Silence(1000)}, {"f.wav", Silence(1000)}});
    m.StopSound(Plain(m, "d.wav", 1, 100, 0, true));
    rig.clock.Advance(30000);
    m.StopSound(Plain(m, "e.wav", 1, 100, 0, true));
    rig.clock.Advance(30000);
    // d has idled 60,000 ms, e 30,000 ms: d goes, the walk stops at e.
    m.StopSound(Plain(m, "f.wav", 1, 100, 0, true));
    EXPECT_EQ(m.FindCached("d.wav"), nullptr);
    EXPECT_NE(m.FindCached("e.wav"), nullptr);
    EXPECT_EQ(m.GetCacheTotal(), 2 * m.FindCached("e.wav")->size);
}

TEST(SoundManager, MissingDamagedAndOverlongSamplesGiveSilence) {
    ManagerRig rig;
    rig.AddPack("faults.res", TonePack());
    CSoundManager& m = rig.manager;
    EXPECT_EQ(Plain(m, "nowhere.wav"), -1);
    EXPECT_EQ(Plain(m, "bad.wav"), -1);
    EXPECT_EQ(m.FindCached("bad.wav"), nullptr);
    EXPECT_EQ(Plain(m, std::string(300, 'x')), -1);
    EXPECT_EQ(Plain(m, ""), -1);
    EXPECT_EQ(Rms(rig.device.Pump(1000), 0), 0.0);
    EXPECT_EQ(m.AddSoundPack((testing_support::TestTempDir() / "absent.res").string()), 0);
}

TEST(SoundManager, SpeechComesDecodedFromMp3) {
    ManagerRig rig;
    rig.AddPack("speech.res", {{"line.mp3", SineMp3(1000, 0.5, 22050)}, {"junk.mp3", std::vector<uint8_t>(500, 7)}});
    CSoundManager& m = rig.manager;
    const int32_t id = m.PlaySound("line.mp3", 1, 100, 0, false, false, true, true);
    ASSERT_GE(id, 0);
    EXPECT_GT(Rms(rig.device.Pump(11025), 0), 1000.0);
    // The decoded image is cached as a WAV image.
    SWavInfo info;
    const auto* entry = m.FindCached("line.mp3");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(ReadWavInfo(entry->image.data(), entry->image.size(), info));
    EXPECT_EQ(m.PlaySound("junk.mp3", 1, 100, 0, false, false, true, true), -1);
}

TEST(SoundManager, PauseAndResumeHoldTheVoices) {
    ManagerRig rig;
    rig.AddPack("pause.res", TonePack());
    CSoundManager& m = rig.manager;
    Plain(m, "tone.wav", 1, 100, 0, true);
    m.PauseAll();
    EXPECT_EQ(Rms(rig.device.Pump(1000), 0), 0.0);
    m.ResumeAll();
    EXPECT_GT(Rms(rig.device.Pump(1000), 0), 1000.0);
}

TEST(SoundManager, NotRunningAnswersEmpty) {
    platform::NullAudioDevice device;
    CSoundManager m;
    EXPECT_EQ(m.Init(nullptr, false, -1, 44100), 0);  // no device given
    m.SetOutputDevice(&device);
    EXPECT_FALSE(m.IsRunning());
    EXPECT_EQ(m.AddSoundPack("nowhere.res"), 1);
    EXPECT_EQ(Plain(m, "tone.wav", 1, 100, 0, true), -1);
    EXPECT_EQ(m.PlaySound3D("tone.wav", 1, CVector(), 1, 2, true, false), -1);
    EXPECT_EQ(m.StopSound(0), -1);
    EXPECT_EQ(m.SetSoundVolumePan(0, 1, 1), 0);
    EXPECT_EQ(m.MoveSound(0, CVector(), 1, 2), 0);
    EXPECT_EQ(m.GetVoice(0), nullptr);
    EXPECT_EQ(m.FindLoopingSound(0), nullptr);
    EXPECT_EQ(m.SetSFXVolume(50), 0);
    EXPECT_EQ(m.GetSFXVolume(), 100);
    EXPECT_EQ(m.PlaySequence({"a.wav"}, 1, CVector(), 1, 2, false, 1, nullptr), -1);
    EXPECT_EQ(m.StartAmbientSet({"a.wav"}, CVector(), 1, 2, 0, 0), -1);
    m.Update();
    m.StopAll(true);
    // Started, it opens the device; destroyed, it closes it again.
    EXPECT_EQ(m.Init(nullptr, false, -1, 96000), 1);
    EXPECT_EQ(device.GetRate(), 44100);
    m.Destroy();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(m.IsRunning());
}
