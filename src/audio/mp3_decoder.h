#pragma once
// MP3 decoding through libmpg123: a decoder that pulls the compressed bytes
// from a source (a file reader or memory) and hands out 16-bit signed PCM,
// interleaved, at the stream's own rate and channel count; and the one-call
// decoding of a whole MP3 image into a WAV image, bounded in size. Damaged
// data decodes as far as it goes; what is not MPEG audio gives nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

// Where the decoder reads its bytes from.
class IMp3Source {
public:
    virtual ~IMp3Source() = default;
    // Bytes read into the buffer at the read position (0 at the end), or -1
    // on an error.
    virtual int64_t Read(uint8_t* buffer, size_t bytes) = 0;
    // Moves the read position to the byte offset from the start; false when
    // it cannot.
    virtual bool SeekTo(int64_t offset) = 0;
    virtual int64_t GetPosition() const = 0;
    virtual int64_t GetSize() const = 0;
};

// A source over bytes in memory (not copied: the caller keeps them alive).
class CMemoryMp3Source final : public IMp3Source {
public:
    CMemoryMp3Source(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int64_t Read(uint8_t* buffer, size_t bytes) override;
    bool SeekTo(int64_t offset) override;
    int64_t GetPosition() const override { return static_cast<int64_t>(m_position); }
    int64_t GetSize() const override { return static_cast<int64_t>(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

class CMp3Decoder {
public:
    static constexpr int32_t kBits = 16;

    CMp3Decoder() = default;
    ~CMp3Decoder();
    CMp3Decoder(const CMp3Decoder&) = delete;
    CMp3Decoder& operator=(const CMp3Decoder&) = delete;

    // Opens the stream on the source (the source outlives the decoder's use of
    // it) and reads up to its first frame; false when no MPEG audio is found.
    bool Open(IMp3Source* source);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // Decodes up to `bytes` bytes of PCM into `out`; the count, 0 at the end
    // of the stream, on an error, and where the stream changes its format.
    size_t Decode(uint8_t* out, size_t bytes);
    // 0 goes back to the start of the stream; -1 only resets (nothing to do
    // for this decoder). False when the source cannot seek.
    bool Seek(int32_t offset);

    int32_t GetRate() const { return m_rate; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetBits() const { return kBits; }

private:
    void* m_handle = nullptr;  // mpg123_handle
    IMp3Source* m_source = nullptr;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    bool m_ended = false;
};

// Decodes a whole MP3 image into a PCM WAV image (16-bit, the stream's rate
// and channels). False when no audio decodes, or when the PCM would exceed
// `maxPcmBytes`.
bool DecodeMp3ToWav(const uint8_t* data, size_t size, size_t maxPcmBytes, std::vector<uint8_t>& wav);
