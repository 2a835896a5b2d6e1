#pragma once
// Resource archive reader that reads entries with file reads into memory it
// caches and counts: every user of an entry shares one copy until the last
// release. It can also work on an archive image already in memory, handing out
// addresses inside the image.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/resource_base.h"
#include "platform/file.h"

class CMappedResource : public CResourceBase {
public:
    CMappedResource() = default;
    ~CMappedResource() override;

    // Opens the archive (reading and writing with write access) and reads its
    // header, directory and names. Returns 1; every failure is fatal.
    virtual int OpenResource(const char* fileName, bool writeAccess = false);
    // The same on an archive image of `size` bytes in memory, without copying
    // entry data; the caller keeps the image alive. Returns 1; a wrong magic
    // or a malformed directory is fatal.
    virtual int AttachImage(const void* image, size_t size);
    virtual void Close();
    virtual void Flush() {}
    // The entry's data and size, or null (unknown name, closed archive, failed
    // read). Release each successful call with CloseFile.
    virtual void* GetEntry(const char* name, int32_t* size);
    // Releases data from GetEntry; the last release of an entry frees it (and
    // writes it back with write access). False for data this archive does not
    // hold.
    virtual bool CloseFile(const void* data);
    // Frees every cached entry whatever its use count.
    virtual void FreeCache();

    bool IsOpen() const { return m_file.IsOpen() || m_image != nullptr; }
    const std::string& GetFileName() const { return m_fileName; }

protected:
    // Checks an image's header and takes its directory; reports `wrongFormat`
    // fatally on a wrong magic or a malformed or short directory.
    void TakeImage(const uint8_t* image, size_t size, const char* wrongFormat);

    const uint8_t* m_image = nullptr;
    size_t m_imageSize = 0;

private:
    struct Entry {
        std::string name;
        std::unique_ptr<uint8_t[]> data;
        int32_t size = 0;
        int32_t useCount = 0;
        int32_t offset = 0;
    };

    platform::File m_file;
    std::string m_fileName;
    bool m_writeAccess = false;
    std::map<const void*, Entry*> m_loaded;
    std::map<std::string, std::unique_ptr<Entry>> m_cache;
};
