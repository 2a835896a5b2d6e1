// The music score and movie source forms: notes and beats become tones and
// frames, the cue registry holds the frames of the beats, faults name their
// line, and a movie source always encodes to the same bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "core/file_registry.h"
#include "moviewriter/movie_writer.h"
#include "platform/file.h"
#include "platform/movie_decoder.h"
#include "soundwriter/score.h"
#include "support/temp_dir.h"

namespace {

// Checks two text source forms by comparing parsed results with values worked out by hand. A score
// goes through ParseScore to tones, then AddScoreCues writes its cues to a registry that
// CFileRegistry reads back. A movie source goes through ParseMovie and DrawFrame to pixels, and
// through BuildMovie to a file that the platform's decoder opens.
TEST(Score, NotesBecomeTonesAndBeatsBecomeFrames) {
    soundwriter::Score score;
    std::string error;
    ASSERT_TRUE(soundwriter::ParseScore("track t.mp3\n"
                                        "tempo 120\n"
                                        "beats 8\n"
                                        "loop 4\n"
                                        "cues 0 2 6\n"
                                        "instrument lead sine 0.5 0.01 0.1 -0.5\n"
                                        "play lead 1 0.5 A4 - Fs4 Bb3 C5\n",
                                        score, error))
        << error;
    const auto& parts = score.sound.parts;
    ASSERT_EQ(parts.size(), 4u);  // the rest plays nothing
    // Equal temperament around A4 = 440: Fs4 lies 3 semitones below, 440 * 2^(-3/12) = 369.994;
    // Bb3 lies 11 below and C5 3 above.
    const float expected[] = {440.0f, 369.994f, 233.082f, 523.251f};
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_NEAR(parts[i].from, expected[i], 0.01f) << i;
    EXPECT_FLOAT_EQ(parts[0].start, 0.5f);   // beat 1 at 120 a minute
    // A step is 0.5 beat, or 0.25 s at tempo 120: A4 starts at 0.5, the rest at 0.75 and Fs4 at
    // 1.0.
    EXPECT_FLOAT_EQ(parts[1].start, 1.0f);   // after the rest
    EXPECT_FLOAT_EQ(parts[0].length, 0.25f);
    EXPECT_FLOAT_EQ(parts[0].pan, -0.5f);
    EXPECT_FLOAT_EQ(score.sound.length, 4.0f);
    // Beat 4 falls at 2 s, and 2 * 44100 = 88200 frames.
    EXPECT_EQ(soundwriter::BeatFrame(score, 4), 88200);

    reswriter::RegistryBuilder builder;
    soundwriter::AddScoreCues(score, builder);
    const auto image = builder.Build();
    CFileRegistry registry;
    ASSERT_EQ(registry.Attach(image.data(), image.size()), 1);
    std::vector<int32_t> cues, loops;
    registry.GetIntArray("t.mp3", "Markers1", cues);
    registry.GetIntArray("t.mp3", "Markers2", loops);
    // Beats 0, 2 and 6 are 0, 1 and 3 s, counted in frames at 44100 a second; the loop's beat 4
    // goes to the separate Markers2 list.
    EXPECT_EQ(cues, (std::vector<int32_t>{0, 44100, 132300}));
    EXPECT_EQ(loops, std::vector<int32_t>{88200});
}

TEST(Score, FaultsNameTheirLine) {
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"track t.mp3\nbeats 4\nplay lead 0 1 C4\n", "line 3: \"play\" takes a known instrument"},
        {"track t.mp3\nbeats 4\ninstrument a sine 0.5 0 0\nplay a 0 1 H4\n", "line 4: unknown note \"H4\""},
        {"track t.mp3\ncues 4 2\n", "line 2: cues ascend from 0"},
        {"beats 4\n", "no \"track\" line"},
        {"track t.mp3\n", "no \"beats\" line"},
    };
    for (const auto& c : cases) {
        soundwriter::Score score;
        std::string error;
        EXPECT_FALSE(soundwriter::ParseScore(c.source, score, error)) << c.source;
        // The whole message is compared. A missing "track" or "beats" line has no place in the
        // source, so those two messages carry no line number.
        EXPECT_EQ(error, c.error) << c.source;
    }
}

TEST(MovieSource, ParsesDrawsAndEncodesTheSameBytesEveryTime) {
    const char* source = "movie 64 48 10 0.5\n"
                         "codec vp8 200\n"
                         "gradient 0x000000 0xffffff\n"
                         "bar 0 40 64 8 0xff0000\n"
                         "tone sine 0 0.5 440 440 0.3 0 0\n";
    moviewriter::Movie movie;
    std::string error;
    ASSERT_TRUE(moviewriter::ParseMovie(source, movie, error)) << error;
    // 10 frames a second for 0.5 s make 5 frames.
    EXPECT_EQ(movie.FrameCount(), 5);
    std::vector<uint32_t> pixels;
    moviewriter::DrawFrame(movie, 0, pixels);
    EXPECT_EQ(pixels[0], 0xFF000000u);                 // the gradient's top
    EXPECT_EQ(pixels[47 * 64 + 63], 0xFFFFFFFFu);      // its bottom
    // Row 44 lies inside the bar, which covers rows 40 to 47. At frame 0 of 5 it reaches 64 / 5 =
    // 12.8 pixels, so column 12 is filled and column 13 still shows the gradient.
    EXPECT_EQ(pixels[44 * 64 + 12], 0xFFFF0000u);      // a fifth of the bar
    EXPECT_NE(pixels[44 * 64 + 13], 0xFFFF0000u);

    const auto dir = testing_support::TestTempDir();
    // Two separate builds are compared byte for byte, so anything in the output that varies
    // between runs, such as a time or a random id, would fail here.
    ASSERT_TRUE(moviewriter::BuildMovie(source, dir / "a.webm", error)) << error;
    ASSERT_TRUE(moviewriter::BuildMovie(source, dir / "b.webm", error)) << error;
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(platform::ReadWholeFile(dir / "a.webm", a));
    ASSERT_TRUE(platform::ReadWholeFile(dir / "b.webm", b));
    EXPECT_EQ(a, b);
    auto decoder = platform::CreateMovieDecoder();
    ASSERT_TRUE(decoder->Open(dir / "a.webm"));
    EXPECT_EQ(decoder->Info().frameCount, 5);
    EXPECT_TRUE(decoder->Info().hasSound);

    EXPECT_FALSE(moviewriter::ParseMovie("movie 63 48 10 1\n", movie, error));
    // Searching backwards from position 0 matches only at the start, so the message must begin
    // with the line.
    EXPECT_EQ(error.rfind("line 1:", 0), 0u) << error;
    EXPECT_FALSE(moviewriter::ParseMovie("codec h264 100\n", movie, error));
    EXPECT_FALSE(moviewriter::ParseMovie("disc 0 1 0 0\n", movie, error));
}

} // namespace
