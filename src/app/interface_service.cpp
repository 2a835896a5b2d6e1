/*
 * Connects the 3D interface to the rest of the program in both directions. Input, drawing and
 * updates are passed down to the root, while the root calls back through the host methods for
 * presenting frames, sessions, pausing, settings and key bindings. Update also lets ShowMainScreen
 * choose the main screen from the mode the server gave. The console and the text output each paint
 * their text onto an interface surface in one step and put that surface on the screen in another.
 * The cursor service passes the renderer's surfaces to the one process-wide mouse cursor.
 */
#include "app/interface_service.h"

#include <filesystem>

#include "app/camera_service.h"
#include "app/console_drawing.h"
#include "app/console_window.h"
#include "app/game_flow_service.h"
#include "app/game_settings.h"
#include "app/key_bindings.h"
#include "app/screen_text_output.h"
#include "app/shell.h"
#include "app/visualizator_renderer.h"
#include "net/client_session.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "server/access_facades.h"
#include "server/client_access.h"
#include "server/multiplayer_setup.h"
#include "gfx/d3d_device.h"
#include "platform/render_lock.h"
#include "ui/i3d_surface.h"
#include "ui/mouse_cursor.h"
#include "ui/screen.h"

using platform::Rect;

namespace {

// A game path ("config\keyboard.ini") as a native path below the current folder.
std::filesystem::path NativeGamePath(const std::string& gamePath) {
    // With the error code, current_path reports a failure by returning an empty path instead of
    // throwing.
    std::error_code ec;
    return platform::PathResolver(std::filesystem::current_path(ec)).Map(gamePath);
}

// Lets callers append a file name directly: "data" becomes "data\", while "data\" and "data/" stay
// as they are. An empty path becomes a single backslash.
std::string WithSeparator(std::string path) {
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
    return path;
}

ConsoleRect ScaleConsoleRect(const CInterface3D& root, const ConsoleRect& r) {
    const Rect s = root.ScaleRect(Rect{r.left, r.top, r.right, r.bottom});
    return {s.left, s.top, s.right, s.bottom};
}

// A surface in screen pixels for a placed rectangle (colour 0 is drawn, not keyed).
std::unique_ptr<CI3DSurface> PlacedSurface(CInterface3D& root, const ConsoleRect& placed) {
    return std::make_unique<CI3DSurface>(&root, placed.left, placed.top, placed.right, placed.bottom, 0, false);
}

} // namespace

// The console window drawn on an interface surface in the console font.
class CInterfaceService::Console final : public IInterfaceConsole, public IConsoleOwner {
public:
    // The command callback reads m_shell through this object, so with no shell a typed line is
    // dropped. m_window is the last member declared: it is built after the members its callbacks
    // use and destroyed before them.
    Console(CInterface3D& root, CShell* shell)
        : m_root(root), m_shell(shell), m_window(this, [this](const std::string& line) {
              if (m_shell) m_shell->GetConsole().ExecuteConsoleCommand(line);
          }) {
        CreateConsoleFont(m_font);
    }

    // IConsoleOwner.
    ConsoleRect ScaleRect(const ConsoleRect& r) override { return ScaleConsoleRect(m_root, r); }
    int32_t GetScreenWidth() override { return m_root.GetScreenWidth(); }
    int32_t GetScreenHeight() override { return m_root.GetScreenHeight(); }
    // The surface has the size of the old rectangle, so it is dropped here and the next
    // DrawConsole makes one that fits.
    void OnConsoleRectChanged(const ConsoleRect& placed) override {
        m_placed = placed;
        m_surface.reset();
    }
    // Paints the text onto the surface only; Draw brings it to the screen. Until this has run
    // there is no surface, and Draw does nothing.
    void DrawConsole(const CConsoleWindow& console) override {
        if (!m_surface) m_surface = PlacedSurface(m_root, m_placed);
        // The object needs a name so that it lives until the function returns; an unnamed
        // temporary would be gone before the text is painted.
        CI3DSurfaceDC open(*m_surface);
        platform::DeviceContext* dc = m_surface->GetDC();
        if (!open || !dc) return;
        dc->SelectFont(m_font.IsCreated() ? &m_font : nullptr);
        DrawConsoleWindow(console, *dc, m_surface->GetWidth(), m_surface->GetHeight());
    }

    // IInterfaceConsole.
    bool IsVisible() override { return m_window.IsShown(); }
    // Hiding gives the surface up, and the next DrawConsole after that builds it again.
    void Show(bool shown) override {
        if (!shown) m_surface.reset();
        m_window.Show(shown);
    }
    void OnKeyDown(uint32_t key, uint32_t, uint32_t) override { m_window.OnKeyDown(key); }
    void OnChar(uint32_t code, uint32_t, uint32_t) override { m_window.OnChar(code); }
    void OnKeyUp(uint32_t key, uint32_t, uint32_t) override { m_window.OnKeyUp(key); }
    void Draw() override {
        if (m_surface) m_surface->Draw();
    }
    void AddText(const std::string& text) override { m_window.AddText(text); }
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        m_window.SetRect({left, top, right, bottom});
    }
    void SetHistory(int32_t lines) override { m_window.SetHistoryDepth(lines); }

private:
    CInterface3D& m_root;
    CShell* m_shell;
    platform::Font m_font;
    ConsoleRect m_placed;
    std::unique_ptr<CI3DSurface> m_surface;
    CConsoleWindow m_window;
};

// The on-screen text output drawn on an interface surface.
class CInterfaceService::TextOutput final : public IInterfaceTextOutput, public ITextOverlayOwner {
public:
    // Registers this object as the owner of the process-wide text overlay, which calls back
    // through ITextOverlayOwner. Release withdraws it, so the overlay is not left with a pointer
    // to a destroyed owner.
    explicit TextOutput(CInterface3D& root) : m_root(root) {
        CreateConsoleFont(m_font);
        GetScreenTextOutput().Create(this);
    }
    ~TextOutput() override { Release(); }

    // ITextOverlayOwner.
    ConsoleRect ScaleRect(const ConsoleRect& r) override { return ScaleConsoleRect(m_root, r); }
    int32_t GetScreenWidth() override { return m_root.GetScreenWidth(); }
    int32_t GetScreenHeight() override { return m_root.GetScreenHeight(); }
    void DrawOverlay(const CScreenTextOutput& overlay) override {
        const ConsoleRect& placed = overlay.GetPlacedRect();
        // Nothing reports a moved rectangle here, so the placed one is compared with that of the
        // last painting. After Release the surface is null, which forces a new one even when the
        // rectangle is unchanged.
        if (!m_surface || !(m_placedRect == placed)) m_surface = PlacedSurface(m_root, placed);
        m_placedRect = placed;
        CI3DSurfaceDC open(*m_surface);
        platform::DeviceContext* dc = m_surface->GetDC();
        if (!open || !dc) return;
        dc->SelectFont(m_font.IsCreated() ? &m_font : nullptr);
        DrawTextOverlay(overlay, *dc, m_surface->GetWidth(), m_surface->GetHeight());
    }

    // IInterfaceTextOutput.
    void SetLine(const std::string& name, const std::string& value) override {
        GetScreenTextOutput().SetText(name, value);
    }
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        GetScreenTextOutput().SetRect({left, top, right, bottom});
    }
    void Draw() override {
        CScreenTextOutput& overlay = GetScreenTextOutput();
        // Update comes first so that the test below sees the visibility and the surface as they
        // are after any repaint it causes.
        overlay.Update();
        if (overlay.IsShown() && m_surface) m_surface->Draw();
    }
    // May run twice, once by a direct call and again from the destructor; the second time the
    // surface is already gone and the owner is simply set to null again.
    void Release() override {
        m_surface.reset();
        GetScreenTextOutput().Create(nullptr);
    }

private:
    CInterface3D& m_root;
    platform::Font m_font;
    ConsoleRect m_placedRect;
    std::unique_ptr<CI3DSurface> m_surface;
};

CInterfaceService::CInterfaceService(CVisualizatorRenderer& renderer) : m_renderer(renderer) {
    m_root.SetHost(this);
}

// The shell pointer is cleared first, so a request to present a frame or pump messages that
// arrives during the shutdown does nothing.
CInterfaceService::~CInterfaceService() {
    m_shell = nullptr;
    Shutdown();
}

// ---------------------------------------------------------------- IInterfaceService

bool CInterfaceService::Create() {
    // Fails without touching the root when the renderer has no visualizator yet, so the call can
    // be repeated later.
    if (!m_renderer.GetVisualizator()) return false;
    m_root.Create(m_renderer.GetVisualizator(), g_GameSettings.resourcesPath);
    ShowMainScreen();
    return true;
}

// The root is destroyed while the text output it was given a plain pointer to still exists. The
// hook runs last and on each call, also when the destructor follows an explicit Shutdown, so it
// must bear being called twice.
void CInterfaceService::Shutdown() {
    m_root.Destroy();
    m_textOutput.reset();
    if (m_shutdownHook) m_shutdownHook();
}

bool CInterfaceService::HasActiveScreen() { return IsInterfaceReady() && m_root.GetActiveScreen() != nullptr; }

void CInterfaceService::Draw() { m_root.Draw3D(); }

void CInterfaceService::DrawOverlays() { m_root.Draw2D(); }

void CInterfaceService::Update() {
    if (!m_root.IsCreated()) return;
    m_root.Update();
    // Comes after the root's update, so if that leaves no active screen a new one is chosen in the
    // same pass.
    ShowMainScreen();
}

void CInterfaceService::ShowMainScreen() {
    // The world server's mode for the local player picks the main screen; a
    // new mode replaces the whole stack, and the main menu stands in while no
    // mode is given. A mode given before the game flow closed every screen
    // (as it does before it loads a game, starts one or changes zones)
    // belongs to the game that was left: the main menu stands in for it too
    // until the server names a screen again. A battle display built on it
    // would take a loaded game's interface state, and the display that the
    // loaded game names would count as a fresh entry into the zone.
    const SMainScreenGiven given = m_mainKind ? m_mainKind() : SMainScreenGiven{};
    // A changed count means the server named a screen again, even if it is the same kind as
    // before. The count is remembered at once, so each naming is noticed a single time.
    const bool named = given.namings != m_namingsSeen;
    m_namingsSeen = given.namings;
    // Say kind 3 is shown with count 5 and the flow closes every screen: the next call finds no
    // active screen, marks the kind as left over and shows the default. Later calls with count 5
    // keep the default, because the mark stays set. When the count becomes 6 the mark is cleared
    // and kind 3 is shown again.
    if (named || given.kind <= 0) m_kindLeftOver = false;
    else if (!m_root.GetActiveScreen() && m_shownKind != 0) m_kindLeftOver = true;
    const int32_t kind = given.kind > 0 && !m_kindLeftOver ? given.kind : kDefaultMainScreen;
    // Both parts are needed: an unchanged kind must still be set again when its screen has been
    // closed.
    if (m_root.GetActiveScreen() && kind == m_shownKind) return;
    m_shownKind = kind;
    m_root.SetMainScreen(kind);
}

void CInterfaceService::ProcessPendingClose() { m_root.CheckCloseAll(); }

void CInterfaceService::OnActivate() { m_root.ResetInputState(); }

void CInterfaceService::OnKeyDown(uint32_t vk, uint32_t repeat, int32_t keyData) {
    // The cast comes before the mask so that the bits are handled as unsigned; 0x00120034 is
    // passed on as 0x0034. OnKeyUp and OnChar do the same.
    m_root.OnKeyDown(vk, repeat, static_cast<uint32_t>(keyData) & 0xFFFFu);
}

void CInterfaceService::OnKeyUp(uint32_t vk, uint32_t repeat, int32_t keyData) {
    m_root.OnKeyUp(vk, repeat, static_cast<uint32_t>(keyData) & 0xFFFFu);
}

void CInterfaceService::OnChar(uint32_t ch, uint32_t repeat, int32_t keyData) {
    m_root.OnChar(ch, repeat, static_cast<uint32_t>(keyData) & 0xFFFFu);
}

void CInterfaceService::OnMouse(uint32_t message, uint32_t keyFlags, int32_t x, int32_t y) {
    using namespace platform;
    switch (message) {
    case WM_MOUSEMOVE: m_root.OnMouseMove(keyFlags, x, y); break;
    case WM_LBUTTONDOWN: m_root.OnLButtonDown(keyFlags, x, y); break;
    case WM_LBUTTONUP: m_root.OnLButtonUp(keyFlags, x, y); break;
    case WM_LBUTTONDBLCLK: m_root.OnLButtonDblClk(keyFlags, x, y); break;
    case WM_RBUTTONDOWN: m_root.OnRButtonDown(keyFlags, x, y); break;
    case WM_RBUTTONUP: m_root.OnRButtonUp(keyFlags, x, y); break;
    case WM_RBUTTONDBLCLK: m_root.OnRButtonDblClk(keyFlags, x, y); break;
    default: break;
    }
}

// For example, 0xFF88 in the low half becomes -120, one notch backwards; without the signed cast
// it would be 65416.
void CInterfaceService::OnMouseWheel(uint32_t keyFlags, uint32_t delta, int32_t x, int32_t y) {
    // The delta is a signed 16-bit count of 120 a notch.
    m_root.OnMouseWheel(keyFlags, static_cast<int16_t>(delta & 0xFFFFu), x, y);
}

void CInterfaceService::SetConsoleRect(const ShellRect& r) { m_root.SetConsoleRect({r.left, r.top, r.right, r.bottom}); }

void CInterfaceService::SetConsoleHistoryDepth(int32_t lines) { m_root.SetConsoleHistory(lines); }

void CInterfaceService::ShowFPS(bool shown) { m_root.ShowFPS(shown); }

void CInterfaceService::StartFade(int32_t ms) { m_root.StartFade(ms); }

void CInterfaceService::PassPlayerChoice(int choice) {
    // The choice goes to the active screen only and is dropped when there is none.
    if (CScreen* top = m_root.GetActiveScreen()) top->SetOption(choice);
}

void CInterfaceService::RefreshAssortment() {
    if (CScreen* top = m_root.GetActiveScreen()) top->Refresh();
}

// ---------------------------------------------------------------- IInterfaceHost

void CInterfaceService::PresentFrame(bool present, bool pass2D) {
    if (m_shell) m_shell->PresentFrame(present, pass2D);
}

void CInterfaceService::PumpMessages() {
    if (m_shell) m_shell->PumpMessages();
}

bool CInterfaceService::IsVideoMemoryLow() { return m_shell && m_shell->IsVideoMemoryLow(); }

bool CInterfaceService::IsMultiplayer() { return m_flow && m_flow->IsMultiplayer(); }

bool CInterfaceService::IsClientSessionConnected() {
    // Each step can be missing: no flow, no multiplayer setup or no client session all count as
    // not connected.
    CMultiplayerSetup* sessions = m_flow ? m_flow->Flow().GetMultiplayer() : nullptr;
    CClientSession* client = sessions ? sessions->GetClientSession() : nullptr;
    return client && client->GetState() == CClientLink::kActive;
}

void CInterfaceService::CloseSessions() {
    if (m_flow) m_flow->Flow().CloseSessions();
}

void CInterfaceService::RequestMainMenu() {
    if (m_flow) m_flow->RequestMainMenu();
}

bool CInterfaceService::IsServerPaused() { return CGameAccess::IsServerPaused(); }

void CInterfaceService::SetServerPaused(bool paused) { CGameAccess::SetServerPaused(paused); }

bool CInterfaceService::IsGamePaused() { return CGameAccess::IsPaused(); }

void CInterfaceService::SetGamePaused(bool paused) { CGameAccess::SetPaused(paused); }

std::filesystem::path CInterfaceService::GetGameFolder() { return NativeGamePath(WithSeparator(g_GameSettings.workPath)); }

std::filesystem::path CInterfaceService::GetWorkFolder() { return GetGameFolder(); }

std::filesystem::path CInterfaceService::KeyBindingsFile() {
    // With a work path of "data" this gives "data\config\keyboard.ini", placed below the current
    // folder at the time of the call.
    return NativeGamePath(WithSeparator(g_GameSettings.workPath) + "config\\keyboard.ini");
}

// The mask keeps any scan code inside the map, which requires kKeyMapSize to be a power of two.
// With a size of 256, 0x11C would look up entry 0x1C.
int32_t CInterfaceService::GetKeyAction(uint32_t scanCode) { return GetKeyMap()[scanCode & (kKeyMapSize - 1)]; }

// The leading :: selects the free function; without it the name would find this member, which
// takes no argument.
void CInterfaceService::LoadKeyBindings() { ::LoadKeyBindings(KeyBindingsFile()); }

void CInterfaceService::SaveKeyBindings() { ::SaveKeyBindings(KeyBindingsFile()); }

uint32_t CInterfaceService::GetKeyboardLayoutSetting() { return g_GameSettings.keyboardLayout; }

bool CInterfaceService::IsTutorialOn() { return g_GameSettings.showTutorial != 0; }

void CInterfaceService::GetCursorPosition(int32_t& x, int32_t& y) { platform::GetCursorPos(&x, &y); }

void CInterfaceService::SetCursorShape(int32_t shape) { GetMouseCursor().SetShape(shape); }

CTextManager* CInterfaceService::GetTexts() { return CGameAccess::GetTextManager(); }

float CInterfaceService::GetTooltipDelay() { return g_GameSettings.toolTipTime; }

std::string CInterfaceService::GetKeyNameForAction(int32_t action) {
    const char* name = ::GetKeyNameForAction(action);
    // A std::string must not be built from a null pointer, so an action without a name gives an
    // empty string.
    return name ? name : "";
}

float CInterfaceService::GetWorldTime() { return CClientAccess::GetWorldTime(); }

void CInterfaceService::SendChatMessage(const std::string& text) {
    CMultiplayerSetup* sessions = m_flow ? m_flow->Flow().GetMultiplayer() : nullptr;
    // Without a client session the text is dropped and the caller is not told.
    if (CClientSession* client = sessions ? sessions->GetClientSession() : nullptr) client->Say(text);
}

// ---------------------------------------------------------------- cursor service

CCursorService::~CCursorService() { GetMouseCursor().Stop(); }

// Does nothing unless software cursors are asked for and the renderer already has a render
// surface, so it must be called after the device exists.
void CCursorService::LoadShapes(bool software, bool) {
    CD3DVisualizator* renderer = m_renderer.GetVisualizator();
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    CDXDirectDrawSurface* back = device ? device->GetRenderSurface() : nullptr;
    if (!software || !back) return;
    // The cursor thread draws on the visible surface between frames; the
    // display device hands each change of it to the window.
    CDXDirectDrawSurface* front = device->GetPrimarySurface();
    // The callback captures the renderer's address instead of this object, so it does not depend
    // on the cursor service staying alive, but the renderer must outlive its use.
    CVisualizatorRenderer* shown = &m_renderer;
    GetMouseCursor().AttachScreen(front ? front->GetSurfacePtr() : nullptr, back->GetSurfacePtr(),
                                  [shown] { return shown->IsActive(); });
    GetMouseCursor().LoadShapes(g_GameSettings.fpsIndependentCursor != 0, false, back->GetWidth(), back->GetHeight());
}

void CCursorService::SaveBackground(bool front) { GetMouseCursor().SaveBackground(front); }

void CCursorService::SetVisible(bool visible) { GetMouseCursor().SetVisible(visible); }

void CCursorService::Stop() { GetMouseCursor().Stop(); }

void CCursorService::Lock() { GetMouseCursor().Lock(); }

void CCursorService::Unlock() { GetMouseCursor().Unlock(); }

void CCursorService::DrawToBackBuffer() {
    CD3DVisualizator* renderer = m_renderer.GetVisualizator();
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    CDXDirectDrawSurface* back = device ? device->GetRenderSurface() : nullptr;
    if (!back || !back->GetSurface()) return;
    // Held until the function returns, so it covers both taking the view and drawing into it.
    platform::RenderLockGuard lock;
    GetMouseCursor().DrawIntoFrame(back->GetSurface()->View());
}

std::unique_ptr<IInterfaceConsole> CInterfaceService::MakeConsole(CInterface3D& owner) {
    // Copies the shell pointer as it is now; a shell set later does not reach this console.
    return std::make_unique<Console>(owner, m_shell);
}

IInterfaceTextOutput* CInterfaceService::AttachTextOutput(CInterface3D& owner) {
    m_textOutput = std::make_unique<TextOutput>(owner);
    // The service keeps ownership. The returned pointer is valid only until Shutdown resets
    // m_textOutput.
    return m_textOutput.get();
}
