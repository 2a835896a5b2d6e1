#include "screens/party_panel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/text_manager.h"
#include "net/session_test_support.h"
#include "net/client_session.h"
#include "rpg/unit_database.h"
#include "screens/screen_texts.h"
#include "screens_test_support.h"
#include "support/golden_picture.h"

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

// A player who goes into the game's zone changes only its record's status:
// the panel shows the status each record has now.
TEST(PartyPanel, TheStatusesFollowThePlayersRecords) {
    PanelRig rig;
    ASSERT_EQ(rig.panel->GetPlayers()[1].number, 11);
    ASSERT_EQ(rig.panel->GetPlayers()[1].status, 0);
    rig.session.players[0].status = 1;  // player 11
    rig.panel->Update();
    EXPECT_EQ(rig.panel->GetPlayers()[1].status, 1);
    EXPECT_EQ(rig.panel->GetPlayers()[0].status, 0);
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

// The party panel with the demo data, as the players of a game see it at the
// top right of the map zone: each player's portrait shows the hero's face,
// and each status and exchange mark fits under its portrait.
struct DemoPanelRig : ScreenRig {
    DemoPanelRig(int32_t width, int32_t height) : ScreenRig("party_panel_pictures", width, height) {
        texts.Create();
        EXPECT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/texts.res"), 1);
        EXPECT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/textsLmp.res"), 1);
        host.texts = &texts;
    }
    ~DemoPanelRig() {
        root.CloseAllScreens();
        host.texts = nullptr;
    }
    CTextManager texts;
};

TEST(PartyPanel, EveryStatusAndExchangeMarkOfTheDemoFitsUnderAPortrait) {
    DemoPanelRig rig(800, 600);  // layout units are pixels
    for (const char* key : {"lmp_status_zone", "lmp_status_base", "lmp_status_camp", "lmp_status_connect",
                            "lmp_exch_we_offer", "lmp_exch_they_offer"}) {
        const std::string text = LookUpText(&rig.root, key);
        ASSERT_FALSE(text.empty()) << key;
        EXPECT_LE(rig.root.MeasureText(text, 0).cx, 56) << key << ": \"" << text << "\"";
    }
}

TEST(PartyPanel, TwoPlayersPortraitsShowTheirHeroesFacesAsInTheReference) {
    constexpr int32_t kWidth = 400, kHeight = 300;
    DemoPanelRig rig(kWidth, kHeight);
    FakeSession session;
    session.players = {{"Brisa", 1, 2, false, "unhufe", 0, 0}, {"Aldren", 1, 1, true, "unhuma", 0, 0}};
    session.target = 2;  // the local player offered Brisa an exchange
    rig.Open(new ui_test::RecordingScreen(&rig.root, &rig.log, "map zone"));
    auto* panel = new CPartyPanel(&rig.root, session);
    rig.root.GetActiveScreen()->AddChild(panel);
    panel->Rebuild();
    ASSERT_EQ(panel->GetPortraitCount(), 2);
    panel->Update();
    rig.Frame();
    // Each portrait (layout (744, 0)-(800, 60) and (688, 0)-(744, 60), half
    // size here) shows a face: many colours, not the flat cell of a missing
    // picture.
    for (int32_t n = 0; n < 2; ++n) {
        const int32_t left = CPartyPanel::PortraitLeft(n) / 2;
        const std::vector<uint8_t> rgb = rig.Rgb(left, 0, left + 28, 30);
        size_t same = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            if (rgb[i] == rgb[0] && rgb[i + 1] == rgb[1] && rgb[i + 2] == rgb[2]) ++same;
        EXPECT_LT(same, rgb.size() / 3 / 2) << "portrait " << n << " is one flat colour";
    }
    // The strip with the statuses and the exchange mark under the portraits.
    testing_support::ExpectPictureMatchesReference(rig.Rgb(kWidth - 80, 0, kWidth, 60), 80, 60,
                                                   DM_REFDATA_DIR "/interface/party_panel_80x60.ppm",
                                                   "party_panel");
}

// When the link to the game breaks, the session lists no players and the
// panel takes its portraits away; the status words under them go with them,
// also in the picture drawn before the panel's next update (the one the
// "Connection lost" box stands over).
TEST(PartyPanel, PortraitsTakenAwayLeaveNoStatusWordsBehind) {
    constexpr int32_t kWidth = 400, kHeight = 300;
    DemoPanelRig rig(kWidth, kHeight);
    FakeSession session;
    session.players = {{"Brisa", 0, 2, false, "unhufe", 0, 0}, {"Aldren", 0, 1, true, "unhuma", 0, 0}};
    rig.Open(new ui_test::RecordingScreen(&rig.root, &rig.log, "map zone"));
    auto* panel = new CPartyPanel(&rig.root, session);
    rig.root.GetActiveScreen()->AddChild(panel);
    rig.Frame();
    // The strip of the status words (layout y 75 to 105, half size here).
    const std::vector<uint8_t> bare = rig.Rgb(kWidth - 80, 37, kWidth, 53);
    panel->Rebuild();
    panel->Update();
    rig.Frame();
    ASSERT_NE(rig.Rgb(kWidth - 80, 37, kWidth, 53), bare) << "no status words were drawn";
    session.players.clear();
    panel->Rebuild();
    rig.Frame();
    EXPECT_EQ(panel->GetPortraitCount(), 0);
    EXPECT_EQ(rig.Rgb(kWidth - 80, 37, kWidth, 53), bare) << "status words stay where no portrait is";
}

} // namespace
