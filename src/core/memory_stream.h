#pragma once
// A stream over a growable memory buffer, with bit packing: bits fill a
// reserved byte from its least significant bit upwards, and the reserved byte
// sits where the first of its bits was written.
#include <cstdint>
#include <memory>

#include "core/stream.h"

class CMemoryStream : public CStream {
public:
    CMemoryStream() = default;
    ~CMemoryStream() override;
    // Moving takes the buffer and leaves the source empty.
    CMemoryStream(CMemoryStream&& other) noexcept;
    CMemoryStream& operator=(CMemoryStream&& other) noexcept;

    int32_t Read(void* buffer, int32_t n) override;
    void Write(const void* buffer, int32_t n) override;
    void Seek(int32_t position) override;
    int32_t GetSize() const override { return m_size; }
    int32_t GetPosition() const override { return m_position; }
    void Clear() override;
    void CopyFrom(CStream& other) override;

    // Resets the memory-stream fields (not the version) to the empty state.
    void Init();
    // Sets the size and rewinds; grows to n + n / 2 + 16 keeping the contents
    // when the capacity is short.
    void SetSize(int32_t n);
    // Sets the size and rewinds; a short buffer is replaced by one of exactly n
    // bytes without keeping its contents.
    void Allocate(int32_t n);

    // Stores a pending bit byte and reserves a new one at the position.
    void BeginBits();
    // Stores the pending bit byte and ends the bit group.
    void FlushBits();
    void WriteBit(bool bit);
    // Reads the next bit; a new bit byte is read from the position when the
    // current one is used up.
    bool ReadBit();

    int32_t GetCapacity() const { return m_capacity; }
    uint8_t* GetData() { return m_buffer.get(); }
    const uint8_t* GetData() const { return m_buffer.get(); }
    // Copies bytes in and rewinds (for building a stream from received data).
    void Assign(const void* data, int32_t n);

private:
    void ResetBits();
    void StorePendingBits();
    // Makes the capacity at least `needed`, keeping the first m_size bytes.
    bool GrowFor(int64_t needed);

    uint8_t m_bitByte = 0;
    int32_t m_bitMask = 128;
    int32_t m_bitBytePosition = -1;
    std::unique_ptr<uint8_t[]> m_buffer;
    int32_t m_capacity = 0;
    int32_t m_position = 0;
    int32_t m_size = 0;
};
