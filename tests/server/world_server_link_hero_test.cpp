// A party that loses its leader in a multiplayer game: part of its money and
// everything it carries stay behind in a chest, and the leader comes back
// under a new key, whole but weakened.
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "party/player.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

using namespace link_packets;

class LostLeader : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        Server().Done();
        Server().Create();
        ASSERT_TRUE(Server().SetAcceptMode(CWorldServer::kAcceptHost));
        Server().SetMapLoaded(true);
        Server().SetGameMode(CWorldServer::kGameZone);
        Server().SetZoneRunning(true);
        // Admitted, not logged in: the host's party table holds no party for
        // the test's client.
        f->Connect();
        Server().Segment();
        player = Server().FindPlayer(0);
        ASSERT_NE(player, nullptr);
        link = dynamic_cast<CPlayerServer*>(player->GetLinkEnd());
        ASSERT_NE(link, nullptr);
        CParty& party = player->GetParty();
        if (!party.HasManagers()) party.Create();
        party.AddMember("first", "Guard", "First");
        party.AddMember("second", "Guard", "Second");
        party.SetMoney(1000);
        Server().DeployParty(*link);
    }
    int32_t LeaderKey() { return player->GetParty().Members().front().unitId; }

    CPlayer* player = nullptr;
    CPlayerServer* link = nullptr;
};

TEST_F(LostLeader, LeavesAChestAndComesBackUnderANewKey) {
    const int32_t old = LeaderKey();
    auto* fallen = dynamic_cast<CUnit*>(Server().GetObjectByKey(old));
    ASSERT_NE(fallen, nullptr);
    fallen->SetFlags(fallen->GetFlags() | CWorldServer::kUncommandable);
    link->Outgoing().Clear();

    Server().OnHeroLost(*link);

    const CParty& party = player->GetParty();
    EXPECT_EQ(party.GetMoney(), 750);
    ASSERT_EQ(Server().GetLootChests().size(), 1u);
    const SLootChest& chest = Server().GetLootChests().front();
    EXPECT_EQ(chest.key, old);
    EXPECT_EQ(chest.money, 250);

    const int32_t renewed = LeaderKey();
    EXPECT_EQ(renewed, old + 1000000);
    auto* leader = dynamic_cast<CUnit*>(Server().GetObjectByKey(renewed));
    ASSERT_NE(leader, nullptr);
    EXPECT_EQ(leader->GetPlayer(), player);
    const CPartyMember& member = party.Members().front();
    for (const CBodyPart& part : member.stats.bodyParts) {
        if (part.state != CBodyPart::kAbsent) {
            EXPECT_FLOAT_EQ(part.hitPoints, 0.5f * part.maxHitPoints);
        }
    }
    EXPECT_TRUE(link->IsDeployed());
    EXPECT_EQ(link->GetViewPosition().z, -1313.0f);

    // The client learns of the loss as the leader's notice 255, then gets
    // the party.
    CMemoryStream& out = link->Outgoing();
    out.Seek(0);
    EXPECT_EQ(out.ReadUInt8(), kUnitNotice);
    EXPECT_EQ(out.ReadInt32(), old);
    EXPECT_EQ(out.ReadInt32(), 255);
}

TEST_F(LostLeader, ItemsHandedInTheZoneStayBehindInTheChest) {
    CLootPrototype coin;
    coin.name = "coin";
    GetItemDatabase().Loot().Append(coin);
    CItem* found = Server().GetItemManager()->CreateItemOfType(kItemTypeLoot, 0, 0, -1);
    ASSERT_NE(found, nullptr);
    found->SetCount(3);
    found->AddRef();
    Server().HandItemsToPlayer(*player, {found});
    found->Release();

    Server().OnHeroLost(*link);

    ASSERT_EQ(Server().GetLootChests().size(), 1u);
    const SLootChest& chest = Server().GetLootChests().front();
    ASSERT_EQ(chest.items.size(), 1u);
    EXPECT_EQ(chest.items[0]->GetCount(), 3);
    EXPECT_TRUE(player->GetPendingItems().empty());
    EXPECT_TRUE(player->GetParty().Inventory().empty());
}

TEST_F(LostLeader, TheNewKeyIsTheFirstFreeOneFromItsStart) {
    auto* taken = f->Make(56, CVector(30.0f, 30.0f, 0.0f));
    Server().AddObject(taken);
    const int32_t inUse = taken->GetKey();
    struct Case {
        int32_t old;
        int32_t expected;
    };
    for (const Case& c : {Case{inUse - 1000000, inUse + 1}, Case{1000999999, 1001999999},
                          Case{inUse, inUse > 1000999999 ? inUse + 1 : inUse + 1000000}})
        EXPECT_EQ(Server().FreeLeaderKey(c.old), c.expected) << c.old;
    taken->Release();
}

// In a multiplayer game the visibility report names the loot chests the
// player's side may open: its own side's and those open to every side.
TEST_F(LostLeader, TheVisibilityReportListsTheChestsOfThePlayersSide) {
    sides.sides[LeaderKey()] = 1;
    // Fallen units of the zone, each left with a chest.
    std::vector<CUnit*> fallen;
    for (int i = 0; i < 3; ++i) {
        auto* unit = dynamic_cast<CUnit*>(Server().GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
        ASSERT_NE(unit, nullptr);
        unit->AddRef();
        Server().AddObject(unit);
        fallen.push_back(unit);
    }
    CUnit* ours = fallen[0];
    CUnit* theirs = fallen[1];
    CUnit* open = fallen[2];
    sides.sides[ours->GetKey()] = 1;
    sides.sides[theirs->GetKey()] = 2;
    for (CUnit* chest : {ours, theirs, open}) Server().RegisterLootChest(chest->GetKey(), 0, 10, {});
    link->SetState(CPlayerServer::kInZone);
    player->SetPendingUpdates(0);
    ASSERT_EQ(Server().BuildUpdate(*player), 1);
    while (f->clientOwner.channel->HasMessage()) ASSERT_EQ(f->client.Receive(), 1) << f->client.GetLastError();
    EXPECT_EQ(f->client.GetVisibleChests(), (std::vector<int32_t>{ours->GetKey(), open->GetKey()}));

    // A player whose side the session does not know sees none.
    sides.sides.erase(LeaderKey());
    ASSERT_EQ(Server().BuildUpdate(*player), 1);
    while (f->clientOwner.channel->HasMessage()) ASSERT_EQ(f->client.Receive(), 1) << f->client.GetLastError();
    EXPECT_TRUE(f->client.GetVisibleChests().empty());
    for (CUnit* unit : fallen) unit->Release();
}

// A player who turns to another screen (the camp, an exchange) and comes back
// finds each hero where it stood, in the map zone and in a game zone alike,
// and the view where the leader stands.
TEST_F(LostLeader, HeroesComeBackFromAnotherScreenWhereTheyStood) {
    for (const int32_t mode : {CWorldServer::kGameZone, CWorldServer::kBriefing}) {
        SCOPED_TRACE(mode);
        Server().SetGameMode(mode);
        std::vector<CVector> stood;
        for (const CPartyMember& member : player->GetParty().Members()) {
            auto* unit = dynamic_cast<CUnit*>(Server().GetObjectByKey(member.unitId));
            ASSERT_NE(unit, nullptr);
            auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
            if (part) part->LeaveGrid();
            unit->Position() = CVector(20.0f + 4.0f * static_cast<float>(stood.size()), 24.0f, 0.0f);
            if (part) part->EnterGrid();
            stood.push_back(unit->Position());
        }
        link->SetState(CPlayerServer::kInZone);
        f->client.SetState(CPlayerClient::kLoggedIn);
        f->client.LeaveZone(9);
        f->client.Flush();
        ASSERT_EQ(link->Receive(), 1) << link->GetLastError();
        ASSERT_FALSE(link->IsDeployed());
        f->client.ConfirmParty();
        f->client.Flush();
        ASSERT_EQ(link->Receive(), 1) << link->GetLastError();
        ASSERT_TRUE(link->IsDeployed());
        size_t n = 0;
        for (const CPartyMember& member : player->GetParty().Members()) {
            auto* unit = dynamic_cast<CUnit*>(Server().GetObjectByKey(member.unitId));
            ASSERT_NE(unit, nullptr);
            EXPECT_NEAR(unit->Position().x, stood[n].x, 0.01f) << member.name;
            EXPECT_NEAR(unit->Position().y, stood[n].y, 0.01f) << member.name;
            ++n;
        }
        EXPECT_NEAR(link->GetViewPosition().x, stood[0].x, 0.01f);
        EXPECT_NEAR(link->GetViewPosition().y, stood[0].y, 0.01f);
    }
}

} // namespace
} // namespace server_testing
