#pragma once
// Resource archive reader that streams one entry at a time from the archive
// file, for sounds. A readable loose file on disk with an entry's name (relative
// to the working folder) stands in for the entry.
#include <cstdint>

#include "core/resource_base.h"
#include "platform/file.h"

class CMMIOResource : public CResourceBase {
public:
    CMMIOResource() = default;
    ~CMMIOResource() override;

    // Opens the archive, reads header, directory and names and builds the
    // accelerator table from the fixed names. Returns 1; failures are fatal.
    int OpenResource(const char* fileName, const CResourceAccelName* accelNames = nullptr, int32_t accelCount = 0);
    // Opens the named entry (or the loose file of that name) and gives its size.
    bool OpenEntry(const char* name, int32_t* size);
    // Opens the entry of an accelerator slot (no loose-file check).
    bool OpenEntryByIndex(int32_t slot, int32_t* size);
    // Reads up to n bytes from the open entry; -1 when none is open. Reading
    // does not stop at the entry's end: callers limit n to what is left.
    int32_t ReadEntry(void* buffer, int32_t n);
    // Origin 0 counts from the entry's start, 1 from the current position, 2
    // from its end. Returns the new position within the entry, -1 when no
    // entry is open or the seek fails.
    int32_t SeekEntry(int32_t offset, int origin);
    void CloseEntry();
    void Close();

    bool IsEntryOpen() const { return m_entryOpen; }
    bool IsLooseFileOpen() const { return m_loose.IsOpen(); }

private:
    bool OpenIndex(int32_t index, int32_t* size);

    platform::File m_archive;
    // Data offset of the open entry (1 while a loose file stands in for it).
    bool m_entryOpen = false;
    int32_t m_entryOffset = 0;
    int32_t m_entrySize = 0;
    platform::File m_loose;
};
