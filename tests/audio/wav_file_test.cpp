// The WAV reader: formats it describes and the damaged images it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/wav_file.h"
#include "audio_fixtures.h"

namespace {

void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(std::vector<uint8_t>& image, size_t at, uint16_t v) {
    image[at] = static_cast<uint8_t>(v);
    image[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A PCM image of 100 frames (header 44 bytes: "fmt " at 12, its fields from
// 20, "data" at 36).
std::vector<uint8_t> Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> data(100u * channels * bits / 8, 0x40);
    return BuildWavImage(kWavPcm, channels, rate, bits, data.data(), data.size());
}

} // namespace

TEST(WavFile, DescribesPcmImages) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
    } cases[] = {{1, 22050, 16}, {2, 44100, 16}, {1, 11025, 8}, {2, 8000, 8}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = Pcm(c.channels, c.rate, c.bits);
        SWavInfo info;
        std::string error;
        ASSERT_TRUE(ReadWavInfo(image.data(), image.size(), info, &error)) << error;
        EXPECT_EQ(info.formatTag, kWavPcm);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.bits, c.bits);
        EXPECT_EQ(info.dataOffset, 44u);
        EXPECT_EQ(info.dataSize, 100u * c.channels * c.bits / 8);
        EXPECT_TRUE(IsPlayablePcm(info));
        EXPECT_FLOAT_EQ(WavDuration(info), 100.0f / static_cast<float>(c.rate));
    }
}

TEST(WavFile, TellsTheLengthOfCompressedData) {
    const std::vector<uint8_t> payload(333, 0xFF);
    // ADPCM: frames from the "fact" chunk.
    std::vector<uint8_t> adpcm = BuildWavImage(kWavImaAdpcm, 1, 22050, 4, payload.data(), payload.size(), 44100);
    SWavInfo info;
    ASSERT_TRUE(ReadWavInfo(adpcm.data(), adpcm.size(), info));
    EXPECT_EQ(info.sampleCount, 44100u);
    EXPECT_FLOAT_EQ(WavDuration(info), 2.0f);
    EXPECT_FALSE(IsPlayablePcm(info));
    // MPEG data without bits per sample has no length by the data rule.
    std::vector<uint8_t> mpeg = BuildWavImage(kWavMpegLayer3, 2, 44100, 0, payload.data(), payload.size(), 1152);
    ASSERT_TRUE(ReadWavInfo(mpeg.data(), mpeg.size(), info));
    EXPECT_EQ(info.formatTag, kWavMpegLayer3);
    EXPECT_EQ(info.dataSize, 333u);
    EXPECT_EQ(WavDuration(info), 0.0f);
}

TEST(WavFile, RefusesDamagedImages) {
    const std::vector<uint8_t> good = Pcm(1, 22050, 16);
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(12); }},
        {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'X'; }},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }},
        {"data past the end", [](std::vector<uint8_t>& b) { PutU32(b, 40, 0xFFFFFFF0u); }},
        {"format chunk past the end", [](std::vector<uint8_t>& b) { PutU32(b, 16, 0x7FFFFFFFu); }},
        {"short format chunk", [](std::vector<uint8_t>& b) { PutU32(b, 16, 8); }},
        {"three channels", [](std::vector<uint8_t>& b) { PutU16(b, 22, 3); }},
        {"no channels", [](std::vector<uint8_t>& b) { PutU16(b, 22, 0); }},
        {"rate too low", [](std::vector<uint8_t>& b) { PutU32(b, 24, 500); }},
        {"rate too high", [](std::vector<uint8_t>& b) { PutU32(b, 24, 1000000); }},
        {"24-bit PCM", [](std::vector<uint8_t>& b) { PutU16(b, 34, 24); }},
        {"float samples", [](std::vector<uint8_t>& b) { PutU16(b, 20, 3); }},
        {"no data chunk", [](std::vector<uint8_t>& b) { std::memcpy(&b[36], "junk", 4); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        c.damage(image);
        SWavInfo info;
        std::string error;
        EXPECT_FALSE(ReadWavInfo(image.data(), image.size(), info, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}
