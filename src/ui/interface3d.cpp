// The interface root: creation, the screen stack, the frame passes, the
// mission-save state and the services the screens call.
#include "ui/interface3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/errors.h"
#include "core/stream.h"
#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "models/figure_manager.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/render_lock.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/plain_screen.h"
#include "ui/screen.h"
#include "ui/status_overlay.h"
#include "ui/widget.h"

namespace d3d = platform::d3d;
using platform::Rect;

namespace {

constexpr const char* kFontFace = "Times New Roman";
// A 75-point font is 100 pixels high at 96 dpi.
constexpr int32_t kMeasureFontTenths = 750;
constexpr int32_t kFpsFont = 1;
constexpr int32_t kMessageFont = 2;
constexpr uint32_t kFpsColor = 0xFFFFFF;
constexpr uint32_t kMessageColor = 0x00FF00;
// Milliseconds that must pass before the frame rate is worked out anew.
constexpr uint32_t kFpsRefresh = 400;
// The save version from which ReadState finds the tutorial part.
constexpr int32_t kTutorialStateVersion = 86;

// Cleared when the whole screen stack is closed and set again by PushScreen, before the new screen
// is built.
bool g_interfaceReady = true;

IInterfaceHost& NullHost() {
    static IInterfaceHost host;
    return host;
}
IInterfaceSound& NullSound() {
    static IInterfaceSound sound;
    return sound;
}
IInterfaceWorld& NullWorld() {
    static IInterfaceWorld world;
    return world;
}
IInterfaceCamera& NullCamera() {
    static IInterfaceCamera camera;
    return camera;
}
IInterfacePicking& NullPicking() {
    static IInterfacePicking picking;
    return picking;
}
IScreenMaker& PlainMaker() {
    static CPlainScreenMaker maker;
    return maker;
}

} // namespace

bool IsInterfaceReady() { return g_interfaceReady; }
void SetInterfaceReady(bool ready) { g_interfaceReady = ready; }

// Answers the three font sizes in tenths of a point, growing with the screen width. r is the pixel
// height of the 75-point measuring font over 100; dividing by it cancels the display's dpi, so the
// fonts keep their pixel size when 120 dpi makes r 1.25. A width of 1024 with r = 1 gives 133, 143
// and 184.
void InterfaceFontTenths(int32_t width, float r, int32_t out[3]) {
    static const int32_t kBase[3] = {104, 112, 144};
    // The float lies just under 1/800 and the result is truncated, so width 800 with r = 1 gives
    // 103, not 104. An exact constant would change the font sizes.
    const double c = static_cast<double>(0.00125f);
    // A face without height would size nothing; take the 96-dpi measure.
    if (!(r > 0.0f)) r = 1.0f;
    for (int32_t i = 0; i < 3; ++i)
        out[i] = static_cast<int32_t>(static_cast<double>(kBase[i]) * width / static_cast<double>(r) * c);
}

// Compares language ids, the low 16 bits of a layout, among the first 16 layouts. The wanted
// language wins at once, else the last US English one (0x409), else the current layout. With
// 0x04070407 and 0x04090409 installed, wanting 0x0407 answers the first and wanting 0x040C the
// second.
uint32_t ChooseKeyboardLayout(const std::vector<uint32_t>& layouts, uint32_t current, uint32_t wanted) {
    uint32_t usEnglish = 0;
    bool haveUs = false;
    for (size_t i = 0; i < layouts.size() && i < 16; ++i) {
        const uint32_t language = layouts[i] & 0xFFFFu;
        if (language == (wanted & 0xFFFFu)) return layouts[i];
        if (language == 0x409u) {
            usEnglish = layouts[i];
            haveUs = true;
        }
    }
    return haveUs ? usEnglish : current;
}

void ApplyInterfaceRenderStates(CD3DDevice* device) {
    if (!device || !device->GetD3DDevice()) return;
    platform::RenderLockGuard lock;
    d3d::Device* d = device->GetD3DDevice();
    // Without depth test or depth writes, what is drawn later covers what is drawn earlier, so
    // draw order alone decides.
    d->SetRenderState(d3d::RS_ZENABLE, 0);
    d->SetRenderState(d3d::RS_ZWRITEENABLE, 0);
    d->SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
    d->SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA);
    d->SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA);
    d->SetRenderState(d3d::RS_ALPHATESTENABLE, 1);
    d->SetRenderState(d3d::RS_ALPHAREF, 128);
    d->SetRenderState(d3d::RS_SHADEMODE, d3d::SHADE_GOURAUD);
    d->SetRenderState(d3d::RS_FOGENABLE, 0);
    d->SetRenderState(d3d::RS_SPECULARENABLE, 0);
    // Stage 0 multiplies the texture by the vertex colour, in alpha as well, so vertex alpha can
    // fade a picture. Stage 1 is switched off so that no second texture left from other drawing
    // mixes in.
    d->SetTextureStageState(0, d3d::TSS_COLOROP, d3d::TOP_MODULATE);
    d->SetTextureStageState(0, d3d::TSS_COLORARG1, d3d::TA_TEXTURE);
    d->SetTextureStageState(0, d3d::TSS_COLORARG2, d3d::TA_DIFFUSE);
    d->SetTextureStageState(0, d3d::TSS_ALPHAOP, d3d::TOP_MODULATE);
    d->SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_TEXTURE);
    d->SetTextureStageState(0, d3d::TSS_ALPHAARG2, d3d::TA_DIFFUSE);
    d->SetTextureStageState(1, d3d::TSS_COLOROP, d3d::TOP_DISABLE);
    d->SetTextureStageState(1, d3d::TSS_ALPHAOP, d3d::TOP_DISABLE);
}

CInterface3D::CInterface3D()
    : m_host(&NullHost()), m_sound(&NullSound()), m_world(&NullWorld()), m_maker(&PlainMaker()),
      m_camera(&NullCamera()), m_picking(&NullPicking()) {}

CInterface3D::~CInterface3D() { Destroy(); }

// Null puts the default service back, so the pointer is never null. The same holds for the five
// setters below.
void CInterface3D::SetHost(IInterfaceHost* host) { m_host = host ? host : &NullHost(); }
void CInterface3D::SetSound(IInterfaceSound* sound) { m_sound = sound ? sound : &NullSound(); }
void CInterface3D::SetWorld(IInterfaceWorld* world) { m_world = world ? world : &NullWorld(); }
void CInterface3D::SetScreenMaker(IScreenMaker* maker) { m_maker = maker ? maker : &PlainMaker(); }
void CInterface3D::SetCamera(IInterfaceCamera* camera) { m_camera = camera ? camera : &NullCamera(); }
void CInterface3D::SetPicking(IInterfacePicking* picking) { m_picking = picking ? picking : &NullPicking(); }

// ---------------------------------------------------------------- creation

void CInterface3D::Create(CD3DVisualizator* renderer, const std::string& resourcesPath) {
    m_renderer = renderer;
    m_device = renderer ? renderer->GetDevice() : nullptr;
    // The screen size must be known before the fonts are made, because their sizes follow the
    // width.
    if (m_device && m_device->GetRenderSurface()) {
        m_width = m_device->GetRenderSurface()->GetWidth();
        m_height = m_device->GetRenderSurface()->GetHeight();
    }

    // Fonts, sized for the screen width.
    platform::Font measure;
    std::string error;
    if (!measure.CreatePointFont(kMeasureFontTenths, kFontFace, &error))
        ReportFatalError("%s", "CInterface3D::Create.\n Cannot create font.\n");
    // A GDI font height can be negative, so its absolute value is used.
    const float r = static_cast<float>(std::abs(measure.GetDesc().height)) * 0.01f;
    measure.Destroy();
    InterfaceFontTenths(m_width, r, m_fontTenths);
    for (int32_t i = 0; i < 3; ++i)
        if (!m_fonts[i].CreatePointFont(m_fontTenths[i], kFontFace, &error))
            ReportFatalError("%s", "CInterface3D::Create.\n Cannot create font.\n");

    // Keyboard layout and key bindings.
    const std::vector<uint32_t> layouts = m_host->GetKeyboardLayouts();
    // An empty list leaves the active keyboard layout as it is.
    if (!layouts.empty()) {
        const uint32_t current = m_host->GetActiveKeyboardLayout();
        m_host->ActivateKeyboardLayout(ChooseKeyboardLayout(layouts, current, m_host->GetKeyboardLayoutSetting()));
    }
    m_host->LoadKeyBindings();

    m_console = m_host->MakeConsole(*this);
    m_textOutput = m_host->AttachTextOutput(*this);

    // The figure manager of the interface's figures.
    RegisterInterfaceFigures();
    m_figures = std::make_unique<CFigureManager>();
    m_figures->SetResourcesPath(resourcesPath);
    m_figures->Create();

    // The root can be created again after Destroy, so state from an earlier run is reset.
    m_pendingBase.reset();
    m_closeAll = false;
    m_autosavePending = false;
    m_snapshotState = kNoSnapshot;
    m_snapshot.reset();
    m_previousSnapshot.reset();
    m_thumbnail.clear();
    ClearInputFlags();
    m_fader = CScreenFader();

    ReadTutorialFile();
    m_scriptTutorialStep = 0;
    m_overlay = std::make_unique<CStatusOverlay>(this);
    m_fpsSurface.reset();
    m_fpsFrames = 0;
    // The first frame-rate interval starts now, not at the timer's zero.
    m_fpsTime = platform::TimeGetTime();
    m_disconnect = false;
}

void CInterface3D::Destroy() {
    // The renderer marks a created interface. Destroy after Destroy, or without a renderer ever
    // given, does nothing.
    if (!m_renderer) return;
    m_host->SetCursorShape(kWaitCursor);
    // Screens close first, while the fonts, figures, console and host they may use still exist.
    CloseEveryScreen();
    ResetInputState();
    m_host->PumpMessages();
    SetInterfaceReady(false);
    // Written after the screens have closed, so progress they recorded while closing is kept.
    WriteTutorialFile();
    m_overlay.reset();
    m_fpsSurface.reset();
    m_pendingBase.reset();
    m_snapshot.reset();
    m_previousSnapshot.reset();
    m_thumbnail.clear();
    m_messageLine.reset();
    // The text output is given back through its own Release, whereas the console is owned here and
    // destroyed with its pointer.
    if (m_textOutput) m_textOutput->Release();
    m_textOutput = nullptr;
    m_console.reset();
    m_host->SaveKeyBindings();
    for (platform::Font& font : m_fonts) font.Destroy();
    m_fader = CScreenFader();
    if (m_figures) m_figures->Destroy();
    m_figures.reset();
    m_renderer = nullptr;
    m_device = nullptr;
    m_stack.clear();
}

std::filesystem::path CInterface3D::TutorialFile() const {
    return platform::PathResolver(m_host->GetGameFolder()).Map("config\\tutorial.ini");
}

// Each line holds a name and a step parted by blanks, so "intro 3" sets intro to 3. Lines with
// fewer than two words are skipped, a step that is no number reads as 0, and a repeated name takes
// its last value. Entries not named in the text stay.
void ReadTutorialProgress(const std::string& text, std::map<std::string, int32_t>& progress) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, step;
        if (!(words >> name >> step)) continue;
        progress[name] = static_cast<int32_t>(std::strtol(step.c_str(), nullptr, 10));
    }
}

void CInterface3D::ReadTutorialFile() {
    std::string text;
    // A file that cannot be read leaves the map as it is.
    if (platform::ReadWholeFile(TutorialFile(), text)) ReadTutorialProgress(text, m_tutorialMap);
}

void CInterface3D::WriteTutorialFile() {
    std::string text;
    for (const auto& [name, step] : m_tutorialMap) text += name + " " + std::to_string(step) + "\n";
    const std::filesystem::path path = TutorialFile();
    std::error_code ec;
    // The folder is not created: without it nothing is written. The error code form keeps a failed
    // lookup from throwing during shutdown.
    if (!std::filesystem::is_directory(path.parent_path(), ec)) return;
    platform::WriteWholeFile(path, text);
}

// ---------------------------------------------------------------- layout and text

Rect CInterface3D::ScaleRect(const Rect& r) const {
    // Each edge is scaled by itself, multiplying before dividing to keep precision, so rectangles
    // that share an edge still share it afterwards. At 1024 x 768 the point (100, 60) becomes
    // (128, 76), the fraction being cut off.
    return {r.left * m_width / 800, r.top * m_height / 600, r.right * m_width / 800, r.bottom * m_height / 600};
}

Rect CInterface3D::UnscaleRect(const Rect& r) const {
    // Without a screen size there is nothing to divide by, and the rectangle comes back unchanged.
    if (m_width <= 0 || m_height <= 0) return r;
    return {r.left * 800 / m_width, r.top * 600 / m_height, r.right * 800 / m_width, r.bottom * 600 / m_height};
}

void CInterface3D::ScalePoint(int32_t& x, int32_t& y) const {
    x = x * m_width / 800;
    y = y * m_height / 600;
}

void CInterface3D::UnscalePoint(int32_t& x, int32_t& y) const {
    if (m_width <= 0 || m_height <= 0) return;
    // Cut fractions make this an inexact inverse of ScalePoint: at width 1024, 101 scales to 129
    // and comes back as 100.
    x = x * 800 / m_width;
    y = y * 600 / m_height;
}

const platform::Font* CInterface3D::GetFont(int32_t n) const {
    // Answers null for a number outside 0 to 2 and for a font not created, so callers must test
    // the result.
    return n >= 0 && n < 3 && m_fonts[n].IsCreated() ? &m_fonts[n] : nullptr;
}

platform::TextSize CInterface3D::MeasureText(const std::string& text, int32_t font) const {
    const platform::Font* f = GetFont(font);
    // Without a font or a screen size the text measures zero by zero.
    if (!f || m_width <= 0 || m_height <= 0) return {};
    const platform::TextSize size = f->GetTextExtent(text);
    // The extent is in pixels and is turned into layout units, to be compared with layout
    // rectangles.
    return {size.cx * 800 / m_width, size.cy * 600 / m_height};
}

CI3DFigure* CInterface3D::CreateFigure(const std::string& modelName) {
    if (!m_figures) return nullptr;
    CFigure* figure = m_figures->CreateInterfaceFigure(modelName.empty() ? nullptr : modelName.c_str());
    auto* interfaceFigure = dynamic_cast<CI3DFigure*>(figure);
    if (!interfaceFigure) return nullptr;
    // The figure goes out with a reference taken for the caller, who has to release it.
    interfaceFigure->AddRef();
    return interfaceFigure;
}

// ---------------------------------------------------------------- screen stack

CScreen* CInterface3D::GetActiveScreen() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }

CScreen* CInterface3D::GetScreen(int32_t index) const {
    return index >= 0 && index < GetScreenCount() ? m_stack[static_cast<size_t>(index)].get() : nullptr;
}

void CInterface3D::ClearInputFlags() { m_ctrl = m_shift = m_alt = m_doubleClick = m_rightButton = false; }

void CInterface3D::CloseTop() {
    // The screen leaves the stack before it is told to close, so the one below is already the
    // active screen during OnCancel and Close. It is destroyed when this method returns. The stack
    // must not be empty.
    std::unique_ptr<CScreen> top = std::move(m_stack.back());
    m_stack.pop_back();
    top->OnCancel();
    top->Close();
}

void CInterface3D::CloseEveryScreen() {
    while (!m_stack.empty()) {
        // Unlike in CloseTop, each screen stays the active one while it closes and leaves the
        // stack only afterwards. Screens go from the top down, the base screen last.
        CScreen* top = m_stack.back().get();
        top->OnCancel();
        top->Close();
        m_stack.pop_back();
    }
}

void CInterface3D::CarryOutCloseAll() {
    // Cleared first, so a CheckCloseAll reached while the screens close does not start the work
    // again.
    m_closeAll = false;
    m_host->SetCursorShape(kWaitCursor);
    CloseEveryScreen();
    ResetInputState();
    m_host->PumpMessages();
    SetInterfaceReady(false);
}

void CInterface3D::CheckCloseAll() {
    if (m_closeAll) CarryOutCloseAll();
}

void CInterface3D::PushScreen(CScreen* screen) {
    if (!screen) ReportFatalError("%s", "Cannot activate NULL interface screen\n");
    // The stack owns the screen from here on. It is in place before Build runs, so it is already
    // the active screen while it builds itself.
    m_stack.emplace_back(screen);
    if (m_device && m_device->GetD3DDevice()) {
        platform::RenderLockGuard lock;
        d3d::Device* d = m_device->GetD3DDevice();
        d->SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(d3d::RS_ALPHATESTENABLE, 1);
        d->SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA);
        d->SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA);
        d->SetRenderState(d3d::RS_ALPHAREF, 128);
    }
    SetInterfaceReady(true);
    screen->Build();
    m_host->PumpMessages();
    m_host->SetCursorShape(kDefaultCursor);
}

void CInterface3D::ActivateScreen(CScreen* screen, bool snapshot, bool thumbnail) {
    m_host->SetCursorShape(kWaitCursor);
    // A snapshot without a thumbnail is a further picture over an existing one. The frame is
    // requested before the new screen is pushed, so that Draw2D captures the screens as they stand
    // without it.
    if (snapshot && !thumbnail) {
        m_snapshotState = kFurtherSnapshot;
        m_host->PresentFrame(false, true);
    }
    // Only the first screen over the base remembers the pause state. A deeper one would remember
    // the pause set here and the game would never resume. Multiplayer games are not paused.
    if (m_stack.size() == 1) {
        m_rememberedPause = m_host->IsServerPaused();
        m_hasRememberedPause = true;
        if (!m_host->IsMultiplayer()) m_host->SetServerPaused(true);
        if (snapshot && thumbnail) {
            m_snapshotState = kSnapshotWithThumbnail;
            m_host->PresentFrame(false, true);
        }
    }
    // Modifier keys held during the switch count as released for the new screen.
    ClearInputFlags();
    if (CScreen* top = GetActiveScreen()) {
        top->OnCancel();
        top->Show(false);
    }
    PushScreen(screen);
}

int32_t CInterface3D::CloseScreen(int32_t code) {
    // Only notes the request, and Update closes the top screen later, so a screen can call this
    // from its own handler without being destroyed while it runs. A second call before that
    // replaces the code but still closes one screen.
    m_closeTop = true;
    m_closeCode = code;
    return code;
}

void CInterface3D::SetMainScreen(int32_t kind) {
    // Kinds 0, 6 and those above 9 name no main screen.
    if (kind <= 0 || kind == 6 || kind > 9) return;
    CScreen* screen = m_maker->MakeMainScreen(*this, kind);
    // When the maker answers null, the present screens stay open.
    if (screen) SetBaseScreen(screen);
}

void CInterface3D::SetBaseScreen(CScreen* screen) {
    if (m_closeAll) {
        m_closeAll = false;
        CloseAllScreens();
    }
    m_host->SetCursorShape(kWaitCursor);
    // Pictures and remembered pause belong to the old stack. Left in place, they would be drawn
    // behind the new base screen or change its pause later.
    m_snapshot.reset();
    m_previousSnapshot.reset();
    m_snapshotState = kNoSnapshot;
    m_hasRememberedPause = false;
    m_rememberedPause = false;
    m_host->SetServerPaused(false);
    CloseEveryScreen();
    ResetInputState();
    m_host->PumpMessages();
    SetInterfaceReady(false);
    PushScreen(screen);
}

void CInterface3D::SetPendingBaseScreen(CScreen* screen) {
    // The switch waits for the next Update, so the calling screen can finish its work first. The
    // pending screen is owned here, and a second request destroys the first.
    m_host->SetCursorShape(kWaitCursor);
    m_pendingBase.reset(screen);
}

void CInterface3D::CloseAllScreens() {
    m_host->SetCursorShape(kWaitCursor);
    // The screens are destroyed during this call, so a screen's own method must not touch its
    // object after calling it.
    CloseEveryScreen();
    ResetInputState();
    m_host->PumpMessages();
    SetInterfaceReady(false);
}

// ---------------------------------------------------------------- frame

void CInterface3D::Update() {
    // A loop, because OnCommand of the uncovered screen may call CloseScreen in turn. A whole
    // chain of screens can thus close within one frame.
    while (m_closeTop) {
        m_closeTop = false;
        m_host->SetCursorShape(kWaitCursor);
        ClearInputFlags();
        if (!m_stack.empty()) CloseTop();
        m_host->PumpMessages();
        // The closed screen had a further picture of its own, so the picture before it comes back,
        // its pixels restored from the memory copy. With no earlier picture the state returns to
        // none.
        if (m_snapshotState == kFurtherShown) {
            m_snapshot = std::move(m_previousSnapshot);
            m_snapshotState = m_snapshot ? kSnapshotShown : kNoSnapshot;
            if (m_snapshot) m_snapshot->Show(true);
        }
        // Only the base screen is left: the pictures are no longer needed, and the pause returns
        // to what it was before the first screen opened. A game already paused then stays paused.
        if (m_stack.size() == 1) {
            m_snapshot.reset();
            m_previousSnapshot.reset();
            m_thumbnail.clear();
            m_snapshotState = kNoSnapshot;
            if (!m_host->IsMultiplayer() && m_hasRememberedPause) m_host->SetServerPaused(m_rememberedPause);
            m_hasRememberedPause = false;
            m_rememberedPause = false;
        }
        // Copied because OnCommand may call CloseScreen and overwrite m_closeCode, while the test
        // below must see the code of this closing.
        const int32_t code = m_closeCode;
        if (CScreen* top = GetActiveScreen()) {
            top->Show(true);
            top->OnCommand(code);
        }
        if (code == kDisconnectOk) {
            // Only flagged here and carried out after the loop, once the uncovered screen has
            // finished its OnCommand.
            m_closeAll = true;
            m_host->CloseSessions();
            m_host->RequestMainMenu();
        }
        m_host->SetCursorShape(kDefaultCursor);
    }
    if (m_messageLine) {
        m_messageHold -= GetFrameSeconds();
        if (m_messageHold <= 0.0f) m_messageLine.reset();
    }
    if (m_overlay) m_overlay->Update();
    // The request stays pending, asked again each frame, until the top screen answers true.
    if (m_autosavePending && !m_stack.empty()) m_autosavePending = !m_stack.back()->OnAutosave();
    // Closing comes before the pending base screen is set, so the new screen is not swept away
    // with the old ones.
    if (m_closeAll) CarryOutCloseAll();
    // Ownership passes through SetBaseScreen to the stack.
    if (m_pendingBase) SetBaseScreen(m_pendingBase.release());
    // Read before the top screen updates, so that the stored position is this frame's.
    m_host->GetCursorPosition(m_cursorX, m_cursorY);
    if (m_disconnect && m_host->IsMultiplayer() && !m_host->IsClientSessionConnected()) {
        // Cleared first so that one lost connection brings up one box. In that frame the top
        // screen is not updated.
        m_disconnect = false;
        if (CScreen* box = m_maker->MakeMessageBox(*this, "disconnect", "disconnect_msg", kDisconnectBase, 1, 1))
            ActivateScreen(box, true, true);
    } else if (CScreen* top = GetActiveScreen()) {
        top->Update();
    }
}

void CInterface3D::DrawWorld() {
    FlushFigureQueue();
    m_world->DrawWorld();
}

bool CInterface3D::Draw3D() {
    if (m_closeAll) CarryOutCloseAll();
    // The frozen picture goes first, as the backdrop of the screen. It is also drawn while a
    // further picture is due, since it belongs in that picture.
    if ((m_snapshotState == kSnapshotShown || m_snapshotState == kFurtherSnapshot ||
         m_snapshotState == kFurtherShown) &&
        m_snapshot)
        m_snapshot->Draw();
    if (CScreen* top = GetActiveScreen()) {
        // The figures of every widget of the screen, farthest first.
        CFigureQueueScope figures(m_renderer);
        top->Draw(m_renderer);
    }
    // Drawn after the figure queue's scope has ended, so the fade covers the figures as well.
    m_fader.Draw3D(m_renderer);
    return true;
}

void CInterface3D::MakeSnapshotSurface() {
    if (m_host->IsVideoMemoryLow()) {
        // With little video memory the picture has half the width and height, a quarter of the
        // pixels: 512 x 384 on a 1024 x 768 screen.
        m_snapshot = std::make_unique<CI3DSurface>(this, Rect{0, 0, 400, 300},
                                                   CI3DSurface::kStretched | CI3DSurface::kVisible);
        // Only the target changes, not the surface size; the stretch flag then fills the screen
        // from the small picture.
        m_snapshot->SetTargetRect(0, 0, 800, 600);
    } else {
        m_snapshot = std::make_unique<CI3DSurface>(this, Rect{0, 0, 800, 600}, CI3DSurface::kVisible);
    }
}

void CInterface3D::Draw2D() {
    if (m_textOutput) {
        m_textOutput->SetLine("surface stored", std::to_string(GetSurfaceStoredBytes()));
        m_textOutput->SetLine("surface alloc", std::to_string(GetSurfaceAllocBytes()));
    }
    if (CScreen* top = GetActiveScreen()) {
        top->DrawSurfaces();
        top->DrawTips();
    }
    // The messages and the chat line show over the main screen of a multiplayer game.
    if (m_overlay && m_stack.size() == 1 && m_host->IsMultiplayer()) m_overlay->DrawSurfaces();
    m_fader.Draw2D();

    // Captured once the screen, its tips and the fade are drawn, so the picture shows the finished
    // frame.
    if (m_snapshotState == kSnapshotWithThumbnail) {
        if (!m_snapshot) MakeSnapshotSurface();
        m_snapshot->CaptureScreen();
        // The thumbnail is taken before the picture turns grey, so it keeps its colours.
        m_thumbnail = m_snapshot->MakeThumbnail(kThumbnailWidth, kThumbnailHeight);
        m_snapshot->MakeGrey();
        m_snapshotState = kSnapshotShown;
    } else if (m_snapshotState == kFurtherSnapshot) {
        // The earlier picture moves into a memory copy and gives its surface up while it is
        // covered. Update shows it again when the screen above closes.
        if (m_snapshot) m_snapshot->Show(false);
        m_previousSnapshot = std::move(m_snapshot);
        MakeSnapshotSurface();
        m_snapshot->CaptureScreen();
        // The new picture is not turned grey: the backdrop caught in it already went through that,
        // and the covered screen keeps its colours.
        m_snapshotState = kFurtherShown;
    }
    // Over the frozen pictures, never in them: a held line is gone with its time.
    if (m_messageLine) m_messageLine->Draw();

    // The text output, frame rate and console also come after the captures, which keeps them out
    // of the frozen pictures and the thumbnail.
    if (m_textOutput) m_textOutput->Draw();
    DrawFrameRate();
    if (m_console && m_console->IsVisible()) m_console->Draw();
}

void CInterface3D::DrawFrameRate() {
    ++m_fpsFrames;
    const uint32_t now = platform::TimeGetTime();
    // Unsigned subtraction stays right when the millisecond timer wraps around to zero.
    const uint32_t elapsed = now - m_fpsTime;
    if (elapsed > kFpsRefresh) {
        if (m_fpsSurface) {
            CI3DSurfaceDC dc(*m_fpsSurface);
            if (dc) {
                // Filling with the key colour removes the old digits, which the new text would
                // otherwise be drawn over.
                m_fpsSurface->Clear();
                const Rect box{0, 0, 60, 18};
                m_fpsSurface->DrawText("FPS:", box, kFpsFont, kFpsColor, platform::DT_LEFT, true);
                char value[32];
                // Frames per second over the real interval: 25 frames in 500 ms show as 50.0.
                std::snprintf(value, sizeof value, "%.1f",
                              static_cast<double>(m_fpsFrames) * 1000.0 / static_cast<double>(elapsed));
                m_fpsSurface->DrawText(value, box, kFpsFont, kFpsColor, platform::DT_RIGHT, true);
            }
        }
        // Reset even when no counter is shown, so switching it on does not average over a long
        // stretch.
        m_fpsFrames = 0;
        m_fpsTime = now;
    }
    if (m_fpsSurface) m_fpsSurface->Draw();
}

void CInterface3D::ShowFPS(bool on) {
    if (!on) {
        m_fpsSurface.reset();
        return;
    }
    // Switching on twice keeps the present surface and its last value.
    if (!m_fpsSurface)
        m_fpsSurface = std::make_unique<CI3DSurface>(this, Rect{730, 10, 800, 28},
                                                     CI3DSurface::kColorKeyed | CI3DSurface::kVisible);
}

void CInterface3D::ShowMessageLine(const std::string& text, float holdSeconds) {
    // Replaces a line still being held.
    m_messageLine = std::make_unique<CI3DSurface>(this, Rect{0, 280, 800, 320},
                                                  CI3DSurface::kColorKeyed | CI3DSurface::kVisible);
    {
        // The device context is closed at the end of this block, before the frame below blits the
        // surface.
        CI3DSurfaceDC dc(*m_messageLine);
        if (dc) {
            m_messageLine->Clear();
            m_messageLine->DrawText(text, Rect{0, 0, 800, 40}, kMessageFont, kMessageColor, platform::DT_CENTER,
                                    true);
        }
    }
    // The line is shown at once instead of waiting for the next regular frame. With a hold of zero
    // or less this is the only frame that has it.
    m_host->PresentFrame(true, true);
    m_messageHold = std::max(holdSeconds, 0.0f);
    if (m_messageHold <= 0.0f) m_messageLine.reset();
}

// ---------------------------------------------------------------- services

float CInterface3D::GetFrameSeconds() const {
    // A time given through SetFrameSeconds takes precedence over the renderer's, which is in
    // milliseconds: 40 becomes 0.04.
    if (m_frameClock) return m_frameSeconds;
    return m_renderer ? static_cast<float>(m_renderer->GetFrameTime()) * 0.001f : GetTimeSeconds();
}

void CInterface3D::SetFrameSeconds(float seconds) {
    // Time never runs backwards here, or a held message line would gain time.
    m_frameSeconds = std::max(seconds, 0.0f);
    m_frameClock = true;
}

int32_t CInterface3D::PlaySound(const std::string& name, bool loop) {
    return m_sound->PlaySound(name, 1000, 100, 0, loop, false, false, false);
}

void CInterface3D::StopSound(int32_t id) {
    // An id of -1 counts as no sound and is not passed on.
    if (id != -1) m_sound->StopSound(id);
}

void CInterface3D::PrintToConsole(const std::string& text) {
    if (m_console) m_console->AddText(text);
}

void CInterface3D::SetConsoleRect(const Rect& r) {
    if (m_console) m_console->SetRect(r.left, r.top, r.right, r.bottom);
}

void CInterface3D::SetConsoleHistory(int32_t lines) {
    if (m_console) m_console->SetHistory(lines);
}

void CInterface3D::SetTextOutputRect(const Rect& r) {
    if (m_textOutput) m_textOutput->SetRect(r.left, r.top, r.right, r.bottom);
}

void CInterface3D::ShowTutorial(bool force) {
    CScreen* top = GetActiveScreen();
    if (!top) return;
    const std::string key = top->GetTutorialKey();
    if (key.empty()) return;
    auto it = m_tutorialMap.find(key);
    const bool neverShown = it == m_tutorialMap.end();
    // A start of -1 tells the maker that this screen's tutorial has not been shown before;
    // otherwise it is the recorded step.
    const int32_t start = neverShown ? -1 : it->second;
    // Recorded even when the tutorial is switched off. The next visit then finds step 0 and opens
    // nothing unless forced.
    if (neverShown) m_tutorialMap[key] = 0;
    if (!force && !(start < 0 && m_host->IsTutorialOn())) return;
    // Opened with a further snapshot and no thumbnail, so the thumbnail already taken stays as it
    // is.
    if (CScreen* tutorial = m_maker->MakeTutorialScreen(*this, key, start, false))
        ActivateScreen(tutorial, true, false);
}

// ---------------------------------------------------------------- mission save

void CInterface3D::WriteState(CStream& stream) {
    // ReadState reads these fields in this order, so a new field needs a new save version and a
    // matching test there.
    for (uint8_t flag : m_panelFlags) stream.WriteUInt8(flag);
    for (int32_t value : m_panelValues) stream.WriteInt32(value);
    // The count of tutorial pairs, which ReadState expects at this place. Progress itself goes to
    // the tutorial file, so no pairs follow.
    stream.WriteInt32(0);
    stream.WriteSz(m_scriptTutorialPage);
    stream.WriteInt32(m_scriptTutorialStep);
    stream.WriteSz(m_lastQuest);
}

void CInterface3D::ReadState(CStream& stream) {
    // Older saves end sooner, and fields they lack keep their present values. A version 80 save
    // stops after the third panel value, leaving the tutorial page, its step and the last quest
    // untouched.
    const int32_t version = stream.GetVersion();
    for (uint8_t& flag : m_panelFlags) flag = stream.ReadUInt8();
    m_panelValues[0] = stream.ReadInt32();
    m_panelValues[1] = stream.ReadInt32();
    if (version < 71) return;
    m_panelValues[2] = stream.ReadInt32();
    if (version < kTutorialStateVersion) return;
    // Pairs of older saves are skipped; each needs at least five bytes.
    const int32_t count = stream.ReadInt32();
    // A count larger than the data holds ends with the stream instead of looping on, and a
    // negative one skips nothing.
    for (int32_t i = 0; i < count && stream.IsGood() && stream.GetRemaining() >= 5; ++i) {
        std::string name;
        stream.ReadSz(name, 4096);
        stream.ReadInt32();
    }
    stream.ReadSz(m_scriptTutorialPage, 4096);
    // The step came into saves at version 93 and the last quest at 95, so each has its own test.
    if (version >= 93) m_scriptTutorialStep = stream.ReadInt32();
    if (version >= 95) stream.ReadSz(m_lastQuest, 4096);
}

void CInterface3D::SaveBaseScreenState() {
    // The base screen is the bottom of the stack, so its state is saved even while other screens
    // cover it.
    if (!m_stack.empty()) m_stack.front()->SaveState();
}

void CInterface3D::ResetPanelStates() {
    for (uint8_t& flag : m_panelFlags) flag = 0;
    for (int32_t& value : m_panelValues) value = 0;
}

// ---------------------------------------------------------------- notifications

void CInterface3D::NotifyObjectList(const void* list, int32_t a, int32_t b) {
    // This and the notifications below reach the top screen alone. Covered screens do not hear of
    // them, and without a screen they are dropped.
    if (CScreen* top = GetActiveScreen()) top->OnObjectList(list, a, b);
}
void CInterface3D::NotifyObjectAdded(CGameObject* object) {
    if (CScreen* top = GetActiveScreen()) top->OnObjectAdded(object);
}
void CInterface3D::NotifyObjectRemoved(CGameObject* object) {
    if (CScreen* top = GetActiveScreen()) top->OnObjectRemoved(object);
}
void CInterface3D::NotifyGameOver() {
    if (CScreen* top = GetActiveScreen()) top->OnEndOfGame(false);
}
void CInterface3D::NotifySay(int32_t speaker, int32_t kind) {
    if (CScreen* top = GetActiveScreen()) top->OnSay(speaker, kind, std::string());
}
void CInterface3D::NotifyPlayersChanged(int32_t value) {
    if (CScreen* top = GetActiveScreen()) top->OnPlayersChanged(value);
}
void CInterface3D::NotifyExchangeDone(CParty& received, CParty& ownOffer, CParty& partyCopy) {
    if (CScreen* top = GetActiveScreen()) top->OnExchangeDone(received, ownOffer, partyCopy);
}
