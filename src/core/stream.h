#pragma once
// The seekable byte stream of the system and the framing rules shared by every
// stream: length-prefixed blocks, signature and version headers, tagged blocks
// and the byte-run difference between two equal-sized states.
//
// All multi-byte values are little-endian. Readers check the good flag after a
// group of reads: a short read zero-fills and clears it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The version a stream carries until a header sets one: newer than every real
// format version, so version tests pass on streams without a header.
constexpr int32_t kStreamNoVersion = 2000000000;

class CStream {
public:
    CStream() = default;
    virtual ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Returns the bytes read (fewer at the end of the data).
    virtual int32_t Read(void* buffer, int32_t n) = 0;
    virtual void Write(const void* buffer, int32_t n) = 0;
    virtual void Seek(int32_t position) = 0;
    virtual int32_t GetSize() const = 0;
    virtual int32_t GetPosition() const = 0;
    virtual void Clear() = 0;
    // Replaces this stream's contents with the whole of other (read from its start).
    virtual void CopyFrom(CStream& other);

    bool IsGood() const { return m_good != 0; }
    void SetGood(bool good) { m_good = good ? 1 : 0; }
    // Users mark a stream before a sequence of reads (true) or writes (false).
    bool IsReading() const { return m_reading != 0; }
    void SetReading(bool reading) { m_reading = reading ? 1 : 0; }
    int32_t GetVersion() const { return m_version; }
    void SetVersion(int32_t version) { m_version = version; }
    int32_t GetRemaining() const;

    // Fixed-width little-endian fields. Readers return 0 on a short read.
    void WriteUInt8(uint8_t v) { Write(&v, 1); }
    void WriteInt8(int8_t v) { WriteUInt8(static_cast<uint8_t>(v)); }
    void WriteUInt16(uint16_t v);
    void WriteInt16(int16_t v) { WriteUInt16(static_cast<uint16_t>(v)); }
    void WriteUInt32(uint32_t v);
    void WriteInt32(int32_t v) { WriteUInt32(static_cast<uint32_t>(v)); }
    void WriteFloat(float v);
    uint8_t ReadUInt8();
    int8_t ReadInt8() { return static_cast<int8_t>(ReadUInt8()); }
    uint16_t ReadUInt16();
    int16_t ReadInt16() { return static_cast<int16_t>(ReadUInt16()); }
    uint32_t ReadUInt32();
    int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
    float ReadFloat();

    // Reads bytes until a NUL or until capacity - 1 characters were read, and
    // terminates the text. Capacity below 1 reads nothing.
    void ReadSz(char* buffer, int32_t capacity);
    // The same into a string, reading at most maxLength characters before the
    // NUL; false when no NUL came within that many bytes or the data ended.
    bool ReadSz(std::string& out, int32_t maxLength);
    // The text followed by a NUL.
    void WriteSz(std::string_view text);

    // Length-prefixed copy of the whole source stream (2n in 16 bits up to
    // 30000 bytes, else 2n + 1 in 32 bits, then the bytes).
    void WriteBlock(CStream& source);
    // Clears and rewinds target and fills it with the next block. False, with
    // the good flag cleared, when the prefix or the bytes it announces are not
    // all there; nothing is allocated for a length the data cannot hold.
    bool ReadBlock(CStream& target);

    void WriteHeader(int32_t signature, int32_t version);
    // Succeeds and sets the stream's version when the signature matches and
    // minimum <= version <= maximum.
    bool ReadHeader(int32_t signature, int32_t maximumVersion, int32_t minimumVersion);

    // Tagged blocks: int32 tag, int32 total (payload + 8), payload.
    void WriteTaggedBlock(int32_t tag, CStream& source);
    // The next block from the current position; false at the end of the data
    // or when its total is out of range for the bytes that remain.
    bool ReadTaggedBlock(int32_t& tag, CStream& target);
    // Rewinds and looks for the first block with the tag; clears target and
    // answers false when there is none.
    bool FindTaggedBlock(int32_t tag, CStream& target);
    // Copies every block to output, with contents in place of the blocks with
    // the tag; appends a block with the tag when there is none.
    void ReplaceTaggedBlock(int32_t tag, CStream& contents, CStream& output);

    // Writes the byte-run difference from base to target (both read from their
    // starts). False, writing nothing, when their sizes differ.
    bool WriteDifference(CStream& base, CStream& target);
    // Rewinds this stream and writes base with the difference (read from its
    // current position) applied. False when the difference describes more
    // bytes than the base holds or ends before the base is covered.
    bool ApplyDifference(CStream& base, CStream& difference);

protected:
    // For derived streams that can be moved.
    CStream(CStream&&) = default;
    CStream& operator=(CStream&&) = default;

private:
    uint8_t m_reading = 0;
    uint8_t m_good = 1;
    int32_t m_version = kStreamNoVersion;
};
