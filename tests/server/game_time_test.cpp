// Game time: the party's "gtime" (hours) runs at the world clock's rate.
#include <gtest/gtest.h>

#include "party/player.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

TEST(GameTime, ThePartysHoursRunAtTheClocksRate) {
    struct Case {
        float speed;
        int32_t ticks;
        float extra;
    } cases[] = {{60.0f, 900, 0.0f}, {30.0f, 450, 0.0f}, {60.0f, 0, 1.5f}};
    for (const Case& c : cases) {
        ServerFixture f;
        f.StartZone();
        ASSERT_NE(f.Player(), nullptr);
        f.server.SetTimeSpeed(c.speed);
        f.server.AdvanceGameTime(0.0f);
        const float before = f.Player()->GetPartyVariable("gtime");
        for (int32_t i = 0; i < c.ticks; ++i) f.server.AdvanceTick();
        f.server.AdvanceGameTime(c.extra);
        // One hour of game time takes 15 x speed ticks.
        const float expected = static_cast<float>(c.ticks) / (15.0f * c.speed) + c.extra;
        EXPECT_NEAR(f.Player()->GetPartyVariable("gtime") - before, expected, 1e-3f) << c.speed << " " << c.ticks;
    }
}

// The client's clock is set from the time packet: it must run at the server's
// speed, so both show the same hour while the zone runs.
TEST(GameTime, TheClientsClockIsSetToTheServersHourAndSpeed) {
    struct Case {
        float speed, sent;
    } cases[] = {{60.0f, 60.0f}, {2.5f, 2.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        ServerFixture f;
        f.StartZone();
        f.client.SendReady();
        f.client.Flush();
        f.Tick();
        f.server.SetTimeSpeed(c.speed);
        f.server.SetWorldTime(14.25f);
        f.Tick();
        ASSERT_FALSE(f.clientWorld.speeds.empty()) << c.speed;
        EXPECT_FLOAT_EQ(f.clientWorld.speeds.back(), c.sent) << c.speed;
        // The packet goes out after the tick that set the time: at most a tick later.
        EXPECT_NEAR(f.clientWorld.hours.back(), 14.25f, 0.05f) << c.speed;
    }
}

} // namespace
} // namespace server_testing
