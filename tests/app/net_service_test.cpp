// The console's "kick" and "ban" over the program's network service: the
// service finds this machine's client session where the game flow keeps it;
// only the host's own player may pick a player to kick, and a command sent
// through it reaches the server, which obeys the host.
#include <gtest/gtest.h>

#include "app/net_service.h"
#include "net/session_test_support.h"

namespace {

using namespace net_test;

TEST(NetService, OnlyTheHostMayKickAndItsCommandReachesTheServer) {
    SessionNet net;
    CClientSession& host = net.AddClient("Hilde", 1, "", 1);
    CClientSession& guest = net.AddClient("Ann", 2);
    ASSERT_TRUE(net.Settle());
    ASSERT_TRUE(net.RunUntil([&] { return host.GetOwnPlayer() && guest.GetOwnPlayer(); }));

    struct Case {
        const char* name;
        CClientSession* session;
        bool live;
        bool mayKick;
    };
    for (const Case& c : {Case{"single player", nullptr, false, false}, Case{"guest", &guest, true, false},
                          Case{"host", &host, true, true}}) {
        CNetService service;
        service.SetSessionSource([&c] { return c.session; });
        EXPECT_EQ(service.HasLiveClientSession(), c.live) << c.name;
        EXPECT_EQ(service.LocalPlayerMayKick(), c.mayKick) << c.name;
    }
    // Without a session source a command goes nowhere.
    CNetService unset;
    EXPECT_FALSE(unset.HasLiveClientSession());
    unset.SendTextMessage(CServerSession::kCommandKickByName, "ann");

    CNetService hosting;
    hosting.SetSessionSource([&host] { return &host; });
    hosting.SendTextMessage(CServerSession::kCommandKickByName, "ann");
    EXPECT_TRUE(net.RunUntil([&] { return net.server->GetPlayers().size() == 1; })) << "the guest was kicked";
    EXPECT_NE(net.ServerPlayer("Hilde"), nullptr);
}

} // namespace
