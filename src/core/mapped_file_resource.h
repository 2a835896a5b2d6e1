#pragma once
// Resource archive reader that maps the whole archive into memory and hands out
// pointers into the view; nothing is copied and nothing needs releasing.
#include "core/mapped_file.h"
#include "core/mapped_resource.h"

class CMappedFileResource : public CMappedResource {
public:
    CMappedFileResource() = default;
    ~CMappedFileResource() override;

    // Maps the file and takes its directory; 0 when the file cannot be opened
    // (not fatal), 1 otherwise. A wrong magic or malformed directory is fatal.
    int OpenResource(const char* fileName, bool writeAccess = false) override;
    int AttachImage(const void* image, size_t size) override;
    void Close() override;
    void Flush() override;
    void* GetEntry(const char* name, int32_t* size) override;
    bool CloseFile(const void*) override { return true; }
    void FreeCache() override {}

private:
    CMappedFile m_mapped;
    uint8_t* m_view = nullptr;
};
