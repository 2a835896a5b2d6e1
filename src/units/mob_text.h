#pragma once
// The readable source form of zone object files (docs/zone-objects.md): one
// line per section, entry and field, which the project's tool turns into a
// ".mob" file and prints back from one. Building what a print gives makes
// the same file byte for byte.
#include <filesystem>
#include <string>
#include <string_view>

struct CMobFile;

// Reads the source form into `out`. Script files named in it are read from
// `folder`. False with "line N: reason" in `error` on a fault.
bool ParseMobText(std::string_view text, const std::filesystem::path& folder, CMobFile& out, std::string& error);
// The source form of a file's content; only what differs from the defaults
// is written.
std::string FormatMobText(const CMobFile& file);
