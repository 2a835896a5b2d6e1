#pragma once
// Resource archives (".res") built exactly as the game's readers expect them,
// and a reader that checks every field of an archive before trusting it.
//
// Layout written: the 16-byte header, the entry data one after another, the
// directory (22 bytes an entry) and the names block.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reswriter {

constexpr uint32_t kArchiveMagic = 0x019CE23C;

struct ArchiveEntry {
    std::string name;  // backslashes between folder parts
    std::vector<uint8_t> data;
};

// Sum of the name's bytes, A..Z lower-cased, as an unsigned 32-bit sum.
uint32_t ArchiveNameHash(std::string_view name);

// Builds the archive image; false (with a reason) for names that repeat
// ignoring case, names longer than 65535 bytes, or an archive beyond 2 GiB.
bool BuildArchive(const std::vector<ArchiveEntry>& entries, std::vector<uint8_t>& image, std::string* error = nullptr);
bool WriteArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries,
                  std::string* error = nullptr);

// One directory entry as read by ReadArchive.
struct ArchiveListing {
    std::string name;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t next = -1;  // next directory index on its hash chain
};

// Reads and checks an archive image: magic, counts, every offset and size,
// every chain link, and that each name is reachable from its home slot.
// Entries come in directory order.
bool ReadArchive(const std::vector<uint8_t>& image, std::vector<ArchiveListing>& entries, std::string& error);

// Index in `entries` of the name (compared ignoring case) by the archive's own
// hash chains, or -1. `entries` must come from ReadArchive.
int64_t FindArchiveEntry(const std::vector<ArchiveListing>& entries, std::string_view name);

} // namespace reswriter
