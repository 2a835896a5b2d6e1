/*
 * Renders audio in memory on the caller's thread; Open installs the renderer that Pump then draws
 * from until Close.
 */
#include "platform/audio_device.h"

namespace platform {

bool NullAudioDevice::Open(int32_t rate, int32_t device, AudioRenderer* renderer, std::string& error) {
    (void)device;
    // Closing before the argument check means a failed Open also leaves the device closed.
    Close();
    if (!renderer || rate <= 0) {
        error = "no renderer or no rate";
        return false;
    }
    m_renderer = renderer;
    m_rate = rate;
    m_pumped = 0;
    return true;
}

void NullAudioDevice::Close() {
    m_renderer = nullptr;
    m_rate = 0;
}

std::vector<int16_t> NullAudioDevice::Pump(uint32_t frames) {
    // Zero-filled, so a closed device answers silence of the full length.
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0);
    if (m_renderer && frames > 0) {
        // In periods, as a device would ask.
        for (uint32_t done = 0; done < frames;) {
            // Pump(2500) asks for 1024, 1024 and 452 frames.
            const uint32_t n = frames - done < kPeriodFrames ? frames - done : kPeriodFrames;
            m_renderer->RenderAudio(out.data() + static_cast<size_t>(done) * 2, n);
            done += n;
        }
        m_pumped += frames;
    }
    return out;
}

} // namespace platform
