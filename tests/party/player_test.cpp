// Players: their units, handed objects and changed items, the channel and the
// link end they tell of every change, logins, and the player manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/message_channel.h"
#include "party_test_support.h"
#include "party/campaign.h"
#include "rpg/item.h"
#include "party/player.h"
#include "party/player_manager.h"
#include "support/fatal_trap.h"
#include "units/unit_fixtures.h"

namespace party_testing {
namespace {

// A link end that records what its player tells it.
class RecordingLink : public CPlayerLink {
public:
    // The link starts without an owner and gets one when it is handed to a player through
    // SetLinkEnd.
    RecordingLink() : CPlayerLink(nullptr) {}
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "RecordingLink"; }
    int32_t GetClassId() const override { return 0; }
    void ClearKnown() override {}
    int Receive() override { return 1; }
    int Flush() override { return 1; }
    // The base class wants references, so the link needs two real streams even though no test here
    // puts anything into them.
    CMemoryStream& Incoming() override { return m_in; }
    CMemoryStream& Outgoing() override { return m_out; }

    // Each notice adds one short text, so a test can check which notices came, how often and in
    // what order with a single comparison.
    void OnObjectsReleased() override { calls.push_back("released"); }
    void OnUnitsChanged(CGameObject*) override { calls.push_back("units"); }
    void OnChannelSet() override { calls.push_back("set"); }
    void OnChannelClosing() override { calls.push_back("closing"); }
    // Keeps the number of objects and the flag but not the objects, which may be gone by the time
    // a test looks.
    void OnObjectsGiven(const std::vector<CGameObject*>& objects, int32_t flag) override {
        calls.push_back("given " + std::to_string(objects.size()) + " " + std::to_string(flag));
    }
    void OnObjectsTakenBack() override { calls.push_back("taken back"); }
    void OnHandedObjectRemoved(CGameObject*) override { calls.push_back("removed"); }
    void OnChangedItemsPurged() override { calls.push_back("purged"); }
    void OnItemChanged(CGameObject*) override { calls.push_back("item"); }
    void SendScriptEvent(int32_t a, int32_t b) override {
        calls.push_back("event " + std::to_string(a) + " " + std::to_string(b));
    }
    void SendScriptTextEvent(int32_t a, const std::string& text) override {
        calls.push_back("text " + std::to_string(a) + " " + text);
    }

    // Grows over the whole test. A test that wants only the notices of one step clears it just
    // before that step.
    std::vector<std::string> calls;

private:
    CMemoryStream m_in;
    CMemoryStream m_out;
};

// A channel that does nothing but count how often it is closed. It goes on calling itself open and
// connected after Close, so a test has to look at `closes`. A clone starts again at 0.
class CountingChannel : public CMessageChannel {
public:
    bool IsConnected() const override { return true; }
    bool IsOpen() const override { return true; }
    bool HasMessage() const override { return false; }
    void Close() override { ++closes; }
    void Destruct() override {}
    CCloneable* Clone() const override { return new CountingChannel; }
    int closes = 0;
};

// A unit world that admits players, as the world server does: it keeps its
// own player manager.
class PlayerWorld : public unit_testing::UnitTestWorld {
public:
    // The world takes its own reference to the manager before attaching it and keeps it until its
    // destructor deletes the manager.
    PlayerWorld() {
        m_players = new CPlayerManager;
        m_players->AddRef();
        m_players->Attach(this);
    }
    ~PlayerWorld() override { DeleteManager(m_players); }
    CPlayerManager* GetPlayerManager() const override { return m_players; }

private:
    CPlayerManager* m_players = nullptr;
};

// Each test starts with a player whose link end records every notice, beside a world that can make
// units and items. The player is created by hand and not by the world's manager; tests of the
// manager make their own players.
class PlayerTest : public PartyTest {
protected:
    void SetUp() override {
        PartyTest::SetUp();
        player = new CPlayer;
        player->AddRef();
        link = new RecordingLink;
        player->SetLinkEnd(link);
    }
    void TearDown() override {
        link->AddRef();  // outlives the player for the checks of the tests
        delete player;
        // The player's destructor has to take itself out of its link end, or the link would be
        // left with a pointer to a deleted player.
        EXPECT_EQ(link->GetOwner(), nullptr);
        delete link;
        // The units go after the player, which may still have held references to them until it was
        // deleted.
        for (CUnit* unit : m_units) unit->Release();
        PartyTest::TearDown();
    }

    // A unit of the test world; the test's reference goes at the end.
    CUnit* MakeUnit(int32_t key = -1) {
        // Kept in a list so that TearDown can release each unit once. A test passes a key when the
        // unit has to match a party member, whose unit id is compared with it.
        m_units.push_back(world.MakeUnit(CUnit::kHuman, key));
        return m_units.back();
    }

    unit_testing::BasicUnitWorld<PlayerWorld> world;
    CPlayer* player = nullptr;
    RecordingLink* link = nullptr;

private:
    std::vector<CUnit*> m_units;
};

TEST_F(PlayerTest, AddUnitTwiceKeepsOneEntryAndOneReference) {
    CUnit* unit = MakeUnit();
    // The starting count belongs to the test world, so the checks compare with it: one more after
    // both AddUnit calls, and the same again after RemoveUnit.
    const int32_t count = unit->GetRefCount();
    player->AddUnit(unit);
    player->AddUnit(unit);
    EXPECT_EQ(player->GetUnits().size(), 1u);
    EXPECT_EQ(unit->GetRefCount(), count + 1);
    // The second AddUnit found the unit already there and told the link nothing.
    EXPECT_EQ(link->calls, std::vector<std::string>{"units"});
    player->RemoveUnit(MakeUnit());  // not the player's: nothing happens
    EXPECT_EQ(link->calls.size(), 1u);
    player->RemoveUnit(unit);
    EXPECT_TRUE(player->GetUnits().empty());
    EXPECT_EQ(unit->GetRefCount(), count);
}

TEST_F(PlayerTest, UnitsJoinThroughTheirOwnPlayerLink) {
    CUnit* unit = MakeUnit();
    unit->SetPlayer(player);
    EXPECT_EQ(player->GetUnits(), std::vector<CUnit*>{unit});
    // Both directions have to be undone: the unit forgets its player and the player's list is
    // emptied.
    player->ReleaseObjects();
    EXPECT_EQ(unit->GetPlayer(), nullptr);
    EXPECT_TRUE(player->GetUnits().empty());
}

TEST_F(PlayerTest, NoteChangedItemKeepsOneKeyAndTellsEveryTime) {
    CItem* item = Make(player->GetParty(), "potion");
    player->NoteChangedItem(item);
    player->NoteChangedItem(item);
    // The list holds keys and not pointers, so noting an item a second time adds nothing to it,
    // while the link hears of both changes.
    EXPECT_EQ(player->GetChangedItems(), std::vector<int32_t>{item->GetKey()});
    EXPECT_EQ(link->calls, (std::vector<std::string>{"item", "item"}));
}

TEST_F(PlayerTest, PurgeDropsItemsThatAreGoneOrSettled) {
    CParty& party = player->GetParty();
    CItem* refilling = party.AddItem(Make(party, "wand"), false, false);
    // 1 of 10 at a rate of 0.1 is an item still filling up, while the potion below stands at its
    // maximum of 1.
    refilling->SetRefillMaximum(10.0f);
    refilling->SetRefillValue(1.0f);
    refilling->SetRefillRate(0.1f);
    CItem* settled = party.AddItem(Make(party, "potion"), false, false);
    settled->SetRefillMaximum(1.0f);
    settled->SetRefillValue(1.0f);
    player->NoteChangedItem(refilling);
    player->NoteChangedItem(settled);
    // The noted items leave the party but their keys stay in the player's list, which is why the
    // purge has to look each key up again.
    player->GetParty().ClearInventory();
    CItem* kept = party.AddItem(Make(party, "wand"), false, false);
    kept->SetRefillMaximum(10.0f);
    kept->SetRefillValue(1.0f);
    kept->SetRefillRate(0.1f);
    // This one is in the inventory and stands at 1 of 10, so it is the only key that may survive
    // the purge.
    player->NoteChangedItem(kept);
    // Drops the three "item" notices from above, so that just the one of the purge is compared.
    link->calls.clear();
    player->PurgeChangedItems();
    EXPECT_EQ(player->GetChangedItems(), std::vector<int32_t>{kept->GetKey()});
    EXPECT_EQ(link->calls, std::vector<std::string>{"purged"});
}

TEST_F(PlayerTest, ReleaseLinkEmptiesObjectsUnitsAndChangedItemsAndKeepsTheLinkEnd) {
    auto* channel = new CountingChannel;
    // The test's own reference keeps the channel alive after the player lets go of it, so its
    // counters can still be read.
    channel->AddRef();
    player->SetLink(channel);
    CUnit* unit = MakeUnit();
    unit->SetPlayer(player);
    CItem* item = world.MakeItem(kItemTypeQuick);
    player->AddObject({item}, 1);
    player->NoteChangedItem(item);
    link->calls.clear();
    player->ReleaseLink();
    EXPECT_TRUE(player->GetObjects().empty());
    EXPECT_TRUE(player->GetUnits().empty());
    EXPECT_TRUE(player->GetChangedItems().empty());
    EXPECT_EQ(player->GetChannel(), nullptr);
    EXPECT_EQ(player->GetLinkEnd(), link);
    EXPECT_EQ(channel->closes, 1);
    EXPECT_EQ(channel->GetRefCount(), 1);
    // The order matters to a link end: it hears that the channel is closing first, then of the
    // unit that leaves, and last that the objects are released. The channel is closed once and the
    // player's reference to it is given back.
    EXPECT_EQ(link->calls, (std::vector<std::string>{"closing", "units", "released"}));
    channel->Release();
}

TEST_F(PlayerTest, SetLinkReplacesTheChannel) {
    auto* first = new CountingChannel;
    auto* second = new CountingChannel;
    first->AddRef();
    second->AddRef();
    player->SetLink(first);
    // Known objects are released before the new channel is announced, so nothing known over an
    // earlier channel is carried into the new one.
    EXPECT_EQ(link->calls, (std::vector<std::string>{"released", "set"}));
    player->SetLink(second);
    EXPECT_EQ(first->closes, 1);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(player->GetChannel(), second);
    // One reference is the test's and one the player's. The first channel is back at 1 because the
    // player gave its own up on the change.
    EXPECT_EQ(second->GetRefCount(), 2);
    first->Release();
    // The player has to drop its reference before the test releases the last one below.
    player->ReleaseLink();
    second->Release();
}

TEST_F(PlayerTest, HandedObjectsAreGivenRemovedAndTakenBack) {
    auto* quest = world.MakeItem<CItemQuest>(kItemTypeQuest);
    quest->SetQuestValue(7);
    CItemLoot* loot = world.MakeItem<CItemLoot>(kItemTypeLoot);
    // The loot gets 7 in both of its values and goes into the list ahead of the quest item, so a
    // search that ignored the kind of item would hit it first.
    loot->SetLootKind(7);
    loot->SetReferencedIndex(7);
    player->AddObject({loot, quest}, 0);
    // AddObject took a reference for the list, and it is the only one. The quest item must not be
    // touched once it has been removed.
    EXPECT_EQ(quest->GetRefCount(), 1);
    EXPECT_EQ(player->HasQuestItem(7), 1);
    EXPECT_EQ(player->HasQuestItem(8), 0);
    EXPECT_EQ(player->RemoveObjectByKey(8), 0);
    // Despite its name the method matches the quest value and not the object's key: 7 removes the
    // quest item and leaves the loot. RemoveObject below is the one that goes by key.
    EXPECT_EQ(player->RemoveObjectByKey(7), 1);
    EXPECT_EQ(player->GetObjects(), std::vector<CGameObject*>{loot});
    EXPECT_EQ(player->RemoveObject(loot->GetKey()), 1);
    EXPECT_EQ(player->RemoveObject(loot->GetKey()), 0);
    player->AddObject({world.MakeItem(kItemTypeQuick)}, 0);
    player->TakeBackObjects();
    EXPECT_TRUE(player->GetObjects().empty());
    // The failed removals, with the value 8 and with the loot's key a second time, leave no
    // notice.
    EXPECT_EQ(link->calls,
              (std::vector<std::string>{"given 2 0", "removed", "removed", "given 1 0", "taken back"}));
}

TEST_F(PlayerTest, BackpacksCountOnlyQuestItemsWithTheValue) {
    CUnit* unit = MakeUnit();
    unit->SetPlayer(player);
    auto* weapon = world.MakeItem<CItemWeapon>(kItemTypeWeapon);
    weapon->SetDamageFlags(9);  // the first value of the weapon's own part
    unit->AddToBackpack(weapon);
    // The weapon carries the same number 9 but is no quest item, so the kind has to be checked
    // before the value is compared.
    EXPECT_EQ(player->HasQuestItem(9), 0);
    auto* quest = world.MakeItem<CItemQuest>(kItemTypeQuest);
    quest->SetQuestValue(9);
    unit->AddToBackpack(quest);
    // The quest item was never handed to the player: the backpacks of the player's units are
    // searched as well as the handed objects.
    EXPECT_EQ(player->HasQuestItem(9), 1);
    unit->SetPlayer(nullptr);
}

TEST_F(PlayerTest, CurrentUnitIsTheFirstMembersUnit) {
    // The unit's key equals the id that AddMember makes from the name "Hero", and that match is
    // what ties a unit to its member. With no members yet the answer is false.
    CUnit* unit = MakeUnit(MakeNameId("Hero"));
    EXPECT_FALSE(player->IsCurrentUnit(unit));
    player->GetParty().AddMember("Hero", "Bare", "");
    player->GetParty().AddMember("Other", "Bare", "");
    EXPECT_TRUE(player->IsCurrentUnit(unit));
    // This unit matches a member too, but the second one, and only the first counts.
    EXPECT_FALSE(player->IsCurrentUnit(MakeUnit(MakeNameId("Other"))));
    EXPECT_FALSE(player->IsCurrentUnit(nullptr));
}

TEST_F(PlayerTest, MemberItemsOfAUnitComeFromItsMemberRecord) {
    CPartyMember* hero = player->GetParty().AddMember("Hero", "Human Hero", "");
    player->GetParty().ApplyStartingKit(*hero);
    const int32_t id = hero->unitId;
    EXPECT_EQ(player->GetMemberItem(id, EUnitItemGroup::kWeapon, 0), hero->weapons[0]);
    EXPECT_EQ(player->GetMemberItem(id, EUnitItemGroup::kArmour, 0), hero->armor[0]);
    // After the kit the hero has one weapon, so index 1 is past the end. Like a negative index or
    // an id that no member has, it gives null.
    EXPECT_EQ(player->GetMemberItem(id, EUnitItemGroup::kWeapon, 1), nullptr);
    EXPECT_EQ(player->GetMemberItem(id, EUnitItemGroup::kSpell, -1), nullptr);
    EXPECT_EQ(player->GetMemberItem(id + 1, EUnitItemGroup::kWeapon, 0), nullptr);
    EXPECT_EQ(player->GetMemberItem(id, EUnitItemGroup::kQuickItem, 0), hero->quickItems[0]);
    hero->quickItems[0]->SetCount(0);
    // A quick item with a count of 0 still stands in the member's list but is no longer handed
    // out.
    EXPECT_EQ(player->GetMemberItem(id, EUnitItemGroup::kQuickItem, 0), nullptr);
}

TEST_F(PlayerTest, HoldsItemLooksAtTheUnitsRecordAndTheInventory) {
    CParty& party = player->GetParty();
    // Only the ids are kept at first, because adding the second member can move the first. The
    // pointers are fetched once both are in place.
    const int32_t heroId = party.AddMember("Hero", "Human Hero", "")->unitId;
    const int32_t otherId = party.AddMember("Other", "Human Hero", "")->unitId;
    CPartyMember* hero = party.FindMember(heroId);
    CPartyMember* other = party.FindMember(otherId);
    party.ApplyStartingKit(*hero);
    party.ApplyStartingKit(*other);
    CItem* stored = party.AddItem(Make(party, "wand"), false, false);
    // Made by the party's own manager but put into no list, so belonging to the manager alone
    // doesn't make an item held.
    CItem* loose = Make(party, "potion");

    EXPECT_TRUE(player->HoldsItem(hero->unitId, *hero->weapons[0]));
    EXPECT_TRUE(player->HoldsItem(hero->unitId, *hero->armor[0]));
    EXPECT_TRUE(player->HoldsItem(hero->unitId, *stored));
    // The inventory is shared; another hero's equipment and loose items are not.
    EXPECT_TRUE(player->HoldsItem(other->unitId + 100, *stored));
    EXPECT_FALSE(player->HoldsItem(hero->unitId, *other->weapons[0]));
    EXPECT_FALSE(player->HoldsItem(hero->unitId, *loose));
}

TEST_F(PlayerTest, SpentChargesReachThePartysRecordOfTheItem) {
    CParty& party = player->GetParty();
    CItem* wand = party.AddItem(Make(party, "wand"), false, false);
    wand->SetRefillValue(5.0f);
    // The number is what the item has left and not what was spent: 5 becomes 2, where a
    // subtraction would give 3.
    player->NoteItemCharges(*wand, 2.0f);
    EXPECT_FLOAT_EQ(wand->GetRefillValue(), 2.0f);
    EXPECT_EQ(player->GetChangedItems(), std::vector<int32_t>{wand->GetKey()});
}

TEST_F(PlayerTest, AUnitsItemIsThePartysItemItWasCopiedFromWhateverItsKey) {
    CParty& party = player->GetParty();
    CPartyMember* hero = party.AddMember("Hero", "Human Hero", "");
    party.ApplyStartingKit(*hero);
    CItem* wand = party.AddItem(Make(party, "wand"), false, false);
    wand->SetRefillValue(5.0f);
    // The world keeps its items in a manager of its own, whose keys may
    // repeat the party's: one item of it shares the wand's key only.
    CParty world;
    world.Create();
    CItemManager& worldItems = *world.GetItemManager();
    // The code packs two numbers, one in the upper and one in the lower 16 bits. 0x00020005, for
    // example, would be taken apart into 2 and 5 for the call below.
    const uint32_t code = wand->GetItemCode();
    CItem* stranger = worldItems.CreateItemOfType(wand->GetTypeTag(), static_cast<int32_t>(code >> 16),
                                                  static_cast<int32_t>(code & 0xFFFF), wand->GetKey());
    ASSERT_NE(stranger, nullptr);
    ASSERT_EQ(stranger->GetKey(), wand->GetKey());
    CItem* sword = CloneItem(worldItems, nullptr, *hero->weapons[0]);
    CItem* wandCopy = CloneItem(worldItems, nullptr, *wand);
    ASSERT_TRUE(sword && wandCopy);
    // The origin key names the party's item from which a copy was made. The copy's own key belongs
    // to the other manager and says nothing about the party.
    sword->SetOriginKey(hero->weapons[0]->GetKey());
    wandCopy->SetOriginKey(wand->GetKey());

    EXPECT_TRUE(player->HoldsItem(hero->unitId, *sword));
    EXPECT_TRUE(player->HoldsItem(hero->unitId, *wandCopy));
    EXPECT_FALSE(player->HoldsItem(hero->unitId, *stranger));

    // The stranger is of the wand's type and has its key but no origin key, so the wand must keep
    // its 5 and no change is noted.
    player->NoteItemCharges(*stranger, 1.0f);
    EXPECT_FLOAT_EQ(wand->GetRefillValue(), 5.0f);
    EXPECT_TRUE(player->GetChangedItems().empty());
    player->NoteItemCharges(*wandCopy, 2.0f);
    EXPECT_FLOAT_EQ(wand->GetRefillValue(), 2.0f);
    // The key noted is that of the party's wand and not the copy's, since the player's list is
    // looked up in the party.
    EXPECT_EQ(player->GetChangedItems(), std::vector<int32_t>{wand->GetKey()});
}

TEST_F(PlayerTest, ResetKnownObjectsAsksForEverything) {
    player->ResetKnownObjects();
    // A newly created player has 0 here. -1 has all bits set.
    EXPECT_EQ(player->GetPendingUpdates(), -1);
    EXPECT_EQ(link->calls, std::vector<std::string>{"released"});
}

TEST_F(PlayerTest, SetPartyCopiesThePartyAndForgetsChangedItems) {
    CParty party;
    party.AddMember("Hero", "Human Hero", "");
    // The noted key belongs to the party about to be replaced and could name nothing, or a
    // different item, in the new one.
    player->NoteChangedItem(Make(player->GetParty(), "potion"));
    player->SetParty(party);
    EXPECT_TRUE(player->GetChangedItems().empty());
    ASSERT_EQ(player->GetParty().Members().size(), 1u);
    EXPECT_EQ(player->GetParty().Members()[0].weapons[0]->GetManager(), player->GetParty().GetItemManager());
}

TEST_F(PlayerTest, LoginsTakeThePartyInPlayOrTheKeptParty) {
    CCampaign& campaign = GetCampaign();
    // The campaign is shared by the whole program, so it is emptied here and again at the end, or
    // parties kept by one test would turn up in another.
    campaign.Clear();
    campaign.ResetStoredParties();
    EXPECT_TRUE(player->TakePartyForLogin(0));
    EXPECT_EQ(player->GetParty().Members().size(), 1u);

    // Logins of a multiplayer server go through the manager's setting.
    CPlayer* served = world.world.GetPlayerManager()->CreatePlayer();
    // With this setting a login needs a party kept under its id. 99 is refused at first and
    // accepted after KeepPartyById, whereas the login above took the party in play.
    world.world.GetPlayerManager()->SetPartyTableLogin(true);
    EXPECT_FALSE(served->TakePartyForLogin(99));
    CParty kept;
    kept.AddMember("Kept", "Bare", "");
    campaign.KeepPartyById(99, kept);
    EXPECT_TRUE(served->TakePartyForLogin(99));
    EXPECT_EQ(served->GetPartyId(), 99u);
    EXPECT_EQ(served->GetParty().Members().at(0).name, "Kept");
    CMemoryStream packet;
    served->WritePartyPacket(packet);
    EXPECT_EQ(packet.GetData()[0], CPlayer::kPartyPacket);
    served->Release();
    campaign.Clear();
}

// ---- manager ---------------------------------------------------------------

TEST_F(PlayerTest, CreatePlayerGivesPlayerZeroWithAServerLinkEnd) {
    CPlayerManager* manager = world.world.GetPlayerManager();
    CPlayer* made = manager->CreatePlayer();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetNumber(), 0);
    // The one reference belongs to the caller, who gives the player up with Release, as the end of
    // this test does.
    EXPECT_EQ(made->GetRefCount(), 1);
    EXPECT_TRUE(made->GetParty().HasManagers());
    EXPECT_TRUE(made->GetParty().Members().empty());
    EXPECT_EQ(made->GetPendingUpdates(), 0);
    EXPECT_EQ(made->GetTypeCode(), CPlayer::kKind);
    auto* end = dynamic_cast<CPlayerServer*>(made->GetLinkEnd());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->GetOwner(), made);

    // The client end names the server's key for the player.
    made->OnLoggedIn(4321);
    // The login replaces the key that the manager gave, and the manager has to find the player
    // under the new one.
    EXPECT_EQ(made->GetKey(), 4321);
    EXPECT_EQ(manager->FindInstance(4321), made);
    EXPECT_FALSE(manager->ChangeKey(made, -5));
    CPlayer* second = manager->CreatePlayer();
    // Two players under one key could not be told apart by FindInstance, so a key in use is
    // refused, as the negative one was.
    EXPECT_FALSE(manager->ChangeKey(second, 4321));
    second->Release();
    made->Release();
}

TEST_F(PlayerTest, ScriptEventsReachEveryPlayersLinkEnd) {
    CPlayerManager* manager = world.world.GetPlayerManager();
    std::vector<CPlayer*> players;
    std::vector<RecordingLink*> links;
    for (int i = 0; i < 2; ++i) {
        players.push_back(manager->CreatePlayer());
        links.push_back(new RecordingLink);
        // The extra reference lets the link outlive its player, so that its count can be checked
        // after the players are released.
        links.back()->AddRef();
        players.back()->SetLinkEnd(links.back());
    }
    manager->SendEventToAll(3, 4);
    manager->SendStringEventToAll(5, "bell");
    for (RecordingLink* end : links) EXPECT_EQ(end->calls, (std::vector<std::string>{"event 3 4", "text 5 bell"}));
    for (CPlayer* made : players) made->Release();
    for (RecordingLink* end : links) {
        // Each player has given back its reference to the link, so only the test's own is left and
        // the link can be deleted.
        EXPECT_EQ(end->GetRefCount(), 1);
        delete end;
    }
}

TEST(PacketErrorTest, ReportsBothIdsAsBytesAndEnds) {
    testing_support::FatalTrap trap;
    // Only the low byte of each id is printed: 0x11f loses its upper part and becomes 1f, while
    // 0xab fits and stays ab.
    EXPECT_THROW(ReportPacketError("Wrong packet ID prevID=%x curID=%x\n", 0x11f, 0xab),
                 testing_support::ProcessEnded);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "Wrong packet ID prevID=1f curID=ab\n");
}

} // namespace
} // namespace party_testing
