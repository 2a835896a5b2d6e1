#pragma once
// The multiplayer address book file "config\addrbook.ini" of the game folder:
// despite its name a keyed chunk archive (format version 1) whose chunk 1
// holds the remembered servers with each server link's saved state and the
// client's 32-bit identity.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "net/peer_link.h"

namespace address_book {

inline constexpr const char* kFile = "config\\addrbook.ini";

// The file's path under the game folder.
std::filesystem::path FilePath(const std::filesystem::path& gameFolder);
// The archive image of a book, and a book read from one (false when chunk 1
// is missing; the book is then left as it was).
std::vector<uint8_t> Write(const CAddressBook& book);
bool Read(const uint8_t* data, size_t size, CAddressBook& book);
// The file: false when it does not open (reading) or cannot be made (writing).
bool ReadFile(const std::filesystem::path& path, CAddressBook& book);
bool WriteFile(const std::filesystem::path& path, const CAddressBook& book);

} // namespace address_book
