/*
 * Moves bytes through a window of four pointers, with a fast path for transfers that fit and a
 * virtual slow path for those that do not. Read and Write copy straight at the cursor while they
 * can; otherwise ReadUnbuffered or WriteUnbuffered grows the memory, refuses, or shifts the file
 * window. Writes advance the cursor alone, so the data end lags until UpdateSize catches it up,
 * which the growing and file streams do before a seek. Failures collect in kShort, which stays up
 * until the flags are cleared or set anew.
 */
#include "core/byte_stream.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- CByteStream

int64_t CByteStream::GetSize() const {
    const uint8_t* end = std::max(m_cursor, m_dataEnd);
    return m_baseOffset + (end - m_begin);
}

size_t CByteStream::Read(void* buffer, size_t n) {
    if (n == 0) return 0;
    if (n <= Available()) {
        std::memcpy(buffer, m_cursor, n);
        m_cursor += n;
        return n;
    }
    return ReadUnbuffered(buffer, n);
}

size_t CByteStream::Write(const void* buffer, size_t n) {
    if (n == 0) return 0;
    m_flags |= kDirty;
    if (n <= static_cast<size_t>(m_capacityEnd - m_cursor)) {
        std::memcpy(m_cursor, buffer, n);
        m_cursor += n;
        return n;
    }
    return WriteUnbuffered(buffer, n);
}

// The low bit of the first byte tells the reader which form follows: 5 bytes get the single code
// 10, while 200 bytes get 401, stored as 91 01 00 00 in hex.
void CByteStream::WriteBlock(const void* data, size_t n) {
    if (n < 128) {
        const uint8_t code = static_cast<uint8_t>(2 * n);
        Write(&code, 1);
    } else {
        const uint32_t code = static_cast<uint32_t>(2 * n + 1);
        const uint8_t bytes[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                                  static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
        Write(bytes, 4);
    }
    Write(data, n);
    m_flags |= kDirty;
}

// Undoes WriteBlock: an odd first byte means three more code bytes follow, and shifting out the
// low bit gives the length, so 91 01 00 00 becomes 401 and then 200. A stream that ends inside the
// code fails through Read, which raises kShort itself.
template <class Container>
bool CByteStream::ReadBlockInto(Container& out, uint32_t maxLength) {
    out.clear();
    uint8_t first = 0;
    if (Read(&first, 1) != 1) return false;
    uint32_t code = first;
    if (first & 1) {
        uint8_t rest[3] = {};
        if (Read(rest, 3) != 3) return false;
        code |= uint32_t(rest[0]) << 8 | uint32_t(rest[1]) << 16 | uint32_t(rest[2]) << 24;
    }
    const uint32_t n = code >> 1;
    if (n > maxLength) {
        m_flags |= kShort;
        return false;
    }
    // Only a stream that can still fetch data (a file window) may hold fewer
    // bytes in its buffer than the block claims.
    if (n > Available()) MakeReadRoom(n);
    if (n > Available()) {
        m_flags |= kShort;
        m_cursor = std::max(m_cursor, m_dataEnd);
        return false;
    }
    out.assign(m_cursor, m_cursor + n);
    m_cursor += n;
    // A file stream restarts its window at the cursor here, so code working directly on the window
    // finds the following bytes from its start; for the in-memory forms this does nothing.
    Flush();
    return true;
}

bool CByteStream::ReadBlock(std::string& out, uint32_t maxLength) { return ReadBlockInto(out, maxLength); }
bool CByteStream::ReadBlock(std::vector<uint8_t>& out, uint32_t maxLength) { return ReadBlockInto(out, maxLength); }

// ---------------------------------------------------------- CMemoryByteStream

CMemoryByteStream::CMemoryByteStream() {
    m_buffer.assign(32, 0);
    m_begin = m_cursor = m_dataEnd = m_buffer.data();
    m_capacityEnd = m_begin + m_buffer.size();
    m_flags = 6;
}

CMemoryByteStream::CMemoryByteStream(const CMemoryByteStream& other) : CByteStream() { *this = other; }

// The pointers lead into the source's own vector, so the cursor and data end are carried over as
// offsets and rebuilt on the copied buffer.
CMemoryByteStream& CMemoryByteStream::operator=(const CMemoryByteStream& other) {
    if (this == &other) return *this;
    const ptrdiff_t cursor = other.m_cursor - other.m_begin;
    const ptrdiff_t dataEnd = other.m_dataEnd - other.m_begin;
    m_buffer = other.m_buffer;
    m_begin = m_buffer.data();
    m_capacityEnd = m_begin + m_buffer.size();
    m_cursor = m_begin + cursor;
    m_dataEnd = m_begin + dataEnd;
    m_baseOffset = other.m_baseOffset;
    m_flags = other.m_flags;
    return *this;
}

// The resize may move the storage, so both positions are saved as offsets first. Pointers a caller
// took from Begin or Cursor are stale afterwards.
void CMemoryByteStream::Reallocate(size_t capacity) {
    const ptrdiff_t cursor = m_cursor - m_begin;
    const ptrdiff_t dataEnd = m_dataEnd - m_begin;
    m_buffer.resize(capacity);
    m_begin = m_buffer.data();
    m_capacityEnd = m_begin + m_buffer.size();
    m_cursor = m_begin + cursor;
    m_dataEnd = m_begin + dataEnd;
}

void CMemoryByteStream::Grow(size_t n) {
    if (2 * n + 64 > m_buffer.size()) Reallocate(2 * n + 64);
}

// Doubling the needed total keeps repeated small writes from reallocating each time: cursor 30
// plus 10 bytes overruns a capacity of 32, which becomes 2 * 40 + 64 = 144. Only capacity grows;
// the data end stays, so no bytes become readable.
void CMemoryByteStream::MakeReadRoom(size_t n) {
    if (n > static_cast<size_t>(m_capacityEnd - m_cursor)) Reallocate(2 * (static_cast<size_t>(m_cursor - m_begin) + n) + 64);
}

bool CMemoryByteStream::MakeWriteRoom(size_t n) {
    MakeReadRoom(n);
    return true;
}

size_t CMemoryByteStream::ReadUnbuffered(void* buffer, size_t n) {
    std::memset(buffer, 0, n);
    m_flags |= kShort;
    const size_t available = Available();
    if (available == 0) {
        m_cursor = std::max(m_cursor, m_dataEnd);
        return 0;
    }
    const size_t count = std::min(n, available);
    std::memcpy(buffer, m_cursor, count);
    m_cursor += count;
    return count;
}

size_t CMemoryByteStream::WriteUnbuffered(const void* buffer, size_t n) {
    MakeWriteRoom(n);
    std::memcpy(m_cursor, buffer, n);
    m_cursor += n;
    return n;
}

bool CMemoryByteStream::Seek(int64_t offset) {
    if (offset < 0 || offset > INT32_MAX) {
        m_flags |= kShort;
        return false;
    }
    // Until now the written bytes may be marked by the cursor alone, so without this a seek back
    // to 0 after writing 10 bytes would forget them.
    UpdateSize();
    const size_t k = static_cast<size_t>(offset);
    if (k > m_buffer.size()) Reallocate(2 * k + 64);
    m_cursor = m_begin + k;
    return true;
}

void CMemoryByteStream::Clear() {
    m_cursor = m_dataEnd = m_begin;
    m_flags = 6;
}

std::vector<uint8_t> CMemoryByteStream::GetBytes() const {
    return std::vector<uint8_t>(m_begin, m_begin + (GetSize() - m_baseOffset));
}

// ----------------------------------------------------------- CFixedByteStream

CFixedByteStream::CFixedByteStream(void* data, size_t size) {
    m_begin = m_cursor = static_cast<uint8_t*>(data);
    m_capacityEnd = m_dataEnd = m_begin + size;
    m_flags = 2;
}

size_t CFixedByteStream::ReadUnbuffered(void* buffer, size_t n) {
    std::memset(buffer, 0, n);
    m_flags |= kShort;
    const size_t count = std::min(n, Available());
    if (count) std::memcpy(buffer, m_cursor, count);
    m_cursor += count;
    return count;
}

// A write either fits whole in Write or is refused here, so 10 bytes offered to a gap of 6 leave
// the buffer as it was.
size_t CFixedByteStream::WriteUnbuffered(const void*, size_t) {
    m_flags |= kShort;
    return 0;
}

bool CFixedByteStream::Seek(int64_t offset) {
    if (offset < 0 || offset > m_capacityEnd - m_begin) {
        m_flags |= kShort;
        return false;
    }
    m_cursor = m_begin + offset;
    return true;
}

// -------------------------------------------------------- CBufferedByteStream

bool CBufferedByteStream::Open(const std::filesystem::path& name, const char* mode, int32_t flags) {
    Close();
    m_flags = flags;
    if (!OpenFile(name, mode)) {
        m_flags |= kShort;
        return false;
    }
    m_open = true;
    m_fileLength = std::max<int64_t>(FileLength(), 0);
    ResizeBuffer(kWindowSize);
    m_baseOffset = 0;
    m_cursor = m_dataEnd = m_begin;
    MoveWindow(0);
    return true;
}

// The flush has to run while m_open is set and the file is open. The flags survive, so a failed
// final write still shows in IsShort.
void CBufferedByteStream::Close() {
    if (!m_open) return;
    FlushWindow();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_begin = m_cursor = m_dataEnd = m_capacityEnd = nullptr;
    m_baseOffset = 0;
    m_fileLength = 0;
    CloseFile();
    m_open = false;
}

void CBufferedByteStream::ResizeBuffer(size_t size) {
    const ptrdiff_t cursor = m_cursor - m_begin;
    const ptrdiff_t dataEnd = m_dataEnd - m_begin;
    m_buffer.resize(size);
    m_begin = m_buffer.data();
    m_capacityEnd = m_begin + m_buffer.size();
    m_cursor = m_begin + std::min<ptrdiff_t>(cursor, static_cast<ptrdiff_t>(size));
    m_dataEnd = m_begin + std::min<ptrdiff_t>(dataEnd, static_cast<ptrdiff_t>(size));
}

// Writes the dirty window back. Everything up to the furthest of cursor and
// data end goes out: a cursor moved back inside the window must not drop the
// written bytes behind it.
void CBufferedByteStream::FlushWindow() {
    if (!m_open) return;
    UpdateSize();
    if (m_flags & kDirty) {
        m_flags &= ~kDirty;
        const size_t n = static_cast<size_t>(m_dataEnd - m_begin);
        if (n) {
            const size_t written = RawWrite(m_baseOffset, m_begin, n);
            if (written != n) m_flags |= kShort;
            m_fileLength = std::max(m_fileLength, m_baseOffset + static_cast<int64_t>(written));
        }
    }
}

// Pending bytes go out under the old base before it changes; then the bytes at the new offset are
// loaded and the cursor stands at the start. At offset 1024 of a 1500-byte file 476 bytes are
// loaded; at or past the end the window is empty, which is no error.
void CBufferedByteStream::MoveWindow(int64_t offset) {
    FlushWindow();
    m_baseOffset = offset;
    m_cursor = m_dataEnd = m_begin;
    if (!m_open) return;
    const int64_t left = std::max<int64_t>(m_fileLength - offset, 0);
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(m_buffer.size())));
    if (want == 0) return;
    const size_t got = RawRead(offset, m_begin, want);
    if (got != want) m_flags |= kShort;
    m_dataEnd = m_begin + got;
}

void CBufferedByteStream::MakeReadRoom(size_t n) {
    if (!m_open || n <= Available()) return;
    // Enlarged before the move so that the reload can fill it: 3000 bytes wanted gives a buffer of
    // 4024.
    if (m_buffer.size() < n) ResizeBuffer(n + kWindowSize);
    MoveWindow(GetPosition());
}

bool CBufferedByteStream::MakeWriteRoom(size_t n) {
    if (!m_open) return false;
    if (static_cast<size_t>(m_capacityEnd - m_cursor) >= n) return true;
    MoveWindow(GetPosition());
    if (m_buffer.size() < n) ResizeBuffer(n + kWindowSize);
    return true;
}

void CBufferedByteStream::Flush() {
    if (m_open && m_cursor != m_begin) MoveWindow(GetPosition());
}

size_t CBufferedByteStream::ReadUnbuffered(void* buffer, size_t n) {
    std::memset(buffer, 0, n);
    if (!m_open) {
        m_flags |= kShort;
        return 0;
    }
    const int64_t at = GetPosition();
    size_t got = 0;
    if (n > m_buffer.size()) {
        // The direct read bypasses the window, so written bytes must reach the file first or the
        // caller would get stale ones.
        FlushWindow();
        got = RawRead(at, buffer, n);
        if (got < n) std::memset(static_cast<uint8_t*>(buffer) + got, 0, n - got);
        MoveWindow(at + static_cast<int64_t>(got));
    } else {
        MoveWindow(at);
        got = std::min(n, Available());
        std::memcpy(buffer, m_cursor, got);
        m_cursor += got;
    }
    if (got != n) m_flags |= kShort;
    return got;
}

size_t CBufferedByteStream::WriteUnbuffered(const void* buffer, size_t n) {
    if (!m_open) {
        m_flags |= kShort;
        return 0;
    }
    const int64_t at = GetPosition();
    if (n > m_buffer.size()) {
        // The window may reach past the write position. Flushed afterwards, its old bytes would
        // overwrite the new ones, as with a data end at 1024 and 2000 bytes written at 500.
        FlushWindow();
        const size_t written = RawWrite(at, buffer, n);
        if (written != n) m_flags |= kShort;
        m_fileLength = std::max(m_fileLength, at + static_cast<int64_t>(written));
        MoveWindow(at + static_cast<int64_t>(written));
        return written;
    }
    MoveWindow(at);
    std::memcpy(m_cursor, buffer, n);
    m_cursor += n;
    // The flush inside MoveWindow cleared the flag that Write had set, so it must be raised again
    // or these bytes would not be written back.
    m_flags |= kDirty;
    return n;
}

bool CBufferedByteStream::Seek(int64_t offset) {
    if (offset < 0) {
        m_flags |= kShort;
        return false;
    }
    UpdateSize();
    if (offset >= m_baseOffset && offset <= m_baseOffset + (m_dataEnd - m_begin)) {
        m_cursor = m_begin + (offset - m_baseOffset);
        return true;
    }
    MoveWindow(offset);
    return true;
}

int64_t CBufferedByteStream::GetSize() const {
    return std::max(m_fileLength, CByteStream::GetSize());
}

// ------------------------------------------------------------ CFileByteStream

bool CFileByteStream::OpenFile(const std::filesystem::path& name, const char* mode) {
    const std::string m = mode ? mode : "rb";
    unsigned flags = 0;
    const bool plus = m.find('+') != std::string::npos;
    switch (m.empty() ? 'r' : m[0]) {
    case 'w': flags = platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate; break;
    case 'a': flags = platform::File::kWrite | platform::File::kCreate; break;
    default: flags = platform::File::kRead; break;
    }
    if (plus) flags |= platform::File::kRead | platform::File::kWrite;
    return m_file.Open(name, flags);
}

void CFileByteStream::CloseFile() { m_file.Close(); }

int64_t CFileByteStream::FileLength() { return m_file.IsOpen() ? m_file.Size() : 0; }

// Positions the handle each time, so nothing depends on where an earlier transfer left it. A
// failed seek or read becomes 0, which callers see as short.
size_t CFileByteStream::RawRead(int64_t offset, void* buffer, size_t n) {
    if (!m_file.IsOpen() || m_file.Seek(offset, platform::File::kBegin) != offset) return 0;
    const int64_t got = m_file.Read(buffer, n);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t CFileByteStream::RawWrite(int64_t offset, const void* buffer, size_t n) {
    if (!m_file.IsOpen() || m_file.Seek(offset, platform::File::kBegin) != offset) return 0;
    const int64_t written = m_file.Write(buffer, n);
    return written > 0 ? static_cast<size_t>(written) : 0;
}

// The bytes land at the cursor of out, which ends up behind them, so seek back before reading
// them. A short read still passes on what arrived and returns false.
bool CFileByteStream::ReadAll(CMemoryByteStream& out) {
    const int64_t size = GetSize();
    if (!Seek(0)) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const size_t got = Read(bytes.data(), bytes.size());
    out.Write(bytes.data(), got);
    return got == bytes.size();
}
