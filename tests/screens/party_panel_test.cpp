#include "screens/party_panel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "net/session_test_support.h"
#include "net/client_session.h"
#include "rpg/unit_database.h"
#include "screens_test_support.h"

namespace {

using screens_test::ScreenRig;

struct FakeSession : IPartyPanelSession {
    std::vector<SPanelPlayer> players;
    bool agreed = false;
    int32_t target = -1;
    std::vector<std::string> calls;

    std::vector<SPanelPlayer> GetPlayers() override { return players; }
    bool HasAgreedExchange() override { return agreed; }
    int32_t GetOfferTarget() override { return target; }
    void SendTextMessage(int32_t kind, const std::string& text) override {
        calls.push_back("text " + std::to_string(kind) + " " + text);
    }
    bool StartExchange(int32_t number) override {
        calls.push_back("start " + std::to_string(number));
        target = number;
        return true;
    }
    void EndExchange() override {
        calls.push_back("end");
        target = -1;
    }
    void RequestMode(int32_t mode) override { calls.push_back("mode " + std::to_string(mode)); }
};

struct PanelRig : ScreenRig {
    FakeSession session;
    CPartyPanel* panel = nullptr;
    int32_t kickBan = 0;

    PanelRig() {
        // The local player is listed third; it is shown first.
        for (int32_t n : {11, 12, 13, 14, 15}) session.players.push_back({"p" + std::to_string(n), 0, n, n == 13});
        panel = new CPartyPanel(&root, session);
        panel->SetKickBanMode(&kickBan);
        panel->Rebuild();
    }
    ~PanelRig() { delete panel; }
    void ClickPortrait(int32_t n) { panel->OnLButtonDown(1, CPartyPanel::PortraitLeft(n) + 20, 30); }
};

TEST(PartyPanel, FivePlayersInTwoPictureTextures) {
    PanelRig rig;
    ASSERT_EQ(rig.panel->GetPortraitCount(), 5);
    EXPECT_EQ(rig.panel->GetPlayers()[0].number, 13);
    const int32_t lefts[5] = {744, 688, 632, 576, 520};
    for (int32_t n = 0; n < 5; ++n) {
        EXPECT_EQ(CPartyPanel::PortraitLeft(n), lefts[n]);
        EXPECT_EQ(rig.panel->GetHitRegions()[static_cast<size_t>(n)]->GetRect().left, lefts[n]);
    }
    EXPECT_EQ(rig.panel->GetPortraitTextures().size(), 2u);
    const CPartyPanel::SCell fifth = CPartyPanel::PortraitCell(4);
    EXPECT_EQ(fifth.texture, 1);
    EXPECT_EQ(fifth.x, 0);
    EXPECT_EQ(fifth.y, 0);
    EXPECT_EQ(CPartyPanel::PortraitCell(3).x, 128);
    EXPECT_EQ(CPartyPanel::PortraitCell(3).y, 128);
}

TEST(PartyPanel, KickModeNamesThePlayerThenClicksOfferAgain) {
    PanelRig rig;
    rig.kickBan = 1;
    rig.ClickPortrait(1);
    EXPECT_EQ(rig.session.calls, (std::vector<std::string>{"text 4 11"}));
    EXPECT_EQ(rig.kickBan, 0);
    rig.ClickPortrait(1);
    EXPECT_EQ(rig.session.calls.back(), "start 11");
    rig.ClickPortrait(1);
    EXPECT_EQ(rig.session.calls.back(), "end");
    rig.kickBan = 2;
    rig.ClickPortrait(2);
    EXPECT_EQ(rig.session.calls.back(), "text 5 12");
}

TEST(PartyPanel, OwnPortraitOnlySoundsAndAnAgreedExchangeAsksForTheExchangeScreen) {
    PanelRig rig;
    rig.ClickPortrait(0);
    EXPECT_TRUE(rig.session.calls.empty());
    EXPECT_TRUE(rig.sound.Played("buttons\\battle\\on_off.wav"));
    rig.session.agreed = true;
    rig.panel->Update();
    EXPECT_EQ(rig.session.calls, (std::vector<std::string>{"mode 9"}));
}

TEST(PartyPanel, NoLocalPlayerShowsNoPortraits) {
    PanelRig rig;
    for (SPanelPlayer& player : rig.session.players) player.local = false;
    rig.panel->Rebuild();
    EXPECT_EQ(rig.panel->GetPortraitCount(), 0);
}

// The program's view of a real session: every machine names a player by the
// id its record carries, so offers reach the clicked player and the host's
// kick removes the player whose portrait was clicked.
TEST(PartyPanel, ASessionsPlayersAreNamedByTheIdTheirRecordsCarry) {
    net_test::SessionNet net;
    CClientSession& ann = net.AddClient("Ann", 1, "", 1);
    CClientSession& bob = net.AddClient("Bob", 2);
    CClientSession& cid = net.AddClient("Cid", 3);
    ASSERT_TRUE(net.Settle());
    std::map<std::string, int32_t> ids;
    for (const char* name : {"Ann", "Bob", "Cid"}) ids[name] = net.ServerPlayer(name)->m.playerId;
    ASSERT_NE(ids["Ann"], ids["Bob"]);

    {
        IPartyPanelSession& view = GamePartyPanelSession(&bob);
        std::map<std::string, int32_t> seen;
        for (const SPanelPlayer& player : view.GetPlayers()) {
            seen[player.name] = player.number;
            EXPECT_EQ(player.local, player.name == "Bob") << player.name;
        }
        EXPECT_EQ(seen, ids);
        // Bob offers Cid an exchange: his view names Cid as the target.
        EXPECT_EQ(view.GetOfferTarget(), -1);
        ASSERT_TRUE(view.StartExchange(ids["Cid"]));
        EXPECT_EQ(view.GetOfferTarget(), ids["Cid"]);
    }
    ASSERT_TRUE(net.RunUntil([&] { return GamePartyPanelSession(&cid).HasOfferFrom(ids["Bob"]); }));
    EXPECT_FALSE(GamePartyPanelSession(&cid).HasOfferFrom(ids["Ann"]));
    EXPECT_FALSE(GamePartyPanelSession(&ann).HasOfferFrom(ids["Bob"]));

    // The host's panel in kick mode: the click on Bob's portrait removes Bob.
    ScreenRig rig;
    int32_t kickBan = 1;
    auto panel = std::make_unique<CPartyPanel>(&rig.root, GamePartyPanelSession(&ann));
    panel->SetKickBanMode(&kickBan);
    panel->Rebuild();
    ASSERT_EQ(panel->GetPortraitCount(), 3);
    int32_t bobPortrait = -1;
    for (size_t n = 0; n < panel->GetPlayers().size(); ++n)
        if (panel->GetPlayers()[n].name == "Bob") bobPortrait = static_cast<int32_t>(n);
    ASSERT_GT(bobPortrait, 0);
    panel->OnLButtonDown(1, CPartyPanel::PortraitLeft(bobPortrait) + 20, 30);
    EXPECT_EQ(kickBan, 0);
    ASSERT_TRUE(net.RunUntil([&] { return net.ServerPlayer("Bob") == nullptr; }));
    EXPECT_NE(net.ServerPlayer("Ann"), nullptr);
    EXPECT_NE(net.ServerPlayer("Cid"), nullptr);
}

// Every machine shows a player's hero with the face its hero record gives and
// the body its prototype's model gives: the record of the session names only
// the hero's prototype.
TEST(PartyPanel, APlayersPortraitTakesItsHerosFaceAndBody) {
    CUnitDatabase& units = GetUnitDatabase();
    // The database is the program's: its tables are put back after the test.
    struct SKept {
        CUnitDatabase& units;
        const CRecordTable<CUnitPrototype> prototypes = units.Prototypes();
        const CRecordTable<CHeroRecord> heroes = units.HeroRecords();
        ~SKept() {
            units.Prototypes() = prototypes;
            units.HeroRecords() = heroes;
        }
    } kept{units};
    const struct {
        const char* name;
        const char* model;
        int32_t face;
    } heroes[] = {{"Heath Strider", "unhuma", 3}, {"Tarn Keeper", "unhufe", 2}};
    for (const auto& hero : heroes) {
        CUnitPrototype prototype;
        prototype.name = hero.name;
        prototype.modelName = hero.model;
        units.Prototypes().Append(prototype);
        CHeroRecord record;
        record.name = hero.name;
        record.kept1 = hero.face;
        units.HeroRecords().Append(record);
    }

    net_test::SessionNet net;
    net.AddClient("Ann", 1, "", 1).GetJoin().m.secondText = "Heath Strider";
    CClientSession& bob = net.AddClient("Bob", 2);
    bob.GetJoin().m.secondText = "Tarn Keeper";
    CClientSession& cid = net.AddClient("Cid", 3);
    cid.GetJoin().m.secondText = "Nobody Known";
    ASSERT_TRUE(net.Settle());
    std::map<std::string, SPanelPlayer> seen;
    for (const SPanelPlayer& player : GamePartyPanelSession(&bob).GetPlayers()) seen[player.name] = player;

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["Ann"].prototype, "unhuma");
    EXPECT_EQ(seen["Ann"].face, 3);
    EXPECT_EQ(seen["Bob"].prototype, "unhufe");
    EXPECT_EQ(seen["Bob"].face, 2);
    // A hero the database does not know keeps its name and face 0.
    EXPECT_EQ(seen["Cid"].prototype, "Nobody Known");
    EXPECT_EQ(seen["Cid"].face, 0);
}

} // namespace
