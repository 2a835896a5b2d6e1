/*
 * Packs named blobs into one archive image and reads such an image back into a checked listing.
 * Building checks names and total size first, then places the directory records by name hash and
 * copies data and names into a buffer of the final size. Reading validates the header, then each
 * record, and finally looks up each name through FindArchiveEntry, the same chain walk that
 * callers use. Both directions depend on the same hash, slot order and 22-byte record layout, so
 * these must change together.
 */
#include "reswriter/res_writer.h"

#include <limits>
#include <set>

#include "platform/file.h"
#include "reswriter/coalesced_table.h"

namespace reswriter {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

} // namespace

uint32_t ArchiveNameHash(std::string_view name) {
    uint32_t sum = 0;
    // Bytes count as unsigned here: 0xE9 adds 233, where the registry's hash subtracts 23. The two
    // functions are not interchangeable for names beyond ASCII.
    for (char c : name) sum += static_cast<unsigned char>(Lower(c));
    return sum;
}

bool BuildArchive(const std::vector<ArchiveEntry>& entries, std::vector<uint8_t>& image, std::string* error) {
    std::set<std::string> seen;
    // The sums are 64-bit so that the size check below sees the true total. Once it passes, the
    // offsets, sizes and count fit signed 32-bit fields. One entry "a.txt" with 10 data bytes puts
    // the directory at 26 and the names at 48, and the image is 53 bytes long.
    uint64_t total = 16;
    uint64_t namesSize = 0;
    for (const ArchiveEntry& e : entries) {
        if (!seen.insert(LowerCopy(e.name)).second) return Fail(error, "duplicate entry name \"" + e.name + "\"");
        if (e.name.size() > 0xFFFF) return Fail(error, "entry name longer than 65535 bytes");
        total += e.data.size();
        namesSize += e.name.size();
    }
    size_t n = entries.size();
    uint64_t dirOffset = total;
    total += 22 * uint64_t(n) + namesSize;
    if (total > uint64_t(std::numeric_limits<int32_t>::max())) return Fail(error, "archive larger than 2 GiB");

    std::vector<uint32_t> homes(n);
    for (size_t i = 0; i < n; ++i) homes[i] = ArchiveNameHash(entries[i].name) % static_cast<uint32_t>(n);
    CoalescedTable table = PlaceCoalesced(homes);

    // The caller's buffer is first touched here, after the last check, so a refused archive leaves
    // it as it was.
    image.assign(static_cast<size_t>(total), 0);
    Put32(image, 0, kArchiveMagic);
    Put32(image, 4, static_cast<uint32_t>(n));
    Put32(image, 8, static_cast<uint32_t>(dirOffset));
    Put32(image, 12, static_cast<uint32_t>(namesSize));
    size_t dataAt = 16;
    size_t namesAt = static_cast<size_t>(dirOffset) + 22 * n;
    uint32_t nameOffset = 0;
    for (size_t i = 0; i < n; ++i) {
        const ArchiveEntry& e = entries[i];
        size_t slot = table.slotOfItem[i];
        // Data and names are laid down in input order, but the record goes to the slot assigned by
        // the hash table, so directory order can differ from input order.
        size_t rec = static_cast<size_t>(dirOffset) + 22 * slot;
        if (!e.data.empty()) std::copy(e.data.begin(), e.data.end(), image.begin() + static_cast<long>(dataAt));
        // The index is a slot, not an input position; -1, the end of a chain, is stored as
        // 0xFFFFFFFF.
        Put32(image, rec, static_cast<uint32_t>(static_cast<int32_t>(table.next[slot])));
        Put32(image, rec + 4, static_cast<uint32_t>(e.data.size()));
        Put32(image, rec + 8, static_cast<uint32_t>(dataAt));
        Put32(image, rec + 12, 0);
        image[rec + 16] = uint8_t(e.name.size());
        image[rec + 17] = uint8_t(e.name.size() >> 8);
        Put32(image, rec + 18, nameOffset);
        std::copy(e.name.begin(), e.name.end(), image.begin() + static_cast<long>(namesAt + nameOffset));
        nameOffset += static_cast<uint32_t>(e.name.size());
        dataAt += e.data.size();
    }
    return true;
}

bool WriteArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries, std::string* error) {
    std::vector<uint8_t> image;
    if (!BuildArchive(entries, image, error)) return false;
    if (!platform::WriteWholeFile(file, image.data(), image.size()))
        return Fail(error, "cannot write \"" + file.string() + "\"");
    return true;
}

bool ReadArchive(const std::vector<uint8_t>& image, std::vector<ArchiveListing>& entries, std::string& error) {
    entries.clear();
    // The text is taken by value, so a message built from an entry's name survives the clearing of
    // the list. A failed read thus leaves no half-checked entries behind.
    auto fail = [&](std::string text) {
        entries.clear();
        error = std::move(text);
        return false;
    };
    if (image.size() < 16) return fail("file shorter than the 16-byte header");
    if (Get32(image.data()) != kArchiveMagic) return fail("wrong magic (not a resource archive)");
    auto count = static_cast<int32_t>(Get32(image.data() + 4));
    auto dirOffset = static_cast<int32_t>(Get32(image.data() + 8));
    auto namesSize = static_cast<int32_t>(Get32(image.data() + 12));
    if (count < 0 || dirOffset < 0 || namesSize < 0) return fail("negative count, directory offset or names size");
    uint64_t dirEnd = uint64_t(dirOffset) + 22 * uint64_t(count);
    // This must pass before the pointers below are formed and the list is sized, because it ties
    // the count to the real length of the file. The 64-bit sum cannot wrap, as each of its three
    // inputs is below 2^31.
    if (dirEnd + uint64_t(namesSize) > image.size()) return fail("directory or names block beyond the end of the file");
    const uint8_t* dir = image.data() + dirOffset;
    const char* names = reinterpret_cast<const char*>(image.data() + dirEnd);
    entries.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = dir + 22 * size_t(i);
        ArchiveListing& e = entries[static_cast<size_t>(i)];
        e.next = static_cast<int32_t>(Get32(p));
        e.size = static_cast<int32_t>(Get32(p + 4));
        e.offset = static_cast<int32_t>(Get32(p + 8));
        uint16_t nameLength = static_cast<uint16_t>(p[16] | p[17] << 8);
        auto nameOffset = static_cast<int32_t>(Get32(p + 18));
        std::string where = "entry " + std::to_string(i);
        if (e.next < -1 || e.next >= count) return fail(where + ": chain link out of range");
        if (e.size < 0 || e.offset < 0 || uint64_t(e.offset) + uint64_t(e.size) > image.size())
            return fail(where + ": data beyond the end of the file");
        if (nameOffset < 0 || uint64_t(nameOffset) + nameLength > uint64_t(namesSize))
            return fail(where + ": name beyond the names block");
        e.name.assign(names + nameOffset, nameLength);
    }
    // A second pass is needed because a lookup follows links to later records, whose names must
    // already be loaded.
    for (int32_t i = 0; i < count; ++i) {
        if (FindArchiveEntry(entries, entries[static_cast<size_t>(i)].name) < 0)
            return fail("entry \"" + entries[static_cast<size_t>(i)].name + "\" is not reachable from its hash slot");
    }
    return true;
}

int64_t FindArchiveEntry(const std::vector<ArchiveListing>& entries, std::string_view name) {
    if (entries.empty()) return -1;
    std::string wanted = LowerCopy(name);
    auto n = static_cast<uint32_t>(entries.size());
    int64_t i = ArchiveNameHash(name) % n;
    // A chain visits at most n entries, so the step limit ends the walk even when the links form a
    // loop. A link of -1 ends it earlier.
    for (uint32_t steps = 0; i >= 0 && i < int64_t(n) && steps < n; ++steps) {
        const ArchiveListing& e = entries[static_cast<size_t>(i)];
        // Names with different hashes can share a chain, so the whole name decides. Comparing
        // lengths first saves a lower-case copy for most mismatches.
        if (e.name.size() == name.size() && LowerCopy(e.name) == wanted) return i;
        i = e.next;
    }
    return -1;
}

} // namespace reswriter
