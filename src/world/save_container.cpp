/*
 * Packs a memory stream into a versioned container, unpacks it again, and manages the folders and
 * files that hold such containers. The version alone decides which fields follow the header, so
 * the reader and the writer test the same three limits and have to change together. The reader
 * decodes into a local buffer and fills the target last; the writer expands its own compressed
 * output before it writes a byte. Save and zone names pass one common check before they become
 * paths, and the copying of zone saves builds its paths that way.
 */
#include "world/save_container.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "core/buffer_coder.h"
#include "core/byte_stream.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "world/zone_list.h"

namespace fs = std::filesystem;

namespace {

// Versions that carry a checksum, and versions that carry the flag byte.
constexpr int32_t kLastPlainVersion = 100;
// Version 105 has neither checksum nor flag, 110 has the checksum only, and 116 has both.
constexpr int32_t kLastUncheckedVersion = 107;
constexpr int32_t kLastUnflaggedVersion = 113;

// An empty result means that the coder failed. For size 0 the stream gets the address of a local
// byte, because an empty vector's data() may be null, while the length stays 0.
std::vector<uint8_t> CompressBytes(const uint8_t* data, size_t size) {
    uint8_t empty = 0;
    CFixedByteStream input(size > 0 ? const_cast<uint8_t*>(data) : &empty, size);
    CMemoryByteStream output;
    auto coder = std::make_unique<CBufferCoder>();
    coder->Reset();
    if (!coder->Compress(input, output)) return {};
    output.UpdateSize();
    return std::vector<uint8_t>(output.Begin(), output.DataEnd());
}

// Expands one compressed payload with a fresh coder; false when it is malformed
// or claims more than maxSize bytes.
bool ExpandBytes(const uint8_t* data, size_t size, uint32_t maxSize, std::vector<uint8_t>& out) {
    uint8_t empty = 0;
    CFixedByteStream input(size > 0 ? const_cast<uint8_t*>(data) : &empty, size);
    CMemoryByteStream output;
    auto coder = std::make_unique<CBufferCoder>();
    coder->Reset();
    if (!coder->Decompress(input, output, maxSize)) return false;
    output.UpdateSize();
    // Reached only after a successful expansion, so a refused payload leaves out as it was.
    out.assign(output.Begin(), output.DataEnd());
    return true;
}

std::vector<uint8_t> ReadRest(CStream& source) {
    std::vector<uint8_t> bytes(static_cast<size_t>(source.GetRemaining()));
    if (!bytes.empty()) {
        const int32_t got = source.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        // A short read shrinks the buffer to the bytes that arrived and a negative count empties
        // it; the caller gets no separate error.
        bytes.resize(static_cast<size_t>(std::max(got, 0)));
    }
    return bytes;
}

// Tests the bare name, before a suffix is added. Both separators and the colon are refused on
// every platform, even where the file system takes them as ordinary characters; the platform check
// decides last.
bool IsSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    }
    return platform::IsConfinedPath(name);
}

}  // namespace

uint32_t SaveChecksum(const uint8_t* data, size_t size) {
    uint32_t h = 0;
    // Up to three trailing bytes stay out of the sum: with 10 bytes the loop takes offsets 0 and 4
    // and skips bytes 8 and 9. Fewer than 4 bytes give 0.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t w = static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8) |
                           (static_cast<uint32_t>(data[i + 2]) << 16) | (static_cast<uint32_t>(data[i + 3]) << 24);
        h ^= w;
        // The multiplier comes from h after the xor and is always odd, so a nonzero h never
        // collapses to 0. A first word of 4 gives 4 * 7 = 28.
        h *= (h & 0xFCu) | 3u;
    }
    return h;
}

bool ReadSaveContainer(CMemoryStream& target, int32_t signature, int32_t highestVersion, int32_t lowestVersion,
                       CStream& source) {
    // Signature and version take four bytes each, so a shorter source cannot hold a header.
    if (source.GetRemaining() < 8) return false;
    if (!source.ReadHeader(signature, highestVersion, lowestVersion)) return false;
    const int32_t version = source.GetVersion();

    std::vector<uint8_t> plain;
    if (version <= kLastPlainVersion) {
        plain = ReadRest(source);
    } else {
        uint32_t stored = 0;
        // Versions 101 to 113 store no flag, and this default sends them through the expanding
        // branch.
        uint8_t flag = 1;
        if (version > kLastUncheckedVersion) {
            if (source.GetRemaining() < 4) return false;
            stored = source.ReadUInt32();
        }
        if (version > kLastUnflaggedVersion) {
            if (source.GetRemaining() < 1) return false;
            flag = source.ReadUInt8();
        }
        std::vector<uint8_t> rest = ReadRest(source);
        if (flag == 1) {
            if (!ExpandBytes(rest.data(), rest.size(), kSaveMaxPayloadSize, plain)) return false;
            // The checksum covers the expanded bytes, so it can be tested only now. Versions 101
            // to 107 stored none, and their 0 must not be compared.
            if (version > kLastUncheckedVersion && SaveChecksum(plain.data(), plain.size()) != stored) return false;
        } else if (flag == 0) {
            // A plain payload is taken as it is, checksum or not.
            plain = std::move(rest);
        } else {
            return false;
        }
    }
    if (plain.size() > static_cast<size_t>(INT32_MAX)) return false;

    // Each failure returns above this point, which keeps the target unchanged; the source may
    // already have been read on.
    target.Clear();
    target.Assign(plain.data(), static_cast<int32_t>(plain.size()));
    target.SetVersion(version);
    return true;
}

bool WriteSaveContainer(CStream& target, int32_t signature, int32_t version, CMemoryStream& payload) {
    payload.FlushBits();
    // Pointer and size are taken after the flush, so that both describe the flushed content.
    const uint8_t* data = payload.GetData();
    const size_t size = static_cast<size_t>(std::max(payload.GetSize(), 0));

    if (version <= kLastPlainVersion) {
        target.WriteHeader(signature, version);
        if (size > 0) target.Write(data, static_cast<int32_t>(size));
        return true;
    }

    // Keep the compressed form only when it provably expands back to the payload.
    std::vector<uint8_t> packed = CompressBytes(data, size);
    bool verified = false;
    // ReadSaveContainer expands with the same limit, so a payload above 64 MiB must not be marked
    // as compressed; from version 114 on it goes out plain instead.
    if (!packed.empty() && packed.size() <= static_cast<size_t>(INT32_MAX) &&
        size <= static_cast<size_t>(kSaveMaxPayloadSize)) {
        std::vector<uint8_t> check;
        verified = ExpandBytes(packed.data(), packed.size(), kSaveMaxPayloadSize, check) && check.size() == size &&
                   (size == 0 || std::memcmp(check.data(), data, size) == 0);
    }
    // Versions without the flag byte have no plain form.
    if (version <= kLastUnflaggedVersion && !verified) return false;

    // Nothing has been written before this line on the compressed path, so a refusal above leaves
    // the target as it was.
    target.WriteHeader(signature, version);
    // The checksum is stored for the plain form too, although the reader compares it only after
    // expanding.
    if (version > kLastUncheckedVersion) target.WriteUInt32(size > 0 ? SaveChecksum(data, size) : 0);
    if (version > kLastUnflaggedVersion) target.WriteUInt8(verified ? 1 : 0);
    if (verified) {
        target.Write(packed.data(), static_cast<int32_t>(packed.size()));
    } else if (size > 0) {
        target.Write(data, static_cast<int32_t>(size));
    }
    return true;
}

int32_t GetCurrentSavesSize(const fs::path& folder) {
    // Files of 500 and 1500 bytes give 1002000. An iteration error ends the loop and the sum so
    // far is returned.
    int64_t total = 1000000;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (!it->is_regular_file(sizeError)) continue;
        const uintmax_t bytes = it->file_size(sizeError);
        // With each file capped and the loop left at INT32_MAX, the 64-bit total cannot overflow.
        // A file whose size cannot be read adds nothing.
        if (!sizeError) total += static_cast<int64_t>(std::min<uintmax_t>(bytes, INT32_MAX));
        if (total >= INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(total);
}

bool ClearSaveFolder(const fs::path& folder) {
    if (!platform::CreateFolder(folder)) return false;
    std::error_code ec;
    // Paths are collected first and removed afterwards, because it is unspecified whether a
    // running directory iterator notices removed entries.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // The link test also catches links to folders; fs::remove deletes the link itself and not
        // what it points to.
        if (it->is_regular_file(typeError) || it->is_symlink(typeError)) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        std::error_code removeError;
        fs::remove(file, removeError);
    }
    return true;
}

std::optional<fs::path> MakeSaveFolderPath(const fs::path& savesFolder, std::string_view saveName) {
    // The check has to precede the join, since joining an absolute path would replace savesFolder
    // altogether.
    if (!IsSafeName(saveName)) return std::nullopt;
    return savesFolder / fs::path(std::string(saveName));
}

std::optional<fs::path> MakeZoneSavePath(const fs::path& folder, std::string_view zoneName) {
    if (!IsSafeName(zoneName)) return std::nullopt;
    return folder / fs::path(std::string(zoneName) + ".sav");
}

void KeepZoneSaves(const CZoneList& zones, std::string_view partyZone, IZoneSaveMarks& marks,
                   const fs::path& fromFolder, const fs::path& toFolder) {
    const SZoneRecord* current = zones.FindZone(partyZone);
    // With an unknown party zone the region is empty, so apart from kAlwaysKeptZone only marked
    // zones with an empty region pass the test below.
    const std::string region = current != nullptr ? current->region : std::string();
    for (int32_t i = 0; i < zones.GetZoneCount(); ++i) {
        const SZoneRecord* zone = zones.GetZone(i);
        if (zone == nullptr) continue;
        const std::string mark = "zs." + zone->name;
        // The exemption for kAlwaysKeptZone covers the region only; without its mark it is skipped
        // like the others.
        if (marks.GetVariable(mark) == 0.0f || (zone->name != kAlwaysKeptZone && zone->region != region)) {
            marks.RemoveVariable(mark);
            continue;
        }
        const auto from = MakeZoneSavePath(fromFolder, zone->name);
        const auto to = MakeZoneSavePath(toFolder, zone->name);
        std::vector<uint8_t> bytes;
        if (!from || !to || !platform::ReadWholeFile(*from, bytes) ||
            !platform::WriteWholeFile(*to, bytes.data(), bytes.size())) {
            // Dropping the mark on failure keeps a mark from pointing at a save that did not reach
            // toFolder.
            marks.RemoveVariable(mark);
        }
    }
}

bool ZoneKindHasMission(int32_t kind) { return kind == kZoneGame || kind == kZoneBrief; }
