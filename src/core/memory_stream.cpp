/*
 * Keeps bytes in a buffer with separate capacity, size and position; the position may lie past the
 * size after a seek. Bits are collected in m_bitByte and reach the buffer when the next bit byte
 * begins or when FlushBits or Seek runs. End a bit group with one of those before using the raw
 * data or changing between writing and reading bits.
 */
#include "core/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {
constexpr int64_t kMaxStreamSize = std::numeric_limits<int32_t>::max();
}

CMemoryStream::~CMemoryStream() = default;

CMemoryStream::CMemoryStream(CMemoryStream&& other) noexcept
    : CStream(std::move(other)),
      m_bitByte(other.m_bitByte),
      m_bitMask(other.m_bitMask),
      m_bitBytePosition(other.m_bitBytePosition),
      m_buffer(std::move(other.m_buffer)),
      m_capacity(other.m_capacity),
      m_position(other.m_position),
      m_size(other.m_size) {
    // Moving the buffer does not clear the plain integers, so the source is reset to match its
    // lost buffer.
    other.Init();
}

CMemoryStream& CMemoryStream::operator=(CMemoryStream&& other) noexcept {
    if (this != &other) {
        CStream::operator=(std::move(other));
        m_bitByte = other.m_bitByte;
        m_bitMask = other.m_bitMask;
        m_bitBytePosition = other.m_bitBytePosition;
        m_buffer = std::move(other.m_buffer);
        m_capacity = other.m_capacity;
        m_position = other.m_position;
        m_size = other.m_size;
        other.Init();
    }
    return *this;
}

void CMemoryStream::ResetBits() {
    // One shift turns 128 into 256, which makes the next WriteBit or ReadBit start a new byte.
    m_bitMask = 128;
    m_bitBytePosition = -1;
}

void CMemoryStream::StorePendingBits() {
    // A position of -1 means no byte is waiting, as is the case while bits are being read.
    if (m_bitBytePosition >= 0 && m_bitBytePosition < m_capacity) m_buffer[m_bitBytePosition] = m_bitByte;
}

bool CMemoryStream::GrowFor(int64_t needed) {
    if (needed <= m_capacity) return true;
    if (needed > kMaxStreamSize) return false;
    // Doubles the capacity plus the bytes needed beyond the position: with capacity 20, position
    // 20 and 5 bytes to write, needed is 25 and the result is 50. The sum is done in 64 bits and
    // then capped at the limit.
    int64_t grown = std::max<int64_t>(2 * (static_cast<int64_t>(m_capacity) + (needed - m_position)), needed);
    auto capacity = static_cast<int32_t>(std::min(grown, kMaxStreamSize));
    auto fresh = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    if (m_size > 0) std::memcpy(fresh.get(), m_buffer.get(), static_cast<size_t>(m_size));
    m_buffer = std::move(fresh);
    m_capacity = capacity;
    return true;
}

void CMemoryStream::Init() {
    m_buffer.reset();
    m_capacity = m_position = m_size = 0;
    m_bitByte = 0;
    ResetBits();
    SetGood(true);
}

int32_t CMemoryStream::Read(void* buffer, int32_t n) {
    if (n <= 0) return 0;
    if (static_cast<int64_t>(m_position) + n > m_size) {
        SetGood(false);
        // The whole target is cleared before the partial copy. With size 10, position 8 and n = 4,
        // two bytes are copied, two stay zero, and 2 is returned.
        std::memset(buffer, 0, static_cast<size_t>(n));
        n = m_size - m_position;
        if (n <= 0) return 0;
    }
    std::memcpy(buffer, m_buffer.get() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

void CMemoryStream::Write(const void* buffer, int32_t n) {
    if (n <= 0) return;
    int64_t end = static_cast<int64_t>(m_position) + n;
    if (!GrowFor(end)) {
        SetGood(false);
        return;
    }
    // Bytes skipped by a seek past the end read as zeros, never as stale memory.
    if (m_position > m_size) std::memset(m_buffer.get() + m_size, 0, static_cast<size_t>(m_position - m_size));
    std::memcpy(m_buffer.get() + m_position, buffer, static_cast<size_t>(n));
    m_position = static_cast<int32_t>(end);
    if (m_position > m_size) m_size = m_position;
}

void CMemoryStream::Seek(int32_t position) {
    m_position = std::max(position, 0);
    StorePendingBits();
    ResetBits();
}

void CMemoryStream::Clear() {
    m_buffer.reset();
    m_capacity = m_position = m_size = 0;
    SetGood(true);
    m_bitByte = 0;
    ResetBits();
}

void CMemoryStream::CopyFrom(CStream& other) {
    if (&other == this) return;
    other.Seek(0);
    SetSize(other.GetSize());
    if (m_size > 0) other.Read(m_buffer.get(), m_size);
    Seek(0);
}

void CMemoryStream::SetSize(int32_t n) {
    n = std::max(n, 0);
    if (m_capacity >= n) {
        m_size = n;
        m_position = 0;
        return;
    }
    // For n = 100 this gives 100 + 50 + 16 = 166, computed in 64 bits so that a large n cannot
    // overflow before the cap.
    int64_t capacity = static_cast<int64_t>(n) + n / 2 + 16;
    capacity = std::min(capacity, kMaxStreamSize);
    auto fresh = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    if (m_size > 0) std::memcpy(fresh.get(), m_buffer.get(), static_cast<size_t>(m_size));
    // The grown part reads as zeros.
    std::memset(fresh.get() + m_size, 0, static_cast<size_t>(capacity - m_size));
    m_buffer = std::move(fresh);
    m_capacity = static_cast<int32_t>(capacity);
    m_position = 0;
    // Runs after the buffer and capacity are replaced, so the pending byte lands in the new block
    // and not the freed one.
    StorePendingBits();
    ResetBits();
    m_size = n;
}

void CMemoryStream::Allocate(int32_t n) {
    n = std::max(n, 0);
    if (m_capacity < n) {
        m_buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(n));
        m_capacity = n;
        m_bitMask = 128;
        m_bitBytePosition = -1;
    }
    m_size = n;
    m_position = 0;
}

void CMemoryStream::Assign(const void* data, int32_t n) {
    Allocate(n);
    if (n > 0) std::memcpy(m_buffer.get(), data, static_cast<size_t>(n));
    Seek(0);
}

void CMemoryStream::BeginBits() {
    StorePendingBits();
    // Recorded before the placeholder write moves the position on; the finished byte is stored
    // back here.
    m_bitBytePosition = m_position;
    WriteUInt8(0);
    m_bitByte = 0;
    m_bitMask = 1;
}

void CMemoryStream::FlushBits() {
    StorePendingBits();
    ResetBits();
}

// Bytes may be written between bits: bit 1, byte 0xAA, bit 1, then FlushBits gives 03 AA, as both
// bits share the byte reserved first.
void CMemoryStream::WriteBit(bool bit) {
    m_bitMask <<= 1;
    if (m_bitMask >= 256) BeginBits();
    if (bit) m_bitByte = static_cast<uint8_t>(m_bitByte | m_bitMask);
}

// Bits come out lowest first, so a byte of 0x05 reads as 1, 0, 1 and then five zeros.
bool CMemoryStream::ReadBit() {
    m_bitMask <<= 1;
    if (m_bitMask >= 256) {
        m_bitByte = ReadUInt8();
        m_bitMask = 1;
    }
    return (m_bitByte & m_bitMask) != 0;
}
