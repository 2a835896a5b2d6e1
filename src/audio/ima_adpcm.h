#pragma once
// IMA ADPCM sample data (WAV format tag 0x11) decoded to 16-bit PCM, so the
// mixer plays such samples as it plays PCM. Data comes in blocks of the
// format's block alignment; each block starts with a header per channel (the
// first sample as a signed 16-bit value, the step index, a reserved byte),
// followed by 4-bit codes, low nibble first. Stereo blocks interleave the
// channels four bytes (eight codes) at a time. A last block cut short yields
// the frames its bytes hold; the "fact" chunk's frame count, when there is
// one, ends the sound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Frames one block of the alignment holds for the channels; 0 when the block
// cannot hold its headers.
uint32_t ImaAdpcmFramesPerBlock(uint32_t blockAlign, uint32_t channels);

// Decodes the blocks of `bytes` bytes into interleaved samples, at most
// `frameLimit` frames (0: no limit). False, with nothing decoded, for a format
// it cannot decode or when the result would pass `maxPcmBytes`.
bool DecodeImaAdpcm(const uint8_t* data, size_t bytes, uint32_t channels, uint32_t blockAlign,
                    uint32_t frameLimit, size_t maxPcmBytes, std::vector<int16_t>& samples,
                    std::string* error = nullptr);

// The PCM WAV image (16 bits) of an IMA ADPCM WAV image. False, with the
// reason in `error` when given, for an image that is not one or whose decoded
// data would pass `maxPcmBytes`.
bool DecodeImaAdpcmToWav(const uint8_t* image, size_t size, size_t maxPcmBytes, std::vector<uint8_t>& wav,
                         std::string* error = nullptr);
