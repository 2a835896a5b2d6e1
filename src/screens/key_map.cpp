/*
 * Keeps two views of one key binding in step: m_map, which gives the action number for a key code,
 * and m_bound, which gives the listed keys for an action. Load takes the map and key list and
 * derives the second view from the first, so it comes before any query or edit. The queries read
 * only m_bound and m_keys, while Bind changes both views together. Keys are passed around as
 * indexes into m_keys, not as key codes; FindKey turns a code into an index.
 */
#include "screens/key_map.h"

#include <algorithm>

namespace {

// An entry's position must equal its number, because callers index the table by action. Entry 0
// stands for no action and has group -1. Rows may skip numbers within a group: the camera rows go
// from 6 to 8.
constexpr std::array<SKeyAction, kKeyActionCount> kActions = {{
    {0, "", -1, 0},
    {1, "pause", kGroupGame, 4},
    {2, "decel", kGroupGame, 3},
    {3, "accel", kGroupGame, 2},
    {4, "obj", kGroupGame, 6},
    {5, "camera_up", kGroupCamera, 1},
    {6, "camera_down", kGroupCamera, 2},
    {7, "camera_left", kGroupCamera, 3},
    {8, "camera_right", kGroupCamera, 4},
    {9, "camera_zoom_in", kGroupCamera, 5},
    {10, "camera_zoom_out", kGroupCamera, 6},
    {11, "camera_track", kGroupCamera, 0},
    {12, "camera_norm", kGroupCamera, 8},
    {13, "camera1", kGroupCamera, 9},
    {14, "camera2", kGroupCamera, 10},
    {15, "camera3", kGroupCamera, 11},
    {16, "camera4", kGroupCamera, 12},
    {17, "cs_head", kGroupShots, 0},
    {18, "cs_body", kGroupShots, 1},
    {19, "cs_rleg", kGroupShots, 2},
    {20, "cs_lleg", kGroupShots, 3},
    {21, "cs_rhand", kGroupShots, 4},
    {22, "cs_lhand", kGroupShots, 5},
    {23, "crawl", kGroupActions, 7},
    {24, "sneak", kGroupActions, 6},
    {25, "walk", kGroupActions, 5},
    {26, "run", kGroupActions, 4},
    {27, "swarm", kGroupActions, 2},
    {28, "follow", kGroupActions, 0},
    {29, "use_science", kGroupActions, 1},
    {30, "spell1", kGroupSpells, 0},
    {31, "spell2", kGroupSpells, 1},
    {32, "spell3", kGroupSpells, 2},
    {33, "spell4", kGroupSpells, 3},
    {34, "spell5", kGroupSpells, 4},
    {35, "spell6", kGroupSpells, 5},
    {36, "spell7", kGroupSpells, 6},
    {37, "spell8", kGroupSpells, 7},
    {38, "weapon1", kGroupItems, 0},
    {39, "weapon2", kGroupItems, 1},
    {40, "weapon3", kGroupItems, 2},
    {41, "weapon4", kGroupItems, 3},
    {42, "item1", kGroupItems, 5},
    {43, "item2", kGroupItems, 6},
    {44, "item3", kGroupItems, 7},
    {45, "item4", kGroupItems, 8},
    {46, "w_info1", kGroupWindows, 3},
    {47, "w_info2", kGroupWindows, 4},
    {48, "w_info3", kGroupWindows, 5},
    {49, "w_info4", kGroupWindows, 6},
    {50, "w_text1", kGroupWindows, 0},
    {51, "w_text2", kGroupWindows, 1},
    {52, "w_minimap", kGroupWindows, 8},
    {53, "quicksave", kGroupGame, 8},
    {54, "quickload", kGroupGame, 9},
    {55, "select1", kGroupSelect, 0},
    {56, "select2", kGroupSelect, 1},
    {57, "select3", kGroupSelect, 2},
    {58, "select_all", kGroupSelect, 4},
    {59, "tutorial_script", kGroupWindows, 10},
}};

// Rejects 0 as well, so "no action" never gets a key list of its own.
bool ValidAction(int32_t action) { return action > 0 && action < kKeyActionCount; }

} // namespace

const std::array<SKeyAction, kKeyActionCount>& KeyActionTable() { return kActions; }

// {"A", "B"} grows to "A  |  B  |  " and is trimmed to "A  |  B". An empty list gives an empty
// text.
std::string JoinKeyNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "  |  ";
    while (!text.empty() && (text.back() == ' ' || text.back() == '|')) text.pop_back();
    return text;
}

void CKeyMapEditor::Load(const KeyActionMap& map, const std::vector<SKeyName>& keys) {
    m_map = map;
    m_keys = keys;
    for (auto& list : m_bound) list.clear();
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const int32_t code = m_keys[i].code;
        // Such a key stays in m_keys, so the indexes still match the list, but it starts without
        // an action.
        if (code < 0 || code >= kKeyCodeCount) continue;
        const int32_t action = m_map[static_cast<size_t>(code)];
        // Map entries of codes missing from the key list get no place in m_bound; they stay in
        // m_map unchanged and Map() still returns them.
        if (ValidAction(action)) m_bound[static_cast<size_t>(action)].push_back(static_cast<int32_t>(i));
    }
}

// If a code is listed twice, the first index wins.
int32_t CKeyMapEditor::FindKey(int32_t code) const {
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].code == code) return static_cast<int32_t>(i);
    return -1;
}

int32_t CKeyMapEditor::ActionOfKey(int32_t key) const {
    for (int32_t action = 1; action < kKeyActionCount; ++action) {
        const auto& list = m_bound[static_cast<size_t>(action)];
        if (std::find(list.begin(), list.end(), key) != list.end()) return action;
    }
    return 0;
}

const std::vector<int32_t>& CKeyMapEditor::KeysOf(int32_t action) const {
    // Static, so the returned reference outlives the call for an invalid action too.
    static const std::vector<int32_t> none;
    return ValidAction(action) ? m_bound[static_cast<size_t>(action)] : none;
}

std::string CKeyMapEditor::KeysText(int32_t action) const {
    std::vector<std::string> names;
    // Needs no range check: Load and Bind put only valid m_keys indexes into the lists.
    for (int32_t key : KeysOf(action)) names.push_back(m_keys[static_cast<size_t>(key)].name);
    return JoinKeyNames(names);
}

void CKeyMapEditor::Bind(int32_t key, int32_t action) {
    if (!ValidAction(action) || key < 0 || key >= static_cast<int32_t>(m_keys.size())) return;
    auto& list = m_bound[static_cast<size_t>(action)];
    // A key the action already holds changes nothing, so the action's other keys stay as well.
    if (std::find(list.begin(), list.end(), key) != list.end()) return;
    // The map entries must be zeroed before the list is cleared, since the list is the only record
    // here of which codes to reset.
    for (int32_t old : list) {
        const int32_t code = m_keys[static_cast<size_t>(old)].code;
        if (code >= 0 && code < kKeyCodeCount) m_map[static_cast<size_t>(code)] = 0;
    }
    list.clear();
    // The target's list is empty by now, so this can only find a different action.
    const int32_t previous = ActionOfKey(key);
    if (previous) {
        auto& held = m_bound[static_cast<size_t>(previous)];
        held.erase(std::remove(held.begin(), held.end(), key), held.end());
    }
    list.push_back(key);
    const int32_t code = m_keys[static_cast<size_t>(key)].code;
    // Overwriting the entry also ends the previous action's claim in the map. Moving a key from
    // action 5 to 7 turns its entry from 5 into 7, with no zeroing in between.
    if (code >= 0 && code < kKeyCodeCount) m_map[static_cast<size_t>(code)] = static_cast<uint8_t>(action);
}
