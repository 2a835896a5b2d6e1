#pragma once
// Runs the game headless in a child process, inside a fresh folder holding a
// copy of the demo data, with settings and run-time folders of its own and
// both generators as a fresh process has them: a program test's run leaves
// nothing behind in the test process. The test schedules its actions on the
// program (they usually write what they see into a file of the folder).
// With `again` the folder of an earlier run is used as that run left it, as a
// program started a second time finds its files and settings.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/game_program.h"
#include "core/random.h"
#include "platform/crt_rand.h"
#include "platform/file.h"
#include "support/player_settings.h"
#include "support/temp_dir.h"

namespace testing_support {

struct SProgramRun {
    std::filesystem::path folder;
    // The child's wait status; `Succeeded` when it ran and the program exited 0.
    int status = -1;
    // The child while it runs (`StartProgramOnDemoData`), -1 once waited for.
    pid_t pid = -1;
    // Whether the run was still going at its play's time limit and was stopped.
    bool stopped = false;
    bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Plays of runs that meet in real time (a host and a joining machine, a
// master server's list) wait on each other, and on a busy machine a run
// plays more of its frames while it waits for the other. Such a play ends
// on its own steps (its last step quits each run) or at a wall-clock limit
// far above what it needs, never on a frame count: each run is given more
// frames than it can play before the limit (a headless frame paced with
// --frame-ms takes at least that long), and the test stops a run that still
// goes at the play's deadline.
using PlayClock = std::chrono::steady_clock;
constexpr std::chrono::seconds kMeetingPlayLimit{600};

// The frames of a run paced at `frameMs` a frame that outlast the limit.
constexpr int MeetingPlayFrames(int frameMs) {
    return static_cast<int>(std::chrono::milliseconds(kMeetingPlayLimit).count() / frameMs) + 1;
}

// The deadline of a meeting play that starts now.
inline PlayClock::time_point MeetingPlayDeadline() { return PlayClock::now() + kMeetingPlayLimit; }

// Starts the run and returns at once (`pid` is the child); several runs can
// play side by side, for example a host and a joining machine.
inline SProgramRun StartProgramOnDemoData(const std::string& name, const std::vector<std::string>& args,
                                          const std::function<void(CGameProgram&, const std::filesystem::path&)>& schedule,
                                          bool again = false) {
    namespace fs = std::filesystem;
    SProgramRun run;
    run.folder = TestTempDir() / name;
    if (!again) {
        fs::remove_all(run.folder);
        fs::create_directories(run.folder / "cfg");
        fs::create_directories(run.folder / "run");
        fs::copy(DM_DEMO_DATA_DIR, run.folder, fs::copy_options::recursive);
        // A game the console starts is a console-driven run: its player has
        // the tutorial pages switched off, so that a zone's first page does
        // not stop the world the run drives (a run that wants them sets the
        // setting again in its schedule).
        if (std::find(args.begin(), args.end(), "newgame") != args.end()) TurnTutorialsOff(run.folder / "cfg");
    }
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(run.folder.c_str()) != 0) _exit(2);
        setenv("XDG_CONFIG_HOME", (run.folder / "cfg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (run.folder / "run").c_str(), 1);
        GetRandom().Reset();
        platform::CrtSrand(1);
        CGameProgram program(ParseGameOptions(args));
        schedule(program, run.folder);
        const int code = program.Run();
        _exit(code == 0 ? 0 : 3);
    }
    run.pid = child;
    return run;
}

// Waits for a started run to end and keeps its wait status.
inline void WaitProgram(SProgramRun& run) {
    if (run.pid > 0) {
        waitpid(run.pid, &run.status, 0);
        run.pid = -1;
    }
}

// The same until the deadline, where a run still going is stopped (killed,
// marked `stopped`).
inline void WaitProgram(SProgramRun& run, PlayClock::time_point deadline) {
    while (run.pid > 0) {
        if (waitpid(run.pid, &run.status, WNOHANG) == run.pid) {
            run.pid = -1;
            return;
        }
        if (PlayClock::now() >= deadline) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &run.status, 0);
            run.pid = -1;
            run.stopped = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Whether the file holds the line whole: at the start of the file or after a
// line's end, and ended.
inline bool FileHasLine(const std::filesystem::path& file, const std::string& line) {
    std::string text;
    platform::ReadWholeFile(file, text);
    return text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
}

// Waits until a started run has written the line (a marker it writes once it
// reached a point of its play) into the file, however long that takes on this
// machine; false when the run ended first (its wait status is then kept).
// With a deadline, a run still going without the line then is stopped.
inline bool WaitForMarker(SProgramRun& run, const std::filesystem::path& file, const std::string& line,
                          PlayClock::time_point deadline = PlayClock::time_point::max()) {
    for (;;) {
        if (FileHasLine(file, line)) return true;
        if (run.pid <= 0) return false;
        if (PlayClock::now() >= deadline) {
            WaitProgram(run, deadline);
            return false;
        }
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            run.status = status;
            run.pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline SProgramRun RunProgramOnDemoData(const std::string& name, const std::vector<std::string>& args,
                                        const std::function<void(CGameProgram&, const std::filesystem::path&)>& schedule,
                                        bool again = false) {
    SProgramRun run = StartProgramOnDemoData(name, args, schedule, again);
    WaitProgram(run);
    return run;
}

} // namespace testing_support
