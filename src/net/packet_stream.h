#pragma once
// The streams of the player link: packet streams (memory streams that hold one
// link message), the squeeze step that compresses a message with a link's
// coder state, file streams for channel recordings, and the compact block.
#include <cstdint>
#include <filesystem>

#include "core/buffer_coder.h"
#include "core/memory_stream.h"
#include "platform/file.h"

class CPacketStream : public CMemoryStream {
public:
    // The largest message a link expands; a message claiming more is refused.
    static constexpr uint32_t kMaxMessageSize = 4u << 20;

    // Compresses the source's bytes with the coder state into the destination
    // (emptied first; rewound at the end).
    static bool Squeeze(CMemoryStream& source, CBufferCoder& coder, CMemoryStream& destination);
    // Expands one message; false (destination empty) when the message is
    // malformed or claims more than maxSize bytes.
    static bool Unsqueeze(CMemoryStream& source, CBufferCoder& coder, CMemoryStream& destination,
                          uint32_t maxSize = kMaxMessageSize);
};

// A stream over a file. Reads that come up short clear the good flag.
class CFileStream : public CStream {
public:
    CFileStream() = default;

    bool OpenForReading(const std::filesystem::path& path);
    bool OpenForWriting(const std::filesystem::path& path);  // created or truncated
    void Close() { m_file.Close(); }
    bool IsOpen() const { return m_file.IsOpen(); }

    int32_t Read(void* buffer, int32_t n) override;
    void Write(const void* buffer, int32_t n) override;
    void Seek(int32_t position) override;
    int32_t GetSize() const override;
    int32_t GetPosition() const override;
    // Sets the good flag and rewinds; the file keeps its contents.
    void Clear() override;

private:
    platform::File m_file;
};

// Compact block: finishes the source's bit group, then a length prefix (one
// byte 2n for n up to 127, else four bytes 2n + 1) and the source's bytes.
void WriteCompactBlock(CStream& out, CMemoryStream& source);
// Reads a compact block into target (rewound, good flag set). False for a
// declared length over 100000 or a short read.
bool ReadCompactBlock(CStream& in, CMemoryStream& target);
constexpr int32_t kMaxCompactBlock = 100000;
