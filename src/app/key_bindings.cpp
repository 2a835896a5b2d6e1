/*
 * Keeps one process-wide map from scan code to action code and translates it to and from a text
 * file of key and action names. Loading refreshes the display names, empties the map and then
 * refills it line by line through the two name tables; saving walks the map and writes the names
 * back. Callers change the map directly through the reference they are given, so an edit counts at
 * once but lasts beyond the process only after a save.
 */
#include "app/key_bindings.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/paths.h"
#include "platform/window_messages.h"

namespace {

// Extended keys carry 256 on top of the base code: KP_HOME is 71 and HOME is 256 + 71 = 327. Codes
// must stay below kKeyMapSize because loading uses them as map indexes unchecked.
std::array<KeyNameRecord, kKeyNameCount> g_keyNames = {{
    {2, "1", {}},          {3, "2", {}},          {4, "3", {}},          {5, "4", {}},
    {6, "5", {}},          {7, "6", {}},          {8, "7", {}},          {9, "8", {}},
    {10, "9", {}},         {11, "0", {}},         {12, "-", {}},         {13, "+", {}},
    {15, "TAB", {}},       {16, "Q", {}},         {17, "W", {}},         {18, "E", {}},
    {19, "R", {}},         {20, "T", {}},         {21, "Y", {}},         {22, "U", {}},
    {23, "I", {}},         {24, "O", {}},         {25, "P", {}},         {26, "[", {}},
    {27, "]", {}},         {30, "A", {}},         {31, "S", {}},         {32, "D", {}},
    {33, "F", {}},         {34, "G", {}},         {35, "H", {}},         {36, "J", {}},
    {37, "K", {}},         {38, "L", {}},         {39, ";", {}},         {40, "'", {}},
    {43, "\\", {}},        {44, "Z", {}},         {45, "X", {}},         {46, "C", {}},
    {47, "V", {}},         {48, "B", {}},         {49, "N", {}},         {50, "M", {}},
    {51, ",", {}},         {52, ".", {}},         {53, "/", {}},         {55, "KP_STAR", {}},
    {57, "SPACE", {}},     {58, "CAPSLOCK", {}},  {59, "F1", {}},        {60, "F2", {}},
    {61, "F3", {}},        {62, "F4", {}},        {63, "F5", {}},        {64, "F6", {}},
    {65, "F7", {}},        {66, "F8", {}},        {67, "F9", {}},        {68, "F10", {}},
    {69, "PAUSE", {}},     {71, "KP_HOME", {}},   {72, "KP_UP", {}},     {73, "KP_PGUP", {}},
    {74, "KP_MINUS", {}},  {75, "KP_LEFT", {}},   {76, "KP_CENTER", {}}, {77, "KP_RIGHT", {}},
    {78, "KP_PLUS", {}},   {79, "KP_END", {}},    {80, "KP_DOWN", {}},   {81, "KP_PGDN", {}},
    {82, "KP_INS", {}},    {83, "KP_DEL", {}},    {87, "F11", {}},       {88, "F12", {}},
    {309, "KP_SLASH", {}}, {325, "KP_NUMLOCK", {}}, {327, "HOME", {}},   {328, "UP", {}},
    {329, "PGUP", {}},     {331, "LEFT", {}},     {333, "RIGHT", {}},    {335, "END", {}},
    {336, "DOWN", {}},     {337, "PGDN", {}},     {338, "INS", {}},      {339, "DEL", {}},
}};


// A slot holding 0 means that the key is unbound.
KeyMap g_keyMap{};
KeyDisplayNameProvider g_nameProvider;

bool EqualNoCase(const std::string& a, const char* b) {
    return platform::ToLowerAscii(a) == platform::ToLowerAscii(b);
}

const KeyNameRecord* KeyByScanCode(int32_t scan) {
    for (const auto& k : g_keyNames)
        if (k.scanCode == scan) return &k;
    return nullptr;
}

} // namespace

KeyMap& GetKeyMap() { return g_keyMap; }
const std::array<KeyNameRecord, kKeyNameCount>& GetKeyNameTable() { return g_keyNames; }
const std::array<ActionRecord, kActionCount>& GetActionTable() { return KeyActionTable(); }

// Takes effect at the next LoadKeyBindings, which is where display names are built; an empty
// function brings back the platform's names.
void SetKeyDisplayNameProvider(KeyDisplayNameProvider provider) { g_nameProvider = std::move(provider); }

void LoadKeyBindings(const std::filesystem::path& file) {
    // Runs before the file is opened, so keys have display names even when no bindings can be
    // read. For HOME, 327 << 16 puts 71 in bits 16 to 23 and sets bit 24, the extended-key flag.
    for (auto& k : g_keyNames) {
        // The key's name in the keyboard layout: the scan code in bits 16 and up.
        k.displayName = g_nameProvider ? g_nameProvider(k.scanCode)
                                       : std::string(platform::GetKeyNameText(static_cast<int64_t>(k.scanCode) << 16));
        if (k.displayName.size() > 31) k.displayName.resize(31);
    }
    g_keyMap.fill(0);
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyName, actionName;
        // Blank or one-word lines are skipped, and anything after the second word is ignored.
        if (!(words >> keyName >> actionName)) continue;
        const KeyNameRecord* key = nullptr;
        for (const auto& k : g_keyNames)
            if (EqualNoCase(keyName, k.configName)) key = &k;
        const ActionRecord* action = nullptr;
        // Code 0 is passed over because it marks an unbound key in the map.
        for (const auto& a : KeyActionTable())
            if (a.code != 0 && EqualNoCase(actionName, a.name)) action = &a;
        // A later line for the same key replaces the earlier one, while several keys may share an
        // action.
        if (key && action) g_keyMap[static_cast<size_t>(key->scanCode)] = static_cast<uint8_t>(action->code);
    }
}

void SaveKeyBindings(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::trunc);
    if (!out) return;
    for (int scan = 0; scan < kKeyMapSize; ++scan) {
        uint8_t code = g_keyMap[static_cast<size_t>(scan)];
        // The code indexes the action table below, so each action must sit at the position equal
        // to its code.
        if (code == 0 || code >= kActionCount) continue;
        const KeyNameRecord* key = KeyByScanCode(scan);
        if (!key) continue;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s %s\n", key->configName, KeyActionTable()[code].name);
        out << buf;
    }
}

const char* GetKeyNameForAction(int32_t action) {
    for (int scan = 0; scan < kKeyMapSize; ++scan) {
        if (g_keyMap[static_cast<size_t>(scan)] != action) continue;
        // The pointer refers to the table's own string, which the next LoadKeyBindings rewrites. A
        // bound key without a record does not end the search.
        if (const KeyNameRecord* key = KeyByScanCode(scan)) return key->displayName.c_str();
    }
    return nullptr;
}
