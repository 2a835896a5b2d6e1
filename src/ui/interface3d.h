#pragma once
// The interface root: the one interface object of the program. It owns the
// stack of screens (the bottom one the main screen of the game mode, the ones
// over it dialogs and sub-screens), decides each frame which screen is closed,
// updated and drawn, keeps the three interface fonts and the 800 x 600 layout
// space, freezes a picture of the screen behind a newly opened screen, shows
// the frame rate and a one-line message, owns the console window and the
// screen fader, and routes all keyboard and mouse input (interface_input.cpp).
// The shell creates it once, calls its update and its two drawing passes every
// frame and destroys it at shutdown; the world client, the game flow and the
// player link reach the active screen only through it.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/surface_types.h"
#include "ui/interface_host.h"
#include "ui/screen_fader.h"

class CD3DDevice;
class CGameObject;
class CD3DVisualizator;
class CFigureManager;
class CI3DFigure;
class CI3DSurface;
class CParty;
class CScreen;
class CStatusOverlay;
class CStream;

// The process-wide interface-ready flag: the frame presenter draws only while
// it is set. Cleared whenever the stack is emptied, set once a screen is built.
bool IsInterfaceReady();
void SetInterfaceReady(bool ready);

// The interface font sizes in tenths of a point for a screen width, with r
// the logical height of a 75-point font divided by 100 (1 at 96 dpi):
// truncate(n x width / r x c) for n = 104, 112, 144 and c = 0.00125 in single
// precision (slightly below 0.00125), worked in double precision.
void InterfaceFontTenths(int32_t width, float r, int32_t out[3]);

// The keyboard layout to activate: the first whose language id (low 16 bits)
// is `wanted`, else the last US English one (0x409) seen, else `current`.
uint32_t ChooseKeyboardLayout(const std::vector<uint32_t>& layouts, uint32_t current, uint32_t wanted);

// The tutorial progress file's lines, "page step": a line of at least two
// words stores the second as a number (0 when it is none) under the first.
void ReadTutorialProgress(const std::string& text, std::map<std::string, int32_t>& progress);

// The render states of the interface's figures: no depth test or writes, no
// culling, alpha blending of source alpha over the rest, alpha test at 128,
// stage 0 texture x diffuse.
void ApplyInterfaceRenderStates(CD3DDevice* device);

// The text of a player or quest event (0 "lmp_player_connected" .. 12
// "reserved_02"; other kinds look up the empty key). A non-zero argument
// fills the text's one "%s" or "%d" by substitution; the text is never used
// as a C format.
std::string FormatPlayerEventText(CTextManager* texts, int32_t kind, int32_t argument);
// The same with a text to fill in (a player's name; empty: none).
std::string FormatPlayerEventText(CTextManager* texts, int32_t kind, const std::string& argument);
// The same with texts to fill in by position ("%1$s", "%2$s"; the first
// empty: none).
std::string FormatPlayerEventText(CTextManager* texts, int32_t kind, const std::vector<std::string>& arguments);

class CInterface3D {
public:
    // Result code of the disconnect box's OK: ends the multiplayer game.
    static constexpr int32_t kDisconnectOk = 0x990001;
    static constexpr int32_t kDisconnectBase = 0x990000;
    // Snapshot states.
    enum : int32_t { kNoSnapshot = 0, kSnapshotWithThumbnail = 1, kSnapshotShown = 2, kFurtherSnapshot = 3,
                     kFurtherShown = 4 };
    // Cursor shapes used by stack changes.
    static constexpr int32_t kDefaultCursor = 0;
    static constexpr int32_t kWaitCursor = 3;
    // The key action that opens the top screen's tutorial.
    static constexpr int32_t kTutorialAction = 59;
    static constexpr int32_t kThumbnailWidth = 256;
    static constexpr int32_t kThumbnailHeight = 192;

    CInterface3D();
    ~CInterface3D();
    CInterface3D(const CInterface3D&) = delete;
    CInterface3D& operator=(const CInterface3D&) = delete;

    // The neighbours (not owned; null restores the neutral form). Set before
    // Create; the screen maker also later.
    void SetHost(IInterfaceHost* host);
    void SetSound(IInterfaceSound* sound);
    void SetWorld(IInterfaceWorld* world);
    void SetScreenMaker(IScreenMaker* maker);
    void SetCamera(IInterfaceCamera* camera);
    void SetPicking(IInterfacePicking* picking);
    IInterfaceCamera& GetCamera() const { return *m_camera; }
    IInterfacePicking& GetPicking() const { return *m_picking; }
    IInterfaceHost& GetHost() const { return *m_host; }
    IInterfaceWorld& GetWorld() const { return *m_world; }

    // Creation on the renderer's device and shutdown. `resourcesPath` is the
    // folder of the model archives the interface's figures come from.
    void Create(CD3DVisualizator* renderer, const std::string& resourcesPath);
    void Destroy();
    bool IsCreated() const { return m_renderer != nullptr; }

    // Per frame.
    void Update();
    bool Draw3D();
    void Draw2D();
    void CheckCloseAll();

    // Screen stack.
    void ActivateScreen(CScreen* screen, bool snapshot, bool thumbnail);
    int32_t CloseScreen(int32_t code);
    void SetMainScreen(int32_t kind);
    void SetBaseScreen(CScreen* screen);
    void SetPendingBaseScreen(CScreen* screen);
    void CloseAllScreens();
    void RequestCloseAll() { m_closeAll = true; }
    CScreen* GetActiveScreen() const;
    int32_t GetScreenCount() const { return static_cast<int32_t>(m_stack.size()); }
    CScreen* GetScreen(int32_t index) const;

    // Layout space.
    platform::Rect ScaleRect(const platform::Rect& r) const;
    platform::Rect UnscaleRect(const platform::Rect& r) const;
    void ScalePoint(int32_t& x, int32_t& y) const;
    void UnscalePoint(int32_t& x, int32_t& y) const;
    int32_t GetScreenWidth() const { return m_width; }
    int32_t GetScreenHeight() const { return m_height; }

    // Fonts and text.
    const platform::Font* GetFont(int32_t n) const;
    int32_t GetFontTenths(int32_t n) const { return n >= 0 && n < 3 ? m_fontTenths[n] : 0; }
    // The size of a one-line text in font n, in layout units.
    platform::TextSize MeasureText(const std::string& text, int32_t font) const;

    // The duration of the frame, in seconds: the program's frame clock once
    // it is set, else the last frame of the root's renderer. The program's
    // clock keeps the time of frames shorter than a millisecond, where the
    // renderer's whole milliseconds read 0.
    float GetFrameSeconds() const;
    void SetFrameSeconds(float seconds);

    // Services for the rest of the interface.
    // Draws the line at once, outside the frame loop; with a hold time it
    // stays over the frames that follow for that many seconds of frame time.
    void ShowMessageLine(const std::string& text, float holdSeconds = 0.0f);
    bool IsMessageLineShown() const { return m_messageLine != nullptr; }
    void ShowFPS(bool on);
    int32_t PlaySound(const std::string& name, bool loop);
    void StopSound(int32_t id);
    void PrintToConsole(const std::string& text);
    void SetConsoleRect(const platform::Rect& layout);
    void SetConsoleHistory(int32_t lines);
    void SetTextOutputRect(const platform::Rect& layout);
    void StartFade(int32_t milliseconds) { m_fader.StartFade(milliseconds); }
    CScreenFader& GetFader() { return m_fader; }
    IInterfaceConsole* GetConsole() const { return m_console.get(); }
    // The world behind the screens that show it (over the figures drawn so far).
    void DrawWorld();
    // A figure for the model (the builders' empty figure for an empty name),
    // with one reference for the caller; null when the model is missing.
    CI3DFigure* CreateFigure(const std::string& modelName);

    // Mission save.
    void ReadState(CStream& stream);
    void WriteState(CStream& stream);
    void SaveBaseScreenState();
    void ResetPanelStates();

    // Notifications forwarded to the top screen.
    void NotifyObjectList(const void* list, int32_t a, int32_t b);
    void NotifyObjectAdded(CGameObject* object);
    void NotifyObjectRemoved(CGameObject* object);
    void NotifyGameOver();
    // A unit's notice: the unit and the acknowledgement kind, no line name.
    void NotifySay(int32_t speaker, int32_t kind);
    void NotifyPlayersChanged(int32_t value);
    void NotifyExchangeDone(CParty& received, CParty& ownOffer, CParty& partyCopy);

    // Tutorials: the top screen's page (shown once unless forced).
    void ShowTutorial(bool force);
    // The next queued script tutorial page, or the current one again.
    void ShowScriptTutorial(bool replay);
    // One interface command of the world ("say", "say_block", "tutorial",
    // "briefing", "autosave", "endofgame"); anything else is ignored.
    void HandleCommand(const char* text);
    // Forwards a quest note to the top screen; a completed quest
    // ("q.zone.name" at progress 1) becomes the last completed quest.
    void OnQuestNotify(const std::string& textKey, float progress);

    // The status overlay: chat and event messages, and the chat line.
    void AddMessage(const std::string& text);
    // Clears the messages unless the chat line is active.
    void ClearMessages();
    // Starts the chat line unless it is active; answers whether it was.
    bool BeginMessageInput();
    bool IsMessageInputActive() const;
    CStatusOverlay* GetStatusOverlay() const { return m_overlay.get(); }

    // Input (interface_input.cpp): one call per window message.
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);
    void OnChar(uint32_t code, uint32_t repeat, uint32_t flags);
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags);
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y);
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y);
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y);
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y);
    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y);
    void OnRButtonUp(uint32_t keys, int32_t x, int32_t y);
    void OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y);
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y);
    void ResetInputState();
    // Writes the render surface as the next "shot%.4d.bmp" of the work
    // folder; false when nothing was written.
    bool TakeScreenshot();

    // State the screens read.
    bool IsCtrlDown() const { return m_ctrl; }
    bool IsShiftDown() const { return m_shift; }
    bool IsAltDown() const { return m_alt; }
    bool IsDoubleClick() const { return m_doubleClick; }
    bool IsRightButtonDown() const { return m_rightButton; }
    void SetAutosavePending(bool pending) { m_autosavePending = pending; }
    bool IsAutosavePending() const { return m_autosavePending; }
    void SetDisconnectPending(bool pending) { m_disconnect = pending; }
    bool IsDisconnectPending() const { return m_disconnect; }
    int32_t GetCursorX() const { return m_cursorX; }
    int32_t GetCursorY() const { return m_cursorY; }
    int32_t GetSnapshotState() const { return m_snapshotState; }
    CI3DSurface* GetSnapshot() const { return m_snapshot.get(); }
    CI3DSurface* GetPreviousSnapshot() const { return m_previousSnapshot.get(); }
    // The save picture: 256 x 192 RGB 5:6:5 pixels, empty when there is none.
    const std::vector<uint16_t>& GetThumbnail() const { return m_thumbnail; }
    bool HasRememberedPause() const { return m_hasRememberedPause; }
    // The pause to which closing the screens above the main screen returns.
    bool GetRememberedPause() const { return m_rememberedPause; }
    CD3DDevice* GetDevice() const { return m_device; }
    CD3DVisualizator* GetRenderer() const { return m_renderer; }
    std::map<std::string, int32_t>& TutorialMap() { return m_tutorialMap; }
    std::deque<std::string>& TutorialQueue() { return m_tutorialQueue; }
    std::string& ScriptTutorialPage() { return m_scriptTutorialPage; }
    int32_t& ScriptTutorialStep() { return m_scriptTutorialStep; }
    std::string& LastQuest() { return m_lastQuest; }
    uint8_t& PanelFlag(int32_t i) { return m_panelFlags[i]; }
    int32_t& PanelValue(int32_t i) { return m_panelValues[i]; }
    int32_t GetNextScreenshotNumber() const { return m_shotCounter; }
    CI3DSurface* GetFPSSurface() const { return m_fpsSurface.get(); }

private:
    void ClearInputFlags();
    // Every screen from the top: cancel, close, delete.
    void CloseEveryScreen();
    // Update step 3 and the close-all of the input dispatcher.
    void CarryOutCloseAll();
    void CloseTop();
    void PushScreen(CScreen* screen);
    void MakeSnapshotSurface();
    void DrawFrameRate();
    void ReadTutorialFile();
    void WriteTutorialFile();
    std::filesystem::path TutorialFile() const;
    void HandOnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);

    IInterfaceHost* m_host;
    IInterfaceSound* m_sound;
    IInterfaceWorld* m_world;
    IScreenMaker* m_maker;
    IInterfaceCamera* m_camera;
    IInterfacePicking* m_picking;
    std::unique_ptr<CStatusOverlay> m_overlay;

    int32_t m_width = 800;
    int32_t m_height = 600;
    CD3DVisualizator* m_renderer = nullptr;
    float m_frameSeconds = 0.0f;
    bool m_frameClock = false;
    CD3DDevice* m_device = nullptr;
    std::unique_ptr<IInterfaceConsole> m_console;
    IInterfaceTextOutput* m_textOutput = nullptr;
    CScreenFader m_fader;
    std::unique_ptr<CFigureManager> m_figures;

    std::unique_ptr<CI3DSurface> m_fpsSurface;
    uint32_t m_fpsTime = 0;
    int32_t m_fpsFrames = 0;

    std::vector<std::unique_ptr<CScreen>> m_stack;
    std::unique_ptr<CScreen> m_pendingBase;
    bool m_closeAll = false;
    int32_t m_closeCode = 0;
    bool m_closeTop = false;

    int32_t m_snapshotState = kNoSnapshot;
    std::unique_ptr<CI3DSurface> m_snapshot;
    std::unique_ptr<CI3DSurface> m_previousSnapshot;
    std::vector<uint16_t> m_thumbnail;
    bool m_rememberedPause = false;
    bool m_hasRememberedPause = false;
    std::unique_ptr<CI3DSurface> m_messageLine;
    float m_messageHold = 0.0f;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;

    platform::Font m_fonts[3];
    int32_t m_fontTenths[3] = {};

    bool m_ctrl = false;
    bool m_shift = false;
    bool m_alt = false;
    bool m_doubleClick = false;
    bool m_rightButton = false;
    bool m_autosavePending = false;

    std::deque<std::string> m_tutorialQueue;
    bool m_disconnect = false;
    uint8_t m_panelFlags[3] = {};
    int32_t m_panelValues[3] = {};
    std::map<std::string, int32_t> m_tutorialMap;
    std::string m_scriptTutorialPage;
    int32_t m_scriptTutorialStep = 0;
    std::string m_lastQuest;
    int32_t m_shotCounter = 0;
};
