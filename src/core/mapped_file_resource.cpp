/*
 * Serves entries as addresses inside a mapped view, so a pointer from GetEntry is good until Close
 * or the next OpenResource unmaps the file.
 */
#include "core/mapped_file_resource.h"

CMappedFileResource::~CMappedFileResource() { CMappedFileResource::Close(); }

int CMappedFileResource::OpenResource(const char* fileName, bool writeAccess) {
    Close();
    if (!m_mapped.Open(fileName, writeAccess)) return 0;
    m_view = m_mapped.GetView();
    return CMappedFileResource::AttachImage(m_view, m_mapped.GetSize());
}

// Unlike the base version this does not call Close, which would unmap the view that OpenResource
// has just passed in.
int CMappedFileResource::AttachImage(const void* image, size_t size) {
    ClearDirectory();
    TakeImage(static_cast<const uint8_t*>(image), size, "Wrong format resource\n");
    return 1;
}

void CMappedFileResource::Close() {
    m_mapped.Close();
    m_view = nullptr;
    m_image = nullptr;
    m_imageSize = 0;
    ClearDirectory();
}

void CMappedFileResource::Flush() { m_mapped.Flush(); }

void* CMappedFileResource::GetEntry(const char* name, int32_t* size) {
    if (!name || !m_image) return nullptr;
    // A negative index means the name is not in the directory.
    int32_t index = FindIndex(name);
    if (index < 0) return nullptr;
    const CResourceDirEntry& e = GetDirEntry(index);
    if (size) *size = e.size;
    return const_cast<uint8_t*>(m_image + e.offset);
}
