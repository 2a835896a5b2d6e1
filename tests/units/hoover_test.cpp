// Looting dead units.
#include <gtest/gtest.h>

#include "platform/crt_rand.h"
#include "units/hoover.h"
#include "unit_fixtures.h"

namespace unit_testing {
namespace {

class HooverTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // A fixed seed starts every test from the same point of the C runtime's random sequence.
        platform::CrtSrand(1);
    }
    // Sets the first money range of prototype "Guard"; the second stays empty.
    static void FirstMoney(float chance, float low, float high) {
        // Edits the shared unit database in place, so it has to run before Loot. Record 0 is
        // "Guard" because the base fixture lists it first.
        CUnitPrototype& guard = GetUnitDatabase().Prototypes().Records()[0];
        guard.firstMoney = CLootMoney{chance, 0.0f, low, high};
    }
    // Gives up the reference the loot list holds on each item, then empties the list so that no
    // released pointer stays in it.
    static void ReleaseAll(std::vector<CItem*>& items) {
        for (CItem* item : items) item->Release();
        items.clear();
    }
};

TEST_F(HooverTest, MoneyRanges) {
    struct Case {
        float chance, low, high;
        int32_t money;
        bool draws;
    };
    // A money of -1 marks the case without a fixed amount. An inverted range such as 10..5 gives
    // its low end, 2.5 becomes 2, and a negative amount becomes 0. A chance of 0 or 100 and a
    // range without width are settled without a random draw, so only 0..1000 uses one.
    for (const Case& c : {Case{100, 10, 10, 10, false}, Case{0, 10, 10, 0, false}, Case{100, 10, 5, 10, false},
                          Case{100, 2.5f, 2.5f, 2, false}, Case{100, -4, -4, 0, false}, Case{100, 0, 1000, -1, true}}) {
        FirstMoney(c.chance, c.low, c.high);
        UnitWorld w;
        CUnit* unit = w.MakeUnit();
        // Ties the unit to prototype record 0, the one FirstMoney has just changed.
        unit->SetTag(0);
        std::vector<CItem*> loot, fromPrototype;
        // A value Loot cannot give, so that the cases expecting 0 prove that it was written.
        int32_t money = -99;
        const int32_t drawsBefore = GetRandom().GetCount();
        CHoover hoover;
        ASSERT_EQ(hoover.Loot(&w.world, unit, loot, fromPrototype, money), 1);
        if (c.money >= 0) EXPECT_EQ(money, c.money) << c.low << ".." << c.high;
        else EXPECT_TRUE(money >= 0 && money <= 1000);
        EXPECT_EQ(GetRandom().GetCount() != drawsBefore, c.draws) << c.low << ".." << c.high;
        unit->Release();
    }
}

TEST_F(HooverTest, SecondLootFindsNothing) {
    FirstMoney(100, 10, 10);
    UnitWorld w;
    CUnit* unit = w.MakeUnit();
    unit->SetTag(0);
    unit->AddQuickItem(w.MakeItem(kItemTypeQuick));
    std::vector<CItem*> loot, fromPrototype;
    int32_t money = 0;
    CHoover hoover;
    ASSERT_EQ(hoover.Loot(&w.world, unit, loot, fromPrototype, money), 1);
    EXPECT_EQ(money, 10);
    EXPECT_EQ(loot.size(), 1u);
    std::vector<CItem*> again;
    int32_t untouched = -5;
    // A unit is looted once. The second call returns 0 and must leave its outputs as they were,
    // hence the -5.
    EXPECT_EQ(hoover.Loot(&w.world, unit, again, fromPrototype, untouched), 0);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(untouched, -5);
    ReleaseAll(loot);
    unit->Release();
}

TEST_F(HooverTest, OnlyNamedUnitsGiveTheirArmourAndWeapons) {
    struct Case {
        int32_t key;
        size_t looted;
        bool keepsSword;
    };
    // Without a key of its own the unit yields the potion and the two backpack items, 3 in all.
    // With a key it also gives up the sword and the cap, making 5.
    for (const Case& c : {Case{-1, 3, true}, Case{1000000123, 5, false}}) {
        UnitWorld w;
        CUnit* unit = w.MakeUnit(CUnit::kHuman, c.key);
        CItem* sword = w.MakeItem(kItemTypeWeapon);
        CItem* potion = w.MakeItem(kItemTypeQuick);
        CItem* pelt = w.MakeItem(kItemTypeLoot);
        CItem* cap = w.MakeArmour(0);
        unit->AddWeapon(sword);
        // An empty quick slot ahead of the potion: it must be skipped, not put into the loot as a
        // null item.
        unit->AddQuickItem(nullptr);
        unit->AddQuickItem(potion);
        unit->AddToBackpack(pelt);
        unit->AddToBackpack(w.MakeItem(kItemTypeLoot));
        unit->EquipArmor(cap);
        std::vector<CItem*> loot, fromPrototype;
        int32_t money = 0;
        CHoover hoover;
        ASSERT_EQ(hoover.Loot(&w.world, unit, loot, fromPrototype, money), 1);
        EXPECT_EQ(loot.size(), c.looted);
        EXPECT_EQ(loot[0], potion) << "quick items first";
        EXPECT_EQ(loot[1], pelt);
        EXPECT_EQ(unit->GetWeapon(0) == sword, c.keepsSword);
        EXPECT_EQ(unit->GetQuickItem(0), nullptr);
        EXPECT_TRUE(unit->GetBackpack().empty());
        EXPECT_EQ(potion->GetRefCount(), 1) << "the loot list holds it";
        ReleaseAll(loot);
        unit->Release();
    }
}

TEST_F(HooverTest, InventoryReleasesWhatItHolds) {
    UnitWorld w;
    auto* inventory = new CInventory;
    inventory->Create();
    CItem* item = w.MakeItem(kItemTypeLoot);
    inventory->Hold(3, item);
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(inventory->Find(3), item);
    CMemoryStream s;
    inventory->Write(s);
    EXPECT_EQ(s.GetSize(), CItem::kCommonStreamSize) << "held items are not streamed";
    inventory->Destroy();
    EXPECT_EQ(item->GetRefCount(), 0);
    // The first call emptied the inventory, so a repeated Destroy has nothing left to release.
    inventory->Destroy();
    EXPECT_EQ(inventory->GetHeldCount(), 0u);
    delete inventory;
}

} // namespace
} // namespace unit_testing
