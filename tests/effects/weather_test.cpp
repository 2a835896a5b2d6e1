// Rain and snow: the change of weather, the column grid, where drops fall and
// when they come back, the density and the limits of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/weather.h"
#include "gfx/client_services.h"
#include "gfx/renderer_test_support.h"
#include "recording_renderer.h"

namespace {

// Time stands still until a test writes tick or fraction. Start takes its begin time from here,
// while UpdateTransition, PlaceRain and PlaceSnow are handed their time as an argument, so a test
// can move them without touching the clock.
class FakeClock : public IWeatherClock {
public:
    int32_t GetTick() const override { return tick; }
    float GetFraction() const override { return fraction; }
    int32_t tick = 0;
    float fraction = 0.0f;
};

// Records the names played, the handles stopped and the levels set, in call order. The 3D and
// sequence calls do nothing and leave no trace here.
class FakeSounds : public ISoundPlayer {
public:
    int32_t PlaySound3D(const std::string&, int32_t, const CVector&, float, float, bool) override { return -1; }
    void StopSound(int32_t handle) override { stopped.push_back(handle); }
    bool IsPlaying(int32_t) override { return true; }
    int32_t PlaySequence(const std::vector<std::string>&, const CVector&, float, float) override { return -1; }
    void MoveSequence(int32_t, const CVector&) override {}
    void StopSequence(int32_t) override {}
    int32_t PlaySound(const std::string& name, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                      int32_t) override {
        played.push_back(name);
        // The size is read after the push, so the first sound gets firstId itself: 1 + 11 - 1 =
        // 11, the next one 12. A refused sound is still listed in played.
        return refuse ? -1 : static_cast<int32_t>(played.size()) + firstId - 1;
    }
    bool SetSoundVolumePan(int32_t handle, int32_t volume, int32_t pan) override {
        // Recorded before the handle is judged, so a call with -1 shows up in levels although it
        // returns false.
        levels.push_back({handle, volume, pan});
        return handle != -1;
    }
    struct SLevel {
        int32_t handle, volume, pan;
        bool operator==(const SLevel&) const = default;
    };
    std::vector<std::string> played;
    std::vector<int32_t> stopped;
    std::vector<SLevel> levels;
    bool refuse = false;  // the player cannot start a sound
    int32_t firstId = 11;  // the id of the first sound played
};

class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override { weather.Create(); }

    FakeClock clock;
    FakeSounds sounds;
    // Holds the addresses of clock and sounds, which are declared first so that they are destroyed
    // after it.
    CWeather weather{&clock, &sounds};
    effects_test::RecordingRenderer renderer;
};

TEST_F(WeatherTest, StartsStoppedAndOrdersColumnsFromTheOutside) {
    // Made apart from the fixture's weather, which SetUp has already created, to see the state
    // before Create. It also has no sound player.
    CWeather fresh(&clock, nullptr);
    EXPECT_EQ(fresh.GetKind(), 0);
    EXPECT_EQ(fresh.GetDensity(), 64);
    EXPECT_EQ(fresh.Draw(&renderer, CVector()), 0);  // no owner before Create
    const int32_t* offsets = weather.GetColumnOffsets();
    // The five checks fit pairs that close in on the centre: entry 2k is 40 - k and entry 2k + 1
    // its negative, so k = 39 gives 1 and -1, and the lone 0 comes last.
    EXPECT_EQ(offsets[0], 40);
    EXPECT_EQ(offsets[1], -40);
    EXPECT_EQ(offsets[78], 1);
    EXPECT_EQ(offsets[79], -1);
    EXPECT_EQ(offsets[80], 0);
}

TEST_F(WeatherTest, StartWithoutDurationCompletesAtTheNextDraw) {
    clock.tick = 100;
    weather.Start(1, 0.0f);
    EXPECT_EQ(weather.GetKind(), 1);
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0], "nature\\rain\\circle.wav");
    // Start begins the loop silently. The volume moves when the transition is next worked out,
    // here inside Draw.
    EXPECT_EQ(weather.GetSoundVolume(), 0);
    EXPECT_EQ(weather.Draw(&renderer, CVector(10.0f, 10.0f, 20.0f)), 1);
    EXPECT_EQ(weather.GetDensity(), 64);
    EXPECT_EQ(weather.GetSoundVolume(), 100);
    EXPECT_EQ(sounds.levels, (std::vector<FakeSounds::SLevel>{{11, 100, 0}})) << "the player plays it at full volume";
}

TEST_F(WeatherTest, TheRainSoundRisesAndFadesWithTheRain) {
    using Level = FakeSounds::SLevel;
    clock.tick = 0;
    weather.Start(1, 100.0f);
    ASSERT_EQ(weather.GetSound(), 11);
    // Along half a cosine: a quarter of the way in, half way, then full.
    for (float t : {25.0f, 50.0f, 101.0f}) weather.UpdateTransition(t);
    // The level is 100 * (1 - cos(pi * t)) / 2. A quarter of the way gives 14.6, rounded to 15,
    // half way gives 50, and past the end it stays at 100.
    EXPECT_EQ(sounds.levels, (std::vector<Level>{{11, 15, 0}, {11, 50, 0}, {11, 100, 0}}));
    // The rain stops: the sound fades and ends with it.
    sounds.levels.clear();
    clock.tick = 200;
    weather.Start(0, 100.0f);
    for (float t : {250.0f, 275.0f, 301.0f}) weather.UpdateTransition(t);
    // The fade began at tick 200, so 250 is half way and 275 leaves 15. The update at 301 ends the
    // sound and sets no further level, hence two entries for three updates.
    EXPECT_EQ(sounds.levels, (std::vector<Level>{{11, 50, 0}, {11, 15, 0}}));
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{11});
    EXPECT_EQ(weather.GetSound(), 0);
}

TEST_F(WeatherTest, ARainSoundThatCouldNotStartKeepsItsIdForTheVolumeAndTheStop) {
    sounds.refuse = true;
    weather.Start(1, 100.0f);
    EXPECT_EQ(weather.GetSound(), -1);
    weather.UpdateTransition(50.0f);
    // The failed id is passed on as it is. A check for a valid handle before this call would
    // change the recorded result.
    EXPECT_EQ(sounds.levels, (std::vector<FakeSounds::SLevel>{{-1, 50, 0}}));
    weather.Start(0, 0.0f);
    weather.UpdateTransition(60.0f);
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{-1});
}

TEST_F(WeatherTest, ARainLoopWithTheFirstIdZeroIsStillHeldTurnedAndStopped) {
    using Level = FakeSounds::SLevel;
    // Makes 0 a real handle. GetSound also answers 0 once a loop has ended, so the lists of levels
    // and stops are what prove the loop was held.
    sounds.firstId = 0;
    weather.Start(1, 100.0f);
    ASSERT_EQ(weather.GetSound(), 0);
    weather.UpdateTransition(50.0f);
    weather.UpdateTransition(101.0f);
    EXPECT_EQ(sounds.levels, (std::vector<Level>{{0, 50, 0}, {0, 100, 0}}));
    weather.Start(0, 0.0f);
    weather.UpdateTransition(120.0f);
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{0});
}

TEST_F(WeatherTest, ChangesFollowTheTransitionTable) {
    struct Case {
        int32_t from, to;
        // Going from 1 to 2 or back keeps the old kind until the change ends, while starting from
        // 0 shows the new kind at once.
        int32_t during, after;  // current kind during and after the change
        bool soundAfter;
    };
    for (const Case& c : {Case{0, 1, 1, 1, true}, Case{0, 0, 0, 0, false}, Case{1, 0, 1, 0, false},
                          Case{2, 0, 2, 0, false}, Case{1, 1, 1, 1, true}, Case{1, 2, 1, 2, false},
                          Case{2, 1, 2, 1, true}, Case{2, 2, 2, 2, false}}) {
        // Clears what the previous case left behind, since one weather object serves the whole
        // table.
        weather.Stop();
        weather.Create();
        clock.tick = 0;
        if (c.from != 0) {
            weather.Start(c.from, 0.0f);
            // Lets the zero-length change finish at tick 0, so the tested change starts from
            // settled weather.
            weather.UpdateTransition(0.0f);
        }
        clock.tick = 10;
        weather.Start(c.to, 100.0f);
        weather.UpdateTransition(60.0f);
        EXPECT_EQ(weather.GetKind(), c.during) << c.from << "->" << c.to;
        // Half way along half a cosine: half the density, rising or falling.
        EXPECT_EQ(weather.GetDensity(), 32) << c.from << "->" << c.to;
        // Goes back in time from 60 to 35, which works because density follows from the time given
        // and is not accumulated. 25 of 100 ticks is 0.146 of the curve: 64 * 0.146 = 9.4 gives 9
        // when rising, and 64 - 9.4 = 54.6 gives 55 when falling.
        weather.UpdateTransition(35.0f);
        EXPECT_EQ(weather.GetDensity(), c.to != 0 ? 9 : 55) << c.from << "->" << c.to;
        weather.UpdateTransition(111.0f);
        EXPECT_EQ(weather.GetKind(), c.after) << c.from << "->" << c.to;
        // Density ends at 64 even when the weather has stopped, so it cannot be used to tell
        // whether something is falling. The kind tells that.
        EXPECT_EQ(weather.GetDensity(), 64);
        // Zero can stand for no sound here because the fake's ids start at 11 and grow from case
        // to case.
        EXPECT_EQ(weather.GetSound() != 0, c.soundAfter) << c.from << "->" << c.to;
    }
}

TEST_F(WeatherTest, RainFallsHalfAUnitATickAndComesBackEvery200) {
    // The centre column comes last. Tick to tick its drop falls 0.5 (or wraps
    // by the band's 60); once every 200 ticks it starts a new cycle.
    const CVector camera(20.0f, 20.0f, 35.0f);
    int32_t cycles = 0;
    float previous = 0.0f;
    for (int32_t t = 1000; t <= 1400; ++t) {
        const int32_t count = weather.PlaceRain(camera, static_cast<float>(t));
        ASSERT_EQ(count, CWeather::kMaxVertices);
        const float z = weather.GetVertex(count - 1).z;
        if (t > 1000) {
            const float fall = previous - z;
            // A wrap from 5.3 up to 64.8 gives a fall of -59.5, and -59.5 - 0.5 + 60 is 0, so it
            // counts as steady. The third form takes a jump of 60 the other way. Other steps mean
            // a new cycle.
            const bool steady = std::abs(fall - 0.5f) < 1e-3f || std::abs(fall - 0.5f + 60.0f) < 1e-3f ||
                                std::abs(fall - 0.5f - 60.0f) < 1e-3f;
            if (!steady) ++cycles;
        }
        previous = z;
    }
    // The loop makes 400 steps, which is two cycles of 200.
    EXPECT_EQ(cycles, 2);
}

TEST_F(WeatherTest, SnowRepeatsEvery1000Ticks) {
    const CVector camera(20.0f, 20.0f, 35.0f);
    const int32_t count = weather.PlaceSnow(camera, 5000.0f);
    EXPECT_GT(count, 0);
    // A flake takes at most one vertex per column, unlike rain, which is built from triples.
    EXPECT_LE(count, CWeather::kColumns);
    EXPECT_EQ(weather.PlaceSnow(camera, 6000.0f), count);
    // Snow falls slower than rain: in 50 ticks a flake drops 5, so most of the
    // band's flakes are still in it.
    EXPECT_GT(weather.PlaceSnow(camera, 5050.0f), count * 3 / 4);
}

TEST_F(WeatherTest, DensityLimitsTheColumns) {
    const CVector camera(0.0f, 0.0f, 100.0f);  // the whole rain band wraps into view
    weather.SetDensity(64);
    EXPECT_EQ(weather.PlaceRain(camera, 0.0f), CWeather::kMaxVertices);
    weather.SetDensity(32);
    const int32_t half = weather.PlaceRain(camera, 0.0f);
    // The bounds are wide on purpose: density 32 of 64 should keep about half of the columns, and
    // the exact number is not fixed here.
    EXPECT_GT(half, CWeather::kMaxVertices / 4);
    EXPECT_LT(half, CWeather::kMaxVertices * 3 / 4);
    weather.SetDensity(0);
    EXPECT_EQ(weather.PlaceRain(camera, 0.0f), 0);
    EXPECT_EQ(weather.PlaceSnow(camera, 0.0f), 0);
}

TEST_F(WeatherTest, DensityZeroDrawsNothing) {
    weather.Start(1, 1000.0f);  // just begun: density rises from 0
    // The clock has not moved since Start, so 0 of 1000 ticks have passed. Draw still answers 1,
    // because the weather is running even though it has nothing to show.
    EXPECT_EQ(weather.Draw(&renderer, CVector(0.0f, 0.0f, 20.0f)), 1);
    EXPECT_EQ(weather.GetDensity(), 0);
    EXPECT_EQ(weather.GetScreenVertexCount(), 0);
}

TEST_F(WeatherTest, RainTriplesOutOfViewOrNearerThanFourAreDropped) {
    // The transform hands the world positions on as they are, with the first
    // drop's middle vertex outside the view.
    gfx_test::ScriptedPipeline pipeline;
    // Result 1 makes the caller look at the clip codes, where a nonzero code marks a vertex as
    // outside.
    pipeline.meshResult = [] { return 1; };
    pipeline.codes.assign(6, 0);
    pipeline.codes[1] = 0x10;
    renderer.UseTransformLibrary(new CTransformLibrary(&pipeline));
    struct Detach {
        effects_test::RecordingRenderer& renderer;
        // The pipeline lives on this stack frame and the library points to it. Being declared
        // later, this guard runs first and takes the library off the renderer, also when an ASSERT
        // leaves the test early.
        ~Detach() { renderer.UseTransformLibrary(nullptr); }
    } detach{renderer};
    weather.Start(1, 0.0f);
    ASSERT_EQ(weather.Draw(&renderer, CVector(0.0f, 0.0f, 20.0f)), 1);
    int32_t expected = 0, near = 0;
    // Starts at 3 to skip the first triple, which the clip code removes. For the others the z of
    // the first vertex decides, and exactly 4 is kept.
    for (int32_t i = 3; i + 2 < weather.GetVertexCount(); i += 3) {
        if (weather.GetVertex(i).z >= 4.0f) expected += 3;
        else ++near;
    }
    ASSERT_GT(weather.GetVertex(0).z, 4.0f);  // dropped for the clip alone
    // Without at least one near triple the distance rule would not be tested at all.
    EXPECT_GT(near, 0);
    EXPECT_EQ(weather.GetScreenVertexCount(), expected);
    weather.Destroy();
}

TEST(SwayCurve, IsSmoothAndZeroOutsideItsSpan) {
    const CSwayCurve& curve = GetSwayCurves()[0];
    EXPECT_EQ(curve.Evaluate(-0.5f), 0.0f);
    EXPECT_EQ(curve.Evaluate(124.0f), 0.0f);
    // A whole number lands on a stored value, so nothing is blended in.
    EXPECT_FLOAT_EQ(curve.Evaluate(10.0f), curve.GetValue(10));
    double sum = 0.0;
    for (int32_t i = 0; i < CSwayCurve::kValues; ++i) sum += curve.GetValue(i) * curve.GetValue(i);
    // The values are scaled so that their root mean square is 0.5, whatever the shape of the
    // curve.
    EXPECT_NEAR(std::sqrt(sum / CSwayCurve::kValues), 0.5, 1e-3);
    // Just below 11 the result must already be close to value 11, which a lookup that only cut off
    // the fraction would not ensure.
    EXPECT_NEAR(curve.Evaluate(10.999f), curve.GetValue(11), 0.01f);
}

}  // namespace
