// Speed of movie playback: the demo's intro (800 x 600, VP8) decoded frame
// by frame, copied into a 16-bit movie surface and blitted onto a screen
// surface, as the movie player does it. Counter "core_share": CPU time per
// frame over the movie's frame period, in per cent of one core (the goal:
// under 50). The run checks that the movie opened and that every pass
// through it decoded each of its frames: a frame that fails to decode before
// the movie's last is a failure, not the movie's end. The pass the timed
// loop leaves unfinished is played to its end after the loop, so that even
// the shortest run decodes the whole movie once.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "bench_main.h"
#include "platform/display_device.h"
#include "platform/hardware_description.h"
#include "platform/movie_decoder.h"

namespace {

platform::SurfacePtr MakeSurface(platform::DisplayDevice& device, int32_t w, int32_t h) {
    platform::SurfaceDesc d;
    d.flags = platform::DDSD_CAPS | platform::DDSD_WIDTH | platform::DDSD_HEIGHT | platform::DDSD_PIXELFORMAT;
    d.width = w;
    d.height = h;
    d.caps = platform::DDSCAPS_OFFSCREENPLAIN | platform::DDSCAPS_SYSTEMMEMORY;
    d.format = platform::formats::kRGB565;
    platform::SurfacePtr s;
    device.CreateSurface(d, &s);
    return s;
}

void BM_IntroDecodeAndPresent(benchmark::State& state) {
    auto decoder = platform::CreateMovieDecoder();
    if (!dm_bench::Check(state, decoder->Open(DM_DEMO_DATA_DIR "/Movies/Intro.webm"),
                         "the demo data's Movies/Intro.webm does not open (build dm_demo_data)"))
        return;
    std::unique_ptr<platform::DisplayDevice> device;
    platform::DisplayDevice::Create(nullptr, &device);
    device->SetCooperativeLevel(nullptr, platform::DDSCL_NORMAL);
    const platform::MovieInfo info = decoder->Info();
    platform::SurfacePtr movie = MakeSurface(*device, info.width, info.height);
    platform::SurfacePtr screen = MakeSurface(*device, 800, 600);
    const platform::Rect all{0, 0, info.width, info.height};
    if (!dm_bench::Check(state, info.frameCount > 0, "the movie tells no frame count")) return;
    int64_t frames = 0;
    // Frames decoded since the last rewind.
    int32_t passFrames = 0;
    const auto wholePass = [&](int32_t decoded) {
        return dm_bench::Check(state, decoded == info.frameCount,
                               "a pass through the movie decoded " + std::to_string(decoded) + " of its " +
                                   std::to_string(info.frameCount) + " frames");
    };
    const std::clock_t begun = std::clock();
    bool failed = false;
    for (auto _ : state) {
        if (!decoder->DecodeNextFrame()) {
            state.PauseTiming();
            const int32_t pass = passFrames;
            decoder->Rewind();
            passFrames = 0;
            const bool decoded = decoder->DecodeNextFrame();
            state.ResumeTiming();
            if ((failed = !wholePass(pass))) break;
            // The movie's end: its first frame again, after a rewind.
            if ((failed = !dm_bench::Check(state, decoded, "the movie's first frame did not decode"))) break;
        }
        ++passFrames;
        platform::SurfaceView view;
        movie->Lock(nullptr, &view, platform::DDLOCK_WAIT | platform::DDLOCK_WRITEONLY);
        decoder->CopyFrame(view);
        movie->Unlock();
        screen->Blt(nullptr, movie.get(), &all, platform::DDBLT_WAIT, nullptr);
        ++frames;
    }
    const double cpu = static_cast<double>(std::clock() - begun) / CLOCKS_PER_SEC;
    const double period = static_cast<double>(info.rateDenominator) / info.rateNumerator;
    state.counters["core_share"] = frames ? cpu / static_cast<double>(frames) / period * 100.0 : 0.0;
    state.counters["fps_of_movie"] = static_cast<double>(info.rateNumerator) / info.rateDenominator;
    state.SetItemsProcessed(frames);
    if (failed) return;
    while (decoder->DecodeNextFrame()) ++passFrames;
    wholePass(passFrames);
}
BENCHMARK(BM_IntroDecodeAndPresent)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

DM_BENCHMARK_MAIN();
