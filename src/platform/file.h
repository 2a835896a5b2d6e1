#pragma once
// Files on the host file system: whole-file reads and writes, a file handle with
// read/write/seek/size, and memory-mapped files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out);
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
bool WriteWholeFile(const std::filesystem::path& path, const void* data, size_t size);
inline bool WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
    return WriteWholeFile(path, text.data(), text.size());
}

class File {
public:
    enum Mode : unsigned {
        kRead = 1,
        kWrite = 2,
        kCreate = 4,    // create when missing
        kTruncate = 8,  // empty an existing file
    };
    enum Origin { kBegin, kCurrent, kEnd };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool Open(const std::filesystem::path& path, unsigned mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Both return the bytes moved; short counts at the end of the file, -1 on error.
    int64_t Read(void* buffer, size_t size);
    int64_t Write(const void* buffer, size_t size);
    // Returns the new position, or -1.
    int64_t Seek(int64_t offset, Origin origin);
    int64_t Tell() const;
    int64_t Size() const;
    bool Flush();

private:
    int m_fd = -1;
};

// A file mapped into memory, read-only or read-write. A zero-length file maps
// to an empty view with a null base.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    bool Open(const std::filesystem::path& path, bool writable = false);
    void Close();
    bool IsOpen() const { return m_open; }

    uint8_t* Data() { return m_base; }
    const uint8_t* Data() const { return m_base; }
    size_t Size() const { return m_size; }
    bool Writable() const { return m_writable; }
    // Writes dirty pages of a writable mapping back to the file.
    bool Flush();

private:
    uint8_t* m_base = nullptr;
    size_t m_size = 0;
    bool m_writable = false;
    bool m_open = false;
};

bool CreateFolder(const std::filesystem::path& path);
bool FileExists(const std::filesystem::path& path);

} // namespace platform
