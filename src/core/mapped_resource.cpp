/*
 * Works in two modes, chosen by whether m_image is set. With an image, entries are addresses
 * inside it and are not counted. With a file, GetEntry loads an entry on first use and CloseFile
 * counts it down, writing it back if the archive was opened for writing. m_cache owns the loaded
 * entries by name, while m_loaded finds the same entries by data address and owns nothing.
 */
#include "core/mapped_resource.h"

#include <new>
#include <vector>

#include "core/errors.h"

// The qualified name fixes the call to this class's Close; derived parts are already destroyed
// here.
CMappedResource::~CMappedResource() { CMappedResource::Close(); }

void CMappedResource::TakeImage(const uint8_t* image, size_t size, const char* wrongFormat) {
    if (!image || size < kResourceHeaderSize) ReportFatalError("%s", wrongFormat);
    if (ParseHeader(image) != DirectoryError::kNone) ReportFatalError("%s", wrongFormat);
    // The cast turns a negative offset into a large one, so -1 becomes 4294967295 and fails the
    // size check for a smaller image.
    uint64_t start = uint32_t(m_header.dirOffset);
    if (start > size || ParseDirectory(image + start, size) != DirectoryError::kNone)
        ReportFatalError("%s", wrongFormat);
    // Set after both parses have passed, because a non-null m_image makes IsOpen true and switches
    // GetEntry to image mode.
    m_image = image;
    m_imageSize = size;
}

int CMappedResource::OpenResource(const char* fileName, bool writeAccess) {
    Close();
    const char* shown = fileName ? fileName : "";
    unsigned mode = writeAccess ? (platform::File::kRead | platform::File::kWrite) : platform::File::kRead;
    if (!m_file.Open(ResolveGameFilePath(shown), mode))
        ReportFatalError("CMappedResource::OpenResource()\nUnable to open file \"%s\"", shown);
    m_fileName = shown;
    m_writeAccess = writeAccess;

    auto readFailed = [&] { ReportFatalError("CMappedResource::OpenResource()\nUnable to read file \"%s\"", shown); };
    uint8_t header[kResourceHeaderSize];
    if (m_file.Read(header, sizeof header) != static_cast<int64_t>(sizeof header)) readFailed();
    switch (ParseHeader(header)) {
    case DirectoryError::kNone: break;
    case DirectoryError::kShort: readFailed(); break;
    default: ReportFatalError("Wrong format resource file \"%s\"", shown);
    }
    int64_t fileSize = m_file.Size();
    // Depends on the header fields, so ParseHeader has to run first.
    uint64_t need = DirectoryBytes();
    // The directory and names must lie inside the file before anything is
    // allocated for them.
    if (fileSize < 0 || uint64_t(uint32_t(m_header.dirOffset)) + need > uint64_t(fileSize)) readFailed();
    std::vector<uint8_t> bytes(static_cast<size_t>(need));
    if (m_file.Seek(m_header.dirOffset, platform::File::kBegin) != m_header.dirOffset) readFailed();
    size_t done = 0;
    // A read may deliver fewer bytes than asked for, so the loop goes on until the directory is
    // complete; an end of file before that counts as a failure.
    while (done < bytes.size()) {
        int64_t n = m_file.Read(bytes.data() + done, bytes.size() - done);
        if (n <= 0) readFailed();
        done += static_cast<size_t>(n);
    }
    switch (ParseDirectory(bytes.data(), uint64_t(fileSize))) {
    case DirectoryError::kNone: break;
    case DirectoryError::kShort: readFailed(); break;
    default: ReportFatalError("Wrong format resource file \"%s\"", shown);
    }
    return 1;
}

int CMappedResource::AttachImage(const void* image, size_t size) {
    Close();
    TakeImage(static_cast<const uint8_t*>(image), size, "Wrong format resource\n");
    return 1;
}

void* CMappedResource::GetEntry(const char* name, int32_t* size) {
    if (!name || !IsOpen()) return nullptr;
    if (m_image) {
        int32_t index = FindIndex(name);
        if (index < 0) return nullptr;
        const CResourceDirEntry& e = GetDirEntry(index);
        if (size) *size = e.size;
        // Entries of an attached image are handed out in place.
        return const_cast<uint8_t*>(m_image + e.offset);
    }
    // A hit shares the loaded block and raises its count, so two GetEntry calls for one name
    // return the same address and need two CloseFile calls.
    auto cached = m_cache.find(name);
    if (cached != m_cache.end()) {
        Entry& entry = *cached->second;
        ++entry.useCount;
        if (size) *size = entry.size;
        return entry.data.get();
    }
    int32_t index = FindIndex(name);
    if (index < 0) return nullptr;
    const CResourceDirEntry& e = GetDirEntry(index);
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->size = e.size;
    entry->offset = e.offset;
    entry->useCount = 1;
    // Every entry gets its own block, so an empty one still has a unique address.
    entry->data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(e.size) + 1]);
    // On this and the later failures the local unique_ptr frees the entry, and since neither map
    // holds it yet, a later call can try again.
    if (!entry->data) return nullptr;
    if (m_file.Seek(e.offset, platform::File::kBegin) != e.offset) return nullptr;
    size_t done = 0;
    while (done < static_cast<size_t>(e.size)) {
        int64_t n = m_file.Read(entry->data.get() + done, static_cast<size_t>(e.size) - done);
        if (n <= 0) return nullptr;
        done += static_cast<size_t>(n);
    }
    void* data = entry->data.get();
    if (size) *size = entry->size;
    // Has to come before the move below, which leaves `entry` null. The map keeps a plain pointer
    // that stays valid because the Entry object itself does not move.
    m_loaded[data] = entry.get();
    m_cache[entry->name] = std::move(entry);
    return data;
}

bool CMappedResource::CloseFile(const void* data) {
    if (m_image) return true;
    auto it = data ? m_loaded.find(data) : m_loaded.end();
    if (it == m_loaded.end()) {
        TraceWarning("CMappedResource::CloseFile()\nFile already closed\n");
        return false;
    }
    Entry* entry = it->second;
    // With a count of 2, the first release leaves 1 and returns here; the second reaches 0 and
    // goes on to write back and free.
    if (--entry->useCount > 0) return true;
    if (m_writeAccess) {
        bool ok = m_file.Seek(entry->offset, platform::File::kBegin) == entry->offset;
        size_t done = 0;
        while (ok && done < static_cast<size_t>(entry->size)) {
            int64_t n = m_file.Write(entry->data.get() + done, static_cast<size_t>(entry->size) - done);
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
        if (!ok) ReportFatalError("CMappedResource::CloseFile()\nUnable to write file \"%s\"", m_fileName.c_str());
    }
    // m_loaded goes first because erasing from m_cache destroys the Entry, after which neither
    // `entry` nor the caller's data pointer may be used.
    m_loaded.erase(it);
    m_cache.erase(entry->name);
    return true;
}

// Nothing is written back here: changes reach the file through the final CloseFile of an entry, so
// release modified entries before calling this or Close.
void CMappedResource::FreeCache() {
    m_loaded.clear();
    m_cache.clear();
}

void CMappedResource::Close() {
    FreeCache();
    m_file.Close();
    m_fileName.clear();
    m_writeAccess = false;
    m_image = nullptr;
    m_imageSize = 0;
    ClearDirectory();
}
