#pragma once
// The readable source of a model's animation database (".adb") and its
// compiler into the binary image the game reads:
//
//   # comment
//   factors 1 1 1          the three factors of the speed law
//   entry walk             a new entry (its index is its place)
//     key 0x80000000       condition mask and action id
//     flags 0
//     chance 100           percent
//     frames 16
//     stride 0.5
//     arrows 0 0           arrow show and hide times
//     steps 1 9            up to four step times plus one
//     hit 0
//     sound 0 12 0 0 0     sound time, then up to four sound numbers
//   include NAME           the lines of the file NAME beside the source, as
//                          if they stood here (entries that several models'
//                          databases share); an included file includes nothing
//
// Names are at most 15 characters; numbers are decimal or 0x hexadecimal.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads the text of an included file by the name the source gives; false
// when there is none.
using AnimationIncludeReader = std::function<bool(const std::string& name, std::string& text)>;

// Compiles the text; false with a message naming the line when it is wrong
// (in an included file: "line N: NAME: line M: reason"). Without a reader an
// include is a fault.
bool CompileAnimationDatabase(const std::string& text, std::vector<uint8_t>& image, std::string& error,
                              const AnimationIncludeReader& include = {});
