#pragma once
// WAV sample images ("RIFF" / "WAVE"): the checked reader of the header and
// the place of the sample data, and a writer of such images. The reader trusts
// no size and reads nothing past the image. Sloppy files are taken as far as
// they go: a RIFF size past the end reads the chunks that are there, and
// sample data cut short keeps its whole frames (marked truncated); a format
// chunk cut short is refused. The format must be one the mixer can describe
// (one or two channels, a rate of 1000 to 192000 Hz, PCM of 8 or 16 bits, also
// in the extensible form with the PCM sub-format, which reads as plain PCM).
// Besides PCM it recognises IMA ADPCM (tag 0x11, decoded by ima_adpcm.h) and
// MPEG layer 3 (tag 0x55) data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kWavPcm = 1;
constexpr uint16_t kWavImaAdpcm = 0x11;
constexpr uint16_t kWavMpegLayer3 = 0x55;

struct SWavInfo {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    uint16_t blockAlign = 0;
    uint32_t dataOffset = 0;   // of the sample data inside the image
    uint32_t dataSize = 0;     // bytes of sample data
    uint32_t sampleCount = 0;  // frames, from the "fact" chunk (0 without one)
    bool truncated = false;    // the data chunk claimed more than the image holds
};

// Reads the header of a WAV image; false with the reason in `error` (when
// given) for anything that is not a whole, describable WAV image.
bool ReadWavInfo(const uint8_t* image, size_t size, SWavInfo& info, std::string* error = nullptr);

// PCM of 8 or 16 bits, which the mixer plays as it is.
bool IsPlayablePcm(const SWavInfo& info);

// The length in seconds: for ADPCM the frame count over the rate, otherwise
// the data's bits over bits x channels over the rate; 0 when bits x channels
// is 0.
float WavDuration(const SWavInfo& info);

// A WAV image of the format around the sample data (a "fact" chunk with the
// frame count for data that is not PCM).
std::vector<uint8_t> BuildWavImage(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                                   const uint8_t* data, size_t bytes, uint32_t sampleCount = 0);
