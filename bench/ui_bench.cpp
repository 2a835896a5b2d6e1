// Interface speed on an 800 x 600 16-bit headless renderer: word-wrapping and
// drawing 1,000 words on an interface surface, blitting a set of visible
// surfaces that covers the whole screen, and the interface's two passes over a
// typical screen (a textured panel of 600 x 440 layout units in a frame, six
// buttons, a dozen labels); the scrolling text's parse and layout of a 20 kB
// marked-up text and the layout of the demo credits as rich text (texts are
// laid out only when they change). The runs check what they made: the
// wrapped lines, the scrolling text's lines, the credits' lines, and on the
// screen each blitted surface's colour at its place, the panel the 3D pass
// draws and the labels the 2D pass blits.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "core/mapped_resource.h"
#include "gfx/graphics_managers.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/texture_manager.h"
#include "gfx/visualizator.h"
#include "platform/pixel_format.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "ui/rich_text.h"
#include "ui/screen.h"
#include "ui/scroll_text.h"

namespace {

using platform::Rect;

struct Camera final : ICameraClipSource {
    void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const override {
        nearClip = 1.0f;
        farClip = 100.0f;
        fieldOfView = 0.8975979f;
    }
};

// The renderer and the root, made once for the whole run.
struct Rig {
    Rig() {
        platform::WindowSettings ws;
        ws.width = 800;
        ws.height = 600;
        window.Create(ws);
        lights.Create();
        g_LightManager = &lights;
        materials.Create();
        g_MaterialManager = &materials;
        SRendererSettings settings;
        settings.fullScreen = false;
        settings.filtering = 0;
        renderer.Create(&window, settings, camera);
        renderer.SetActive(true);
        root.Create(&renderer, DM_DEMO_DATA_DIR "/res/");
        textures.Create();
        textures.SetDevice(renderer.GetDevice());
        g_TextureManager = &textures;
    }
    platform::HeadlessWindow window;
    Camera camera;
    CLightManager lights;
    CMaterialManager materials;
    CD3DVisualizator renderer;
    CInterface3D root;
    CTextureManager textures;
};

Rig& GetRig() {
    static Rig rig;
    return rig;
}

// The renderer's surface: what the frame shows.
platform::Surface& Screen(Rig& rig) { return *rig.renderer.GetDevice()->GetRenderSurface()->GetSurface(); }

// The whole screen in one colour (0x00RRGGBB).
void FillScreen(Rig& rig, uint32_t rgb) {
    platform::Surface& screen = Screen(rig);
    platform::BltFx fx;
    fx.fillColor = platform::PackColor(screen.View().format, 0xFF000000u | rgb);
    screen.Blt(nullptr, nullptr, nullptr, platform::DDBLT_COLORFILL, &fx);
}

// A pixel of the screen as 0x00RRGGBB.
uint32_t ScreenPixel(Rig& rig, int32_t x, int32_t y) {
    const platform::SurfaceView view = Screen(rig).View();
    return platform::UnpackColor(view.format, view.GetPixel(x, y)) & 0xFFFFFFu;
}

// Whether each channel of two 0x00RRGGBB colours lies within what a 16-bit
// screen keeps of it.
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 8 || d < -8) return false;
    }
    return true;
}

// A GDI colour (0x00BBGGRR) as 0x00RRGGBB.
uint32_t GdiToRgb(uint32_t gdi) { return (gdi & 0xFF) << 16 | (gdi & 0xFF00) | (gdi >> 16 & 0xFF); }

// How many pixels of the rectangle are near the colour.
int32_t CountNear(Rig& rig, const Rect& r, uint32_t rgb) {
    int32_t count = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) count += Near(ScreenPixel(rig, x, y), rgb);
    return count;
}

std::string ThousandWords() {
    static const char* words[] = {"the", "party", "crossed", "a", "narrow", "bridge", "over", "dark", "water",
                                  "and", "lanterns", "burned", "low"};
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        if (i) text += (i % 97 == 0) ? '\n' : ' ';
        text += words[i % 13];
    }
    return text;
}

void BM_WrapAndDraw1000Words(benchmark::State& state) {
    Rig& rig = GetRig();
    const std::string text = ThousandWords();
    CI3DSurface surface(&rig.root, Rect{0, 0, 800, 600}, CI3DSurface::kColorKeyed);
    int32_t lines = 0;
    for (auto _ : state) {
        CI3DSurfaceDC dc(surface);
        surface.Clear();
        lines = surface.DrawTextLines(text, Rect{10, 10, 790, 26}, 36, 0, 0xA7D7E4, platform::DT_LEFT, true);
        benchmark::DoNotOptimize(lines);
    }
    // A thousand words wrap into dozens of lines at this width.
    if (!dm_bench::Check(state, lines > 10, "the words wrapped into " + std::to_string(lines) + " lines")) return;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WrapAndDraw1000Words)->Unit(benchmark::kMillisecond);

// About 20 kB of quest-log text with a font and a colour change a paragraph.
std::string MarkedUpText() {
    std::string text;
    int32_t paragraph = 0;
    while (text.size() < 20000) {
        text += "\x07" "F" + std::to_string(paragraph % 3);
        text += "\x07" "C\x40\x80\xC0";
        text += ThousandWords().substr(0, 900) + "\n";
        ++paragraph;
    }
    return text;
}

void BM_ScrollTextLayout20kB(benchmark::State& state) {
    Rig& rig = GetRig();
    const std::string text = MarkedUpText();
    ScrollText control(&rig.root, "", 100, 100, 500, 500, 5.0f);
    for (auto _ : state) control.SetText(text);
    if (!dm_bench::Check(state, control.GetLines().size() > 20, "the text was laid out in too few lines")) return;
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ScrollTextLayout20kB)->Unit(benchmark::kMillisecond);

// The credits document of the outro pack, as the credits screen reads it.
void BM_CreditsLoadAndLayout(benchmark::State& state) {
    Rig& rig = GetRig();
    CMappedResource outro;
    if (!dm_bench::Check(state, outro.OpenResource(DM_DEMO_DATA_DIR "/res/outro.res") != 0,
                         "the demo data's outro pack does not open"))
        return;
    CRichEdit credits(&rig.root, Rect{100, 50, 700, 550});
    bool found = true;
    for (auto _ : state) found = credits.LoadEntry(outro, "credits.rtf") && found;
    if (!dm_bench::Check(state, found && !credits.GetLines().empty(),
                         "the credits document was not found or laid out no lines"))
        return;
    state.counters["lines"] = double(credits.GetLines().size());
}
BENCHMARK(BM_CreditsLoadAndLayout)->Unit(benchmark::kMicrosecond);

// Sixteen surfaces of 200 x 150, each in a colour of its own (the red tells
// them apart), colour-keyed or not: every pixel is blitted.
void BM_BlitFullScreenOfSurfaces(benchmark::State& state) {
    Rig& rig = GetRig();
    std::vector<std::unique_ptr<CI3DSurface>> surfaces;
    const auto colour = [](size_t i) { return 0x406000u | uint32_t(32 + 8 * i) << 16; };  // 0x00RRGGBB
    for (int32_t y = 0; y < 600; y += 150)
        for (int32_t x = 0; x < 800; x += 200) {
            surfaces.push_back(std::make_unique<CI3DSurface>(&rig.root, Rect{x, y, x + 200, y + 150},
                                                             state.range(0) ? CI3DSurface::kColorKeyed : 0u));
            CI3DSurfaceDC dc(*surfaces.back());
            surfaces.back()->Fill(GdiToRgb(colour(surfaces.size() - 1)));
        }
    FillScreen(rig, 0x0000FF);
    for (auto _ : state)
        for (auto& surface : surfaces) surface->Draw();
    // Each surface's colour covers its place: its corners and its middle.
    for (size_t i = 0; i < surfaces.size(); ++i) {
        const Rect& r = surfaces[i]->GetTargetRect();
        for (const auto& [x, y] : {std::pair{r.left, r.top}, std::pair{r.right - 1, r.bottom - 1},
                                   std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2}})
            if (!dm_bench::Check(state, Near(ScreenPixel(rig, x, y), colour(i)),
                                 "surface " + std::to_string(i) + " is not on the screen at " + std::to_string(x) +
                                     ", " + std::to_string(y)))
                return;
    }
    state.SetBytesProcessed(state.iterations() * 800 * 600 * 2);
}
BENCHMARK(BM_BlitFullScreenOfSurfaces)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A screen of a framed panel, a row of buttons and a dozen labels.
class TypicalScreen final : public CScreen {
public:
    explicit TypicalScreen(CInterface3D* owner) : CScreen(owner) {}
    void Build() override {
        // The screen's picture: a 256 x 256 texture of the interface's 5-6-5 kind.
        AddTextureById(256, 256, 30);
        if (CI3DFigure* panel = AddFigure(std::string())) {
            panel->CreateRect(10, 1, 100, 80, 700, 520, 0, 0, 256, 256);
            panel->SetTint(0.1f, 0.1f, 0.15f);
        }
        if (CI3DFigure* frame = AddFigure(std::string()))
            frame->CreateBorder(10, 1, 100, 80, 700, 520, 4, 0, 0, 256, 256);
        for (int32_t i = 0; i < 6; ++i)
            if (CI3DFigure* button = AddFigure(std::string()))
                button->CreateRect(10, 1, 130 + 90 * i, 460, 210 + 90 * i, 500, 0, 0, 256, 256);
        for (int32_t i = 0; i < 12; ++i) {
            auto* label = new CI3DSurface(m_interface, Rect{140, 100 + 28 * i, 660, 124 + 28 * i},
                                          CI3DSurface::kColorKeyed);
            {
                CI3DSurfaceDC dc(*label);
                label->Clear();
                label->DrawText("Label " + std::to_string(i) + ": a line of the panel", Rect{}, 1, 0xA7D7E4,
                                platform::DT_LEFT | platform::DT_VCENTER | platform::DT_SINGLELINE, true);
            }
            AddSurface(label);
        }
    }
    void Close() override {}
};

// What the typical screen's passes put on the screen, checked after the runs.
constexpr uint32_t kBackground = 0x00FF00;  // 0x00RRGGBB
const uint32_t kLabelRgb = GdiToRgb(0xA7D7E4);

// The 3D pass: the panel covers its rectangle (from 100, 80 to 700, 520)
// where the labels and buttons leave it, and nothing beyond it.
bool CheckPanel(benchmark::State& state, Rig& rig) {
    for (const auto& [x, y] : {std::pair{110, 90}, std::pair{690, 90}, std::pair{110, 440}, std::pair{690, 510}})
        if (!dm_bench::Check(state, !Near(ScreenPixel(rig, x, y), kBackground),
                             "the panel is not on the screen at " + std::to_string(x) + ", " + std::to_string(y)))
            return false;
    for (const auto& [x, y] : {std::pair{50, 40}, std::pair{750, 560}})
        if (!dm_bench::Check(state, Near(ScreenPixel(rig, x, y), kBackground),
                             "the screen is not clear outside the panel at " + std::to_string(x) + ", " +
                                 std::to_string(y)))
            return false;
    return true;
}

// The 2D pass: each of the twelve labels shows its text.
bool CheckLabels(benchmark::State& state, Rig& rig) {
    for (int32_t i = 0; i < 12; ++i)
        if (!dm_bench::Check(state, CountNear(rig, Rect{140, 100 + 28 * i, 660, 124 + 28 * i}, kLabelRgb) > 50,
                             "label " + std::to_string(i) + " shows no text"))
            return false;
    return true;
}

void BM_InterfacePassTypicalScreen(benchmark::State& state) {
    Rig& rig = GetRig();
    rig.root.SetBaseScreen(new TypicalScreen(&rig.root));
    rig.renderer.SetBackgroundColor(kBackground);
    for (auto _ : state) {
        rig.root.Update();
        rig.renderer.BeginScene();
        rig.root.Draw3D();
        rig.renderer.EndScene();
        rig.root.Draw2D();
    }
    if (CheckPanel(state, rig)) CheckLabels(state, rig);
    rig.root.CloseAllScreens();
}
BENCHMARK(BM_InterfacePassTypicalScreen)->Unit(benchmark::kMicrosecond);

// The two passes apart: the figures' pixels in the scene, the surfaces' blits after it.
void BM_InterfacePass3D(benchmark::State& state) {
    Rig& rig = GetRig();
    rig.root.SetBaseScreen(new TypicalScreen(&rig.root));
    rig.renderer.SetBackgroundColor(kBackground);
    rig.renderer.BeginScene();
    for (auto _ : state) rig.root.Draw3D();
    rig.renderer.EndScene();
    CheckPanel(state, rig);
    rig.root.CloseAllScreens();
}
BENCHMARK(BM_InterfacePass3D)->Unit(benchmark::kMicrosecond);

void BM_InterfacePass2D(benchmark::State& state) {
    Rig& rig = GetRig();
    rig.root.SetBaseScreen(new TypicalScreen(&rig.root));
    FillScreen(rig, kBackground);
    for (auto _ : state) rig.root.Draw2D();
    // Only the labels: the 2D pass draws no panel.
    if (CheckLabels(state, rig))
        dm_bench::Check(state, Near(ScreenPixel(rig, 110, 90), kBackground), "the 2D pass drew over the panel's place");
    rig.root.CloseAllScreens();
}
BENCHMARK(BM_InterfacePass2D)->Unit(benchmark::kMicrosecond);

} // namespace

DM_BENCHMARK_MAIN();
