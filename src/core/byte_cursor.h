#pragma once
// Cursors that read and write a byte stream's buffer directly, without a call
// per byte: raw bytes plus bits packed into flag bytes that are interleaved
// with the raw bytes.
//
// Bits fill a flag byte from its least significant bit upward and values of
// several bits are stored least significant bit first. A writer reserves the
// next output byte as its flag byte when a bit does not fit into the current
// one; a reader fetches the next byte when it needs a bit and has none left.
// So raw bytes written between bits sit behind the flag byte that was current
// when they were written, exactly where the reader expects them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/byte_stream.h"

// Reads raw bytes and bits. Every read is bounded by the end of the data: past
// it, bytes read as zeros and the cursor reports a short read.
class CByteCursor {
public:
    CByteCursor() = default;
    // A cursor on raw memory.
    CByteCursor(const void* data, size_t size)
        : m_pointer(static_cast<const uint8_t*>(data)), m_start(m_pointer), m_end(m_pointer + size) {}

    // Makes room for n bytes in the stream and starts at its cursor; the data
    // end of the stream bounds the reads.
    void Attach(CByteStream& stream, size_t n) {
        stream.MakeReadRoom(n);
        m_stream = &stream;
        m_pointer = m_start = stream.Cursor();
        m_end = stream.DataEnd() > m_pointer ? stream.DataEnd() : m_pointer;
        m_bits = 0;
        m_bitCount = 0;
        m_short = false;
    }
    // Hands the position back to the stream (and raises its short flag after a
    // short read).
    void Flush() {
        if (!m_stream) return;
        m_stream->SetCursor(const_cast<uint8_t*>(m_pointer));
        if (m_short) m_stream->SetFlags(CByteStream::kShort);
        m_stream->Flush();
    }

    size_t Read(void* buffer, size_t n) {
        const size_t left = Remaining();
        if (n <= left) {
            if (n) std::memcpy(buffer, m_pointer, n);
            m_pointer += n;
            return n;
        }
        std::memset(buffer, 0, n);
        if (left) std::memcpy(buffer, m_pointer, left);
        m_pointer = m_end;
        m_short = true;
        return left;
    }
    // Moves past n bytes (up to the end of the data).
    void Skip(size_t n) {
        if (n > Remaining()) {
            n = Remaining();
            m_short = true;
        }
        m_pointer += n;
    }
    uint8_t ReadByte() {
        if (m_pointer < m_end) return *m_pointer++;
        m_short = true;
        return 0;
    }
    uint32_t ReadUInt32() {
        uint8_t b[4];
        Read(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
    uint16_t ReadUInt16() {
        uint8_t b[2];
        Read(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    float ReadFloat() {
        const uint32_t bits = ReadUInt32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // A zero-terminated text: the characters up to the NUL, moving past it. A
    // text whose NUL is not within the data reads as empty, moves to the end
    // and reports a short read.
    std::string ReadText() {
        const void* nul = m_pointer < m_end ? std::memchr(m_pointer, 0, Remaining()) : nullptr;
        if (!nul) {
            m_pointer = m_end;
            m_short = true;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(m_pointer),
                         static_cast<size_t>(static_cast<const uint8_t*>(nul) - m_pointer));
        m_pointer += text.size() + 1;
        return text;
    }

    // One bit: the lowest bit left in the current flag byte, fetching the next
    // byte when none is left.
    uint32_t ReadBit() {
        if (m_bitCount == 0) {
            m_bits = ReadByte();
            m_bitCount = 8;
        }
        const uint32_t bit = m_bits & 1;
        m_bits >>= 1;
        --m_bitCount;
        return bit;
    }
    // n bits (n at most 24), least significant first.
    uint32_t ReadBits(unsigned n) {
        while (m_bitCount < n) {
            m_bits |= uint32_t(ReadByte()) << m_bitCount;
            m_bitCount = static_cast<uint8_t>(m_bitCount + 8);
        }
        const uint32_t value = m_bits & ((1u << n) - 1);
        m_bits >>= n;
        m_bitCount = static_cast<uint8_t>(m_bitCount - n);
        return value;
    }

    bool IsShort() const { return m_short; }
    size_t Remaining() const { return static_cast<size_t>(m_end - m_pointer); }
    const uint8_t* Position() const { return m_pointer; }
    size_t Consumed() const { return static_cast<size_t>(m_pointer - m_start); }

private:
    const uint8_t* m_pointer = nullptr;
    uint32_t m_bits = 0;
    uint8_t m_bitCount = 0;
    CByteStream* m_stream = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_short = false;
};

// Writes raw bytes and bits into a stream's buffer. Room is made once when the
// cursor is attached; a write that would pass it asks the stream for more, and
// a stream that cannot grow drops the write and reports a short transfer.
class CStreamWriteCursor {
public:
    CStreamWriteCursor() = default;

    // Marks the stream dirty, makes room for n bytes at its cursor and starts
    // there with no pending bits. False when the stream cannot give the room.
    bool Attach(CByteStream& stream, size_t n) {
        m_stream = &stream;
        stream.SetFlags(CByteStream::kDirty);
        const bool room = stream.MakeWriteRoom(n);
        m_pointer = m_start = stream.Cursor();
        m_flagByte = nullptr;
        m_bits = 0;
        m_bitCount = 0;
        return room && Room() >= n;
    }
    // Asks for room for n more bytes beyond the current point; the cursor's
    // pointers follow the buffer when it moves.
    bool Reserve(size_t n) {
        if (!m_stream) return false;
        if (Room() >= n) return true;
        uint8_t* const oldBegin = m_stream->Begin();
        const ptrdiff_t pointer = m_pointer - oldBegin;
        const ptrdiff_t start = m_start - oldBegin;
        const ptrdiff_t flag = m_flagByte ? m_flagByte - oldBegin : -1;
        const ptrdiff_t streamCursor = m_stream->Cursor() - oldBegin;
        // The stream makes room at its own cursor, so move it to ours first.
        m_stream->SetCursor(m_pointer);
        const bool room = m_stream->MakeWriteRoom(n);
        uint8_t* const begin = m_stream->Begin();
        m_pointer = begin + pointer;
        m_start = begin + start;
        m_flagByte = flag >= 0 ? begin + flag : nullptr;
        m_stream->SetCursor(begin + streamCursor);
        return room && Room() >= n;
    }
    // Stores a pending flag byte and hands the position back to the stream.
    void Flush() {
        StoreFlagByte();
        if (!m_stream) return;
        m_stream->SetCursor(m_pointer);
        m_stream->Flush();
    }
    // Drops what was written since Attach: the stream's cursor stays where the
    // cursor started.
    void Abandon() {
        m_bitCount = 0;
        m_flagByte = nullptr;
        if (m_stream) m_stream->SetCursor(m_start);
    }

    void Write(const void* data, size_t n) {
        if (n == 0 || (n > Room() && !Grow(n))) return;
        std::memcpy(m_pointer, data, n);
        m_pointer += n;
    }
    void WriteByte(uint8_t value) {
        if (m_pointer == End() && !Grow(1)) return;
        *m_pointer++ = value;
    }
    void WriteUInt32(uint32_t value) {
        const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        Write(b, 4);
    }

    void WriteUInt16(uint16_t value) {
        const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        Write(b, 2);
    }
    void WriteInt32(int32_t value) { WriteUInt32(static_cast<uint32_t>(value)); }
    void WriteFloat(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        WriteUInt32(bits);
    }
    // The characters up to the first NUL (if any), then one NUL.
    void WriteText(const std::string& text) {
        Write(text.data(), std::min(text.size(), text.find('\0')));
        WriteByte(0);
    }

    void WriteBit(uint32_t bit) { WriteBits(bit & 1, 1); }
    // n bits of value (n at most 32), least significant first.
    void WriteBits(uint32_t value, unsigned n) {
        while (n > 0) {
            if (m_bitCount == 0 || m_bitCount == 8) {
                StoreFlagByte();
                if (m_pointer == End() && !Grow(1)) return;
                m_flagByte = m_pointer++;
                m_bits = 0;
                m_bitCount = 0;
            }
            const unsigned take = n < 8u - m_bitCount ? n : 8u - m_bitCount;
            m_bits |= (value & ((1u << take) - 1)) << m_bitCount;
            m_bitCount = static_cast<uint8_t>(m_bitCount + take);
            value >>= take;
            n -= take;
        }
    }

    size_t Room() const { return static_cast<size_t>(End() - m_pointer); }
    size_t Written() const { return static_cast<size_t>(m_pointer - m_start); }

private:
    uint8_t* End() const { return m_stream ? m_stream->CapacityEnd() : m_pointer; }

    void StoreFlagByte() {
        if (m_bitCount > 0 && m_flagByte) *m_flagByte = static_cast<uint8_t>(m_bits);
        m_bitCount = 0;
        m_flagByte = nullptr;
    }
    bool Grow(size_t n) {
        if (Reserve(n)) return true;
        if (m_stream) m_stream->SetFlags(CByteStream::kShort);
        return false;
    }

    uint8_t* m_pointer = nullptr;
    uint8_t* m_flagByte = nullptr;
    uint32_t m_bits = 0;
    uint8_t m_bitCount = 0;
    CByteStream* m_stream = nullptr;
    uint8_t* m_start = nullptr;
};
