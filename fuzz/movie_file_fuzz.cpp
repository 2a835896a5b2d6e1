// Movie files: damaged containers and streams opened by the movie layer
// (FFmpeg behind our bounds), decoded, their pictures copied into 16- and
// 32-bit views and their sound taken. Seeds: the demo's movies.
#include <filesystem>
#include <vector>

#include "fuzz_support.h"
#include "moviewriter/movie_writer.h"
#include "platform/file.h"
#include "platform/movie_decoder.h"

namespace {

// Frames decoded of one input: enough to reach damage anywhere in a small
// movie, few enough to keep an input well inside its time.
constexpr int kMaxFrames = 48;

void AddMovie(FuzzSeeds& seeds, const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / ("dm_movie_seed_" + name);
    std::string error;
    if (!moviewriter::BuildMovie(text, path, error)) return;
    std::vector<uint8_t> bytes;
    if (platform::ReadWholeFile(path, bytes)) seeds.Add(name, bytes);
    std::filesystem::remove(path);
}

void AddDemoMovie(FuzzSeeds& seeds, const std::string& name, const std::string& source) {
    std::string text;
    if (platform::ReadWholeFile(std::string(DM_SOURCE_DIR "/content/movies/") + source, text))
        AddMovie(seeds, name, text);
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    AddDemoMovie(seeds, "progres.webm", "progres.movie");
    AddDemoMovie(seeds, "exit.webm", "exit.movie");
    // A lossless one in Matroska, with sound.
    AddMovie(seeds, "lossless.mkv",
             "movie 32 24 8 1\ncodec ffv1\ngradient 0x102030 0x405060\ndisc 0 1 0 0 32 24 4 8 0xffcc00\n"
             "tone sine 0 1 440 440 0.5 0 0\n");
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    auto decoder = platform::CreateMovieDecoder();
    if (!decoder->OpenMemory(data, size)) return;
    const platform::MovieInfo& info = decoder->Info();
    std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4);
    const platform::SurfaceView wide{pixels.data(), info.width, info.height, info.width * 4, platform::formats::kXRGB8888};
    const platform::SurfaceView narrow{pixels.data(), info.width, info.height, info.width * 2, platform::formats::kRGB565};
    std::vector<int16_t> sound(4096 * 2);
    for (int frame = 0; frame < kMaxFrames && decoder->DecodeNextFrame(); ++frame) {
        decoder->CopyFrame(frame % 2 ? wide : narrow);
        decoder->TakeSound(sound.data(), 4096);
    }
    if (decoder->Rewind()) decoder->DecodeNextFrame();
}
