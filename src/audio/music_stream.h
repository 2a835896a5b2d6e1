#pragma once
// The music stream: one track at a time, decoded piece by piece into a ring
// of three PCM buffers that feed a double-buffered mixer sample. A worker
// thread keeps the buffers full every 100 ms, steps a volume fade, loops the
// track at its loop frame (or its end) and switches to the next requested
// track at the moment the request asked for:
//   mode 1  at the end of the current track,
//   mode 2  after a fade-out,
//   mode 3  at the next cue point of the current track,
//   mode 4  at the next buffer (at once).
// Tracks are files in the track folder; their cue frames ("Markers1") and
// loop frame (first value of "Markers2") come from the cue registry, one
// section per track file name. The sound manager owns the stream
// (sound_manager.h); the music system chooses what it plays.
//
// Threads: the worker takes the stream lock for its whole pass; requests,
// fades and volume changes take the same (re-entrant) lock. The track name is written under the name
// lock, taken inside the stream lock, and read under the name lock alone.
// The state is atomic: the music system waits on it without a lock. The
// worker stops through an atomic flag and is joined.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/mp3_decoder.h"
#include "platform/file.h"

// What the music system needs of the stream.
class IMusicStream {
public:
    virtual ~IMusicStream() = default;
    // 0 when there is no decoder, else 1.
    virtual int RequestStream(const std::string& name, int32_t mode) = 0;
    virtual void StopStream(int32_t mode) = 0;
    // The current track while playing or switching, else "".
    virtual std::string GetStreamName() = 0;
    // 0 idle, 1 playing, 2 switch pending.
    virtual int32_t GetStreamState() const = 0;
    // Returns once the pending switch is done (bounded).
    virtual void WaitStreamSwitch() = 0;
};

// The stream's decoder: PCM from compressed bytes that it reads from a
// source.
class IStreamDecoder {
public:
    virtual ~IStreamDecoder() = default;
    // False when the source holds nothing this decoder can play.
    virtual bool Open(IMp3Source* source) = 0;
    virtual void Close() = 0;
    // Up to `bytes` bytes of PCM; 0 at the end or on damage.
    virtual int32_t Decode(uint8_t* out, int32_t bytes) = 0;
    // 0 rewinds to the start; -1 only resets the decoder's state.
    virtual void Seek(int32_t offset) = 0;
    virtual int32_t GetRate() const = 0;
    virtual int32_t GetChannels() const = 0;
    virtual int32_t GetBits() const = 0;
};

using StreamDecoderFactory = std::function<std::unique_ptr<IStreamDecoder>()>;
// The MP3 decoder (libmpg123).
std::unique_ptr<IStreamDecoder> MakeMp3StreamDecoder();

// The volume fade: level (per cent, the music volume setting), factor
// (0..1), a direction, and a deadline after which it snaps back to full.
struct CStreamFade {
    static constexpr float kStep = 1.0f / 96.0f;

    int32_t level = 100;
    int32_t volume = 127;
    float factor = 1.0f;
    float step = kStep;
    int32_t direction = 0;  // 0 none, 1 up, 2 down
    bool fadedOut = false;
    uint32_t deadline = 0;  // 0: none

    void Reset();
    // round(level x factor x 127 x 0.01), clamped to 0..127.
    int32_t Compute();
    void Start(int32_t towards);
    // One worker pass; answers the volume.
    int32_t Step(uint32_t now);
};

// The track file the decoder reads: seeking by offset, reads cut to the
// bytes left.
class CStreamFileSource final : public IMp3Source {
public:
    // Opens the file (found without regard to letter case); false when it
    // does not open.
    bool Open(const std::string& path);
    void Close();
    int64_t Read(uint8_t* buffer, size_t bytes) override;
    bool SeekTo(int64_t offset) override;
    int64_t GetPosition() const override { return m_position; }
    int64_t GetSize() const override { return m_size; }

private:
    platform::File m_file;
    int64_t m_size = 0;
    int64_t m_position = 0;
};

struct CMusicStream {
    static constexpr int32_t kNever = 0x7FFFFFFF;
    static constexpr int32_t kBuffers = 3;

    std::atomic<int32_t> state{0};  // 0 idle, 1 playing, 2 switch pending
    int32_t output = 0;             // mixer sample
    std::unique_ptr<IStreamDecoder> decoder;
    bool decoderOpen = false;
    std::vector<uint8_t> buffers[kBuffers];
    int32_t bufferSize = 0;
    int32_t framesPerBuffer = 0;
    int32_t halves[2] = {0, 1};
    int32_t spare = 2;
    int32_t position = 0;
    int32_t switchFrame = kNever;
    int32_t loopFrame = kNever;
    int32_t bytesPerFrame = 4;
    uint8_t fillByte = 0;
    CStreamFade fade;
    std::string current;
    std::string pending;
    int32_t pendingMode = 0;
    std::vector<int32_t> cues;
    std::vector<int32_t> loops;
};
