/*
 * Streams one entry at a time, either from the open archive or from a loose file that replaces it.
 * Opening an entry closes the one before and leaves the chosen file positioned at the entry's
 * start. ReadEntry and SeekEntry then pick the file by whether m_loose is open, so m_loose must
 * stay closed while an archive entry is in use. OpenResource has to come before any archive entry
 * can be opened.
 */
#include "core/mmio_resource.h"

#include <climits>
#include <cstdint>
#include <filesystem>
#include <new>
#include <vector>

#include "core/errors.h"
#include "platform/paths.h"

CMMIOResource::~CMMIOResource() { Close(); }

int CMMIOResource::OpenResource(const char* fileName, const CResourceAccelName* accelNames, int32_t accelCount) {
    Close();
    if (!m_archive.Open(ResolveGameFilePath(fileName), platform::File::kRead))
        ReportFatalError("CMMIOResource::OpenResource().\nUnable to open resource file.\n");
    uint8_t header[kResourceHeaderSize];
    if (m_archive.Read(header, sizeof header) != static_cast<int64_t>(sizeof header))
        ReportFatalError("CMMIOResource::OpenResource().\nUnable to read header of resource file.\n");
    if (ParseHeader(header) != DirectoryError::kNone)
        ReportFatalError("CMappedResource::OpenResource().\nWrong format resource file.\n");
    int64_t fileSize = m_archive.Size();
    uint64_t need = DirectoryBytes();
    // Checked before allocating, so a damaged header cannot ask for more directory bytes than the
    // file holds.
    if (fileSize < 0 || uint64_t(uint32_t(m_header.dirOffset)) + need > uint64_t(fileSize))
        ReportFatalError("CMappedResource::OpenResource().\nUnable to read resource file.\n");
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(need));
    } catch (const std::bad_alloc&) {
        ReportFatalError("CMappedResource::OpenResource().\nNo enough memory.\n");
    }
    // The loop below gathers partial reads; a failed seek skips it and shares its error report.
    bool ok = m_archive.Seek(m_header.dirOffset, platform::File::kBegin) == m_header.dirOffset;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        int64_t n = m_archive.Read(bytes.data() + done, bytes.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (!ok) ReportFatalError("CMappedResource::OpenResource().\nUnable to read resource file.\n");
    switch (ParseDirectory(bytes.data(), uint64_t(fileSize))) {
    case DirectoryError::kNone: break;
    case DirectoryError::kShort: ReportFatalError("CMappedResource::OpenResource().\nUnable to read resource file.\n");
    default: ReportFatalError("CMappedResource::OpenResource().\nWrong format resource file.\n");
    }
    // Comes last because OpenEntryByIndex uses the table's results as directory indices, which
    // need the parsed directory.
    CreateAccelTable(accelNames, accelCount);
    return 1;
}

bool CMMIOResource::OpenIndex(int32_t index, int32_t* size) {
    // A failed name or slot lookup arrives here as a negative index, so callers pass the result on
    // unchecked.
    if (index < 0 || !m_archive.IsOpen()) return false;
    const CResourceDirEntry& e = GetDirEntry(index);
    if (m_archive.Seek(e.offset, platform::File::kBegin) != e.offset) return false;
    // The entry fields are set after the seek succeeds; both callers have run CloseEntry, so a
    // failure leaves no entry open.
    m_entryOpen = true;
    m_entryOffset = e.offset;
    m_entrySize = e.size;
    if (size) *size = e.size;
    return true;
}

bool CMMIOResource::OpenEntry(const char* name, int32_t* size) {
    CloseEntry();
    if (!name) return false;
    // A loose file may stand in for the entry, but only one inside the
    // working folder: names from data never reach outside it.
    if (platform::IsConfinedPath(name)) {
        platform::PathResolver resolver(".");
        if (auto path = resolver.Resolve(name)) {
            std::error_code ec;
            // With the error_code overload, a path that cannot be examined counts as no loose file
            // and the archive is used.
            if (std::filesystem::is_regular_file(*path, ec) && m_loose.Open(*path, platform::File::kRead)) {
                int64_t looseSize = m_loose.Size();
                // Sizes are handed out as int32_t, so a larger loose file is passed over in favour
                // of the archive entry.
                if (looseSize >= 0 && looseSize <= INT32_MAX) {
                    m_entryOpen = true;
                    m_entryOffset = 1;
                    m_entrySize = static_cast<int32_t>(looseSize);
                    if (size) *size = m_entrySize;
                    return true;
                }
                // Without this, ReadEntry would go on to read the rejected file instead of the
                // archive entry.
                m_loose.Close();
            }
        }
    }
    return OpenIndex(FindIndex(name), size);
}

bool CMMIOResource::OpenEntryByIndex(int32_t slot, int32_t* size) {
    CloseEntry();
    return OpenIndex(GetAccelIndex(slot), size);
}

int32_t CMMIOResource::ReadEntry(void* buffer, int32_t n) {
    if (!m_entryOpen || !buffer || n < 0) return -1;
    platform::File& f = m_loose.IsOpen() ? m_loose : m_archive;
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < n) {
        int64_t got = f.Read(p + done, static_cast<size_t>(n - done));
        // Bytes already read win over a later error: the caller gets their count, and -1 when
        // there are none.
        if (got < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
        if (got == 0) break;
        done += got;
    }
    return static_cast<int32_t>(done);
}

int32_t CMMIOResource::SeekEntry(int32_t offset, int origin) {
    if (!m_entryOpen) return -1;
    bool loose = m_loose.IsOpen();
    platform::File& f = loose ? m_loose : m_archive;
    // An archive entry starts at its data offset, a loose file at 0; the 1 in m_entryOffset is not
    // used as a position. For an archive entry at 1000 with size 200, offset -50 from origin 2
    // seeks to 1150 and returns 150.
    int64_t base = loose ? 0 : m_entryOffset;
    int64_t target;
    switch (origin) {
    case 0: target = base + offset; break;
    // Tell gives a position in the whole file, which already includes the base.
    case 1: target = f.Tell() + offset; break;
    case 2: target = base + m_entrySize + offset; break;
    default: return -1;
    }
    if (target < 0) return -1;
    int64_t pos = f.Seek(target, platform::File::kBegin);
    if (pos < 0) return -1;
    return static_cast<int32_t>(pos - base);
}

// Leaves the archive open, so another entry can be opened straight afterwards.
void CMMIOResource::CloseEntry() {
    m_loose.Close();
    m_entryOpen = false;
    m_entryOffset = 0;
    m_entrySize = 0;
}

void CMMIOResource::Close() {
    CloseEntry();
    m_archive.Close();
    ClearDirectory();
}
