// Every text a screen looks up by a key is in the demo texts: a key without a
// text shows itself to the player ("tip 10300", "leave_zone"). The keys come
// from the screens' own sources, read for the forms that name a key whole (a
// tooltip by its number, a text or an entry by a quoted key, the title and
// question of a message box, the tables of keys a screen walks), and from
// the list below of the keys a screen puts together from a name or a number
// the demo reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text_manager.h"
#include "screens/item_picture_widget.h"
#include "screens/key_map.h"
#include "screens/options_screen.h"
#include "world/zone_list.h"
#include "support/demo_databases.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A reader of one source file: finds calls by their opening text and reads
// the number or quoted words that follow.
class CSourceReader {
public:
    explicit CSourceReader(std::string text) : m_text(std::move(text)) {}

    // Every place just past `opening` (a call's name and bracket).
    std::vector<size_t> Find(const std::string& opening) const {
        std::vector<size_t> at;
        for (size_t p = m_text.find(opening); p != std::string::npos; p = m_text.find(opening, p + 1))
            at.push_back(p + opening.size());
        return at;
    }
    // The whole number at `at` (blanks skipped), or "" when none stands there.
    std::string NumberAt(size_t at) const {
        at = m_text.find_first_not_of(" \n", at);
        size_t end = at;
        while (end < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[end]))) ++end;
        return at == std::string::npos ? std::string() : m_text.substr(at, end - at);
    }
    // The arguments of the call whose bracket opened just before `at`: each
    // the quoted word it is made of alone, or "" for any other argument.
    std::vector<std::string> Arguments(size_t at) const {
        std::vector<std::string> arguments;
        for (const std::string& argument : RawArguments(at)) {
            const bool quoted = argument.size() > 1 && argument.front() == '"' && argument.back() == '"' &&
                                argument.find('"', 1) == argument.size() - 1;
            arguments.push_back(quoted ? argument.substr(1, argument.size() - 2) : std::string());
        }
        return arguments;
    }
    // The whole number that is the last argument of the call whose bracket
    // opened just before `at`, or "" when the last argument is anything else.
    std::string LastNumberArgument(size_t at) const {
        const std::vector<std::string> arguments = RawArguments(at);
        if (arguments.empty() || arguments.back().empty()) return std::string();
        for (const char c : arguments.back())
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::string();
        return arguments.back();
    }
    // The arguments as written, without their blanks at either end.
    std::vector<std::string> RawArguments(size_t at) const {
        std::vector<std::string> arguments;
        std::string argument;
        int depth = 0;
        auto close = [&] {
            const size_t first = argument.find_first_not_of(" \n");
            const size_t last = argument.find_last_not_of(" \n");
            arguments.push_back(first == std::string::npos ? std::string() : argument.substr(first, last - first + 1));
            argument.clear();
        };
        for (size_t p = at; p < m_text.size(); ++p) {
            const char c = m_text[p];
            if (c == '"') {
                const size_t end = m_text.find('"', p + 1);
                if (end == std::string::npos) break;
                argument += m_text.substr(p, end - p + 1);
                p = end;
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')' && depth-- == 0) break;
            if (c == ',' && depth == 0) {
                close();
                continue;
            }
            argument += c;
        }
        close();
        return arguments;
    }
    // The quoted words of a table's braces, when a table is defined at `at`
    // (its size, a number or a name, then "] = {"); none for a use of the
    // table.
    std::vector<std::string> TableWords(size_t at) const {
        std::vector<std::string> words;
        const size_t size = m_text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_:", at);
        if (size == at || size == std::string::npos || m_text.compare(size, 5, "] = {") != 0) return words;
        at = size + 5;
        const size_t end = m_text.find('}', at);
        for (size_t p = m_text.find('"', at); p < end; p = m_text.find('"', p + 1)) {
            const size_t close = m_text.find('"', p + 1);
            if (close == std::string::npos || close > end) break;
            words.push_back(m_text.substr(p + 1, close - p - 1));
            p = close;
        }
        return words;
    }

private:
    std::string m_text;
};

// The open text up to its first "#", as a keyed text or a whole entry is
// read, without its blanks and line ends.
std::string TextUpToNote(CTextManager& texts) {
    std::string text;
    texts.ReadText(text, false);
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The keys the sources of the screens and the interface name whole.
std::set<std::string> KeysNamedInTheSources() {
    std::set<std::string> keys;
    for (const char* folder : {"src/screens", "src/ui"}) {
        for (const auto& file : fs::directory_iterator(fs::path(DM_SOURCE_DIR) / folder)) {
            if (file.path().extension() != ".cpp") continue;
            const CSourceReader source(ReadAll(file.path()));
            // A tooltip by its number.
            for (size_t at : source.Find("SetTip(")) {
                const std::string number = source.NumberAt(at);
                if (!number.empty() && number != "0") keys.insert("tip " + number);
            }
            // A hit region made with its tooltip number last.
            for (const char* call : {"region(", "SetRegion("})
                for (size_t at : source.Find(call)) {
                    const std::string number = source.LastNumberArgument(at);
                    if (!number.empty() && number != "0") keys.insert("tip " + number);
                }
            // A screen text by its key.
            for (size_t at : source.Find("LookUpText(")) {
                const std::vector<std::string> arguments = source.Arguments(at);
                if (arguments.size() == 2 && !arguments[1].empty()) keys.insert("string " + arguments[1]);
            }
            // A whole entry ("tip 10510", "perk Science").
            for (const char* call : {"LookUpEntry(", "LookUpEntryLine("})
                for (size_t at : source.Find(call)) {
                    const std::vector<std::string> arguments = source.Arguments(at);
                    if (arguments.size() >= 2 && arguments[1].find(' ') != std::string::npos) keys.insert(arguments[1]);
                }
            // A message box's title and question.
            for (const auto& [call, title] : {std::pair<const char*, size_t>{"ActivateBox(", 0}, {"new CMessageBox(", 2}})
                for (size_t at : source.Find(call)) {
                    const std::vector<std::string> arguments = source.Arguments(at);
                    for (size_t i = title; i < title + 2 && i < arguments.size(); ++i)
                        if (!arguments[i].empty()) keys.insert("string " + arguments[i]);
                }
            // The tables of keys a screen walks, and the tables of names whose
            // texts name and explain the skills and parameters of a hero.
            for (const auto& [table, stem] :
                 {std::pair<const char*, const char*>{"kLabelKeys[", "string "}, {"kTextKeys[", "string "},
                  {"kModeLabelKeys[", "string "}, {"kPartKeys[", "string "}, {"kCommands[", "string "},
                  {"kSkillNames[", "perk "}, {"kParameterNames[", "perk "}})
                for (size_t at : source.Find(table))
                    for (const std::string& word : source.TableWords(at)) keys.insert(stem + word);
        }
    }
    return keys;
}

// A perk group's shared name, as the skills page makes it: the record's
// name without its tier digits, "0" appended.
std::string PerkGroupName(std::string name) {
    while (!name.empty() && (name.back() == '1' || name.back() == '2' || name.back() == '3')) name.pop_back();
    return name + "0";
}

// The keys the screens put together from the names of the demo's records:
// a unit's kind when it has no name of its own, a perk group and its ranks,
// the zones and regions of the zone list, the spells and runes.
std::set<std::string> KeysOfTheDemoRecords(CTextManager& texts) {
    std::set<std::string> keys;
    for (const CUnitPrototype& prototype : GetUnitDatabase().Prototypes().Records()) {
        std::string kind = prototype.name;
        std::replace(kind.begin(), kind.end(), ' ', '_');
        keys.insert("unit " + kind);
    }
    for (const CPerkRecord& perk : GetPerkDatabase().Perks()) {
        keys.insert("perk " + perk.name);
        keys.insert("perk " + PerkGroupName(perk.name));
    }
    CZoneList zones;
    zones.Parse(texts, "map.txt");
    for (int32_t i = 0; i < zones.GetZoneCount(); ++i) keys.insert("zone " + zones.GetZone(i)->name);
    for (int32_t i = 0; i < zones.GetRegionCount(); ++i) keys.insert("ostel " + zones.GetRegion(i)->name);
    // The spell table's "Unused" records only hold the places of spell
    // numbers the demo has no spell for; nothing offers them.
    for (const CSpellPrototype& spell : GetSpellDatabase().Prototypes().Records())
        if (spell.name.rfind("Unused ", 0) != 0) keys.insert("spell " + spell.name);
    for (const CRuneRecord& rune : GetSpellDatabase().Runes().Records()) keys.insert("modifier " + rune.name);
    return keys;
}

// The keys the screens put together, as far as the demo reaches them.
std::set<std::string> KeysPutTogether() {
    std::set<std::string> keys;
    auto numbered = [&](const std::string& stem, int32_t first, int32_t last) {
        for (int32_t n = first; n <= last; ++n) keys.insert(stem + std::to_string(n));
    };
    // The unit info panel's labels, its damage kinds and its movement kinds
    // (the demo's units walk or creep); how a foe compares with the hero.
    numbered("string infounit_", 0, 17);
    numbered("string dmg_", 0, 6);
    keys.insert("string move_1");
    numbered("string consider_more", 0, 25);
    numbered("string consider_less", 1, 25);
    // The item panels' labels, damage kinds and spell schools.
    numbered("string infoitem_", 0, CItemPictureWidget::kLabelCount - 1);
    numbered("string infoskill_", 0, CItemPictureWidget::kSkillLabelCount - 1);
    numbered("string damage_", 0, 6);
    numbered("string school_", 0, 7);
    // The hero sheet's body part lines.
    for (const char* part : {"skull", "arms", "torso", "legs"}) keys.insert(std::string("string hl_") + part);
    // The options' groups, with their tooltips.
    for (const char* group :
         {"video", "sound", "sens", "game", "select", "actions", "spells", "items", "windows", "camera", "cshots"}) {
        keys.insert(std::string("string option_group_") + group);
        keys.insert(std::string("tip option_group_") + group);
    }
    // The multiplayer connection's islands and its steps.
    numbered("string lmp_ostel_name_", 0, 3);
    numbered("string lmp_connection_", 0, 21);
    // The options screen's rows: each option's and each key action's title
    // (without its text a row shows the bare name).
    for (const SOption& option : OptionTable()) keys.insert(std::string("string option_") + option.name);
    for (const SKeyAction& action : KeyActionTable())
        if (action.code != 0) keys.insert(std::string("string action_") + action.name);
    // The perk the battle display's science button names.
    keys.insert("perk Science");
    // Tooltips numbered from a first one or kept in a screen's table: the
    // unit info panel's pages, the movement panel's four modes, the quest
    // log's buttons and rows, the exchange screen's buttons.
    numbered("tip ", 10101, 10104);
    numbered("tip ", 10501, 10504);
    numbered("tip ", 80100, 80102);
    keys.insert("tip 80111");
    for (const char* tip : {"tip 41000", "tip 41001", "tip 41003"}) keys.insert(tip);
    // Hero management's four list commands, and the connection screen's two
    // switches, whose tooltips show only while a new game is chosen.
    numbered("tip ", 40200, 40203);
    keys.insert("tip 40612");
    keys.insert("tip 40613");
    return keys;
}

TEST(ScreenTextKeys, EveryKeyTheScreensLookUpIsInTheDemoTexts) {
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "texts.res"), 1);
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "textsLmp.res"), 1);
    const std::set<std::string> named = KeysNamedInTheSources();
    // The reading of the sources finds the plain forms.
    for (const char* key : {"tip 10300", "string leave_zone", "string leave_zone_msg", "string version_name",
                            "string lmp_pers_new", "string mode_weapons", "tip option_difficulty", "tip 40600",
                            "tip 40101"})
        EXPECT_EQ(named.count(key), 1u) << key << " was not found in the sources";
    std::set<std::string> keys = named;
    keys.merge(KeysPutTogether());
    ASSERT_TRUE(testing_support::LoadDemoDatabases());
    std::set<std::string> records = KeysOfTheDemoRecords(texts);
    testing_support::ClearDemoDatabases();
    // The names of the records are read.
    for (const char* key : {"unit Marsh_Hound", "perk Sturdy0", "perk Sturdy2", "perk Melee", "perk Strength",
                            "zone gz1g", "ostel Hollowmere"})
        EXPECT_EQ(records.count(key) + keys.count(key), 1u) << key << " was not put together";
    keys.merge(records);
    std::vector<std::string> missing;
    std::vector<std::string> empty;
    for (const std::string& key : keys) {
        if (!texts.Open(key)) {
            missing.push_back(key);
            continue;
        }
        if (TextUpToNote(texts).empty()) empty.push_back(key);
    }
    texts.Close();
    std::string list;
    for (const std::string& key : missing) list += "  " + key + "\n";
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << keys.size() << " keys have no text:\n" << list;
    list.clear();
    for (const std::string& key : empty) list += "  " + key + "\n";
    EXPECT_TRUE(empty.empty()) << empty.size() << " of " << keys.size() << " keys read as an empty text:\n" << list;
}

// Every keyed text of the demo, also those the screens put together from
// names this list does not know, gives the screens words: a note ahead of
// the text would end a keyed text before it begins.
TEST(ScreenTextKeys, EveryKeyedTextOfTheDemoHasWords) {
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "texts.res"), 1);
    ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "textsLmp.res"), 1);
    CStringArray entries;
    texts.ListEntries("string *", entries);
    ASSERT_GT(entries.size(), 100u);
    std::string list;
    for (const std::string& entry : entries) {
        std::string text;
        const std::string key = entry.substr(7);
        if (texts.GetString(key, text) != 1 || text.find_first_not_of(" \t\r\n") == std::string::npos)
            list += "  " + entry + "\n";
    }
    EXPECT_TRUE(list.empty()) << "keyed texts that read as empty:\n" << list;
}

} // namespace
