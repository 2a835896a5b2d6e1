#pragma once
// A whole file mapped into memory, read-only or read-write, for the mapped
// archive reader and the binary configuration registries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

class CMappedFile {
public:
    CMappedFile() = default;
    ~CMappedFile() { Close(); }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Maps the existing file; 1 on success. A file that cannot be opened gives
    // 0 with a warning; one that opens but cannot be mapped, or is larger than
    // 2^31 bytes, is fatal.
    int Open(const char* path, bool writeAccess = false);
    void Close();
    // Writes a writable view back and stamps the file with the current time.
    void Flush();

    bool IsOpen() const { return m_file.IsOpen(); }
    uint8_t* GetView() { return m_file.Data(); }
    const uint8_t* GetView() const { return m_file.Data(); }
    size_t GetSize() const { return m_file.Size(); }

private:
    platform::MappedFile m_file;
    std::string m_path;
};
