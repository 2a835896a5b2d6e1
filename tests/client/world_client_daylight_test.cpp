// The client world's day light: colours, sun and fog of the hour, and the
// ground relit once per game hour.
#include <gtest/gtest.h>

#include <cmath>

#include "client/client_fixture.h"

namespace {

using client_testing::ClientTest;
using Table = CWorldClient::LightTable;

// Fog start by day and by night; the cases at 4 and 20 o'clock expect the midpoint, (90 + 50) / 2
// = 70.
constexpr float kDay = 90.0f;
constexpr float kNight = 50.0f;

// A table whose hour k has red k / 24, green 1 - k / 24 and blue 0.5.
Table Ramp() {
    // Red and green change from hour to hour, so blending the wrong pair of entries shows up in
    // the result, while the constant blue shows scaling alone.
    Table t{};
    for (size_t k = 0; k < t.size(); ++k)
        t[k] = {static_cast<float>(k) / 24.0f, 1.0f - static_cast<float>(k) / 24.0f, 0.5f, 1.0f};
    return t;
}

// Only the ambient table can be replaced; the other two are the ramp, which is why sun and sky
// agree.
SDayLight At(float hour, const Table& ambient = Ramp(), bool underground = false) {
    return CWorldClient::ComputeDayLight(hour, underground, Ramp(), ambient, Ramp(), kDay, kNight);
}

// The direction points from the sun downwards, hence the minus sign. It must have unit length for
// the arcsine to give the angle: z = -0.5 means 30 degrees.
float ElevationDegrees(const SDayLight& light) { return std::asin(-light.sunDirection.z) * 180.0f / 3.14159265f; }

// The entry after 23 is entry 0, so red is (23/24 + 0) / 2, about 0.479.
TEST(DayLight, HalfAnHourBeforeMidnightBlendsTheLastHourWithTheFirst) {
    const SDayLight light = At(23.5f);
    EXPECT_FLOAT_EQ(light.sun.r, (23.0f / 24.0f + 0.0f) / 2.0f);
    EXPECT_FLOAT_EQ(light.sun.g, (1.0f / 24.0f + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(light.sky.r, light.sun.r);
    EXPECT_FLOAT_EQ(light.ambient.g, light.sun.g);
}

// Black is tested on the entry of the current hour, not on the blended colour. At 9.75 the sun's
// red is 9.75 / 24 = 0.40625 and the ambient red 0.325. At 8.5 entry 8 is not black, so the usual
// blend applies: (8/24 + 0) / 2 = 4/24.
TEST(DayLight, ABlackAmbientEntryTakesEightTenthsOfTheSunForTheWholeHour) {
    Table ambient = Ramp();
    ambient[9] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (float hour : {9.0f, 9.75f}) {
        const SDayLight light = At(hour, ambient);
        EXPECT_FLOAT_EQ(light.ambient.r, 0.8f * light.sun.r) << hour;
        EXPECT_FLOAT_EQ(light.ambient.b, 0.8f * 0.5f) << hour;
    }
    EXPECT_FLOAT_EQ(At(8.5f, ambient).ambient.r, 4.0f / 24.0f) << "the hour before blends towards the black entry";
}

TEST(DayLight, FogAndSunFollowTheHour) {
    struct Case {
        float hour;
        float fog;
        float elevation;
    } cases[] = {
        {0.0f, kNight, 75.0f}, {2.0f, kNight, 52.5f}, {4.0f, 70.0f, 30.0f}, {6.0f, kDay, 37.5f},
        {12.0f, kDay, 60.0f},  {18.0f, kDay, 37.5f},  {20.0f, 70.0f, 30.0f}, {22.0f, kNight, 52.5f},
    };
    for (const Case& c : cases) {
        const SDayLight light = At(c.hour);
        EXPECT_FLOAT_EQ(light.fogStart, c.fog) << c.hour;
        EXPECT_NEAR(ElevationDegrees(light), c.elevation, 1e-3) << c.hour;
    }
    // The sun goes round once a day: at 6 o'clock it stands on the +y side.
    const SDayLight six = At(6.0f);
    EXPECT_NEAR(six.sunDirection.x, 0.0f, 1e-6);
    EXPECT_GT(six.sunDirection.y, 0.0f);
}

// The hour 13.3 plays no part: entry 0 is used with the day fog. The ambient entry 0 is black, so
// its green is 0.8 times the sun's 1.0.
TEST(DayLight, BelowGroundTheLightStandsStill) {
    Table ambient = Ramp();
    ambient[0] = {0.0f, 0.0f, 0.0f, 1.0f};
    const SDayLight light = At(13.3f, ambient, true);
    EXPECT_EQ(light.fogStart, kDay);
    EXPECT_EQ(light.sunDirection, CVector(0.5f, 0.5f, -0.70710677f));
    EXPECT_EQ(light.sun, Ramp()[0]);
    EXPECT_FLOAT_EQ(light.ambient.g, 0.8f);
}

TEST_F(ClientTest, TheGroundIsRelitOncePerGameHourAndAtOnceAfterMidnight) {
    Create();
    struct Step {
        float hour;
        int relit;
    } steps[] = {{22.2f, 1}, {22.9f, 0}, {23.0f, 1}, {23.99f, 0}, {0.1f, 1}, {0.5f, 0}};
    // Whole hours are compared for difference, not for order: 22.9 is still hour 22, and 0.1 is
    // hour 0, which differs from 23 though it is smaller.
    for (const Step& s : steps) {
        client.SetWorldTime(s.hour);
        const int before = recorder.relights;
        EXPECT_EQ(client.UpdateDayLight(), s.relit) << s.hour;
        EXPECT_EQ(recorder.relights - before, s.relit) << s.hour;
    }
    EXPECT_EQ(client.GetLastLitHour(), 0.0f);
    // A new zone is lit at once.
    CMemoryStream zone;
    zone.WriteInt32(0);
    zone.WriteSz("m");
    zone.WriteSz("o");
    const int before = recorder.relights;
    // The time still stands at 0.5, in an hour already lit, so this relight can come only from
    // loading the zone.
    ASSERT_TRUE(client.LoadZone(zone));
    EXPECT_EQ(recorder.relights - before, 1);
}

} // namespace
