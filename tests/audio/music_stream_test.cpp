// The music stream: fade arithmetic, the refill driven by hand with a fake
// decoder whose every frame tells its track and its place, and a threaded run
// of a generated MP3 on the null device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "audio/audio_mixer.h"
#include "audio/music_stream.h"
#include "audio/sound_manager.h"
#include "audio_fixtures.h"
#include "core/errors.h"
#include "platform/file.h"
#include "reswriter/reg_writer.h"

namespace {

using audio_test::ManagerRig;

// A fake track file holds "ID FRAMES BITS"; the decoder makes frame i of
// track ID as the 16-bit stereo pair (ID, i), or for 8 bits mono the byte i.
class FakeDecoder final : public IStreamDecoder {
public:
    bool Open(IMp3Source* source) override {
        // The buffer starts zeroed and the read takes at most 63 bytes, so the text stays
        // terminated whatever the file holds.
        char text[64] = {};
        source->SeekTo(0);
        if (source->Read(reinterpret_cast<uint8_t*>(text), sizeof text - 1) <= 0) return false;
        std::istringstream in(text);
        // Fewer than three numbers make the open fail, but a frame count of 0 passes. Such a track
        // opens and then yields nothing, which the test of an undecodable track relies on.
        if (!(in >> m_id >> m_frames >> m_bits)) return false;
        m_at = 0;
        return true;
    }
    void Close() override {}
    // Returns the bytes written, in whole frames. With 3 frames left at 16 bits, a call for 16
    // bytes writes 12 and returns 12; the next call returns 0, which marks the end of the track.
    int32_t Decode(uint8_t* out, int32_t bytes) override {
        const int32_t frameBytes = m_bits == 16 ? 4 : 1;
        const int32_t n = std::min(bytes / frameBytes, m_frames - m_at);
        for (int32_t i = 0; i < n; ++i, ++m_at) {
            if (m_bits == 16) {
                // The index wraps past 32767, so tests that expect a computed index apply the same
                // cast to it.
                const int16_t pair[2] = {static_cast<int16_t>(m_id), static_cast<int16_t>(m_at)};
                std::memcpy(out + i * 4, pair, 4);
            } else {
                out[i] = static_cast<uint8_t>(m_at);
            }
        }
        return n * frameBytes;
    }
    // Only a rewind to the start takes effect; any other offset leaves the place as it was.
    void Seek(int32_t offset) override {
        if (offset == 0) m_at = 0;
    }
    int32_t GetRate() const override { return 44100; }
    int32_t GetChannels() const override { return m_bits == 16 ? 2 : 1; }
    int32_t GetBits() const override { return m_bits; }

private:
    int32_t m_id = 0;
    int32_t m_frames = 0;
    int32_t m_bits = 16;
    int32_t m_at = 0;
};

// Two 16-bit fields with the same four-byte layout that the decoder writes for a stereo pair, so a
// buffer can be copied straight into a vector of these.
struct Frame {
    int16_t track;
    int16_t index;
    bool operator==(const Frame&) const = default;
};

// A manager without a worker thread whose stream reads fake tracks from the
// scratch folder.
struct StreamRig {
    // Device and clock are declared before the manager, which is handed pointers to them, so they
    // are destroyed after it.
    platform::NullAudioDevice device;
    // Fade deadlines in the tests count from this start: 7000 is two seconds on, 9000 four.
    platform::ManualClock clock{5000};
    CSoundManager manager;
    std::string folder = (testing_support::TestTempDir() / "stream").string();

    StreamRig() {
        platform::CreateFolder(folder);
        manager.SetOutputDevice(&device);
        manager.SetClock(&clock);
        // With no worker, a refill happens only when a test calls for it, so each buffer's content
        // can be predicted.
        manager.SetStreamThread(false);
        manager.SetStreamDecoderFactory([] { return std::make_unique<FakeDecoder>(); });
        manager.Init(nullptr, false, -1, 44100);
    }
    void Track(const std::string& name, int id, int frames, int bits = 16) {
        platform::WriteWholeFile(folder + "/" + name,
                                 std::to_string(id) + " " + std::to_string(frames) + " " + std::to_string(bits));
    }
    // Writes the cue registry beside the tracks and then points the manager at both. A failed
    // assertion here returns from this helper only; the calling test goes on.
    void Cues(reswriter::RegistryBuilder& cues) {
        const std::string path = folder + "/streamsn.reg";
        const auto image = cues.Build();
        platform::WriteWholeFile(path, image.data(), image.size());
        ASSERT_EQ(manager.SetStreamFolder(folder, path), 1);
    }
    CMusicStream& S() { return manager.Stream(); }
    int32_t N() { return S().framesPerBuffer; }
    // The worker handing one buffer to the output and refilling the spare.
    std::vector<Frame> Next() {
        // The position moves first, as if the output had consumed a buffer, because the refill
        // works out from it which frames come next. When the refill opens a new track, the
        // position ends up at 0 again.
        S().position += N();
        manager.RefillStream();
        const auto& buffer = S().buffers[S().spare];
        // Four bytes per frame suits 16-bit stereo only. The 8-bit test therefore ignores this
        // result and reads the raw buffer.
        std::vector<Frame> frames(buffer.size() / 4);
        std::memcpy(frames.data(), buffer.data(), frames.size() * 4);
        return frames;
    }
};

TEST(StreamFade, VolumeIsLevelTimesFactorRoundedAndOneStepIsA96th) {
    CStreamFade fade;
    // The expected volumes follow 127 * level / 100 * factor, rounded to the nearest. Level 50
    // gives 63.5 and so 64; level 33 at half factor gives 20.955 and so 21.
    const struct {
        int32_t level;
        float factor;
        int32_t volume;
    } cases[] = {{100, 1.0f, 127}, {50, 1.0f, 64}, {100, 0.5f, 64}, {33, 0.5f, 21}, {0, 1.0f, 0}, {100, 0.0f, 0}};
    for (const auto& c : cases) {
        fade.level = c.level;
        fade.factor = c.factor;
        EXPECT_EQ(fade.Compute(), c.volume) << c.level << " " << c.factor;
    }
    fade.level = 100;
    fade.factor = 1.0f;
    fade.Start(2);
    int passes = 0;
    // The cap of 200 ends the loop even if the fade fails to report its end; the count check then
    // fails instead of the test hanging.
    while (!fade.fadedOut && passes < 200) {
        fade.Step(0);
        ++passes;
    }
    // Each pass takes 1/96 off the factor, about 0.0104167, so going from 1 to 0 needs exactly 96.
    EXPECT_EQ(passes, 96);
    EXPECT_EQ(fade.volume, 0);
    EXPECT_FLOAT_EQ(CStreamFade::kStep, 0.010416667f);
}

TEST(MusicStream, StopAtOnceFadesDownForTwoSecondsThenSnapsBack) {
    StreamRig rig;
    rig.Track("a.mp3", 1, 100000);
    rig.manager.SetStreamFolder(rig.folder, "");
    rig.manager.RequestStream("a.mp3", 1);
    rig.Next();
    ASSERT_EQ(rig.S().state, 1);
    // Mode 4 makes the stream idle and nameless at once, while the fade goes on by itself until
    // its deadline, 5000 + 2000.
    rig.manager.StopStream(4);
    EXPECT_EQ(rig.S().state, 0);
    EXPECT_EQ(rig.manager.GetStreamName(), "");
    EXPECT_EQ(rig.S().fade.direction, 2);
    EXPECT_EQ(rig.S().fade.deadline, 7000u);
    // One millisecond before the deadline the step still lowers the factor. At the deadline itself
    // the factor returns to 1 and the direction to 0, so the volume is full again for whatever
    // plays next.
    rig.S().fade.Step(6999);
    EXPECT_LT(rig.S().fade.factor, 1.0f);
    rig.S().fade.Step(7000);
    EXPECT_EQ(rig.S().fade.factor, 1.0f);
    EXPECT_EQ(rig.S().fade.direction, 0);
    EXPECT_EQ(rig.S().fade.volume, 127);
}

TEST(MusicStream, FadeOutSwitchStartsTheNewTrackWithAFourSecondDeadline) {
    StreamRig rig;
    rig.Track("a.mp3", 1, 100000);
    rig.Track("b.mp3", 2, 100000);
    rig.manager.SetStreamFolder(rig.folder, "");
    rig.manager.RequestStream("a.mp3", 4);
    rig.Next();
    // Mode 2 ties the switch to the fade: b may take over only once the fade has reached silence,
    // so the refill below still continues a at frame N.
    rig.manager.RequestStream("b.mp3", 2);
    EXPECT_EQ(rig.S().fade.direction, 2);
    EXPECT_EQ(rig.Next()[0], (Frame{1, static_cast<int16_t>(rig.N())}));  // still a, fading
    // The fade is stepped by hand, 96 times from full to silent. The clock stands still meanwhile,
    // so the end comes from the factor and not from the deadline.
    for (int i = 0; i < 96; ++i) rig.S().fade.Step(rig.clock.Milliseconds());
    ASSERT_TRUE(rig.S().fade.fadedOut);
    const auto frames = rig.Next();
    EXPECT_EQ(frames[0], (Frame{2, 0}));
    EXPECT_EQ(rig.manager.GetStreamName(), "b.mp3");
    // The switch sets a new deadline of 5000 + 4000.
    EXPECT_EQ(rig.S().fade.deadline, 9000u);
}

TEST(MusicStream, ARequestWhileIdleSwitchesAtTheNextBufferWhateverTheMode) {
    StreamRig rig;
    rig.Track("a.mp3", 1, 100000);
    rig.manager.SetStreamFolder(rig.folder, "");
    EXPECT_EQ(rig.manager.GetStreamName(), "");
    EXPECT_EQ(rig.manager.RequestStream("a.mp3", 1), 1);
    EXPECT_EQ(rig.S().state, 2);
    // Mode 1 was asked for, but an idle stream has no track whose end it could wait for, so the
    // request is stored as mode 4 and falls due at the start of the next buffer.
    EXPECT_EQ(rig.S().pendingMode, 4);
    EXPECT_EQ(rig.S().switchFrame, rig.S().position + rig.N());
    const auto frames = rig.Next();
    EXPECT_EQ(frames[0], (Frame{1, 0}));
    EXPECT_EQ(frames.back(), (Frame{1, static_cast<int16_t>(rig.N() - 1)}));
    EXPECT_EQ(rig.S().state, 1);
    EXPECT_EQ(rig.manager.GetStreamName(), "a.mp3");
}

TEST(MusicStream, RequestingThePlayingTrackCancelsTheSwitchAndFadesBackIn) {
    StreamRig rig;
    rig.Track("a.mp3", 1, 100000);
    rig.manager.SetStreamFolder(rig.folder, "");
    rig.manager.RequestStream("a.mp3", 4);
    rig.Next();
    // This test writes no b.mp3. Its requests only have to be pending, and each is cancelled
    // before a refill would open the file.
    rig.manager.RequestStream("b.mp3", 2);
    EXPECT_EQ(rig.S().state, 2);
    EXPECT_EQ(rig.S().fade.direction, 2);
    EXPECT_EQ(rig.manager.GetStreamName(), "a.mp3");  // while switching
    rig.manager.RequestStream("a.mp3", 1);
    EXPECT_EQ(rig.S().state, 1);
    EXPECT_EQ(rig.S().fade.direction, 1);
    // A pending switch of another mode is cancelled without a fade.
    rig.manager.RequestStream("b.mp3", 4);
    // Clearing the direction left over from the first half lets the last check show that this
    // cancellation starts no fade of its own.
    rig.S().fade.direction = 0;
    rig.manager.RequestStream("a.mp3", 1);
    EXPECT_EQ(rig.S().state, 1);
    EXPECT_EQ(rig.S().fade.direction, 0);
}

TEST(MusicStream, ModeThreeSwitchesAtTheFirstCueAtOrAfterTheNextBuffer) {
    StreamRig rig;
    rig.Track("a.mp3", 1, 100000);
    rig.Track("b.mp3", 2, 100000);
    // The buffer length is read before the cues are built, since the cue frames are placed
    // relative to it.
    const int32_t n = rig.manager.Stream().framesPerBuffer;
    reswriter::RegistryBuilder cues;
    // The first cue lies inside the buffer already decoded: too close.
    cues.IntArray("a.mp3", "Markers1", {n / 2, 2 * n + 100, 5 * n});
    rig.Cues(cues);
    rig.manager.RequestStream("a.mp3", 4);
    rig.Next();  // a opens: the spare buffer holds its frames 0..n-1
    ASSERT_EQ(rig.S().position, 0);
    rig.manager.RequestStream("b.mp3", 3);
    // The position is 0 and the frames up to n - 1 are decoded, so the earliest frame that can
    // still be changed is n. The cue at n / 2 lies before it, and 2n + 100 is the first one after.
    EXPECT_EQ(rig.S().switchFrame, 2 * n + 100);
    auto frames = rig.Next();  // frames n..2n-1 of a
    EXPECT_EQ(frames.back(), (Frame{1, static_cast<int16_t>(2 * n - 1)}));
    // This buffer starts at frame 2n of a, so the cue falls at index 100: index 99 is still a, and
    // index 100 is frame 0 of b within the same buffer.
    frames = rig.Next();  // the cue lies 100 frames in
    EXPECT_EQ(frames[99], (Frame{1, static_cast<int16_t>(2 * n + 99)}));
    EXPECT_EQ(frames[100], (Frame{2, 0}));
    EXPECT_EQ(rig.manager.GetStreamName(), "b.mp3");
}

TEST(MusicStream, ModeThreeWithNoCueAheadTakesTheFirstAndWithoutCuesWaitsForTheEnd) {
    StreamRig rig;
    rig.Track("a.mp3", 1, 100000);
    rig.Track("c.mp3", 3, 100000);
    reswriter::RegistryBuilder cues;
    cues.IntArray("a.mp3", "Markers1", {100, 200});
    rig.Cues(cues);
    rig.manager.RequestStream("a.mp3", 4);
    rig.Next();
    rig.Next();
    rig.manager.RequestStream("b.mp3", 3);
    // The position is now n, so the next buffer starts at 2n, beyond both cues. The search then
    // falls back to the first cue in the list.
    EXPECT_EQ(rig.S().switchFrame, 100);
    EXPECT_EQ(rig.S().pendingMode, 3);

    // A later request replaces the pending one, so the wait for the cue is dropped and c starts
    // with the next refill.
    rig.manager.RequestStream("c.mp3", 4);
    rig.Next();
    ASSERT_EQ(rig.manager.GetStreamName(), "c.mp3");
    rig.manager.RequestStream("a.mp3", 3);  // c has no cues
    // With no cue to aim for, mode 3 turns into mode 1, and the switch frame is set to a value
    // that stands for no frame at all.
    EXPECT_EQ(rig.S().pendingMode, 1);
    EXPECT_EQ(rig.S().switchFrame, CMusicStream::kNever);
}

TEST(MusicStream, AModeOneRequestOnATrackWithALoopFrameKeepsLooping) {
    StreamRig rig;
    rig.Track("a.mp3", 1, 100000);
    rig.Track("b.mp3", 2, 100000);
    const int32_t n = rig.manager.Stream().framesPerBuffer;
    // The loop point lies ten frames into the third buffer, so the jump back happens in the middle
    // of a refill and not on a buffer edge.
    const int32_t loop = 2 * n + 10;
    reswriter::RegistryBuilder cues;
    cues.IntArray("a.mp3", "Markers2", {loop});
    rig.Cues(cues);
    rig.manager.RequestStream("a.mp3", 4);
    rig.Next();
    rig.manager.RequestStream("b.mp3", 1);
    rig.Next();
    const auto frames = rig.Next();
    EXPECT_EQ(frames[9], (Frame{1, static_cast<int16_t>(loop - 1)}));
    EXPECT_EQ(frames[10], (Frame{1, 0}));  // back to the start, not to b
    // The position goes back to 0 with the jump, while state 2 shows that the request for b is
    // still pending.
    EXPECT_EQ(rig.S().position, 0);
    EXPECT_EQ(rig.S().state, 2);
    EXPECT_EQ(rig.manager.GetStreamName(), "a.mp3");
}

TEST(MusicStream, ShortfallsAreFilledWithZeroForSixteenBitsAnd7FForEight) {
    const struct {
        int bits;
        uint8_t fill;
    } cases[] = {{16, 0x00}, {8, 0x7F}};
    for (const auto& c : cases) {
        StreamRig rig;
        const int frames = 1000;
        rig.Track("a.mp3", 1, frames, c.bits);
        rig.manager.SetStreamFolder(rig.folder, "");
        rig.manager.RequestStream("a.mp3", 4);
        rig.Next();
        ASSERT_EQ(rig.S().state, 1);
        rig.manager.StopStream(1);  // the empty track at the end of this one
        rig.Next();
        EXPECT_EQ(rig.S().state, 0);
        // The stride of 97 is odd, so the samples fall on all four byte offsets of a 16-bit stereo
        // frame and not just on one of them.
        const auto& buffer = rig.S().buffers[rig.S().spare];
        // The track ended inside the first buffer, so the second one is all fill.
        for (size_t i = 0; i < buffer.size(); i += 97) ASSERT_EQ(buffer[i], c.fill) << c.bits << " at " << i;
        EXPECT_EQ(rig.manager.GetStreamName(), "");
    }
}

TEST(MusicStream, ATrackThatDoesNotDecodeStopsTheMusicWithAWarning) {
    StreamRig rig;
    // Zero frames: the header parses and the decoder opens, but the first decode returns nothing.
    rig.Track("bad.mp3", 1, 0);
    rig.manager.SetStreamFolder(rig.folder, "");
    std::string warning;
    // The hook captures a local string by reference, so the previous hook has to be put back
    // before this test ends.
    auto previous = SetTraceWarningHook([&](const std::string& text) { warning = text; });
    rig.manager.RequestStream("bad.mp3", 4);
    rig.Next();
    rig.Next();
    SetTraceWarningHook(previous);
    EXPECT_EQ(rig.S().state, 0);
    EXPECT_NE(warning.find("bad.mp3"), std::string::npos);
    // A file that is not there is silent and idle.
    warning.clear();
    rig.manager.RequestStream("absent.mp3", 4);
    rig.Next();
    EXPECT_EQ(rig.S().state, 0);
}

TEST(MusicStream, WithoutADecoderRequestsAnswerZero) {
    platform::NullAudioDevice device;
    CSoundManager manager;
    manager.SetOutputDevice(&device);
    // The factory is cleared before Init. With no decoder no worker starts, though this test
    // leaves the thread setting alone.
    manager.SetStreamDecoderFactory(nullptr);
    manager.Init(nullptr, false, -1, 44100);
    EXPECT_EQ(manager.RequestStream("a.mp3", 4), 0);
    EXPECT_FALSE(manager.IsStreamWorkerRunning());
}

// The real worker thread and MP3 decoder on the null device, pumped here.
TEST(MusicStreamThread, AGeneratedMp3PlaysLoopsAndStops) {
    const std::string folder = (testing_support::TestTempDir() / "threaded").string();
    platform::CreateFolder(folder);
    // At 44100 Hz, 0.6 s is 26460 frames, well past the loop point at 8820, so the track loops
    // before it can end.
    const auto mp3 = audio_test::SineMp3(440.0, 0.6, 44100, 2);
    platform::WriteWholeFile(folder + "/tone.mp3", mp3.data(), mp3.size());
    reswriter::RegistryBuilder cues;
    cues.IntArray("tone.mp3", "Markers2", {8820});  // 0.2 s
    const auto image = cues.Build();
    platform::WriteWholeFile(folder + "/streamsn.reg", image.data(), image.size());

    platform::NullAudioDevice device;
    CSoundManager manager;
    manager.SetOutputDevice(&device);
    ASSERT_EQ(manager.Init(nullptr, false, -1, 44100), 1);
    ASSERT_TRUE(manager.IsStreamWorkerRunning());
    ASSERT_EQ(manager.SetStreamFolder(folder, folder + "/streamsn.reg"), 1);
    ASSERT_EQ(manager.RequestStream("tone.mp3", 1), 1);
    // The worker carries out the switch on its own thread; the state, name and loop frame below
    // can be checked only after this wait.
    manager.WaitStreamSwitch();
    EXPECT_EQ(manager.GetStreamState(), 1);
    EXPECT_EQ(manager.GetStreamName(), "tone.mp3");
    EXPECT_EQ(manager.Stream().loopFrame, 8820);

    // Pump about 1.5 s (longer than the track): it keeps sounding, looped.
    double loudest = 0.0;
    int loudPeriods = 0;
    for (int i = 0; i < 65; ++i) {
        const auto out = device.Pump(1024);
        const double rms = audio_test::Rms(out, 0);
        loudest = std::max(loudest, rms);
        if (rms > 1000.0) ++loudPeriods;
        // One period of 1024 frames lasts about 23 ms, so a 25 ms sleep keeps the pump near real
        // speed and gives the worker time to refill.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_GT(loudest, 3000.0);
    // Played once, the track would fill only about 26 periods (26460 / 1024), so more than 30 loud
    // ones show that it loops.
    EXPECT_GT(loudPeriods, 30);
    EXPECT_EQ(manager.GetStreamName(), "tone.mp3");
    manager.StopStream(4);
    EXPECT_EQ(manager.GetStreamName(), "");
    manager.Destroy();
    EXPECT_FALSE(manager.IsStreamWorkerRunning());
}

// Fades, volume changes and requests from the main thread while the worker
// steps the fade and refills: under ThreadSanitizer (scripts/tsan) this shows
// any field the two touch without the stream lock.
TEST(MusicStreamThread, FadesVolumeAndRequestsWhileTheWorkerPlays) {
    const std::string folder = (testing_support::TestTempDir() / "threaded-fade").string();
    platform::CreateFolder(folder);
    // At 44100 frames a second this lasts over three minutes, so neither track runs out during the
    // test.
    platform::WriteWholeFile(folder + "/a.mp3", std::string("1 10000000 16"));
    platform::WriteWholeFile(folder + "/b.mp3", std::string("2 10000000 16"));
    reswriter::RegistryBuilder cues;
    cues.IntArray("a.mp3", "Markers1", {0});
    const auto image = cues.Build();
    platform::WriteWholeFile(folder + "/streamsn.reg", image.data(), image.size());

    platform::NullAudioDevice device;
    CSoundManager manager;
    manager.SetOutputDevice(&device);
    manager.SetStreamDecoderFactory([] { return std::make_unique<FakeDecoder>(); });
    ASSERT_EQ(manager.Init(nullptr, false, -1, 44100), 1);
    ASSERT_TRUE(manager.IsStreamWorkerRunning());
    ASSERT_EQ(manager.SetStreamFolder(folder, folder + "/streamsn.reg"), 1);
    ASSERT_EQ(manager.RequestStream("a.mp3", 4), 1);
    manager.WaitStreamSwitch();
    ASSERT_EQ(manager.GetStreamState(), 1);

    // Several worker passes (one every 100 ms) with the main thread busy on
    // the same stream all along.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(450);
    // The calls follow a pattern of six passes: fades alternate, and every third pass asks for b
    // in mode 1, the others for a in modes 2 and 3. The volume moves between 40 and 89.
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        if (i % 2) manager.FadeStreamOut();
        else manager.FadeStreamIn();
        manager.SetStreamVolume(40 + i % 50);
        manager.RequestStream(i % 3 ? "a.mp3" : "b.mp3", 1 + i % 3);
        device.Pump(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    manager.SetStreamVolume(60);
    manager.FadeStreamIn();
    manager.WaitStreamSwitch();
    // Thread timing decides which of the two tracks is playing by now, so only a non-empty name is
    // expected.
    EXPECT_NE(manager.GetStreamName(), "");
    manager.Destroy();
    EXPECT_FALSE(manager.IsStreamWorkerRunning());
    // The level is read after Destroy, when the worker has stopped, and must be the last one set,
    // not one from the loop.
    EXPECT_EQ(manager.Stream().fade.level, 60);
}

} // namespace
