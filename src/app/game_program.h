#pragma once
// The game program as a whole: its options from the command line, and the
// run that wires the services together (data, window, renderer, interface,
// network, world server, client world, game flow, access facades)
// and hands them to the shell until the window closes or the frames asked
// for are played. The executable's entry runs it; tests run it too.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CCameraService;
class CInterfaceService;
class CShell;
class CWindowShellPlatform;
class CWorldClientService;
class CWorldServerService;

struct SGameOptions {
    bool help = false;
    bool version = false;
    bool headless = false;
    // Frames to play (0: until the window closes; 100 for a headless run).
    long long frames = 0;
    // The game's own options and files.
    std::vector<std::string> words;
    std::vector<std::pair<long long, std::string>> consoleLines;
    bool seeded = false;
    uint32_t seed = 0;
    uint32_t framePace = 0;
    // Headless runs draw only every n-th frame (0: every frame).
    uint32_t drawEvery = 0;
};

// The options of the command line (without the program's name).
SGameOptions ParseGameOptions(const std::vector<std::string>& args);
void PrintGameHelp();

class CGameProgram {
public:
    explicit CGameProgram(SGameOptions options) : m_options(std::move(options)) {}

    // Runs the game; the exit code.
    int Run();
    // An action carried out with the frame of that number (counted from 1),
    // after the frame's steps, while the program runs.
    void ScheduleAction(int64_t frame, std::function<void(CGameProgram&)> action) {
        m_actions[frame].push_back(std::move(action));
    }
    // The services, while the program runs (null otherwise).
    CWorldClientService* GetWorldClient() const { return m_worldClient; }
    CWorldServerService* GetWorldServer() const { return m_worldServer; }
    CCameraService* GetCamera() const { return m_camera; }
    CInterfaceService* GetInterface() const { return m_interface; }
    // The window layer, whose queue takes messages as the window would post them.
    CWindowShellPlatform* GetWindowPlatform() const { return m_window; }
    // The shell, which draws and presents the whole frame.
    CShell* GetShell() const { return m_shell; }

private:
    SGameOptions m_options;
    std::map<int64_t, std::vector<std::function<void(CGameProgram&)>>> m_actions;
    CWorldClientService* m_worldClient = nullptr;
    CWorldServerService* m_worldServer = nullptr;
    CCameraService* m_camera = nullptr;
    CInterfaceService* m_interface = nullptr;
    CWindowShellPlatform* m_window = nullptr;
    CShell* m_shell = nullptr;
};
