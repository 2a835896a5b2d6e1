// The WAV reader: formats it describes and the damaged images it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio_mixer.h"
#include "audio/wav_file.h"
#include "audio_fixtures.h"
#include "core/errors.h"

namespace {

// Checks the WAV reader on images built in memory: good ones must be described exactly, and broken
// headers refused with an error text. Data shorter than its header claims is cut to whole frames
// and marked truncated. Most cases take a valid 44-byte-header image and overwrite or cut a few
// bytes at fixed offsets; the extensible header is written out field by field. The last tests hand
// images to the mixer too, to show that what the reader accepts can be loaded and played. Numbers
// are stored low byte first, as RIFF wants them.
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Overwrites in place, so the image must already reach past at + 1.
void PutU16(std::vector<uint8_t>& image, size_t at, uint16_t v) {
    image[at] = static_cast<uint8_t>(v);
    image[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A PCM image of 100 frames (header 44 bytes: "fmt " at 12, its fields from
// 20, "data" at 36).
std::vector<uint8_t> Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    // One hundred frames whatever the format: 200 bytes for 16-bit mono, 400 for 16-bit stereo,
    // 100 for 8-bit mono.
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
        // 12 bytes of RIFF header, 8 + 16 for the format chunk and 8 for the data chunk's header.
        EXPECT_EQ(info.dataOffset, 44u);
        EXPECT_EQ(info.dataSize, 100u * c.channels * c.bits / 8);
        EXPECT_TRUE(IsPlayablePcm(info));
        // The length depends on the rate alone, since channels and sample width cancel out: 100
        // frames at 8000 Hz are 0.0125 s.
        EXPECT_FLOAT_EQ(WavDuration(info), 100.0f / static_cast<float>(c.rate));
    }
}

TEST(WavFile, TellsTheLengthOfCompressedData) {
    const std::vector<uint8_t> payload(333, 0xFF);
    // ADPCM: frames from the "fact" chunk.
    std::vector<uint8_t> adpcm = BuildWavImage(kWavImaAdpcm, 1, 22050, 4, payload.data(), payload.size(), 44100);
    SWavInfo info;
    ASSERT_TRUE(ReadWavInfo(adpcm.data(), adpcm.size(), info));
    // 44100 frames at 22050 Hz make the 2 s below. The 333 payload bytes at 4 bits a sample would
    // give only 666 frames, so the count must come from the chunk.
    EXPECT_EQ(info.sampleCount, 44100u);
    EXPECT_FLOAT_EQ(WavDuration(info), 2.0f);
    EXPECT_FALSE(IsPlayablePcm(info));
    // MPEG data without bits per sample has no length by the data rule.
    std::vector<uint8_t> mpeg = BuildWavImage(kWavMpegLayer3, 2, 44100, 0, payload.data(), payload.size(), 1152);
    ASSERT_TRUE(ReadWavInfo(mpeg.data(), mpeg.size(), info));
    EXPECT_EQ(info.formatTag, kWavMpegLayer3);
    // The odd size is reported as written, without the pad byte RIFF puts after odd chunks.
    EXPECT_EQ(info.dataSize, 333u);
    // The count of 1152 given above is not used for this format; zero bits per sample leave
    // nothing to divide by.
    EXPECT_EQ(WavDuration(info), 0.0f);
}

TEST(WavFile, RefusesDamagedImages) {
    const std::vector<uint8_t> good = Pcm(1, 22050, 16);
    // Each row breaks one thing, so a refusal can be traced to it. Offsets in the good image: 16
    // format chunk size, 20 format tag, 22 channels, 24 rate, 34 bits, 36 data tag, 40 data size.
    // Cutting to 40 bytes keeps the data tag but loses its size.
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(12); }},
        {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'X'; }},
        {"cut inside the data chunk's header", [](std::vector<uint8_t>& b) { b.resize(40); }},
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
        // A fresh copy for each case, so that damage does not add up.
        std::vector<uint8_t> image = good;
        c.damage(image);
        SWavInfo info;
        std::string error;
        EXPECT_FALSE(ReadWavInfo(image.data(), image.size(), info, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Files whose sizes claim more than they hold play the whole frames present.
TEST(WavFile, ReadsSloppySizesAsFarAsTheFileGoes) {
    // The undamaged mono image has 244 bytes, 200 of them data, and a RIFF size of 236. A data
    // size of 0xFFFFFFF0 added to offset 44 wraps to 28 in 32 bits, which looks well inside the
    // file, so the reader must not be fooled by that sum. Cuts round down to whole frames: 200 -
    // 11 = 189 gives 188 with 2-byte frames, and 400 - 3 = 397 gives 396 with 4-byte frames.
    struct Case {
        const char* what;
        uint16_t channels;
        void (*damage)(std::vector<uint8_t>&);
        uint32_t dataSize;
        bool truncated;
    } cases[] = {
        {"RIFF size past the end", 1, [](std::vector<uint8_t>& b) { PutU32(b, 4, 0xFFFFFFF0u); }, 200, false},
        {"RIFF size counting a missing pad byte", 1, [](std::vector<uint8_t>& b) { PutU32(b, 4, 237); }, 200, false},
        {"data size past the end", 1, [](std::vector<uint8_t>& b) { PutU32(b, 40, 0xFFFFFFF0u); }, 200, true},
        {"both sizes left unwritten as the largest", 1,
         [](std::vector<uint8_t>& b) {
             PutU32(b, 4, 0xFFFFFFFFu);
             PutU32(b, 40, 0xFFFFFFFFu);
         },
         200, true},
        {"cut inside a mono frame", 1, [](std::vector<uint8_t>& b) { b.erase(b.end() - 11, b.end()); }, 188, true},
        {"cut inside a stereo frame", 2, [](std::vector<uint8_t>& b) { b.erase(b.end() - 3, b.end()); }, 396, true},
        {"cut right after the data header", 1, [](std::vector<uint8_t>& b) { b.resize(44); }, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = Pcm(c.channels, 22050, 16);
        c.damage(image);
        SWavInfo info;
        std::string error;
        ASSERT_TRUE(ReadWavInfo(image.data(), image.size(), info, &error)) << c.what << ": " << error;
        EXPECT_EQ(info.dataOffset, 44u) << c.what;
        EXPECT_EQ(info.dataSize, c.dataSize) << c.what;
        // Only missing sample data counts as truncated; a wrong RIFF size alone does not.
        EXPECT_EQ(info.truncated, c.truncated) << c.what;
        // Whatever the header claimed, the described range must lie inside the image.
        EXPECT_LE(info.dataOffset + info.dataSize, image.size()) << c.what;
    }
}

// 16-bit PCM in the extensible header plays as plain PCM; other sub-formats
// keep a clear refusal.
TEST(WavFile, ReadsPcmInTheExtensibleHeader) {
    // The PCM sub-format GUID 00000001-0000-0010-8000-00AA00389B71 as stored.
    const std::vector<uint8_t> pcmGuid = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // A formatLength of 40 writes the whole extension; 16 stops after the plain fields, which
    // leaves the extensible tag with no sub-format behind it.
    auto extensible = [](uint16_t channels, uint16_t bits, std::vector<uint8_t> guid, uint32_t formatLength) {
        std::vector<uint8_t> data(100u * channels * bits / 8, 0x20);
        std::vector<uint8_t> b;
        // Takes 32 bits and keeps the low 16, so products such as the block size need no cast at
        // the call.
        auto u16 = [&b](uint32_t v) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        // Byte by byte: GCC's overflow check misreads the range insert at -O1 with ThreadSanitizer.
        auto tag = [&b](const char* t) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
        };
        tag("RIFF");
        // Everything after the size field itself: for 16-bit stereo 4 + 8 + 40 + 8 + 400 = 460, in
        // a file of 468 bytes.
        u32(4 + 8 + formatLength + 8 + static_cast<uint32_t>(data.size()));
        tag("WAVE");
        tag("fmt ");
        u32(formatLength);
        // This tag only says that the real format stands in the sub-format GUID further on.
        u16(0xFFFE);
        u16(channels);
        u32(22050);
        u32(22050u * channels * bits / 8);
        u16(channels * bits / 8);
        u16(bits);
        // 16 plain bytes, 2 for the extension size and its 22 (2 valid bits, 4 channel mask, 16
        // GUID) add up to 40.
        if (formatLength >= 40) {
            u16(22);    // extension size
            u16(bits);  // valid bits
            // The channel mask has one bit per speaker: 3 is front left and right, 4 is front
            // centre.
            u32(channels == 2 ? 3 : 4);
            b.insert(b.end(), guid.begin(), guid.end());
        }
        tag("data");
        u32(static_cast<uint32_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    std::vector<uint8_t> floatGuid = pcmGuid, brokenTail = pcmGuid;
    // The first bytes of the GUID hold the format code, and 3 is float. The other variant keeps
    // code 1 and differs in its last byte only, so it is refused only if the whole GUID is
    // compared.
    floatGuid[0] = 0x03;
    brokenTail[15] = 0x72;
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool accepted;
    } cases[] = {
        {"16-bit stereo PCM", extensible(2, 16, pcmGuid, 40), true},
        {"8-bit mono PCM", extensible(1, 8, pcmGuid, 40), true},
        {"float samples", extensible(2, 16, floatGuid, 40), false},
        {"a sub-format of a foreign family", extensible(2, 16, brokenTail, 40), false},
        {"no room for the sub-format", extensible(2, 16, pcmGuid, 16), false},
        {"24-bit PCM", extensible(2, 24, pcmGuid, 40), false},
    };
    for (const Case& c : cases) {
        SWavInfo info;
        std::string error;
        ASSERT_EQ(ReadWavInfo(c.image.data(), c.image.size(), info, &error), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty()) << c.what;
            // After a refusal there is no description to check.
            continue;
        }
        // The plain tag is reported, not the extensible one, so users of the description need no
        // case for it.
        EXPECT_EQ(info.formatTag, kWavPcm) << c.what;
        EXPECT_TRUE(IsPlayablePcm(info)) << c.what;
        EXPECT_EQ(info.dataOffset, 12u + 8u + 40u + 8u) << c.what;
        EXPECT_EQ(info.dataSize, 100u * info.blockAlign) << c.what;
        // The mixer plays it.
        CAudioMixer mixer(44100);
        EXPECT_TRUE(mixer.SetSampleFile(mixer.AllocateSample(), c.image.data(), c.image.size())) << c.what;
    }
}

TEST(WavFile, TheMixerPlaysACutFileWithAWarning) {
    std::vector<std::string> warnings;
    // The hook writes to a local vector, so the earlier hook must be back in place before that
    // vector goes away.
    const TraceWarningHook previous =
        SetTraceWarningHook([&warnings](const std::string& text) { warnings.push_back(text); });
    std::vector<uint8_t> image = audio_test::SineWav(1000, 0.5, 44100);
    // From 44100 bytes 43099 remain: 21549 whole frames and one odd byte.
    image.erase(image.end() - 1001, image.end());  // half a frame too
    CAudioMixer mixer(44100);
    // Declared after the mixer it draws from, so it is destroyed first.
    platform::NullAudioDevice device;
    std::string error;
    ASSERT_TRUE(device.Open(44100, -1, &mixer, error)) << error;
    const int32_t s = mixer.AllocateSample();
    ASSERT_TRUE(mixer.SetNamedSampleFile(s, "cut.wav", image.data(), image.size()));
    SetTraceWarningHook(previous);
    // One load gives one warning, and it names the file.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cut.wav"), std::string::npos);
    mixer.SetVolume(s, 127);
    mixer.StartSample(s);
    // The 22050 frames less the 501 cut off (one of them in part) play, then it ends.
    EXPECT_GT(audio_test::Rms(device.Pump(21000), 0), 1000.0);
    // 21000 + 600 = 21600 frames, just past the 21549 present; source and device share one rate,
    // so frames match one to one.
    device.Pump(600);
    EXPECT_EQ(mixer.GetStatus(s), CAudioMixer::Status::kDone);
}
