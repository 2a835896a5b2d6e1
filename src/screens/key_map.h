#pragma once
// The key map as the options screen edits it: the 60 key actions with their
// group and row on the options screen, the keys a player may bind (the key
// name table's codes and display names), and the rule of binding: after an
// edit an action has exactly one key and a key belongs to at most one action.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Key codes: the scan code, plus 256 for extended keys.
constexpr int32_t kKeyCodeCount = 512;
using KeyActionMap = std::array<uint8_t, kKeyCodeCount>;

// A key the options screen shows and accepts.
struct SKeyName {
    int32_t code = 0;
    std::string name;
};

// Groups of the options screen.
enum EOptionGroup : int32_t {
    kGroupVideo = 0, kGroupSound, kGroupSens, kGroupGame, kGroupSelect, kGroupActions, kGroupCamera, kGroupItems,
    kGroupSpells, kGroupShots, kGroupWindows, kGroupCount
};

// A key action: its number (0 none), its name in "config\keyboard.ini" and in
// the texts ("action_" + name), and its group and row on the options screen.
struct SKeyAction {
    int32_t code;
    const char* name;
    int32_t group;
    int32_t row;
};

constexpr int32_t kKeyActionCount = 60;
// Indexed by action number.
const std::array<SKeyAction, kKeyActionCount>& KeyActionTable();

// The keys text of an action: the names each followed by "  |  ", then the
// trailing blanks and bars removed.
std::string JoinKeyNames(const std::vector<std::string>& names);

class CKeyMapEditor {
public:
    // Copies the map; every listed key whose entry holds an action is bound to it.
    void Load(const KeyActionMap& map, const std::vector<SKeyName>& keys);
    const KeyActionMap& Map() const { return m_map; }
    const std::vector<SKeyName>& Keys() const { return m_keys; }

    // The index in the key list of a key code, -1 when the list lacks it.
    int32_t FindKey(int32_t code) const;
    // The action holding a listed key (0: none).
    int32_t ActionOfKey(int32_t key) const;
    // The listed keys bound to an action, in list order.
    const std::vector<int32_t>& KeysOf(int32_t action) const;
    std::string KeysText(int32_t action) const;
    // Binds the listed key to the action: the action's other keys are
    // unbound, and the action that held the key loses it.
    void Bind(int32_t key, int32_t action);

private:
    KeyActionMap m_map{};
    std::vector<SKeyName> m_keys;
    std::array<std::vector<int32_t>, kKeyActionCount> m_bound;
};
