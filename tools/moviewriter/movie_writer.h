#pragma once
// The demo's movies, drawn rather than filmed, and the encoder that writes
// them: pictures of 0xAARRGGBB pixels (and optionally 16-bit stereo sound at
// 44100 Hz) encoded as VP8 with Vorbis sound in WebM, or losslessly as FFV1
// in Matroska (test fixtures). The writers also serve tests and fuzz seeds.
//
// Movie source, one statement a line ('#' starts a comment; times in
// seconds, positions in pixels, colours 0xRRGGBB):
//
//   movie WIDTH HEIGHT FPS SECONDS   the picture size, frame rate and length
//   codec vp8 KBPS | codec ffv1      the encoding (the default: vp8 600)
//   gradient TOP BOTTOM              the background, from top to bottom
//   disc START LENGTH X0 Y0 X1 Y1 R0 R1 COLOUR
//                                    a disc moving from (X0, Y0) to (X1, Y1)
//                                    and growing from radius R0 to R1
//   box START LENGTH X0 Y0 X1 Y1 W H COLOUR
//                                    a W x H box moving likewise
//   bar X Y W H COLOUR               a bar filling from left to right over
//                                    the whole movie, one step a frame
//   fade IN OUT                      from black over IN seconds at the start,
//                                    to black over OUT seconds at the end
//   tone ... / noise ... / voice ... the movie's sound, in the lines of the
//                                    sound sources (soundwriter/sound_writer.h)
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace moviewriter {

enum class Codec { kVp8, kFfv1 };

struct Shape {
    enum class Kind { kDisc, kBox, kBar } kind = Kind::kDisc;
    float start = 0.0f;
    float length = 0.0f;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float a0 = 0.0f, a1 = 0.0f;  // disc: radii; box and bar: width and height
    uint32_t colour = 0xFFFFFF;
};

struct Movie {
    int32_t width = 320;
    int32_t height = 240;
    int32_t fps = 15;
    float seconds = 1.0f;
    Codec codec = Codec::kVp8;
    int32_t kbps = 600;
    uint32_t top = 0x000000;
    uint32_t bottom = 0x000000;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    std::vector<Shape> shapes;
    std::string sound;  // sound source lines; empty: a silent movie

    int32_t FrameCount() const;
};

// The movie of a source; false with "line N: reason" at the first fault.
bool ParseMovie(std::string_view source, Movie& movie, std::string& error);

// Frame `index` of the movie (width x height pixels, 0xAARRGGBB).
void DrawFrame(const Movie& movie, int32_t index, std::vector<uint32_t>& pixels);

// Encodes `frames` frames that `draw` paints (index, pixels of width x
// height) and the sound (interleaved stereo, 44100 Hz; empty for none).
// The same input always gives the same bytes. False with a reason.
using FramePainter = std::function<void(int32_t index, std::vector<uint32_t>& pixels)>;
bool EncodeMovie(const std::filesystem::path& path, int32_t width, int32_t height, int32_t fps, int32_t frames,
                 Codec codec, int32_t kbps, const FramePainter& draw, const std::vector<int16_t>& sound,
                 std::string& error);

// Parses, draws, synthesises and encodes a movie source into a file.
bool BuildMovie(std::string_view source, const std::filesystem::path& path, std::string& error);

} // namespace moviewriter
