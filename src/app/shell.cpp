/*
 * Connects the window's messages, the main loop and the console to the game's services. The loop
 * takes messages through TakeAndRouteMessage: while the game is active they go to
 * DispatchInputMessage, which gives input to the interface and the rest to MainWindowProc;
 * otherwise they go straight to MainWindowProc. A change of activation acts on the services at
 * once and also leaves a flag that the loop collects with TakePendingActivation. PresentFrame
 * draws the interface, then the cursor, then flips. The short methods towards the end pass their
 * calls on to a service, so the service pointers must be set before the loop runs.
 */
#include "app/shell.h"

#include <cstdio>

#include "app/debug_channels.h"
#include "app/screen_text_output.h"
#include "core/errors.h"
#include "models/figure_client_specific.h"
#include "platform/clock.h"
#include "platform/message_box.h"

using namespace platform;

namespace {
constexpr const char* kDefaultUnlockWord = "moorwalker";  // the setting's default
}

CShell::CShell(ShellServices services, IShellPlatform& platform)
    : m_services(services),
      m_platform(platform),
      m_loop(*this),
      m_console(std::make_unique<CConsoleInterpreter>(*this, kDefaultUnlockWord)) {}

CShell::~CShell() = default;

void CShell::SetUnlockWord(const std::string& word) {
    // The interpreter is made anew, so whatever state the old one had gathered is lost with it.
    m_console = std::make_unique<CConsoleInterpreter>(*this, word);
}

bool CShell::RequestQuit(int exitCode) {
    if (!m_quitAllowed) return false;
    // The code is cast to 32 unsigned bits first, so that it is not sign-extended into the 64-bit
    // parameter: -1 travels as 0x00000000FFFFFFFF. TakeAndRouteMessage casts it back to -1.
    m_platform.PostMessage({WM_QUIT, static_cast<uint64_t>(static_cast<uint32_t>(exitCode)), 0});
    return true;
}

int CShell::ShowMessageBox(const std::string& text, uint32_t type) {
    // A message box is drawn by GDI. While the renderer flips between surfaces, the one GDI draws
    // on may not be the one on screen, and the box would wait for an answer unseen.
    if (m_services.renderer->IsFlipping() && !m_services.renderer->FlipToGDISurface())
        ReportFatalHResult(0x80004005u, "%s", "Can't flip to GDI surface.\n");
    return GetMessageBoxService().Show(text, m_windowTitle, type);
}

void CShell::SetCaptureMode(bool on) {
    m_capture = on;
    // The flag is kept twice: here it makes PresentFrame write pictures, and the loop has its own
    // copy. Changing m_capture alone would leave the two out of step.
    m_loop.SetCaptureMode(on);
}

// ---------------------------------------------------------------- window procedure

void CShell::OnDeactivate() {
    // Both fields are set before any service is called, so the loop still learns of the change if
    // a later step throws.
    m_activationState = false;
    m_pendingActivation = true;
    m_services.cursor->SetVisible(false);
    if (m_services.renderer->IsFlipping()) {
        // The graphics layer reports a failed mode switch as an exception; it
        // must not end the process by accident while the game loses focus.
        try {
            m_services.renderer->RestoreDisplayMode();
        } catch (const CGameException& e) {
            // The failure is only traced, and the steps below still release the mouse, pause the
            // sound and minimise the window.
            TraceWarning("%s", e.GetMessage());
        }
    }
    m_services.mouse->SetAcquired(false);
    m_services.sound->PauseAll();
    m_platform.Minimize();
}

void CShell::OnActivate() {
    m_activationState = true;
    m_pendingActivation = true;
    // The window is restored first, before the mouse is acquired and the renderer brought back for
    // it.
    m_platform.Restore();
    m_services.mouse->SetAcquired(true);
    if (m_services.renderer->IsFlipping()) {
        m_services.renderer->Restore();
        // The cursor's shapes are loaded again only after the renderer has been restored, and the
        // cursor is shown only once they are there.
        m_services.cursor->Stop();
        m_services.cursor->LoadShapes(true, true);
    }
    m_services.cursor->SetVisible(true);
    m_services.sound->ResumeAll();
    // A key released while another window had the focus sent no key-up here. Without the reset,
    // Alt held for a task switch could still count as pressed.
    m_services.interface->ResetModifierKeys();
    m_services.interface->OnActivate();
}

int64_t CShell::MainWindowProc(const Message& msg) {
    switch (msg.message) {
    case WM_DESTROY:
        // When quitting is not allowed, the window's destruction posts no quit and the loop goes
        // on.
        if (m_quitAllowed) m_platform.PostMessage({WM_QUIT, 0, 0});
        return 1;
    case WM_ACTIVATE: {
        uint32_t state = LowWord(msg.wParam);
        // The high word of WM_ACTIVATE tells whether the window is minimised. A wParam of
        // 0x00010001 says active but minimised, and is recorded as inactive. The services are not
        // touched in this case, as neither OnActivate nor OnDeactivate runs.
        if (HighWord(msg.wParam) != 0) {
            m_pendingActivation = true;
            m_activationState = false;
        } else if (state == WA_INACTIVE) {
            OnDeactivate();
        } else if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
            OnActivate();
        }
        return 1;
    }
    case WM_PAINT:
    case WM_SETCURSOR:
        return 1;
    case WM_SYSCOMMAND: {
        // Windows uses the low four bits of the command itself, so they are masked off before
        // comparing: 0xF142 becomes 0xF140, which is SC_SCREENSAVE.
        uint32_t cmd = static_cast<uint32_t>(msg.wParam) & 0xFFF0;
        // Returning without DefWindowProc keeps the screen saver and the monitor's power saving
        // from starting during the game.
        if (cmd == SC_SCREENSAVE || cmd == SC_MONITORPOWER) return 0;
        if (cmd == SC_NEXTWINDOW || cmd == SC_PREVWINDOW || cmd == SC_TASKLIST) ConsolePrint("switch task");
        return m_platform.DefWindowProc(msg);
    }
    default:
        return m_platform.DefWindowProc(msg);
    }
}

int64_t CShell::DispatchInputMessage(const Message& msg) {
    IInterfaceService& ui = *m_services.interface;
    // A pending close is carried out before the message, so that a closing screen gets no more
    // input, and again afterwards for a close that the message itself caused.
    ui.ProcessPendingClose();
    int64_t result = 1;
    // Coordinates are signed 16-bit values, since a point can lie left of or above the window's
    // origin: a low word of 0xFFFF is x = -1, not 65535.
    const int32_t x = static_cast<int16_t>(LowWord(static_cast<uint64_t>(msg.lParam)));
    const int32_t y = static_cast<int16_t>(HighWord(static_cast<uint64_t>(msg.lParam)));
    // For key messages the same lParam holds the repeat count in its low word and the scan code
    // and flags in its high word. All readings are made up front, and each case uses those that
    // fit its message.
    const uint32_t repeat = LowWord(static_cast<uint64_t>(msg.lParam));
    const int32_t keyData = static_cast<int16_t>(HighWord(static_cast<uint64_t>(msg.lParam)));
    const uint32_t key = static_cast<uint32_t>(msg.wParam);
    switch (msg.message) {
    case WM_KEYDOWN: ui.OnKeyDown(key, repeat, keyData); break;
    case WM_KEYUP: ui.OnKeyUp(key, repeat, keyData); break;
    case WM_CHAR: ui.OnChar(key, repeat, keyData); break;
    case WM_SYSKEYDOWN:
        // Alt+F4 is handled here and reaches neither the interface nor DefWindowProc, so it does
        // nothing when quitting is not allowed. F4 without the Alt flag goes on as an ordinary
        // key.
        if (key == VK_F4 && (msg.lParam & kKeyDataAlt)) {
            if (m_quitAllowed) m_platform.PostMessage({WM_QUIT, 0, 0});
        } else {
            ui.OnKeyDown(key, repeat, keyData);
        }
        break;
    case WM_SYSKEYUP: {
        char line[64];
        std::snprintf(line, sizeof line, "%u:%lld", key, static_cast<long long>(msg.lParam));
        ConsolePrint(line);
        if (key == VK_TAB && (msg.lParam & kKeyDataAlt)) {
            uint64_t minimised = m_platform.IsMinimized() ? 1 : 0;
            // Alt+Tab is turned into an activation message of our own. With the window open wParam
            // is 0, which runs OnDeactivate; when it is already minimised wParam is 0x00010000,
            // which only records the inactive state.
            MainWindowProc({WM_ACTIVATE, (minimised << 16) | WA_INACTIVE, 0});
        } else {
            ui.OnKeyUp(key, repeat, keyData);
        }
        break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        ui.OnMouse(msg.message, static_cast<uint32_t>(msg.wParam), x, y);
        break;
    case WM_MOUSEWHEEL:
        ui.OnMouseWheel(LowWord(msg.wParam), HighWord(msg.wParam), x, y);
        break;
    case WM_MSH_MOUSEWHEEL:
        // This older wheel message carries the distance in the whole of wParam and no key state,
        // so the keys are passed as 0.
        ui.OnMouseWheel(0, static_cast<uint32_t>(msg.wParam), x, y);
        break;
    default:
        // Only messages handed on here return the window procedure's result; the input messages
        // handled above return 1.
        result = MainWindowProc(msg);
        break;
    }
    ui.ProcessPendingClose();
    return result;
}

void CShell::PumpMessages() {
    Message msg;
    while (m_platform.IsMessageWaiting() && m_platform.TakeMessage(msg)) {
        if (msg.message == WM_QUIT) {
            // Keep the quit for the main loop.
            m_platform.PostMessage(msg);
            // Going on would take the reposted quit from the queue again and never end.
            return;
        }
        // Messages pumped here skip DispatchInputMessage, so keys and mouse clicks that arrive
        // meanwhile do not reach the interface.
        MainWindowProc(msg);
    }
}

void CShell::PresentFrame(bool presentAllowed, bool drawOverlays) {
    IRendererService& r = *m_services.renderer;
    if (!r.IsActive() || !m_drawingAllowed) return;
    if (!m_services.interface->HasActiveScreen()) {
        // With no screen there is nothing to draw, and the pause keeps the loop from spinning: at
        // most about 20 passes a second.
        GetClock().SleepMilliseconds(50);
        return;
    }
    if (!r.BeginFrame()) return;
    m_services.interface->Draw();
    r.EndFrame();
    if (drawOverlays) m_services.interface->DrawOverlays();
    // The renderer and the drawing permission are tested again, because drawing the interface or
    // the overlays may have changed them since the start of the frame.
    if (presentAllowed && r.IsActive() && m_drawingAllowed) {
        // The cursor stays locked from its drawing until the flip is over. The failing path
        // unlocks it before reporting, so the lock is not held during the error.
        m_services.cursor->Lock();
        m_services.cursor->DrawToBackBuffer();
        if (!r.Flip()) {
            m_services.cursor->Unlock();
            ReportFatalError("%s", "Can't flip render surface");
        }
        m_services.cursor->Unlock();
        if (m_capture) {
            char name[1024];
            // The folder is put in front as it stands, so it must end with its separator. Frame 7
            // is written as shot0007.bmp; the number is padded to four digits and simply grows
            // longer after 9999.
            std::snprintf(name, sizeof name, "%sshot%.4d.bmp", m_captureFolder.c_str(), m_captureFrame);
            if (r.CaptureFrame(name)) {
                // The number advances only after a written picture, so the sequence has no gaps.
                ++m_captureFrame;
            } else {
                // Capture is switched off before the error is reported, so the next frame does not
                // try the same file and fail again.
                SetCaptureMode(false);
                ReportFatalError("Can't open file \"%s\" to write movie frame.\n", name);
            }
        }
    }
}

// ---------------------------------------------------------------- main loop host

bool CShell::IsMessageWaiting() { return m_platform.IsMessageWaiting(); }
void CShell::WaitForMessage(uint32_t milliseconds) { m_platform.WaitForMessage(milliseconds); }

bool CShell::TakeAndRouteMessage(bool active, int& exitCode) {
    Message msg;
    if (!m_platform.TakeMessage(msg)) return false;
    if (msg.message == WM_QUIT) {
        // Set only for a quit. False covers both an empty queue and a message that was routed, and
        // leaves exitCode as the caller had it.
        exitCode = static_cast<int>(static_cast<int32_t>(msg.wParam));
        return true;
    }
    // While inactive, input is kept from the interface, but the window procedure still sees the
    // activation message that brings the game back.
    if (active) DispatchInputMessage(msg);
    else MainWindowProc(msg);
    return false;
}

bool CShell::TakePendingActivation(bool& nowActive) {
    if (!m_pendingActivation) return false;
    // Reading clears the flag, so a change is reported once. Several changes between two reads
    // merge into the last: losing and regaining the focus is reported as active.
    m_pendingActivation = false;
    nowActive = m_activationState;
    return true;
}

void CShell::RestoreSurfaces() { m_services.renderer->RestoreAllSurfaces(); }
void CShell::SetRendererActive(bool active) { m_services.renderer->SetActive(active); }
bool CShell::IsRendererActive() { return m_services.renderer->IsActive(); }
void CShell::HideCursor() { m_platform.ShowSystemCursor(false); }
bool CShell::ServerProcess() { return m_services.worldServer->Process(); }
bool CShell::ClientSegment() { return m_services.worldClient->Segment(); }
void CShell::TickNetSessions() { m_services.net->TickNetSessions(); }
bool CShell::IsLinkLost() { return m_services.worldClient->IsLinkLost(); }
bool CShell::IsLoggedIn() { return m_services.worldClient->IsLoggedIn(); }
bool CShell::HasServerFrame() { return m_services.worldClient->HasServerFrame(); }
int32_t CShell::GetServerFrameCount() { return m_services.worldClient->GetServerFrameCount(); }
bool CShell::IsClientPaused() { return m_services.worldClient->IsPaused(); }
void CShell::SetInterpolationFraction(float f) {
    m_services.worldClient->SetInterpolationFraction(f);
    // Animated texture atlases run on the world client's ticks and this fraction.
    SFigureDrawContext& figures = FigureDrawContext();
    figures.tickFraction = f;
    figures.tickCount = static_cast<int32_t>(m_services.worldClient->GetFrameCounter());
}
uint32_t CShell::GetClientFrameCounter() { return m_services.worldClient->GetFrameCounter(); }
bool CShell::IsMultiplayer() { return m_services.gameFlow->IsMultiplayer(); }
void CShell::RestartClientSession() { m_services.gameFlow->RestartClientSession(); }
void CShell::RequestMainMenu() { m_services.gameFlow->RequestMainMenu(); }
void CShell::ExecuteGameFlow() { m_services.gameFlow->Execute(); }
void CShell::CameraUpdate(float ticks) { m_services.camera->Update(ticks); }
uint32_t CShell::GetCameraFlags() { return m_services.camera->GetFlags(); }
void CShell::CameraRecordKey(float time) { m_services.camera->RecordKey(time); }
void CShell::CameraPlayPath(float time) { m_services.camera->PlayPath(time); }
void CShell::SoundUpdate() { m_services.sound->Update(); }
void CShell::InterfaceUpdate(float frameSeconds) {
    // The frame's time is set first because the update that follows works with it.
    m_services.interface->SetFrameSeconds(frameSeconds);
    m_services.interface->Update();
}

// ---------------------------------------------------------------- console host

std::optional<std::string> CShell::RunWorldScript(const std::string& text) {
    return m_services.worldServer->RunWorldScript(text);
}
void CShell::RequestJoinGame(const std::string& s, const std::string& m) { m_services.gameFlow->RequestJoinGame(s, m); }
void CShell::RequestStartGame(const std::string& s, const std::string& m) { m_services.gameFlow->RequestStartGame(s, m); }
void CShell::RequestDisconnect() { m_services.gameFlow->RequestDisconnect(); }
void CShell::RequestNewGame() { m_services.gameFlow->RequestNewGame(); }
bool CShell::SaveGame(const std::string& name) { return m_services.gameFlow->SaveGame(name); }
void CShell::RequestLoadGame(const std::string& name) { m_services.gameFlow->RequestLoadGame(name); }
bool CShell::OrderPartyMove(float x, float y) { return m_services.worldClient->OrderPartyMove(x, y); }
bool CShell::SendZoneExit(int32_t index) { return m_services.worldClient->SendZoneExit(index); }
std::string CShell::GetZoneName() { return m_services.worldServer->GetZoneName(); }
bool CShell::SetWeather(int32_t kind) { return m_services.worldServer->SetPrecipitation(kind); }
bool CShell::LeaveSessionZone() { return m_services.gameFlow->LeaveSessionZone(); }
void CShell::SetConsoleRect(const ConsoleRect& r) {
    m_services.interface->SetConsoleRect({r.left, r.top, r.right, r.bottom});
}
void CShell::SetConsoleHistoryDepth(int32_t lines) { m_services.interface->SetConsoleHistoryDepth(lines); }
// The debug overlay is one object for the whole process, so this call and RemoveOverlayText reach
// it directly and not through the interface service.
void CShell::SetDebugInfoRect(const ConsoleRect& r) { GetScreenTextOutput().SetRect(r); }
void CShell::ShowFPS(bool shown) { m_services.interface->ShowFPS(shown); }
void CShell::StartFade(int32_t ms) { m_services.interface->StartFade(ms); }
void CShell::PassPlayerChoiceToActiveScreen(int choice) { m_services.interface->PassPlayerChoice(choice); }
void CShell::RefreshAssortmentOnActiveScreen() { m_services.interface->RefreshAssortment(); }
void CShell::RemoveOverlayText(const std::string& key) { GetScreenTextOutput().RemoveText(key); }
std::vector<std::string> CShell::GetManagerOverlayKeys() { return m_services.worldClient->GetManagerOverlayKeys(); }
float CShell::GetLastFrameTime() { return m_services.renderer->GetLastFrameTime(); }
uint32_t CShell::GetStatisticsFlags() { return m_services.worldClient->GetStatisticsFlags(); }
void CShell::SetStatisticsFlags(uint32_t f) { m_services.worldClient->SetStatisticsFlags(f); }
bool CShell::HasLiveClientSession() { return m_services.net->HasLiveClientSession(); }
bool CShell::LocalPlayerMayKick() { return m_services.net->LocalPlayerMayKick(); }
void CShell::SendTextMessage(int kind, const std::string& t) { m_services.net->SendTextMessage(kind, t); }
void CShell::SetConnectionRate(int32_t r) { m_services.net->SetConnectionRate(r); }
void CShell::SetLocalConnectionRate(int32_t r) { m_services.net->SetLocalConnectionRate(r); }
void CShell::SetClientTraceLevel(int32_t l) { m_services.net->SetClientTraceLevel(l); }
void CShell::SetServerPlayerTraceLevel(int32_t l) { m_services.net->SetServerPlayerTraceLevel(l); }
void CShell::SetClientSpeedTrace(int32_t on) { m_loop.SetClientSpeedTrace(on); }
// Players are numbered from 0, so the first player is index 0.
void CShell::ResendPartyOfFirstPlayer() { m_services.worldServer->ResendPartyOfPlayer(0); }
std::optional<std::vector<std::pair<std::string, double>>> CShell::GetPlayerVariables(int32_t p) {
    return m_services.worldServer->GetPlayerVariables(p);
}
// Local variables are read from the client world, while the players' variables above come from the
// world server.
std::optional<std::vector<std::pair<std::string, double>>> CShell::GetLocalVariables() {
    return m_services.worldClient->GetLocalVariables();
}
bool CShell::SetPlayerVariable(int32_t p, const std::string& n, double v) {
    return m_services.worldServer->SetPlayerVariable(p, n, v);
}
bool CShell::PlayerExists(int32_t p) { return m_services.worldServer->PlayerExists(p); }
bool CShell::GiveMoney(int32_t p, int32_t a) { return m_services.worldServer->GiveMoney(p, a); }
bool CShell::GiveExperience(int32_t p, double a) { return m_services.worldServer->GiveExperience(p, a); }
void CShell::LootAll() { m_services.worldServer->LootAll(); }
std::vector<std::pair<std::string, std::string>> CShell::GetAcknowledgementPhrases() {
    return m_services.data->GetAcknowledgementPhrases();
}
