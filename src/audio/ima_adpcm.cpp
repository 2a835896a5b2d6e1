/*
 * Turns blocks of 4-bit codes into interleaved 16-bit samples and can wrap the result as a WAV
 * image. The WAV entry point reads the header, passes the data chunk to the block decoder and
 * writes the samples out as bytes. The block decoder works out its output size from the
 * frames-per-block formula before it allocates, then walks the blocks. Each block reseeds the
 * channel states from its own header, so no decoder state passes from one block to the next.
 */
#include "audio/ima_adpcm.h"

#include <algorithm>

#include "audio/wav_file.h"

namespace {

constexpr int32_t kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int32_t kIndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr int32_t kMaxIndex = 88;

bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// One channel's decoder state: the predicted sample and the step index.
struct Channel {
    int32_t predicted = 0;
    int32_t index = 0;

    // The difference is built from fractions of the step by the low three bits, and bit 8 is the
    // sign. From a fresh state (step 7), code 7 gives 0+7+3+1 = 11 and moves the index to 8. Code
    // 15 then uses step 16: 2+16+8+4 = 30, so the prediction becomes -19.
    int16_t Decode(uint32_t code) {
        const int32_t step = kStepSizes[index];
        int32_t difference = step >> 3;
        if (code & 4) difference += step;
        if (code & 2) difference += step >> 1;
        if (code & 1) difference += step >> 2;
        predicted = std::clamp(code & 8 ? predicted - difference : predicted + difference, -32768, 32767);
        // Moved only after the step was read, so it affects the next code. The clamp keeps the
        // next table lookup within its 89 entries.
        index = std::clamp(index + kIndexSteps[code & 7], 0, kMaxIndex);
        return static_cast<int16_t>(predicted);
    }
};

} // namespace

uint32_t ImaAdpcmFramesPerBlock(uint32_t blockAlign, uint32_t channels) {
    if (channels < 1 || channels > 2) return 0;
    const uint32_t header = 4 * channels;
    if (blockAlign < header) return 0;
    // Mono: two codes a byte. Stereo: eight codes per channel every eight bytes.
    if (channels == 1) return 1 + (blockAlign - header) * 2;
    // The division drops an incomplete group of eight bytes, as its second half holds the other
    // channel's codes. A stereo block of 20 bytes has 12 after the headers and yields 1 + 8 = 9
    // frames.
    return 1 + (blockAlign - header) / 8 * 8;
}

bool DecodeImaAdpcm(const uint8_t* data, size_t bytes, uint32_t channels, uint32_t blockAlign, uint32_t frameLimit,
                    size_t maxPcmBytes, std::vector<int16_t>& samples, std::string* error) {
    samples.clear();
    // Passing this check also means blockAlign is at least 4, which the divisions below rely on. A
    // channel count other than 1 or 2 ends here too.
    if (ImaAdpcmFramesPerBlock(blockAlign, channels) == 0) return Fail(error, "an ADPCM block smaller than its header");
    if (!data) bytes = 0;
    // The frames present: whole blocks, then what the cut last block holds.
    const size_t wholeBlocks = bytes / blockAlign;
    const auto rest = static_cast<uint32_t>(bytes % blockAlign);
    uint64_t frames = uint64_t{wholeBlocks} * ImaAdpcmFramesPerBlock(blockAlign, channels) +
                      ImaAdpcmFramesPerBlock(rest, channels);
    if (frameLimit > 0) frames = std::min<uint64_t>(frames, frameLimit);
    // Checked in 64 bits and before the resize, so an oversized result costs no allocation.
    if (frames * channels * 2 > maxPcmBytes) return Fail(error, "the decoded ADPCM data is too large");
    samples.resize(static_cast<size_t>(frames) * channels);

    size_t out = 0;  // frames written
    for (size_t at = 0; at < bytes && out < frames; at += blockAlign) {
        const auto length = static_cast<uint32_t>(std::min<size_t>(blockAlign, bytes - at));
        const uint8_t* block = data + at;
        const size_t blockFrames = std::min<uint64_t>(ImaAdpcmFramesPerBlock(length, channels), frames - out);
        if (blockFrames == 0) break;
        Channel state[2];
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* header = block + 4 * c;
            state[c].predicted = static_cast<int16_t>(header[0] | header[1] << 8);
            // A damaged index is held to the table rather than refused.
            state[c].index = std::min<int32_t>(header[2], kMaxIndex);
            // The header's sample is itself the block's first frame, so the codes start at frame
            // 1.
            samples[out * channels + c] = static_cast<int16_t>(state[c].predicted);
        }
        const uint8_t* codes = block + 4 * channels;
        for (size_t f = 1; f < blockFrames; ++f) {
            const size_t k = f - 1;  // code number within the channel
            for (uint32_t c = 0; c < channels; ++c) {
                // Mono codes follow each other; stereo runs of eight codes alternate.
                const size_t byte = channels == 1 ? k / 2 : (k / 8) * 8 + c * 4 + (k % 8) / 2;
                const uint32_t code = k % 2 == 0 ? codes[byte] & 0x0F : codes[byte] >> 4;
                samples[(out + f) * channels + c] = state[c].Decode(code);
            }
        }
        out += blockFrames;
    }
    samples.resize(out * channels);
    return true;
}

bool DecodeImaAdpcmToWav(const uint8_t* image, size_t size, size_t maxPcmBytes, std::vector<uint8_t>& wav,
                         std::string* error) {
    wav.clear();
    SWavInfo info;
    if (!ReadWavInfo(image, size, info, error)) return false;
    if (info.formatTag != kWavImaAdpcm) return Fail(error, "not IMA ADPCM data");
    if (info.bits != 4) return Fail(error, "IMA ADPCM of other than 4 bits");
    std::vector<int16_t> samples;
    if (!DecodeImaAdpcm(image + info.dataOffset, info.dataSize, info.channels, info.blockAlign, info.sampleCount,
                        maxPcmBytes, samples, error))
        return false;
    // Stored little-endian whatever the machine's order.
    std::vector<uint8_t> pcm(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Made unsigned before the shift: -2 becomes 0xFFFE and is stored as FE FF.
        const auto v = static_cast<uint16_t>(samples[i]);
        pcm[2 * i] = static_cast<uint8_t>(v);
        pcm[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    wav = BuildWavImage(kWavPcm, static_cast<uint16_t>(info.channels), info.rate, 16, pcm.data(), pcm.size());
    return true;
}
