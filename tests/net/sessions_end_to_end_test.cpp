// A host and three joining machines over a hub line that loses, duplicates
// and reorders a tenth of the datagrams: everyone joins, talks, shares the
// session's variables, one player leaves and comes back, and every machine's
// copy of the session ends up as the host's.
#include <gtest/gtest.h>

#include <tuple>

#include "net/relay_message_sink.h"
#include "session_test_support.h"

namespace {

using namespace net_test;

using PlayerView = std::tuple<std::string, int32_t, int32_t, uint8_t, int32_t>;

std::set<PlayerView> Players(const std::vector<CRefPtr<CPlayerInfoMessage>>& players) {
    std::set<PlayerView> out;
    for (const auto& player : players)
        out.emplace(player->m.name, player->m.playerId, player->m.stage, player->m.host, player->m.unitKey);
    return out;
}
std::map<std::string, float> Variables(const std::vector<CRefPtr<CGameVarMessage>>& variables) {
    std::map<std::string, float> out;
    for (const auto& var : variables) out[var->m.name] = var->m.value;
    return out;
}

TEST(SessionsEndToEnd, FourMachinesConvergeOnTheHostsSessionOverAFaultyLine) {
    SessionNet net(1, true);
    net.server->SetPassword("moor");
    CClientSession& host = net.AddClient("Host", 1, "moor", 1);
    net.AddClient("Ann", 2, "moor");
    net.AddClient("Bob", 3, "moor");
    net.AddClient("Cid", 4, "moor");
    auto converged = [&] {
        const auto players = Players(net.server->GetPlayers());
        const auto variables = Variables(net.server->GetVariables());
        if (players.size() != net.clients.size()) return false;
        for (auto& client : net.clients)
            if (!client.Get() || Players(client->GetPlayers()) != players ||
                Variables(client->GetVariables()) != variables)
                return false;
        return true;
    };
    ASSERT_TRUE(net.RunUntil(converged, 6000));
    EXPECT_EQ(net.server->GetPeers().size(), 4u);
    EXPECT_TRUE(net.ServerPlayer("Host")->m.host);
    for (auto& game : net.games) EXPECT_EQ(game->nextZone, 1);  // each went on to the map zone once

    // The players move on (their join records change), the host shares
    // variables and everybody talks.
    for (size_t i = 0; i < net.clients.size(); ++i) {
        net.clients[i]->GetJoin().m.stage = 3;
        net.clients[i]->GetJoin().m.unitKey = 1000 + static_cast<int32_t>(i);
        net.clients[i]->GetJoin().RaiseVersion();
        net.clients[i]->Say("hi from " + std::to_string(i));
    }
    net.server->SetGameVar("q.x.x", 1.0f);
    net.server->SetGameVar("q.x.x.1", 2.0f);
    net.server->RaiseGameVar("q.x.x.1", 3.0f);
    ASSERT_TRUE(net.RunUntil([&] { return converged() && net.ServerPlayer("Cid")->m.unitKey == 1003; }, 6000));
    ASSERT_TRUE(net.RunUntil(
        [&] {
            for (auto& game : net.games)
                if (std::count_if(game->chat.begin(), game->chat.end(),
                                  [](const std::string& line) { return line.find("hi from") != std::string::npos; }) != 4)
                    return false;
            return true;
        },
        6000));
    EXPECT_TRUE(net.server->IsPeerConnectingToWorld(*net.ServerPeerOf("Ann")));

    // Players who reached the world open their player links on the session's
    // byte streams: each machine's messages reach the host whole and in order,
    // and the host's answers come back.
    NetSessions().server.Assign(net.server.Get());
    CRelayMessageSink hostSink;
    std::vector<CRelayMessageSink> sinks(net.clients.size());
    std::vector<CRefPtr<CMessageChannel>> pipes(net.clients.size());
    for (size_t i = 0; i < net.clients.size(); ++i) {
        pipes[i].Assign(sinks[i].Reset(net.clients[i]->GetPeers().front().Get()));
        for (uint8_t m = 0; m < 3; ++m) {
            CMemoryStream message;
            const Bytes bytes = Filled(300 + 100 * m, static_cast<uint8_t>(i * 16 + m));
            message.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
            ASSERT_TRUE(pipes[i]->Send(message));
        }
    }
    ChannelList hostChannels;
    std::map<const CMessageChannel*, int> heardByHost;
    std::vector<int> answers(net.clients.size());
    ASSERT_TRUE(net.RunUntil(
        [&] {
            hostSink.Poll(net.server.Get());
            hostSink.TakeChannel(hostChannels);
            CMemoryStream out;
            for (auto& channel : hostChannels)
                while (channel->Receive(out)) {
                    ++heardByHost[channel.Get()];
                    CMemoryStream answer;
                    answer.Assign(out.GetData(), std::min<int32_t>(out.GetSize(), 10));
                    channel->Send(answer);
                }
            bool done = hostChannels.size() == net.clients.size();
            for (size_t i = 0; i < net.clients.size(); ++i) {
                sinks[i].Poll(net.clients[i].Get());
                while (pipes[i]->Receive(out)) ++answers[i];
                done = done && answers[i] == 3;
            }
            return done;
        },
        12000));
    for (const auto& [channel, count] : heardByHost) EXPECT_EQ(count, 3);
    for (auto& channel : hostChannels) channel.Release();
    for (auto& pipe : pipes) pipe.Release();
    NetSessions().server.Release();

    // Bob leaves and comes back from a new socket on his machine: he gets his
    // number back and everybody sees the same players again.
    const int32_t bobNumber = net.ServerPlayer("Bob")->m.playerNumber;
    net.clients[2].Reset();
    ASSERT_TRUE(net.RunUntil([&] { return net.server->GetPlayers().size() == 3; }, 12000));
    net.clients.erase(net.clients.begin() + 2);
    net.games.erase(net.games.begin() + 2);
    net.AddClient("Bob", 3, "moor");
    ASSERT_TRUE(net.RunUntil(converged, 6000));
    EXPECT_EQ(net.ServerPlayer("Bob")->m.playerNumber, bobNumber);
    for (auto& client : net.clients) EXPECT_EQ(client->GetState(), CClientLink::kActive);
    EXPECT_EQ(Variables(host.GetVariables()), (std::map<std::string, float>{{"q.x.x", 1.0f}, {"q.x.x.1", 3.0f}}));
}

} // namespace
