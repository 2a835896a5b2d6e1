/*
 * Tests the briefing screen from the list of topics through the staging of the actors and the
 * phrases to the end of the talk. BriefingRig opens the screen on a FakeWorld, whose fields answer
 * the screen's questions and whose lists keep what the screen asked for. A test writes a topic's
 * script into `texts`, usually sets variables, opens the screen and starts the topic; frames, keys
 * and clicks then carry it on. Results are read from the screen's mode, log and spots and from the
 * world's records. World data that matters on the hero's arrival has to be set before Open, which
 * announces the hero.
 */
#include "screens/briefing_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/window_messages.h"
#include "screens_test_support.h"
#include "ui/controls.h"
#include "ui/scroll_text.h"
#include "world/game_state_vars.h"

namespace {

using screens_test::ScreenRig;

// Most answers are looked up in the fields. Orders are written down and, apart from PlaceUnit, do
// not change the units, so nothing walks or finishes by itself.
struct FakeWorld : IBriefingWorld {
    // A list, not a map: names may repeat or differ only in case, and the order counts. Several
    // tests depend on which entry comes first or last.
    VarList vars;
    std::map<int32_t, SBriefingUnit> units;
    std::map<std::string, std::string> texts;
    std::map<std::string, SBriefingRewards> rewards;
    bool multiplayer = false;
    bool cage = false;
    int32_t hero = -1;
    std::vector<std::string> calls;
    std::vector<std::pair<int32_t, int32_t>> marks;
    std::vector<std::pair<CVector, CVector>> cameras;
    std::map<int32_t, float> heights;
    std::vector<std::string> completed;
    std::map<int32_t, CVector> placed;
    std::map<int32_t, CVector> ordered;
    // The value PlaySpeech returns; with -1 no voice is given back for the file.
    int32_t nextVoice = -1;
    std::string exitTarget = "none";
    bool heroInExit = false;
    int32_t leaves = 0;

    // `rfind(prefix, 0) == 0` is true only for a match at the very start of the name. The
    // comparison minds case, and the entries keep their order in `vars`.
    VarList SelectVars(const std::string& prefix) override {
        VarList out;
        for (const auto& v : vars)
            if (v.first.rfind(prefix, 0) == 0) out.push_back(v);
        return out;
    }
    // The first entry of that name wins; a missing variable reads as 0.
    float GetVar(const std::string& name) override {
        for (const auto& v : vars)
            if (v.first == name) return v.second;
        return 0.0f;
    }
    int32_t GetHeroKey() override { return hero; }
    bool IsMultiplayer() override { return multiplayer; }
    // Any zone with a name is found. `cage` picks between the two ways of placing the actors.
    bool FindZone(const std::string& name, SBriefingZone& out) override {
        out.island = "isle";
        out.cage = cage;
        return !name.empty();
    }
    // A missing text clears `out` as well as returning false, so no earlier text is left in it.
    bool GetText(const std::string& name, std::string& out) override {
        const auto it = texts.find(name);
        out = it == texts.end() ? std::string() : it->second;
        return it != texts.end();
    }
    // Puts the key in angle brackets, so an expected log shows which string was asked for.
    std::string GetString(const std::string& key) override { return "<" + key + ">"; }
    bool GetUnit(int32_t key, SBriefingUnit& out) override {
        const auto it = units.find(key);
        if (it == units.end()) return false;
        out = it->second;
        return true;
    }
    // Unlike OrderMove this also moves the unit's record, so later questions see the new place. A
    // unit looks along its negative Y axis: facing (0, 1, 0) is stored as axisY (0, -1, 0).
    void PlaceUnit(int32_t key, const CVector& point, const CVector& direction) override {
        placed[key] = point;
        units[key].position = point;
        units[key].axisY = -direction;
    }
    // Only notes the goal. The unit never arrives, which lets the staging test reach the time
    // limit.
    void OrderMove(int32_t key, const CVector& point, bool) override { ordered[key] = point; }
    std::set<int32_t> held;
    // A set makes repeated holds count once, so a single release is enough to free the unit.
    void HoldUnit(int32_t key, bool on) override {
        if (on)
            held.insert(key);
        else
            held.erase(key);
    }
    // Negative keys, meaning no unit, are dropped and leave no entry in `heights`.
    void SetUnitHeight(int32_t key, float z) override {
        if (key >= 0) heights[key] = z;
    }
    void SendObjectMark(int32_t command, int32_t key) override { marks.emplace_back(command, key); }
    void SendCameraPlacement(const CVector& eye, const CVector& target, int32_t) override {
        cameras.emplace_back(eye, target);
    }
    void CompleteBriefing(const std::string& variable) override { completed.push_back(variable); }
    int32_t PlaySpeech(const std::string& file) override {
        calls.push_back("speech " + file);
        return nextVoice;
    }
    bool FindRewards(const std::string& topic, SBriefingRewards& out) override {
        const auto it = rewards.find(topic);
        if (it == rewards.end()) return false;
        out = it->second;
        return true;
    }
    // The comparison is exact: "old bell", in lower case and with a space, has picture 1, and any
    // other key has none.
    int32_t QuestItemPicture(const std::string& key) override { return key == "old bell" ? 1 : -1; }
    std::vector<std::string> questItems;
    std::vector<std::string> GetQuestItemsHeld() override { return questItems; }
    std::string GetExitTarget() override { return exitTarget; }
    bool HeroInExit() override { return heroInExit; }
    void LeaveZone() override { ++leaves; }
};

// The radius and height go into the expected numbers below: 0.5 + 2.5 = 3 is the distance between
// talkers, and 1.8 the height the camera looks at.
SBriefingUnit UnitAt(float x, float y, CVector axisY, float radius = 0.5f) {
    SBriefingUnit unit;
    unit.position = CVector(x, y, 0.0f);
    unit.axisY = axisY;
    unit.radius = radius;
    unit.height = 1.8f;
    unit.serverPart = true;
    return unit;
}

// The world is a member and the root belongs to the base class, so the world is destroyed first.
// The destructor therefore closes the screens itself; without that they would close on a world
// already gone.
struct BriefingRig : ScreenRig {
    FakeWorld world;
    CBriefingScreen* screen = nullptr;
    // Scripts refer to actors by these words, and the tests expect the screen to report the same
    // numbers.
    int32_t heroKey = MakeNameId("hero");
    int32_t oswin = MakeNameId("oswin");
    int32_t ada = MakeNameId("ada");

    // The positions are chosen for easy arithmetic: the hero at the origin and the partner at (10,
    // 10), both with Y axis (0, 1, 0). The standard script shows all three actors and has two
    // phrases without speech numbers.
    BriefingRig() {
        services.zone = "hall";
        world.hero = heroKey;
        world.units[heroKey] = UnitAt(0.0f, 0.0f, CVector(0.0f, 1.0f, 0.0f));
        world.units[oswin] = UnitAt(10.0f, 10.0f, CVector(0.0f, 1.0f, 0.0f));
        world.units[ada] = UnitAt(20.0f, 10.0f, CVector(1.0f, 0.0f, 0.0f));
        world.texts["briefing bell"] = "The bell\n#show hero\n#show oswin\n#show ada\n#phrase oswin\nFirst.\n"
                                       "#phrase hero\nSecond.\n";
    }
    ~BriefingRig() { root.CloseAllScreens(); }  // the screen closes on the world above
    // The hero is announced after the screen is in place, and this is what sets off a zone
    // briefing that is already pending.
    void Open() {
        screen = new CBriefingScreen(&root, services, world);
        root.SetBaseScreen(screen);
        screen->OnUnitAdded(heroKey);
    }
    // Plays a topic without staging walks.
    void Play(const std::string& topic) {
        // The topic comes first, since StartTopic takes no name and works on the chosen one. Tests
        // of the staging pass false as its first argument.
        screen->SetChosenTopic(topic);
        screen->StartTopic(true, true);
    }
};

TEST(BriefingScreen, TopicsOfACharacter) {
    BriefingRig rig;
    // "done" stands at 2 and is not offered, "far" belongs to another character and "a.b" has a
    // further dot. "constr3" and "Constr1" are both constructor topics although their case
    // differs, and the later entry replaces the earlier.
    rig.world.vars = {{"b.oswin.bell", 1.0f},   {"b.oswin.constr3", 1.0f}, {"b.oswin.apple", 1.0f},
                      {"b.oswin.done", 2.0f},   {"b.ada.far", 1.0f},       {"b.oswin.Constr1", 1.0f},
                      {"b.oswin.a.b", 1.0f}};
    rig.Open();
    rig.screen->OpenTopics(rig.oswin);
    // The last constructor topic wins and comes after the others.
    EXPECT_EQ(rig.screen->GetTopics(), (std::vector<std::string>{"bell", "apple", "Constr1", "goodbye"}));
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kTopics);

    // In multiplayer the ordinary topics are expected in alphabetical order instead of list order,
    // and CollectTopics gives no "goodbye".
    rig.world.multiplayer = true;
    rig.screen->CollectTopics(rig.oswin);
    EXPECT_EQ(rig.screen->GetTopics(), (std::vector<std::string>{"apple", "bell", "Constr1"}));
}

TEST(BriefingScreen, SixTopicsScrollByOneInFiveRows) {
    BriefingRig rig;
    // Five variables and the added "goodbye" make six topics. Five rows are visible, so the scroll
    // range is 6 - 5 = 1 and there are five regions to click.
    for (const char* topic : {"a", "b", "c", "d", "e"}) rig.world.vars.emplace_back(std::string("b.oswin.") + topic, 1.0f);
    rig.Open();
    rig.screen->OpenTopics(rig.oswin);
    EXPECT_EQ(rig.screen->GetTopics().size(), 6u);
    EXPECT_EQ(rig.screen->GetTopicScrollBar()->GetRange(), 1);
    EXPECT_EQ(rig.screen->GetHitRegions().size(), 5u);

    // A character with nothing to say offers nothing.
    rig.screen->OpenTopics(rig.ada);
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kFree);
}

TEST(BriefingScreen, TheHeroOnTheFirstExitLeavesUnlessItIsClosed) {
    // A variable of 0.5 does not close the exit, while 1 does. "None" with a capital must count as
    // no target, just like the "none" that FakeWorld starts with.
    const struct {
        const char* target;
        float closed;  // the exit's "z." variable
        bool inExit;
        bool dead;
        bool leaves;
    } cases[] = {
        {"map", 0.0f, true, false, true},   {"map", 0.5f, true, false, true},  {"map", 1.0f, true, false, false},
        {"None", 0.0f, true, false, false}, {"map", 0.0f, false, false, false}, {"map", 0.0f, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.closed) + " " + std::to_string(c.inExit) + " " +
                     std::to_string(c.dead));
        // A new rig for each case starts the counts of leaves and calls from zero.
        BriefingRig rig;
        rig.world.exitTarget = c.target;
        rig.world.vars = {{std::string("z.") + c.target, c.closed}};
        rig.world.heroInExit = c.inExit;
        rig.world.units[rig.heroKey].dead = c.dead;
        rig.Open();
        // Drops the calls made while opening, so that the count below covers the one frame that
        // follows.
        rig.services.calls.clear();
        rig.screen->Advance(0.01f);
        EXPECT_EQ(rig.world.leaves, c.leaves ? 1 : 0);
        // No question: the frames stop until the next screen comes.
        EXPECT_EQ(std::count(rig.services.calls.begin(), rig.services.calls.end(), "SetFramePresentation 0"),
                  c.leaves ? 1 : 0);
    }
}

TEST(BriefingScreen, StagingSpotsInAnOrdinaryZone) {
    BriefingRig rig;
    rig.Open();
    // The topic is started by hand with staging on; Play would skip the walks this test is about.
    rig.screen->SetChosenTopic("bell");
    rig.screen->StartTopic(false, true);
    EXPECT_EQ(rig.screen->GetPartner(), rig.oswin);
    EXPECT_EQ(rig.screen->GetThirdActor(), rig.ada);
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kStaging);
    // r = 0.5 + 2.5; B = A - r Y(partner); C = M turned a quarter.
    const CVector a = rig.screen->GetSpot(0), b = rig.screen->GetSpot(1), c = rig.screen->GetSpot(2);
    // With r = 3, A is the partner's own place (10, 10) and B is (10, 10 - 3) = (10, 7). M, the
    // middle between them, is (10, 8.5); the half distance 1.5 turned sideways gives C = (11.5,
    // 8.5).
    EXPECT_FLOAT_EQ(a.x, 10.0f);
    EXPECT_FLOAT_EQ(a.y, 10.0f);
    EXPECT_FLOAT_EQ(b.x, 10.0f);
    EXPECT_FLOAT_EQ(b.y, 7.0f);
    EXPECT_FLOAT_EQ(c.x, 11.5f);
    EXPECT_FLOAT_EQ(c.y, 8.5f);
    EXPECT_FLOAT_EQ(rig.screen->GetSpotDirection(1).y, 1.0f);  // the hero looks at the partner
    EXPECT_FLOAT_EQ(rig.world.ordered[rig.heroKey].y, 7.0f);
    // The hero and ada walk. The partner already stands on A and needs no walk.
    EXPECT_EQ(rig.screen->GetWalkerCount(), 2u);

    // A walker that has not arrived after 30 seconds is put on its spot.
    rig.screen->Advance(29.0f);
    // 29 seconds are still under the limit; the next step makes 30.5 and passes it.
    EXPECT_EQ(rig.world.placed.count(rig.heroKey), 0u);
    rig.screen->Advance(1.5f);
    EXPECT_FLOAT_EQ(rig.world.placed[rig.heroKey].y, 7.0f);
    EXPECT_EQ(rig.screen->GetWalkerCount(), 0u);
    // After the walkers have been placed one more short frame is run before the mode is checked,
    // so the change to the phrases may take that frame.
    rig.screen->Advance(0.01f);
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kPhrases);
}

TEST(BriefingScreen, StagingSpotsInACageZone) {
    BriefingRig rig;
    rig.world.cage = true;
    rig.Open();
    rig.screen->SetChosenTopic("bell");
    rig.screen->StartTopic(false, true);
    // The hero stays; the partner comes to A = B - r Y(hero).
    EXPECT_FLOAT_EQ(rig.screen->GetSpot(1).y, 0.0f);
    // The hero stays at the origin as B, and with r = 3 and his Y axis (0, 1) the partner's spot
    // is (0, 0 - 3).
    EXPECT_FLOAT_EQ(rig.screen->GetSpot(0).y, -3.0f);
    // A count of zero shows that no order was given at all, not merely an order to the same place.
    EXPECT_EQ(rig.world.ordered.count(rig.heroKey), 0u);
    EXPECT_FLOAT_EQ(rig.world.ordered[rig.oswin].y, -3.0f);
}

TEST(BriefingScreen, EscapeDuringStagingPlacesEveryoneAndStartsThePhrases) {
    BriefingRig rig;
    rig.Open();
    rig.screen->SetChosenTopic("bell");
    rig.screen->StartTopic(false, true);
    // No frame is run after the key: the placing and the change of mode must happen within the
    // key's own handling.
    rig.Key(platform::VK_ESCAPE);
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kPhrases);
    EXPECT_FLOAT_EQ(rig.world.placed[rig.heroKey].y, 7.0f);
    // The third actor is put on C like the hero on B, so nobody is left halfway.
    EXPECT_FLOAT_EQ(rig.world.placed[rig.ada].x, 11.5f);
}

TEST(BriefingScreen, PhrasesAreComposedAndTimed) {
    BriefingRig rig;
    rig.world.texts["briefing bell"] = "t\n#show oswin\n#phrase oswin\nOne\ntwo\nthree\n#nolips\n#phrase oswin 3\nAgain\n";
    rig.world.units[rig.oswin].name = "Oswin";
    rig.Open();
    rig.Play("bell");
    // The literal is split after \x07 because a hex escape takes in all hex digits that follow,
    // and the C would become part of the number. The C and the three bytes after it set the text's
    // colour.
    const std::string first = "\x07" "C\xFF\xB3\x31 Oswin:\n\x07" "C\xE4\xD7\xA7 One\ntwo\nthree\n\n";
    EXPECT_EQ(rig.screen->GetLog(), first);
    // The colour codes count as characters too: this entry has 34, which gives 34 * 0.05 + 1 = 2.7
    // seconds.
    EXPECT_FLOAT_EQ(rig.screen->GetPhraseTimer(), first.size() * 0.05f + 1.0f);

    rig.screen->Advance(rig.screen->GetPhraseTimer() + 0.01f);
    const std::string second = "\x07" "C\xFF\xB3\x31 Oswin:\n\x07" "C\xA8\xA8\xA8 Again\n\n";
    EXPECT_EQ(rig.screen->GetLog(), first + second);
    // This entry has 26 characters, so it stays for 1.3 seconds.
    EXPECT_FLOAT_EQ(rig.screen->GetPhraseTimer(), second.size() * 0.05f);  // no extra second after the first
    // The number after the speaker's name chooses the file in the topic's folder; here 3 leads to
    // 3.mp3.
    EXPECT_NE(std::find(rig.world.calls.begin(), rig.world.calls.end(), "speech briefing\\bell\\3.mp3"),
              rig.world.calls.end());
    // The last phrase is on show and the mode is already kClosing; the screen does not wait for
    // its timer to run out first.
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kClosing);
}

TEST(BriefingScreen, TopicThatLeavesTheSpeechFolderPlaysNoSpeech) {
    BriefingRig rig;
    // The topic's name becomes a folder in the speech path, so names with a backslash, slash or
    // colon could point elsewhere. The texts exist and their phrases are numbered, so the name
    // alone is the reason for the silence.
    for (const char* topic : {"..\\..\\x", "a/b", "c:d"})
        rig.world.texts[std::string("briefing ") + topic] = "t\n#show oswin\n#phrase oswin 1\nA\n";
    rig.Open();
    for (const char* topic : {"..\\..\\x", "a/b", "c:d"}) rig.Play(topic);
    EXPECT_TRUE(rig.world.calls.empty());
    rig.world.texts["briefing bell"] = "t\n#show oswin\n#phrase oswin 1\nA\n";
    // The same script under a plain name does play, which shows that the empty list above is not
    // caused by the script.
    rig.Play("bell");
    EXPECT_EQ(rig.world.calls, (std::vector<std::string>{"speech briefing\\bell\\1.mp3"}));
}

TEST(BriefingScreen, ScriptWithoutPhraseListsTheRewards) {
    BriefingRig rig;
    rig.world.texts["briefing bell"] = "t\n#show oswin\n";
    rig.world.texts["quest q1"] = "Find the bell\n";
    // Covers amounts and names together: 120.7 is listed as 120 with the fraction cut off, and the
    // 0 gives no line. "q.hall.q1" leads to the text "quest q1", while "bad" does not have that
    // form and is left out. The final 2 ends up in the string key "brief_get_specials_2".
    rig.world.rewards["bell"] = {120.7f, 0.0f, {}, {}, {"q.hall.q1", "bad"}, {}, 2};
    rig.Open();
    rig.Play("bell");
    // With no phrase to show, the talk goes to its closing state as soon as it starts.
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kClosing);
    const std::string white = "\x07" "C\xFF\xFF\xFF ";
    EXPECT_EQ(rig.screen->GetLog(), white + "<brief_get_exp> 120\n" + white + "<brief_get_quest> Find the bell\n" +
                                        white + "<brief_get_specials_2>\n");
}

// In multiplayer a zone's talk (a topic beginning with "z") takes the quest
// items the party holds: each is listed as lost; other talks and single
// player list none.
TEST(BriefingScreen, MultiplayerZoneTalksListTheQuestItemsLost) {
    const std::string white = "\x07" "C\xFF\xFF\xFF ";
    struct Case {
        bool multiplayer;
        std::string topic;
        std::string log;
    };
    // The first case meets both conditions; each of the others drops one of them and must leave
    // the log empty.
    for (const Case& c : {Case{true, "zbell", white + "<brief_lost_item> Old bell\n"}, Case{true, "bell", ""},
                          Case{false, "zbell", ""}}) {
        BriefingRig rig;
        rig.world.multiplayer = c.multiplayer;
        rig.world.questItems = {"Old bell"};
        rig.world.texts["briefing " + c.topic] = "t\n#show oswin\n";
        // An empty record lets FindRewards succeed, so any line in the log comes from the items
        // held and not from a reward.
        rig.world.rewards[c.topic] = {};
        rig.Open();
        rig.Play(c.topic);
        EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kClosing) << c.topic;
        EXPECT_EQ(rig.screen->GetLog(), c.log) << c.multiplayer << " " << c.topic;
    }
}

TEST(BriefingScreen, FastForwardShowsTheWholeLogAndRemovesPictures) {
    BriefingRig rig;
    rig.world.texts["briefing bell"] =
        "t\n#show oswin\n#show old_bell 1\n#phrase oswin 1\nA\n#phrase oswin 2\nB\n#phrase oswin 3\nC\n";
    rig.Open();
    rig.Play("bell");
    // Counted while the first phrase is showing, so the check at the end can tell that skipping
    // leaves no additional figures behind.
    const size_t figures = rig.screen->GetFigures().size();
    // Forgets the first phrase's speech; whatever is listed later was played during the skipping.
    rig.world.calls.clear();
    rig.Key(platform::VK_RETURN);
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kClosing);
    EXPECT_NE(rig.screen->GetLog().find("C\n\n"), std::string::npos);
    EXPECT_NE(rig.screen->GetLog().find("B\n\n"), std::string::npos);
    EXPECT_TRUE(rig.world.calls.empty());  // no speech while skipping
    EXPECT_EQ(rig.screen->GetItemPictureCount(), 0u);
    EXPECT_LE(rig.screen->GetFigures().size(), figures);
}

// The console's "kick" and "ban" without a player name hand the top screen
// their mode as its option: while a player is being picked the talk takes no
// click, double click or key, and Escape only ends the picking.
TEST(BriefingScreen, TheKickOrBanOptionHoldsTheTalkUntilEscapeEndsIt) {
    for (const int32_t option : {1, 2}) {
        SCOPED_TRACE(option);
        BriefingRig rig;
        rig.world.texts["briefing bell"] = "t\n#show oswin\n#phrase oswin 1\nA\n#phrase oswin 2\nB\n";
        rig.Open();
        rig.Play("bell");
        // The log at the first phrase is the measure: if any input got through, a further phrase
        // would change it.
        const std::string first = rig.screen->GetLog();
        // Goes through the root's active screen, the way the console reaches it, and not through
        // the rig's own pointer.
        rig.root.GetActiveScreen()->SetOption(option);
        EXPECT_EQ(rig.screen->GetKickBanMode(), option);
        rig.Click(400, 300);
        rig.root.GetActiveScreen()->OnLButtonDblClk(1, 400, 300);
        rig.Key(platform::VK_RETURN);
        rig.Key(platform::VK_SPACE);
        EXPECT_EQ(rig.screen->GetLog(), first);
        EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kPhrases);
        // Escape ends the picking, not the talk.
        rig.Key(platform::VK_ESCAPE);
        EXPECT_EQ(rig.screen->GetKickBanMode(), 0);
        EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kPhrases);
        EXPECT_EQ(rig.screen->GetLog(), first);
        // A click goes on to the next phrase again.
        rig.Click(400, 300);
        // Phrase B appears only now, so the earlier clicks were swallowed and not stored up for
        // later.
        EXPECT_NE(rig.screen->GetLog().find("B\n"), std::string::npos);
    }
}

TEST(BriefingScreen, CameraPresetTwoLooksAtTheHeroAndHidesThePartner) {
    BriefingRig rig;
    // "#camera 2" stands between two phrases and takes effect when the hero's phrase is reached.
    rig.world.texts["briefing bell"] = "t\n#show hero\n#show oswin\n#phrase oswin\nA\n#camera 2\n#phrase hero\nB\n"
                                       "#phrase oswin\nC\n";
    rig.Open();
    rig.Play("bell");
    // Placements made for the first phrase are dropped, so the one counted below belongs to the
    // second.
    rig.world.cameras.clear();
    rig.screen->NextPhrase(false);
    // This must be an ASSERT: the lines below read the first element, which an empty vector would
    // not have.
    ASSERT_EQ(rig.world.cameras.size(), 1u);
    // T = B + r v + (0, 0, e) with v = (0, 1); a = -30 degrees, d = 4, h = 1.5.
    const float a = -30.0f * 3.14159265f / 180.0f;
    // The hero stands on B = (10, 7). His radius 0.5 along v gives y = 7.5, and his height 1.8 is
    // the z.
    const CVector t(10.0f, 7.0f + 0.5f, 1.8f);
    const CVector& eye = rig.world.cameras[0].first;
    // In numbers, sin a = -0.5 and cos a = 0.866, so the eye is near (8, 10.96, 3.3).
    EXPECT_NEAR(eye.x, t.x + 4.0f * std::sin(a), 1e-4f);
    EXPECT_NEAR(eye.y, t.y + 4.0f * std::cos(a), 1e-4f);
    EXPECT_NEAR(eye.z, t.z + 1.5f, 1e-4f);
    EXPECT_NEAR(rig.world.cameras[0].second.y, t.y, 1e-4f);
    // The partner is hidden by being sunk far below the floor, so it must be raised again and not
    // merely shown.
    EXPECT_FLOAT_EQ(rig.world.heights[rig.oswin], -100.0f);
    // The next phrase brings the partner back.
    rig.screen->NextPhrase(false);
    EXPECT_FLOAT_EQ(rig.world.heights[rig.oswin], 0.0f);
}

TEST(BriefingScreen, EndTalkCompletesTheFirstVariableOfTheTopic) {
    BriefingRig rig;
    // Both oswin entries match the topic when case is ignored. The first in the list is the one
    // completed, although its value is 2, and the second is left alone.
    rig.world.vars = {{"b.ada.other", 1.0f}, {"b.oswin.BELL", 2.0f}, {"b.oswin.bell", 1.0f}};
    rig.Open();
    rig.Play("bell");
    // The first Return runs through the remaining phrases to the closing state, the second ends
    // the talk.
    rig.Key(platform::VK_RETURN);
    rig.Key(platform::VK_RETURN);
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kFree);
    EXPECT_EQ(rig.world.completed, (std::vector<std::string>{"b.oswin.BELL"}));
}

// An actor's own AI must not turn or walk it away while others speak: it is
// held from its "#show" until it is hidden or the talk ends.
TEST(BriefingScreen, ActorsAreHeldFromTheirShowingUntilHiddenOrTheTalkEnds) {
    BriefingRig rig;
    // "#hide ada" follows the first phrase, so at the start all three actors are held; the
    // skipping then carries it out.
    rig.world.texts["briefing bell"] = "t\n#show hero\n#show oswin\n#show ada\n#phrase oswin\nOne\n#hide ada\n"
                                       "#phrase hero\nTwo\n";
    rig.Open();
    rig.Play("bell");
    EXPECT_EQ(rig.world.held, (std::set<int32_t>{rig.heroKey, rig.oswin, rig.ada}));
    rig.Key(platform::VK_RETURN);
    // Hiding releases ada at once, while the other two stay held until the second Return ends the
    // talk.
    EXPECT_EQ(rig.world.held, (std::set<int32_t>{rig.heroKey, rig.oswin}));
    rig.Key(platform::VK_RETURN);
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kFree);
    EXPECT_TRUE(rig.world.held.empty());
}

TEST(BriefingScreen, ScriptWithoutPartnerEndsWithoutCompleting) {
    BriefingRig rig;
    rig.world.vars = {{"b.oswin.lone", 1.0f}};
    // "nobody" matches no unit and the hero is not a talk partner, so the script has no one to
    // talk to.
    rig.world.texts["briefing lone"] = "t\n#show hero\n#show nobody\n#phrase hero\nA\n";
    rig.Open();
    rig.Play("lone");
    // The talk is over as soon as it starts, and the variable stays open because nothing was
    // completed.
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kFree);
    EXPECT_TRUE(rig.world.completed.empty());
}

TEST(BriefingScreen, HeroArrivalStartsThePendingZoneBriefing) {
    BriefingRig rig;
    // The middle part of the name is the zone, "hall" as the rig sets it, where other tests have a
    // character.
    rig.world.vars = {{"b.hall.bell", 1.0f}};
    rig.Open();
    EXPECT_TRUE(rig.screen->IsAutomatic());
    EXPECT_EQ(rig.screen->GetChosenTopic(), "bell");
    // An automatic briefing goes straight to its phrases without staging; no frame is run here.
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kPhrases);
}

// The party's units can reach the client before the zone's own: the zone's
// briefing (a greeting on arrival) waits for its talk partner and starts as
// soon as the partner is there, instead of falling through without a talk.
TEST(BriefingScreen, AZoneBriefingWaitsForItsTalkPartner) {
    BriefingRig rig;
    rig.world.vars = {{"b.hall.bell", 1.0f}};
    // Copies are taken before the erasing, so the same units can come back later unchanged.
    const SBriefingUnit oswin = rig.world.units[rig.oswin];
    const SBriefingUnit ada = rig.world.units[rig.ada];
    rig.world.units.erase(rig.oswin);
    rig.world.units.erase(rig.ada);
    rig.Open();
    rig.screen->Advance(0.05f);
    // The briefing must neither start nor be given up while its partner is absent.
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kFree);
    // The units return without an OnUnitAdded call, so the screen has to find them by looking
    // again in its next frame.
    rig.world.units[rig.oswin] = oswin;
    rig.world.units[rig.ada] = ada;
    rig.screen->Advance(0.05f);
    EXPECT_TRUE(rig.screen->IsAutomatic());
    EXPECT_EQ(rig.screen->GetChosenTopic(), "bell");
    EXPECT_EQ(rig.screen->GetMode(), CBriefingScreen::kPhrases);
    EXPECT_EQ(rig.screen->GetPartner(), rig.oswin);
}

} // namespace
