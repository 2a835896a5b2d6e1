/*
 * Checks the names and numbers derived from item records: model part names, picture names and
 * keys, base figures, part lists, and weapon values looked up by packed code. SetUp appends
 * records to the tables of the shared fixture, and the tests address them by position. Items come
 * from the owner's manager, either through Make with table indexes or through RegisterInstant
 * followed by SetItemCode, which allows codes that match no record. Some tests edit a table record
 * in place and then ask again, so the expected strings follow the current table contents.
 */
#include "rpg/item_names.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>
#include <vector>

#include "item_test_support.h"
#include "rpg/item.h"
#include "rpg/item_constructor.h"
#include "rpg/item_manager.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_manager.h"

using namespace item_testing;

namespace {

// Shift binds tighter than OR, so Code(2, 1) is 0x00020001. The material must stay below 0x10000,
// or it would spill into the prototype half.
constexpr uint32_t Code(uint32_t prototype, uint32_t material) { return prototype << 16 | material; }

// Beyond the shared fixture:
//   materials: 1 "steel" has texture code "st"; 3 "odd" has texture code "a%sb"
//   weapons:   2 "pike" (class 3, model 7, variant 2, list entry "long pike"), 3 "crossbow" (class 6, model 12),
//              4 "fist" (class 9, model 3)
//   armour:    2 "greaves" (body part 2, model 11, variant 1, order 42), 3 "tail" (body part 7, model 4)
//   quick:     "potion" (material kind "NONE") and "wand" have model number 5
//   quest:     "amulet" has model number 9
//   loot:      "gem" has model number 4
//   spells:    "Bolt" has picture number 23
class ItemNamesTest : public ItemDatabaseTest {
protected:
    // These are table positions, not ids. They hold only as long as the shared fixture supplies
    // two weapons, two armour pieces and three materials, and SetUp appends the rest in this
    // order.
    enum WeaponIndex : int32_t { kSword = 0, kBow = 1, kPike = 2, kCrossbow = 3, kFist = 4 };
    enum ArmorIndex : int32_t { kHelm = 0, kGreaves = 2, kTail = 3 };
    enum MaterialIndex : int32_t { kIron = 0, kSteel = 1, kOdd = 3 };

    void SetUp() override {
        // Has to run first: the appended records take the positions after the fixture's own, and
        // the edits at the end index into tables it has filled.
        ItemDatabaseTest::SetUp();
        CItemDatabase& db = Items();
        CItemMaterial odd = Material("odd", 3);
        // Contains a printf conversion on purpose, to show that texture codes are never used as
        // part of a format string.
        odd.textureCode = "a%sb";
        db.Materials().Append(odd);

        CWeaponPrototype pike;
        FillCommon(pike, "pike");
        pike.subtype = 3;
        pike.modelNumber = 7;
        pike.modelVariant = 2;
        pike.minDamage = 3.0f;
        pike.damageSpread = 4.0f;
        // Types 2 and 6 both have a share, which makes the damage type of the pike 2, the first
        // one found.
        pike.damageShares = {0, 0, 0.5f, 0, 0, 0, 0.5f};
        pike.constantA = 1.25f;
        pike.constantB = -2.5f;
        // Set in memory because the database doesn't store these lists. There are two entries so
        // that a test can tell that the first is the one returned.
        pike.firstList = {"long pike", "second"};
        db.Weapons().Append(pike);
        CWeaponPrototype crossbow;
        FillCommon(crossbow, "crossbow");
        crossbow.subtype = 6;
        crossbow.modelNumber = 12;
        db.Weapons().Append(crossbow);
        CWeaponPrototype fist;
        FillCommon(fist, "fist");
        // Classes 0 to 6 have a model code. 9 lies outside, which gives the tests a valid record
        // without one.
        fist.subtype = 9;
        fist.modelNumber = 3;
        db.Weapons().Append(fist);

        CArmorPrototype greaves;
        FillCommon(greaves, "greaves");
        greaves.subtype = 2;
        greaves.modelNumber = 11;
        greaves.modelVariant = 1;
        greaves.textureOrder = 42;
        db.Armor().Append(greaves);
        CArmorPrototype tail;
        FillCommon(tail, "tail");
        // Body part 7 is the first one past the seven that have a code, so this piece has a record
        // but no part name.
        tail.subtype = 7;
        tail.modelNumber = 4;
        db.Armor().Append(tail);

        // Potion and wand share model number 5, so a difference between their picture names can
        // come from the material alone.
        db.QuickItems().Records()[0].modelNumber = 5;  // potion, material kind "NONE"
        db.QuickItems().Records()[1].modelNumber = 5;  // wand
        db.QuestItems().Records()[0].modelNumber = 9;
        db.Loot().Records()[0].modelNumber = 4;
        // Spell prototypes live in another database than the items. Both spell items and loot that
        // refers to a spell take their picture number from here.
        Db().Prototypes().Records()[1].pictureNumber = 23;
    }

    // An item made by the manager from table indexes, as the game makes them.
    template <class T>
    T* Make(int32_t tag, int32_t prototype, int32_t material) {
        // The cast gives null both when nothing was created and when the item has another class.
        // ASSERT can't be used in a function that returns a value, so a failure is only recorded
        // here and callers have to check the pointer before using it.
        auto* item = dynamic_cast<T*>(owner.items.CreateItemOfType(tag, prototype, material, -1));
        EXPECT_NE(item, nullptr) << tag << " " << prototype << " " << material;
        return item;
    }

    // Returns the stored record, not a copy, so a write through it changes what later name and
    // damage queries see.
    static CWeaponPrototype& WeaponRecord(int32_t index) {
        return Items().Weapons().Records()[static_cast<size_t>(index)];
    }

    ItemOwner owner;
};

struct Names {
    std::string part;
    std::string picture;
    std::string key;
};

Names NamesOf(const CItem& item) { return {item.GetModelPartName(), item.GetPictureName(), item.GetPictureKey()}; }

// Uses EXPECT throughout, so one wrong name doesn't hide the other two. The label tells apart
// cases that share this check.
void ExpectNames(const CItem& item, const Names& expected, const std::string& label) {
    const Names got = NamesOf(item);
    EXPECT_EQ(got.part, expected.part) << label;
    EXPECT_EQ(got.picture, expected.picture) << label;
    EXPECT_EQ(got.key, expected.key) << label;
}

} // namespace

TEST_F(ItemNamesTest, PikeHasItsPartNamePictureKeyFigureAndParts) {
    auto* pike = Make<CItemWeapon>(kItemTypeWeapon, kPike, kSteel);
    ASSERT_NE(pike, nullptr);
    // The part name joins the class code "sp", the model number padded to two digits, the texture
    // code of steel and the variant: "sp_07.st.2". The picture name puts "unhuma" in front of
    // that. The key uses the number without padding and leaves out material and variant.
    ExpectNames(*pike, {"sp_07.st.2", "unhumasp_07.st.2", "initwesp7weapon"}, "pike");
    EXPECT_EQ(pike->GetPrototypeListEntry(), "long pike");
    EXPECT_EQ(FormatWeaponPartName(kPike, kSteel), "sp_07.st.2");

    // Starts with leftover text to show that the call replaces it. The array further down does the
    // same, since this form of ListWeaponPartNames clears its output, unlike the one that takes an
    // item code.
    std::string figure = "stale";
    EXPECT_TRUE(GetWeaponBaseFigureName(kPike, figure));
    EXPECT_EQ(figure, "basepike07");
    CStringArray parts = {"stale"};
    ListWeaponPartNames(kPike, parts);
    EXPECT_EQ(parts, CStringArray{"rh3.pike07"});
}

TEST_F(ItemNamesTest, ArmourPieceNamesUseTheBodyPartCode) {
    auto* greaves = Make<CItemArmor>(kItemTypeArmor, kGreaves, kIron);
    ASSERT_NE(greaves, nullptr);
    ExpectNames(*greaves, {"lg_11.ir.1", "unhumalg_11.ir.1", "initarlg11armor"}, "greaves");
    EXPECT_EQ(FormatArmorPartName(kGreaves, kIron), "lg_11.ir.1");
    // The database stores no list entries.
    EXPECT_EQ(greaves->GetPrototypeListEntry(), "");
    // The order comes from the record alone, so no material is passed.
    EXPECT_EQ(GetArmorPrototypeOrder(kGreaves), 42);
}

TEST_F(ItemNamesTest, ModelCodesOfEveryClassAndBodyPart) {
    const char* weapons[] = {"sw", "ax", "dg", "sp", "hm", "bw", "cb"};
    const char* armour[] = {"hl", "pl", "lg", "sh", "pt", "bt", "gl"};
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(GetWeaponModelCode(i), weapons[i]);
        EXPECT_EQ(GetArmorModelCode(i), armour[i]);
        // The code reaches the item's key.
        Items().Armor().Records()[static_cast<size_t>(kGreaves)].subtype = i;
        // A new item is made after each change of the body part. With model 11 the first pass
        // gives "initarhl11armor", and only the two letters change from pass to pass.
        auto* piece = Make<CItemArmor>(kItemTypeArmor, kGreaves, kIron);
        EXPECT_EQ(piece->GetPictureKey(), std::string("initar") + armour[i] + "11armor");
    }
    // Both sides of the range: -1 just below, 7 just above and one far away. The answer is an
    // empty code, not the nearest valid one.
    for (int32_t outside : {-1, 7, 1000})
        EXPECT_TRUE(GetWeaponModelCode(outside).empty() && GetArmorModelCode(outside).empty()) << outside;
}

TEST_F(ItemNamesTest, BaseFiguresAndPartsOfEveryWeaponClass) {
    struct Case {
        int32_t weaponClass;
        int32_t model;
        const char* figure;
        CStringArray parts;
    };
    // Classes 0 to 4 build both names from the padded model number, so model 0 gives "00". For
    // classes 5 and 6 the base figure is a fixed arrow, and the model number appears only in the
    // part list. Class 6 has no "rh3.arrow" part although its figure is "basearrow01". The order
    // of the parts is checked too.
    const Case cases[] = {
        {0, 3, "basesword03", {"rh3.sword03"}},
        {1, 10, "baseaxe10", {"rh3.axe10"}},
        {2, 0, "basedagger00", {"rh3.dagger00"}},
        {3, 7, "basepike07", {"rh3.pike07"}},
        {4, 99, "baseclub99", {"rh3.club99"}},
        {5, 4, "basearrow00",
         {"lh3.bwpartb04", "bwparta04", "bwtetivaa04", "bwtetivab04", "quiver", "arrows", "rh3.arrow00"}},
        {6, 12, "basearrow01",
         {"rh3.crbow12main", "crbow12part01", "crbow12part02", "crbow12tetiva01", "crbow12tetiva02", "quiver",
          "arrows"}},
        {7, 5, "baser_hand3", {}},
        {-1, 5, "baser_hand3", {}},
    };
    for (const Case& c : cases) {
        // The sword record is given a new class and model for each case, so one table row covers
        // all classes, including those no real record uses.
        WeaponRecord(kSword).subtype = c.weaponClass;
        WeaponRecord(kSword).modelNumber = c.model;
        std::string figure;
        // Also true for classes 7 and -1, which fall back to "baser_hand3" with no parts. The
        // result turns false when the index has no record, as a later test shows.
        EXPECT_TRUE(GetWeaponBaseFigureName(kSword, figure));
        EXPECT_EQ(figure, c.figure) << c.weaponClass;
        CStringArray parts;
        ListWeaponPartNames(kSword, parts);
        EXPECT_EQ(parts, c.parts) << c.weaponClass;
    }
}

TEST_F(ItemNamesTest, PartListByItemCodeAppends) {
    // An entry is present beforehand because this overload adds to the list and must leave earlier
    // entries alone.
    std::list<std::string> parts = {"kept"};
    ListWeaponPartNames(Code(kCrossbow, kSteel), parts);
    const std::list<std::string> crossbow = {"kept",          "rh3.crbow12main", "crbow12part01", "crbow12part02",
                                             "crbow12tetiva01", "crbow12tetiva02", "quiver",        "arrows"};
    EXPECT_EQ(parts, crossbow);
    // Prototype 99 has no record, so the list has to come back exactly as it was, neither cleared
    // nor extended.
    ListWeaponPartNames(Code(99, kSteel), parts);
    EXPECT_EQ(parts, crossbow);
}

TEST_F(ItemNamesTest, IndexesOutOfRangeGiveNoNames) {
    // The limits are read from the tables, so the first index past the end stays right when SetUp
    // gains more records.
    const int32_t weapons = static_cast<int32_t>(Items().Weapons().GetCount());
    const int32_t armour = static_cast<int32_t>(Items().Armor().GetCount());
    const int32_t materials = static_cast<int32_t>(Items().Materials().GetCount());
    for (int32_t bad : {-1, weapons, 0x7FFFFFFF}) {
        std::string figure = "stale";
        EXPECT_FALSE(GetWeaponBaseFigureName(bad, figure)) << bad;
        // On failure the output is emptied rather than left alone, so a caller that ignores the
        // result doesn't go on with an old name.
        EXPECT_EQ(figure, "");
        CStringArray parts = {"stale"};
        ListWeaponPartNames(bad, parts);
        EXPECT_TRUE(parts.empty()) << bad;
        EXPECT_EQ(FormatWeaponPartName(bad, kSteel), "") << bad;
    }
    for (int32_t bad : {-1, armour}) {
        EXPECT_EQ(FormatArmorPartName(bad, kSteel), "") << bad;
        EXPECT_EQ(GetArmorPrototypeOrder(bad), 0) << bad;
    }
    // A bad material empties the whole part name, even though the prototype is valid. No name
    // without a texture code is returned.
    for (int32_t bad : {-1, materials}) {
        EXPECT_EQ(FormatWeaponPartName(kPike, bad), "") << bad;
        EXPECT_EQ(FormatArmorPartName(kGreaves, bad), "") << bad;
    }
}

TEST_F(ItemNamesTest, WeaponAndArmourItemsWithoutRecordOrModelCode) {
    // An item whose code names no prototype or no material (a pooled or
    // damaged item), and designs whose class or body part has no model code:
    // no part name, hence the bare picture prefix, and no key.
    struct Case {
        int32_t tag;
        uint32_t code;
        Names names;
        const char* listEntry;
    };
    // The second case shows which names need what: with a valid pike and material 99 the part name
    // is lost, but the key and the list entry survive because they depend on the prototype alone.
    // The fist and the tail have valid records and still lose their key, since it contains the
    // model code.
    const Case cases[] = {
        {kItemTypeWeapon, Code(99, kSteel), {"", "unhuma", ""}, ""},
        {kItemTypeWeapon, Code(kPike, 99), {"", "unhuma", "initwesp7weapon"}, "long pike"},
        {kItemTypeWeapon, Code(kFist, kSteel), {"", "unhuma", ""}, ""},
        {kItemTypeArmor, Code(99, kSteel), {"", "unhuma", ""}, ""},
        {kItemTypeArmor, Code(kTail, kSteel), {"", "unhuma", ""}, ""},
    };
    for (const Case& c : cases) {
        CItem* item = dynamic_cast<CItem*>(owner.items.RegisterInstant(c.tag, -1));
        ASSERT_NE(item, nullptr);
        // Puts the code straight into the item, so 99 can stand for an index that has no record.
        item->SetItemCode(c.code);
        ExpectNames(*item, c.names, std::to_string(c.tag) + " " + std::to_string(c.code));
        EXPECT_EQ(item->GetPrototypeListEntry(), c.listEntry);
    }
}

TEST_F(ItemNamesTest, TextureCodesAreCopiedNeverInterpreted) {
    EXPECT_EQ(FormatWeaponPartName(kPike, kOdd), "sp_07.a%sb.2");
    auto* wand = dynamic_cast<CItemQuick*>(owner.items.RegisterInstant(kItemTypeQuick, -1));
    ASSERT_NE(wand, nullptr);
    // The wand is quick item 1. The potion wouldn't do here, because its material kind keeps the
    // texture code out of the name.
    wand->SetItemCode(Code(1, kOdd));
    EXPECT_EQ(wand->GetPictureName(), "qitem0005.a%sb");
}

TEST_F(ItemNamesTest, QuickAndQuestItemPictures) {
    struct Case {
        int32_t tag;
        uint32_t code;
        const char* picture;
        const char* key;
    };
    // Pictures pad the model number to four places and keys don't. A missing record counts as
    // model number -1, and as the sign takes up one of the four places the name becomes
    // "qitem-001". A wand whose material is missing gets "uq" in place of a texture code.
    const Case cases[] = {
        // "NONE" is the word none: no material in the name whatever the code says.
        {kItemTypeQuick, Code(0, kSteel), "qitem0005", "initqi5item"},
        {kItemTypeQuick, Code(0, 99), "qitem0005", "initqi5item"},
        {kItemTypeQuick, Code(1, kSteel), "qitem0005.st", "initqi5item"},
        {kItemTypeQuick, Code(1, 99), "qitem0005.uq", "initqi5item"},
        {kItemTypeQuick, Code(99, 0), "qitem-001", "initqi-1item"},
        {kItemTypeQuest, Code(0, 0), "quitem0009", "initqu9item"},
        {kItemTypeQuest, Code(99, 0), "quitem-001", "initqu-1item"},
    };
    for (const Case& c : cases) {
        CItem* item = dynamic_cast<CItem*>(owner.items.RegisterInstant(c.tag, -1));
        ASSERT_NE(item, nullptr);
        item->SetItemCode(c.code);
        EXPECT_EQ(item->GetPictureName(), c.picture) << c.code;
        EXPECT_EQ(item->GetPictureKey(), c.key) << c.code;
        // Quick and quest items have no model part name, whatever their code says.
        EXPECT_EQ(item->GetModelPartName(), "");
    }
}

TEST_F(ItemNamesTest, SpellItemIsPicturedByItsSpellsPrototype) {
    CItem* item = owner.items.CreateSpellItem("Bolt", &owner.spells);
    ASSERT_NE(item, nullptr);
    // The number comes from the prototype behind the attached spell, 23 for "Bolt", padded to four
    // digits. The key is the same fixed string with or without a spell.
    EXPECT_EQ(item->GetPictureName(), "spell0023");
    EXPECT_EQ(item->GetPictureKey(), "initqi1item");

    // Without a spell, or with one that names no prototype: no picture.
    auto* bare = dynamic_cast<CItemSpell*>(owner.items.RegisterInstant(kItemTypeSpell, -1));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetPictureName(), "");
    EXPECT_EQ(bare->GetPictureKey(), "initqi1item");
    CSpell* lost = owner.spells.CreateBlankSpell();
    // Gives the spell prototype index 99, which the spell table doesn't have. Having a spell
    // attached is therefore not enough for a picture name.
    lost->SetCode(99u << 16);
    bare->AttachSpell(lost);
    EXPECT_EQ(bare->GetPictureName(), "");
}

TEST_F(ItemNamesTest, LootPicturesByKindAndReference) {
    struct Case {
        int32_t lootKind;
        int32_t instruction;
        int32_t reference;
        uint32_t code;  // the loot item's own prototype
        const char* picture;
        const char* key;
    };
    // For loot kind 2 the instruction selects what the reference means: 0 a weapon, 1 an armour
    // piece, 2 a quick item, 3 a spell prototype, 4 a modifier number. These names carry no
    // texture code, so the pike gives "sp_07.2". Without a model code the rest of the name stays,
    // as in "_03.0". Kind 1 prints the reference as a material number, and kinds 0 and 7 use the
    // model number of the loot record itself.
    const Case cases[] = {
        {2, 0, kPike, 0, "sp_07.2", "initwesp7weapon"},
        {2, 0, kFist, 0, "_03.0", "initwe3weapon"},  // no model code for a bare hand
        {2, 0, 99, 0, "", ""},
        {2, 0, -1, 0, "", ""},
        {2, 1, kGreaves, 0, "lg_11.1", "initarlg11armor"},
        {2, 1, kTail, 0, "_04.0", "initar4armor"},
        {2, 1, 99, 0, "", ""},
        {2, 2, 1, 0, "qitem0005", "initqi5item"},
        {2, 2, 99, 0, "", ""},
        {2, 3, 1, 0, "prototype0023", "initqi1item"},
        {2, 3, 99, 0, "", "initqi1item"},
        {2, 4, 12, 0, "modifier0012", "initqi1item"},
        {2, 5, 0, 0, "", ""},
        {2, -1, 0, 0, "", ""},
        {1, 0, 3, 0, "material0003", "initlimt3item"},
        {0, 0, 0, Code(0, 0), "litem0004", "initlitr4item"},
        {7, 0, 0, Code(0, 0), "litem0004", "initlitr4item"},
        {0, 0, 0, Code(99, 0), "litem-001", "initlitr-1item"},
    };
    for (const Case& c : cases) {
        auto* loot = dynamic_cast<CItemLoot*>(owner.items.RegisterInstant(kItemTypeLoot, -1));
        ASSERT_NE(loot, nullptr);
        loot->SetItemCode(c.code);
        // The three setters run after SetItemCode, so each case decides kind, instruction and
        // reference itself, whatever loot record the code names.
        loot->SetLootKind(c.lootKind);
        loot->SetInstructionKind(c.instruction);
        loot->SetReferencedIndex(c.reference);
        const std::string label =
            std::to_string(c.lootKind) + "/" + std::to_string(c.instruction) + "/" + std::to_string(c.reference);
        EXPECT_EQ(loot->GetPictureName(), c.picture) << label;
        EXPECT_EQ(loot->GetPictureKey(), c.key) << label;
    }
}

TEST_F(ItemNamesTest, MadeLootItemsTakeTheirNamesFromTheirRecords) {
    // "material" (kind 1, material 33) and "runestone" (instruction rune 0).
    auto* material = Make<CItemLoot>(kItemTypeLoot, 1, -1);
    ASSERT_NE(material, nullptr);
    // The table holds four materials, yet 33 appears in both names: the number is printed as it
    // stands and needs no material record. Passing -1 as the item's own material doesn't affect
    // it.
    ExpectNames(*material, {"", "material0033", "initlimt33item"}, "material");
    auto* rune = Make<CItemLoot>(kItemTypeLoot, 4, -1);
    ASSERT_NE(rune, nullptr);
    ExpectNames(*rune, {"", "modifier0000", "initqi1item"}, "rune");
}

TEST_F(ItemNamesTest, WeaponQueriesByCodeMatchTheMadeItem) {
    // Steel: damage factor 2, weight factor 1.5.
    const uint32_t code = Code(kPike, kSteel);
    auto* pike = Make<CItemWeapon>(kItemTypeWeapon, kPike, kSteel);
    ASSERT_NE(pike, nullptr);
    EXPECT_EQ(GetWeaponPrototypeValue(code), 3);
    // The pike's minimum of 3 times the damage factor 2 gives 6. The maximum applies the factor to
    // minimum and spread together, (3 + 4) * 2 = 14.
    EXPECT_EQ(GetWeaponMinDamage(code), 6.0f);
    EXPECT_EQ(GetWeaponMaxDamage(code), 14.0f);
    EXPECT_EQ(GetWeaponWeight(code), 6.0f);
    // Queries by code and the getters of a made item have to agree exactly. The item reports its
    // spread instead of a maximum, so the sum is formed here: 6 + 8 = 14.
    EXPECT_EQ(GetWeaponMinDamage(code), pike->GetMinDamage());
    EXPECT_EQ(GetWeaponMaxDamage(code), pike->GetMinDamage() + pike->GetDamageSpread());
    EXPECT_EQ(GetWeaponWeight(code), pike->GetWeight());
    EXPECT_EQ(GetWeaponDamageType(code), 2);
    EXPECT_EQ(GetWeaponPrototypeFloatA(code), 1.25f);
    EXPECT_EQ(GetWeaponPrototypeFloatB(code), -2.5f);
}

TEST_F(ItemNamesTest, DamageTypeIsTheFirstSharedTypeBeforeSix) {
    struct Case {
        std::array<float, 7> shares;
        int32_t type;
    };
    // The first share that isn't zero wins, not the largest: 0.25 at position 5 beats 1 at
    // position 6. A negative share counts too, so -0.5 at position 1 gives type 1. Type 6 is also
    // the answer when all shares are zero.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 1}, 6}, {{0, 0, 0, 0, 0, 0, 0}, 6},   {{1, 1, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 0.25f, 1}, 5}, {{0, -0.5f, 1, 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        WeaponRecord(kSword).damageShares = c.shares;
        EXPECT_EQ(GetWeaponDamageType(Code(kSword, kIron)), c.type);
    }
}

TEST_F(ItemNamesTest, CodeQueriesOfMissingRecordsAnswerNeutralValues) {
    const uint32_t noWeapon = Code(99, kSteel);
    // A missing weapon answers -1, which can't be confused with class 0. The damage type falls
    // back to 6, the same as for a weapon without shares.
    EXPECT_EQ(GetWeaponPrototypeValue(noWeapon), -1);
    EXPECT_EQ(GetWeaponDamageType(noWeapon), 6);
    EXPECT_EQ(GetWeaponPrototypeFloatA(noWeapon), 0.0f);
    EXPECT_EQ(GetWeaponPrototypeFloatB(noWeapon), 0.0f);
    // Damage and weight multiply a prototype value by a material factor, so losing either half of
    // the code gives 0.
    for (uint32_t code : {noWeapon, Code(kPike, 99)}) {
        EXPECT_EQ(GetWeaponMinDamage(code), 0.0f) << code;
        EXPECT_EQ(GetWeaponMaxDamage(code), 0.0f) << code;
        EXPECT_EQ(GetWeaponWeight(code), 0.0f) << code;
    }
    // Values that need no material still come from the prototype.
    EXPECT_EQ(GetWeaponPrototypeValue(Code(kPike, 99)), 3);
    EXPECT_EQ(GetWeaponDamageType(Code(kPike, 99)), 2);
}
