// The world's interface commands, quest notes, the script tutorial queue and
// the texts of player events.
#include <gtest/gtest.h>

#include "core/text_manager.h"
#include "ui_test_support.h"
#include "world/game_state_vars.h"

using namespace ui_test;

namespace {

// Keeps every call as one line of text, so a single comparison covers the arguments and the order.
struct SayScreen : RecordingScreen {
    using RecordingScreen::RecordingScreen;
    void OnSay(int32_t speaker, int32_t kind, const std::string& phrase) override {
        said.push_back(std::to_string(speaker) + " " + std::to_string(kind) + " " + phrase);
    }
    void OnBriefing(const std::string& name) override { said.push_back("briefing " + name); }
    void OnQuestNotify(const std::string& key, float progress) override {
        said.push_back("quest " + key + " " + std::to_string(progress));
    }
    std::vector<std::string> said;
};

// Makes a screen for tutorials only and notes what was asked for; the other kinds give null.
struct TutorialMaker : IScreenMaker {
    std::vector<std::string> shown;
    CScreen* MakeMainScreen(CInterface3D&, int32_t) override { return nullptr; }
    CScreen* MakeMessageBox(CInterface3D&, const std::string&, const std::string&, int32_t, int32_t,
                            int32_t) override {
        return nullptr;
    }
    CScreen* MakeTutorialScreen(CInterface3D& owner, const std::string& key, int32_t step, bool script) override {
        shown.push_back(key + " " + std::to_string(step) + (script ? " script" : ""));
        // The new screen belongs to the caller, and a null log means its calls are not recorded.
        return new RecordingScreen(&owner, nullptr, "tutorial");
    }
};

} // namespace

TEST(InterfaceCommands, SayAndBriefingReachTheTopScreen) {
    UiRig rig;
    auto* screen = new SayScreen(&rig.root, nullptr, "screen");
    rig.root.SetBaseScreen(screen);
    // Of the six commands three reach the screen. A missing argument or an unknown word delivers
    // nothing, and the upper-case command is accepted.
    for (const char* command : {"say hello", "SAY_BLOCK hello Guard", "say", "briefing", "briefing b1", "bogus x"})
        rig.root.HandleCommand(command);
    rig.root.HandleCommand(nullptr);
    // A plain say arrives with speaker 0 and kind 42. SAY_BLOCK arrives with kind 43 and the id
    // made from the speaker's name.
    EXPECT_EQ(screen->said, (std::vector<std::string>{"0 42 hello",
                                                       std::to_string(MakeNameId("Guard")) + " 43 hello",
                                                       "briefing b1"}));
    rig.root.HandleCommand("autosave");
    EXPECT_TRUE(rig.root.IsAutosavePending());
}

TEST(InterfaceCommands, AQuestCompletedStoresItsName) {
    UiRig rig;
    auto* screen = new SayScreen(&rig.root, nullptr, "screen");
    rig.root.SetBaseScreen(screen);
    // Half done, so nothing is stored yet.
    rig.root.OnQuestNotify("q.zone.fetch", 0.5f);
    EXPECT_EQ(rig.root.LastQuest(), "");
    // Complete, but the key has no third part and there is no name to store.
    rig.root.OnQuestNotify("q.zone", 1.0f);
    EXPECT_EQ(rig.root.LastQuest(), "");
    rig.root.OnQuestNotify("q.zone.fetch", 1.0f);
    EXPECT_EQ(rig.root.LastQuest(), "fetch");
    // The screen hears of all three, whether or not a name was stored.
    EXPECT_EQ(screen->said.size(), 3u);
}

TEST(InterfaceCommands, ScriptTutorialsComeFromTheQueueOnce) {
    UiRig rig;
    TutorialMaker maker;
    rig.root.SetScreenMaker(&maker);
    rig.root.SetBaseScreen(new RecordingScreen(&rig.root, nullptr, "screen"));
    // Without a page name nothing is queued, so the call that follows has nothing to show.
    rig.root.HandleCommand("tutorial");
    rig.root.ShowScriptTutorial(false);
    EXPECT_TRUE(maker.shown.empty());
    rig.root.HandleCommand("tutorial page1");
    rig.root.ShowScriptTutorial(false);
    // The first call took page1 off the queue, so this one finds it empty.
    rig.root.ShowScriptTutorial(false);
    EXPECT_EQ(maker.shown, (std::vector<std::string>{"page1 0 script"}));
    // Replaying shows the current page again, even with tutorials off.
    rig.host.tutorials = false;
    rig.root.ShowScriptTutorial(true);
    EXPECT_EQ(maker.shown.back(), "page1 0 script");
    EXPECT_EQ(maker.shown.size(), 2u);
    // The maker was declared after the rig and is destroyed before it, so the root must let go of
    // the pointer first.
    rig.root.SetScreenMaker(nullptr);
}

TEST(EventTexts, ThePlaceholderIsFilledBySubstitutionOnly) {
    CTextManager texts;
    texts.Create();
    ASSERT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/textsLmp.res"), 1);
    std::string connected;
    ASSERT_EQ(texts.GetString("lmp_player_connected", connected), 1);
    // With a parameter of 0 the text of kind 0 comes back just as it is stored.
    EXPECT_EQ(FormatPlayerEventText(&texts, 0, 0), connected);
    const std::string filled = FormatPlayerEventText(&texts, 0, 3);
    EXPECT_NE(filled.find('3'), std::string::npos);
    EXPECT_EQ(filled.find("%"), std::string::npos);
    // Every kind has its text; a kind outside the table looks up the empty key.
    for (int32_t kind = 0; kind <= 12; ++kind) {
        std::string text = FormatPlayerEventText(&texts, kind, 0);
        // A result starting with "lmp_" would be a key and not its text; rfind with position 0
        // looks only at the start.
        EXPECT_EQ(text.rfind("lmp_", 0), std::string::npos) << kind;
    }
    // Without a text manager the result is empty, also for kind 13, which lies outside the table.
    EXPECT_EQ(FormatPlayerEventText(nullptr, 13, 5), "");
    // A text with further format signs stays text.
    EXPECT_EQ(FormatText("%s has %n%x", {"7"}), "7 has %n%x");
    texts.Destroy();
}
