/*
 * Lets a test drive the real interface root without a shell. UiRig joins a live renderer, the
 * light and material managers and the root to a FakeHost, which points back to root and renderer
 * so that one call draws a whole frame. A test sets the host's public fields before an event and
 * reads the lists it filled afterwards. FakeCamera and RecordingScreen do the same for camera
 * requests and routed input, turning calls into short strings to compare. The rig holds the global
 * manager pointers while it lives, so only one rig should exist at a time.
 */
#pragma once
// Pieces of the interface tests: a renderer on a headless window with the
// interface root created on it, a host that records what the root asks of the
// shell and the game flow, and a screen that records the input it receives.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/graphics_managers.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/transform_test_support.h"
#include "gfx/visualizator.h"
#include "platform/file.h"
#include "support/golden_picture.h"
#include "support/temp_dir.h"
#include "ui/interface3d.h"
#include "ui/screen.h"

namespace ui_test {

// The demo data's resources, where the interface's figure manager finds its
// model archives.
constexpr const char* kResources = DM_DEMO_DATA_DIR "/res/";

// A host whose answers the test sets and whose calls it reads back.
struct FakeHost : IInterfaceHost {
    // Holds the notes in call order. Questions answered from the fields leave none here, and
    // cursor shapes and chat texts go to lists of their own.
    std::vector<std::string> calls;
    CInterface3D* root = nullptr;
    CD3DVisualizator* renderer = nullptr;
    bool paused = false;
    bool gamePaused = false;
    bool multiplayer = false;
    bool connected = true;
    bool lowVideo = false;
    bool tutorials = true;
    // Scan code to action number; keyNames below goes from action to key name. The two are not
    // linked, so a test sets both if it needs both.
    std::map<uint32_t, int32_t> keyMap;
    std::filesystem::path folder;
    std::vector<int32_t> cursorShapes;
    // The on-screen text output handed to the root at creation (none: null).
    IInterfaceTextOutput* textOutput = nullptr;

    bool Called(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
    // Draws a frame as the shell does: the 3D pass inside the scene, then the
    // 2D pass.
    void PresentFrame(bool present, bool pass2D) override {
        // The two flags form two digits: present false with the 2D pass gives "PresentFrame 01".
        // The note is taken even when root or renderer is null and nothing is drawn.
        calls.push_back(std::string("PresentFrame ") + (present ? "1" : "0") + (pass2D ? "1" : "0"));
        if (!root || !renderer) return;
        renderer->BeginScene();
        root->Draw3D();
        renderer->EndScene();
        if (pass2D) root->Draw2D();
    }
    void PumpMessages() override { calls.push_back("PumpMessages"); }
    bool IsVideoMemoryLow() override { return lowVideo; }
    bool IsMultiplayer() override { return multiplayer; }
    bool IsClientSessionConnected() override { return connected; }
    void CloseSessions() override { calls.push_back("CloseSessions"); }
    void RequestMainMenu() override { calls.push_back("RequestMainMenu"); }
    bool IsServerPaused() override { return paused; }
    void SetServerPaused(bool p) override {
        paused = p;
        calls.push_back(std::string("SetServerPaused ") + (p ? "1" : "0"));
    }
    // The player's pause, as the game's world would report it at once.
    bool IsGamePaused() override { return gamePaused; }
    void SetGamePaused(bool p) override {
        gamePaused = p;
        calls.push_back(std::string("SetGamePaused ") + (p ? "1" : "0"));
    }
    std::filesystem::path GetGameFolder() override { return folder; }
    std::filesystem::path GetWorkFolder() override { return folder; }
    int32_t GetKeyAction(uint32_t scanCode) override {
        // find and not [], so that asking for an unmapped key adds no entry; such a key gives
        // action 0.
        auto it = keyMap.find(scanCode);
        return it == keyMap.end() ? 0 : it->second;
    }
    bool IsTutorialOn() override { return tutorials; }
    void SetCursorShape(int32_t shape) override { cursorShapes.push_back(shape); }
    IInterfaceTextOutput* AttachTextOutput(CInterface3D&) override { return textOutput; }

    // The cursor, the tooltip delay, key names, texts, world time and chat.
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    float tooltipDelay = 0.5f;
    std::map<int32_t, std::string> keyNames;
    CTextManager* texts = nullptr;
    // Stands still until the test moves it.
    float worldTime = 0.0f;
    std::vector<std::string> chat;
    void GetCursorPosition(int32_t& x, int32_t& y) override {
        x = cursorX;
        y = cursorY;
    }
    float GetTooltipDelay() override { return tooltipDelay; }
    std::string GetKeyNameForAction(int32_t action) override {
        auto it = keyNames.find(action);
        return it == keyNames.end() ? std::string() : it->second;
    }
    CTextManager* GetTexts() override { return texts; }
    float GetWorldTime() override { return worldTime; }
    void SendChatMessage(const std::string& text) override { chat.push_back(text); }
};

// A camera that records what the listeners ask of it.
struct FakeCamera : IInterfaceCamera {
    SCameraControlSettings settings;
    std::vector<std::string> calls;
    bool scrolling = false;
    SCameraControlSettings GetControlSettings() override { return settings; }
    void SetScrollSpeed(float dx, float dy) override { calls.push_back("Scroll " + Num(dx) + " " + Num(dy)); }
    void SetRotateSpeed(float s) override { calls.push_back("Rotate " + Num(s)); }
    void SetPitchSpeed(float s) override { calls.push_back("Pitch " + Num(s)); }
    void SetZoomSpeed(float s) override { calls.push_back("ZoomSpeed " + Num(s)); }
    void Zoom(float step) override { calls.push_back("Zoom " + Num(step)); }
    void StopMotion() override { calls.push_back("StopMotion"); }
    bool IsScrolling() override { return scrolling; }
    void StoreShortcut(int32_t n) override { calls.push_back("StoreShortcut " + std::to_string(n)); }
    void RecallShortcut(int32_t n) override { calls.push_back("RecallShortcut " + std::to_string(n)); }
    // %g gives six significant digits, so 0.1f widened to double still reads 0.1 and 1.0f reads 1;
    // a negative zero keeps its sign as -0. The 32 characters are enough for any float in this
    // form.
    static std::string Num(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return text;
    }
};

// A fresh scratch folder of the test's own.
inline std::filesystem::path ScratchFolder(const std::string& name) {
    const std::filesystem::path path = testing_support::TestTempDir() / name;
    std::error_code ec;
    // The error code keeps the removal from throwing; a failed creation on the next line does
    // throw. Calling again with the same name under the same temp folder empties it.
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path);
    return path;
}

// A windowed 16-bit renderer with material and light managers, and the root
// created on it with the fake host.
struct UiRig {
    // Each step prepares the next: the hardware scope stands before the window and the renderer,
    // the managers are published before renderer and root are created, and the host has its folder
    // and pointers before root.Create, which takes the text output from it.
    explicit UiRig(int32_t width = 800, int32_t height = 600, const std::string& folder = "ui")
        : scope(gfx_test::HardwareWithDepth(16)), window(width, height) {
        lights.Create();
        g_LightManager = &lights;
        materials.Create();
        g_MaterialManager = &materials;
        settings.fullScreen = false;
        settings.width = width;
        settings.height = height;
        settings.filtering = 0;
        renderer.Create(&window, settings, camera);
        renderer.SetActive(true);
        host.folder = ScratchFolder(folder);
        host.root = &root;
        host.renderer = &renderer;
        root.SetHost(&host);
        root.Create(&renderer, kResources);
    }
    // Undoes the setup from the top: the root goes while its renderer still exists, and each
    // global pointer is cleared before its manager is destroyed, so a dead manager cannot be
    // reached through it.
    ~UiRig() {
        root.Destroy();
        renderer.Destroy();
        g_MaterialManager = nullptr;
        materials.Destroy();
        g_LightManager = nullptr;
        lights.Destroy();
    }
    // The render surface's pixel as 0x00RRGGBB.
    uint32_t Pixel(int32_t x, int32_t y) {
        // The view is taken anew for each pixel, and the mask drops the top byte of the unpacked
        // colour. x and y must lie on the surface.
        const platform::SurfaceView view = renderer.GetDevice()->GetRenderSurface()->GetSurface()->View();
        return platform::UnpackColor(view.format, view.GetPixel(x, y)) & 0xFFFFFFu;
    }
    // The render surface's rectangle [left, right) x [top, bottom) as RGB
    // bytes, row by row.
    std::vector<uint8_t> Rgb(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        // Three bytes a pixel, so 800 by 600 gives 1440000; an empty or reversed rectangle gives
        // none.
        std::vector<uint8_t> out;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) {
                const uint32_t rgb = Pixel(x, y);
                out.push_back(static_cast<uint8_t>(rgb >> 16));
                out.push_back(static_cast<uint8_t>(rgb >> 8));
                out.push_back(static_cast<uint8_t>(rgb));
            }
        return out;
    }
    // Goes through the host, so each frame also leaves "PresentFrame 01" in host.calls.
    void Frame() { host.PresentFrame(false, true); }

    gfx_test::HardwareScope scope;
    gfx_test::FakeWindow window;
    // The renderer's camera from gfx_test, not the recording FakeCamera of this namespace, which a
    // test passes to the root itself.
    gfx_test::FakeCamera camera{1.0f, 100.0f, 0.8975979f};
    CLightManager lights;
    CMaterialManager materials;
    SRendererSettings settings;
    CD3DVisualizator renderer;
    FakeHost host;
    CInterface3D root;
};

// A screen that records what reaches it; hooks let a test act on an event.
class RecordingScreen : public CScreen {
public:
    // A null log records nothing; a given one must outlive the screen, which keeps the pointer.
    // The name goes before each entry, so screens can share a log and stay apart.
    RecordingScreen(CInterface3D* owner, std::vector<std::string>* log, std::string name)
        : CScreen(owner), m_log(log), m_name(std::move(name)) {}

    // Build and Close stop at the note. Where an event is passed on to CScreen, the note comes
    // first, so what it sets off is logged after it.
    void Build() override { Note("Build"); }
    void Close() override { Note("Close"); }
    void Show(bool visible) override {
        Note(visible ? "Show 1" : "Show 0");
        CScreen::Show(visible);
    }
    void OnCommand(int32_t code) override {
        Note("OnCommand " + std::to_string(code));
        // Runs after the note; an empty hook is skipped, since calling an empty std::function
        // throws.
        if (onCommand) onCommand(code);
    }
    void OnCancel() override {
        Note("OnCancel");
        CScreen::OnCancel();
    }
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override {
        // The mask keeps the low nine bits, in Windows key messages the scan code and the
        // extended-key bit, and drops the state bits: 0x4011 is noted as 17.
        Note("OnKeyDown " + std::to_string(key) + " " + std::to_string(flags & 0x1FF));
        CScreen::OnKeyDown(key, repeat, flags);
        // Set after the base call, so the base cannot undo it; the screen then claims every key
        // press.
        if (handleKeys) m_handled = true;
    }
    void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override {
        Note("OnChar " + std::to_string(code));
        CScreen::OnChar(code, repeat, flags);
    }
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override {
        Note("OnKeyUp " + std::to_string(key));
        CScreen::OnKeyUp(key, repeat, flags);
    }
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override {
        Note("OnLButtonDown " + std::to_string(x) + "," + std::to_string(y) + " dbl " +
             std::to_string(m_interface->IsDoubleClick()));
        CScreen::OnLButtonDown(keys, x, y);
    }
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override {
        Note("OnLButtonUp " + std::to_string(x) + "," + std::to_string(y));
        CScreen::OnLButtonUp(keys, x, y);
    }
    // Unlike a press or release, this is not passed to CScreen.
    void OnLButtonDblClk(uint32_t, int32_t x, int32_t y) override {
        Note("OnLButtonDblClk " + std::to_string(x) + "," + std::to_string(y) + " dbl " +
             std::to_string(m_interface->IsDoubleClick()));
    }
    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override {
        Note("OnRButtonDown " + std::to_string(x) + "," + std::to_string(y));
        CScreen::OnRButtonDown(keys, x, y);
    }
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override {
        Note("OnMouseMove " + std::to_string(x) + "," + std::to_string(y));
        CScreen::OnMouseMove(keys, x, y);
    }
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override {
        Note("OnMouseWheel " + std::to_string(delta));
        return CScreen::OnMouseWheel(keys, delta, x, y);
    }
    std::string GetTutorialKey() override { return tutorialKey; }
    void Update() override {
        Note("Update");
        CScreen::Update();
    }

    std::function<void(int32_t)> onCommand;
    bool handleKeys = false;
    std::string tutorialKey;

private:
    void Note(const std::string& what) {
        if (m_log) m_log->push_back(m_name + "." + what);
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};

// The render surface against a stored PPM reference picture
// (testing_support::ExpectPictureMatchesReference).
inline void ExpectFrameMatchesReference(UiRig& rig, int32_t width, int32_t height, const std::string& reference,
                                        const std::string& name) {
    // Reads from the top left corner, so width and height must not exceed the rig's.
    testing_support::ExpectPictureMatchesReference(rig.Rgb(0, 0, width, height), width, height, reference, name);
}

// Compares whole entries, screen name included: "Build" does not match "screen.Build".
inline bool Has(const std::vector<std::string>& log, const std::string& entry) {
    for (const auto& e : log)
        if (e == entry) return true;
    return false;
}

} // namespace ui_test
