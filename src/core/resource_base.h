#pragma once
// The directory of a resource archive (".res"): a 16-byte header (magic, entry
// count N, directory offset, names-block size), N directory entries of 22 bytes
// chained by name hash, and a block of unterminated names. The directory is a
// coalesced hash table of exactly N slots: a lookup starts at the entry whose
// index is the name's hash modulo N and follows the chain. Names may hold
// folder parts separated by backslashes and are compared whole, ignoring case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kResourceMagic = 0x019CE23C;
constexpr size_t kResourceHeaderSize = 16;
constexpr size_t kResourceDirEntrySize = 22;

// Sum of the name's bytes (0..255), A..Z lower-cased, as an unsigned 32-bit
// sum; the home slot is this modulo the entry count.
uint32_t ResourceNameHash(std::string_view name);

struct CResourceHeader {
    uint32_t magic = 0;
    int32_t count = 0;
    int32_t dirOffset = 0;
    int32_t namesSize = 0;
};

// One directory entry as stored (the reserved field is not kept).
struct CResourceDirEntry {
    int32_t next = -1;
    int32_t size = 0;
    int32_t offset = 0;
    uint16_t nameLength = 0;
    int32_t nameOffset = 0;
};

// A fixed name for an accelerator slot (see CreateAccelTable).
struct CResourceAccelName {
    const char* name;
    int32_t slot;
};

class CResourceBase {
public:
    CResourceBase() = default;
    virtual ~CResourceBase();
    CResourceBase(const CResourceBase&) = delete;
    CResourceBase& operator=(const CResourceBase&) = delete;

    // Directory index of the name, or -1 (also when the archive is empty or closed).
    int32_t FindIndex(const char* name) const;

    // Replaces the accelerator table by one of (largest slot + 1) entries, each
    // the directory index of the name given for that slot or -1. A null array
    // leaves no table and succeeds.
    bool CreateAccelTable(const CResourceAccelName* names, int32_t count);
    // Directory index of an accelerator slot, or -1.
    int32_t GetAccelIndex(int32_t slot) const;
    int32_t GetAccelTableLength() const { return static_cast<int32_t>(m_accel.size()); }

    // Empties the list and fills it, in directory order, with every name that
    // matches the pattern (every name when the pattern is null). See the
    // matching rules in the source.
    void FindEntries(std::vector<std::string>& out, const char* pattern) const;

    const CResourceHeader& GetHeader() const { return m_header; }
    int32_t GetEntryCount() const { return static_cast<int32_t>(m_dir.size()); }
    const CResourceDirEntry& GetDirEntry(int32_t index) const { return m_dir[static_cast<size_t>(index)]; }
    std::string_view GetEntryName(int32_t index) const;

    // Parsing failures, for the readers' reports.
    enum class DirectoryError { kNone, kWrongMagic, kShort, kMalformed };

protected:
    // Takes the header from 16 bytes; kWrongMagic or kMalformed (negative
    // count, offset or size) on failure.
    DirectoryError ParseHeader(const uint8_t* bytes);
    // Bytes the directory and names need after the directory offset.
    uint64_t DirectoryBytes() const;
    // Decodes the directory and names (DirectoryBytes() at `bytes`) and checks
    // every chain link, name range and data range against an archive of
    // archiveSize bytes.
    DirectoryError ParseDirectory(const uint8_t* bytes, uint64_t archiveSize);
    void ClearDirectory();

    CResourceHeader m_header;
    std::vector<CResourceDirEntry> m_dir;
    std::string m_names;
    std::vector<int32_t> m_accel;
};

// The native path of a game file name ("res\speech.res"): backslashes become
// slashes, and a relative name that does not exist as written is looked up
// without regard to case below the current folder.
std::string ResolveGameFilePath(const char* name);
