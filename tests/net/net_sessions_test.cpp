/*
 * Runs CNetSessions over a server and a client link that sit on an in-process hub, with a manual
 * clock supplying the time. One test wraps the links so that they note the time step they are
 * given, then compares both lists after each kind of gap. The other has a link drop itself while
 * it is being ticked.
 */
#include "net/net_sessions.h"

#include <gtest/gtest.h>

#include "net_test_support.h"

namespace {

using namespace net_test;

template <class Base>
class TimedLink : public Base {
public:
    using Base::Base;
    int32_t Tick(double dt) override {
        ticks.push_back(dt);
        return Base::Tick(dt);
    }
    std::vector<double> ticks;
};

TEST(NetSessions, TheTickMeasuresTheTimeSinceTheLastOne) {
    ClockScope time(100000);
    platform::DatagramHub hub(time.clock);
    CNetSessions sessions;
    auto* server = new TimedLink<CServerLink>(hub.HostAt({10, 0, 0, 1}));
    auto* client = new TimedLink<CClientLink>(hub.HostAt({10, 0, 0, 2}));
    sessions.server.Assign(server);
    sessions.client.Assign(client);
    int refreshed = 0;
    sessions.afterTick = [&] { ++refreshed; };

    sessions.Tick();  // the first call: the last tick was at 0
    time.clock.Advance(3);
    sessions.Tick();
    time.clock.Advance(6000);
    sessions.Tick();
    time.clock.Advance(5000);
    sessions.Tick();
    // The first gap of 100000 and the gap of 6000 both arrive as 1000, while 5000 passes
    // unchanged: an overlong gap is replaced, not cut down to the limit.
    const std::vector<double> expected = {1000 / 1024.0, 3 / 1024.0, 1000 / 1024.0, 5000 / 1024.0};
    EXPECT_EQ(server->ticks, expected);
    EXPECT_EQ(client->ticks, expected);
    EXPECT_EQ(refreshed, 4);

    // A session whose destruction has begun is skipped.
    server->SetStateFlags(CBaseObject::kDestructed);
    sessions.Tick();
    EXPECT_EQ(server->ticks.size(), 4u);
    EXPECT_EQ(client->ticks.size(), 5u);
    server->SetStateFlags(0);

    // Without sessions only the refresh runs.
    sessions.Clear();
    sessions.Tick();
    EXPECT_EQ(refreshed, 6);
}

TEST(NetSessions, ASessionLetGoDuringItsTickLivesUntilTheTickEnds) {
    ClockScope time(100000);
    platform::DatagramHub hub(time.clock);
    CNetSessions sessions;
    class Leaving : public CClientLink {
    public:
        Leaving(platform::Network& network, CNetSessions& sessions) : CClientLink(network), m_sessions(sessions) {}
        int32_t Tick(double dt) override {
            // The holder's reference goes here, yet the base Tick below still uses the object, so
            // CNetSessions::Tick has to keep its own until the call returns.
            m_sessions.client.Release();
            return CClientLink::Tick(dt);
        }

    private:
        CNetSessions& m_sessions;
    };
    sessions.client.Assign(new Leaving(hub.HostAt({10, 0, 0, 2}), sessions));
    sessions.Tick();
    EXPECT_FALSE(sessions.client);
}

} // namespace
