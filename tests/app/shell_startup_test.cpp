/*
 * Runs the shell's whole WinMain on the fakes, from the first service call to shutdown, and checks
 * the exit code, the call log and the message boxes. A TempStore comes first, because it redirects
 * the settings that WinMain reads and writes; the fakes and the shell follow. Where a box or the
 * end of the process is expected, a FatalTrap records the box and turns the end into a
 * ProcessEnded exception, so it has to exist before WinMain is called.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <unistd.h>

#include <filesystem>

#include "app/game_settings.h"
#include "app/shell.h"
#include "platform/registry_store.h"
#include "shell_fakes.h"
#include "support/fatal_trap.h"

using namespace platform;
using shell_fakes::FakeServices;
using testing_support::FatalTrap;
using testing_support::ProcessEnded;

namespace {

// A settings store of the test's own, so no test touches the user's settings.
class TempStore {
public:
    // The process id in the folder name keeps test processes running side by side apart. Resetting
    // g_GameSettings drops values left by an earlier test in the same process.
    TempStore()
        : m_folder(testing_support::TestTempDir() / ("dm_shell_store_" + std::to_string(::getpid()))),
          m_store(m_folder) {
        m_previous = SetRegistryStore(&m_store);
        g_GameSettings = CGameSettings();
    }
    // The earlier store goes back first, so that the process does not keep a pointer to the dying
    // m_store. The error_code form of remove_all reports a failed deletion without throwing out of
    // the destructor.
    ~TempStore() {
        SetRegistryStore(m_previous);
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    RegistryStore& Store() { return m_store; }

private:
    // Declared before m_store, which is built from it: members are initialized in declaration
    // order.
    std::filesystem::path m_folder;
    RegistryStore m_store;
    RegistryStore* m_previous = nullptr;
};

// True when every expected call appears in the log, in this order.
::testing::AssertionResult InOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected) {
    // Scans forward once: an expected text matches an entry that starts with it, and entries in
    // between are skipped. A short text can therefore fit more than one call: client.Create also
    // matches client.CreateHitPointNumbers.
    size_t at = 0;
    for (const auto& e : expected) {
        while (at < log.size() && log[at].rfind(e, 0) != 0) ++at;
        if (at == log.size()) return ::testing::AssertionFailure() << "missing or out of order: " << e;
        // A matched entry is used up, so naming sound.OpenArchive twice asks for two calls.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ShellStartup, RunsEveryStepInOrderAndShutsDownInReverse) {
    TempStore store;
    FakeServices f;
    CShell shell(f.All(), f.platform);
    // A fixed answer far above the limit keeps the test machine's own disk out of the result.
    shell.SetDiskSpaceQuery([](const std::string&) { return 1e12; });
    EXPECT_EQ(shell.WinMain({}, 1), 0);
    // The gamma ramp is listed three times and needs three separate calls: after the memory probe,
    // after the flow has executed, and in shutdown before the renderer is destroyed.
    EXPECT_TRUE(InOrder(f.log, {
        "data.RegisterArchiveClasses", "platform.FindRunningInstance", "data.LoadAIParameters", "client.Create",
        "server.Create", "camera.Setup", "client.SetCamera", "platform.CreateMainWindow 800x600",
        "platform.HideCursor", "camera.SetStartPosition", "renderer.Create", "renderer.ProbeMemory",
        "renderer.SetGammaRamp", "sound.Init", "sound.OpenStreamTable", "sound.ClearArchives",
        "sound.OpenArchive", "sound.OpenArchive", "sound.SetVolumes", "sound.SetReverseStereo",
        "renderer.FillBlack", "movies.ShowLoadingFrame Progres.bik", "data.LoadDatabase perks .\\res\\",
        "data.LoadDatabase quests .\\res\\", "data.LoadDatabase units .\\res\\",
        "data.LoadDatabase spells .\\res\\", "data.LoadDatabase items .\\res\\",
        "data.LoadDatabase levers .\\res\\", "data.LoadDatabase acks .\\res\\",
        "data.LoadDatabase prints .\\res\\", "mouse.Create", "client.CreateHitPointNumbers", "cursor.LoadShapes",
        "ui.Create", "data.LoadZoneList .\\res\\", "flow.RequestMainMenu", "flow.Execute",
        "renderer.SetGammaRamp",
        // main loop, then shutdown
        "renderer.BeginFrame", "renderer.DeleteComposedTextures", "ui.Shutdown", "cursor.Stop", "mouse.Release",
        "renderer.SetGammaRamp", "renderer.Destroy", "client.DetachCamera", "server.Destroy", "client.Destroy",
    }));
    // The settings were written back: every section exists in the store.
    for (const char* section : {"General Settings", "Path Settings", "Network Settings", "Camera Settings",
                                "Shadow Settings", "Terrain Settings", "Game Specific Settings",
                                "Statistics Output Settings"}) {
        EXPECT_TRUE(store.Store().KeyExists(std::string("HKEY_CURRENT_USER\\Software\\Vantor Interactive\\Duskmoor\\") +
                                            section))
            << section;
    }
}

TEST(ShellStartup, TheAudioSettingsStartTheSound) {
    auto run = [](int32_t audio) {
        TempStore store;
        CGameSettings settings;
        settings.audio = audio;
        settings.audioSFX = 40;
        settings.audioSpeech = 70;
        settings.audioStreaming = 20;
        settings.reverseStereo = 1;
        // WinMain takes its settings from the store, so they have to be written before it runs,
        // and only after TempStore has redirected the writing.
        EXPECT_TRUE(settings.WriteRegistry());
        FakeServices f;
        CShell shell(f.All(), f.platform);
        shell.SetDiskSpaceQuery([](const std::string&) { return 1e12; });
        EXPECT_EQ(shell.WinMain({}, 1), 0);
        std::vector<std::string> calls;
        for (const std::string& line : f.log)
            if (line.rfind("sound.", 0) == 0) calls.push_back(line);
        return calls;
    };
    // "Audio" 0: the game stays silent, nothing of the sound is started.
    const std::vector<std::string> silent = run(0);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(silent.empty()) << silent.front();
    // Otherwise the channel volumes and the swapped sides come from the settings.
    EXPECT_TRUE(InOrder(run(1), {"sound.Init", "sound.SetVolumes 40 70 20", "sound.SetReverseStereo 1"}));
}

TEST(ShellStartup, SecondInstanceEndsWithMinusOne) {
    TempStore store;
    FakeServices f;
    f.platform.runningInstance = true;
    FatalTrap trap;
    CShell shell(f.All(), f.platform);
    try {
        shell.WinMain({});
        // Reached only if WinMain returns, which a second instance must not do; the exit code
        // arrives in the exception instead.
        FAIL();
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.code, -1);
    }
    EXPECT_FALSE(f.Has("client.Create"));
}

TEST(ShellStartup, LowDiskSpaceWarnsAndCancelRefuses) {
    // The limit is 300 * 1024 * 1024 = 314572800. Exactly that much passes without a warning; one
    // less warns, and the answer to the box decides between a normal run and kExitRefused. A
    // reported space of 0 gives no warning, though it lies below the limit.
    struct Case {
        double space;
        int answer;
        bool warned;
        int exitCode;
    } cases[] = {
        {314572800.0, IDCANCEL, false, 0},
        {314572799.0, IDOK, true, 0},
        {314572799.0, IDCANCEL, true, CShell::kExitRefused},
        {0.0, IDCANCEL, false, 0},
    };
    for (const auto& c : cases) {
        TempStore store;
        FakeServices f;
        FatalTrap trap(c.answer);
        CShell shell(f.All(), f.platform);
        shell.SetDiskSpaceQuery([&](const std::string&) { return c.space; });
        EXPECT_EQ(shell.WinMain({}, 1), c.exitCode) << c.space;
        bool warned = false;
        for (const auto& b : trap.boxes)
            if (b.caption == "Warning") warned = true;
        EXPECT_EQ(warned, c.warned) << c.space;
    }
}

TEST(ShellStartup, CommandLineChoosesTheStartingZone) {
    TempStore store;
    {
        FakeServices f;
        CShell shell(f.All(), f.platform);
        shell.SetDiskSpaceQuery([](const std::string&) { return 1e12; });
        shell.WinMain({"zone.mpr", "start.scr"}, 1);
        EXPECT_TRUE(f.Has("flow.RequestMainMenu"));  // no ".mob": the main menu
        EXPECT_FALSE(f.Has("server.NewZone zone.mpr"));
    }
    {
        FakeServices f;
        CShell shell(f.All(), f.platform);
        shell.SetDiskSpaceQuery([](const std::string&) { return 1e12; });
        shell.WinMain({"zone.mpr", "zone.mob", "-benchmark_"}, 1);
        EXPECT_TRUE(InOrder(f.log, {"server.NewZone zone.mpr zone.mob", "server.SetGameMode 7", "server.SetRunMode 1",
                                    "client.ConnectLocal",
                                    "client.ClearSendPartyWithLogin", "flow.SetCurrentRequestKind 7"}));
        EXPECT_EQ(g_GameSettings.numberOfFrames, 0);
        EXPECT_EQ(g_GameSettings.createOutputInfo, 1);
    }
    {
        FakeServices f;
        f.worldServer.newZoneResult = false;
        FatalTrap trap;
        CShell shell(f.All(), f.platform);
        shell.SetDiskSpaceQuery([](const std::string&) { return 1e12; });
        // The two files come in the other order here, yet the message names b.mpr: the map is told
        // by its extension, not by its place.
        EXPECT_THROW(shell.WinMain({"a.mob", "b.mpr"}, 1), ProcessEnded);
        ASSERT_FALSE(trap.boxes.empty());
        EXPECT_EQ(trap.boxes.back().text, "Can't load map \"b.mpr\".\n");
    }
}

TEST(ShellStartup, WindowThatCannotOpenFailsLoudly) {
    TempStore store;
    FakeServices f;
    f.platform.windowCreated = false;
    FatalTrap trap;
    CShell shell(f.All(), f.platform);
    shell.SetDiskSpaceQuery([](const std::string&) { return 1e12; });
    // Unlike a second instance, a failed window comes back as a nonzero return value, with at
    // least one box recorded on the way.
    EXPECT_NE(shell.WinMain({}, 1), 0);
    ASSERT_FALSE(trap.boxes.empty());
}
