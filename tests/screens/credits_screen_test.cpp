// The credits: the script's lines, the pages as world time passes, the end
// that waits for both the movie and the pages, and every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/mapped_resource.h"
#include "models/figure_manager.h"
#include "platform/window_messages.h"
#include "reswriter/res_writer.h"
#include "screens/credits_screen.h"
#include "screens/main_menu.h"
#include "screens_test_support.h"
#include "ui/rich_text.h"

namespace {

using screens_test::ScreenRig;

constexpr const char* kPage = "{\\rtf1\\ansi Credits\\par}";

// Plays the part of the movie player and the sound: it counts movie frames down, and keeps the
// movie sections that were asked for in a list apart from the recorded calls.
struct CreditsServices : screens_test::FakeServices {
    std::string resources;
    int32_t movieFrames = 0;
    bool movieOpen = false;
    std::vector<std::string> movies;
    std::string GetResourcesPath() override { return resources; }
    void PlayMovies(const std::string& section, bool clear) override {
        movies.push_back(section + (clear ? " clear" : ""));
    }
    bool OpenMovie(const std::string& name) override {
        calls.push_back("OpenMovie " + name);
        movieOpen = true;
        return true;
    }
    // True movieFrames times while a movie is open, then false; with 3 the fourth call is the
    // first to fail. With no movie open the counter is not touched.
    bool DrawMovie() override { return movieOpen && movieFrames-- > 0; }
    void CloseMovie() override { movieOpen = false; }
    void StopMusic() override { calls.push_back("StopMusic"); }
    void StopAmbientSounds() override { calls.push_back("StopAmbientSounds"); }
    void SetCursorVisible(bool on) override { calls.push_back("SetCursorVisible " + std::to_string(on)); }
};

// Writes the script and its two pages into outro.res before any screen is opened, since the
// credits take their entries from the pack on opening.
struct CreditsRig : ScreenRig {
    explicit CreditsRig(const std::string& folder, const std::string& script = "static 0 a.rtf\nstatic 5 b.rtf\n")
        : ScreenRig(folder) {
        std::vector<reswriter::ArchiveEntry> entries;
        auto add = [&](const std::string& name, const std::string& text) {
            entries.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
        };
        add("credits.scr", script);
        add("a.rtf", kPage);
        add("b.rtf", kPage);
        EXPECT_TRUE(reswriter::WriteArchive(host.folder / "outro.res", entries));
        credits.resources = host.folder.string() + "/";
    }
    // The screens close before the services they use go.
    ~CreditsRig() { root.CloseAllScreens(); }
    // The section name goes with the way in: Titles from the main menu, Crdt otherwise. The result
    // is null if the credits are not the active screen.
    CCreditsScreen* Open(bool fromMainMenu) {
        ScreenRig::Open(new CCreditsScreen(&root, credits, fromMainMenu ? "Titles" : "Crdt", fromMainMenu));
        return dynamic_cast<CCreditsScreen*>(root.GetActiveScreen());
    }
    // A frame at a world time.
    void At(float time) {
        host.worldTime = time;
        Frame();
    }
    CreditsServices credits;
};

TEST(CreditsScript, LinesWordsNumbersAndCarriageReturns) {
    // One script covers the rules: "#scroll" counts in upper or lower case, a carriage return does
    // not stay in the last word, and a word that is no number gives 0.
    const std::vector<SCreditEntry> entries =
        ParseCreditsScript("#SCROLL 2.5 page1.rtf The_team\r\n"
                           "static 40 p2.rtf ignored\n"
                           "x words p3.rtf\n"
                           "#scroll  3 cap\n"
                           "\n"
                           "last");
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[0].scroll);
    EXPECT_FLOAT_EQ(entries[0].number, 2.5f);
    EXPECT_EQ(entries[0].page, "page1.rtf");
    EXPECT_EQ(entries[0].caption, "The_team");
    EXPECT_FALSE(entries[1].scroll);
    EXPECT_FLOAT_EQ(entries[1].number, 40.0f);
    EXPECT_EQ(entries[1].page, "p2.rtf");
    EXPECT_FLOAT_EQ(entries[2].number, 0.0f) << "not a number";
    // Two blanks make an empty word: no number, "3" the page, "cap" the caption.
    EXPECT_TRUE(entries[3].scroll);
    EXPECT_FLOAT_EQ(entries[3].number, 0.0f);
    EXPECT_EQ(entries[3].page, "3");
    EXPECT_EQ(entries[3].caption, "cap");
    // An empty line between others still makes an entry, with no page.
    EXPECT_EQ(entries[4].page, "");
    EXPECT_FALSE(entries[5].scroll);
    EXPECT_TRUE(ParseCreditsScript("").empty());
    EXPECT_EQ(ParseCreditsScript("a\n").size(), 1u);
}

TEST(CreditsScreen, AStandingPageOfZeroTicksGivesWayWhenTheWorldTimeMoves) {
    CreditsRig rig("credits-static");
    // Enough frames that the movie outlasts the test; the pages finish on their own, so IsFinished
    // turns true while the movie still runs.
    rig.credits.movieFrames = 1000;
    CCreditsScreen* credits = rig.Open(true);
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->GetEntries().size(), 2u);
    EXPECT_EQ(rig.credits.movies.front(), "Titlesfin clear");
    EXPECT_TRUE(rig.credits.Called("OpenMovie Movies\\Titles.bik"));
    EXPECT_FALSE(rig.credits.Called("StopAllSounds")) << "opened from the main menu";
    EXPECT_FALSE(rig.credits.Called("StopMusic"));
    EXPECT_TRUE(rig.credits.Called("SetCursorVisible 0"));
    rig.At(1.0f);
    // GetCurrent is one past the page on show: the first page is taken at 1.0 and stands for 0
    // ticks, so its end is 1.0 + 0 = 1.0.
    EXPECT_EQ(credits->GetCurrent(), 1u);
    EXPECT_FLOAT_EQ(credits->GetNextTime(), 1.0f);
    EXPECT_TRUE((credits->GetTextBox()->GetFlags() & CI3DSurface::kVisible));
    rig.At(1.0f);
    EXPECT_EQ(credits->GetCurrent(), 1u) << "no time has passed";
    // 1.25 is later than 1.0, so the second page follows, and its end is counted from now: 1.25 +
    // 5 = 6.25. That is why 6.0 is too early and 6.5 ends the pages.
    rig.At(1.25f);
    EXPECT_EQ(credits->GetCurrent(), 2u);
    EXPECT_FLOAT_EQ(credits->GetNextTime(), 6.25f);
    rig.At(6.0f);
    EXPECT_FALSE(credits->IsFinished());
    rig.At(6.5f);
    EXPECT_TRUE(credits->IsFinished());
}

TEST(CreditsScreen, TheEndWaitsForBothTheMovieAndThePages) {
    struct Case {
        int32_t movieFrames;
        bool fromMainMenu;
    };
    for (const Case c : {Case{0, true}, Case{40, true}, Case{40, false}}) {
        SCOPED_TRACE(c.movieFrames);
        CreditsRig rig("credits-end");
        rig.credits.movieFrames = c.movieFrames;
        CCreditsScreen* credits = rig.Open(c.fromMainMenu);
        if (!c.fromMainMenu) {
            EXPECT_TRUE(rig.credits.Called("StopAllSounds"));
            EXPECT_TRUE(rig.credits.Called("StopMusic"));
        }
        int frames = 0;
        // World time moves by 1 a frame, and the limit of 200 keeps a screen that never closes
        // from hanging the test.
        for (float t = 1.0f; rig.root.GetActiveScreen() == credits && frames < 200; t += 1.0f, ++frames) {
            rig.At(t);
            rig.root.Update();
            // Outside the main menu the way out is a request to the services, so the loop also
            // stops on that call.
            if (rig.credits.Called("RequestMainMenu")) break;
        }
        EXPECT_GE(frames, c.movieFrames) << "the movie plays to its end";
        // With pages of 0 and 5 ticks, the first ends at 1, the second starts at 2 and ends at 7,
        // and the frame at 8 is the first past it. Seven frames have been counted before that one.
        EXPECT_GE(frames, 7) << "the pages play to their end";
        EXPECT_EQ(rig.credits.movies.back(), std::string(c.fromMainMenu ? "Titles" : "Crdt") + "fout");
        EXPECT_TRUE(rig.credits.Called("SetFramePresentation 0"));
        if (c.fromMainMenu) {
            EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CCreditsScreen::kClosed)));
            EXPECT_FALSE(rig.credits.Called("RequestMainMenu"));
            EXPECT_TRUE(rig.credits.Called("SetFramePresentation 1")) << "closing turns presentation on";
        } else {
            EXPECT_TRUE(rig.credits.Called("RequestMainMenu"));
        }
    }
}

TEST(CreditsScreen, AScrollingPageScrollsUnderItsCaptionAndSpeedZeroEndsAtOnce) {
    CreditsRig rig("credits-scroll", "#scroll 0 a.rtf First\n#scroll 400 b.rtf Second\n");
    rig.credits.movieFrames = 1000;
    CCreditsScreen* credits = rig.Open(true);
    rig.At(1.0f);
    EXPECT_EQ(credits->GetCurrent(), 1u);
    EXPECT_FLOAT_EQ(credits->GetNextTime(), 0.0f);
    EXPECT_TRUE((credits->GetCaption()->GetFlags() & CI3DSurface::kVisible));
    // The world time has not moved, which would hold a standing page, yet the second page comes.
    rig.At(1.0f);
    EXPECT_EQ(credits->GetCurrent(), 2u) << "a scroll of speed 0 is over";
    EXPECT_FLOAT_EQ(credits->GetTextBox()->GetSpeed(), 400.0f);
    EXPECT_EQ(credits->GetTextBox()->GetScrollY(), -credits->GetTextBox()->GetPageHeight());
    for (float t = 2.0f; t < 100.0f && credits->GetTextBox()->GetSpeed() != 0.0f; t += 1.0f) {
        rig.host.worldTime = t;
        rig.root.Update();
    }
    EXPECT_FLOAT_EQ(credits->GetTextBox()->GetSpeed(), 0.0f) << "the page scrolled out";
    rig.At(200.0f);
    EXPECT_TRUE(credits->IsFinished());
}

TEST(CreditsScreen, EveryWayOutLeavesAtOnceWithoutTheClosingMovies) {
    const std::vector<std::function<void(ScreenRig&)>> ways = {
        [](ScreenRig& r) { r.Click(400, 300); },
        [](ScreenRig& r) { r.Key(platform::VK_RETURN); },
        [](ScreenRig& r) { r.Key(platform::VK_ESCAPE); },
        [](ScreenRig& r) { r.Key(' '); },
    };
    // Each of the four ways is tried for both openings, with a new rig each time, since leaving
    // uses the screen up.
    for (const bool fromMainMenu : {true, false})
        for (const auto& way : ways) {
            CreditsRig rig("credits-leave");
            rig.credits.movieFrames = 1000;
            rig.Open(fromMainMenu);
            rig.At(1.0f);
            way(rig);
            rig.root.Update();
            EXPECT_EQ(rig.credits.movies.size(), 1u);
            if (fromMainMenu)
                EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CCreditsScreen::kClosed)));
            else
                EXPECT_TRUE(rig.credits.Called("RequestMainMenu"));
        }
}

TEST(CreditsScreen, WithoutTheirPackTheCreditsShowOnlyTheMovie) {
    CreditsRig rig("credits-no-pack");
    // No outro.res exists in this folder, so there are no pages to wait for and the end depends on
    // the movie alone.
    rig.credits.resources = (rig.host.folder / "elsewhere").string() + "/";
    rig.credits.movieFrames = 3;
    CCreditsScreen* credits = rig.Open(true);
    EXPECT_TRUE(credits->GetEntries().empty());
    // Three frames draw the movie and the fourth finds it over.
    for (int i = 0; i < 4; ++i) rig.At(float(i + 1));
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(CCreditsScreen::kClosed)));
}

TEST(CreditsScreen, TheMainMenuOpensThemAndRebuildsItsVersionTextAfter) {
    CreditsRig rig("credits-menu");
    // The table outlives this test, so it is saved here and put back at the end for the tests that
    // follow.
    const MenuHotRectTable saved = MenuHotRects();
    // Entry i covers the rows from 10 x i to 10 x i + 10 over the full width, so a click at y 45
    // hits entry 4.
    for (int32_t i = 0; i < kMenuHotRectCount; ++i) MenuHotRects()[size_t(i)] = {0, 10 * i, 800, 10 * i + 10};
    auto* menu = new CMainMenuScreen(&rig.root, rig.credits);
    rig.root.SetBaseScreen(menu);
    const size_t surfaces = menu->GetSurfaces().size();
    rig.Click(400, 45);  // entry 4, "Credits"
    auto* credits = dynamic_cast<CCreditsScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(credits, nullptr);
    // The credits do not stop the sounds themselves when opened from the main menu, so this call
    // comes from the menu.
    EXPECT_TRUE(rig.credits.Called("StopAllSounds"));
    EXPECT_TRUE(rig.credits.Called("StopAmbientSounds"));
    // The menu drops its surfaces while the credits run and has to build the same number again on
    // return.
    EXPECT_TRUE(menu->GetSurfaces().empty());
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    EXPECT_EQ(rig.root.GetActiveScreen(), menu);
    EXPECT_EQ(menu->GetSurfaces().size(), surfaces);
    MenuHotRects() = saved;
}

} // namespace

namespace {

// The demo's credits: every page the script names is a rich text of the pack.
TEST(CreditsScreen, TheDemoScriptNamesPagesOfItsPack) {
    CMappedResource pack;
    ASSERT_NE(pack.OpenResource(DM_DEMO_DATA_DIR "/res/outro.res"), 0);
    int32_t size = 0;
    const void* script = pack.GetEntry("credits.scr", &size);
    ASSERT_NE(script, nullptr);
    const std::vector<SCreditEntry> entries =
        ParseCreditsScript(std::string_view(static_cast<const char*>(script), size_t(size)));
    // The entries are used after the script is closed, so they must hold their own text.
    pack.CloseFile(script);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const SCreditEntry& e) { return e.scroll; }));
    for (const SCreditEntry& entry : entries) {
        SCOPED_TRACE(entry.page);
        // A number of 0 would end a page almost at once, and a word that is no number also reads
        // as 0, so this check catches both in the demo's script.
        EXPECT_GT(entry.number, 0.0f);
        const void* page = pack.GetEntry(entry.page.c_str(), &size);
        ASSERT_NE(page, nullptr);
        SRichDocument document;
        EXPECT_TRUE(ReadRichText(std::string_view(static_cast<const char*>(page), size_t(size)), document));
        EXPECT_FALSE(document.paragraphs.empty());
        pack.CloseFile(page);
    }
}

} // namespace
