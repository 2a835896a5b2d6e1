/*
 * Turns the key data of a key message into an English key name by searching a fixed table for its
 * 9-bit scan code.
 */
#include "platform/window_messages.h"

namespace platform {

namespace {

// One table row. The extended bit is part of the scan code, which keeps twin keys apart: 29 (0x1D)
// is "Ctrl" and 0x11D is "Right Ctrl".
struct KeyName {
    uint16_t scan;  // 9-bit: plus 0x100 for extended keys
    const char* name;
};

// English names of the keys of a 102-key keyboard by set-1 scan code.
constexpr KeyName kKeyNames[] = {
    {1, "Esc"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"},
    {11, "0"}, {12, "-"}, {13, "="}, {14, "Backspace"}, {15, "Tab"}, {16, "Q"}, {17, "W"}, {18, "E"},
    {19, "R"}, {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"}, {26, "["}, {27, "]"},
    {28, "Enter"}, {29, "Ctrl"}, {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"}, {35, "H"},
    {36, "J"}, {37, "K"}, {38, "L"}, {39, ";"}, {40, "'"}, {41, "`"}, {42, "Shift"}, {43, "\\"},
    {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, ","}, {52, "."},
    {53, "/"}, {54, "Right Shift"}, {55, "Num *"}, {56, "Alt"}, {57, "Space"}, {58, "Caps Lock"},
    {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"}, {65, "F7"}, {66, "F8"},
    {67, "F9"}, {68, "F10"}, {69, "Pause"}, {70, "Scroll Lock"}, {71, "Num 7"}, {72, "Num 8"},
    {73, "Num 9"}, {74, "Num -"}, {75, "Num 4"}, {76, "Num 5"}, {77, "Num 6"}, {78, "Num +"},
    {79, "Num 1"}, {80, "Num 2"}, {81, "Num 3"}, {82, "Num 0"}, {83, "Num Del"}, {84, "Sys Req"},
    {86, "\\"}, {87, "F11"}, {88, "F12"},
    {0x11C, "Num Enter"}, {0x11D, "Right Ctrl"}, {0x135, "Num /"}, {0x137, "Prnt Scrn"},
    {0x138, "Right Alt"}, {0x145, "Num Lock"}, {0x146, "Break"}, {0x147, "Home"}, {0x148, "Up"},
    {0x149, "Page Up"}, {0x14B, "Left"}, {0x14D, "Right"}, {0x14F, "End"}, {0x150, "Down"},
    {0x151, "Page Down"}, {0x152, "Insert"}, {0x153, "Delete"}, {0x15B, "Left Windows"},
    {0x15C, "Right Windows"}, {0x15D, "Application"},
};

} // namespace

const char* GetKeyNameText(int64_t keyData) {
    // Key data 0x011D0001 gives 0x11D, "Right Ctrl". The repeat count is shifted out and the Alt,
    // previous and released bits are masked off, so they don't affect the name.
    const uint32_t scan = KeyDataScanCode(keyData);
    for (const KeyName& k : kKeyNames) {
        // The names are string literals, so the pointer stays valid for the whole run and must not
        // be freed.
        if (k.scan == scan) return k.name;
    }
    // An unlisted code such as 85 gives an empty string, never null, so callers can use the result
    // unchecked.
    return "";
}

} // namespace platform
