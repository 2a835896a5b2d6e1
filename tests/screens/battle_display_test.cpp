// The battle display: the orders its mouse clicks send over the player link,
// frame selection, the zone exit, the saved state, quest notes and spoken
// lines in the log, the message log's tabs, the camera's freeze and the kick
// and ban mode.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "client/camera.h"
#include "core/memory_stream.h"
#include "core/text_manager.h"
#include "net/player_link.h"
#include "platform/window_messages.h"
#include "reswriter/res_writer.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "screens/battle_display.h"
#include "screens/message_box.h"
#include "screens/message_log.h"
#include "screens/portrait_panel.h"
#include "screens/unit_info_panel.h"
#include "battle_test_support.h"
#include "screens_test_support.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"
#include "ui/i3d_figure.h"
#include "ui/text_label.h"
#include "ui/mouse_cursor.h"
#include "ui/scroll_text.h"
#include "world/game_state_vars.h"

namespace {

using screens_test::ScreenRig;

using namespace battle_test;

// One double click yields two orders in a row in the link's bytes: the walk, with 0 ahead of the
// point, and then the same move with 1, the run. The second does not replace the first, so the
// expected packet holds both back to back.
TEST_F(BattleDisplayTest, DoubleClickOnTheGroundWalksThenRuns) {
    world.Add(5, true);
    world.Add(7, true);
    Open();
    SelectAll();
    DoubleClick(300, 300);
    Packet expected;
    expected.U8(0x30).Units({5, 7}).I32(0).Point(world.ground);
    expected.U8(0x30).Units({5, 7}).I32(1).Point(world.ground);
    EXPECT_EQ(Sent(world.link), expected.bytes);
}

TEST_F(BattleDisplayTest, AimModesCtrlAndAltChooseTheOrder) {
    // The enemy stands at a point of its own, so that an order to the enemy's place can be told
    // from one to the ground under the cursor.
    const CVector enemyAt{40.0f, 50.0f, 1.0f};
    struct Case {
        const char* what;
        bool head, alt, onEnemy;
        Packet expected;
    };
    std::vector<Case> cases;
    // A target order ends with the aim and the target's key: 0 is the head and 6 stands for no aim
    // key held, both here against unit 9.
    cases.push_back({"head on a live unit", true, false, true, Packet().U8(0x31).Units({5}).I32(0).I32(0).I32(9)});
    cases.push_back({"no aim on an enemy", false, false, true, Packet().U8(0x31).Units({5}).I32(0).I32(6).I32(9)});
    // With no unit under the cursor the held aim key still makes a shot, sent as a point-target
    // order that carries the ground point instead of a key.
    cases.push_back({"head on the ground", true, false, false, Packet().U8(0x3A).Units({5}).I32(0).Point(world.ground)});
    // Alt overrides the attack on an enemy: the order becomes a plain walk, and its point is where
    // the enemy stands, not world.ground.
    cases.push_back({"alt on an enemy", false, true, true, Packet().U8(0x30).Units({5}).I32(0).Point(enemyAt)});
    world.Add(5, true);
    world.Add(9, false, enemyAt);
    world.enemies = {9};
    Open();
    SelectAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The link gathers what is sent, so each case starts from an empty buffer; otherwise its
        // bytes would follow those of the case before.
        world.link.Outgoing().Clear();
        world.underMouse = c.onEnemy ? 9 : -1;
        if (c.head) Key(kHeadScan, true);
        if (c.alt) Key(kAltFlags, true);
        Click(200, 200);
        // The keys are held only around the click. One left down would carry its aim or its Alt
        // into the next case.
        if (c.head) Key(kHeadScan, false);
        if (c.alt) Key(kAltFlags, false);
        EXPECT_EQ(Sent(world.link), c.expected.bytes);
    }
}

TEST_F(BattleDisplayTest, ATargetFarAboveTheUnitMakesItSaySo) {
    world.Add(5, true);
    world.Add(9, false);
    world.enemies = {9};
    // The levels are compared as target minus own unit: 7 - 2 = 5 is still silent, while the 8 set
    // further down gives 6 and makes the unit speak.
    world.levels = {{5, 2}, {9, 7}};
    Open();
    SelectAll();
    world.underMouse = 9;
    Click(300, 250);
    EXPECT_TRUE(world.said.empty()) << "five levels above says nothing";
    world.levels[9] = 8;
    Click(300, 250);
    // The recorded text is the speaking unit's key and the number of its notice. The list holds
    // one entry, so the first click added none.
    EXPECT_EQ(world.said, std::vector<std::string>{"5 10"});
}

TEST_F(BattleDisplayTest, FrameSelectionStartsBeyondTheAreaOnlyInSinglePlayer) {
    world.Add(5, true);
    world.Add(7, true);
    world.Add(8, true);
    // Key 9 lies under the frame but was never added as a unit; the selection at the end must
    // therefore be 7 and 8 alone.
    world.inFrame = {7, 8, 9};
    Open();
    rig.root.OnLButtonDown(1, 300, 250);
    // The limit holds for each axis by itself: 20 px across and 20 px down together still count as
    // a click, though the diagonal is longer than 20. The next move, 21 px across and none down,
    // starts the frame.
    rig.root.OnMouseMove(1, 320, 270);
    EXPECT_FALSE(screen->IsFrameDragging()) << "20 px is inside the area";
    rig.root.OnMouseMove(1, 321, 250);
    EXPECT_TRUE(screen->IsFrameDragging());
    rig.root.Update();
    EXPECT_TRUE(world.units[7].flags & CBattleScreen::kHighlightFlag) << "units under the frame light up";
    rig.root.OnLButtonUp(0, 321, 250);
    EXPECT_EQ(screen->GetSelectedUnits(), (std::vector<int32_t>{7, 8}));
    // Of the two units taken by the frame just the first one answers, with notice 0.
    EXPECT_EQ(world.said, std::vector<std::string>{"7 0"});
    EXPECT_TRUE(Sent(world.link).empty()) << "a frame sends no order";

    world.multiplayer = true;
    rig.root.OnLButtonDown(1, 300, 250);
    // The drag is 50 px, well past the 20 px limit, so it is the multiplayer flag alone that keeps
    // the frame from starting.
    rig.root.OnMouseMove(1, 300, 300);
    EXPECT_FALSE(screen->IsFrameDragging());
}

TEST_F(BattleDisplayTest, TheMultiplayerRosterShowsEveryHeroInTheZoneTheLocalOneFirst) {
    world.multiplayer = true;
    world.Add(3, false);
    world.Add(5, true);
    world.Add(9, false);
    // Player 1 (local, hero 5) and player 0 (hero 3) in the zone; player 2
    // in the camp; player 4 in the zone with a hero the client does not know.
    world.sessionPlayers = {{0, 0, 3, false, "Ada"}, {1, 0, 5, true, "Bram"}, {2, 2, 9, false, "Cole"},
                            {4, 0, 77, false, "Dara"}};
    // Each session entry gives the player's number, its status (0 in the zone, 2 in the camp), its
    // hero's key, whether it is the local player, and a name. Hero 9 is already a known unit here,
    // but its player's status keeps it off the roster.
    Open();
    rig.root.Update();
    // The local hero goes first although its key is higher; the others follow by key. Hero 77 has
    // no unit and so cannot be listed.
    EXPECT_EQ(screen->GetOwnUnits(), (std::vector<int32_t>{5, 3}));
    // Nobody has clicked: taking in the roster is what selects the local hero and sets the camera
    // on it, and the other players' heroes stay unselected.
    EXPECT_TRUE(world.units[5].flags & CBattleScreen::kSelectedFlag);
    EXPECT_FALSE(world.units[3].flags & CBattleScreen::kSelectedFlag);
    EXPECT_EQ(world.followed, 5);
    // The two heroes, then players 2 and 4, whose heroes are not shown here.
    EXPECT_EQ(screen->GetPortraits()->GetCount(), 4);

    // Player 2 comes into the zone: its hero joins in key order.
    world.sessionPlayers[2].status = 0;
    // Clearing the followed key makes a repeated follow visible: if the roster change set the
    // camera on the local hero again, this would turn back to 5.
    world.followed = -1;
    rig.root.Update();
    EXPECT_EQ(screen->GetOwnUnits(), (std::vector<int32_t>{5, 3, 9}));
    EXPECT_EQ(world.followed, -1) << "the local hero stayed the same";
    // The count stays at four because player 2 already had a portrait without a hero; now the
    // hero's own takes its place, and just player 4 is left without one.
    EXPECT_EQ(screen->GetPortraits()->GetCount(), 4);
}

TEST_F(BattleDisplayTest, DrawingHoversWhatLiesUnderTheStillCursorAndClosingFreesTheCursor) {
    world.Add(5, true);
    world.Add(8, false).hostile = true;
    Open();
    // The host's cursor is put at the same point as the mouse message, since the later frame has
    // no mouse message to take a position from.
    rig.host.cursorX = 400;
    rig.host.cursorY = 300;
    rig.root.OnMouseMove(0, 400, 300);
    rig.root.Update();
    ASSERT_EQ(screen->GetUnitInfo()->GetShownUnit(), -1);
    // The enemy walks under the cursor, which does not move.
    world.underMouse = 8;
    // A drawn frame is enough to renew the hover. No OnMouseMove comes between, so without this
    // step the info panel would go on showing nothing until the player moved the mouse.
    rig.Frame();
    EXPECT_EQ(screen->GetUnitInfo()->GetShownUnit(), 8);

    // The cursor is shared and outlives the display; a lock left on it would still hold for the
    // next screen.
    GetMouseCursor().SetPositionLocked(true);
    rig.root.CloseAllScreens();
    EXPECT_FALSE(GetMouseCursor().IsPositionLocked());
}

TEST_F(BattleDisplayTest, TheLeaveZoneBoxWaitsForEveryHeroInAnOpenExit) {
    world.Add(5, true);
    world.exitIndex = 2;
    world.exitName = "north";
    Open();
    SelectAll();
    // Whether the zone behind an exit is open is read from the variable made of "z." and the
    // exit's name: 1 closes it and 0 opens it.
    world.vars["z.north"] = 1.0f;
    Click(400, 300);
    EXPECT_FALSE(screen->IsExitPending()) << "an exit into a closed zone";
    world.vars["z.north"] = 0.0f;
    Click(400, 300);
    EXPECT_TRUE(screen->IsExitPending());
    EXPECT_EQ(screen->GetExitIndex(), 2);
    // The pending exit survives updates. The display asks again in each one whether the heroes
    // have arrived, and the box comes up in the first where they have.
    rig.root.Update();
    EXPECT_EQ(rig.root.GetScreenCount(), 1) << "not every hero stands inside";
    world.heroesInExit = true;
    rig.root.Update();
    ASSERT_EQ(rig.root.GetScreenCount(), 2);
    auto* box = dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBase(), CBattleScreen::kLeaveZoneBase);
    // The wait ends as soon as the box opens, so the exit is no longer pending while the player is
    // deciding.
    EXPECT_FALSE(screen->IsExitPending());
    world.link.Outgoing().Clear();
    // Closing with the OK code gives the answer to the display; after the next update the link
    // holds the leave message, 0x03 and the exit's index.
    rig.root.CloseScreen(CBattleScreen::kLeaveZoneOk);
    rig.root.Update();
    EXPECT_EQ(Sent(world.link), Packet().U8(0x03).I32(2).bytes);
}

TEST_F(BattleDisplayTest, SavedStateKeepsTheFieldsOfItsVersion) {
    world.Add(5, true);
    world.Add(7, true);
    world.money = 120;
    Open();
    world.Select(7);
    screen->GetMessageLog()->AppendLog("a line\n");
    // A move order given before saving leaves no trace in the block: none of its coordinates
    // appear in the expected bytes.
    screen->OrderMove(CVector(1, 2, 3), false, false);
    world.block.Clear();
    screen->SaveState();
    Packet written;
    // The order of the fields is the file format: selected units, minimap zoom, pause, money, the
    // log closed by a zero byte, the pending-exit flag and the exit's index, -1 for none. A field
    // moved or resized here breaks the reading of existing saves.
    written.Units({7}).F32(1.0f).U8(0).I32(120);
    for (char c : std::string("a line\n")) written.U8(static_cast<uint8_t>(c));
    written.U8(0).U8(0).I32(-1);
    std::vector<uint8_t> block(static_cast<size_t>(world.block.GetSize()));
    // Writing leaves the stream at its end, so it has to be wound back before the bytes can be
    // read.
    world.block.Seek(0);
    world.block.Read(block.data(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(block, written.bytes);

    struct Case {
        int32_t version;
        std::string log;
        int32_t exit;
        bool pending;
    };
    // Each version reads just the fields it had: 70 ends after the pause byte, 71 adds money and
    // log, 98 adds the exit. What an older block lacks takes its default, an empty log and exit -1
    // that is not pending.
    for (const Case& c : {Case{70, "", -1, false}, Case{71, "old log\n", -1, false}, Case{98, "old log\n", 3, true}}) {
        SCOPED_TRACE(c.version);
        world.block.Clear();
        Packet saved;
        saved.Units({5}).F32(2.5f).U8(1);
        if (c.version >= 71) {
            // The money stands between the pause byte and the log, so a reader that skipped it for
            // version 71 would take its four bytes for log text.
            saved.I32(55);
            for (char ch : std::string("old log\n")) saved.U8(static_cast<uint8_t>(ch));
            saved.U8(0);
        }
        if (c.version >= 98) saved.U8(1).I32(3);
        world.block.Write(saved.bytes.data(), static_cast<int32_t>(saved.bytes.size()));
        world.version = c.version;
        Open();
        // Reading empties the block. Otherwise the next display built, for another zone, would
        // take the same state for its own.
        EXPECT_EQ(world.block.GetSize(), 0) << "the state is read once";
        EXPECT_FLOAT_EQ(screen->GetMinimapZoom(), 2.5f);
        EXPECT_TRUE(rig.host.paused);
        EXPECT_EQ(screen->GetMessageLog()->GetLogText(), c.log);
        EXPECT_EQ(screen->GetExitIndex(), c.exit);
        EXPECT_EQ(screen->IsExitPending(), c.pending);
    }
    world.version = 98;
    // An empty block means there is nothing to restore, even at the newest version. The zoom of
    // 2.5 and the exit 3 of the display before must not carry over.
    world.block.Clear();
    Open();
    EXPECT_FLOAT_EQ(screen->GetMinimapZoom(), 1.0f) << "a fresh entry";
    EXPECT_EQ(screen->GetExitIndex(), -1);
}

// The display tests that need texts: it writes a small archive, loads it and hands it to the host
// before a test opens the display. An entry's name is its kind and its key with a space between,
// such as "unit marsh_wisp".
class BattleTextsTest : public BattleDisplayTest {
protected:
    void SetUp() override {
        BattleDisplayTest::SetUp();
        auto entry = [](const std::string& name, const std::string& text) {
            return reswriter::ArchiveEntry{name, std::vector<uint8_t>(text.begin(), text.end())};
        };
        pack = testing_support::TestTempDir() / "dm_battle_texts.res";
        // Some entries end their lines with a carriage return and a line feed and others with a
        // line feed alone. The tests expect the same shown text from both, without the carriage
        // return.
        ASSERT_TRUE(reswriter::WriteArchive(
            pack, {entry("string combat_complete_quest", "Done:"), entry("string combat_get_quest", "New:"),
                   entry("string combat_picked_up", "Found"), entry("string format_money", "%d gold"),
                   entry("string combat_crippled", "Maimed"), entry("string item_weapon", "Blade"),
                   entry("string item_loot", "Trinket"), entry("string format_item1", "%s%s"),
                   entry("string format_item2", "%s%s x%d"),
                   entry("quest q", "The Lost Key\nFind it.\n#subobj door\nOpen the door\n"),
                   entry("say hero_felled", "That one stays down.\r\n"), entry("say hero_greet", "Well met.\n"),
                   entry("pers Old Mara", "Mara the Ferrywoman\r\nwho keeps the crossing\n"),
                   entry("unit marsh_wisp", "Marsh wisp\nA light over the reeds.\n")}));
        texts.Create();
        ASSERT_EQ(texts.AddSource(pack.string()), 1);
        rig.host.texts = &texts;
    }
    void TearDown() override {
        // The screens go first, while the texts they were built with still exist; then the host
        // lets go of its pointer, and only after that are the texts destroyed.
        rig.root.CloseAllScreens();
        rig.host.texts = nullptr;
        texts.Destroy();
    }
    CTextManager texts;
    std::filesystem::path pack;
};

TEST_F(BattleTextsTest, AUnitIsShownByItsNameItsPersonaOrItsKind) {
    Open();
    struct Case {
        const char* what;
        int32_t key;
        const char* name;
        const char* kind;
        const char* shown;
    };
    // A named character's key is made from its name, and the persona text is found under that
    // name. Plain keys such as 8 and 9 go to the text of their kind instead.
    const int32_t mara = MakeNameId("Old Mara");
    // The unit's own name wins over everything else. A named character without a persona shows
    // nothing and does not fall back to its kind, though "marsh wisp" has a text. Of a longer text
    // just the first line is shown.
    for (const Case& c : {Case{"own name", 7, "Osric", "marsh wisp", "Osric"},
                          Case{"persona of a named character", mara, "", "marsh wisp", "Mara the Ferrywoman"},
                          Case{"named character without persona", MakeNameId("Nobody"), "", "marsh wisp", ""},
                          Case{"kind, spaces as underscores", 8, "", "marsh wisp", "Marsh wisp"},
                          Case{"kind without text", 9, "", "bog troll", ""}}) {
        SBattleUnit unit;
        unit.key = c.key;
        unit.name = c.name;
        unit.kind = c.kind;
        EXPECT_EQ(screen->GetUnitDisplayName(unit), c.shown) << c.what;
    }
}

TEST_F(BattleTextsTest, QuestNotesGoIntoTheLogAndTheHighestSoundPlaysOnce) {
    Open();
    rig.root.OnQuestNotify("q.z.q", 2.0f);
    // The colour mark is byte 7, a C and three more bytes. The literal is split after \x07 because
    // C is a hexadecimal digit: written in one piece, the escape would swallow it. The second mark
    // sets the colour back before the line ends.
    const std::string expected = std::string("\x07" "C\xEE\xE3\x31") + " Done: The Lost Key" +
                                 std::string("\x07" "C\xE4\xD7\xA7") + "\n";
    EXPECT_EQ(screen->GetMessageLog()->GetLogText(), expected);
    // The note only raises the level; the sound itself waits for the update. The finished quest
    // has set 3, and the weaker note for q2 that follows must not lower it.
    EXPECT_EQ(screen->GetQuestSoundLevel(), 3);
    rig.root.OnQuestNotify("q.z.q2", 1.0f);
    rig.sound.played.clear();
    rig.root.Update();
    EXPECT_EQ(rig.sound.played, std::vector<std::string>{"buttons\\complete.wav"});
    rig.sound.played.clear();
    // Playing the sound uses up the level, so a second update stays silent.
    rig.root.Update();
    EXPECT_TRUE(rig.sound.played.empty());
}

TEST_F(BattleTextsTest, ASubObjectiveOfAHiddenQuestLogsNothing) {
    Open();
    // The last part of the name picks the "#subobj door" section of the quest's text. The note is
    // dropped as long as the quest's own variable, q.z.q, is unset.
    rig.root.OnQuestNotify("q.z.q.door", 1.0f);
    EXPECT_EQ(screen->GetMessageLog()->GetLogText(), "");
    world.vars["q.z.q"] = 1.0f;
    rig.root.OnQuestNotify("q.z.q.door", 1.0f);
    EXPECT_NE(screen->GetMessageLog()->GetLogText().find("Open the door"), std::string::npos);
}

TEST_F(BattleTextsTest, TheLogTabKeysShowSwitchAndHide) {
    Open();
    CBattlePanel1* log = screen->GetMessageLog();
    ASSERT_FALSE(log->IsHidden());
    struct Step {
        uint32_t scan;
        bool hidden;
        int32_t tab;
        bool sound;
    };
    // The steps build on each other, so their order matters. The log starts visible on tab 0: its
    // own key hides it, the other key brings it back on tab 1, the first key then only changes the
    // tab, and pressed once more it hides the log. The sound goes with sliding in or out, not with
    // a change of tab.
    for (const Step& s : {Step{0x14, true, 0, true}, Step{0x15, false, 1, true}, Step{0x14, false, 0, false},
                          Step{0x14, true, 0, true}}) {
        rig.sound.played.clear();
        Key(s.scan, true);
        Key(s.scan, false);
        EXPECT_EQ(log->IsHidden(), s.hidden);
        EXPECT_EQ(log->GetTab(), s.tab);
        EXPECT_EQ(rig.sound.Played("buttons\\battle\\sling.wav"), s.sound);
    }
}

TEST_F(BattleTextsTest, UnitNoticesAndScriptLinesAreSpokenAndLogged) {
    world.Add(5, true).name = "Osric";
    const int32_t guard = MakeNameId("Guard");
    world.Add(guard, false).name = "Warden";
    // This ties notice 48 to a line by name, whose words come from the "say" entry of the archive.
    // Notices not listed here have no line.
    world.lines[48] = "hero_felled";
    Open();
    CPortraitPanel* portraits = screen->GetPortraits();

    // A kill: the killer's word goes into the log under its name, its face speaks.
    rig.root.NotifySay(5, 48);
    EXPECT_EQ(world.said.back(), "5 48");
    EXPECT_EQ(screen->GetMessageLog()->GetLogText(), "Osric:\nThat one stays down.\n");
    // Expression is asked of portrait 0, which is unit 5, the only one of the player's units in
    // this world.
    EXPECT_EQ(portraits->GetExpression(0), CPortraitPanel::kSpeaking);

    // The scripts' lines are found by name ("say" 42, "say_block" 43).
    rig.root.HandleCommand("say hero_greet Guard");
    // The command word is matched without regard to case. The speaker is given by its character
    // name, which is turned into the key of unit Guard, while the log uses the unit's shown name,
    // Warden.
    rig.root.HandleCommand("SAY_BLOCK hero_greet Guard");
    EXPECT_EQ(world.named, (std::vector<std::string>{std::to_string(guard) + " 42 hero_greet",
                                                     std::to_string(guard) + " 43 hero_greet"}));
    EXPECT_NE(screen->GetMessageLog()->GetLogText().find("Warden:\nWell met.\n"), std::string::npos);

    // A notice without a line logs nothing, an unknown unit is not asked at all,
    // and the talking kinds start the portrait's talking motion.
    const std::string log = screen->GetMessageLog()->GetLogText();
    const size_t asked = world.said.size();
    rig.root.NotifySay(99, 13);
    EXPECT_EQ(world.said.size(), asked);
    rig.root.NotifySay(5, 13);
    EXPECT_EQ(screen->GetMessageLog()->GetLogText(), log);
    EXPECT_EQ(portraits->GetMotion(0), CPortraitPanel::kTalking);
}

// A unit's name and a saved log come from outside: a mark-up byte in them
// is dropped on the way into the log instead of ending the program, while
// the colours the log writes itself survive a save.
TEST_F(BattleTextsTest, MarkUpFromANameOrASavedLogNeverReachesTheLogsParser) {
    // The trap stands in before anything is logged and gathers the boxes of fatal errors; the
    // check that it is still empty shows that the log's parser met no mark it could not read.
    testing_support::FatalTrap trap;
    // The escape ends before the r, which is no hexadecimal digit, so the name holds byte 7 twice,
    // once in the middle and once at the end, and comes out as plain "Osric".
    world.Add(5, true).name = "Os\x07ric\x07";
    world.lines[48] = "hero_felled";
    Open();
    rig.root.NotifySay(5, 48);
    EXPECT_EQ(screen->GetMessageLog()->GetLogText(), "Osric:\nThat one stays down.\n");

    const std::string kept = "\x07" "C\xEE\xE3\x31" "New: quest\n";
    Packet saved;
    saved.Units({5}).F32(1.0f).U8(0).I32(0);
    // Only the stray byte 7 goes; the X behind it stays, giving "bad X mark". The line after it
    // has a complete colour mark and must come back unchanged, byte 7 included.
    for (char ch : "bad \x07X mark\n" + kept) saved.U8(static_cast<uint8_t>(ch));
    saved.U8(0).U8(0).I32(-1);
    world.block.Clear();
    world.block.Write(saved.bytes.data(), static_cast<int32_t>(saved.bytes.size()));
    world.version = 98;
    Open();
    EXPECT_EQ(screen->GetMessageLog()->GetLogText(), "bad X mark\n" + kept);
    EXPECT_TRUE(trap.boxes.empty());
}

TEST_F(BattleTextsTest, MoneyAndItemsInTheLog) {
    Open();
    CBattlePanel1* log = screen->GetMessageLog();
    screen->OnItemsReceived({}, 0, false);
    EXPECT_EQ(log->GetLogText(), "") << "no money, no line";
    // Items are logged ahead of the money, each on a line of its own.
    screen->OnItemsReceived({"Rope"}, 30, false);
    EXPECT_EQ(log->GetLogText(), "Found Rope\nFound 30 gold\n");
    // Entries are joined by their id even when they do not stand next to each other: rope 1 + 2
    // gives "Rope (3)", in the place where it first appeared. A single item shows no count, and
    // money of 0 gives no line.
    log->RefreshItemsText(0, {{"rope", "Rope", 1}, {"key", "Key", 1}, {"rope", "Rope", 2}});
    EXPECT_EQ(log->GetItemsText(), "Rope (3)\nKey\n");
    log->RefreshItemsText(12, {});
    EXPECT_EQ(log->GetItemsText(), "12 gold\n");
}

// The client world's items notice as the root passes it on: each received
// item is logged by its line (here from a crippled unit), no money comes with
// it, and the items tab lists the player's handed items by kind, two blades
// as one line with their count.
TEST_F(BattleTextsTest, ReceivedItemsAreLoggedAndTheItemsTabCountsThemByKind) {
    CItemManager items;
    CItem* blade = dynamic_cast<CItem*>(items.RegisterInstant(kItemTypeWeapon, 1));
    CItem* trinket = dynamic_cast<CItem*>(items.RegisterInstant(kItemTypeLoot, 2));
    CItem* second = dynamic_cast<CItem*>(items.RegisterInstant(kItemTypeWeapon, 3));
    ASSERT_TRUE(blade && trinket && second);
    Open();
    // The second blade is handed to the player but is not among the received items. It must
    // therefore raise the count in the tab to two without adding a line to the log.
    world.handed = {blade, trinket, second};
    const std::vector<CGameObject*> received{blade, trinket};
    rig.root.NotifyObjectList(&received, 0, 1);
    CBattlePanel1* log = screen->GetMessageLog();
    EXPECT_EQ(log->GetLogText(), "Maimed Blade\nMaimed Trinket\n");
    EXPECT_EQ(log->GetItemsText(), "Blade (2)\nTrinket\n");
    // An item taken back: nothing is logged, the tab follows.
    world.handed = {trinket};
    const std::vector<CGameObject*> none;
    rig.root.NotifyObjectList(&none, 0, 0);
    EXPECT_EQ(log->GetLogText(), "Maimed Blade\nMaimed Trinket\n");
    EXPECT_EQ(log->GetItemsText(), "Trinket\n");
    // The items belong to the manager declared in this test. The world's list is emptied and the
    // display closed before the manager goes, so that neither is left holding pointers to them.
    world.handed.clear();
    rig.root.CloseAllScreens();
}

} // namespace

namespace {

TEST(PortraitSlots, SinglePlayerSlotsCentreTheRowAndTheSeventhTakesTheFirstPlace) {
    struct Case {
        int32_t k, count, left;
    };
    // A slot is 56 px wide and the row is centred on the 800 px screen: for three, (800 - 168) / 2
    // = 316, and slot 2 is at 316 + 112 = 428. The row for seven starts at (800 - 392) / 2 = 204.
    // The seventh portrait's 6 % 6 gives slot 0, and so 204 again.
    for (const Case& c : {Case{0, 1, 372}, Case{0, 3, 316}, Case{2, 3, 428}, Case{0, 7, 204}, Case{6 % 6, 7, 204},
                          Case{5, 7, 484}}) {
        SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.count));
        EXPECT_EQ(CPortraitPanel::SlotLeft(c.k, c.count), c.left);
    }
    EXPECT_EQ(CPortraitPanel::VariantName("facem01", CPortraitPanel::kLowMana), "facem01b");
}

TEST_F(BattleDisplayTest, PortraitsFlashWhenHurtAndShowTheLowManaFace) {
    SBattleUnit& hero = world.Add(5, true);
    hero.hitPoints = hero.maxHitPoints = 40;
    hero.mana = hero.maxMana = 20;
    // A maximum of 0 has no share to work out; such a unit counts as low on mana all the time.
    world.Add(7, true).maxMana = 0;
    Open();
    CPortraitPanel* portraits = screen->GetPortraits();
    ASSERT_EQ(portraits->GetCount(), 2);
    EXPECT_EQ(portraits->GetLeft(0), CPortraitPanel::SlotLeft(0, 2));
    rig.root.Update();
    EXPECT_EQ(portraits->GetVariant(0), 0) << "full mana";
    EXPECT_EQ(portraits->GetVariant(1), CPortraitPanel::kLowMana) << "no mana at all";
    EXPECT_FLOAT_EQ(portraits->GetHitPointShare(0), 1.0f);

    // The hit points drop between two updates, from 40 to 30, and that is what sets off the flash
    // and the hurt face. The shares are 30 / 40 = 0.75 and 4 / 20 = 0.2. With both changed at
    // once, the hurt face is the one shown.
    world.units[5].hitPoints = 30;
    world.units[5].mana = 4;
    rig.root.Update();
    EXPECT_EQ(portraits->GetFlashAlpha(0), 200);
    EXPECT_EQ(portraits->GetExpression(0), CPortraitPanel::kHurt);
    EXPECT_EQ(portraits->GetVariant(0), CPortraitPanel::kHurt) << "the hurt face while it lasts";
    EXPECT_FLOAT_EQ(portraits->GetHitPointShare(0), 0.75f);
    EXPECT_FLOAT_EQ(portraits->GetManaShare(0), 0.2f);
}

TEST_F(BattleDisplayTest, APortraitClickSelectsItsUnitAndOrdersNod) {
    world.Add(5, true);
    world.Add(7, true);
    Open();
    CPortraitPanel* portraits = screen->GetPortraits();
    // Ten pixels in from the left edge is well inside the 56 px slot.
    const int32_t x = portraits->GetLeft(1) + 10;
    Click(x, 550);
    EXPECT_EQ(screen->GetSelectedUnits(), std::vector<int32_t>{7});
    EXPECT_TRUE(portraits->IsSelectedPose(1));
    EXPECT_FALSE(portraits->IsSelectedPose(0));
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\on_off.wav"));
    // A click on the ground orders the selected unit alone, so the nod comes from portrait 1 and
    // portrait 0 stays still.
    Click(300, 200);
    EXPECT_EQ(portraits->GetMotion(1), CPortraitPanel::kAcknowledge) << "the ordered unit nods";
    EXPECT_EQ(portraits->GetMotion(0), CPortraitPanel::kNoMotion);
}

// The party's hero records keep which heroes are selected: a portrait click
// writes every hero's state into its record, and a display built over a
// loaded game (whose saved block lists no selection) selects the heroes whose
// records say so as their units join.
// Every figure the display's panels draw is interface: a click on it stays
// there. Each figure's middle is clicked on a display of its own (a click may
// slide a panel away), with the hero selected and followed, so that a click
// reaching the world would send the hero walking.
TEST_F(BattleDisplayTest, AClickOnAnyFigureOfThePanelsNeverReachesTheWorld) {
    // A move, target, point-target, use or search order (a panel's own
    // messages, such as the movement mode's, are not).
    const auto IsWorldOrder = [](const std::vector<uint8_t>& sent) {
        // The first byte of the sent data tells the order's kind, and nothing sent at all counts
        // as no order.
        return !sent.empty() && (sent[0] == 0x30 || sent[0] == 0x31 || sent[0] == 0x3A || sent[0] == 0x36);
    };
    const auto openFollowed = [this] {
        // Whatever the last click opened goes first.
        rig.root.CloseAllScreens();
        rig.root.Update();
        // The unit list is emptied before the hero is added again, so that repeated openings do
        // not leave several entries for one hero.
        world.own.clear();
        world.Add(5, true);
        world.followed = 5;
        Open();
        screen->SelectUnit(0);
        rig.root.Update();
        // Opening and selecting may send something themselves; clearing afterwards leaves just
        // what the click sends.
        world.link.Outgoing().Clear();
    };
    openFollowed();
    struct SPoint {
        std::string what;
        int32_t x, y;
    };
    // The points are kept as copied names and coordinates, not as pointers, because the figures go
    // with their display and each click gets a new one. They remain valid since each display is
    // built from the same state.
    std::vector<SPoint> points;
    for (const auto& child : screen->GetChildren()) {
        if (!child->IsVisible()) continue;
        const auto& figures = child->GetFigures();
        for (size_t i = 0; i < figures.size(); ++i) {
            if (!figures[i]->IsVisible()) continue;
            float x = 0.0f, y = 0.0f, z = 0.0f;
            figures[i]->GetScreenPosition(x, y, z);
            // A figure whose middle is off the 800 by 600 screen cannot be clicked there.
            if (x < 0.0f || y < 0.0f || x >= 800.0f || y >= 600.0f) continue;
            points.push_back({std::string(typeid(*child).name()) + " figure " + std::to_string(i),
                              static_cast<int32_t>(x), static_cast<int32_t>(y)});
        }
    }
    ASSERT_FALSE(points.empty());
    bool marker = false;
    for (const SPoint& point : points) marker = marker || point.what.find("Portrait") != std::string::npos;
    EXPECT_TRUE(marker) << "the follow marker stands over the followed hero's portrait";
    // The marker tells what it is.
    const CTextLabel* tip = nullptr;
    // The point is the follow marker's place, above the portraits, and the tip is taken from the
    // hit region that covers it.
    for (const auto& region : screen->GetPortraits()->GetHitRegions())
        if (region->Contains(400, 495)) tip = region->GetTip();
    ASSERT_NE(tip, nullptr);
    ASSERT_FALSE(tip->GetLines().empty());
    EXPECT_EQ(tip->GetLines().front(), "tip 10600");
    for (const SPoint& point : points) {
        SCOPED_TRACE(point.what + " at " + std::to_string(point.x) + "," + std::to_string(point.y));
        openFollowed();
        Click(point.x, point.y);
        EXPECT_FALSE(IsWorldOrder(Sent(world.link))) << "the click went through to the world";
    }
    // The ground itself still takes the order.
    Click(400, 300);
    // This is the counterpart to the loop: if clicks sent no orders at all, the checks above would
    // pass without proving anything.
    EXPECT_TRUE(IsWorldOrder(Sent(world.link)));
}

TEST_F(BattleDisplayTest, TheHeroRecordsKeepTheSelectionAcrossADisplay) {
    world.Add(5, true);
    world.Add(7, true);
    world.heroes = {{5, false}, {7, false}};
    Open();
    Click(screen->GetPortraits()->GetLeft(1) + 10, 550);
    ASSERT_EQ(screen->GetSelectedUnits(), std::vector<int32_t>{7});
    EXPECT_FALSE(world.heroes[0].selected);
    EXPECT_TRUE(world.heroes[1].selected);

    rig.root.CloseAllScreens();
    // The units lose their selection as well, so that after the reload it can only come from the
    // hero records.
    world.Deselect(-1);
    world.block.Clear();
    // The block names no units and, as version 70, ends with the pause byte. It is still a saved
    // state, not an empty one, so this is the path of a loaded game.
    const Packet saved = Packet().Units({}).F32(1.0f).U8(0);
    world.block.Write(saved.bytes.data(), static_cast<int32_t>(saved.bytes.size()));
    world.version = 70;
    Open();
    EXPECT_EQ(screen->GetSelectedUnits(), std::vector<int32_t>{7});
    EXPECT_TRUE(screen->GetPortraits()->IsSelectedPose(1));
    EXPECT_FALSE(screen->GetPortraits()->IsSelectedPose(0));
}

} // namespace

namespace {

TEST_F(BattleDisplayTest, TheSavedPauseIsTheOneTheGameReturnsTo) {
    world.Add(5, true);
    Open();
    // The box is opened over the display, so the host is paused by the box and not by the player
    // when the state is saved.
    rig.root.ActivateScreen(new CMessageBox(&rig.root, rig.services, "t", "m", 0x30000, 3, 1), true, true);
    ASSERT_TRUE(rig.host.paused) << "a box pauses the single-player game";
    world.block.Clear();
    screen->SaveState();
    ASSERT_GE(world.block.GetSize(), 9);
    // With nothing selected the unit list is its four-byte count, and the zoom takes four more, so
    // the pause byte stands at offset 8. A selected unit would move it.
    world.block.Seek(8);
    EXPECT_EQ(world.block.ReadUInt8(), 0) << "closing the box lets the game run again";
}

} // namespace

namespace {

TEST_F(BattleDisplayTest, TheCameraMovesOnlyWhileTheDisplayIsUp) {
    CCamera camera;
    // The camera starts frozen, so the cleared flag after opening is the display's doing.
    camera.SetFlags(CCamera::kFixed);
    rig.services.camera = &camera;
    world.Add(5, true);
    Open();
    EXPECT_EQ(camera.GetFlags() & CCamera::kFixed, 0u) << "built: the camera moves and follows";
    rig.root.CloseAllScreens();
    EXPECT_NE(camera.GetFlags() & CCamera::kFixed, 0u) << "closed: frozen again";
    // The camera is a local of this test, while the rig lives on until the fixture is torn down;
    // the pointer must not outlast it.
    rig.services.camera = nullptr;
}

// The world's autosave after a zone has been entered: a fresh entry saves
// into "savea" and has the camera follow the first hero, once; a game just
// loaded is no fresh entry. A request that waited from the zone before is
// answered in the display's first update, before that update has taken in
// the party.
TEST_F(BattleDisplayTest, TheFirstEntryIntoAZoneSavesOnceAndFollowsTheFirstHero) {
    world.Add(5, true);
    world.Add(7, true);
    world.heroes = {{5, false}, {7, false}};
    struct Case {
        const char* what;
        bool loaded;
        float autosave;
        bool saves;
        int32_t followed;
    };
    // Saving and following are decided apart: with the setting off nothing is saved, yet the
    // camera still goes to hero 5. A loaded game does neither, so the followed key keeps the -1 it
    // was given.
    for (const Case& c : {Case{"a fresh entry", false, 1.0f, true, 5}, Case{"a saved game loaded", true, 1.0f, false, -1},
                          Case{"the setting off", false, 0.0f, false, 5}}) {
        SCOPED_TRACE(c.what);
        world.block.Clear();
        if (c.loaded) {
            // What makes the case a loaded game is that the block is not empty when the display is
            // built.
            const Packet saved = Packet().Units({7}).F32(1.0f).U8(0);
            world.block.Write(saved.bytes.data(), static_cast<int32_t>(saved.bytes.size()));
        }
        world.version = 70;
        world.followed = -1;
        rig.services.settings["Autosave"] = c.autosave;
        rig.services.calls.clear();
        // The request is made before the new display exists and has to wait for it. The display is
        // then built and set directly, so that the Update below is its first.
        rig.root.HandleCommand("autosave");
        screen = new CBattleScreen(&rig.root, rig.services, world);
        rig.root.SetBaseScreen(screen);
        rig.root.Update();
        // The request is used up in each case, also where nothing is saved; otherwise it would
        // wait on and be answered at some later time.
        EXPECT_FALSE(rig.root.IsAutosavePending());
        EXPECT_EQ(rig.services.Called("SaveGame savea"), c.saves);
        EXPECT_EQ(world.followed, c.followed);

        // The zone's own request comes later: nothing more happens.
        rig.services.calls.clear();
        // Set back to -1, so that a second follow by the same display would show.
        world.followed = -1;
        rig.root.HandleCommand("autosave");
        rig.root.Update();
        EXPECT_FALSE(rig.root.IsAutosavePending());
        EXPECT_FALSE(rig.services.Called("SaveGame savea"));
        EXPECT_EQ(world.followed, -1);
    }
}

TEST_F(BattleDisplayTest, KickOrBanModeNamesThePlayerOfTheNextPortraitPressed) {
    world.Add(5, true);
    world.Add(7, true);
    // Only hero 7 has a player number, 3. Hero 5 is left without one for the ban further down.
    world.playerNumbers[7] = 3;
    Open();
    SelectAll();
    CPortraitPanel* portraits = screen->GetPortraits();
    const int32_t portrait1 = portraits->GetLeft(1) + 10;

    // The console's "kick" without a name arms the mode; the view, the keys
    // and the wheel do nothing then.
    rig.root.GetActiveScreen()->SetOption(CBattleScreen::kKickMode);
    ASSERT_EQ(screen->GetKickBanMode(), CBattleScreen::kKickMode);
    // Both units are selected, so without the mode this click and the double click after it would
    // send move orders.
    Click(300, 200);
    rig.root.OnLButtonDblClk(1, 300, 200);
    Key(kHeadScan, true);
    EXPECT_FALSE(screen->IsAimHeld(0));
    EXPECT_TRUE(Sent(world.link).empty()) << "no order";
    // The list is emptied so that its last entry must come from the mouse move that follows.
    rig.host.cursorShapes.clear();
    rig.root.OnMouseMove(0, 300, 200);
    EXPECT_EQ(rig.host.cursorShapes.back(), CBattleScreen::kKickBanCursor);
    rig.root.OnMouseMove(0, portrait1, 550);
    EXPECT_EQ(rig.host.cursorShapes.back(), 0) << "over a portrait";

    // A press on a portrait names its hero's player, once.
    Click(portrait1, 550);
    // The recorded text is the command and the player's number: 4 is the kick, 5 the ban. The mode
    // ends with the press, and the release that follows it in the same click must not select the
    // portrait's unit either.
    EXPECT_EQ(world.sessionCommands, std::vector<std::string>{"4 3"});
    EXPECT_EQ(screen->GetKickBanMode(), CBattleScreen::kNoKickBan);
    EXPECT_TRUE(Sent(world.link).empty()) << "the release selects nothing";

    // Ban: a portrait with no player behind it names -1; Escape ends the mode unsent.
    screen->SetOption(CBattleScreen::kBanMode);
    // The missing player does not hold the command back: it is sent with -1, and the mode ends as
    // usual.
    Click(portraits->GetLeft(0) + 10, 550);
    EXPECT_EQ(world.sessionCommands.back(), "5 -1");
    screen->SetOption(CBattleScreen::kBanMode);
    rig.root.OnKeyDown(platform::VK_ESCAPE, 1, 0);
    EXPECT_EQ(screen->GetKickBanMode(), CBattleScreen::kNoKickBan);
    // The count is still the two commands from before, the kick and the first ban, so Escape has
    // sent none.
    EXPECT_EQ(world.sessionCommands.size(), 2u);
    EXPECT_EQ(rig.root.GetActiveScreen(), screen) << "Escape only ended the mode";
}

} // namespace
