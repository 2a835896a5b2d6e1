#pragma once
// Sound output: a device that plays 16-bit signed stereo frames at a fixed
// rate and asks a renderer for them as it needs them. Two forms: the SDL
// backend (sdl_audio_device.h), which calls the renderer on its own audio
// thread, and the null device, which plays nothing by itself: whoever holds it
// pumps frames by hand (tests, headless runs), on the pumping thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Fills the output; called on the device's thread (the pumping thread for the
// null device). `frames` stereo frames, left then right, into `out`.
class AudioRenderer {
public:
    virtual ~AudioRenderer() = default;
    virtual void RenderAudio(int16_t* out, uint32_t frames) = 0;
};

class AudioDevice {
public:
    static constexpr int32_t kDefaultDevice = -1;

    virtual ~AudioDevice() = default;
    // Opens the output at the rate (stereo, 16-bit) and starts asking the
    // renderer; device is the index of an output device of the system, or
    // kDefaultDevice. False with a reason when no output opens. An open
    // device is closed first.
    virtual bool Open(int32_t rate, int32_t device, AudioRenderer* renderer, std::string& error) = 0;
    // Stops asking the renderer; once it returns the renderer is not called
    // again.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The rate the output plays at (0 while closed).
    virtual int32_t GetRate() const = 0;
    // Frames the device asks for at a time.
    virtual uint32_t GetPeriodFrames() const = 0;
};

// Plays nothing by itself: Pump renders frames on the caller's thread.
class NullAudioDevice final : public AudioDevice {
public:
    static constexpr uint32_t kPeriodFrames = 1024;

    bool Open(int32_t rate, int32_t device, AudioRenderer* renderer, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return m_renderer != nullptr; }
    int32_t GetRate() const override { return m_renderer ? m_rate : 0; }
    uint32_t GetPeriodFrames() const override { return kPeriodFrames; }

    // Renders `frames` stereo frames (interleaved) and answers them; silence
    // while the device is closed.
    std::vector<int16_t> Pump(uint32_t frames);
    // Frames pumped since the device opened.
    uint64_t GetPumpedFrames() const { return m_pumped; }

private:
    AudioRenderer* m_renderer = nullptr;
    int32_t m_rate = 0;
    uint64_t m_pumped = 0;
};

// The system's output through SDL's audio subsystem.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

} // namespace platform
