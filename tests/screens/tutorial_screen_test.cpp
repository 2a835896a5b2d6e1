// The tutorial: its page scripts, the box each page gets, paging and
// closing, and the page a tutorial is remembered at.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/text_manager.h"
#include "platform/window_messages.h"
#include "reswriter/res_writer.h"
#include "screens/screen_maker.h"
#include "screens/tutorial_screen.h"
#include "screens_test_support.h"
#include "ui/i3d_figure.h"

namespace {

using screens_test::ScreenRig;

// Directives are written in mixed case on purpose, since #RECTANGLE and #Text must read like their
// lower-case forms. The second rectangle has three numbers and is dropped, and of "camp_money
// extra words" only the first word counts as the text key. camp_2 has no position of its own.
constexpr const char* kCampScript =
    "camp_title\n"
    "## a comment line\n"
    "#screen\n"
    "camp_1\n"
    "#position 100 100 250\n"
    "#RECTANGLE 10 20 110 60\n"
    "#rectangle 1 2 3\n"
    "#text coin\n"
    "camp_money extra words\n"
    "#screen\n"
    "camp_2\n"
    "#Text\n"
    "camp_trade\n"
    "#screen\n"
    "camp_3\n"
    "#position 20 50 700 40\n";

// The texts of the tests, in a pack of their own.
struct TutorialRig : ScreenRig {
    // The body fills a pack on disk first, because AddSource reads a file. Only then are the texts
    // hooked to the host and the screen maker to the root, so a screen opened by a test finds both
    // in place.
    explicit TutorialRig(const std::string& folder) : ScreenRig(folder) {
        std::vector<reswriter::ArchiveEntry> entries;
        // Copies the text byte for byte into an archive entry. Scripts are stored as "tutorial "
        // plus the tutorial's key, titles and bodies as "tutor " plus the text key.
        auto add = [&](const std::string& name, const std::string& text) {
            entries.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
        };
        add("tutorial camp", kCampScript);
        add("tutorial empty", "empty_title\n#text\nnothing\n");
        // The line break and the # after it must not reach the screen: the title is expected to
        // come out as "The camp". There is no entry for camp_2, which lets a test see what a
        // missing title does.
        add("tutor camp_title", "The camp\r\n#");
        add("tutor camp_1", "Money");
        add("tutor camp_money", "What the party carries.");
        const auto pack = host.folder / "texts.res";
        EXPECT_TRUE(reswriter::WriteArchive(pack, entries));
        texts.Create();
        EXPECT_EQ(texts.AddSource(pack.string()), 1);
        host.texts = &texts;
        root.SetScreenMaker(&maker);
    }
    // Members declared here are destroyed before the ScreenRig base, so root and host would be
    // left pointing at a dead maker and dead texts. Screens are closed first, while both can still
    // be used.
    ~TutorialRig() {
        root.CloseAllScreens();
        root.SetScreenMaker(nullptr);
        host.texts = nullptr;
        texts.Destroy();
    }
    // The cast gives null both when no screen is active and when the base screen is on top, so a
    // null result is how the tests see that the tutorial has closed.
    CTutorialScreen* Top() const { return dynamic_cast<CTutorialScreen*>(root.GetActiveScreen()); }
    // The base screen, whose tutorial key is `key`.
    void Base(const std::string& key) {
        // Opening nothing still creates the base screen when there is none, and base must be set
        // before its key is written.
        Open(nullptr);
        base->tutorialKey = key;
    }
    void Open(CScreen* screen) {
        // A base is made only when no screen is active, so a second call stacks its screen on the
        // one already there. The base writes what it receives into the log, which BaseGot searches
        // later.
        if (!root.GetActiveScreen()) root.SetBaseScreen(base = new ui_test::RecordingScreen(&root, &log, "base"));
        if (screen) root.ActivateScreen(screen, true, true);
    }

    CTextManager texts;
    CScreenMaker maker{services};
};

TEST(TutorialScript, PagesRectanglesEntriesAndPositions) {
    STutorialScript script;
    // Three #screen lines give three pages. The title key is the first line, and the line starting
    // with ## is skipped rather than taken as a page key.
    ParseTutorialScript(kCampScript, script);
    EXPECT_EQ(script.titleKey, "camp_title");
    ASSERT_EQ(script.pages.size(), 3u);
    const STutorialPage& first = script.pages[0];
    EXPECT_EQ(first.key, "camp_1");
    ASSERT_EQ(first.rectangles.size(), 1u) << "a rectangle needs four numbers";
    EXPECT_EQ(first.rectangles[0].right, 110);
    ASSERT_EQ(first.entries.size(), 1u);
    EXPECT_EQ(first.entries[0].textKey, "camp_money");
    EXPECT_EQ(first.entries[0].picture, "coin");
    // A page without a position takes the next one found further on.
    const STutorialPage& second = script.pages[1];
    ASSERT_EQ(second.entries.size(), 1u);
    EXPECT_EQ(second.entries[0].picture, "");
    EXPECT_TRUE(second.hasPosition);
    // 20 is the left edge in "#position 20 50 700 40", which stands under the third page. The
    // first page's position, already passed, is not reused.
    EXPECT_EQ(second.left, 20);

    struct Case {
        const char* script;
        platform::Rect box;
        bool linesGiven;
    };
    // Three numbers are left, top and right: 100 to 250 is too narrow and becomes 100 to 400. A
    // fourth number gives lines, and the heights fit 110 plus 16 a line: 2 lines make 142, so 50
    // becomes 192, while 40 lines would make 750 and are held to 600. Two numbers count as no
    // position, and the page gets the default box.
    const Case cases[] = {
        {"t\n#screen\np\n#position 100 100 250\n", {100, 100, 400, 226}, false},
        {"t\n#screen\np\n#position 20 50 700 40\n", {20, 50, 700, 650}, true},
        {"t\n#screen\np\n#position 20 50 700 2\n", {20, 50, 700, 192}, true},
        {"t\n#screen\np\n#position 20 50\n", {200, 50, 600, 560}, false},
        {"t\n#screen\np\n", {200, 50, 600, 560}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The same script object is parsed into again and again. It still holds three pages from
        // the first text, so the page count of 1 below also proves that each parse drops the
        // earlier content.
        ParseTutorialScript(c.script, script);
        ASSERT_EQ(script.pages.size(), 1u);
        const platform::Rect box = TutorialBox(script.pages[0]);
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.top, c.box.top);
        EXPECT_EQ(box.right, c.box.right);
        EXPECT_EQ(box.bottom, c.box.bottom);
        EXPECT_EQ(script.pages[0].linesGiven, c.linesGiven);
    }
    // Whatever the text, the reader ends.
    for (const char* text : {"", "\n\n", "#screen", "t\n#screen", "t\n#text", "t\n#screen\np\n#text"}) {
        // These texts are empty or stop where a directive still expects a line. The result is not
        // looked at; the call only has to return.
        ParseTutorialScript(text, script);
        SUCCEED();
    }
}

TEST(TutorialScreen, PagesTheirBoxesButtonsAndTexts) {
    TutorialRig rig("tutorial-pages");
    // The screen is built directly with the key "camp" and start page 0, so neither the base
    // screen's tutorial key nor the remembered pages play a part here.
    rig.Open(new CTutorialScreen(&rig.root, "camp", 0, false));
    CTutorialScreen* t = rig.Top();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPageCount(), 3);
    EXPECT_EQ(t->GetTitle(), "The camp");
    EXPECT_EQ(t->GetPageTitle(0), "Money");
    EXPECT_EQ(t->GetPageTitle(1), "camp_2") << "a missing page title stays its key";
    // Page 0: right widened to 400, the height measured from the body (one
    // line of text beside a picture: 80).
    EXPECT_EQ(t->GetBox().left, 100);
    EXPECT_EQ(t->GetBox().right, 400);
    EXPECT_EQ(t->GetBox().bottom, 100 + 80 + 110);
    EXPECT_EQ(t->GetPictures().size(), 1u);
    EXPECT_EQ(t->GetHighlights().size(), 1u);
    // The room left beside three buttons of 50 is split in six: one share at each edge and two
    // between neighbours. Here d is 150 / 6 = 25, which puts the buttons at 125, 225 and 325.
    const int32_t d = (400 - 100 - 150) / 6;
    ASSERT_GE(t->GetHitRegions().size(), 3u);
    EXPECT_EQ(t->GetHitRegions()[0]->GetRect().left, 100 + d);
    EXPECT_EQ(t->GetHitRegions()[1]->GetRect().left, 100 + 3 * d + 50);
    EXPECT_EQ(t->GetHitRegions()[2]->GetRect().left, 100 + 5 * d + 100);
    EXPECT_EQ(t->GetHitRegions()[2]->GetRect().top, t->GetBox().bottom - 30);
    // The first page has nothing before it, so the left button is hidden. The middle one is dimmed
    // to 0.6 until the last page is reached, where its tint becomes 1 and the right button
    // disappears instead.
    EXPECT_FALSE(t->GetButton(0)->IsVisible());
    EXPECT_TRUE(t->GetButton(2)->IsVisible());
    EXPECT_FLOAT_EQ(t->GetButton(1)->GetTint()[0], 0.6f);
    // Next twice: the last page, a box 600 high.
    const platform::Rect next = t->GetHitRegions()[2]->GetRect();
    // The point lies 5 inside the region's corner, so the click goes through hit testing rather
    // than straight to the paging code.
    rig.Click(next.left + 5, next.top + 5);
    EXPECT_TRUE(rig.sound.Played("buttons\\tutorial\\next.wav"));
    EXPECT_EQ(t->GetPage(), 1);
    EXPECT_TRUE(t->GetButton(0)->IsVisible());
    // On a page that is not the last, Enter does what the right button does.
    rig.Key(platform::VK_RETURN);
    EXPECT_EQ(t->GetPage(), 2);
    EXPECT_EQ(t->GetBox().top, 50);
    // The script asks for 40 lines here, more than the box may hold, so the height stops at 600
    // instead of following the body as on page 0.
    EXPECT_EQ(t->GetBox().bottom - t->GetBox().top, 600);
    EXPECT_FALSE(t->GetButton(2)->IsVisible());
    EXPECT_FLOAT_EQ(t->GetButton(1)->GetTint()[0], 1.0f);
    // The region is read again because the buttons move with the box, which now runs from 20 to
    // 700. A rectangle kept from page 0 would point at the wrong place.
    const platform::Rect previous = t->GetHitRegions()[0]->GetRect();
    rig.Click(previous.left + 5, previous.top + 5);
    EXPECT_EQ(t->GetPage(), 1);
}

TEST(TutorialScreen, FramesPulseFromGreyToRed) {
    // The colour is ordered alpha, red, green, blue, so time 0 is full opaque red. With the low
    // point at pi / 5, a whole pulse takes about 1.26 of the argument's unit.
    EXPECT_EQ(TutorialPulseColor(0.0f), 0xFFFF0000u);
    // Half a period on: a = 0, dim grey and clear.
    EXPECT_EQ(TutorialPulseColor(3.14159265f / 5.0f), 0x00505050u);
}

TEST(TutorialScreen, AScreenTutorialIsShownOnceAndForcedOpensWhereItWasClosed) {
    TutorialRig rig("tutorial-progress");
    rig.Base("camp");
    // False means the tutorial is offered and not asked for: it opens here because "camp" has no
    // remembered page yet, and the same call does nothing once it has been closed.
    rig.root.ShowTutorial(false);
    CTutorialScreen* t = rig.Top();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPage(), 0);
    rig.Key(platform::VK_RETURN);
    rig.Key(platform::VK_RETURN);
    EXPECT_EQ(t->GetPage(), 2);
    // Enter on the last page finishes as OK does.
    rig.sound.played.clear();
    // The list of played sounds was emptied just before, so the check below can only be met by
    // this key press.
    rig.Key(platform::VK_RETURN);
    EXPECT_TRUE(rig.sound.Played("buttons\\tutorial\\ok.wav"));
    // Closing takes effect in Update, not in the key handler. Before it runs, the base screen has
    // not been given its OnCommand and the tutorial can still be the active screen.
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand 0"));
    // The page kept under the screen's key is the one that was open at closing, 2, and not a mere
    // mark that the tutorial was seen. The forced call further down starts from it.
    EXPECT_EQ(rig.root.TutorialMap()["camp"], 2);
    rig.root.ShowTutorial(false);
    EXPECT_EQ(rig.Top(), nullptr) << "shown once unasked";
    rig.root.ShowTutorial(true);
    ASSERT_NE(rig.Top(), nullptr);
    EXPECT_EQ(rig.Top()->GetPage(), 2);
    // Escape closes on any page; so does the tutorial key.
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    EXPECT_EQ(rig.Top(), nullptr);
    // The action is looked up by the key code passed as the third argument, so entry 59 is bound
    // here and 59 is sent below together with the letter.
    rig.host.keyMap[59] = CTutorialScreen::kTutorialAction;
    rig.root.ShowTutorial(true);
    ASSERT_NE(rig.Top(), nullptr);
    rig.root.GetActiveScreen()->OnKeyDown('T', 1, 59);
    rig.root.Update();
    EXPECT_EQ(rig.Top(), nullptr);
}

TEST(TutorialScreen, AScriptTutorialKeepsItsPageAsTheScriptPage) {
    TutorialRig rig("tutorial-script");
    // An empty key leaves the base screen without a tutorial of its own, so whatever opens next
    // must come from the script command.
    rig.Base("");
    rig.root.HandleCommand("tutorial camp");
    rig.root.ShowScriptTutorial(false);
    ASSERT_NE(rig.Top(), nullptr);
    // Enter moves to page 1 and Escape closes there. The page goes into the script step, which the
    // forced call then opens at.
    rig.Key(platform::VK_RETURN);
    rig.Key(platform::VK_ESCAPE);
    rig.root.Update();
    EXPECT_EQ(rig.root.ScriptTutorialStep(), 1);
    rig.root.ShowScriptTutorial(true);
    ASSERT_NE(rig.Top(), nullptr);
    EXPECT_EQ(rig.Top()->GetPage(), 1);
    // The per-screen map must stay untouched. An entry for "camp" would make a screen with the
    // same key believe its tutorial had already been shown.
    EXPECT_TRUE(rig.root.TutorialMap().find("camp") == rig.root.TutorialMap().end());
}

TEST(TutorialScreen, AMissingScriptOrOneWithoutPagesClosesAtOnceWithZero) {
    // "nowhere" has no script in the pack at all, while "empty" has a title and a text but no
    // #screen line, so its page list is empty. Both must end the same way after a single Update.
    for (const char* key : {"nowhere", "empty"}) {
        SCOPED_TRACE(key);
        TutorialRig rig(std::string("tutorial-missing-") + key);
        rig.Base("");
        rig.Open(new CTutorialScreen(&rig.root, key, 0, false));
        rig.root.Update();
        EXPECT_EQ(rig.Top(), nullptr);
        EXPECT_TRUE(rig.BaseGot("OnCommand 0"));
    }
}

} // namespace

namespace {

// The demo's options tutorial: its pages have titles and texts in the pack.
TEST(TutorialScreen, TheDemoOptionsTutorialHasItsTexts) {
    ScreenRig rig("tutorial-demo");
    CTextManager texts;
    texts.Create();
    ASSERT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/texts.res"), 1);
    rig.host.texts = &texts;
    rig.Open(new CTutorialScreen(&rig.root, "options", 0, false));
    auto* t = dynamic_cast<CTutorialScreen*>(rig.root.GetActiveScreen());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPageCount(), 3);
    EXPECT_EQ(t->GetTitle(), "Options");
    // A page title that is missing from the pack falls back to its key, and these keys contain
    // "options_". Finding that in a title therefore means a text was left out.
    for (int32_t page = 0; page < t->GetPageCount(); ++page)
        EXPECT_EQ(t->GetPageTitle(page).find("options_"), std::string::npos) << page;
    EXPECT_FALSE(t->GetHighlights().empty());
    // The texts are declared after the rig and so are destroyed before it. Screens are closed and
    // the host's pointer is cleared while the texts still exist.
    rig.root.CloseAllScreens();
    rig.host.texts = nullptr;
}

} // namespace

namespace {

// Every page of the demo's tutorials, on a screen of 800 x 600 (the
// windowed game's): its box, frame included, lies on the screen, and no
// pulsing frame crosses it: a frame either keeps clear of the box or lies
// around it whole, so that its red lines never run through the text. The
// zone's pages also keep clear of the hero's portrait and the arrow above
// it, which the first page points at.
TEST(TutorialScreen, NoFrameOfTheDemoTutorialsCrossesItsPagesBox) {
    ScreenRig rig("tutorial-demo-frames");
    CTextManager texts;
    texts.Create();
    ASSERT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/texts.res"), 1);
    rig.host.texts = &texts;
    std::vector<std::string> keys;
    // The names come from the source folder and the contents from the built pack, so a script that
    // was written but not packed fails below at FindEntry.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(DM_SOURCE_DIR) / "content" / "texts")) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 is a test for the prefix, and 9 is the length of "tutorial " with
        // its space: "tutorial options" gives "options".
        if (name.rfind("tutorial ", 0) == 0) keys.push_back(name.substr(9));
    }
    // With an empty list the loop below would check nothing and pass, so a wrong folder has to
    // fail here.
    ASSERT_GT(keys.size(), 10u);
    for (const std::string& key : keys) {
        int32_t length = 0;
        const char* text = texts.FindEntry("tutorial " + key, &length);
        ASSERT_TRUE(text && length > 0) << key;
        STutorialScript script;
        // The script is parsed a second time beside the screen to get at the raw rectangles of
        // each page. This works only while both agree on the page count, which is asserted before
        // a page is used as an index.
        ParseTutorialScript(std::string_view(text, size_t(length)), script);
        rig.Open(new CTutorialScreen(&rig.root, key, 0, false));
        auto* t = dynamic_cast<CTutorialScreen*>(rig.root.GetActiveScreen());
        ASSERT_NE(t, nullptr) << key;
        ASSERT_EQ(t->GetPageCount(), static_cast<int32_t>(script.pages.size())) << key;
        for (int32_t page = 0; page < t->GetPageCount(); ++page) {
            SCOPED_TRACE(key + " page " + std::to_string(page));
            ASSERT_EQ(t->GetPage(), page);
            const platform::Rect box = t->GetBox();
            // The drawn frame reaches 5 beyond the box on each side, so the limits of the screen
            // and the crossings are judged against this larger rectangle.
            const platform::Rect outer{box.left - 5, box.top - 5, box.right + 5, box.bottom + 5};
            EXPECT_TRUE(outer.left >= 0 && outer.top >= 0 && outer.right <= 800 && outer.bottom <= 600)
                << "box " << outer.left << "," << outer.top << " - " << outer.right << "," << outer.bottom;
            std::vector<platform::Rect> frames = script.pages[size_t(page)].rectangles;
            if (key.rfind("zone_", 0) == 0) frames.push_back({372, 480, 428, 600});
            for (const platform::Rect& r : frames) {
                // A frame drawn around a rectangle also takes 5 on each side. Touching edges count
                // as clear: the rectangle starting at 480 grows to 475, and a box ending at 470
                // grows to 475 too, which passes.
                const platform::Rect frame{r.left - 5, r.top - 5, r.right + 5, r.bottom + 5};
                const bool clear = frame.right <= outer.left || outer.right <= frame.left || frame.bottom <= outer.top ||
                                   outer.bottom <= frame.top;
                const bool around = r.left <= outer.left && r.top <= outer.top && outer.right <= r.right &&
                                    outer.bottom <= r.bottom;
                EXPECT_TRUE(clear || around) << "frame " << r.left << "," << r.top << " - " << r.right << ","
                                             << r.bottom << " crosses the box " << outer.left << "," << outer.top
                                             << " - " << outer.right << "," << outer.bottom;
            }
            // Enter turns to the next page, which the assertion at the top of the loop confirms.
            // On the last page it finishes the tutorial instead.
            rig.root.OnKeyDown(platform::VK_RETURN, 1, 0x1C);
        }
        // Everything is closed and the closing carried out before the next key, so its screen is
        // not opened on top of this one.
        rig.root.CloseAllScreens();
        rig.root.Update();
    }
    rig.host.texts = nullptr;
}

} // namespace
