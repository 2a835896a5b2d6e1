// The exchange screen against a session the test steers: offering items and
// money, accepting and withdrawing, and the concluded deal.
#include "screens/exchange_screen.h"

#include <gtest/gtest.h>

#include "inventory_test_support.h"
#include "party/party.h"
#include "rpg/item.h"
#include "ui/controls.h"
#include "ui/interface3d.h"
#include "ui/status_overlay.h"

namespace {

using inventory_test::InventoryTest;

struct FakeExchange : IExchangeSession {
    CParty* party = nullptr;
    CParty own, received;
    bool deal = true;
    bool record = true;
    bool accepted = false;
    bool remote = false;
    int32_t updates = 0;
    int32_t confirmations = 0;
    int32_t acceptances = 0;
    int32_t ends = 0;

    CParty* GetLocalParty() override { return party; }
    void ConfirmParty() override { ++confirmations; }
    CParty* GetOwnOffer() override { return &own; }
    CParty* GetReceivedOffer() override { return &received; }
    bool HasDeal() override { return deal; }
    bool HasOwnOfferRecord() override { return record; }
    bool IsOwnAccepted() override { return accepted; }
    bool HasRemoteOffer() override { return remote; }
    void UpdateOffer() override {
        ++updates;
        accepted = false;  // a changed offer clears this player's acceptance
    }
    void Accept(const CParty&) override {
        ++acceptances;
        accepted = true;
    }
    void WithdrawAccept() override { accepted = false; }
    void EndExchange() override { ++ends; }
};

class ExchangeScreenTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        session.own.Create();
        session.received.Create();
        session.party = &party;
        party.SetMoney(100);
    }
    void TearDown() override {
        InventoryTest::TearDown();
        session.own.Destroy();
        session.received.Destroy();
    }
    CExchangeScreen* Open() {
        auto* screen = new CExchangeScreen(&rig->root, services, session);
        rig->Open(screen);
        return screen;
    }
    FakeExchange session;
};

TEST_F(ExchangeScreenTest, OfferingAnItemRepublishesAndClearsTheAcceptance) {
    CItem* sword = Add(party, "sword.iron");
    CExchangeScreen* screen = Open();
    session.accepted = true;
    screen->ActivateItem(sword, kPanelInventory);
    EXPECT_EQ(session.updates, 1);
    EXPECT_FALSE(session.accepted);
    ASSERT_EQ(session.own.Inventory().size(), 1u);
    EXPECT_TRUE(party.Inventory().empty());
    EXPECT_TRUE(rig->sound.Played("buttons\\camp\\put_on.wav"));

    // Back from the offer into the party; an item of the other side's offer
    // does nothing.
    CItem* theirs = Add(session.received, "amulet");
    screen->ActivateItem(theirs, kPanelItemTrade);
    EXPECT_EQ(session.updates, 1);
    screen->ActivateItem(session.own.Inventory()[0], kPanelItemTrade);
    EXPECT_EQ(session.updates, 2);
    EXPECT_TRUE(session.own.Inventory().empty());
    EXPECT_EQ(party.Inventory().size(), 1u);
}

TEST_F(ExchangeScreenTest, AcceptIsRefusedWhileTheOfferedMoneyIsMoreThanThePartyHas) {
    CExchangeScreen* screen = Open();
    for (char c : std::string("150")) screen->GetMoneyField()->OnChar(static_cast<uint8_t>(c), 1, 0);
    screen->GetMoneyField()->SetDirty(true);
    screen->Update();
    EXPECT_EQ(session.own.GetMoney(), 150);
    EXPECT_EQ(session.updates, 1);
    rig->Click(30, 470);
    EXPECT_EQ(session.acceptances, 0);
    EXPECT_TRUE(rig->sound.Played("buttons\\messbox\\cancel.wav"));

    // The refusal says why: the purse holds less than the offer.
    ASSERT_NE(rig->root.GetStatusOverlay(), nullptr);
    EXPECT_EQ(rig->root.GetStatusOverlay()->GetMessages().size(), 1u);

    party.SetMoney(150);
    rig->Click(30, 470);
    EXPECT_EQ(session.acceptances, 1);
    EXPECT_TRUE(rig->sound.Played("buttons\\camp\\buy.wav"));
    // Accepting twice only sounds the refusal; withdrawing takes it back.
    rig->Click(30, 470);
    EXPECT_EQ(session.acceptances, 1);
    rig->Click(170, 470);
    EXPECT_FALSE(session.accepted);
}

// Return after typing an amount takes it into the offer, as a player expects
// of a field; the next Return, with nothing typed, opens the chat line.
TEST_F(ExchangeScreenTest, ReturnAfterAnAmountTakesItAndOnlyThenOpensTheChatLine) {
    CExchangeScreen* screen = Open();
    for (char c : std::string("15")) screen->GetMoneyField()->OnChar(static_cast<uint8_t>(c), 1, 0);
    rig->Key(0x0D);
    EXPECT_EQ(session.own.GetMoney(), 15);
    EXPECT_EQ(session.updates, 1);
    EXPECT_FALSE(rig->root.IsMessageInputActive());
    rig->Key(0x0D);
    EXPECT_TRUE(rig->root.IsMessageInputActive());
    EXPECT_EQ(session.updates, 1);
}

TEST_F(ExchangeScreenTest, TheMoneyFieldReadsItsLeadingDigits) {
    struct Case {
        const char* text;
        int32_t money;
    };
    for (const Case& c : {Case{"", 0}, Case{"42", 42}, Case{"12a3", 12}, Case{"999999999", 999999999},
                          Case{"99999999999", INT32_MAX}})
        EXPECT_EQ(ReadOfferedMoney(c.text), c.money) << c.text;
}

TEST_F(ExchangeScreenTest, ACompletedDealRebuildsThePartyAndLeavesNothingToHandBack) {
    Add(party, "sword.iron");
    CExchangeScreen* screen = Open();
    screen->ActivateItem(party.Inventory()[0], kPanelInventory);
    session.own.SetMoney(30);

    // The copies the session kept when this player accepted.
    CParty partyCopy, receivedCopy, ownCopy;
    partyCopy.Create();
    receivedCopy.Create();
    ownCopy.Create();
    partyCopy.SetMoney(100);
    Add(partyCopy, "recipe");
    receivedCopy.SetMoney(45);
    Add(receivedCopy, "amulet");
    ownCopy.SetMoney(30);
    Add(ownCopy, "sword.iron");

    screen->OnExchangeCompleted(receivedCopy, ownCopy, partyCopy);
    EXPECT_EQ(party.GetMoney(), 100 + 45 - 30);
    ASSERT_EQ(party.Inventory().size(), 2u);
    EXPECT_EQ(session.confirmations, 1);
    EXPECT_TRUE(session.own.Inventory().empty());

    // The deal is over: the next frame hands nothing back.
    session.deal = false;
    screen->Update();
    EXPECT_EQ(party.Inventory().size(), 2u);
    EXPECT_EQ(session.confirmations, 2);
    partyCopy.Destroy();
    receivedCopy.Destroy();
    ownCopy.Destroy();
}

TEST_F(ExchangeScreenTest, WithoutADealEveryFrameHandsTheOfferBackAndConfirms) {
    Add(party, "sword.iron");
    CExchangeScreen* screen = Open();
    screen->ActivateItem(party.Inventory()[0], kPanelInventory);
    ASSERT_TRUE(party.Inventory().empty());
    session.deal = false;
    screen->Update();
    EXPECT_EQ(party.Inventory().size(), 1u);
    EXPECT_TRUE(session.own.Inventory().empty());
    EXPECT_EQ(session.confirmations, 1);
}

// The accept, withdraw and leave buttons stand in front of the frame's wall,
// a child drawn after the screen's own figures: each changes the picture
// where it lies.
TEST_F(ExchangeScreenTest, ItsButtonsShowInFrontOfTheFramesWall) {
    CExchangeScreen* screen = Open();
    const platform::Rect buttons[3] = {{12, 450, 52, 490}, {148, 450, 188, 490}, {740, 460, 780, 490}};
    rig->Frame();
    std::vector<std::vector<uint8_t>> shown;
    for (const platform::Rect& b : buttons) shown.push_back(rig->Rgb(b.left, b.top, b.right, b.bottom));
    for (size_t i = 0; i < 3; ++i) screen->GetFigures()[i]->SetVisible(false);
    rig->Frame();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(rig->Rgb(buttons[i].left, buttons[i].top, buttons[i].right, buttons[i].bottom) != shown[i])
            << "button " << i << " is covered";
}

TEST_F(ExchangeScreenTest, LeaveAndEscapeEndTheExchange) {
    Open();
    rig->Click(760, 475);
    EXPECT_EQ(session.ends, 1);
    EXPECT_TRUE(rig->sound.Played("buttons\\globalmap\\transit.wav"));
    rig->Key(0x1B);
    EXPECT_EQ(session.ends, 2);
}

} // namespace

namespace {

// The session sets the other side's offered money on its view: the party
// the screen shows that offer with carries the same money.
TEST_F(ExchangeScreenTest, TheMoneySetOnAViewIsThePartysItShows) {
    CPartyExchangeView received;
    received.SetMoney(15);
    EXPECT_EQ(received.GetParty().GetMoney(), 15);
    received.Clear();
    EXPECT_EQ(received.GetParty().GetMoney(), 0);
}

TEST_F(ExchangeScreenTest, PartyViewsCarryItemsAsBytesAndBack) {
    CPartyExchangeView offered;
    CItem* sword = Add(offered.GetParty(), "sword.iron", 3);
    ASSERT_NE(sword, nullptr);
    offered.GetParty().SetMoney(25);
    offered.Sync();
    ASSERT_EQ(offered.GetItemCount(), 1u);
    EXPECT_EQ(offered.GetMoney(), 25);

    CPartyExchangeView received;
    ASSERT_TRUE(received.AddItem(offered.WriteItem(0)));
    ASSERT_EQ(received.GetParty().Inventory().size(), 1u);
    EXPECT_EQ(received.GetParty().Inventory()[0]->GetCount(), 3);
    EXPECT_FALSE(received.AddItem({1, 2, 3}));
    EXPECT_EQ(received.GetItemCount(), 1u);

    const std::unique_ptr<CExchangeView> copy = received.Copy();
    auto* party = dynamic_cast<CPartyExchangeView*>(copy.get());
    ASSERT_NE(party, nullptr);
    EXPECT_EQ(party->GetParty().Inventory().size(), 1u);
    received.Clear();
    EXPECT_TRUE(received.GetParty().Inventory().empty());
    EXPECT_EQ(party->GetParty().Inventory().size(), 1u);
}

TEST_F(ExchangeScreenTest, TheSessionsConcludedDealReachesTheScreenOnTop) {
    Open();
    CPartyExchangeView partner, own, kept;
    Add(partner.GetParty(), "amulet");
    partner.Sync();
    partner.SetMoney(10);
    own.SetMoney(4);
    kept.SetMoney(100);
    DeliverExchangeCompletion(rig->root, partner, own, kept);
    EXPECT_EQ(party.GetMoney(), 106);
    EXPECT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(session.confirmations, 1);
    // The session's kept copies stay whole.
    EXPECT_EQ(partner.GetParty().Inventory().size(), 1u);
}

// The session hands a concluded deal to the interface root, which passes it
// to whatever screen is on top: a screen other than the exchange screen
// sees it too, and may let it pass.
TEST_F(ExchangeScreenTest, TheSessionsConcludedDealGoesThroughTheRootToTheTopScreen) {
    struct DealScreen : ui_test::RecordingScreen {
        using RecordingScreen::RecordingScreen;
        void OnExchangeDone(CParty& received, CParty& ownOffer, CParty& partyCopy) override {
            deals.push_back({received.GetMoney(), ownOffer.GetMoney(), partyCopy.GetMoney()});
        }
        std::vector<std::vector<int32_t>> deals;
    };
    CPartyExchangeView partner, own, kept;
    partner.SetMoney(10);
    own.SetMoney(4);
    kept.SetMoney(100);
    DeliverExchangeCompletion(rig->root, partner, own, kept);  // no screen: nothing happens
    auto* screen = new DealScreen(&rig->root, &rig->log, "deal");
    rig->root.SetBaseScreen(screen);
    DeliverExchangeCompletion(rig->root, partner, own, kept);
    const std::vector<std::vector<int32_t>> expected = {{10, 4, 100}};
    EXPECT_EQ(screen->deals, expected);
}

} // namespace
