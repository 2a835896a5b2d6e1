// The screens' sounds in the real program: a headless run (null audio
// device) clicks the main menu's "New game" as a player would, and the
// program's sound manager plays the menu's button sound from the demo's
// sound pack while the difficulty question opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "audio/sound_manager.h"
#include "screens/main_menu.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The voices of the sound manager playing the named file.
int CountVoices(const std::string& file) {
    CSoundManager* sounds = GetSoundManager();
    int found = 0;
    for (int32_t i = 0; sounds && i < sounds->GetVoiceCount(); ++i) {
        const auto& voice = sounds->Voice(i);
        if (voice.active && Lower(voice.fileName).find(file) != std::string::npos) ++found;
    }
    return found;
}

TEST(InterfaceSoundPlay, ClickingAMainMenuEntryPlaysItsButtonSound) {
    struct SPlay {
        int step = 0;
        std::ofstream out;
    };
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_interface_sound_play", {"--headless", "--seed", "1", "--frames", "120"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SPlay>();
            play->out.open(folder / "sounds.txt");
            for (int frame = 10; frame < 120; ++frame)
                program.ScheduleAction(frame, [play](CGameProgram& p) {
                    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
                    if (play->step == 0) {
                        if (!dynamic_cast<CMainMenuScreen*>(top)) return;
                        play->out << "before " << CountVoices("menu\\ok.wav") << std::endl;
                        testing_support::Click(p, 400, 200);  // "New game"
                        play->step = 1;
                    } else if (play->step == 1 && top && !dynamic_cast<CMainMenuScreen*>(top)) {
                        play->out << "after " << CountVoices("menu\\ok.wav") << std::endl;
                        play->step = 2;
                    }
                });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "sounds.txt");
    std::string word;
    int before = -1, after = -1;
    ASSERT_TRUE(in >> word >> before) << "the main menu showed";
    ASSERT_TRUE(in >> word >> after) << "the click opened the next screen";
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1) << "the button's sound plays";
}

} // namespace
