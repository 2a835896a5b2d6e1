/*
 * Tests how items are made from texts such as "sword.steel [5]" and from type and index numbers.
 * The item manager hands the work to the constructor, which takes a prototype, a material and a
 * spell step by step and then releases a finished item or gives everything back. The tests compare
 * the combined values with the sample records and check names, failures and reference counts. They
 * also check that spells and items survive being copied and stored. Instance counts are compared
 * after failures, since a leftover item or spell would show there.
 */
#include "rpg/item_constructor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "item_test_support.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_manager.h"
#include "support/fatal_trap.h"

using namespace item_testing;

namespace {

// Gives the stored bytes of one item, so that two items can be compared in all that Write puts
// out.
std::vector<uint8_t> Written(CItem& item) {
    CMemoryStream out;
    item.Write(out);
    return Bytes(out);
}

// The owner holds the managers and the constructor of one test. The sample databases are reached
// through Items() and Db(), and some tests change them.
class ItemConstructorTest : public ItemDatabaseTest {
protected:
    // Creates an item from text and casts it to the expected class. No item and an item of another
    // class both give null here and are reported with the text.
    template <class T = CItem>
    T* Item(const char* text) {
        auto* item = dynamic_cast<T*>(owner.items.CreateItem(text));
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    const CWeaponPrototype* Sword() { return Items().Weapons().GetAt(0); }
    const CItemMaterial* Steel() { return Items().Materials().GetAt(1); }

    ItemOwner owner;
};

} // namespace

TEST_F(ItemConstructorTest, ManagerMakesTheItemClassOfEachTypeTag) {
    struct Case {
        int32_t tag;
        int32_t classId;
    };
    // The tag decides the class, and the item must report the same tag back. CreateInstant leaves
    // ownership with the caller, hence the delete.
    for (const Case& c : {Case{kItemTypeWeapon, 17}, Case{kItemTypeArmor, 18}, Case{kItemTypeQuick, 19},
                          Case{kItemTypeLoot, 21}, Case{kItemTypeSpell, 22}, Case{kItemTypeQuest, 20}}) {
        CGameObject* item = owner.items.CreateInstant(c.tag);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetClassId(), c.classId);
        EXPECT_EQ(item->GetTypeCode(), c.tag);
        delete item;
    }
    // Tags that belong to no item class give null and not a fatal report.
    for (int32_t tag : {0, 0x3002, 0x3003, 0x300a}) EXPECT_EQ(owner.items.CreateInstant(tag), nullptr);
    EXPECT_STREQ(owner.items.GetClassName(), "CItemManager");
    EXPECT_EQ(owner.items.GetClassId(), 47);
    EXPECT_STREQ(owner.items.GetFolderName(), "items");
    EXPECT_STREQ(owner.itemConstructor.GetClassName(), "CItemConstructor");
    EXPECT_EQ(owner.itemConstructor.GetClassId(), 28);
}

TEST_F(ItemConstructorTest, WeaponAndArmourCombinePrototypeAndMaterial) {
    auto* w = Item<CItemWeapon>("sword.steel");
    // value = amount 6 x 2.5 + 100; weight 4 x 1.5; refill 50 + 4; capacity 3 + 2; durability 200 x 3
    EXPECT_EQ(w->GetValue(), 115.0f);
    EXPECT_EQ(w->GetWeight(), 6.0f);
    EXPECT_EQ(w->GetRefillMaximum(), 54.0f);
    EXPECT_EQ(w->GetRefillValue(), 54.0f);
    EXPECT_EQ(w->GetRefillRate(), 0.001f);
    EXPECT_EQ(w->GetSpellCapacity(), 5);
    EXPECT_EQ(w->GetDurability(), 600.0f);
    EXPECT_EQ(w->GetMaxDurability(), 600.0f);
    EXPECT_EQ(w->GetCopiedValue(), 0x3F800000u);
    EXPECT_EQ(w->GetRangeValue(), 1.5f);
    EXPECT_EQ(w->GetMinDamage(), 6.0f);
    EXPECT_EQ(w->GetDamageSpread(), 8.0f);
    EXPECT_EQ(w->GetDamageFlags(), 0);
    // The upper half of the code is the prototype index and the lower half the material index:
    // sword is 0 and steel is 1.
    EXPECT_EQ(w->GetItemCode(), 0x00000001u);
    EXPECT_EQ(w->GetCount(), 1);
    EXPECT_EQ(w->GetRefCount(), 0);
    EXPECT_EQ(w->GetTypeTag(), kItemTypeWeapon);

    auto* a = Item<CItemArmor>("helm.steel");
    // protection k = stored k x material factor k x scale 2; resistance with scale 0.5
    const CItemArmor::Values factors = {1, 2, 3, 4, 0.5f, 0.25f, 2};
    // For k = 4 the protection is 5 x 0.5 x 2 = 5 and the resistance is 3 x 0.5 x 0.5 = 0.75. The
    // stored resistances run down from 7 while the protections run up from 1.
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(a->GetProtection()[k], static_cast<float>(k + 1) * factors[k] * 2.0f) << k;
        EXPECT_EQ(a->GetResistance()[k], static_cast<float>(7 - k) * factors[k] * 0.5f) << k;
    }
    EXPECT_EQ(a->GetFirstMask(), 0);  // the item does not take the record's masks
    EXPECT_EQ(a->GetSecondMask(), 0);

    auto* potion = Item<CItemQuick>("potion");
    EXPECT_EQ(potion->GetValue(), 10.0f);  // without a material: the prototype's own values
    EXPECT_EQ(potion->GetEffectValue(), 25);
    EXPECT_EQ(potion->GetItemCode(), 0x00000000u);
    auto* amulet = Item<CItemQuest>("amulet");
    EXPECT_EQ(amulet->GetQuestValue(), 77);
}

TEST_F(ItemConstructorTest, NamesAreTrimmedAndLowerCased) {
    CItem* a = Item("sword.steel");
    CItem* b = Item("  SWORD . Steel ");
    // Brackets with only a blank between them count as no argument at all.
    CItem* c = Item("Sword.STEEL [ ]");
    EXPECT_EQ(a->GetItemCode(), b->GetItemCode());
    EXPECT_TRUE(a->IsEqual(*b));
    EXPECT_TRUE(a->IsEqual(*c));
    // Equality looks at what the items are, not at the key, which differs for each instance.
    EXPECT_NE(a->GetKey(), b->GetKey());
    // A database name with capitals can never be named this way.
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.items.CreateItem("sword.Gold"); }),
              "Can't create item \"sword.Gold\".\nCheck shape and material names\n");
}

TEST_F(ItemConstructorTest, MaterialTextWithCountMakesMaterialLoot) {
    auto* l = Item<CItemLoot>("material.steel [5]");
    EXPECT_EQ(l->GetCount(), 5);
    EXPECT_EQ(l->GetLootKind(), CItemLoot::kMaterial);
    EXPECT_EQ(l->GetReferencedIndex(), 1);
    EXPECT_EQ(l->GetItemCode(), 0x00010001u);
    // This is steel's value for one unit; the count of 5 is not multiplied in.
    EXPECT_EQ(l->GetValue(), 2.5f);
    EXPECT_EQ(l->GetSpell(), nullptr);
    // The count reads as a decimal integer; without a material the stored index stays.
    EXPECT_EQ(Item("material.iron [[ 12abc ]]")->GetCount(), 12);
    // An argument without leading digits counts as 0, whereas a missing argument, as in the bare
    // "material" below, gives 1.
    EXPECT_EQ(Item("material.iron [x]")->GetCount(), 0);
    auto* bare = Item<CItemLoot>("material");
    EXPECT_EQ(bare->GetReferencedIndex(), 33);
    EXPECT_EQ(bare->GetCount(), 1);
    EXPECT_EQ(owner.itemConstructor.GetCount(), 0);
}

TEST_F(ItemConstructorTest, FailuresOfTextsAreFatal) {
    // The sword exists, but a weapon without a material cannot be finished.
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.items.CreateItem("sword"); }),
              "Can't create item \"sword\".\nCheck shape and material names\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.items.CreateItem("sword.bronze [Bolt]"); }),
              "Can't create item \"sword.bronze [Bolt]\".\nCheck shape and material names\n");
    // An unknown prototype has its own message, and that one shows the trimmed, lower-cased name
    // instead of the whole text.
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.items.CreateItem("Stick.iron"); }), "Can't find prototype for item \"stick\".\n");
    // After a failure the constructor is idle and lets the manager go.
    EXPECT_EQ(owner.itemConstructor.GetManager(), nullptr);
    EXPECT_EQ(owner.itemConstructor.GetItem(), nullptr);
    EXPECT_EQ(owner.itemConstructor.GetSpell(), nullptr);
    // The constructor holds a reference to the manager while it works, so zero shows that it let
    // go on the failure path.
    EXPECT_EQ(owner.items.GetRefCount(), 0);
    EXPECT_EQ(owner.items.GetInstanceCount(), 0);
    EXPECT_EQ(owner.spells.GetInstanceCount(), 0);  // the argument's spell went back
    // A failed text must not block the constructor for the next one.
    EXPECT_NE(Item("sword.iron"), nullptr);
}

TEST_F(ItemConstructorTest, ScrollsCarryTheirPrototypesSpellAndWandsTheArgument) {
    auto* scroll = Item<CItemQuick>("scroll [Spark]");
    ASSERT_NE(scroll->GetSpell(), nullptr);
    // The spell comes from the scroll's own record, so "Spark" in the brackets has no effect on
    // the result.
    EXPECT_EQ(scroll->GetSpell()->GetPrototype(), Db().Prototypes().GetAt(1));  // "Bolt{r}"
    EXPECT_EQ(scroll->GetSpell()->GetRuneCount(), 1);
    EXPECT_EQ(scroll->GetValue(), 20.0f);  // the spell's value A does not join
    EXPECT_EQ(scroll->GetSpell()->GetRefCount(), 1);
    EXPECT_EQ(owner.spells.GetInstanceCount(), 1);  // the argument's spell went back

    auto* wand = Item<CItemQuick>("wand [Spark]");
    ASSERT_NE(wand->GetSpell(), nullptr);
    EXPECT_EQ(wand->GetSpell()->GetPrototype(), Db().Prototypes().GetAt(0));
    // The wand takes the spell from the text and adds its value A: 30 + 2 = 32. A scroll leaves
    // its price alone.
    EXPECT_EQ(wand->GetValue(), 30.0f + wand->GetSpell()->GetValueA());
    EXPECT_EQ(wand->GetSpell()->GetValueA(), 2.0f);

    auto* plain = Item<CItemQuick>("wand");
    EXPECT_EQ(plain->GetSpell(), nullptr);
    EXPECT_EQ(plain->GetValue(), 30.0f);
}

TEST_F(ItemConstructorTest, SpellContainersBecomeSpellItems) {
    auto* s = Item<CItemSpell>("Spell Container.iron [ Bolt{r} ]");
    EXPECT_EQ(s->GetTypeTag(), kItemTypeSpell);
    // The material "iron" is accepted but not used: the lower half stays 0 and the upper half is
    // quick-item record 3.
    EXPECT_EQ(s->GetItemCode(), 0x00030000u);
    ASSERT_NE(s->GetSpell(), nullptr);
    EXPECT_EQ(s->GetSpell()->GetRuneCount(), 1);
    EXPECT_EQ(s->GetValue(), 5.0f + 2.0f + 3.0f);  // base, prototype value A, rune value A
    EXPECT_EQ(s->GetEffectValue(), 9);
    EXPECT_EQ(s->GetPrototype(), nullptr);

    // The short way, with just the spell text, must lead to an item equal to the one from the full
    // text.
    CItem* direct = owner.items.CreateSpellItem("Bolt{r}", &owner.spells);
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(direct->IsEqual(*s));
    // Without a spell manager no spell can be made, so there is no item either.
    EXPECT_EQ(owner.items.CreateSpellItem("Bolt", nullptr), nullptr);

    // Without the "spell container" record no spell item is made.
    Items().QuickItems().Records()[3].name = "container";
    // Finding by name goes through the index, so the changed name takes effect only once the index
    // is rebuilt.
    Items().QuickItems().RebuildIndex();
    const int32_t spells = owner.spells.GetInstanceCount();
    EXPECT_EQ(owner.items.CreateSpellItem("Bolt", &owner.spells), nullptr);
    // The spell made for the failed attempt has been given back.
    EXPECT_EQ(owner.spells.GetInstanceCount(), spells);
}

TEST_F(ItemConstructorTest, InstructionsReferToTheRecordTheirSecondNameNames) {
    struct Case {
        const char* text;
        int32_t index;
    };
    // The first name picks the kind of table and the second a record in it: bow is weapon 1, boots
    // is armour 1 and scroll is quick item 2. A second name that is not found gives -1, unlike a
    // missing one, which keeps the stored index.
    const Case cases[] = {
        {"instruction.bow", 1},       {"instruction.axe", -1},  {"instruction", 1},  // kept without a second name
        {"plan.boots", 1},            {"shape.scroll", 2},      {"recipe.Bolt", -1},  // lower-cased: not found
        {"runestone.e", 1},           {"runestone.zz", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Item<CItemLoot>(c.text)->GetReferencedIndex(), c.index) << c.text;
    Items().Loot().Records()[3].instructionKind = 7;
    EXPECT_EQ(Item<CItemLoot>("recipe.spark")->GetReferencedIndex(), 0);
    Db().Prototypes().Records()[1].name = "bolt";
    Db().Prototypes().RebuildIndex();
    Items().Loot().Records()[3].instructionKind = 3;
    // With the record renamed to lower case and the index rebuilt, any spelling of the name in the
    // text finds it.
    EXPECT_EQ(Item<CItemLoot>("recipe.BOLT")->GetReferencedIndex(), 1);
    EXPECT_EQ(Item<CItemLoot>("gem.bow")->GetReferencedIndex(), 0);  // not an instruction
}

TEST_F(ItemConstructorTest, CreateItemOfTypeTakesIndexes) {
    // Both 0xFFFF and, below, -1 as prototype index lead to record 0. The last argument is the
    // wanted key, and -1 leaves the choice to the manager.
    CItem* first = owner.items.CreateItemOfType(kItemTypeWeapon, 0xFFFF, 1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetItemCode(), 0x00000001u);
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeWeapon, -1, 0, -1)->GetItemCode(), 0x00000000u);
    // The sample table has three materials, so index 3 is the first one outside it. A weapon
    // cannot do without a material, so -1 fails as well.
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeWeapon, 0, 3, -1), nullptr);   // material out of range
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeWeapon, 0, -1, -1), nullptr);
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeWeapon, 2, 0, -1), nullptr);   // prototype out of range
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeArmor, -2, 0, -1), nullptr);
    EXPECT_EQ(owner.items.CreateItemOfType(0x3002, 0, 0, -1), nullptr);            // not an item type
    // Other kinds take no material; spell items take a quick-item record.
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeQuick, 1, 99, -1)->GetItemCode(), 0x00010000u);
    CItem* spellItem = owner.items.CreateItemOfType(kItemTypeSpell, 3, 0, 500);
    ASSERT_NE(spellItem, nullptr);
    EXPECT_EQ(spellItem->GetKey(), 500);
    EXPECT_EQ(spellItem->GetClassId(), kItemSpellClassId);
    // Key 500 is still held by the spell item above, and a key cannot be given out twice.
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeLoot, 0, 0, 500), nullptr);    // key taken
    // Without a constructor to turn to, the manager returns null even for valid indexes.
    owner.hasItemConstructor = false;
    EXPECT_EQ(owner.items.CreateItemOfType(kItemTypeLoot, 0, 0, -1), nullptr);
    // Failed attempts left no instances behind.
    EXPECT_EQ(owner.items.GetInstanceCount(), 4);
}

TEST_F(ItemConstructorTest, ItemsFromTheSamePrototypeAndMaterialAreEqual) {
    // Indexes 0 and 1 stand for helm and steel, so this is the same item as the text below
    // describes.
    CItem* a = owner.items.CreateItemOfType(kItemTypeArmor, 0, 1, -1);
    CItem* b = Item("helm.steel");
    EXPECT_TRUE(a->IsEqual(*b));
    EXPECT_EQ(a->GetItemCode(), b->GetItemCode());
    EXPECT_NE(a->GetKey(), b->GetKey());
    EXPECT_FALSE(a->IsEqual(*Item("helm.iron")));

    // Copying into another owner's managers keeps the item equal.
    auto* wand = Item<CItemQuick>("wand [Bolt{r}]");
    wand->SetCount(4);
    ItemOwner other;
    CItem* copy = CloneItem(other.items, &other.spells, *wand);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetManager(), &other.items);
    EXPECT_EQ(copy->GetSpell()->GetManager(), &other.spells);
    // The counts are 4 and 1, so equality does not take the count into account.
    EXPECT_TRUE(copy->IsEqual(*wand));
    EXPECT_EQ(copy->GetCount(), 1);
    EXPECT_EQ(copy->GetRefCount(), 0);
}

TEST_F(ItemConstructorTest, ConstructorStepsAndTheirFailures) {
    CItemConstructor& k = owner.itemConstructor;
    // Beginning before a manager is set is fatal, and so is an unknown type further down once
    // there is one.
    EXPECT_EQ(testing_support::FatalTextOf([&] { k.BeginCreateItem(kItemTypeWeapon, -1); }), "CItemConstructor::BeginCreateItem.\n");
    EXPECT_EQ(k.SetManager(&owner.items), &owner.items);
    EXPECT_EQ(owner.items.GetRefCount(), 1);
    EXPECT_EQ(testing_support::FatalTextOf([&] { k.BeginCreateItem(0x3002, -1); }), "CItemConstructor::BeginCreateItem.\n");

    ASSERT_EQ(k.BeginCreateItem(kItemTypeWeapon, -1), 1);
    EXPECT_TRUE(k.IsConstructing());
    EXPECT_EQ(k.GetFlags() & 8u, 8u);
    EXPECT_EQ(k.GetCount(), 1);
    CItem* first = k.GetItem();
    // The constructor keeps its own reference to the unfinished item, which it drops when handing
    // the item out or giving up.
    EXPECT_EQ(first->GetRefCount(), 1);
    // The odd starting values show whether a refused query writes to them; both must stay at -5.
    float capacity = -5.0f;
    float refill = -5.0f;
    EXPECT_FALSE(k.GetSpellLimits(capacity, refill));  // no prototype yet
    k.SetPrototype(Sword());
    EXPECT_FALSE(k.GetSpellLimits(capacity, refill));  // a weapon needs its material
    EXPECT_EQ(capacity, -5.0f);
    k.SetMaterial(Steel());
    ASSERT_TRUE(k.GetSpellLimits(capacity, refill));
    // Prototype and material add up as in the finished sword: 3 + 2 = 5 and 50 + 4 = 54.
    EXPECT_EQ(capacity, 5.0f);
    EXPECT_EQ(refill, 54.0f);

    // Beginning again lets the first item go back and clears prototype and material, not the spell.
    CSpell* spell = owner.spells.CreateSpell("Spark");
    k.SetSpell(spell);
    ASSERT_EQ(k.BeginCreateItem(kItemTypeWeapon, -1), 1);
    // The dropped item went to the pool of its type and was not lost.
    EXPECT_EQ(owner.items.GetPoolSize(kItemTypeWeapon), 1);
    EXPECT_EQ(k.GetPrototype(), nullptr);
    EXPECT_EQ(k.GetMaterial(), nullptr);
    EXPECT_EQ(k.GetSpell(), spell);
    k.SetPrototype(Sword());
    EXPECT_EQ(k.EndCreateItem(), nullptr);  // no material
    EXPECT_FALSE(k.IsConstructing());
    EXPECT_EQ(k.GetItem(), nullptr);
    // A failed end releases the item but keeps prototype and spell. Beginning again clears the
    // prototype, so it has to be set anew each time.
    EXPECT_EQ(k.GetPrototype(), Sword());
    EXPECT_EQ(k.GetSpell(), spell);
    EXPECT_EQ(owner.items.GetInstanceCount(), 0);

    ASSERT_EQ(k.BeginCreateItem(kItemTypeQuick, -1), 1);
    EXPECT_EQ(k.EndCreateItem(), nullptr);  // no prototype
    ASSERT_EQ(k.BeginCreateItem(kItemTypeQuick, -1), 1);
    k.SetPrototype(Items().QuickItems().GetAt(0));
    EXPECT_TRUE(k.GetSpellLimits(capacity, refill));  // no material needed: the prototype's own
    EXPECT_EQ(capacity, 3.0f);
    EXPECT_EQ(refill, 50.0f);
    k.SetCount(3);
    CItem* potion = k.EndCreateItem();
    ASSERT_NE(potion, nullptr);
    EXPECT_EQ(potion->GetRefCount(), 0);
    EXPECT_EQ(potion->GetCount(), 3);
    EXPECT_EQ(potion->GetSpell(), spell);  // the given spell joins, value A and all
    EXPECT_EQ(potion->GetValue(), 10.0f + 2.0f);
    // Success empties the constructor: the spell now belongs to the potion, so a later item cannot
    // pick it up by accident.
    EXPECT_EQ(k.GetSpell(), nullptr);
    EXPECT_EQ(k.GetCount(), 0);
    EXPECT_FALSE(k.IsConstructing());

    ASSERT_EQ(k.BeginCreateItem(kItemTypeLoot, -1), 1);
    k.SetSpell(spell);
    k.SetPrototype(Items().Loot().GetAt(0));
    // Cancelling also clears prototype and spell, unlike a failed end. The spell itself lives on
    // because the potion refers to it.
    EXPECT_EQ(k.CancelCreateItem(), 1);
    EXPECT_EQ(k.GetItem(), nullptr);
    EXPECT_EQ(k.GetSpell(), nullptr);
    EXPECT_EQ(k.GetPrototype(), nullptr);
    EXPECT_FALSE(k.IsConstructing());
    // The potion is the one instance left.
    EXPECT_EQ(owner.items.GetInstanceCount(), 1);

    // A record that is not one of the item's table is refused.
    CWeaponPrototype loose = *Sword();
    ASSERT_EQ(k.BeginCreateItem(kItemTypeWeapon, -1), 1);
    // The copy has the same contents but lies outside the weapon table, so no index can be worked
    // out for it. The sword record offered for an armour item below fails for the same reason.
    k.SetPrototype(&loose);
    k.SetMaterial(Steel());
    EXPECT_EQ(k.EndCreateItem(), nullptr);
    ASSERT_EQ(k.BeginCreateItem(kItemTypeArmor, -1), 1);
    k.SetPrototype(Sword());
    k.SetMaterial(Steel());
    EXPECT_EQ(k.EndCreateItem(), nullptr);

    k.SetManager(nullptr);
    EXPECT_EQ(owner.items.GetRefCount(), 0);
    k.SetManager(&owner.items);
    k.BeginCreateItem(kItemTypeQuest, -1);
    k.Create();  // drops everything
    EXPECT_EQ(owner.items.GetRefCount(), 0);
    EXPECT_EQ(k.GetItem(), nullptr);
    EXPECT_EQ(owner.items.GetInstanceCount(), 1);
}

TEST_F(ItemConstructorTest, NameListsAndFinds) {
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(CItemManager::ListItemMaterialNames(names), 3);
    // The list is replaced, not extended: "stale" is gone. The order is that of the table.
    EXPECT_EQ(names, (std::vector<std::string>{"iron", "steel", "Gold"}));
    EXPECT_EQ(CItemManager::ListWeaponPrototypeNames(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"sword", "bow"}));
    EXPECT_EQ(CItemManager::ListArmorPrototypeNames(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"helm", "boots"}));
    EXPECT_EQ(CItemManager::ListQuickItemPrototypeNames(names), 4);
    EXPECT_EQ(names.back(), "spell container");
    EXPECT_EQ(FindItemPrototype("wand"), Items().QuickItems().GetAt(1));
    // This lookup covers quick items alone; weapons and armour have functions of their own.
    EXPECT_EQ(FindItemPrototype("sword"), nullptr);
    EXPECT_EQ(FindWeaponPrototype("bow"), Items().Weapons().GetAt(1));
    EXPECT_EQ(FindArmorPrototype("boots"), Items().Armor().GetAt(1));
    EXPECT_EQ(FindQuestItemPrototype("amulet"), Items().QuestItems().GetAt(0));
    EXPECT_EQ(FindLootPrototype("gem"), Items().Loot().GetAt(0));
    EXPECT_EQ(FindItemMaterial("Gold"), Items().Materials().GetAt(2));
    // The find functions compare names exactly and do no lower-casing, unlike the item texts.
    EXPECT_EQ(FindItemMaterial("gold"), nullptr);
}

TEST_F(ItemConstructorTest, ManagerInstanceTablesRoundTripAndSurviveBadBytes) {
    Item("sword.steel");
    Item("helm.iron");
    Item("wand [Bolt{r}]");
    Item("scroll");
    Item("material.steel [5]");
    Item("amulet");
    Item("spell container [Spark]");
    CMemoryStream stream;
    // The spells go first, since items with spells refer to them. The reader below has to take the
    // parts in this same order.
    owner.spells.Write(stream);
    owner.spells.WriteInstances(stream);
    owner.items.Write(stream);
    owner.items.WriteInstances(stream);
    const std::vector<uint8_t> image = Bytes(stream);

    auto read = [](const std::vector<uint8_t>& bytes, ItemOwner& target) {
        CMemoryStream in;
        in.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        target.spells.Read(in);
        target.spells.ReadInstances(in);
        target.items.Read(in);
        target.items.ReadInstances(in);
        // Reading must also end exactly at the end of the stream, so bytes left over count as a
        // failure.
        return in.IsGood() && in.GetPosition() == in.GetSize();
    };
    {
        ItemOwner copy;
        ASSERT_TRUE(read(image, copy));
        ASSERT_EQ(copy.items.GetInstanceCount(), owner.items.GetInstanceCount());
        for (int32_t key = 0; key <= owner.items.GetHighestKey(); ++key) {
            auto* a = dynamic_cast<CItem*>(owner.items.FindInstance(key));
            // Keys may have gaps, and those are skipped.
            if (!a) continue;
            auto* b = dynamic_cast<CItem*>(copy.items.FindInstance(key));
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->IsEqual(*a)) << key;
            EXPECT_EQ(Written(*b), Written(*a));
            if (a->GetSpell()) {
                // The spell has to be the copy's own and not one still held by the first owner's
                // manager.
                EXPECT_EQ(b->GetSpell()->GetManager(), &copy.spells);
            }
        }
    }
    // The result is ignored on purpose: a shortened image may load in part, but reading and then
    // destroying the owner must work.
    for (size_t n = 0; n < image.size(); ++n) {
        ItemOwner target;
        read(std::vector<uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n)), target);
    }
    std::mt19937 rng(4242);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = image;
        // The condition draws a new limit on every pass, so the number of edits is not known in
        // advance. With the fixed seed it is still the same on each run.
        for (int e = 0; e < 1 + static_cast<int>(rng() % 8); ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        ItemOwner target;
        read(bytes, target);
        // Clones are added to the manager being walked and may turn up under later keys, so the
        // fixed limit of 64 keeps the loop finite.
        for (int32_t key = 0; key < 64; ++key) {
            if (auto* item = dynamic_cast<CItem*>(target.items.FindInstance(key))) {
                // These calls follow the indexes and the spell that the damaged bytes left in the
                // item, which is where a bad value would be used.
                item->GetValue();
                item->GetPrototypeKind();
                CloneItem(target.items, &target.spells, *item);
            }
        }
    }
}
