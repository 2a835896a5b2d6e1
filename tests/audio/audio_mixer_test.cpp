// The mixer on the null device: pan and volume levels, resampling, MP3 data,
// loops and their end, pause, byte positions, the streamed channel and the
// reverb's echo.
#include <gtest/gtest.h>

#include "audio/audio_mixer.h"
#include "audio_fixtures.h"

using namespace audio_test;

namespace {

// Most tests build a sound image in memory, give it to a sample of the mixer and pull output with
// Pump. Sound time passes only as frames are pumped, so positions, loop ends and echo times can be
// stated exactly in frames at this rate. The output is interleaved stereo, which Rms and
// CountCrossings read one channel at a time. Silence is checked as exactly zero, while levels and
// pitch are given a tolerance.
constexpr int32_t kRate = 44100;

// The device holds the mixer's address and is declared after it, so it is destroyed first and the
// mixer outlives it.
struct MixerRig {
    CAudioMixer mixer{kRate};
    platform::NullAudioDevice device;
    MixerRig() {
        std::string error;
        device.Open(kRate, -1, &mixer, error);
    }
    // A sample holding the image, started at the volume and pan.
    int32_t Play(const std::vector<uint8_t>& image, int32_t volume = 127, int32_t pan = 64,
                 const std::string& name = "tone.wav") {
        const int32_t s = mixer.AllocateSample();
        // An EXPECT and not an ASSERT, because a function that returns a value cannot hold an
        // ASSERT.
        EXPECT_TRUE(mixer.SetNamedSampleFile(s, name, image.data(), image.size()));
        mixer.SetVolume(s, volume);
        mixer.SetPan(s, pan);
        mixer.StartSample(s);
        return s;
    }
};

// Zero crossings of the left channel, counting rising and falling ones.
int CountCrossings(const std::vector<int16_t>& stereo, size_t from) {
    int n = 0;
    // Each left value is compared with the one a frame earlier, so the scan starts at the second
    // frame. Zero counts as positive: 5, 0, -5 is one crossing, not two.
    for (size_t i = from * 2 + 2; i < stereo.size(); i += 2)
        if ((stereo[i - 2] < 0) != (stereo[i] < 0)) ++n;
    return n;
}

void OnEnd(void* user, int32_t) { ++*static_cast<int*>(user); }

} // namespace

TEST(AudioMixer, PanMovesTheToneBetweenTheChannels) {
    const std::vector<uint8_t> tone = SineWav(1000, 0.5, kRate);
    struct Case {
        int32_t pan;
        bool left, right;
    } cases[] = {{0, true, false}, {127, false, true}, {64, true, true}};
    for (const Case& c : cases) {
        // A new rig for each case, so no tone from the case before is mixed in.
        MixerRig rig;
        rig.Play(tone, 127, c.pan);
        const std::vector<int16_t> out = rig.device.Pump(4410);
        EXPECT_EQ(Rms(out, 0) > 1000.0, c.left) << "pan " << c.pan;
        EXPECT_EQ(Rms(out, 1) > 1000.0, c.right) << "pan " << c.pan;
        if (!c.right) {
            EXPECT_EQ(Rms(out, 1), 0.0) << "pan " << c.pan;
        }
        if (!c.left) {
            EXPECT_EQ(Rms(out, 0), 0.0) << "pan " << c.pan;
        }
    }
}

TEST(AudioMixer, ToneLevelsFollowTheVolumeForWavAndMp3) {
    const double amplitude = 0.5;
    // The root mean square of a sine is its peak over the root of two, here about 11585. Both
    // channels are held to it at pan 64, so the centre position must not lower either side.
    const double expected = amplitude * 32767.0 / std::sqrt(2.0);
    const std::vector<uint8_t> wav = SineWav(1000, 1.0, kRate, 1, 16, amplitude);
    const std::vector<uint8_t> mp3 = SineMp3(1000, 1.0, kRate, 1, amplitude);
    ASSERT_FALSE(mp3.empty());
    struct Case {
        const std::vector<uint8_t>* image;
        const char* name;
        int32_t volume;
        double decibels;
    } cases[] = {{&wav, "tone.wav", 127, 0.0}, {&wav, "tone.wav", 64, -6.0},
                 {&mp3, "tone.mp3", 127, 0.0}, {&mp3, "tone.mp3", 64, -6.0}};
    for (const Case& c : cases) {
        MixerRig rig;
        rig.Play(*c.image, c.volume, 64, c.name);
        // The middle of the tone: the encoder's delay lies before it.
        const std::vector<int16_t> out = rig.device.Pump(kRate * 8 / 10);
        // The pump gives 35280 frames and the measurement skips the first 4410. The tone is 44100
        // frames long, so no silence after its end lowers the mean. Volume 64 of 127 is a ratio of
        // 0.504, or -5.95 dB.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR(Decibels(Rms(out, channel, kRate / 10) / expected), c.decibels, 0.5)
                << c.name << " at volume " << c.volume;
    }
}

TEST(AudioMixer, ResamplingKeepsThePitch) {
    // 1 kHz at 22,050 Hz played at 44,100 Hz: 2000 crossings a second.
    for (int32_t bits : {16, 8}) {
        MixerRig rig;
        const std::vector<uint8_t> tone = SineWav(1000, 1.0, 22050, 2, bits);
        rig.Play(tone);
        const std::vector<int16_t> out = rig.device.Pump(kRate / 2);
        // Half a second of output should hold 1000 crossings. Source frames copied one for one
        // would run at double speed and give about 2000.
        EXPECT_NEAR(CountCrossings(out, 0), 1000, 10) << bits << " bits";
    }
}

TEST(AudioMixer, LoopsPlayTheirCountAndReportTheEnd) {
    MixerRig rig;
    const std::vector<uint8_t> tone = SineWav(500, 0.1, kRate);
    int ends = 0;
    const int32_t twice = rig.mixer.AllocateSample();
    rig.mixer.SetSampleFile(twice, tone.data(), tone.size());
    rig.mixer.SetLoopCount(twice, 2);
    rig.mixer.RegisterEndCallback(twice, OnEnd, &ends);
    rig.mixer.StartSample(twice);
    const int32_t endless = rig.mixer.AllocateSample();
    rig.mixer.SetSampleFile(endless, tone.data(), tone.size());
    // A count of 0 loops without end, unlike the count of 2 above.
    rig.mixer.SetLoopCount(endless, 0);
    rig.mixer.StartSample(endless);
    // One pass is 4410 frames. After 4510 the sample is in its second pass; the next pump brings
    // the total to 8920, just past the end at 8820.
    rig.device.Pump(kRate / 10 + 100);
    EXPECT_EQ(rig.mixer.GetStatus(twice), CAudioMixer::Status::kPlaying);
    EXPECT_EQ(ends, 0);
    rig.device.Pump(kRate / 10);
    EXPECT_EQ(rig.mixer.GetStatus(twice), CAudioMixer::Status::kDone);
    EXPECT_EQ(ends, 1);
    // A further second shows that the callback is not called again for a sample that has ended.
    rig.device.Pump(kRate);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rig.mixer.GetStatus(endless), CAudioMixer::Status::kPlaying);
}

TEST(AudioMixer, PauseHoldsThePositionAndPositionsCanBeSet) {
    MixerRig rig;
    const std::vector<uint8_t> tone = SineWav(500, 1.0, kRate);  // 2 bytes a frame
    const int32_t s = rig.Play(tone);
    rig.device.Pump(1000);
    EXPECT_EQ(rig.mixer.GetSamplePosition(s), 2000u);
    rig.mixer.StopSample(s);
    const std::vector<int16_t> paused = rig.device.Pump(1000);
    EXPECT_EQ(Rms(paused, 0), 0.0);
    EXPECT_EQ(rig.mixer.GetSamplePosition(s), 2000u);
    rig.mixer.ResumeSample(s);
    rig.device.Pump(500);
    EXPECT_EQ(rig.mixer.GetSamplePosition(s), 3000u);
    rig.mixer.SetSamplePosition(s, 80001);  // whole frames only
    EXPECT_EQ(rig.mixer.GetSamplePosition(s), 80000u);
    // The position is frame 40000 of 44100, so the silence that follows comes from EndSample and
    // not from the tone running out.
    rig.mixer.EndSample(s);
    EXPECT_EQ(Rms(rig.device.Pump(1000), 0), 0.0);
}

TEST(AudioMixer, ImagesItCannotPlayLeaveTheSampleSilent) {
    MixerRig rig;
    const std::vector<uint8_t> junk(400, 0x5A);
    const int32_t s = rig.mixer.AllocateSample();
    EXPECT_FALSE(rig.mixer.SetSampleFile(s, junk.data(), junk.size()));
    EXPECT_FALSE(rig.mixer.SetNamedSampleFile(s, "junk.mp3", junk.data(), junk.size()));
    rig.mixer.StartSample(s);
    // Starting a sample whose image was refused leaves it done at once, so a caller waiting for
    // its end does not hang.
    EXPECT_EQ(rig.mixer.GetStatus(s), CAudioMixer::Status::kDone);
    EXPECT_EQ(Rms(rig.device.Pump(2000), 0), 0.0);
}

TEST(AudioMixer, TheStreamedChannelPlaysItsBuffersInTurn) {
    MixerRig rig;
    const int32_t s = rig.mixer.AllocateSample();
    rig.mixer.SetSampleType(s, CAudioMixer::kType16Bit | CAudioMixer::kTypeStereo, CAudioMixer::kFlagSigned);
    rig.mixer.SetPlaybackRate(s, kRate);
    const uint32_t bytes = 2 * rig.mixer.MinimumBufferSize(kRate, 3);
    ASSERT_EQ(bytes % 4, 0u);
    const std::vector<int16_t> tone = Sine(1000, static_cast<double>(bytes / 4) / kRate, kRate, 2);
    // The answer is the index of the buffer that may be filled next, or -1 while both are waiting
    // to be played.
    EXPECT_EQ(rig.mixer.SampleBufferReady(s), 0);
    rig.mixer.LoadSampleBuffer(s, 0, tone.data(), bytes);
    EXPECT_EQ(rig.mixer.SampleBufferReady(s), 1);
    rig.mixer.LoadSampleBuffer(s, 1, tone.data(), bytes);
    EXPECT_EQ(rig.mixer.SampleBufferReady(s), -1);
    // StartSample is not called in this test: loading a buffer is what sets the channel playing.
    EXPECT_EQ(rig.mixer.GetStatus(s), CAudioMixer::Status::kPlaying);
    // One buffer played: its half is free again.
    const std::vector<int16_t> first = rig.device.Pump(bytes / 4);
    EXPECT_GT(Rms(first, 0), 1000.0);
    EXPECT_EQ(rig.mixer.SampleBufferReady(s), 0);
    // Nothing loaded after the second: silence, still playing.
    rig.device.Pump(bytes / 4);
    EXPECT_EQ(Rms(rig.device.Pump(1000), 0), 0.0);
    EXPECT_EQ(rig.mixer.GetStatus(s), CAudioMixer::Status::kPlaying);
    // After running dry the channel needs only a new buffer to sound again.
    rig.mixer.LoadSampleBuffer(s, 0, tone.data(), bytes);
    EXPECT_GT(Rms(rig.device.Pump(1000), 0), 1000.0);
}

TEST(AudioMixer, ReverbEchoesAfterTheReflectTime) {
    MixerRig rig;
    // A 10 ms click, then silence; the echo comes 100 ms later.
    const std::vector<uint8_t> click = SineWav(1000, 0.01, kRate);
    const int32_t s = rig.mixer.AllocateSample();
    rig.mixer.SetSampleFile(s, click.data(), click.size());
    rig.mixer.SetReverb(s, 0.5f, 1.0f, 3.0f);
    rig.mixer.StartSample(s);
    const std::vector<int16_t> out = rig.device.Pump(kRate / 4);
    auto window = [&out](double from, double to) {
        // Seconds become whole frames before the doubling, so the part begins on a left value: 0.1
        // s is frame 4410, index 8820.
        std::vector<int16_t> part(out.begin() + static_cast<long>(from * kRate) * 2,
                                  out.begin() + static_cast<long>(to * kRate) * 2);
        return Rms(part, 0);
    };
    // The window opens 10 ms after the click ends and closes 5 ms before the echo, so it must be
    // exactly silent.
    EXPECT_EQ(window(0.02, 0.095), 0.0);
    EXPECT_GT(window(0.1, 0.11), 500.0);
    // Quieter each time round.
    EXPECT_GT(window(0.2, 0.21), 100.0);
    EXPECT_LT(window(0.2, 0.21), window(0.1, 0.11));
}
