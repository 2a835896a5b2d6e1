#pragma once
// What the interface root asks of the rest of the program, as narrow
// interfaces with neutral defaults: the shell (frame presentation, message
// pump, key map, cursor, settings, folders), the game flow and the world
// server's pause flag, the console window and the on-screen text output
// (both kept by the shell), interface sounds, the world the screens show, and
// the makers of the screens the root itself opens. Each default does nothing
// and answers "none", so the root runs before its neighbours exist; the
// program installs the real forms and tests install recording fakes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CBaseManager;
class CInterface3D;
class CScreen;
class CTextManager;

// The console window of the shell, shown over the interface.
class IInterfaceConsole {
public:
    virtual ~IInterfaceConsole() = default;
    virtual bool IsVisible() { return false; }
    virtual void Show(bool shown) { (void)shown; }
    virtual void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
        (void)key;
        (void)repeat;
        (void)flags;
    }
    virtual void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) {
        (void)code;
        (void)repeat;
        (void)flags;
    }
    virtual void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
        (void)key;
        (void)repeat;
        (void)flags;
    }
    // Blits the console's surface (while visible).
    virtual void Draw() {}
    virtual void AddText(const std::string& text) { (void)text; }
    // A layout rectangle.
    virtual void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        (void)left;
        (void)top;
        (void)right;
        (void)bottom;
    }
    virtual void SetHistory(int32_t lines) { (void)lines; }
};

// The on-screen text output of named lines (frame statistics and the like).
class IInterfaceTextOutput {
public:
    virtual ~IInterfaceTextOutput() = default;
    virtual void SetLine(const std::string& name, const std::string& value) {
        (void)name;
        (void)value;
    }
    virtual void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        (void)left;
        (void)top;
        (void)right;
        (void)bottom;
    }
    // Rebuilds its picture when due and blits it.
    virtual void Draw() {}
    // Lets its surface and font go.
    virtual void Release() {}
};

// The shell, the game flow and the settings.
class IInterfaceHost {
public:
    virtual ~IInterfaceHost() = default;

    // Draws one frame through the shell's frame presenter: the interface's 3D
    // pass inside the scene, then its 2D pass when asked, then the flip when
    // `present` is set.
    virtual void PresentFrame(bool present, bool pass2D) {
        (void)present;
        (void)pass2D;
    }
    // Takes every waiting window message straight to the window procedure.
    virtual void PumpMessages() {}
    // Whether the video memory apart from texture memory is 8 MB or less.
    virtual bool IsVideoMemoryLow() { return false; }

    // Game flow and the world server.
    virtual bool IsMultiplayer() { return false; }
    // The client network session's state is "connected".
    virtual bool IsClientSessionConnected() { return false; }
    virtual void CloseSessions() {}
    virtual void RequestMainMenu() {}
    virtual bool IsServerPaused() { return false; }
    virtual void SetServerPaused(bool paused) { (void)paused; }
    // The player's pause: whether the game shows paused (the client world's
    // flag, which the world that runs the game reports), and asking that
    // world to pause or go on.
    virtual bool IsGamePaused() { return false; }
    virtual void SetGamePaused(bool paused) { (void)paused; }
    // The game's root folder ("config\tutorial.ini" lies below it) and the
    // folder screenshots are written into, as native paths.
    virtual std::filesystem::path GetGameFolder() { return "."; }
    virtual std::filesystem::path GetWorkFolder() { return "."; }

    // Key map: the action bound to a scan code (with the extended bit 0x100);
    // reading and writing the bindings file.
    virtual int32_t GetKeyAction(uint32_t scanCode) {
        (void)scanCode;
        return 0;
    }
    virtual void LoadKeyBindings() {}
    virtual void SaveKeyBindings() {}
    // Keyboard layouts: the installed ones (language id in the low 16 bits),
    // the active one, and switching.
    virtual std::vector<uint32_t> GetKeyboardLayouts() { return {}; }
    virtual uint32_t GetActiveKeyboardLayout() { return 0x0409; }
    virtual void ActivateKeyboardLayout(uint32_t layout) { (void)layout; }

    // Settings: "Keyboard Layout" and "ShowTutorial".
    virtual uint32_t GetKeyboardLayoutSetting() { return 1033; }
    virtual bool IsTutorialOn() { return true; }

    // The software cursor: its shape (0 default, 3 wait) and its position in
    // screen pixels.
    virtual void SetCursorShape(int32_t shape) { (void)shape; }
    virtual void GetCursorPosition(int32_t& x, int32_t& y) { x = y = 0; }

    // The shell's console window for the root (made once, at creation), and
    // the on-screen text output with the root attached (null: none).
    virtual std::unique_ptr<IInterfaceConsole> MakeConsole(CInterface3D& owner) {
        (void)owner;
        return nullptr;
    }
    virtual IInterfaceTextOutput* AttachTextOutput(CInterface3D& owner) {
        (void)owner;
        return nullptr;
    }

    // The named texts ("tip %d", the event texts); null: none.
    virtual CTextManager* GetTexts() { return nullptr; }
    // "ToolTip Time": seconds of rest before a tooltip shows (0 switches them off).
    virtual float GetTooltipDelay() { return 0.5f; }
    // The name of the key bound to a key action, empty when none is.
    virtual std::string GetKeyNameForAction(int32_t action) {
        (void)action;
        return {};
    }
    // The client world's time in ticks with the fraction of the current tick.
    virtual float GetWorldTime() { return 0.0f; }
    // Sends a line of chat to the other players (multiplayer).
    virtual void SendChatMessage(const std::string& text) { (void)text; }
};

// The camera's speeds and settings as the camera listener reads them: every
// speed and power of "CameraDefault...", the axis flips (-1 or 1) and the
// border scroll area in pixels.
struct SCameraControlSettings {
    float scrollSpeed = 1.0f, scrollPowerMouse = 1.0f, scrollPowerKeyboard = 1.0f;
    float rotateSpeed = 1.0f, rotatePowerMouse = 1.0f, rotatePowerKeyboard = 1.0f;
    float pitchSpeed = 1.0f, pitchPowerMouse = 1.0f, pitchPowerKeyboard = 1.0f;
    float zoomSpeed = 1.0f, zoomPowerMouse = 1.0f, zoomPowerKeyboard = 1.0f;
    float flipX = 1.0f, flipY = 1.0f;
    int32_t borderScrollArea = 0;
};

// What the input listeners steer of the camera. Speeds are per second of the
// camera's own motion; shortcuts are 0 to 3.
class IInterfaceCamera {
public:
    virtual ~IInterfaceCamera() = default;
    virtual SCameraControlSettings GetControlSettings() { return {}; }
    // Scroll velocity along the ground (sideways, forward).
    virtual void SetScrollSpeed(float dx, float dy) {
        (void)dx;
        (void)dy;
    }
    virtual void SetRotateSpeed(float speed) { (void)speed; }
    virtual void SetPitchSpeed(float speed) { (void)speed; }
    virtual void SetZoomSpeed(float speed) { (void)speed; }
    // One zoom step at once (the wheel).
    virtual void Zoom(float step) { (void)step; }
    virtual void StopMotion() {}
    // Either horizontal component of the scroll velocity is not zero.
    virtual bool IsScrolling() { return false; }
    virtual void StoreShortcut(int32_t n) { (void)n; }
    virtual void RecallShortcut(int32_t n) { (void)n; }
};

// A ground point under a screen point.
struct SGroundPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// What the menu scene's order listener asks of the world client: the unit
// under a screen point, the selection, the ground under a point, and the
// move and target orders of the local player's units (by key).
class IInterfacePicking {
public:
    virtual ~IInterfacePicking() = default;
    // The key of the unit under the screen point (pixels), 0 for none.
    virtual int32_t PickUnitAt(int32_t x, int32_t y) {
        (void)x;
        (void)y;
        return 0;
    }
    virtual void Select(int32_t unit) { (void)unit; }
    virtual void Deselect() {}
    virtual bool ScreenToGround(int32_t x, int32_t y, SGroundPoint& out) {
        (void)x;
        (void)y;
        (void)out;
        return false;
    }
    virtual bool UnitExists(int32_t unit) {
        (void)unit;
        return false;
    }
    virtual void SendMoveCommand(int32_t unit, const SGroundPoint& point) {
        (void)unit;
        (void)point;
    }
    virtual void SendTargetCommand(int32_t unit, int32_t target) {
        (void)unit;
        (void)target;
    }
};

// Interface sounds, played without position.
class IInterfaceSound {
public:
    virtual ~IInterfaceSound() = default;
    // The sound id, or -1 when nothing plays.
    virtual int32_t PlaySound(const std::string& name, int32_t priority, int32_t volume, int32_t pan, bool loop,
                              bool heightFade, bool speech, bool reverb) {
        (void)name;
        (void)priority;
        (void)volume;
        (void)pan;
        (void)loop;
        (void)heightFade;
        (void)speech;
        (void)reverb;
        return -1;
    }
    virtual void StopSound(int32_t id) { (void)id; }
};

// The world that screens show behind their widgets: the world client's frame,
// and its map-object manager, which makes the widgets' 3D models.
class IInterfaceWorld {
public:
    virtual ~IInterfaceWorld() = default;
    virtual void DrawWorld() {}
    virtual CBaseManager* GetModelManager() { return nullptr; }
};

// The screens the root opens by itself. Each answers a new screen owned by
// the caller, or null when there is none to show.
class IScreenMaker {
public:
    virtual ~IScreenMaker() = default;
    // The main screen of a kind (1 battle display, 2 main menu, 3 briefing,
    // 4 global map, 5 camp, 7 menu scene, 8 credits, 9 exchange).
    virtual CScreen* MakeMainScreen(CInterface3D& owner, int32_t kind) = 0;
    // A message box closing with codeBase + 1 (OK) or + 2 (cancel).
    virtual CScreen* MakeMessageBox(CInterface3D& owner, const std::string& titleKey, const std::string& textKey,
                                    int32_t codeBase, int32_t flags, int32_t value) = 0;
    // The tutorial page `key` from its step `step`; a script tutorial stores
    // its last step back into the root's script step, a screen tutorial into
    // the tutorial map.
    virtual CScreen* MakeTutorialScreen(CInterface3D& owner, const std::string& key, int32_t step,
                                        bool script) = 0;
};
