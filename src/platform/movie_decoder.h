#pragma once
// Movies: open containers (WebM, Matroska, MP4 and Ogg, recognised by their
// bytes, never by the name) decoded through FFmpeg's libraries, one video
// frame at a time, with the sound resampled to 16-bit stereo at 44100 Hz for
// the mixer. Only this folder sees FFmpeg.
//
// Of everything FFmpeg can read only those containers and the codecs movies
// in them carry are let in (video VP8, VP9, AV1, H.264, Theora and FFV1;
// sound Vorbis, Opus, AAC, MP3 and 16-bit PCM): any other container is
// refused before its reader runs, any other codec before its decoder opens,
// and Error() says which.
//
// Decoding needs no display, so the same decoder serves headless runs and
// tests. Everything it holds is bounded: the file size, the picture size,
// the frame count, the packets read for one frame and the sound waiting to
// be taken. A damaged movie decodes as far as it goes and then ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pixel_format.h"

namespace platform {

// The movie a game path names: the file as given or, failing that, the same
// stem with ".webm", ".mkv", ".mp4" or ".ogv", each found without regard to
// letter case; nothing when none exists.
std::optional<std::filesystem::path> FindMovieFile(std::string_view gamePath);

struct MovieInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameCount = 0;
    // Frames per second as a fraction.
    int32_t rateNumerator = 0;
    int32_t rateDenominator = 1;
    bool hasSound = false;
};

class MovieDecoder {
public:
    static constexpr size_t kMaxFileBytes = 256u << 20;
    static constexpr int32_t kMaxSide = 4096;
    static constexpr int32_t kMaxFrames = 1 << 20;
    static constexpr int32_t kSoundRate = 44100;
    // Sound frames kept for the taker; older ones are dropped beyond it.
    static constexpr size_t kMaxSoundFrames = 2 * kSoundRate;

    virtual ~MovieDecoder() = default;
    // Opens the movie (the whole file is read, up to kMaxFileBytes); false
    // when it holds no playable video.
    virtual bool Open(const std::filesystem::path& path) = 0;
    // The same over bytes in memory (copied).
    virtual bool OpenMemory(const uint8_t* data, size_t size) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Why the last Open refused the file (empty after a successful open).
    virtual const std::string& Error() const = 0;
    virtual const MovieInfo& Info() const = 0;

    // Decodes the next frame; false at the end or when nothing more decodes.
    virtual bool DecodeNextFrame() = 0;
    // The number (1-based) of the frame last decoded; 0 before the first.
    virtual int32_t DecodedFrame() const = 0;
    // Back to before the first frame.
    virtual bool Rewind() = 0;
    // Writes the frame last decoded into the view, in the view's pixel
    // format, clipped to the view; false when there is none.
    virtual bool CopyFrame(const SurfaceView& view) const = 0;

    // Sound decoded so far (interleaved stereo frames), taken in order.
    virtual size_t SoundFramesWaiting() const = 0;
    virtual size_t TakeSound(int16_t* out, size_t frames) = 0;
};

// The FFmpeg decoder.
std::unique_ptr<MovieDecoder> CreateMovieDecoder();

// Writes 0xAARRGGBB pixels (rows of `width`) into a view of any colour
// format, clipped to the view.
void CopyArgbToView(const uint32_t* argb, int32_t width, int32_t height, const SurfaceView& view);

} // namespace platform
