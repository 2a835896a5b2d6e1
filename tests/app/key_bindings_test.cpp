#include "app/key_bindings.h"

#include <gtest/gtest.h>

#include "core/text_manager.h"
#include "screens/unit_info_panel.h"
#include "support/temp_dir.h"

#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
fs::path TempFile(const char* name) { return testing_support::TestTempDir() / (std::string("dm_keys_") + name); }

std::string ReadBindingsFile(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

TEST(KeyBindings, TablesHaveTheirFixedShape) {
    EXPECT_EQ(GetKeyNameTable().front().scanCode, 2);
    EXPECT_EQ(GetKeyNameTable().back().scanCode, 339);
    for (int i = 0; i < kActionCount; ++i) EXPECT_EQ(GetActionTable()[i].code, i);
    EXPECT_STREQ(GetActionTable()[59].name, "tutorial_script");
}

TEST(KeyBindings, LoadIgnoresCaseLaterLinesWinAndUnknownsAreSkipped) {
    auto file = TempFile("load.ini");
    {
        std::ofstream f(file);
        f << "a PAUSE\n"
          << "F1   camera_up  extra words\n"
          << "f1 camera_down\n"
          << "NOKEY pause\n"
          << "B noaction\n"
          << "lonely\n"
          << "HOME run\r\n"
          << "s pause\n";
    }
    SetKeyDisplayNameProvider([](int32_t scan) { return "key" + std::to_string(scan); });
    LoadKeyBindings(file);
    const KeyMap& map = GetKeyMap();
    EXPECT_EQ(map[30], 1);
    EXPECT_EQ(map[59], 6);
    EXPECT_EQ(map[327], 26);
    EXPECT_EQ(map[31], 1);  // two keys may share an action
    EXPECT_EQ(map[48], 0);
    EXPECT_STREQ(GetKeyNameForAction(1), "key30");
    EXPECT_STREQ(GetKeyNameForAction(0), "key2");  // the first unbound key with a record
    EXPECT_EQ(GetKeyNameForAction(40), nullptr);

    auto saved = TempFile("save.ini");
    GetKeyMap()[100] = 5;  // no key record: not written
    GetKeyMap()[32] = 77;  // no such action: not written
    SaveKeyBindings(saved);
    EXPECT_EQ(ReadBindingsFile(saved), "A pause\nS pause\nF1 camera_down\nHOME run\n");

    SetKeyDisplayNameProvider(nullptr);
    LoadKeyBindings(TempFile("missing.ini"));
    for (uint8_t v : GetKeyMap()) ASSERT_EQ(v, 0);
    EXPECT_STREQ(GetKeyNameForAction(0), "1");  // the layout's name of the first key
    fs::remove(file);
    fs::remove(saved);
}

// A new player finds every action of the game on a key: the demo's bindings
// give each of the 59 actions exactly one key, and the file is written back
// as it was read.
TEST(KeyBindings, TheDemoBindingsGiveEveryActionOneKey) {
    const fs::path demo = fs::path(DM_DEMO_DATA_DIR) / "config" / "keyboard.ini";
    LoadKeyBindings(demo);
    int keys[kActionCount] = {};
    for (uint8_t action : GetKeyMap())
        if (action != 0 && action < kActionCount) ++keys[action];
    for (int action = 1; action < kActionCount; ++action)
        EXPECT_EQ(keys[action], 1) << GetActionTable()[action].name;
    const fs::path saved = TempFile("demo.ini");
    SaveKeyBindings(saved);
    EXPECT_EQ(ReadBindingsFile(saved), ReadBindingsFile(demo)) << "the demo's file is in the order the game writes it";
    LoadKeyBindings(TempFile("missing.ini"));
    fs::remove(saved);
}

// The options screen shows each demo key by its name and its action by its
// title; the README's key table names the same key for the same thing.
TEST(KeyBindings, TheOptionsScreenNamesTheDemoKeysAndActionsAsTheReadmeDoes) {
    SetKeyDisplayNameProvider(nullptr);
    LoadKeyBindings(fs::path(DM_DEMO_DATA_DIR) / "config" / "keyboard.ini");
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(std::string(DM_DEMO_DATA_DIR) + "/res/texts.res"), 1);
    const std::string readme = ReadBindingsFile(fs::path(DM_SOURCE_DIR) / "README.md");
    struct Case {
        const char* action;
        const char* key;     // as the options screen names it
        const char* row;     // the README's row for the key
        const char* words;   // in the title and in the row
    } cases[] = {
        {"obj", "J", "| J | the quest log |", "quest log"},
        {"w_info1", "U", "| U, I, O, P / 9, 0 / M |", "overview"},
        {"w_info2", "I", "| U, I, O, P / 9, 0 / M |", "wounds"},
        {"w_info3", "O", "| U, I, O, P / 9, 0 / M |", "statistics"},
        {"w_info4", "P", "| U, I, O, P / 9, 0 / M |", "spells and effects"},
        {"w_text1", "9", "| U, I, O, P / 9, 0 / M |", "events"},
        {"w_text2", "0", "| U, I, O, P / 9, 0 / M |", "finds"},
        {"w_minimap", "M", "| U, I, O, P / 9, 0 / M |", "minimap"},
        {"decel", "-", "| - / = |", "normal"},
        {"accel", "=", "| - / = |", "fast pace"},
        {"camera_norm", "Home", "| Home / End |", "north"},
        {"follow", "T", "| T / Y |", "follow a unit"},
        {"cs_lhand", "Num 4", "| keypad 8, 5, 4, 6, 1, 3 (held) |", "arm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        int32_t action = 0;
        for (int32_t i = 1; i < kActionCount; ++i)
            if (std::string(GetActionTable()[static_cast<size_t>(i)].name) == c.action) action = i;
        ASSERT_NE(action, 0);
        const char* key = GetKeyNameForAction(action);
        EXPECT_STREQ(key ? key : "", c.key);
        std::string title;
        ASSERT_EQ(texts.GetString(std::string("action_") + c.action, title), 1);
        for (char& ch : title) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(title.find(c.words), std::string::npos) << title;
        const size_t row = readme.find(c.row);
        ASSERT_NE(row, std::string::npos);
        const std::string line = readme.substr(row, readme.find('\n', row) - row);
        EXPECT_NE(line.find(c.words), std::string::npos) << line;
    }
}

// Each page of the unit info panel is named for what it shows wherever a
// player meets its name: the title of its key on the options screen, the
// tooltip of its button on the panel's strip (the button of page n carries
// tooltip 10101 + n) and its place in the README's list of the four keys.
TEST(KeyBindings, EachUnitPanelPageIsNamedForWhatItShows) {
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(std::string(DM_DEMO_DATA_DIR) + "/res/texts.res"), 1);
    const std::string readme = ReadBindingsFile(fs::path(DM_SOURCE_DIR) / "README.md");
    const size_t row = readme.find("the unit info panel's pages (");
    ASSERT_NE(row, std::string::npos);
    const std::string list = readme.substr(row, readme.find(')', row) - row);
    const auto lower = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    const struct {
        int32_t page;
        const char* words;
    } pages[] = {
        {CBattlePanel5::kOverview, "overview"},
        {CBattlePanel5::kBodyParts, "wounds"},
        {CBattlePanel5::kStatistics, "statistics"},
        {CBattlePanel5::kEffects, "spells and effects"},
    };
    size_t before = 0;
    for (const auto& p : pages) {
        SCOPED_TRACE(p.words);
        const int32_t action = CBattlePanel5::kFirstPageAction + p.page;
        std::string title, tip;
        ASSERT_EQ(texts.GetString(std::string("action_") + GetActionTable()[static_cast<size_t>(action)].name, title), 1);
        EXPECT_NE(lower(title).find(p.words), std::string::npos) << title;
        int32_t length = 0;
        const char* entry = texts.FindEntry("tip " + std::to_string(10101 + p.page), &length);
        ASSERT_TRUE(entry && length > 0);
        tip.assign(entry, size_t(length));
        tip = tip.substr(0, tip.find_first_of("\r\n"));
        EXPECT_NE(lower(tip).find(p.words), std::string::npos) << tip;
        const size_t at = list.find(p.words);
        ASSERT_NE(at, std::string::npos) << list;
        EXPECT_GE(at, before) << "the README lists the pages in the order of their keys: " << list;
        before = at;
    }
}
