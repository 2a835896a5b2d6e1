// Text output speed: 10,000 short strings drawn through a device context into
// an 800 × 600 surface per iteration, in the interface's 5-6-5 and in 32-bit
// pixels; the interface itself draws far fewer per frame. The runs check
// that a font was found, that the strings were drawn (the surface holds the
// text's colour) and measured.
#include "platform/device_context.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_main.h"

using namespace platform;

namespace {

constexpr int kStrings = 10000;

// Label and number both depend only on i modulo 1000, so the list holds 1,000 different strings,
// ten times each, the same in every run. String 10, for example, is "Gold 370".
std::vector<std::string> MakeStrings() {
    const char* labels[] = {"Hit points", "FPS:", "Gold", "Experience", "Level", "Armour", "Speed", "Mana"};
    std::vector<std::string> out;
    out.reserve(kStrings);
    for (int i = 0; i < kStrings; ++i) {
        // The longest result, "Experience 999", takes 15 bytes with its terminator.
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s %d", labels[i % 8], (i * 37) % 1000);
        out.emplace_back(buf);
    }
    return out;
}

// Setup and the final pixel check stay outside the timed loop, so only the drawing is measured.
void DrawStrings(benchmark::State& state, const PixelFormat& format, uint32_t flags, int bkMode) {
    Font font;
    std::string error;
    if (!dm_bench::Check(state, font.CreatePointFont(111, "Times New Roman", &error), "no font: " + error)) return;
    const int32_t width = 800, height = 600;
    const int32_t pitch = width * static_cast<int32_t>(format.BytesPerPixel());
    // The buffer starts zeroed and the text colour is not black, so finding that colour later
    // proves that drawing put it there.
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * height);
    DeviceContext dc(SurfaceView{pixels.data(), width, height, pitch, format});
    dc.SelectFont(&font);
    dc.SetTextColor(RGB(228, 215, 167));
    dc.SetBkColor(0x282828);
    dc.SetBkMode(bkMode);
    const auto strings = MakeStrings();
    for (auto _ : state) {
        for (int i = 0; i < kStrings; ++i) {
            // The strings fill a grid of 4 columns by 30 rows, and each cell is reused every 120
            // strings: string 125 goes to x = 200, y = 20, over string 5.
            int32_t x = (i % 4) * 200, y = (i / 4 % 30) * 20;
            Rect rect{x, y, x + 200, y + 20};
            benchmark::DoNotOptimize(dc.DrawText(strings[static_cast<size_t>(i)], rect, flags));
        }
        benchmark::ClobberMemory();
    }
    // The text colour goes through the surface's own format first, because 5-6-5 drops low bits
    // and the raw value would never match a stored pixel.
    const uint32_t ink = PackColor(format, ColorRefToArgb(RGB(228, 215, 167)));
    bool inked = false;
    for (int32_t y = 0; y < height && !inked; ++y)
        for (int32_t x = 0; x < width && !inked; ++x)
            inked = SurfaceView{pixels.data(), width, height, pitch, format}.GetPixel(x, y) == ink;
    if (!dm_bench::Check(state, inked, "no string was drawn in the text's colour")) return;
    state.SetItemsProcessed(state.iterations() * kStrings);
}

void BM_Text10k_565(benchmark::State& state) {
    DrawStrings(state, formats::kRGB565, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, TRANSPARENT);
}
void BM_Text10k_XRGB8888(benchmark::State& state) {
    DrawStrings(state, formats::kXRGB8888, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, TRANSPARENT);
}
// Opaque mode adds the background fill behind the text, and DT_WORDBREAK replaces the single-line
// path. Leaving out DT_NOPREFIX changes no output, as no label contains an ampersand.
void BM_Text10k_565_CentredOpaque(benchmark::State& state) {
    DrawStrings(state, formats::kRGB565, DT_CENTER | DT_WORDBREAK, OPAQUE);
}

// Measures text without a device context or surface, to separate the cost of measuring from that
// of drawing.
void BM_Extent10k(benchmark::State& state) {
    Font font;
    if (!dm_bench::Check(state, font.CreatePointFont(111, "Times New Roman"), "no font")) return;
    const auto strings = MakeStrings();
    for (auto _ : state) {
        for (const auto& s : strings) benchmark::DoNotOptimize(font.GetTextExtent(s));
    }
    if (!dm_bench::Check(state, font.GetTextExtent(strings.front()).cx > 0, "the font measured a string as empty")) return;
    state.SetItemsProcessed(state.iterations() * kStrings);
}

} // namespace

BENCHMARK(BM_Text10k_565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text10k_XRGB8888)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text10k_565_CentredOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extent10k)->Unit(benchmark::kMicrosecond);
DM_BENCHMARK_MAIN();
