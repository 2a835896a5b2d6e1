#pragma once
// The shell's interface service over the interface root: the frame's update
// and its two passes, and every key and mouse message, go to the root; the
// root reaches the shell, the game flow, the world server's pause flag, the
// key map, the settings and the work folders through this service as its
// host. It also keeps the shell's console window and on-screen text output
// drawn on interface surfaces.
//
// The program's screen maker makes every main screen; the stack is never
// left empty, so a frame is always drawn.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell_services.h"
#include "ui/interface3d.h"
#include "ui/interface_host.h"

class CGameFlowService;
class CShell;
class CVisualizatorRenderer;

// The shell's cursor service over the game's software cursor: its shapes are
// loaded once the renderer exists, composed into the back buffer just before
// each flip and hidden while the window is inactive.
class CCursorService final : public ICursorService {
public:
    explicit CCursorService(CVisualizatorRenderer& renderer) : m_renderer(renderer) {}
    ~CCursorService() override;
    // `software`: the game's cursor ("UseSWCursors"); its thread watches it
    // between frames with "FPSIndependentCursor".
    void LoadShapes(bool software, bool primaryDevice) override;
    void SetVisible(bool visible) override;
    void Stop() override;
    void Lock() override;
    void Unlock() override;
    void DrawToBackBuffer() override;
    void SaveBackground(bool front) override;

private:
    CVisualizatorRenderer& m_renderer;
};

// The main screen the world server has named for the local player: its kind
// (0: none, which shows the main menu) and how many times one was named, so
// that a naming of the kind already held is told from the kind left over.
struct SMainScreenGiven {
    int32_t kind = 0;
    int32_t namings = 0;
};

class CInterfaceService final : public IInterfaceService, public IInterfaceHost {
public:
    // The main screen the root shows when its stack is empty (the main menu).
    static constexpr int32_t kDefaultMainScreen = 2;

    explicit CInterfaceService(CVisualizatorRenderer& renderer);
    ~CInterfaceService() override;

    // The shell (frame presentation, message pump, console commands) and the
    // game flow; both live longer than the root's use of them.
    void SetShell(CShell* shell) { m_shell = shell; }
    void SetGameFlow(CGameFlowService* flow) { m_flow = flow; }
    // The camera the camera keys and the mouse wheel steer (null: none).
    void SetCamera(IInterfaceCamera* camera) { m_root.SetCamera(camera); }
    // Runs at shutdown once the root is gone, before the renderer goes: what
    // draws the world lets its surfaces and textures go there.
    void SetShutdownHook(std::function<void()> hook) { m_shutdownHook = std::move(hook); }
    CInterface3D& Root() { return m_root; }
    // The main screen the game is in (kind 0: none given, the main menu).
    void SetMainScreenKind(std::function<SMainScreenGiven()> kind) { m_mainKind = std::move(kind); }

    // IInterfaceService.
    bool Create() override;
    void Shutdown() override;
    bool HasActiveScreen() override;
    void Draw() override;
    void DrawOverlays() override;
    void SetFrameSeconds(float seconds) override { m_root.SetFrameSeconds(seconds); }
    void Update() override;
    void ProcessPendingClose() override;
    void OnActivate() override;
    void ResetModifierKeys() override {}
    void OnKeyDown(uint32_t vk, uint32_t repeat, int32_t keyData) override;
    void OnKeyUp(uint32_t vk, uint32_t repeat, int32_t keyData) override;
    void OnChar(uint32_t ch, uint32_t repeat, int32_t keyData) override;
    void OnMouse(uint32_t message, uint32_t keyFlags, int32_t x, int32_t y) override;
    void OnMouseWheel(uint32_t keyFlags, uint32_t delta, int32_t x, int32_t y) override;
    void SetConsoleRect(const ShellRect& r) override;
    void SetConsoleHistoryDepth(int32_t lines) override;
    void ShowFPS(bool shown) override;
    void StartFade(int32_t ms) override;
    void PassPlayerChoice(int choice) override;
    void RefreshAssortment() override;

    // IInterfaceHost.
    void PresentFrame(bool present, bool pass2D) override;
    void PumpMessages() override;
    bool IsVideoMemoryLow() override;
    bool IsMultiplayer() override;
    bool IsClientSessionConnected() override;
    void CloseSessions() override;
    void RequestMainMenu() override;
    bool IsServerPaused() override;
    void SetServerPaused(bool paused) override;
    bool IsGamePaused() override;
    void SetGamePaused(bool paused) override;
    std::filesystem::path GetGameFolder() override;
    std::filesystem::path GetWorkFolder() override;
    int32_t GetKeyAction(uint32_t scanCode) override;
    void LoadKeyBindings() override;
    void SaveKeyBindings() override;
    uint32_t GetKeyboardLayoutSetting() override;
    bool IsTutorialOn() override;
    void GetCursorPosition(int32_t& x, int32_t& y) override;
    void SetCursorShape(int32_t shape) override;
    CTextManager* GetTexts() override;
    float GetTooltipDelay() override;
    std::string GetKeyNameForAction(int32_t action) override;
    float GetWorldTime() override;
    void SendChatMessage(const std::string& text) override;
    std::unique_ptr<IInterfaceConsole> MakeConsole(CInterface3D& owner) override;
    IInterfaceTextOutput* AttachTextOutput(CInterface3D& owner) override;

private:
    class Console;
    class TextOutput;

    std::filesystem::path KeyBindingsFile();

    CVisualizatorRenderer& m_renderer;
    CInterface3D m_root;
    CShell* m_shell = nullptr;
    CGameFlowService* m_flow = nullptr;
    void ShowMainScreen();

    std::function<void()> m_shutdownHook;
    std::function<SMainScreenGiven()> m_mainKind;
    // The kind of the main screen the root shows (0: none yet) and the
    // namings seen at the last look.
    int32_t m_shownKind = 0;
    int32_t m_namingsSeen = 0;
    // The mode held is the one the closed screens were shown for.
    bool m_kindLeftOver = false;
    std::unique_ptr<TextOutput> m_textOutput;
};
