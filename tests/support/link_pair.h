#pragma once
// A client and a server end of the player link joined by a queue pair, with
// owners that answer fixed keys and record the login.
#include <string>
#include <vector>

#include "net/message_channel.h"
#include "net/player_link.h"

namespace testing_support {

struct LinkOwner : IPlayerLinkOwner {
    CRefPtr<CMessageChannel> channel;
    int32_t playerKey = 42;
    int32_t loggedInKey = -1;
    std::string refusal = "Wrong client version %d.%d";
    // Where the client's camera looks, sent every tick once logged in.
    float viewX = 0.0f, viewY = 0.0f;
    CMessageChannel* GetChannel() override { return channel.Get(); }
    int32_t GetPlayerKey() override { return playerKey; }
    int32_t GetCampaignKey() override { return 7; }
    void OnLoggedIn(int32_t key) override { loggedInKey = key; }
    void GetViewPoint(float& x, float& y) override {
        x = viewX;
        y = viewY;
    }
    std::string GetWrongVersionText() override { return refusal; }
};

struct LinkPair {
    CWorldMessageSink sink;
    LinkOwner clientOwner, serverOwner;
    CPlayerClient client{&clientOwner};
    CPlayerServer server{&serverOwner};

    LinkPair() {
        clientOwner.channel.Attach(CQueueChannel::CreatePair(sink));
        std::vector<CRefPtr<CMessageChannel>> taken;
        sink.TakeChannel(taken);
        serverOwner.channel = taken[0];
        client.Create();
        server.Create();
    }
    ~LinkPair() {
        clientOwner.channel->Close();
        serverOwner.channel->Close();
    }
    // Sends the client's outgoing packets as one message and lets the server take it.
    int ToServer(const std::vector<uint8_t>& packets) {
        client.Outgoing().Write(packets.data(), static_cast<int32_t>(packets.size()));
        client.Flush();
        return server.Receive();
    }
    int ToClient(const std::vector<uint8_t>& packets) {
        server.Outgoing().Write(packets.data(), static_cast<int32_t>(packets.size()));
        server.Flush();
        return client.Receive();
    }
};

} // namespace testing_support
