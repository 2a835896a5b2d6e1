// The world server's objects, loot and items: removal from every table, loot
// chests that open only for their side, corpses looted once, and items that
// the world copies from a party.
#include "rpg/item.h"
#include "party/player.h"
#include "support/fatal_trap.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

constexpr uint32_t kLootChestFlag = 0x20000000;

// Objects, chests and items are set up directly in a started zone, then one server call is made
// and the tables, the player and the party are read back. Sides come from the fixture's table,
// keyed by object, so a test can change who may open a chest between two calls. Items made here
// belong to the world's item manager and not to a party's, a difference the copying and consuming
// tests depend on.
class WorldServerObjects : public WorldServicesTest {
protected:
    // The cast gives null if the type tag makes something other than an item.
    CItem* MakeItem(int32_t typeTag = kItemTypeArmor) {
        return dynamic_cast<CItem*>(Server().GetItemManager()->RegisterInstant(typeTag, -1));
    }
};

TEST_F(WorldServerObjects, OnlyPlayersWhoKnowAUnitHearItsPing) {
    f->StartZone();
    f->client.SendReady();
    f->client.Flush();
    CUnit* announced = MakeUnit(CVector(6.0f, 5.0f, 0.0f), nullptr, 2);
    // Pinning the unit to the link and letting a tick pass makes it known to the player; the check
    // below holds the test to that before any ping is asked for.
    f->Link()->PinObject(announced);
    f->Tick();
    ASSERT_TRUE(Server().IsObjectKnown(f->Player(), announced));
    // Made after the tick, so the client has not been told of it when its ping is asked for.
    CUnit* hidden = MakeUnit(CVector(7.0f, 5.0f, 0.0f), nullptr, 2);

    Server().NotifyPerceivers(*announced);
    Server().NotifyPerceivers(*hidden);
    f->Tick();

    EXPECT_EQ(f->clientWorld.pings, std::vector<int32_t>{announced->GetKey()});
}

TEST_F(WorldServerObjects, ALootChestOpensOnlyForItsSide) {
    f->StartZone();
    CPlayer* player = f->Player();
    CUnit* hero = MakeUnit(CVector(5.0f, 5.0f, 0.0f), player);
    auto* chest = f->Make(56, CVector(6.0f, 5.0f, 0.0f));
    chest->SetFlags(chest->GetFlags() | kLootChestFlag);
    Server().AddObject(chest);
    sides.sides[chest->GetKey()] = 3;
    CItem* item = MakeItem();
    // The 40 is the money in the chest, as the sum at the end shows.
    Server().RegisterLootChest(chest->GetKey(), 0, 40, {item});
    const int32_t money = player->GetParty().GetMoney();

    // A refusal must leave chest and money as they were, or the rightful looting below would have
    // nothing to find.
    sides.sides[hero->GetKey()] = 5;  // the hero's player is of another side
    EXPECT_FALSE(Server().HasLootChestFor(chest->GetKey(), hero->GetKey()));
    EXPECT_FALSE(Server().LootObject(*chest, player));
    EXPECT_EQ(Server().GetLootChests().size(), 1u);
    EXPECT_EQ(player->GetParty().GetMoney(), money);

    sides.sides[hero->GetKey()] = 3;
    EXPECT_TRUE(Server().HasLootChestFor(chest->GetKey(), hero->GetKey()));
    // One call does it all: the chest leaves the list, its money goes to the party and its item to
    // the player's objects.
    EXPECT_TRUE(Server().LootObject(*chest, player));
    EXPECT_TRUE(Server().GetLootChests().empty());
    EXPECT_EQ(player->GetParty().GetMoney(), money + 40);
    ASSERT_EQ(player->GetObjects().size(), 1u);
    EXPECT_EQ(player->GetObjects()[0], item);
    EXPECT_FALSE(Server().LootObject(*chest, player)) << "emptied once";
    chest->Release();
}

TEST_F(WorldServerObjects, AChestOfNoSideIsOpenToEveryUnitThatExists) {
    f->StartZone();
    CUnit* hero = MakeUnit(CVector(5.0f, 5.0f, 0.0f), f->Player());
    CUnit* corpse = MakeUnit(CVector(6.0f, 5.0f, 0.0f));
    sides.sides[hero->GetKey()] = 2;
    // The fixture's table holds no side for this unit, which makes its chest one of no side. The
    // unit is not dead either; a chest is bound to a key and not to a state.
    Server().RegisterLootChest(corpse->GetKey(), 0, 0, {});
    // This chest is accepted, but the collecting below must leave it out, as its key leads to no
    // unit.
    Server().RegisterLootChest(12345, 0, 0, {});  // no such unit
    EXPECT_TRUE(Server().HasSearchRight(corpse->GetKey(), hero->GetKey()));
    std::vector<CUnit*> open;
    Server().CollectLootChests(hero->GetKey(), open);
    EXPECT_EQ(open, std::vector<CUnit*>{corpse});
}

TEST_F(WorldServerObjects, ALivingUnitOfAPlayerIsNeverLootedAndNoPlayerLootsNothing) {
    f->StartZone();
    CUnit* hero = MakeUnit(CVector(5.0f, 5.0f, 0.0f), f->Player());
    CUnit* other = MakeUnit(CVector(6.0f, 5.0f, 0.0f));
    // The first call fails because of the unit, which belongs to a player; the second because no
    // player is given to receive the loot.
    EXPECT_FALSE(Server().LootObject(*hero, f->Player()));
    EXPECT_FALSE(Server().LootObject(*other, nullptr));
}

TEST_F(WorldServerObjects, LootingTheDeadRemovesEveryCorpseAndSparesTheLiving) {
    f->StartZone();
    CUnit* corpse = MakeUnit(CVector(5.0f, 5.0f, 0.0f));
    CUnit* living = MakeUnit(CVector(6.0f, 5.0f, 0.0f));
    corpse->SetDead(true);
    Server().LootDeadUnits();
    EXPECT_EQ(Server().GetObjectByKey(corpse->GetKey()), nullptr);
    EXPECT_EQ(Server().GetObjectByKey(living->GetKey()), living);
    // The corpse is read after it left the world, which works only while a reference outside the
    // world's tables keeps it alive.
    EXPECT_TRUE(corpse->GetFlags() & CUnit::kLooted);

    Server().RemoveAllUnits();
    EXPECT_EQ(Server().GetObjectByKey(living->GetKey()), nullptr);
}

TEST_F(WorldServerObjects, RemovingAUnitLeavesEveryTableAndItsPlayer) {
    f->StartZone();
    CUnit* hero = MakeUnit(CVector(5.0f, 5.0f, 0.0f), f->Player());
    const int32_t key = hero->GetKey();
    // Taken before the removal to count the references given up: one by the world's tables
    // together and one by the player. If a table let go twice, the difference would be 3.
    const int32_t held = hero->GetRefCount();
    ASSERT_TRUE(Server().IsUnitActive(key));

    Server().RemoveObject(key);

    EXPECT_EQ(Server().GetObjectByKey(key), nullptr);
    EXPECT_FALSE(Server().IsUnitActive(key));
    EXPECT_EQ(hero->GetPlayer(), nullptr);
    EXPECT_TRUE(hero->IsDead() || (hero->GetFlags() & CMapObject::kDead));
    EXPECT_EQ(hero->GetRefCount(), held - 2) << "the tables let go exactly once, and so does its player";
    std::vector<CMapObject*> near;
    // The search by place has to forget the unit as well as the search by key, so the spot where
    // it stood is searched.
    Server().CollectUnits(CVector(5.0f, 5.0f, 0.0f), 2.0f, near);
    EXPECT_TRUE(near.empty());
    Server().RemoveObject(key);  // gone already: nothing happens
}

TEST_F(WorldServerObjects, AWorldCopyOfAnItemKeepsItsStateAndRegeneratesWhenBelowItsMaximum) {
    // The sword's material has to be in the item database before the sword is made.
    CItemMaterial iron;
    iron.name = "iron";
    GetItemDatabase().Materials().Append(iron);
    CItem* item = MakeItem(kItemTypeWeapon);  // the fixture's sword of iron
    // 4 of 10 is below the maximum, and that is what puts the copy on the regenerating list. The
    // original was not made as a world copy and stays off it.
    item->SetRefillMaximum(10.0f);
    item->SetRefillValue(4.0f);
    CItem* copy = Server().CreateItemCopy(*item);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, item);
    EXPECT_FLOAT_EQ(copy->GetRefillValue(), 4.0f);
    EXPECT_EQ(Server().GetRegeneratingItems(), std::vector<CItem*>{copy});
    // Adding an item that is already listed changes nothing, so it cannot regenerate twice in a
    // step.
    Server().AddRegeneratingItem(*copy);
    EXPECT_EQ(Server().GetRegeneratingItems().size(), 1u);
    EXPECT_EQ(Server().FindItem(copy->GetKey()), copy);
}

TEST_F(WorldServerObjects, ConsumingAnItemTakesOneFromItAndFromThePartyItemItStandsFor) {
    f->StartZone();
    CPlayer* player = f->Player();
    CParty& party = player->GetParty();
    if (!party.HasManagers()) party.Create();
    CPartyMember* member = party.AddMember("hero", "Guard", "Hero");
    ASSERT_NE(member, nullptr);
    CUnit* hero = MakeUnit(CVector(5.0f, 5.0f, 0.0f), player);
    // The hero was made directly and not placed from its record, so member and unit are tied
    // together by hand.
    member->unitId = hero->GetKey();
    auto* own = dynamic_cast<CItem*>(party.GetItemManager()->RegisterInstant(kItemTypeQuick, -1));
    own->SetCount(5);
    // Keeps the party's item valid while its count is read after the call; the release at the end
    // matches it.
    own->AddRef();
    CItem* worldItem = MakeItem(kItemTypeQuick);
    worldItem->SetCount(5);
    // The origin key is the only tie between the two items. Through it one use takes both counts
    // from 5 to 4.
    worldItem->SetOriginKey(own->GetKey());

    Server().ConsumeItem(*hero, *worldItem);

    EXPECT_EQ(worldItem->GetCount(), 4);
    EXPECT_EQ(own->GetCount(), 4);
    own->Release();
}

TEST_F(WorldServerObjects, ZoneExitsKeepThoseThatLeadSomewhereAndRefuseANegativeEntrance) {
    SZoneExitRecord toFen, entranceOnly, nowhere;
    toFen.targetZone = "fen";
    toFen.targetEntrance = 2;
    nowhere.targetZone = "none";
    nowhere.targetEntrance = -1;
    // The second record is dropped and the list closes up, so "none" moves from place 2 to place 1
    // and place 2 is empty.
    Server().SetZoneExits({toFen, entranceOnly, nowhere});
    std::string name;
    int32_t entrance = 0;
    ASSERT_TRUE(Server().GetZoneExit(0, name, entrance));
    EXPECT_EQ(name, "fen");
    EXPECT_EQ(entrance, 2);
    ASSERT_TRUE(Server().GetZoneExit(1, name, entrance));
    EXPECT_EQ(name, "none");
    EXPECT_FALSE(Server().GetZoneExit(2, name, entrance));

    // The same entrance of -1 passed above with the zone "none"; with a real zone it is a fatal
    // error, whose text the trap returns.
    toFen.targetEntrance = -1;
    EXPECT_EQ(testing_support::FatalTextOf([&] { Server().SetZoneExits({toFen}); }),
              "Wrong entrance number in zone exits data");
}

TEST_F(WorldServerObjects, WindStrengthIsClampedAndEveryPlayerIsTold) {
    f->StartZone();
    // Cleared first, so that the comparison below sees the wind's update alone.
    f->Player()->SetPendingUpdates(0);
    Server().SetServerWind(CVector(0.0f, 1.0f, 0.0f), 3.0f);
    EXPECT_EQ(Server().GetWindStrength(), 1.0f);
    EXPECT_EQ(f->Player()->GetPendingUpdates(), link_packets::kUpdateWind);
    Server().SetServerWind(CVector(0.0f, 1.0f, 0.0f), -1.0f);
    EXPECT_EQ(Server().GetWindStrength(), 0.0f);
}

} // namespace
} // namespace server_testing
