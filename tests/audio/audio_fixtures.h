#pragma once
// Shared pieces of the sound tests: generated tones as WAV and MP3 images,
// sound packs written to the test's scratch folder, a sound manager on the
// null device with a hand-stepped clock, and level measurements of pumped
// output.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/sound_manager.h"
#include "core/random.h"
#include "platform/audio_device.h"
#include "platform/clock.h"
#include "reswriter/res_writer.h"
#include "soundwriter/sound_writer.h"
#include "support/temp_dir.h"

namespace audio_test {

constexpr double kPi = 3.14159265358979323846;

// A sine of the frequency, amplitude 0..1 of full scale.
inline std::vector<int16_t> Sine(double frequency, double seconds, int32_t rate, int32_t channels = 1,
                                 double amplitude = 0.5) {
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * kPi * frequency * i / rate)));
        for (int32_t c = 0; c < channels; ++c) out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    return out;
}

inline std::vector<uint8_t> SineWav(double frequency, double seconds, int32_t rate, int32_t channels = 1,
                                    int32_t bits = 16, double amplitude = 0.5) {
    return soundwriter::PcmWav(Sine(frequency, seconds, rate, channels, amplitude), rate, channels, bits);
}

inline std::vector<uint8_t> SineMp3(double frequency, double seconds, int32_t rate, int32_t channels = 1,
                                    double amplitude = 0.5) {
    return soundwriter::EncodeMp3(Sine(frequency, seconds, rate, channels, amplitude), rate, channels, 128);
}

// A sound pack of the entries in the scratch folder; its path.
inline std::string WritePack(const std::string& file, const std::vector<reswriter::ArchiveEntry>& entries) {
    const std::filesystem::path path = testing_support::TestTempDir() / file;
    std::string error;
    if (!reswriter::WriteArchive(path, entries, &error)) return {};
    return path.string();
}

// Root mean square of one channel (0 left, 1 right) of interleaved stereo,
// from frame `from` on.
inline double Rms(const std::vector<int16_t>& stereo, int channel, size_t from = 0) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from * 2 + static_cast<size_t>(channel); i < stereo.size(); i += 2, ++n)
        sum += static_cast<double>(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

inline double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// A sound manager on the null device, its clock and generator held here.
struct ManagerRig {
    platform::NullAudioDevice device;
    platform::ManualClock clock{1000};
    CRandom random;
    CSoundManager manager;

    explicit ManagerRig(int32_t voices = CSoundManager::kDefaultVoices, bool reverb = false) {
        random.InitWithSeed(7u);
        manager.SetOutputDevice(&device);
        manager.SetClock(&clock);
        manager.SetRandom(&random);
        manager.SetVoiceLimit(voices);
        manager.Init(nullptr, reverb, -1, 44100);
    }
    // Samples the pack holds by name.
    void AddPack(const std::string& file, const std::vector<reswriter::ArchiveEntry>& entries) {
        manager.AddSoundPack(WritePack(file, entries));
    }
};

} // namespace audio_test
