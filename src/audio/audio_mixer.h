#pragma once
// The mixer behind every sound of the game: a fixed set of samples (voices),
// each playing a WAV image (PCM, or MPEG layer 3 decoded when it is set) or a
// double-buffered stream that its owner keeps fed, resampled to the output
// rate, with volume 0..127, pan 0 (left) .. 127 (right) around 64, a loop
// count, pause and resume, and a byte position that can be read and set. It
// renders the output for an audio device (platform/audio_device.h).
//
// Pan keeps the centre at full level: panning towards one side lowers the
// other channel, down to silence at 0 and 127.
//
// Reverb is one feedback delay that every sample with a reverb level feeds:
// the echo comes back after the reflect time x 100 ms (10 .. 500 ms) and
// falls by 60 dB over the decay time; the level is the share of the sample
// sent into it. The parameters of the latest sample given reverb shape the
// delay.
//
// Threads: every operation takes the mixer's lock, and the device's thread
// takes it while it renders. An end-of-sample callback runs on the rendering
// thread inside the lock: it may only note the end (set a flag), never call
// the mixer.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_device.h"

class CAudioMixer final : public platform::AudioRenderer {
public:
    static constexpr int32_t kMaxVolume = 127;
    static constexpr int32_t kCentrePan = 64;
    static constexpr int32_t kMaxPan = 127;
    static constexpr int32_t kMaxSamples = 64;
    // Stream sample types: bit 0 16-bit (else 8-bit), bit 1 stereo; flag 1 signed data.
    static constexpr int32_t kType16Bit = 1;
    static constexpr int32_t kTypeStereo = 2;
    static constexpr int32_t kFlagSigned = 1;
    // Decoded MPEG data of one sample stays below this.
    static constexpr size_t kMaxDecodedBytes = 64u << 20;

    enum class Status { kFree, kDone, kPlaying, kStopped };

    using EndCallback = void (*)(void* user, int32_t sample);

    explicit CAudioMixer(int32_t outputRate = 44100);
    ~CAudioMixer() override;
    CAudioMixer(const CAudioMixer&) = delete;
    CAudioMixer& operator=(const CAudioMixer&) = delete;

    int32_t GetOutputRate() const { return m_outputRate; }

    // A sample handle (1 .. kMaxSamples), or 0 when all are taken.
    int32_t AllocateSample();
    void ReleaseSample(int32_t sample);
    // Stops the sample and forgets its data and settings: volume 127, pan 64,
    // one pass, no reverb, no callback, 16-bit signed stereo stream type at
    // the output rate, position 0.
    void InitSample(int32_t sample);

    // The sample's data: a WAV image (not copied; it must stay alive and
    // unchanged while the sample holds it). MPEG layer 3 data inside is
    // decoded now into the sample's own memory. False (the sample then holds
    // nothing) for an image that cannot be played.
    bool SetSampleFile(int32_t sample, const uint8_t* image, size_t size);
    // The same, except that an image that is no WAV image but has a name
    // ending in ".mp3" is taken as plain MP3 data.
    bool SetNamedSampleFile(int32_t sample, const std::string& name, const uint8_t* image, size_t size);

    // 0 plays without end, n plays n times.
    void SetLoopCount(int32_t sample, int32_t count);
    void SetVolume(int32_t sample, int32_t volume);
    void SetPan(int32_t sample, int32_t pan);
    void SetReverb(int32_t sample, float level, float reflectTime, float decayTime);
    void RegisterEndCallback(int32_t sample, EndCallback callback, void* user);

    // Plays from the current position.
    void StartSample(int32_t sample);
    // Stops for good (the handle can take new data).
    void EndSample(int32_t sample);
    // Pauses and continues.
    void StopSample(int32_t sample);
    void ResumeSample(int32_t sample);
    Status GetStatus(int32_t sample) const;
    // Bytes into the sample's data (whole frames).
    uint32_t GetSamplePosition(int32_t sample) const;
    void SetSamplePosition(int32_t sample, uint32_t bytes);

    // Streamed samples: the smallest buffer that keeps the output fed for a
    // rate and type; the type of the data loaded; its rate; which half (0 or
    // 1) may be loaded next, -1 while both are queued; and loading a half
    // (copied). Loading starts a sample that was not playing or paused.
    uint32_t MinimumBufferSize(int32_t rate, int32_t type) const;
    void SetSampleType(int32_t sample, int32_t type, int32_t flags);
    void SetPlaybackRate(int32_t sample, int32_t rate);
    int32_t SampleBufferReady(int32_t sample);
    void LoadSampleBuffer(int32_t sample, int32_t half, const void* data, uint32_t bytes);

    void RenderAudio(int16_t* out, uint32_t frames) override;

private:
    struct Sample;

    // Runs the change on the sample under the lock; nothing for a handle
    // that is not allocated.
    template <class Change>
    void With(int32_t sample, Change&& change);
    Sample* Find(int32_t sample);
    const Sample* Find(int32_t sample) const;
    void Reset(Sample& s);
    void UpdateGains(Sample& s);
    void UpdateStep(Sample& s);
    void MixFile(Sample& s, int32_t* acc, int32_t* send, uint32_t frames);
    void MixStream(Sample& s, int32_t* acc, int32_t* send, uint32_t frames);
    void ApplyReverb(const int32_t* send, int32_t* acc, uint32_t frames);
    void ShapeReverb(float reflectTime, float decayTime);

    std::vector<Sample> m_samples;
    mutable std::mutex m_lock;
    int32_t m_outputRate;
    // The feedback delay.
    std::vector<int32_t> m_delay;
    size_t m_delayAt = 0;
    int32_t m_feedback = 0;  // Q15
    float m_reflectTime = -1.0f;
    float m_decayTime = -1.0f;
    std::vector<int32_t> m_accumulator;
    std::vector<int32_t> m_send;
};
