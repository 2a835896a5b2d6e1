/*
 * Plays sound by letting SDL pull it: Open starts the audio subsystem, asks for 16-bit stereo and
 * unpauses the device, after which SDL's audio thread fetches each block from the renderer through
 * Callback. Close undoes these steps and also cleans up after a failed open, before a reopen and
 * on destruction. The renderer is borrowed and must outlive the open device.
 */
#include "platform/sdl_audio_device.h"

#include <SDL.h>

#include <cstring>

namespace platform {

namespace {

constexpr uint16_t kPeriodFrames = 1024;

class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override { Close(); }

    bool Open(int32_t rate, int32_t device, AudioRenderer* renderer, std::string& error) override {
        Close();
        if (!renderer || rate <= 0) {
            error = "no renderer or no rate";
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return false;
        }
        m_started = true;
        SDL_AudioSpec wanted;
        std::memset(&wanted, 0, sizeof wanted);
        wanted.freq = rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = kPeriodFrames;
        wanted.callback = &SdlAudioDevice::Callback;
        wanted.userdata = this;
        const char* name = nullptr;
        // An index out of range, such as -1, leaves the name null, which SDL takes as the default
        // device.
        if (device >= 0 && device < SDL_GetNumAudioDevices(0)) name = SDL_GetAudioDeviceName(device, 0);
        SDL_AudioSpec obtained;
        std::memset(&obtained, 0, sizeof obtained);
        // The format is fixed: SDL converts when the hardware differs.
        m_renderer = renderer;
        // The renderer is set before this call because Callback uses it without a null check.
        m_device = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
        if (m_device == 0) {
            error = SDL_GetError();
            Close();
            return false;
        }
        m_rate = obtained.freq;
        m_period = obtained.samples;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    void Close() override {
        // The device must close before m_renderer is cleared, or a running callback would call
        // through null.
        if (m_device != 0) SDL_CloseAudioDevice(m_device);  // waits for the callback to return
        m_device = 0;
        m_renderer = nullptr;
        m_rate = 0;
        // SDL counts subsystem starts, so each successful start is matched by exactly one quit.
        if (m_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_started = false;
    }

    bool IsOpen() const override { return m_device != 0; }
    int32_t GetRate() const override { return m_rate; }
    uint32_t GetPeriodFrames() const override { return m_period; }

private:
    static void Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioDevice*>(user);
        // A frame is two 2-byte samples: 4096 bytes make 1024 frames.
        const auto frames = static_cast<uint32_t>(length / 4);
        self->m_renderer->RenderAudio(reinterpret_cast<int16_t*>(stream), frames);
    }

    SDL_AudioDeviceID m_device = 0;
    AudioRenderer* m_renderer = nullptr;
    int32_t m_rate = 0;
    uint32_t m_period = kPeriodFrames;
    bool m_started = false;
};

} // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

} // namespace platform
