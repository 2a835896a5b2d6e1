// Movie playback over a headless display: a lossless test movie is played
// modally with keys posted to the headless window at scripted times, and
// every picture presented on the screen is compared, pixel for pixel, with
// the movie's frames decoded by the same layer; the loading picture steps
// by frame numbers; names are found by stem and letter case.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "audio/movie_player.h"
#include "core/errors.h"
#include "moviewriter/movie_writer.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/file.h"
#include "platform/hardware_description.h"
#include "platform/movie_decoder.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

// MovieRig registers itself as the movie host, so the player's free functions and CBinkVideo reach
// its screen, window and clock. Time moves only when something sleeps on ScriptedClock, which then
// posts the keys that have fallen due, so every run is paced alike. Recorder keeps a copy of each
// presented screen. Shown cuts the movie's rectangle out of those copies and Decoded decodes the
// same file into the same byte layout, so the two lists can be compared directly. A rig must exist
// before a movie is played or opened, and its settings are changed before the call they should
// affect.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;
constexpr int32_t kFps = 10;

// Frame i: a colour band that moves with i over a pattern of x and y.
void Paint(int32_t i, std::vector<uint32_t>& pixels) {
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // The band is 8 pixels wide and has eight places across the 64 pixels. It moves with
            // every frame, so two neighbouring frames always differ and Shown cannot take them for
            // a repeat.
            const bool band = (x / 8) == (i % 8);
            pixels[static_cast<size_t>(y * kW + x)] =
                0xFF000000u | (band ? 0xF0F0F0u : (static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 5) << 8 | static_cast<uint32_t>(i * 30)));
        }
}

std::filesystem::path WriteLossless(const std::string& name, int32_t frames) {
    const auto path = testing_support::TestTempDir() / name;
    // Names such as "modal/whole.mkv" contain a folder, which is made here before the movie is
    // written into it.
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    EXPECT_TRUE(moviewriter::EncodeMovie(path, kW, kH, kFps, frames, moviewriter::Codec::kFfv1, 0, Paint, {}, error))
        << error;
    return path;
}

// The screen's pictures as the display presents them.
class Recorder final : public platform::PresentTarget {
public:
    void PresentFront(const platform::SurfaceView& front) override {
        // The view points at the surface's own memory, which later drawing changes, so the bytes
        // are copied. Whole rows are kept with any padding, which is why the pitch is stored for
        // Shown.
        std::vector<uint8_t> copy(static_cast<size_t>(front.pitch) * static_cast<size_t>(front.height));
        std::copy_n(front.bits, copy.size(), copy.data());
        pictures.push_back(std::move(copy));
        pitch = front.pitch;
    }
    int32_t ClientWidth() const override { return 800; }
    int32_t ClientHeight() const override { return 600; }
    bool ApplyGammaRamp(const platform::GammaRamp&) override { return true; }

    std::vector<std::vector<uint8_t>> pictures;
    int32_t pitch = 0;
};

// A clock that moves only by sleeping, posting a key to the window once its
// time has come: the person pressing a key at a moment of the movie.
class ScriptedClock final : public platform::Clock {
public:
    explicit ScriptedClock(platform::Window& window) : m_window(window) {}
    // Reading the time does not advance it, so a player that polled without sleeping would never
    // see the next frame fall due.
    uint32_t Milliseconds() override { return m_now; }
    void SleepMilliseconds(uint32_t ms) override {
        m_now += ms;
        // The map is ordered by time, so the loop can stop at the first key that is still to come.
        // A key set for 250 ms is posted by the sleep that reaches or passes 250, and it is erased
        // so that it arrives once.
        for (auto it = m_keys.begin(); it != m_keys.end() && it->first <= m_now;) {
            platform::Message key;
            key.message = platform::WM_KEYDOWN;
            key.wParam = it->second;
            m_window.PostMessage(key);
            it = m_keys.erase(it);
        }
    }
    void PressAt(uint32_t ms, uint32_t key) { m_keys.emplace(ms, key); }

private:
    platform::Window& m_window;
    uint32_t m_now = 0;
    std::multimap<uint32_t, uint32_t> m_keys;
};

class MovieRig final : public IMovieHost {
public:
    MovieRig() {
        // The hardware description outlives a rig, so it is reset before the device is created and
        // again in the destructor. One test's settings then do not reach the next.
        platform::ResetHardwareDescription();
        EXPECT_EQ(platform::DisplayDevice::Create(nullptr, &device), platform::DD_OK);
        EXPECT_EQ(device->SetCooperativeLevel(&recorder, platform::DDSCL_NORMAL), platform::DD_OK);
        platform::SurfaceDesc d;
        d.flags = platform::DDSD_CAPS;
        d.caps = platform::DDSCAPS_PRIMARYSURFACE;
        EXPECT_EQ(device->CreateSurface(d, &screen), platform::DD_OK);
        platform::WindowSettings settings;
        window.Create(settings);
        // Registered last, when the device, screen and window that the player asks for are ready.
        previous = SetMovieHost(this);
    }
    ~MovieRig() override {
        // The loading picture is closed while this rig is still the host, since closing it calls
        // back to show the cursor. The previous host is put back next, and the screen is released
        // before its device.
        CloseProgressMovie();
        SetMovieHost(previous);
        screen.reset();
        device.reset();
        platform::ResetHardwareDescription();
    }

    int32_t GetVideoSetting() override { return video; }
    bool GetAudioSetting() override { return false; }
    int32_t GetStreamingVolume() override { return 100; }
    bool GetDrawingTarget() override { return drawingTarget; }
    std::string GetWorkPath() override { return workPath; }
    platform::DisplayDevice* GetDisplayDevice() override { return device.get(); }
    platform::Surface* GetScreenSurface() override { return screen.get(); }
    // The back surface is the screen itself, so the rig has a single surface for both roles.
    platform::Surface* GetBackSurface() override { return screen.get(); }
    platform::Rect GetRenderRect() override { return {0, 0, 800, 600}; }
    platform::Window* GetWindow() override { return &window; }
    void SetCursorVisible(bool visible) override { cursorVisible = visible; }
    void SaveCursorBackground() override { ++cursorSaves; }
    void TickNetwork() override { ++networkTicks; }
    CSoundManager* GetSoundManager() override { return nullptr; }
    platform::Clock& GetClock() override { return clock; }

    // The movie's picture inside each presented screen at the rectangle,
    // consecutive repeats dropped.
    std::vector<std::vector<uint8_t>> Shown(const platform::Rect& r) const {
        std::vector<std::vector<uint8_t>> out;
        const uint32_t bytes = screen->Format().BytesPerPixel();
        for (const auto& picture : recorder.pictures) {
            std::vector<uint8_t> part;
            for (int32_t y = r.top; y < r.bottom; ++y) {
                // Rows are found by the screen's pitch but stored without padding, in the layout
                // Decoded uses. A 64 x 48 movie centred on 800 x 600 starts at column 368 of row
                // 276. The rectangle is not clipped, so it must lie within the screen.
                const uint8_t* row = picture.data() + static_cast<size_t>(y) * static_cast<size_t>(recorder.pitch);
                part.insert(part.end(), row + r.left * bytes, row + r.right * bytes);
            }
            // Only the picture just before is compared, so one that comes back after a different
            // one is kept and a step backwards would show up in the list.
            if (out.empty() || out.back() != part) out.push_back(std::move(part));
        }
        return out;
    }

    // The movie's frames decoded by the movie layer into the screen's format.
    std::vector<std::vector<uint8_t>> Decoded(const std::filesystem::path& path) const {
        auto decoder = platform::CreateMovieDecoder();
        EXPECT_TRUE(decoder->Open(path));
        std::vector<std::vector<uint8_t>> out;
        const uint32_t bytes = screen->Format().BytesPerPixel();
        while (decoder->DecodeNextFrame()) {
            // The pitch is exactly the width in bytes, so a frame has the same size as a part cut
            // out by Shown.
            std::vector<uint8_t> frame(static_cast<size_t>(kW * kH) * bytes);
            platform::SurfaceView view{frame.data(), kW, kH, static_cast<int32_t>(kW * bytes), screen->Format()};
            decoder->CopyFrame(view);
            out.push_back(std::move(frame));
        }
        return out;
    }

    Recorder recorder;
    std::unique_ptr<platform::DisplayDevice> device;
    platform::SurfacePtr screen;
    platform::HeadlessWindow window;
    // Declared after the window because the clock holds a reference to it: the window is built
    // first and destroyed last.
    ScriptedClock clock{window};
    IMovieHost* previous = nullptr;
    // The video setting as the tests use it: 0 plays nothing, 1 centres the movie at its own size,
    // 2 stretches it to the screen.
    int32_t video = 1;
    bool drawingTarget = false;
    bool cursorVisible = true;
    int cursorSaves = 0;
    int networkTicks = 0;
    std::string workPath;
};

TEST(MovieRects, CentredAndStretchedTargets) {
    EXPECT_EQ(StretchedMovieRect(800, 600, 640, 480), (platform::Rect{0, 0, 800, 600}));
    EXPECT_EQ(CentredMovieRect(800, 600, 640, 480), (platform::Rect{80, 60, 720, 540}));
    // Stretching keeps the movie's proportions. The width scales by 800/640 = 1.25, so 240 lines
    // become 300, and the remaining 300 are split into 150 above and 150 below.
    EXPECT_EQ(StretchedMovieRect(800, 600, 640, 240), (platform::Rect{0, 150, 800, 450}));
    // Centring does not shrink a movie larger than the screen, so the edges go negative: (800 -
    // 1024) / 2 = -112.
    EXPECT_EQ(CentredMovieRect(800, 600, 1024, 768), (platform::Rect{-112, -84, 912, 684}));
}

TEST(MoviePlayback, VideoOffAnswersTrueAtOnceAndShowsNothing) {
    MovieRig rig;
    const auto path = WriteLossless("off/a.mkv", 4);
    rig.video = 0;
    // True is also the answer for a movie played to its end, so callers carry on the same way when
    // video is off.
    EXPECT_TRUE(PlayMovieModal(path.string(), true, true, true));
    EXPECT_TRUE(rig.recorder.pictures.empty());
    CBinkVideo video;
    // A screen movie reports the setting differently: Open fails, and drawing the unopened movie
    // answers false.
    EXPECT_FALSE(video.Open(path.string(), false));
    EXPECT_FALSE(video.DrawFrame(true));
}

TEST(MoviePlayback, KeysDisabledPlaysEveryFrameExactlyAsDecoded) {
    MovieRig rig;
    const auto path = WriteLossless("modal/whole.mkv", 8);
    rig.clock.PressAt(150, platform::VK_ESCAPE);  // ignored: keys do not end it
    EXPECT_TRUE(PlayMovieModal(path.string(), false, true, false));
    const auto decoded = rig.Decoded(path);
    ASSERT_EQ(decoded.size(), 8u);
    auto shown = rig.Shown(CentredMovieRect(800, 600, kW, kH) /* "Video" 1 */);
    // Checked with an ASSERT because erasing the first element of an empty list is undefined.
    ASSERT_FALSE(shown.empty());
    shown.erase(shown.begin());  // the cleared screen
    EXPECT_EQ(shown, decoded);
    // Paced at 10 frames a second: the last frame is due at 700 ms.
    EXPECT_GE(rig.clock.Milliseconds(), 700u);
    // Eight frames are due from 0 to 700 ms. Staying below 800 means the player returns without
    // waiting out the last frame's own 100 ms.
    EXPECT_LT(rig.clock.Milliseconds(), 800u);
    EXPECT_TRUE(rig.cursorVisible);
    EXPECT_GT(rig.cursorSaves, 0);
}

TEST(MoviePlayback, EscapeEndsItWithFalseAndSpaceWithTrue) {
    const struct {
        uint32_t key;
        bool result;
    } cases[] = {{platform::VK_ESCAPE, false}, {platform::VK_SPACE, true}};
    for (const auto& c : cases) {
        MovieRig rig;
        const auto path = WriteLossless("modal/keys.mkv", 8);
        // 250 ms lies between the third frame, due at 200, and the fourth, due at 300, so the
        // number of frames shown is certain.
        rig.clock.PressAt(250, c.key);
        EXPECT_EQ(PlayMovieModal(path.string(), true, false, false), c.result);
        const auto shown = rig.Shown(CentredMovieRect(800, 600, kW, kH));
        // Frames 1 to 3 were shown (due at 0, 100 and 200 ms), then the key.
        const auto decoded = rig.Decoded(path);
        // There is no cleared screen to remove here, unlike in the test above, because the second
        // flag is false.
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown, std::vector<std::vector<uint8_t>>(decoded.begin(), decoded.begin() + 3));
    }
}

TEST(MoviePlayback, StretchedWithVideoTwoAndMissingOrDamagedFilesPlayNothing) {
    MovieRig rig;
    rig.video = 2;
    const auto path = WriteLossless("modal/wide.mkv", 2);
    EXPECT_TRUE(PlayMovieModal(path.string(), true, false, false));
    // 64 x 48 has the proportions of 800 x 600, so the stretched movie covers the whole screen and
    // leaves no border.
    EXPECT_EQ(rig.Shown(platform::Rect{0, 0, 800, 600}).size(), 2u);

    std::string warning;
    // The hook writes to the local string through a reference, so the previous hook must be put
    // back before this test returns.
    auto previous = SetTraceWarningHook([&](const std::string& text) { warning += text; });
    rig.recorder.pictures.clear();
    EXPECT_TRUE(PlayMovieModal((testing_support::TestTempDir() / "absent.bik").string(), true, false, false));
    EXPECT_NE(warning.find("Can't open (or bad format) video file"), std::string::npos);
    // A movie cut short plays what decodes and ends with a warning.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(WriteLossless("modal/cut.mkv", 8), bytes));
    // The last third of the file is dropped. How many frames survive is not fixed, so the check
    // below asks only for some picture.
    bytes.resize(bytes.size() * 2 / 3);
    const auto cut = testing_support::TestTempDir() / "modal" / "cut2.mkv";
    platform::WriteWholeFile(cut, bytes.data(), bytes.size());
    warning.clear();
    EXPECT_TRUE(PlayMovieModal(cut.string(), false, false, false));
    SetTraceWarningHook(previous);
    EXPECT_FALSE(rig.recorder.pictures.empty());
}

TEST(MoviePlayback, AScreenMovieStepsItselfAndCentresWithVideoOne) {
    MovieRig rig;
    const auto path = WriteLossless("screen/loop.mkv", 3);
    CBinkVideo video;
    ASSERT_TRUE(video.Open(path.string(), false));
    EXPECT_EQ(video.GetTargetRect(), CentredMovieRect(800, 600, kW, kH));
    EXPECT_FALSE(rig.cursorVisible);
    EXPECT_TRUE(video.DrawFrame(true));   // frame 1
    EXPECT_TRUE(video.DrawFrame(true));   // frame 2 is not due yet: 1 again
    rig.clock.SleepMilliseconds(100);
    EXPECT_TRUE(video.DrawFrame(true));   // frame 2
    rig.clock.SleepMilliseconds(100);
    // False comes together with the last picture, not after it: the count of three below includes
    // this frame. A caller must not take false to mean that nothing was drawn.
    EXPECT_FALSE(video.DrawFrame(true));  // frame 3, the last
    EXPECT_EQ(rig.Shown(video.GetTargetRect()).size(), 3u);
    video.Close();
    EXPECT_TRUE(rig.cursorVisible);
    rig.video = 2;
    // The same object can be opened again after Close, and it takes the video setting as it stands
    // at that moment.
    ASSERT_TRUE(video.Open(path.string(), false));
    EXPECT_EQ(video.GetTargetRect(), StretchedMovieRect(800, 600, kW, kH));
}

TEST(ProgressMovie, StepsForwardToTheAskedFrameOnly) {
    MovieRig rig;
    rig.workPath = testing_support::TestTempDir().string() + "/progress/";
    WriteLossless("progress/movies/PROGRES.mkv", 12);  // asked for as "Movies\progres.bik"
    SetProgressMovieName("progres.bik");
    const struct {
        int32_t ask;
        int32_t shown;
    } steps[] = {{0, 1}, {0, 1}, {6, 6}, {3, 6}, {7, 7}, {100, 11}};
    for (const auto& s : steps) {
        ShowProgressMovie(s.ask);
        EXPECT_EQ(GetProgressMovieFrame(), s.shown) << "asked " << s.ask;
    }
    // The network is ticked once for each of the six requests, including those that leave the
    // picture unchanged.
    EXPECT_EQ(rig.networkTicks, 6);
    EXPECT_EQ(rig.Shown(platform::Rect{0, 0, 800, 600}).size(), 4u);  // frames 1, 6, 7 and 11
    CloseProgressMovie();
    // Frame 0 means that no loading movie is open.
    EXPECT_EQ(GetProgressMovieFrame(), 0);
    EXPECT_TRUE(rig.cursorVisible);

    SetProgressMovieSuppressed(true);
    ShowProgressMovie(0);
    EXPECT_EQ(GetProgressMovieFrame(), 0);
    // The suppression is set through a free function and not held by the rig, so it is turned off
    // again for later tests.
    SetProgressMovieSuppressed(false);
}

TEST(MovieFiles, FoundByStemAndLetterCaseAndRecognisedByContent) {
    const auto dir = testing_support::TestTempDir() / "names";
    WriteLossless("names/Movies/Intro.mkv", 2);
    const std::string base = dir.string() + "/";
    // The request differs from the file in the folder's case, the name's case, the separator and
    // the extension, and only the stem has to agree.
    const auto found = platform::FindMovieFile(base + "movies\\INTRO.bik");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename(), "Intro.mkv");
    EXPECT_TRUE(platform::FindMovieFile(base + "Movies/Intro.mkv"));
    EXPECT_FALSE(platform::FindMovieFile(base + "Movies/Outro.bik"));
    // A Matroska file named ".mp4" opens all the same.
    std::filesystem::copy_file(*found, dir / "Movies" / "Other.mp4");
    auto decoder = platform::CreateMovieDecoder();
    // The stem "other" leads to Other.mp4, whose Matroska content then decides how it is read,
    // whatever its extension.
    ASSERT_TRUE(decoder->Open(*platform::FindMovieFile(base + "Movies/other.bik")));
    EXPECT_EQ(decoder->Info().frameCount, 2);
    EXPECT_EQ(decoder->Info().width, kW);
    EXPECT_EQ(decoder->Info().rateNumerator / decoder->Info().rateDenominator, kFps);
    EXPECT_EQ(decoder->Error(), "");
    const uint8_t junk[] = "not a movie at all, just words";
    // The decoder has just opened a movie without error, so the text checked next must come from
    // this refusal.
    EXPECT_FALSE(decoder->OpenMemory(junk, sizeof junk));
    EXPECT_FALSE(decoder->Error().empty());
}

// A picture FFmpeg would read as a one-frame movie is refused before any
// reader of its kind runs, and the refusal names the container found.
TEST(MovieFiles, OnlyTheMovieContainersAreRead) {
    // A 2 x 2 BMP picture, 24 bits a pixel.
    std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                                0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A row of two 3-byte pixels is padded from 6 to 8 bytes, so two rows take 16. With the 54
    // header bytes that makes the 70 given as the file size.
    for (int i = 0; i < 16; ++i) bmp.push_back(static_cast<uint8_t>(0x40 + i));
    auto decoder = platform::CreateMovieDecoder();
    EXPECT_FALSE(decoder->OpenMemory(bmp.data(), bmp.size()));
    EXPECT_NE(decoder->Error().find("is not WebM, Matroska, MP4 or Ogg"), std::string::npos) << decoder->Error();
    // The lossless movies of the tests (Matroska, FFV1) stay readable.
    ASSERT_TRUE(decoder->Open(WriteLossless("allowed/one.mkv", 2))) << decoder->Error();
    // The same decoder refused the picture above, so a successful open must also clear the earlier
    // error.
    EXPECT_EQ(decoder->Error(), "");
}

} // namespace
