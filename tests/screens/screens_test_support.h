/*
 * Gives a screen test everything it needs to run a screen without the program around it. A test
 * builds its screen on the rig's root and services, opens it with Open, sends it input and then
 * reads what was recorded. Requests to the program end as text lines in the services' calls,
 * sounds as names in played, and commands that reach the base screen as entries in the log. The
 * answers screens ask for come from plain fields a test sets beforehand. The rig installs itself
 * in the global texture manager pointer and clears it when destroyed, so two rigs must not be
 * alive together.
 */
#pragma once
// Pieces of the screen tests: the interface rig of the framework's tests with
// a sound that records what plays, and services that record what the screens
// ask of the program.
#include <map>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "gfx/texture_manager.h"
#include "screens/screen_services.h"
#include "ui/ui_test_support.h"

namespace screens_test {

struct FakeSound : IInterfaceSound {
    std::vector<std::string> played;
    // The result is the number of sounds played so far: 1 for the first, 2 for the second. Each
    // sound thus gets its own number, and none gets 0.
    int32_t PlaySound(const std::string& name, int32_t, int32_t, int32_t, bool, bool, bool, bool) override {
        played.push_back(name);
        return static_cast<int32_t>(played.size());
    }
    bool Played(const std::string& name) const {
        for (const auto& p : played)
            if (p == name) return true;
        return false;
    }
};

// Most requests add one line to calls, but changes of difficulty and settings do not: they only
// update the fields, so a test checks those directly.
struct FakeServices : IScreenServices {
    std::vector<std::string> calls;
    int32_t difficulty = 7;
    float gameTime = 0.0f;
    std::string zone;
    std::string region;
    uint64_t freeSpace = 0;
    int64_t now = 1700000000;
    bool saveResult = true;
    std::vector<SSlotFile> savedFiles;
    std::map<std::string, float> settings;

    // Compares the whole line, arguments included: "SaveGame" alone does not match a recorded
    // "SaveGame slot1".
    bool Called(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
    void RequestNewGame() override { calls.push_back("RequestNewGame"); }
    void RequestMainMenu() override { calls.push_back("RequestMainMenu"); }
    void RequestLoadGame(const std::string& folder) override { calls.push_back("RequestLoadGame " + folder); }
    // The call and its files are kept even when saveResult makes the save fail. A later save
    // replaces savedFiles, while calls keeps a line for both.
    bool SaveGame(const std::string& folder, const std::vector<SSlotFile>& files) override {
        calls.push_back("SaveGame " + folder);
        savedFiles = files;
        return saveResult;
    }
    void RequestQuit(int32_t code) override { calls.push_back("RequestQuit " + std::to_string(code)); }
    // The three flags are written as digits without blanks between them: "intro" with true, false,
    // true gives "PlayMovieModal intro 101".
    void PlayMovieModal(const std::string& name, bool keysEnd, bool clearFirst, bool stopSounds) override {
        calls.push_back("PlayMovieModal " + name + " " + std::to_string(keysEnd) + std::to_string(clearFirst) +
                        std::to_string(stopSounds));
    }
    void StopAllSounds() override { calls.push_back("StopAllSounds"); }
    void SetFramePresentation(bool on) override { calls.push_back("SetFramePresentation " + std::to_string(on)); }
    void LoadGameDatabases(bool mp) override { calls.push_back("LoadGameDatabases " + std::to_string(mp)); }
    int32_t GetDifficulty() override { return difficulty; }
    void SetDifficulty(int32_t level) override { difficulty = level; }
    // Reads the map SetSettingFloat writes, so a screen gets back what it stored; the fallback
    // serves only names that nobody has set.
    float GetSettingFloat(const std::string& name, float fallback) override {
        auto it = settings.find(name);
        return it == settings.end() ? fallback : it->second;
    }
    void SetSettingFloat(const std::string& name, float value) override { settings[name] = value; }
    float GetGameTime() override { return gameTime; }
    std::string GetZoneName() override { return zone; }
    // Gives the same region whatever name is asked for.
    std::string GetRegionName(const std::string&) override { return region; }
    uint64_t GetFreeDiskSpace() override { return freeSpace; }
    CCamera* camera = nullptr;
    bool menuObject = true;
    CCamera* GetCamera() override { return camera; }
    // Key 2 is the one object that exists, and clearing menuObject takes it away too. The
    // animation calls below do not check this and record whatever key they are given.
    bool HasObject(int32_t key) override { return menuObject && key == 2; }
    void PlayObjectAnimation(int32_t key, int32_t index) override {
        calls.push_back("Animation " + std::to_string(key) + " " + std::to_string(index));
    }
    // The value is written in upper-case hex without leading zeros: key 2 with 0x1f gives
    // "AnimationEntry 2 0x1F".
    void PlayObjectAnimationEntry(int32_t key, uint32_t value) override {
        char text[48];
        std::snprintf(text, sizeof text, "AnimationEntry %d 0x%X", key, value);
        calls.push_back(text);
    }
    int64_t GetTimeNow() override { return now; }
    // A fixed frame time when not negative, as the headless program gives.
    float frameSeconds = -1.0f;
    void StopCameraPath() override { calls.push_back("StopCameraPath"); }
    float FrameSeconds(float measured) override { return frameSeconds >= 0.0f ? frameSeconds : measured; }
    // The game flow's interface-state stream (null: none).
    CMemoryStream* interfaceState = nullptr;
    CMemoryStream* GetInterfaceState() override { return interfaceState; }
};

// The interface rig with the recording sound installed.
struct ScreenRig : ui_test::UiRig {
    explicit ScreenRig(const std::string& folder = "screens", int32_t width = 800, int32_t height = 600)
        : ui_test::UiRig(width, height, folder) {
        root.SetSound(&sound);
        STextureSettings textureSettings;
        textureSettings.resourcesPath = ui_test::kResources;
        textures.SetSettings(textureSettings);
        textures.Create();
        textures.SetDevice(renderer.GetDevice());
        // Set last, once the manager has its settings and device, so nothing reaches it through
        // the global half prepared.
        g_TextureManager = &textures;
    }
    ~ScreenRig() {
        root.CloseAllScreens();  // the base screen writes to the log below
        // The root belongs to the base rig and outlives this struct's own members, so it must let
        // go of the sound before that is destroyed.
        root.SetSound(nullptr);
        g_TextureManager = nullptr;
        textures.Destroy();
    }
    // Pushes a screen over a recording base screen that logs its commands.
    void Open(CScreen* screen) {
        // The base screen is made only when no screen is active. A second Open therefore stacks
        // its screen on the first one, and base keeps pointing at the same recorder.
        if (!root.GetActiveScreen()) root.SetBaseScreen(base = new ui_test::RecordingScreen(&root, &log, "base"));
        root.ActivateScreen(screen, true, true);
    }
    // A click and a key at layout points (the rig's screen is 800 x 600).
    void Click(int32_t x, int32_t y) { root.GetActiveScreen()->OnLButtonDown(1, x, y); }
    void Key(uint32_t key) { root.GetActiveScreen()->OnKeyDown(key, 1, 0); }
    // Log entries carry the base screen's name as a prefix, so asking for "OnCommand 262146" looks
    // for "base.OnCommand 262146". The match is on the whole entry.
    bool BaseGot(const std::string& entry) const {
        for (const auto& e : log)
            if (e == "base." + entry) return true;
        return false;
    }

    CTextureManager textures;
    FakeSound sound;
    FakeServices services;
    std::vector<std::string> log;
    ui_test::RecordingScreen* base = nullptr;
};

} // namespace screens_test
