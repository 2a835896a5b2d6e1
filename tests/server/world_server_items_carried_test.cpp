// The items a party carries into a zone and out again: the quest items that
// belong in the zone come into the world as copies handed to the player, and
// everything handed to the player waits until its party takes it in.
#include <algorithm>

#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "party/player.h"
#include "support/link_pair.h"
#include "world/lever_object.h"
#include "world/map_object_kinds.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

// Quest item prototypes: index 0 "amulet" belongs in zone "GZ5G", index 1
// "rune key" opens locks of key 42; loot prototype 0 "coin".
constexpr int32_t kAmulet = 0, kRuneKey = 1;
// Items are created by prototype index but found again by quest value: HasQuestItem and
// RemoveObjectByKey are given 11 for the amulet, and a lock names 42 as its key. The values differ
// from the indices 0 and 1, so code that mixed the two up would fail these tests.
constexpr int32_t kAmuletValue = 11, kRuneKeyValue = 42;

// The fixture appends the prototypes in the order that the index constants count on, then starts a
// zone and makes sure the player's party has its managers. The helpers build on each other:
// PartyItem makes its entry from a WorldItem, and Names and CountOf turn items into values that a
// test can compare.
class WorldServerItemsCarried : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        CQuestItemPrototype amulet;
        amulet.name = "amulet";
        amulet.questValue = kAmuletValue;
        // The zone that the tests use stands second, so a search that looked only at the first
        // name would miss it.
        amulet.zones = {"other", "GZ5G"};
        GetItemDatabase().QuestItems().Append(amulet);
        // The key lists no zones, so in a game zone only a lock with its value can make the zone
        // take it.
        CQuestItemPrototype key;
        key.name = "rune key";
        key.questValue = kRuneKeyValue;
        GetItemDatabase().QuestItems().Append(key);
        CLootPrototype coin;
        coin.name = "coin";
        GetItemDatabase().Loot().Append(coin);
        f->StartZone();
        player = f->Player();
        ASSERT_NE(player, nullptr);
        if (!Party().HasManagers()) Party().Create();
    }
    CParty& Party() { return player->GetParty(); }

    // An item of the world's item manager with one reference, which the
    // caller passes on.
    CItem* WorldItem(int32_t tag, int32_t prototype, int32_t count = 1) {
        CItem* item = Server().GetItemManager()->CreateItemOfType(tag, prototype, 0, -1);
        EXPECT_NE(item, nullptr);
        item->SetCount(count);
        // This reference belongs to the caller, who must release it once the item has been handed
        // on.
        item->AddRef();
        return item;
    }
    // An entry of the party's inventory, made from a world item.
    CItem* PartyItem(int32_t tag, int32_t prototype, int32_t count = 1) {
        CItem* made = WorldItem(tag, prototype, count);
        CItem* entry = Party().AddItem(made, true, false);
        // The helper drops its own reference here, so the returned entry lives by the party's hold
        // alone and callers must not release it.
        made->Release();
        return entry;
    }
    // A lever locked by a key of that value, filed in the server.
    int32_t MakeKeyedLever(int32_t keyValue) {
        auto* lever = dynamic_cast<CLeverObject*>(Server().GetMapObjectManager()->RegisterInstant(kMobLever, -1));
        EXPECT_NE(lever, nullptr);
        CLockRecord lock;
        lock.mask = 8;
        lock.keyId = keyValue;
        lever->SetLock(lock);
        lever->Position() = CVector(10.0f, 10.0f, 0.0f);
        Server().AddObject(lever);
        // The caller needs the key to remove the lever again with RemoveObject.
        return lever->GetKey();
    }
    // A null item or one without a prototype becomes "?", so a wrong list shows up as a failed
    // comparison at the right position instead of a crash.
    static std::vector<std::string> Names(const std::vector<CItem*>& items) {
        std::vector<std::string> names;
        for (const CItem* item : items) {
            const CItemPrototype* prototype = item ? item->GetPrototype() : nullptr;
            names.push_back(prototype ? prototype->name : "?");
        }
        return names;
    }
    // Sums the counts of the matching entries, not the entries themselves: one stack of 5 and two
    // stacks of 3 and 2 both give 5. The result is 0 when the party has none.
    int32_t CountOf(const std::string& name) const {
        int32_t count = 0;
        for (const CItem* item : player->GetParty().Inventory())
            if (item->GetPrototype() && item->GetPrototype()->name == name) count += item->GetCount();
        return count;
    }

    CPlayer* player = nullptr;
};

TEST_F(WorldServerItemsCarried, TheZoneTakesTheQuestItemsThatBelongInIt) {
    const struct {
        const char* what;
        int32_t mode;
        const char* zone;
        bool lever;
        std::vector<std::string> taken;
    } cases[] = {
        {"zone among the item's zones (case aside)", CWorldServer::kGameZone, "gz5g", false, {"amulet"}},
        {"key value among the objects' locks", CWorldServer::kGameZone, "gz7g", true, {"rune key"}},
        {"neither", CWorldServer::kGameZone, "gz7g", false, {}},
        {"a briefing takes every quest item", CWorldServer::kBriefing, "bz1g", false, {"amulet", "rune key"}},
        {"a menu scene too", CWorldServer::kMenuScene, "menu", false, {"amulet", "rune key"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Server().SetGameMode(c.mode);
        Server().SetZoneNames(c.zone, "", "");
        // A lever exists only in the case that asks for one; -1 marks that there is none to remove
        // afterwards.
        const int32_t lever = c.lever ? MakeKeyedLever(kRuneKeyValue) : -1;
        // The array is built anew for each case because the selection takes entries out of it. The
        // coin is no quest item and has to stay behind in every case, even where all quest items
        // go.
        std::vector<CItem*> array = {WorldItem(kItemTypeLoot, 0), WorldItem(kItemTypeQuest, kAmulet),
                                     WorldItem(kItemTypeQuest, kRuneKey)};
        std::vector<CItem*> list;

        Server().SelectItemsForZone(array, list);

        EXPECT_EQ(Names(list), c.taken);
        std::vector<std::string> rest = {"coin", "amulet", "rune key"};
        // What must remain is worked out from the case: taking {"rune key"} leaves {"coin",
        // "amulet"}, and taking nothing leaves all three.
        std::erase_if(rest, [&](const std::string& n) { return std::ranges::count(c.taken, n) != 0; });
        EXPECT_EQ(Names(array), rest) << "the array closes the gap, in order";
        // A selected item moves to the list together with its reference, so each of the three
        // items is in exactly one of the two vectors and is released once.
        for (CItem* item : array) item->Release();
        for (CItem* item : list) item->Release();
        // A lever left standing would still offer a lock of value 42, and the next case, which
        // expects nothing to be taken, would get the rune key.
        if (lever != -1) Server().RemoveObject(lever);
    }
}

TEST_F(WorldServerItemsCarried, QuestItemsGoIntoTheirZoneAndComeBackWithTheParty) {
    Party().AddMember("first", "Guard", "First");
    Server().SetZoneNames("gz5g", "", "");
    PartyItem(kItemTypeLoot, 0, 3);
    CItem* amulet = PartyItem(kItemTypeQuest, kAmulet);
    PartyItem(kItemTypeQuest, kRuneKey);

    // Deploying the party also brings its items into the world; the test makes no separate call
    // for it.
    Server().DeployParty(player, nullptr, false);

    EXPECT_EQ(Names(Party().Inventory()), (std::vector<std::string>{"coin", "rune key"}));
    ASSERT_EQ(player->GetObjects().size(), 1u);
    auto* handed = dynamic_cast<CItemQuest*>(player->GetObjects()[0]);
    ASSERT_NE(handed, nullptr);
    // Only the address is compared. The entry has left the inventory by now, so it must not be
    // dereferenced.
    EXPECT_NE(static_cast<CItem*>(handed), amulet);
    EXPECT_EQ(handed->GetManager(), Server().GetItemManager()) << "a copy in the world";
    EXPECT_EQ(player->HasQuestItem(kAmuletValue), 1) << "scripts find it in the zone";
    // The copy is filed twice: among the player's objects, where scripts look, and among the
    // pending items, from which the party gets it back.
    EXPECT_EQ(player->GetPendingItems().size(), 1u);

    // Loot picked up in the zone joins it on the way out, stacked.
    CItem* coins = WorldItem(kItemTypeLoot, 0, 2);
    Server().HandItemsToPlayer(*player, {coins});
    // The test gives up its reference before the withdrawal, so the pending list has to keep the
    // coins alive by itself.
    coins->Release();
    // The withdrawal takes the pending items in: 3 coins kept by the party and 2 picked up make 5,
    // and the amulet returns exactly once.
    Server().WithdrawParty(player, nullptr);

    EXPECT_TRUE(player->GetPendingItems().empty());
    EXPECT_EQ(CountOf("coin"), 5);
    EXPECT_EQ(CountOf("amulet"), 1);
    EXPECT_EQ(CountOf("rune key"), 1);
}

TEST_F(WorldServerItemsCarried, AnItemTakenBackInTheZoneNeverReachesTheParty) {
    Party().AddMember("first", "Guard", "First");
    Server().SetZoneNames("gz5g", "", "");
    PartyItem(kItemTypeQuest, kAmulet);
    Server().DeployParty(player, nullptr, false);
    ASSERT_EQ(player->GetPendingItems().size(), 1u);

    // A script takes the amulet: its quest is done.
    EXPECT_EQ(player->RemoveObjectByKey(kAmuletValue), 1);
    Server().WithdrawParty(player, nullptr);

    EXPECT_EQ(CountOf("amulet"), 0);
}

TEST_F(WorldServerItemsCarried, AnEdgeZoneNeitherBringsNorTakesIn) {
    Server().SetGameMode(CWorldServer::kEdgeZone);
    // The amulet belongs in this zone by name, so only the game mode can be what keeps it in the
    // party.
    Server().SetZoneNames("gz5g", "", "");
    PartyItem(kItemTypeQuest, kAmulet);
    Server().BringPartyItemsIntoWorld(*player);
    EXPECT_EQ(CountOf("amulet"), 1);
    EXPECT_TRUE(player->GetObjects().empty());

    CItem* coin = WorldItem(kItemTypeLoot, 0);
    Server().HandItemsToPlayer(*player, {coin});
    coin->Release();
    // Both ways of taking items in are tried, the withdrawal and a direct flush, and neither may
    // move the coin.
    Server().WithdrawParty(player, nullptr);
    Server().FlushPendingItems(*player);
    EXPECT_EQ(CountOf("coin"), 0);
    EXPECT_EQ(player->GetPendingItems().size(), 1u) << "kept for a zone that takes it in";
}

TEST_F(WorldServerItemsCarried, FlushingSendsThePartyWithItsNewItems) {
    // A client owner that counts the party updates it is sent.
    struct PartyReader : testing_support::LinkOwner {
        bool ReadParty(CStream&, bool reset) override {
            // Only reads without reset are updates; a whole party would leave the counter alone.
            if (!reset) ++updates;
            return true;
        }
        int updates = 0;
    } reader;
    // The new owner has to carry the client's existing channel, or the link would lose its
    // connection when the owner is swapped.
    reader.channel = f->clientOwner.channel;
    f->client.SetOwner(&reader);
    CItem* coin = WorldItem(kItemTypeLoot, 0, 4);
    Server().HandItemsToPlayer(*player, {coin});
    coin->Release();

    Server().FlushPendingItems(*player);
    // The flush fills the inventory on the server side; the tick lets the client receive the
    // update that the reader counts.
    f->Tick();

    EXPECT_EQ(CountOf("coin"), 4);
    EXPECT_TRUE(player->GetPendingItems().empty());
    EXPECT_EQ(reader.updates, 1);
    // The reader is a local of this test, so the fixture's own owner goes back before the reader
    // ends.
    f->client.SetOwner(&f->clientOwner);
}

TEST_F(WorldServerItemsCarried, APartyIsResentRefreshedOnlyWhileItIsDeployedInTheZone) {
    // A client owner that counts the whole parties it is sent.
    struct PartyReader : testing_support::LinkOwner {
        bool ReadParty(CStream&, bool reset) override {
            if (reset) ++parties;
            return true;
        }
        int parties = 0;
    } reader;
    reader.channel = f->clientOwner.channel;
    f->client.SetOwner(&reader);
    CPlayerServer* link = f->Link();
    ASSERT_NE(link, nullptr);
    CItem* coin = WorldItem(kItemTypeLoot, 0, 4);
    Server().HandItemsToPlayer(*player, {coin});
    coin->Release();

    struct Case {
        const char* what;
        CPlayerServer::State state;
        bool deployed;
        bool resent;
    };
    // The order matters because all cases share one pending coin stack: the two refused cases must
    // leave it untouched for the last one, which takes it in.
    const Case cases[] = {
        {"withdrawn for a zone change", CPlayerServer::kPartyWithdrawn, true, false},
        {"in the zone, not yet deployed", CPlayerServer::kInZone, false, false},
        {"deployed in the zone", CPlayerServer::kInZone, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link->SetState(c.state);
        link->SetDeployed(c.deployed);
        // With the countdown at 0, the state and the deployed flag alone decide. A resend sets it
        // to at least 900, as checked below.
        link->SetResendCountdown(0);
        reader.parties = 0;
        f->console.clear();

        Server().ResendPartyOfPlayer(*player);
        f->Tick();

        EXPECT_EQ(reader.parties, c.resent ? 1 : 0);
        EXPECT_EQ(f->console.find("Resending party of player 0\n") != std::string::npos, c.resent);
        EXPECT_EQ(player->GetPendingItems().empty(), c.resent) << "the refresh takes the pending items in";
        EXPECT_EQ(CountOf("coin"), c.resent ? 4 : 0);
        if (c.resent) {
            EXPECT_GE(link->GetResendCountdown(), 900);
        }
    }
    f->client.SetOwner(&f->clientOwner);
}

TEST_F(WorldServerItemsCarried, GivenItemsArriveAsWorldCopiesWithTheirCounts) {
    std::vector<CItem*> list = {WorldItem(kItemTypeLoot, 0, 7), WorldItem(kItemTypeQuest, kRuneKey)};
    CItem* first = list[0];
    first->AddRef();  // watched past the hand-over

    Server().GiveItemsToPlayer(*player, list);

    EXPECT_TRUE(list.empty());
    ASSERT_EQ(player->GetObjects().size(), 2u);
    auto* coins = dynamic_cast<CItem*>(player->GetObjects()[0]);
    ASSERT_NE(coins, nullptr);
    EXPECT_NE(coins, first);
    EXPECT_EQ(coins->GetCount(), 7);
    // The item had two references, the list's and the one taken above. One left means that the
    // hand-over released its own and that nothing in the world holds the original.
    EXPECT_EQ(first->GetRefCount(), 1) << "the list's reference went";
    first->Release();
}

TEST_F(WorldServerItemsCarried, AMultiplayerPartyBringsEverything) {
    // The fixture's server is already running a zone, so it is shut down and created afresh before
    // it is told to accept as a host.
    Server().Done();
    Server().Create();
    ASSERT_TRUE(Server().SetAcceptMode(CWorldServer::kAcceptHost));
    Server().SetGameMode(CWorldServer::kGameZone);
    CPlayer host;
    for (CItem* item : {WorldItem(kItemTypeLoot, 0, 2), WorldItem(kItemTypeQuest, kRuneKey)}) {
        host.GetParty().AddItem(item, true, false);
        item->Release();
    }

    // In a single-player game zone the coin would stay, and so would the key without a matching
    // lock. Here both go, in inventory order.
    Server().BringPartyItemsIntoWorld(host);

    EXPECT_TRUE(host.GetParty().Inventory().empty());
    EXPECT_EQ(Names(host.GetPendingItems()), (std::vector<std::string>{"coin", "rune key"}));
    EXPECT_EQ(host.GetObjects().size(), 2u);
}

} // namespace
} // namespace server_testing
