/*
 * Wraps POSIX descriptors and memory mappings in move-only owners, and builds whole-file reading
 * and writing on top of them. File retries calls interrupted by a signal but can still transfer
 * less than asked, so the whole-file helpers loop until done. Failures come back as false or -1,
 * and destructors close whatever is still open.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The size is taken once at the start: a file that shrinks meanwhile gives a shorter result, and
// bytes appended later are not read. After a failed read the buffer may hold partial data.
template <class Buffer>
bool ReadAll(const fs::path& path, Buffer& out) {
    File f;
    if (!f.Open(path, File::kRead)) return false;
    int64_t size = f.Size();
    if (size < 0) return false;
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < out.size()) {
        int64_t n = f.Read(out.data() + done, out.size() - done);
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return true;
}

} // namespace

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& out) { return ReadAll(path, out); }
bool ReadWholeFile(const fs::path& path, std::string& out) { return ReadAll(path, out); }

// Writes a temporary file beside the target and renames it over the target, so readers see the old
// contents or the complete new ones. Being in the same folder keeps the rename within one file
// system.
bool WriteWholeFile(const fs::path& path, const void* data, size_t size) {
    fs::path tmp = path;
    tmp += ".tmp~";
    {
        File f;
        if (!f.Open(tmp, File::kWrite | File::kCreate | File::kTruncate)) return false;
        const auto* p = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (done < size) {
            int64_t n = f.Write(p + done, size - done);
            if (n <= 0) {
                f.Close();
                std::error_code ec;
                fs::remove(tmp, ec);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        // The data must reach the disk before the rename, or a crash could leave the new name on
        // incomplete contents. The scope then closes the file.
        if (!f.Flush()) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

File::~File() { Close(); }

// The source is left with -1, the closed state, so the descriptor has one owner and is closed
// once.
File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// Whatever was open is closed first, so after a failure the object is closed. Without kWrite the
// file is opened for reading.
bool File::Open(const fs::path& path, unsigned mode) {
    Close();
    int flags = O_CLOEXEC;
    if ((mode & kRead) && (mode & kWrite)) flags |= O_RDWR;
    else if (mode & kWrite) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    if (mode & kCreate) flags |= O_CREAT;
    if (mode & kTruncate) flags |= O_TRUNC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX systems, so directories are turned away
    // here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void File::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Answers the bytes read, which may be fewer than asked, 0 at the end of the file, or -1 on
// failure.
int64_t File::Read(void* buffer, size_t size) {
    if (m_fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t File::Write(const void* buffer, size_t size) {
    if (m_fd < 0) return -1;
    ssize_t n;
    do {
        n = ::write(m_fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t File::Seek(int64_t offset, Origin origin) {
    if (m_fd < 0) return -1;
    int whence = origin == kBegin ? SEEK_SET : origin == kCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(m_fd, offset, whence);
}

// Moving by zero from the current position reports it without changing it.
int64_t File::Tell() const {
    if (m_fd < 0) return -1;
    return ::lseek(m_fd, 0, SEEK_CUR);
}

int64_t File::Size() const {
    if (m_fd < 0) return -1;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

bool File::Flush() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

MappedFile::~MappedFile() { Close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_base(std::exchange(other.m_base, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_writable(std::exchange(other.m_writable, false)),
      m_open(std::exchange(other.m_open, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_base = std::exchange(other.m_base, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_writable = std::exchange(other.m_writable, false);
        m_open = std::exchange(other.m_open, false);
    }
    return *this;
}

bool MappedFile::Open(const fs::path& path, bool writable) {
    Close();
    File f;
    if (!f.Open(path, writable ? (File::kRead | File::kWrite) : File::kRead)) return false;
    int64_t size = f.Size();
    if (size < 0) return false;
    // mmap refuses a length of zero, so an empty file counts as open with a null base and size 0.
    if (size > 0) {
        // The file handle is private to File; reopen the descriptor for mmap.
        int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0) return false;
        // MAP_SHARED carries writes through to the file, and the mapping stays valid after its
        // descriptor is closed.
        void* p = ::mmap(nullptr, static_cast<size_t>(size), writable ? (PROT_READ | PROT_WRITE) : PROT_READ,
                         MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) return false;
        m_base = static_cast<uint8_t*>(p);
    }
    m_size = static_cast<size_t>(size);
    m_writable = writable;
    m_open = true;
    return true;
}

void MappedFile::Close() {
    if (m_base) ::munmap(m_base, m_size);
    m_base = nullptr;
    m_size = 0;
    m_writable = false;
    m_open = false;
}

bool MappedFile::Flush() {
    if (!m_open) return false;
    // An empty or read-only mapping has nothing to write back, which counts as success.
    if (!m_base || !m_writable) return true;
    return ::msync(m_base, m_size, MS_SYNC) == 0;
}

bool CreateFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories also answers false when the folder already exists, so the result comes
    // from checking that a folder is there now.
    return fs::is_directory(path, ec);
}

// A folder or an unreadable path answers false, because only regular files count.
bool FileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace platform
