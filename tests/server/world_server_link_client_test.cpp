// The link ends beyond the packets of the world: the client's main screen
// and party packets as the interface and the player see them, the player's
// notifications to its link end, and the script events a server end sends.
#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "party/party.h"
#include "party/player.h"
#include "support/link_pair.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

using namespace link_packets;
using testing_support::LinkPair;

// A client owner that takes every party form and records what it was told.
struct PartyOwner : testing_support::LinkOwner {
    // Notes which kind of read was asked for and leaves the form unread, so tests may send any
    // bytes as the party.
    bool ReadParty(CStream&, bool reset) override {
        reads.push_back(reset ? "reset" : "update");
        return true;
    }
    bool ReadPartyKeepingVariables(CStream&) override {
        reads.push_back("keeping variables");
        return true;
    }
    void SetChangedItems(const std::vector<int32_t>& keys) override { changed = keys; }
    std::vector<std::string> reads;
    // The start value tells "never called" apart from a call with an empty list.
    std::vector<int32_t> changed = {-7};
};

// A linked pair whose client reports to a recording world and owner. A new pair for each case
// starts with empty records.
struct LinkClientPair : LinkPair {
    RecordingClientWorld world;
    PartyOwner owner;
    LinkClientPair() {
        // The channel is taken over from the default owner before that one is replaced, so the
        // client stays connected.
        owner.channel = clientOwner.channel;
        client.SetOwner(&owner);
        client.SetWorld(&world);
    }
    // Carries everything the server end has written to the client. The result is 1 only if the
    // flush reported 1 and the client read the packets without error.
    int Send() {
        if (server.Flush() != 1) return 0;
        return client.Receive();
    }
};

TEST(LinkClientScreens, TheMainScreenShowsTheOwnUnitsAndPreparesABriefing) {
    struct Case {
        int32_t screen;
        bool multiplayer;
        int briefings, intros;
    };
    // Screen 3 prepares a briefing and screen 1 does not; the intro comes only with a briefing in
    // multiplayer. The own units are shown in all three cases.
    for (const Case& c : {Case{1, false, 0, 0}, Case{3, false, 1, 0}, Case{3, true, 1, 1}}) {
        LinkClientPair p;
        p.world.ownUnits = {11, 12};
        p.world.multiplayer = c.multiplayer;
        p.server.SendMainScreen(c.screen, 5);
        ASSERT_EQ(p.Send(), 1) << p.client.GetLastError();
        EXPECT_EQ(p.world.briefings, c.briefings) << c.screen;
        EXPECT_EQ(p.world.ownUnitsShown, (std::vector<int32_t>{11, 12})) << c.screen;
        EXPECT_EQ(p.world.intros, c.intros) << c.multiplayer;
    }
    // In replay the screen stays and no unit is shown.
    LinkClientPair p;
    p.client.SetReplay(true);
    p.world.ownUnits = {11};
    p.server.SendMainScreen(3, 5);
    ASSERT_EQ(p.Send(), 1);
    EXPECT_EQ(p.world.briefings, 0);
    EXPECT_TRUE(p.world.ownUnitsShown.empty());
}

TEST(LinkClientParty, AFullPartyRebuildsTheChangedItemsAndKeepsSessionVariables) {
    struct Case {
        uint8_t packet;
        bool multiplayer;
        std::string read;
        std::vector<int32_t> changed;
    };
    // A full party makes the client pass on the items the world reports as worn, {4, 9}. An update
    // does not, so the owner's -7 stays.
    for (const Case& c : {Case{kParty, false, "reset", {4, 9}}, Case{kParty, true, "keeping variables", {4, 9}},
                          Case{kPartyUpdate, false, "update", {-7}}}) {
        LinkClientPair p;
        p.world.worn = {4, 9};
        p.world.multiplayer = c.multiplayer;
        CMemoryStream form;
        form.WriteInt32(0);
        // The packet is put together by hand, as a type byte followed by a block, so that one loop
        // can send either kind.
        p.server.Outgoing().WriteUInt8(c.packet);
        p.server.Outgoing().WriteBlock(form);
        ASSERT_EQ(p.Send(), 1) << p.client.GetLastError();
        EXPECT_EQ(p.owner.reads, std::vector<std::string>{c.read});
        EXPECT_EQ(p.owner.changed, c.changed);
        // The world is told once per packet, with true for a full party and false for an update.
        EXPECT_EQ(p.world.parties, std::vector<bool>{c.packet == kParty});
    }
}

TEST(LinkClientParty, APlayerReadingAFullPartyKeepsItsVariablesWhenAsked) {
    CParty sent;
    sent.Create();
    sent.SetMoney(55);
    sent.Vars().SetVar("q.found", 1.0f);
    CMemoryStream form;
    sent.Write(form, true);

    CPlayer player;
    player.Create();
    // The player's 3 differs from the sent 1, so the value found after each read shows whose
    // variable survived.
    player.SetPartyVariable("q.found", 3.0f);
    form.Seek(0);
    ASSERT_TRUE(player.ReadPartyKeepingVariables(form));
    EXPECT_EQ(player.GetParty().GetMoney(), 55);
    EXPECT_EQ(player.GetPartyVariable("q.found"), 3.0f);
    // The first read has used up the form, so it is rewound to read the same bytes again. This
    // time the reset replaces the variable too, and 3 becomes 1.
    form.Seek(0);
    ASSERT_TRUE(player.ReadParty(form, true));
    EXPECT_EQ(player.GetPartyVariable("q.found"), 1.0f);
    player.Destroy();
}

TEST(LinkServerEvents, ScriptEventsReachTheClientWithoutTheirNumbers) {
    LinkPair p;
    p.server.SendScriptEvent(3, 7);
    p.server.SendScriptTextEvent(4, "ShowMap");
    CMemoryStream& out = p.server.Outgoing();
    // The bytes are read straight from the outgoing buffer without a flush, so the position must
    // first go back to the start.
    out.Seek(0);
    EXPECT_EQ(out.ReadUInt8(), kServerValue);
    EXPECT_EQ(out.ReadUInt8(), 0);
    EXPECT_EQ(out.ReadInt32(), 7);
    EXPECT_EQ(out.ReadUInt8(), kCommand);
    std::string text;
    ASSERT_TRUE(out.ReadSz(text, 255));
    EXPECT_EQ(text, "ShowMap");
    // Nothing may be left over: the event numbers 3 and 4 appear nowhere in the packets, only the
    // value 7 and the text.
    EXPECT_EQ(out.GetRemaining(), 0);
}

TEST(LinkServerEvents, AClosingChannelClosesTheLinkOnceAndANewOneStartsItAfresh) {
    LinkPair p;
    p.server.SetState(CPlayerServer::kInZone);
    // Any value other than -1 will do here; it lets the last check see that the new channel
    // cleared it.
    p.server.SetViewOverride(4);
    p.server.OnChannelClosing();
    EXPECT_EQ(p.server.GetState(), CPlayerServer::kClosed);
    // The second call finds the link already closed and must not write another close packet.
    p.server.OnChannelClosing();
    // One close packet reached the client, in one message.
    ASSERT_TRUE(p.clientOwner.channel->HasMessage());
    ASSERT_EQ(p.client.Receive(), 1);
    EXPECT_FALSE(p.clientOwner.channel->HasMessage());

    // A new channel puts the closed link back to its starting state, so the same link end can
    // serve another login.
    p.server.OnChannelSet();
    EXPECT_EQ(p.server.GetState(), CPlayerServer::kNotLoggedIn);
    EXPECT_EQ(p.server.GetViewOverride(), -1);
}

} // namespace
} // namespace server_testing
