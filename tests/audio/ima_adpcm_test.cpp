// IMA ADPCM decoding: blocks worked by hand, an independent encoder's output
// decoded back, the formats refused, and the mixer playing such a sample.
#include "audio/ima_adpcm.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_mixer.h"
#include "audio/wav_file.h"
#include "audio_fixtures.h"

using namespace audio_test;

namespace {

constexpr int32_t kAdpcmRate = 44100;

// An ADPCM WAV image around hand-made blocks (the fact count when given).
std::vector<uint8_t> AdpcmImage(const std::vector<uint8_t>& blocks, uint16_t channels, uint16_t blockAlign,
                                uint32_t frames = 0) {
    std::vector<uint8_t> image =
        BuildWavImage(kWavImaAdpcm, channels, 22050, 4, blocks.data(), blocks.size(), frames);
    image[32] = static_cast<uint8_t>(blockAlign);  // block alignment in the format chunk
    image[33] = static_cast<uint8_t>(blockAlign >> 8);
    return image;
}

std::vector<int16_t> PcmOf(const std::vector<uint8_t>& wav, SWavInfo& info) {
    EXPECT_TRUE(ReadWavInfo(wav.data(), wav.size(), info));
    std::vector<int16_t> out(info.dataSize / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(wav[info.dataOffset + 2 * i] | wav[info.dataOffset + 2 * i + 1] << 8);
    return out;
}

} // namespace

TEST(ImaAdpcm, FramesPerBlock) {
    struct Case {
        uint32_t blockAlign, channels, frames;
    } cases[] = {{256, 1, 505}, {512, 1, 1017}, {1024, 2, 1017}, {2048, 2, 2041}, {4, 1, 1},
                 {8, 2, 1},     {15, 2, 1},     {3, 1, 0},       {7, 2, 0},       {512, 3, 0}, {512, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ImaAdpcmFramesPerBlock(c.blockAlign, c.channels), c.frames) << c.blockAlign << "/" << c.channels;
}

TEST(ImaAdpcm, BlocksWorkedByHandDecode) {
    struct Case {
        const char* what;
        uint16_t channels;
        uint16_t blockAlign;
        std::vector<uint8_t> blocks;
        uint32_t frames;  // fact count, 0 for none
        std::vector<int16_t> samples;
    } cases[] = {
        // Header 0 at index 0 (step 7); codes 7, F, 0, 8 low nibble first:
        // +11 (index 8, step 16), -30 (index 16, step 34), +4, -3.
        {"mono", 1, 6, {0x00, 0x00, 0x00, 0x00, 0xF7, 0x80}, 0, {0, 11, -19, -15, -18}},
        // Left 100 at index 0 with codes 7 7 0 0 0 0 0 0; right -100 at index
        // 10 (step 19) with codes 8 0 1 2 3 4 5 6; four bytes of each in turn.
        {"stereo",
         2,
         16,
         {0x64, 0x00, 0x00, 0x00, 0x9C, 0xFF, 0x0A, 0x00, 0x77, 0x00, 0x00, 0x00, 0x08, 0x21, 0x43, 0x65},
         0,
         {100, -100, 111, -102, 141, -100, 145, -94, 148, -86, 151, -76, 154, -63, 156, -45, 158, -12}},
        // The largest step from near full scale is held at full scale; an
        // index past the table is held to its end.
        {"clamped", 1, 5, {0xBC, 0x7F, 0xFF, 0x00, 0x77}, 0, {32700, 32767, 32767}},
        // A second block cut after one code byte gives its header and two frames.
        {"cut last block", 1, 6, {0x00, 0x00, 0x00, 0x00, 0xF7, 0x80, 0x0A, 0x00, 0x00, 0x00, 0x07}, 0,
         {0, 11, -19, -15, -18, 10, 21, 23}},
        // The fact count ends the sound inside a block.
        {"fact count", 1, 6, {0x00, 0x00, 0x00, 0x00, 0xF7, 0x80}, 3, {0, 11, -19}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = AdpcmImage(c.blocks, c.channels, c.blockAlign, c.frames);
        std::vector<uint8_t> wav;
        std::string error;
        ASSERT_TRUE(DecodeImaAdpcmToWav(image.data(), image.size(), 1 << 20, wav, &error)) << c.what << ": " << error;
        SWavInfo info;
        EXPECT_EQ(PcmOf(wav, info), c.samples) << c.what;
        EXPECT_EQ(info.formatTag, kWavPcm) << c.what;
        EXPECT_EQ(info.channels, c.channels) << c.what;
        EXPECT_EQ(info.bits, 16) << c.what;
        EXPECT_EQ(info.rate, 22050u) << c.what;
    }
}

TEST(ImaAdpcm, AnIndependentEncodingDecodesCloseToTheOriginal) {
    struct Case {
        int32_t channels;
        int32_t blockAlign;
        double seconds;
    } cases[] = {{1, 256, 0.5}, {1, 1024, 0.3}, {2, 512, 0.5}, {2, 2048, 0.25}};
    for (const Case& c : cases) {
        // A tone with a second one on top, so the steps must follow changes.
        std::vector<int16_t> original = Sine(440, c.seconds, kAdpcmRate, c.channels, 0.4);
        const std::vector<int16_t> upper = Sine(3000, c.seconds, kAdpcmRate, c.channels, 0.2);
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<int16_t>(original[i] + upper[i]);
        const std::vector<uint8_t> adpcm = soundwriter::ImaAdpcmWav(original, kAdpcmRate, c.channels, c.blockAlign);
        ASSERT_FALSE(adpcm.empty());
        SWavInfo header;
        ASSERT_TRUE(ReadWavInfo(adpcm.data(), adpcm.size(), header));
        EXPECT_EQ(header.formatTag, kWavImaAdpcm);
        EXPECT_EQ(header.blockAlign, c.blockAlign);
        EXPECT_EQ(header.sampleCount, original.size() / static_cast<size_t>(c.channels));

        std::vector<uint8_t> wav;
        ASSERT_TRUE(DecodeImaAdpcmToWav(adpcm.data(), adpcm.size(), 64u << 20, wav));
        SWavInfo info;
        const std::vector<int16_t> decoded = PcmOf(wav, info);
        ASSERT_EQ(decoded.size(), original.size()) << c.channels << "/" << c.blockAlign;
        EXPECT_EQ(info.channels, c.channels);
        double error = 0.0, signal = 0.0;
        for (size_t i = 0; i < original.size(); ++i) {
            const double d = static_cast<double>(decoded[i]) - original[i];
            error += d * d;
            signal += static_cast<double>(original[i]) * original[i];
        }
        // Four bits a sample keep the error some 30 dB below the signal.
        EXPECT_LT(Decibels(std::sqrt(error / signal)), -25.0) << c.channels << "/" << c.blockAlign;
    }
}

TEST(ImaAdpcm, RefusesWhatItCannotDecode) {
    const std::vector<uint8_t> block = {0x00, 0x00, 0x00, 0x00, 0xF7, 0x80};
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        size_t maxBytes;
    } cases[] = {
        {"not a WAV image", std::vector<uint8_t>(64, 0x41), 1 << 20},
        {"PCM data", SineWav(440, 0.01, kAdpcmRate), 1 << 20},
        {"three bits", BuildWavImage(kWavImaAdpcm, 1, 22050, 3, block.data(), block.size()), 1 << 20},
        {"a block smaller than its header", AdpcmImage(block, 1, 3), 1 << 20},
        {"a stereo block smaller than its headers", AdpcmImage(block, 2, 6), 1 << 20},
        {"more than the limit", AdpcmImage(block, 1, 6), 8},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> wav(3, 0);
        std::string error;
        EXPECT_FALSE(DecodeImaAdpcmToWav(c.image.data(), c.image.size(), c.maxBytes, wav, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(wav.empty()) << c.what;
    }
}

TEST(ImaAdpcm, TheMixerPlaysItAtTheToneLevel) {
    const double amplitude = 0.5;
    const double expected = amplitude * 32767.0 / std::sqrt(2.0);
    for (int32_t channels : {1, 2}) {
        CAudioMixer mixer(kAdpcmRate);
        platform::NullAudioDevice device;
        std::string error;
        ASSERT_TRUE(device.Open(kAdpcmRate, -1, &mixer, error)) << error;
        const std::vector<uint8_t> image =
            soundwriter::ImaAdpcmWav(Sine(1000, 1.0, kAdpcmRate, channels, amplitude), kAdpcmRate, channels, 1024);
        const int32_t s = mixer.AllocateSample();
        ASSERT_TRUE(mixer.SetNamedSampleFile(s, "tone.wav", image.data(), image.size()));
        mixer.SetVolume(s, 127);
        mixer.SetPan(s, 64);
        mixer.StartSample(s);
        const std::vector<int16_t> out = device.Pump(kAdpcmRate * 8 / 10);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR(Decibels(Rms(out, channel, kAdpcmRate / 10) / expected), 0.0, 0.5) << channels << " channels";
        // It ends after its second, as its frame count says.
        device.Pump(kAdpcmRate * 3 / 10);
        EXPECT_EQ(mixer.GetStatus(s), CAudioMixer::Status::kDone);
    }
}
