#pragma once
// Byte streams that work in place on a buffer: a pointer window (begin, cursor,
// capacity end, data end) that callers and byte cursors read and write
// directly. Three forms: a growing memory buffer, a fixed window over a
// caller's buffer, and a window over a file.
//
// The compressor and the network messages read and write through these
// streams. Every read is bounded by the data end: a short read zero-fills what
// it could not supply and raises the short-transfer flag.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"

class CByteStream {
public:
    enum Flags : int32_t {
        kDirty = 1,  // the buffer holds written bytes not yet passed on
        kShort = 8,  // a transfer came up short (or a block was refused)
    };

    CByteStream() = default;
    virtual ~CByteStream() = default;
    CByteStream(const CByteStream&) = delete;
    CByteStream& operator=(const CByteStream&) = delete;

    // Makes up to n bytes readable at the cursor (as far as the data goes).
    virtual void MakeReadRoom(size_t n) = 0;
    // Makes room to write n bytes at the cursor; false when the stream cannot.
    virtual bool MakeWriteRoom(size_t n) = 0;
    // Passes buffered bytes on; nothing to do for memory.
    virtual void Flush() {}
    // Reads n bytes that the buffered data cannot supply; returns the bytes read.
    virtual size_t ReadUnbuffered(void* buffer, size_t n) = 0;
    // Writes n bytes that the buffer cannot take; returns the bytes written.
    virtual size_t WriteUnbuffered(const void* buffer, size_t n) = 0;
    // Moves the cursor to a stream offset; false for an offset the stream
    // cannot reach (negative, or past a fixed buffer).
    virtual bool Seek(int64_t offset) = 0;
    // Bytes the stream holds: base + max(cursor, data end) - begin.
    virtual int64_t GetSize() const;

    // Reads n bytes at the cursor. A short read zero-fills the whole
    // destination first, copies what there is, sets kShort and returns the
    // count copied.
    size_t Read(void* buffer, size_t n);
    // Writes n bytes at the cursor and sets kDirty; returns the count written.
    size_t Write(const void* buffer, size_t n);

    // Length-coded byte block: n < 128 as one byte 2n, else four little-endian
    // bytes 2n + 1, then the bytes.
    void WriteBlock(const void* data, size_t n);
    void WriteBlock(const std::string& text) { WriteBlock(text.data(), text.size()); }
    // Reads a length-coded block of at most maxLength bytes. A longer block, or
    // one that claims more bytes than the stream holds, sets kShort and fails
    // without allocating; the container is left empty then.
    bool ReadBlock(std::string& out, uint32_t maxLength);
    bool ReadBlock(std::vector<uint8_t>& out, uint32_t maxLength);

    // Raises the data end to the cursor.
    void UpdateSize() {
        if (m_cursor > m_dataEnd) m_dataEnd = m_cursor;
    }

    int64_t GetPosition() const { return m_baseOffset + (m_cursor - m_begin); }
    int32_t GetFlags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags |= flags; }
    void ClearFlags(int32_t flags) { m_flags &= ~flags; }
    bool IsShort() const { return (m_flags & kShort) != 0; }

    // The window, for cursors and for callers that hand the bytes on.
    uint8_t* Begin() const { return m_begin; }
    uint8_t* Cursor() const { return m_cursor; }
    uint8_t* CapacityEnd() const { return m_capacityEnd; }
    uint8_t* DataEnd() const { return m_dataEnd; }
    // Moves the cursor within the window (cursors hand their position back
    // through this).
    void SetCursor(uint8_t* cursor) { m_cursor = cursor; }
    size_t Available() const { return m_dataEnd > m_cursor ? static_cast<size_t>(m_dataEnd - m_cursor) : 0; }

protected:
    uint8_t* m_begin = nullptr;
    uint8_t* m_cursor = nullptr;
    uint8_t* m_capacityEnd = nullptr;
    uint8_t* m_dataEnd = nullptr;
    int64_t m_baseOffset = 0;
    int32_t m_flags = 0;

private:
    template <class Container>
    bool ReadBlockInto(Container& out, uint32_t maxLength);
};

// A growing memory buffer (32 bytes at first). Growth keeps the contents and
// the cursor's and data end's offsets.
class CMemoryByteStream : public CByteStream {
public:
    CMemoryByteStream();
    CMemoryByteStream(const CMemoryByteStream& other);
    CMemoryByteStream& operator=(const CMemoryByteStream& other);

    void MakeReadRoom(size_t n) override;
    bool MakeWriteRoom(size_t n) override;
    size_t ReadUnbuffered(void* buffer, size_t n) override;
    size_t WriteUnbuffered(const void* buffer, size_t n) override;
    // Raises the data end to the cursor, then moves the cursor; an offset past
    // the capacity grows the buffer to 2 * offset + 64.
    bool Seek(int64_t offset) override;

    // Grows the buffer to 2n + 64 bytes (keeps it when already larger).
    void Grow(size_t n);
    // Empties the stream (the buffer is kept).
    void Clear();
    size_t GetCapacity() const { return m_buffer.size(); }
    // The bytes held, from the start to the size.
    std::vector<uint8_t> GetBytes() const;

private:
    void Reallocate(size_t capacity);

    std::vector<uint8_t> m_buffer;
};

// A window over a buffer that belongs to the caller: it cannot grow, so making
// room does nothing and transfers past its end move nothing. The whole buffer
// counts as data.
class CFixedByteStream : public CByteStream {
public:
    CFixedByteStream(void* data, size_t size);

    void MakeReadRoom(size_t) override {}
    bool MakeWriteRoom(size_t n) override { return static_cast<size_t>(m_capacityEnd - m_cursor) >= n; }
    size_t ReadUnbuffered(void* buffer, size_t n) override;
    size_t WriteUnbuffered(const void*, size_t) override;
    bool Seek(int64_t offset) override;
};

// A window of a file. The base offset is the file offset of the window; the
// data end marks how far the file's bytes reach within the window. The raw
// transfers and the file itself belong to the descendant.
class CBufferedByteStream : public CByteStream {
public:
    static constexpr size_t kWindowSize = 1024;

    ~CBufferedByteStream() override = default;

    // Opens a file with a C-library mode ("rb", "wb", "r+b", ...): flushes and
    // closes any previous one, stores the flags, measures the file and reads
    // the first window. A failure sets kShort and returns false.
    bool Open(const std::filesystem::path& name, const char* mode, int32_t flags = 0);
    // Flushes, frees the buffer and closes the file.
    void Close();

    void MakeReadRoom(size_t n) override;
    bool MakeWriteRoom(size_t n) override;
    void Flush() override;
    size_t ReadUnbuffered(void* buffer, size_t n) override;
    size_t WriteUnbuffered(const void* buffer, size_t n) override;
    bool Seek(int64_t offset) override;
    int64_t GetSize() const override;

protected:
    // Raw transfers at a file offset; they return the bytes moved.
    virtual size_t RawRead(int64_t offset, void* buffer, size_t n) = 0;
    virtual size_t RawWrite(int64_t offset, const void* buffer, size_t n) = 0;
    virtual bool OpenFile(const std::filesystem::path& name, const char* mode) = 0;
    virtual void CloseFile() = 0;
    virtual int64_t FileLength() = 0;

    // Descendants close in their own destructor (the raw transfers are theirs).
    void CloseFromDestructor() { Close(); }

private:
    void FlushWindow();
    void MoveWindow(int64_t offset);
    void ResizeBuffer(size_t size);

    std::vector<uint8_t> m_buffer;
    int64_t m_fileLength = 0;
    bool m_open = false;
};

// The file form of the buffered stream, over the platform's file handle.
class CFileByteStream final : public CBufferedByteStream {
public:
    CFileByteStream() = default;
    ~CFileByteStream() override { CloseFromDestructor(); }

    // Reads the whole of the stream from the start into a memory stream.
    bool ReadAll(CMemoryByteStream& out);

protected:
    size_t RawRead(int64_t offset, void* buffer, size_t n) override;
    size_t RawWrite(int64_t offset, const void* buffer, size_t n) override;
    bool OpenFile(const std::filesystem::path& name, const char* mode) override;
    void CloseFile() override;
    int64_t FileLength() override;

private:
    platform::File m_file;
};
