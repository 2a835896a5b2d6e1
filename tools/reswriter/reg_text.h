#pragma once
// The readable source form of binary configuration registries (".reg"), from
// which `dmreg build` writes them:
//
//   # a comment; blank lines are ignored
//   [Section name]
//   Key name = float 10.5
//   Other key = int -3
//   Title = string "text with \"quotes\" and \x7F escapes"
//   Curve = float[] 25 30 50
//   Levels = int[] 1 2 3
//   Names = string[] "one" "two"
//
// A section header names the section of the lines below it; a section with no
// entries is kept. The key is everything before the first "=", trimmed (keys
// may hold blanks); after it come the type word and the values. Whole numbers
// are decimal or 0x hexadecimal and fit 32 bits; texts are quoted with the
// escapes of the database sources. A key may appear once per section (names
// compared ignoring case, as the game looks them up).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reswriter/reg_writer.h"
#include "reswriter/res_writer.h"

namespace reswriter {

// Adds every section and entry of `text` to `out`. False with "line N:
// reason" in `error` at the first fault; `out` then holds what came before.
bool ParseRegistryText(std::string_view text, RegistryBuilder& out, std::string& error);

// The registry image of the source file at `path`. False with the fault,
// prefixed by the path where it lies in the file, in `error`.
bool CompileRegistryFile(const std::string& path, std::vector<uint8_t>& image, std::string& error);

// Adds to `entries` one registry "NAME.reg" for every source "NAME.reg.txt"
// of `folder`. False with the first fault in `error`.
bool CompileRegistryFolder(const std::string& folder, std::vector<ArchiveEntry>& entries, std::string& error);

} // namespace reswriter
