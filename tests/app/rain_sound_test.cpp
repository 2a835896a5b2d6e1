// The rain heard through the program's sound service in its headless form:
// the weather starts its loop through the sound player the service installs,
// and the level mixed on the null device rises and falls with the rain along
// its half cosine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/sound_service.h"
#include "effects/weather.h"
#include "platform/audio_device.h"

namespace {

const std::string kRainSounds = std::string(DM_DEMO_DATA_DIR) + "/res/sfx.res";

class TickClock : public IWeatherClock {
public:
    int32_t GetTick() const override { return tick; }
    float GetFraction() const override { return 0.0f; }
    int32_t tick = 0;
};

// Root mean square of the left channel of interleaved stereo.
double LeftRms(const std::vector<int16_t>& stereo) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < stereo.size(); i += 2, ++n) sum += static_cast<double>(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// The rain's strength at a point of a change of 100 ticks: (1 - cos(pi p)) / 2
// towards rain, (1 + cos(pi p)) / 2 away from it; the volume is it in
// hundredths.
double Strength(double p, bool towardsRain) {
    const double c = std::cos(3.14159 * p);
    return std::lround((towardsRain ? 1.0 - c : 1.0 + c) / 2.0 * 100.0) / 100.0;
}

} // namespace

TEST(RainSound, TheMixedRainRisesAndFadesWithTheRain) {
    CSoundService service(true);
    ASSERT_TRUE(service.Init(44100, 16));
    service.OpenArchive(kRainSounds);
    service.SetVolumes(100, 100, 100);
    platform::NullAudioDevice& device = *service.GetNullDevice();

    TickClock clock;
    CWeather weather(&clock, nullptr);  // heard through the service's player
    weather.Create();
    // The level of a quarter second mixed once the weather stood at time t.
    auto levelAt = [&](float t) {
        weather.UpdateTransition(t);
        for (int i = 0; i < 4; ++i) service.Update();
        return LeftRms(device.Pump(44100 / 4));
    };

    weather.Start(1, 100.0f);
    ASSERT_EQ(weather.GetSound(), 0) << "the rain's loop plays, the first sound of a fresh manager";
    EXPECT_EQ(levelAt(0.0f), 0.0) << "it starts unheard";
    const double quarter = levelAt(25.0f), half = levelAt(50.0f), threeQuarters = levelAt(75.0f);
    const double full = levelAt(101.0f);
    ASSERT_GT(full, 500.0) << "the rain at its full strength is heard";
    EXPECT_EQ(weather.GetSoundVolume(), 100);

    struct Case {
        const char* when;
        double level;
        double p;
        bool towardsRain;
    };
    std::vector<Case> cases = {
        {"a quarter into the rain", quarter, 0.25, true},
        {"half way", half, 0.5, true},
        {"three quarters", threeQuarters, 0.75, true},
    };
    // The rain stops: the loop fades along the same curve and then ends.
    clock.tick = 200;
    weather.Start(0, 100.0f);
    cases.push_back({"a quarter into the dry", levelAt(225.0f), 0.25, false});
    cases.push_back({"half way to dry", levelAt(250.0f), 0.5, false});
    cases.push_back({"nearly dry", levelAt(275.0f), 0.75, false});
    for (const Case& c : cases) {
        const double expected = Strength(c.p, c.towardsRain);
        EXPECT_NEAR(c.level / full, expected, 0.08 * expected + 0.01) << c.when;
    }
    EXPECT_LT(quarter, half);
    EXPECT_LT(half, threeQuarters);

    EXPECT_EQ(levelAt(301.0f), 0.0) << "the dry weather is silent";
    EXPECT_EQ(weather.GetSound(), 0) << "and holds no sound";
}
