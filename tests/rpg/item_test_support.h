#pragma once
// Item fixtures: a small items database (with a spells database beside it)
// installed as the process-wide one for the length of a test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "rpg/item_constructor.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_manager.h"
#include "spell_test_support.h"

namespace item_testing {

// A world or party stand-in with both managers and both constructors. The
// spell manager is declared first so that it goes last: items let their
// spells go.
class ItemOwner : public CGameObject, public ISpellOwner, public IItemOwner {
public:
    ItemOwner() {
        spells.Attach(this);
        items.Attach(this);
    }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Owner"; }
    int32_t GetClassId() const override { return 0; }
    CSpellConstructor* GetSpellConstructor() override { return &spellConstructor; }
    CSpellManager* GetSpellManager() override { return &spells; }
    CItemConstructor* GetItemConstructor() override { return hasItemConstructor ? &itemConstructor : nullptr; }
    CItemManager* GetItemManager() override { return &items; }

    CSpellManager spells;
    CItemManager items;
    CSpellConstructor spellConstructor;
    CItemConstructor itemConstructor;
    bool hasItemConstructor = true;
};

inline CItemMaterial Material(const std::string& name, int32_t number) {
    CItemMaterial m;
    m.name = name;
    m.materialKind = "metal";
    m.textureCode = name.substr(0, 2);
    m.number = number;
    m.valuePerUnit = 2.5f;
    m.weightFactor = 1.5f;
    m.refillBonus = 4.0f;
    m.capacityBonus = 2;
    m.durabilityFactor = 3.0f;
    m.damageFactor = 2.0f;
    m.protectionFactors = {1, 2, 3, 4, 0.5f, 0.25f, 2};
    m.flagBits = 0x40;
    return m;
}

inline void FillCommon(CItemPrototype& p, const std::string& name, float baseValue = 100.0f) {
    p.name = name;
    p.materialKind = "metal";
    p.baseValue = baseValue;
    p.weight = 4.0f;
    p.copiedValue = 0x3F800000;  // 1.0f
    p.refillMaximum = 50.0f;
    p.spellCapacity = 3;
    p.durability = 200.0f;
    p.materialAmount = 6;
}

inline std::vector<uint8_t> Bytes(const CMemoryStream& s) { return {s.GetData(), s.GetData() + s.GetSize()}; }

// Fills the process-wide items and spells databases:
//   materials: 0 "iron" (number 0), 1 "steel" (number 1), 2 "Gold" (number 2)
//   weapons:   0 "sword" (class 0, min 3, spread 4, range 1.5, delay 12), 1 "bow" (class 5, spread 0)
//   armour:    0 "helm" (body part 0), 1 "boots" (body part 5)
//   quick:     0 "potion" (kind 1, material "none"), 1 "wand" (kind 5), 2 "scroll" (kind 8, spell "Bolt{r}"),
//              3 "spell container" (kind 5)
//   quest:     0 "amulet" (quest value 77)
//   loot:      0 "gem" (plain), 1 "material" (kind 1), 2 "instruction" (kind 2, instruction weapon),
//              3 "recipe" (kind 2, instruction spell prototype), 4 "runestone" (kind 2, instruction rune),
//              5 "plan" (kind 2, instruction armour), 6 "shape" (kind 2, instruction quick item)
//   spells:    prototypes "Spark", "Bolt" (value A 2 each), runes "r" (value A 3), "e"
class ItemDatabaseTest : public spell_testing::SpellDatabaseTest {
protected:
    void SetUp() override {
        SpellDatabaseTest::SetUp();
        Items().Clear();
        Db().Prototypes().Records().push_back(spell_testing::Prototype("Spark"));
        Db().Prototypes().Records().push_back(spell_testing::Prototype("Bolt"));
        Db().Runes().Records().push_back(spell_testing::Rune("r", 0.5f, 1.0f, 1, 3.0f));
        Db().Runes().Records().push_back(spell_testing::Rune("e", 1.0f));
        Index();

        CItemDatabase& db = Items();
        db.Materials().Records().push_back(Material("iron", 0));
        db.Materials().Records().push_back(Material("steel", 1));
        db.Materials().Records().push_back(Material("Gold", 2));

        CWeaponPrototype sword;
        FillCommon(sword, "sword");
        sword.subtype = 0;
        sword.attackDelay = 12;
        sword.rangeValue = 1.5f;
        sword.minDamage = 3.0f;
        sword.damageSpread = 4.0f;
        sword.damageShares = {0, 0.5f, 0, 0, 0.5f, 0, 0};
        db.Weapons().Records().push_back(sword);
        CWeaponPrototype bow;
        FillCommon(bow, "bow", 60.0f);
        bow.subtype = 5;
        bow.minDamage = 5.0f;
        db.Weapons().Records().push_back(bow);

        CArmorPrototype helm;
        FillCommon(helm, "helm");
        helm.subtype = 0;
        helm.protection = {2.0f, {1, 2, 3, 4, 5, 6, 7}, 0x11};
        helm.resistance = {0.5f, {7, 6, 5, 4, 3, 2, 1}, 0x22};
        db.Armor().Records().push_back(helm);
        CArmorPrototype boots;
        FillCommon(boots, "boots");
        boots.subtype = 5;
        db.Armor().Records().push_back(boots);

        CQuickItemPrototype potion;
        FillCommon(potion, "potion", 10.0f);
        potion.materialKind = "NONE";
        potion.quickKind = 1;
        potion.effectValue = 25;
        db.QuickItems().Records().push_back(potion);
        CQuickItemPrototype wand;
        FillCommon(wand, "wand", 30.0f);
        wand.quickKind = 5;
        wand.effectValue = 3;
        db.QuickItems().Records().push_back(wand);
        CQuickItemPrototype scroll;
        FillCommon(scroll, "scroll", 20.0f);
        scroll.quickKind = 8;
        scroll.spellName = "Bolt{r}";
        db.QuickItems().Records().push_back(scroll);
        CQuickItemPrototype container;
        FillCommon(container, "spell container", 5.0f);
        container.quickKind = 5;
        container.effectValue = 9;
        db.QuickItems().Records().push_back(container);

        CQuestItemPrototype amulet;
        FillCommon(amulet, "amulet");
        amulet.questValue = 77;
        db.QuestItems().Records().push_back(amulet);

        const auto loot = [&](const char* name, int32_t kind, int32_t instruction, int32_t index) {
            CLootPrototype l;
            FillCommon(l, name, 40.0f);
            l.lootKind = kind;
            l.instructionKind = instruction;
            l.referencedIndex = index;
            db.Loot().Records().push_back(l);
        };
        loot("gem", 0, 0, 0);
        loot("material", 1, 0, 33);
        loot("instruction", 2, 0, 1);
        loot("recipe", 2, 3, 0);
        loot("runestone", 2, 4, 0);
        loot("plan", 2, 1, 0);
        loot("shape", 2, 2, 1);

        db.Materials().RebuildIndex();
        db.Weapons().RebuildIndex();
        db.Armor().RebuildIndex();
        db.QuickItems().RebuildIndex();
        db.QuestItems().RebuildIndex();
        db.Loot().RebuildIndex();
    }
    void TearDown() override {
        Items().Clear();
        SpellDatabaseTest::TearDown();
    }

    static CItemDatabase& Items() { return GetItemDatabase(); }
};

} // namespace item_testing
