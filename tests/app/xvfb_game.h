#pragma once
// The game as `make run` starts it, run by a test in a window on an X server
// of the test's own (support/x_server.h): a work folder holding a copy of the
// demo data with its own settings store, the executable started there with
// SDL's software window renderer and dummy sound, and its end awaited.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/game_settings.h"
#include "platform/file.h"
#include "platform/registry_store.h"
#include "support/player_settings.h"
#include "support/temp_dir.h"

namespace xvfb_game {

// A work folder holding a copy of the demo data, with its own settings store:
// windowed or full screen, no movies.
struct SRunFolder {
    explicit SRunFolder(const std::string& name, bool fullScreen = false) {
        path = testing_support::TestTempDir() / ("dm_xvfb_" + name);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::copy(DM_DEMO_DATA_DIR, path, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(path / "run");
        platform::RegistryStore store(path / "cfg" / "duskmoor");
        const std::string key = std::string("HKEY_CURRENT_USER\\") + kSettingsKeyPath + "\\General Settings";
        store.CreateKey(key);
        store.SetValue(key, "FullScreen", {platform::RegistryType::kDword, {fullScreen ? uint8_t{1} : uint8_t{0}, 0, 0, 0}});
        store.SetValue(key, "Video", {platform::RegistryType::kDword, {0, 0, 0, 0}});
    }
    ~SRunFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string Read(const char* name) const {
        std::string text;
        platform::ReadWholeFile(path / name, text);
        return text;
    }
    std::filesystem::path path;
};

// Starts the game in the folder on the display; its output goes to out.txt
// and err.txt there.
inline pid_t StartGame(const SRunFolder& run, const std::string& display, const std::vector<std::string>& args) {
    const std::string game = std::string(DM_BIN_DIR) + "/duskmoor";
    // A game the console starts is a console-driven run: its player has the
    // tutorial pages switched off, so that the zone's first page does not
    // stop the world the console drives.
    if (std::find(args.begin(), args.end(), "newgame") != args.end()) testing_support::TurnTutorialsOff(run.path / "cfg");
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(run.path.c_str()) != 0) _exit(126);
    if (!std::freopen("out.txt", "w", stdout) || !std::freopen("err.txt", "w", stderr)) _exit(126);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run.path / "cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (run.path / "run").c_str(), 1);
    setenv("LSAN_OPTIONS", "suppressions=" DM_SOURCE_DIR "/tests/support/lsan.supp", 1);
    // SDL's software window renderer (the GL driver it would load under Xvfb
    // keeps memory at exit that the leak checker reports) and dummy sound.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv{const_cast<char*>(game.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(game.c_str(), argv.data());
    _exit(127);
}

// Waits up to `seconds` for the game to end; its exit code, or -1 when it
// had to be ended.
inline int WaitGame(pid_t pid, int seconds) {
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace xvfb_game
