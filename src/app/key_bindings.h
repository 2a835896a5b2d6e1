#pragma once
// Keyboard bindings: a 512-entry key map indexed by the 9-bit scan code (plus
// 256 for extended keys) whose values are action codes, the fixed tables that
// name keys and actions, and the bindings file "config\keyboard.ini".
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "screens/key_map.h"

struct KeyNameRecord {
    int32_t scanCode;
    const char* configName;
    std::string displayName;  // from the keyboard layout, at most 31 characters
};

// The key actions (with their places on the options screen).
using ActionRecord = SKeyAction;

constexpr int kKeyMapSize = 512;
constexpr int kKeyNameCount = 88;
constexpr int kActionCount = kKeyActionCount;

using KeyMap = std::array<uint8_t, kKeyMapSize>;

// The key map the interface, the camera and the options screen read and change.
KeyMap& GetKeyMap();

const std::array<KeyNameRecord, kKeyNameCount>& GetKeyNameTable();
const std::array<ActionRecord, kActionCount>& GetActionTable();

// Supplies a key's display name from its scan code; without one the names of
// the platform's keyboard layout are used.
using KeyDisplayNameProvider = std::function<std::string(int32_t scanCode)>;
void SetKeyDisplayNameProvider(KeyDisplayNameProvider provider);

// Fills the display names, clears the key map and reads the bindings file; a
// missing file leaves every key unbound.
void LoadKeyBindings(const std::filesystem::path& file);
// Writes "key action" lines in scan-code order; a file that cannot be created
// is skipped.
void SaveKeyBindings(const std::filesystem::path& file);
// The display name of the first key (by scan code) bound to the action, or
// null when no key with a name record is bound to it.
const char* GetKeyNameForAction(int32_t action);
