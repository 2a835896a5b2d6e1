// The sound outputs: the null device renders only when pumped; the SDL device
// under SDL's dummy driver asks its renderer from its own thread and stops
// before Close returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio_device.h"

namespace {

// Writes a running count into the left channel and records the calls.
struct CountingRenderer : platform::AudioRenderer {
    std::atomic<uint64_t> frames{0};
    std::atomic<int> calls{0};
    std::atomic<uint32_t> largest{0};
    void RenderAudio(int16_t* out, uint32_t n) override {
        for (uint32_t i = 0; i < n; ++i) {
            out[2 * i] = static_cast<int16_t>((frames + i) & 0x7FFF);
            out[2 * i + 1] = -1;
        }
        frames += n;
        ++calls;
        if (n > largest) largest = n;
    }
};

} // namespace

TEST(NullAudioDevice, RendersOnlyWhatIsPumped) {
    platform::NullAudioDevice device;
    CountingRenderer renderer;
    std::string error;
    EXPECT_EQ(device.Pump(10), std::vector<int16_t>(20, 0)) << "closed: silence";
    EXPECT_FALSE(device.Open(44100, -1, nullptr, error));
    ASSERT_TRUE(device.Open(44100, -1, &renderer, error));
    EXPECT_EQ(device.GetRate(), 44100);
    const std::vector<int16_t> out = device.Pump(2500);
    ASSERT_EQ(out.size(), 5000u);
    for (uint32_t i = 0; i < 2500; ++i) ASSERT_EQ(out[2 * i], static_cast<int16_t>(i)) << i;
    EXPECT_EQ(out[1], -1);
    // In periods, as a device would ask.
    EXPECT_EQ(renderer.calls, 3);
    EXPECT_EQ(renderer.largest, platform::NullAudioDevice::kPeriodFrames);
    EXPECT_EQ(device.GetPumpedFrames(), 2500u);
    device.Close();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.Pump(4), std::vector<int16_t>(8, 0));
    EXPECT_EQ(renderer.frames, 2500u);
}

TEST(SdlAudioDevice, TheDummyDriverPullsFramesUntilClosed) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    CountingRenderer renderer;
    std::unique_ptr<platform::AudioDevice> device = platform::CreateSdlAudioDevice();
    std::string error;
    ASSERT_TRUE(device->Open(44100, -1, &renderer, error)) << error;
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(device->GetRate(), 44100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (renderer.frames < 4096 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(renderer.frames, 4096u);
    device->Close();
    EXPECT_FALSE(device->IsOpen());
    const uint64_t after = renderer.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(renderer.frames, after) << "no call after Close";
    // Opens again after a close.
    ASSERT_TRUE(device->Open(22050, -1, &renderer, error)) << error;
    device->Close();
}
