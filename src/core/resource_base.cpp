/*
 * Reads the header and directory of a resource archive and finds entries by name, by slot or by
 * wildcard pattern. ParseHeader must succeed first, since DirectoryBytes and ParseDirectory work
 * from the counts it stores; ParseDirectory then checks each entry's ranges, and the lookups rely
 * on those checks. An accelerator table holds indices into the current directory, so it has to be
 * built after parsing.
 */
#include "core/resource_base.h"

#include <filesystem>

#include "core/errors.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Assembles little-endian bytes one at a time, so the pointer needs no alignment; the name offset
// sits at byte 18 of an entry, for example.
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A path cut the way the C library's path splitter cuts it: drive ("X:"),
// folder (with its trailing separator), file name, extension (with its dot).
struct PathParts {
    // These are views into the string that was split, which must outlive them.
    std::string_view drive, folder, name, ext;
};

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    // The folder is cut off before the dot is searched for, so a dot in a folder name is not taken
    // for an extension. "C:\data\a.b.txt" splits into "C:", "\data\", "a.b" and ".txt".
    size_t sep = path.find_last_of("\\/");
    if (sep != std::string_view::npos) {
        parts.folder = path.substr(0, sep + 1);
        path.remove_prefix(sep + 1);
    }
    size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        parts.ext = path.substr(dot);
        path = path.substr(0, dot);
    }
    parts.name = path;
    return parts;
}

// "?" matches one character, "*" the whole rest; when either side ends, the
// rest of the pattern must be wildcards only and the entry's part used up.
bool MatchPart(std::string_view pattern, std::string_view entry) {
    size_t i = 0;
    for (; i < pattern.size() && i < entry.size(); ++i) {
        char p = pattern[i];
        if (p == '*') return true;
        if (p == '?') continue;
        if (Lower(p) != Lower(entry[i])) return false;
    }
    if (i < entry.size()) return false;
    for (; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != '*') return false;
    return true;
}

bool MatchPattern(const PathParts& pattern, std::string_view entry) {
    PathParts e = SplitPath(entry);
    if (!pattern.drive.empty() && !MatchPart(pattern.drive, e.drive)) return false;
    if (!pattern.folder.empty() && !MatchPart(pattern.folder, e.folder)) return false;
    // Drive, folder and extension match anything when the pattern leaves them out, but a missing
    // name matches only an entry without one. So "*.txt" finds text entries in every folder, while
    // ".txt" finds only those with an empty name.
    if (pattern.name.empty() ? !e.name.empty() : !MatchPart(pattern.name, e.name)) return false;
    if (!pattern.ext.empty() && !MatchPart(pattern.ext, e.ext)) return false;
    return true;
}

} // namespace

uint32_t ResourceNameHash(std::string_view name) {
    uint32_t sum = 0;
    // Lower-casing here must agree with SameName, or names differing only in case would start in
    // different chains. The sum ignores order: "ab" and "BA" both give 195.
    for (char c : name) sum += static_cast<unsigned char>(Lower(c));
    return sum;
}

CResourceBase::~CResourceBase() = default;

// The index must be a valid one. The view points into m_names and is lost when the directory is
// parsed again or cleared.
std::string_view CResourceBase::GetEntryName(int32_t index) const {
    const CResourceDirEntry& e = m_dir[static_cast<size_t>(index)];
    return std::string_view(m_names).substr(static_cast<size_t>(e.nameOffset), e.nameLength);
}

int32_t CResourceBase::FindIndex(const char* name) const {
    // The empty check also keeps the modulo below from dividing by zero.
    if (!name || m_dir.empty()) return -1;
    std::string_view n(name);
    auto count = static_cast<uint32_t>(m_dir.size());
    // The hash picks a directory entry directly, and the next links lead on from there. A sum of
    // 195 in a directory of 100 entries starts at entry 95.
    int32_t i = static_cast<int32_t>(ResourceNameHash(n) % count);
    // A chain never holds more than every entry once; the directory check
    // already refused links outside the table.
    for (uint32_t steps = 0; i >= 0 && steps < count; ++steps) {
        const CResourceDirEntry& e = m_dir[static_cast<size_t>(i)];
        if (e.nameLength == n.size() && SameName(GetEntryName(i), n)) return i;
        i = e.next;
    }
    return -1;
}

bool CResourceBase::CreateAccelTable(const CResourceAccelName* names, int32_t count) {
    // The old table goes first, so a failed call leaves no table and GetAccelIndex answers -1 for
    // every slot.
    m_accel.clear();
    if (!names || count <= 0) return true;
    int32_t largest = -1;
    for (int32_t i = 0; i < count; ++i)
        if (names[i].slot > largest) largest = names[i].slot;
    if (largest > GetEntryCount()) {
        TraceWarning("CResourceBase::CreateAccelTable().\nIndex out of range.\n");
        return false;
    }
    if (largest < 0) return true;
    // Slots nobody names stay -1: using only slots 0 and 4 makes a table of five with three such
    // gaps. A name that is not found also stores -1, and when a slot is listed twice the later
    // name wins.
    m_accel.assign(static_cast<size_t>(largest) + 1, -1);
    for (int32_t i = 0; i < count; ++i)
        if (names[i].slot >= 0) m_accel[static_cast<size_t>(names[i].slot)] = FindIndex(names[i].name);
    return true;
}

int32_t CResourceBase::GetAccelIndex(int32_t slot) const {
    if (slot < 0 || static_cast<size_t>(slot) >= m_accel.size()) return -1;
    return m_accel[static_cast<size_t>(slot)];
}

void CResourceBase::FindEntries(std::vector<std::string>& out, const char* pattern) const {
    out.clear();
    PathParts parts;
    if (pattern) parts = SplitPath(pattern);
    for (int32_t i = 0; i < GetEntryCount(); ++i) {
        std::string_view name = GetEntryName(i);
        // A null pattern lists every entry. The names are copied, so the list stays usable after
        // the directory is cleared.
        if (!pattern || MatchPattern(parts, name)) out.emplace_back(name);
    }
}

// Needs 16 readable bytes. The fields are stored even when an error is returned, so the result
// must be checked before they are used.
CResourceBase::DirectoryError CResourceBase::ParseHeader(const uint8_t* bytes) {
    m_header.magic = static_cast<uint32_t>(ReadI32(bytes));
    m_header.count = ReadI32(bytes + 4);
    m_header.dirOffset = ReadI32(bytes + 8);
    m_header.namesSize = ReadI32(bytes + 12);
    if (m_header.magic != kResourceMagic) return DirectoryError::kWrongMagic;
    // Refusing negative values here is what lets later code cast these fields to unsigned without
    // changing them.
    if (m_header.count < 0 || m_header.dirOffset < 0 || m_header.namesSize < 0) return DirectoryError::kMalformed;
    return DirectoryError::kNone;
}

uint64_t CResourceBase::DirectoryBytes() const {
    // The sum is formed in 64 bits, so a huge count cannot wrap round to a small size.
    return uint64_t(uint32_t(m_header.count)) * kResourceDirEntrySize + uint32_t(m_header.namesSize);
}

// The bytes start at the directory itself, not at the archive's beginning, and must cover
// DirectoryBytes().
CResourceBase::DirectoryError CResourceBase::ParseDirectory(const uint8_t* bytes, uint64_t archiveSize) {
    m_dir.clear();
    m_names.clear();
    auto count = static_cast<size_t>(m_header.count);
    // Comes before the resize so that a count larger than the archive could hold never leads to an
    // allocation.
    if (uint64_t(uint32_t(m_header.dirOffset)) + DirectoryBytes() > archiveSize) return DirectoryError::kShort;
    m_dir.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + i * kResourceDirEntrySize;
        CResourceDirEntry& e = m_dir[i];
        e.next = ReadI32(p);
        e.size = ReadI32(p + 4);
        e.offset = ReadI32(p + 8);
        e.nameLength = ReadU16(p + 16);
        e.nameOffset = ReadI32(p + 18);
        // A next of -1 ends a chain. Offset and length are added in 64 bits so the sum cannot
        // wrap: with 100 bytes of names, offset 96 and length 4 pass, but length 5 does not.
        bool ok = e.next >= -1 && e.next < m_header.count && e.size >= 0 && e.offset >= 0 &&
                  uint64_t(uint32_t(e.offset)) + uint32_t(e.size) <= archiveSize && e.nameOffset >= 0 &&
                  uint64_t(uint32_t(e.nameOffset)) + e.nameLength <= uint32_t(m_header.namesSize);
        if (!ok) {
            // One bad entry rejects the whole directory, so lookups never see a partly filled
            // table.
            m_dir.clear();
            return DirectoryError::kMalformed;
        }
    }
    m_names.assign(reinterpret_cast<const char*>(bytes + count * kResourceDirEntrySize),
                   static_cast<size_t>(m_header.namesSize));
    return DirectoryError::kNone;
}

void CResourceBase::ClearDirectory() {
    m_header = {};
    m_dir.clear();
    // Clearing alone keeps the capacity; this asks for the memory to be given back.
    m_dir.shrink_to_fit();
    m_names.clear();
    m_names.shrink_to_fit();
    m_accel.clear();
}

std::string ResolveGameFilePath(const char* name) {
    std::string native = platform::ToNativePath(name ? name : "");
    // An absolute path or an existing file is used as it stands. Otherwise the resolver searches
    // from the current directory, and if it finds nothing the converted path is returned, so a
    // result does not prove that the file exists.
    if (native.empty() || native.front() == '/' || platform::FileExists(native)) return native;
    platform::PathResolver resolver(".");
    if (auto found = resolver.Resolve(name)) return found->string();
    return native;
}
