// Speed of the mixer: one second of output at 44.1 kHz with 15 voices playing
// (looping samples of the kinds the game has: 16- and 8-bit, mono and stereo,
// at 22,050 and 44,100 Hz, most panned off centre, some with reverb) plus the
// music stream (16-bit stereo, fed buffer by buffer as its worker does).
// Counter "core_share": CPU time over the audio's duration, in per cent of one
// core. The run checks that every voice and the stream took their data and
// still play at its end, and that the last period mixed is sound, not
// silence.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/wav_file.h"
#include "bench_main.h"

namespace {

constexpr int32_t kRate = 44100;

std::vector<uint8_t> Tone(double frequency, int32_t rate, uint16_t channels, uint16_t bits) {
    const int32_t frames = rate;  // one second
    std::vector<uint8_t> data;
    for (int32_t i = 0; i < frames; ++i) {
        const double v = 0.3 * std::sin(6.283185307179586 * frequency * i / rate);
        for (uint16_t c = 0; c < channels; ++c) {
            if (bits == 16) {
                const auto s = static_cast<int16_t>(v * 32767);
                data.push_back(static_cast<uint8_t>(s));
                data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
            } else {
                data.push_back(static_cast<uint8_t>(128 + v * 127));
            }
        }
    }
    return BuildWavImage(kWavPcm, channels, static_cast<uint32_t>(rate), bits, data.data(), data.size());
}

void BM_FifteenVoicesAndTheStream(benchmark::State& state) {
    CAudioMixer mixer(kRate);
    std::vector<std::vector<uint8_t>> images;
    for (int i = 0; i < 15; ++i) {
        const int32_t rate = i % 3 == 0 ? 44100 : 22050;
        const uint16_t channels = i % 4 == 0 ? 2 : 1;
        const uint16_t bits = i % 5 == 4 ? 8 : 16;
        images.push_back(Tone(200.0 + 50.0 * i, rate, channels, bits));
    }
    std::vector<int32_t> voices;
    for (int i = 0; i < 15; ++i) {
        const int32_t s = mixer.AllocateSample();
        voices.push_back(s);
        if (!dm_bench::Check(state, s != 0, "the mixer has no sample for voice " + std::to_string(i))) return;
        if (!dm_bench::Check(state, mixer.SetSampleFile(s, images[static_cast<size_t>(i)].data(),
                                                        images[static_cast<size_t>(i)].size()),
                             "the mixer refused the sound of voice " + std::to_string(i)))
            return;
        mixer.SetLoopCount(s, 0);
        mixer.SetVolume(s, 60 + 4 * i);
        mixer.SetPan(s, (i * 37) % 128);
        if (i % 4 == 1) mixer.SetReverb(s, 0.3f, 1.0f, 3.0f);
        mixer.StartSample(s);
    }
    const int32_t stream = mixer.AllocateSample();
    if (!dm_bench::Check(state, stream != 0, "the mixer has no sample for the stream")) return;
    mixer.SetSampleType(stream, CAudioMixer::kType16Bit | CAudioMixer::kTypeStereo, CAudioMixer::kFlagSigned);
    mixer.SetPlaybackRate(stream, kRate);
    const uint32_t bufferBytes = 2 * mixer.MinimumBufferSize(kRate, 3);
    std::vector<int16_t> music(bufferBytes / 2);
    for (size_t i = 0; i < music.size(); ++i) music[i] = static_cast<int16_t>(8000 * std::sin(0.01 * static_cast<double>(i)));

    constexpr uint32_t kPeriod = 1024;
    std::vector<int16_t> out(kPeriod * 2);
    for (auto _ : state) {
        for (uint32_t done = 0; done < kRate; done += kPeriod) {
            // The stream's worker keeps both halves loaded.
            for (int32_t half; (half = mixer.SampleBufferReady(stream)) >= 0;)
                mixer.LoadSampleBuffer(stream, half, music.data(), bufferBytes);
            mixer.RenderAudio(out.data(), kPeriod);
        }
        benchmark::DoNotOptimize(out.data());
    }
    voices.push_back(stream);
    for (int32_t voice : voices)
        if (!dm_bench::Check(state, mixer.GetStatus(voice) == CAudioMixer::Status::kPlaying,
                             "a voice or the stream stopped playing"))
            return;
    int peak = 0;
    for (int16_t sample : out) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    if (!dm_bench::Check(state, peak > 1000, "the mix came out silent (peak " + std::to_string(peak) + ")")) return;
    // One iteration is one second of sound: its CPU seconds are the share of a core.
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRate,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FifteenVoicesAndTheStream)->Unit(benchmark::kMillisecond);

} // namespace

DM_BENCHMARK_MAIN();
