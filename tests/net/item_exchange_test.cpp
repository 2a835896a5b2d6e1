#include <gtest/gtest.h>

#include <functional>

#include "session_test_support.h"

namespace {

using namespace net_test;

// Two players on a dedicated server, each able to name the other.
struct Traders {
    Traders() : ann(net.AddClient("Ann", 2)), bob(net.AddClient("Bob", 3)) {
        EXPECT_TRUE(net.Settle());
        EXPECT_TRUE(net.RunUntil([&] { return ann.GetOwnPlayer() && bob.GetOwnPlayer(); }));
    }
    static CPlayerInfoMessage* Named(const CClientSession& client, const std::string& name) {
        for (const auto& player : client.GetPlayers())
            if (player->m.name == name) return player.Get();
        return nullptr;
    }
    size_t ChatCount(const CClientSession& client, const std::string& line) {
        const auto& chat = net.GameOf(client).chat;
        return static_cast<size_t>(std::count(chat.begin(), chat.end(), line));
    }
    void Wait(int steps = 200) {
        net.RunUntil([] { return false; }, steps);
    }
    // Both open an exchange with each other and offer money.
    void Open(int32_t annMoney, int32_t bobMoney) {
        ann.StartExchange(Named(ann, "Bob"));
        ann.BuildOffer();
        bob.StartExchange(Named(bob, "Ann"));
        bob.BuildOffer();
        ASSERT_TRUE(net.RunUntil([&] { return ann.GetExchange() && bob.GetExchange(); }));
        ann.GetOwnView().SetMoney(annMoney);
        ann.GetOwnView().AddItem({1, 2, 3});
        ann.BuildOffer();
        bob.GetOwnView().SetMoney(bobMoney);
        bob.BuildOffer();
        ASSERT_TRUE(net.RunUntil([&] {
            return ann.GetPartnerView().GetMoney() == bobMoney && bob.GetPartnerView().GetMoney() == annMoney &&
                   bob.GetPartnerView().GetItemCount() == 1;
        }));
    }

    SessionNet net;
    CClientSession& ann;
    CClientSession& bob;
};

TEST(ItemExchange, AnUnpairedOfferIsAnnouncedOnceAndItsWithdrawalOnce) {
    Traders t;
    t.ann.StartExchange(Traders::Named(t.ann, "Bob"));
    t.ann.BuildOffer();
    ASSERT_TRUE(t.net.RunUntil([&] { return t.ChatCount(t.bob, "lmp_trade_requested Ann") == 1; }));
    t.ann.EndExchange();
    ASSERT_TRUE(t.net.RunUntil([&] { return t.ChatCount(t.bob, "lmp_trade_canceled Ann") == 1; }));
    t.Wait();
    EXPECT_EQ(t.ChatCount(t.bob, "lmp_trade_requested Ann"), 1u);
    EXPECT_EQ(t.ChatCount(t.bob, "lmp_trade_canceled Ann"), 1u);
    // Lines addressed to Bob are his alone.
    EXPECT_EQ(t.ChatCount(t.ann, "lmp_trade_requested Ann"), 0u);
}

TEST(ItemExchange, AgreementNeedsBothAcceptancesOfTheCurrentOffers) {
    Traders t;
    t.Open(5, 7);
    CExchangeView party;
    t.ann.AcceptExchange(party);
    t.Wait(100);
    // Bob changes his offer after Ann accepted it: her acceptance no longer
    // matches, so his acceptance alone agrees nothing.
    t.bob.GetOwnView().SetMoney(8);
    t.bob.BuildOffer();
    ASSERT_TRUE(t.net.RunUntil([&] { return t.ann.GetPartnerView().GetMoney() == 8; }));
    // Ann's withdrawn acceptance reaches Bob before he accepts (any change of
    // the partner's offer withdraws one's own acceptance).
    t.Wait(100);
    t.bob.AcceptExchange(party);
    t.Wait();
    EXPECT_TRUE(t.net.GameOf(t.ann).completions.empty());
    EXPECT_TRUE(t.net.GameOf(t.bob).completions.empty());
    EXPECT_FALSE(t.ann.GetOwnOffer()->m.accepted);

    t.ann.AcceptExchange(party);
    ASSERT_TRUE(t.net.RunUntil([&] {
        return !t.net.GameOf(t.ann).completions.empty() && !t.net.GameOf(t.bob).completions.empty();
    }));
    // Each side carries out the offers it accepted: the partner's and its own.
    EXPECT_EQ(t.net.GameOf(t.ann).completions, (std::vector<std::pair<int32_t, int32_t>>{{8, 5}}));
    EXPECT_EQ(t.net.GameOf(t.bob).completions, (std::vector<std::pair<int32_t, int32_t>>{{5, 8}}));
    EXPECT_EQ(t.ann.GetOwnOffer(), nullptr);
    EXPECT_EQ(t.ann.GetExchange(), nullptr);
    // The agreed exchange stays visible for a minute once the offers are gone.
    ASSERT_TRUE(t.net.RunUntil([&] { return t.net.server->GetOffers().empty(); }));
    EXPECT_EQ(t.net.server->GetClosedExchanges().size(), 1u);
    for (int i = 0; i < 61; ++i) t.net.Step(1024);
    EXPECT_TRUE(t.net.server->GetClosedExchanges().empty());
}

TEST(ItemExchange, AnOfferInAnotherPlayersNameIsRefused) {
    Traders t;
    LogCapture log;
    CClientSession& mallory = t.net.AddClient("Mallory", 4);
    ASSERT_TRUE(t.net.Settle());
    ASSERT_TRUE(t.net.RunUntil([&] { return Traders::Named(mallory, "Ann") && Traders::Named(mallory, "Bob"); }));
    mallory.StartExchange(Traders::Named(mallory, "Bob"));
    // Mallory's offer claims to be Ann's.
    mallory.GetOwnOffer()->m.ownPlayer.Assign(Traders::Named(mallory, "Ann"));
    mallory.BuildOffer();
    t.Wait(300);
    EXPECT_TRUE(log.Has("ERROR: exchange offer refused"));
    EXPECT_TRUE(t.net.server->GetOffers().empty());
    EXPECT_EQ(t.ChatCount(t.bob, "lmp_trade_requested Ann"), 0u);
    EXPECT_EQ(t.ChatCount(t.bob, "lmp_trade_requested Mallory"), 0u);
}

TEST(ItemExchange, AnOfferTheOfferersPartyCannotCoverIsHeldBack) {
    Traders t;
    t.net.serverGame.purses["Ann"] = 3;
    t.ann.StartExchange(Traders::Named(t.ann, "Bob"));
    t.ann.BuildOffer();
    t.bob.StartExchange(Traders::Named(t.bob, "Ann"));
    t.bob.BuildOffer();
    ASSERT_TRUE(t.net.RunUntil([&] { return t.ann.GetExchange() && t.bob.GetExchange(); }));
    t.ann.GetOwnView().SetMoney(5);  // more than her party holds
    t.ann.BuildOffer();
    CExchangeView party;
    t.Wait(300);
    // Bob never sees the offer, so he cannot accept it, and nothing is agreed
    // even when both sides say they accept.
    EXPECT_EQ(t.bob.FindPartnerOffer(), nullptr);
    t.ann.AcceptExchange(party);
    t.bob.AcceptExchange(party);
    t.Wait(300);
    EXPECT_TRUE(t.net.GameOf(t.ann).completions.empty());
    for (const auto& exchange : t.net.server->GetExchanges()) EXPECT_EQ(exchange->m.agreed, 0);
}

// What a modified client may list in its own offer besides its items: the
// host refuses such an offer before keeping it, nobody else sees it, and the
// client lets each listed record go once, whether the exchange ends or the
// session does.
TEST(ItemExchange, RecordsThatAreNoItemsInTheOwnOfferAreRefusedAndReleasedOnce) {
    struct Case {
        const char* name;
        bool refused;
        std::function<void(Traders&, CClientSession&, CExchangeOfferMessage&)> list;
    };
    const Case cases[] = {
        {"itself, then a player record under a new partner", true,
         [](Traders& t, CClientSession& ann, CExchangeOfferMessage& offer) {
             offer.m.items.emplace_back().Assign(&offer);
             offer.m.partner.Assign(Traders::Named(ann, "Cid"));
             offer.m.items.emplace_back().Assign(Traders::Named(ann, "Bob"));
             (void)t;
         }},
        {"its own player record", true,
         [](Traders&, CClientSession& ann, CExchangeOfferMessage& offer) {
             offer.m.items.emplace_back().Assign(ann.GetOwnPlayer());
         }},
        {"the partner's offer", true,
         [](Traders& t, CClientSession& ann, CExchangeOfferMessage& offer) {
             t.bob.StartExchange(Traders::Named(t.bob, "Ann"));
             t.bob.BuildOffer();
             ASSERT_TRUE(t.net.RunUntil([&] { return ann.FindPartnerOffer() != nullptr; }));
             offer.m.items.emplace_back().Assign(ann.FindPartnerOffer());
         }},
        {"an item listed twice", false,
         [](Traders&, CClientSession& ann, CExchangeOfferMessage& offer) {
             ann.GetOwnView().AddItem({4, 5});
             ann.BuildOffer();
             ASSERT_EQ(offer.m.items.size(), 1u);
             offer.m.items.push_back(offer.m.items.front());
         }},
    };
    // How the offer ends: rebuilt from the own view and withdrawn, withdrawn
    // as it is, or with the session.
    enum Ending { kRebuiltAndEnded, kEnded, kSessionEnds };
    const char* const endingNames[] = {"rebuilt, then ended", "ended", "the session ends"};
    for (const Case& c : cases) {
        for (const Ending ending : {kRebuiltAndEnded, kEnded, kSessionEnds}) {
            SCOPED_TRACE(std::string(c.name) + ", " + endingNames[ending]);
            LogCapture log;
            auto t = std::make_unique<Traders>();
            CClientSession& cid = t->net.AddClient("Cid", 4);
            ASSERT_TRUE(t->net.Settle());
            CClientSession& ann = t->ann;
            ASSERT_TRUE(t->net.RunUntil([&] { return Traders::Named(ann, "Cid") != nullptr; }));
            ann.StartExchange(Traders::Named(ann, "Bob"));
            CExchangeOfferMessage& offer = *ann.GetOwnOffer();
            c.list(*t, ann, offer);
            offer.RaiseVersion();
            t->Wait(300);

            bool hostKeeps = false;
            for (const auto& held : t->net.server->GetOffers())
                hostKeeps = hostKeeps || held->m.ownPlayer.Get() == t->net.ServerPlayer("Ann");
            EXPECT_EQ(hostKeeps, !c.refused);
            EXPECT_EQ(log.Has("ERROR: exchange offer refused"), c.refused);
            if (c.refused) {
                for (CClientSession* other : {&t->bob, &cid})
                    for (const auto& seen : other->GetPartnerOffers())
                        EXPECT_NE(seen->m.ownPlayer.Get(), Traders::Named(*other, "Ann"));
            }

            // (An exchange the host drops on the refusal ends the offer.)
            if (ending == kRebuiltAndEnded && ann.GetOwnOffer()) {
                // Made anew from the client's own view, the offer lists its items alone.
                ann.BuildOffer();
                ASSERT_NE(ann.GetOwnOffer(), nullptr);
                EXPECT_FALSE(ann.GetOwnOffer()->IsDestructed());
                for (const auto& item : ann.GetOwnOffer()->m.items)
                    EXPECT_EQ(item->GetKind(), CExchangeItemMessage::kKind);
            }
            if (ending != kSessionEnds) {
                ann.EndExchange();
                EXPECT_EQ(ann.GetOwnOffer(), nullptr);
            }
            t->Wait(100);
            for (const CClientSession* client : {&ann, &t->bob, &cid})
                for (const auto& player : client->GetPlayers()) EXPECT_FALSE(player->IsDestructed());
            for (const auto& player : t->net.server->GetPlayers()) EXPECT_FALSE(player->IsDestructed());
            t.reset();
        }
    }
}

// The same offer as it arrives from the host: the client keeps no partner
// offer that lists anything but items, and lets go of what it listed.
TEST(ItemExchange, APartnerOfferListingRecordsThatAreNoItemsIsDropped) {
    Traders t;
    LogCapture log;
    t.ann.StartExchange(Traders::Named(t.ann, "Bob"));
    t.ann.BuildOffer();
    t.bob.StartExchange(Traders::Named(t.bob, "Ann"));
    t.bob.BuildOffer();
    ASSERT_TRUE(t.net.RunUntil([&] { return t.bob.FindPartnerOffer() && t.bob.GetExchange(); }));
    CExchangeOfferMessage* received = t.bob.FindPartnerOffer();
    // As a modified host would send it: the offer lists itself, Bob's own
    // offer and a player record.
    received->m.items.emplace_back().Assign(received);
    received->m.items.emplace_back().Assign(t.bob.GetOwnOffer());
    received->m.items.emplace_back().Assign(t.bob.GetOwnPlayer());
    t.bob.NotifyUpdated(*received, CExchangeOfferMessage::kKind);
    EXPECT_TRUE(log.Has("ERROR: exchange offer refused"));
    EXPECT_EQ(t.bob.FindPartnerOffer(), nullptr);
    EXPECT_TRUE(received->m.items.empty());
    EXPECT_FALSE(t.bob.GetOwnOffer()->IsDestructed());
    EXPECT_FALSE(t.bob.GetOwnPlayer()->IsDestructed());
    t.bob.EndExchange();
    t.Wait(100);
}

} // namespace
