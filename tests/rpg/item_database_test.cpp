/*
 * Builds an item database in memory, writes it to a binary image, reads the image into another
 * database and compares the two, then checks the lookups by name, index and packed code.
 * SampleDatabase supplies the records, WriteImage and ReadBack carry them through the format, and
 * Fields turns a record into comparable strings. Images of unusual shape are written chunk by
 * chunk through the archive instead. Lookups by name run on databases that have been through
 * ReadImage, not on ones just filled through Records().
 */
#include "rpg/item_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/tag_archive.h"
#include "rpg/database_file.h"

namespace {

// The fractions are exact in binary floating point, so the tests can compare them with plain
// equality after a round trip.
CItemMaterial Material(const std::string& name, int32_t number) {
    CItemMaterial m;
    m.name = name;
    m.materialKind = "metal";
    m.textureCode = "ir";
    m.number = number;
    m.valuePerUnit = 2.5f;
    m.weightFactor = 1.25f;
    m.refillBonus = 0.5f;
    m.capacityBonus = -2;
    m.durabilityFactor = 3.0f;
    // Has its top bit set, like traderMask below, so a reader that narrows or clamps a 32-bit
    // field changes the value and fails the comparison.
    m.kept9 = 0xDEADBEEF;
    m.damageFactor = 1.5f;
    m.protectionFactors = {1, 2, 3, 4, 5, 6, 7};
    m.flagBits = 0x40;
    m.traderMask = 0x80000001u;
    return m;
}

// Takes the base class by reference, so one helper serves weapons, armour, quick, quest and loot
// records. Callers set the fields of their own kind afterwards.
void FillCommonFields(CItemPrototype& p, const std::string& name) {
    p.name = name;
    p.group = "group " + name;
    p.subtype = 3;
    p.materialKind = "metal";
    p.kept4 = 44;
    p.modelNumber = 7;
    p.modelVariant = 2;
    p.baseValue = 100.5f;
    p.weight = 4.25f;
    p.copiedValue = 0x3F800000;
    p.refillMaximum = 9.5f;
    p.spellCapacity = 4;
    p.durability = 250.0f;
    p.materialAmount = 6;
    p.traderMask = 5;
    p.designFlag = 1;
}

// A database with one record of every kind filled with distinct values.
CItemDatabase SampleDatabase() {
    // Positions matter to the tests that resolve codes: iron is material 0, steel is material 1,
    // and the single record in each prototype table has index 0.
    CItemDatabase db;
    db.Materials().Records().push_back(Material("iron", 0));
    db.Materials().Records().push_back(Material("steel", 1));

    CWeaponPrototype w;
    FillCommonFields(w, "sword");
    w.attackDelay = 12;
    w.kept22 = {1, 2, 3, 4, 5, 6, 7, 8};
    w.rangeValue = 1.75f;
    w.minDamage = 3.0f;
    w.damageSpread = 4.5f;
    // Two equal shares at uneven positions, 1 and 4, so an array read back shifted or reversed no
    // longer matches.
    w.damageShares = {0, 0.5f, 0, 0, 0.5f, 0, 0};
    w.kept27 = {9, 10, 11};
    w.skillBonuses = {0, 1, 0, 2, 0, 3, 0, 4};
    w.constantA = -1.5f;
    w.constantB = 2.25f;
    db.Weapons().Records().push_back(w);

    CArmorPrototype a;
    FillCommonFields(a, "helm");
    // The two blocks carry the same seven numbers in opposite order, with different scales and
    // masks, so exchanging protection and resistance shows up as a failure.
    a.protection = {1.5f, {1, 2, 3, 4, 5, 6, 7}, 0x11};
    a.resistance = {0.5f, {7, 6, 5, 4, 3, 2, 1}, 0x22};
    a.woundFlag = 1;
    a.textureOrder = -3;
    a.kept25 = {1, 2, 3};
    a.kept26 = {8, 7, 6, 5, 4, 3, 2, 1};
    db.Armor().Records().push_back(a);

    CQuickItemPrototype q;
    FillCommonFields(q, "spell container");
    q.quickKind = 8;
    q.effectValue = 15;
    q.kept23 = -23;
    q.kept24 = 24;
    q.spellName = "Fireball";
    q.slotBonuses = {1, 0, 2};
    q.kept27 = {1, 1, 2, 3, 5, 8, 13, 21};
    db.QuickItems().Records().push_back(q);

    CQuestItemPrototype k;
    FillCommonFields(k, "amulet");
    k.questValue = 77;
    // The empty name in the middle must keep its place. A format that dropped it would move "Keep"
    // from index 2 to index 1.
    k.zones = {"Mire", "", "Keep"};
    db.QuestItems().Records().push_back(k);

    CLootPrototype l;
    FillCommonFields(l, "material");
    l.lootKind = 1;
    l.instructionKind = 2;
    l.referencedIndex = 33;
    db.Loot().Records().push_back(l);
    return db;
}

// Starts from a new database, so whatever the result holds came from the image and not from
// earlier contents.
CItemDatabase ReadBack(const std::vector<uint8_t>& image) {
    CItemDatabase db;
    db.ReadImage(image.data(), image.size());
    return db;
}

// Compares every stored field of two records through their own field lists.
struct FieldCollector {
    // One string per visited field, in visiting order. Comparing two such vectors therefore also
    // catches a missing, extra or reordered field.
    std::vector<std::string> out;
    template <class T>
    void Field(int tag, const char* name, T& value) {
        // Plain values are compared by their bytes, which is stricter than ==: 0.0f and -0.0f
        // differ here. For strings and vectors these bytes would be object internals such as
        // pointers, which differ between equal copies, so the branches below replace them with the
        // contents.
        std::string bytes(reinterpret_cast<const char*>(&value), sizeof value);
        if constexpr (std::is_same_v<T, std::string>) bytes = value;
        // Each element is closed with a separator, so empty ones stay visible: {"Mire", "",
        // "Keep"} becomes "Mire||Keep|".
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            bytes.clear();
            for (auto& s : value) bytes += s + '|';
        }
        // Taken member by member, 4 + 28 + 4 = 36 bytes, so that padding inside the block could
        // never make equal records look different. A member added to the block has to be added
        // here too.
        if constexpr (std::is_same_v<T, ProtectionBlock>) {
            bytes.assign(reinterpret_cast<const char*>(&value.scale), 4);
            bytes.append(reinterpret_cast<const char*>(value.values.data()), 28);
            bytes.append(reinterpret_cast<const char*>(&value.mask), 4);
        }
        out.push_back(std::to_string(tag) + name + ":" + bytes);
    }
};

// Works on a copy because Field takes its value by non-const reference, which lets callers pass
// const records. Record is deduced as the concrete kind, so the fields of the derived record are
// visited along with the common ones.
template <class Record>
std::vector<std::string> Fields(Record record) {
    FieldCollector c;
    record.VisitFields(c);
    return c.out;
}

// An image written straight through the archive, for shapes the database
// writer never makes.
std::vector<uint8_t> RawImage(const std::function<void(CTagArchive&)>& body) { return WriteDatabaseImage(body); }

} // namespace

TEST(ItemDatabase, EveryKindRoundTripsEveryTag) {
    CItemDatabase db = SampleDatabase();
    CItemDatabase back = ReadBack(db.WriteImage());
    // The counts use ASSERT because the lines below index into the tables, which would be
    // undefined on an empty one.
    ASSERT_EQ(back.Materials().GetCount(), 2u);
    ASSERT_EQ(back.Weapons().GetCount(), 1u);
    ASSERT_EQ(back.Armor().GetCount(), 1u);
    ASSERT_EQ(back.QuickItems().GetCount(), 1u);
    ASSERT_EQ(back.QuestItems().GetCount(), 1u);
    ASSERT_EQ(back.Loot().GetCount(), 1u);
    EXPECT_EQ(Fields(back.Materials().Records()[1]), Fields(db.Materials().Records()[1]));
    EXPECT_EQ(Fields(back.Weapons().Records()[0]), Fields(db.Weapons().Records()[0]));
    EXPECT_EQ(Fields(back.Armor().Records()[0]), Fields(db.Armor().Records()[0]));
    EXPECT_EQ(Fields(back.QuickItems().Records()[0]), Fields(db.QuickItems().Records()[0]));
    EXPECT_EQ(Fields(back.QuestItems().Records()[0]), Fields(db.QuestItems().Records()[0]));
    EXPECT_EQ(Fields(back.Loot().Records()[0]), Fields(db.Loot().Records()[0]));
    // Compared directly as well, because the joined form is ambiguous: {"a|b"} and {"a", "b"} both
    // give "a|b|".
    EXPECT_EQ(back.QuestItems().Records()[0].zones, (std::vector<std::string>{"Mire", "", "Keep"}));
    // Writing what was read gives the same image.
    EXPECT_EQ(back.WriteImage(), db.WriteImage());
}

TEST(ItemDatabase, MissingTagReadsZeroAndRepeatedTagCountsOnce) {
    const auto image = RawImage([](CTagArchive& ar) {
        // The outer chunk is the weapon list and the inner one a single record. The two EndChunk
        // calls close them in reverse order.
        ar.BeginChunk(CItemDatabase::kWeapons);
        ar.BeginChunk(1);
        std::string name = "first";
        std::string again = "second";
        ar.ExchangeString(0, name);
        // Uses tag 0 a second time within the same record. The reader has to keep the first value,
        // and the later one must not reach the name lookup either.
        ar.ExchangeString(0, again);
        int32_t delay = 9;
        ar.ExchangeValue(21, delay);
        int32_t otherDelay = 10;
        ar.ExchangeValue(21, otherDelay);
        uint8_t shortRange = 0x7F;  // a payload shorter than the field reads zero-filled
        ar.ExchangeValue(23, shortRange);
        ar.EndChunk();
        ar.EndChunk();
    });
    CItemDatabase db = ReadBack(image);
    ASSERT_EQ(db.Weapons().GetCount(), 1u);
    const CWeaponPrototype& w = db.Weapons().Records()[0];
    EXPECT_EQ(w.name, "first");
    EXPECT_EQ(w.attackDelay, 9);
    EXPECT_EQ(w.group, "");
    EXPECT_EQ(w.minDamage, 0.0f);
    // A freshly constructed prototype starts with 1 here, as the last test shows, so 0 proves that
    // reading replaces the default.
    EXPECT_EQ(w.designFlag, 0);  // read records take the stored flag, here none
    EXPECT_EQ(w.damageShares, (std::array<float, 7>{}));
    // Builds the float whose lowest byte is 0x7F and whose other three are zero. It is tiny, about
    // 1.8e-43, but not zero, so a reader that ignored the short payload would give 0.0f and fail.
    uint32_t bits = 0x7F;
    float expected;
    std::memcpy(&expected, &bits, 4);
    EXPECT_EQ(w.rangeValue, expected);
    EXPECT_TRUE(w.firstList.empty());
    // Compares addresses: Find hands out the record stored in the table, not a copy of it.
    EXPECT_EQ(db.Weapons().Find("first"), &w);
    EXPECT_EQ(db.Weapons().Find("second"), nullptr);
}

// Two weapons named "sword" differ in attackDelay, 12 and 99. The name leads to index 1, while
// index 0 stays reachable, so item codes that hold index 0 still resolve to the first record.
TEST(ItemDatabase, DuplicateNamesFindTheLaterAndKeepBoth) {
    CItemDatabase db = SampleDatabase();
    CWeaponPrototype second = db.Weapons().Records()[0];
    second.attackDelay = 99;
    db.Weapons().Records().push_back(second);
    CItemDatabase back = ReadBack(db.WriteImage());
    ASSERT_EQ(back.Weapons().GetCount(), 2u);
    EXPECT_EQ(back.Weapons().Find("sword"), back.Weapons().GetAt(1));
    EXPECT_EQ(back.Weapons().GetAt(0)->attackDelay, 12);
    EXPECT_EQ(back.Weapons().GetAt(1)->attackDelay, 99);
    EXPECT_EQ(back.Weapons().Find("Sword"), nullptr);
    // Index 2 equals the count, the first one out of range.
    EXPECT_EQ(back.Weapons().GetAt(2), nullptr);
}

TEST(ItemDatabase, EmptyListGivesEmptyTableAndMissingListKeepsTable) {
    CItemDatabase db = SampleDatabase();
    const auto image = RawImage([](CTagArchive& ar) {
        ar.BeginChunk(CItemDatabase::kArmor);
        ar.EndChunk();
    });
    // Reads into the filled database rather than through ReadBack, since the point is which of the
    // old contents survive.
    db.ReadImage(image.data(), image.size());
    EXPECT_EQ(db.Armor().GetCount(), 0u);
    EXPECT_EQ(db.ResolvePrototype(kItemTypeArmor, 0), nullptr);
    // The name lookup has to be emptied together with the table, or "helm" would still lead to a
    // record that is gone.
    EXPECT_EQ(db.Armor().Find("helm"), nullptr);
    // The other five lists were absent: their tables stay.
    EXPECT_EQ(db.Weapons().GetCount(), 1u);
    EXPECT_EQ(db.Materials().GetCount(), 2u);
}

TEST(ItemDatabase, ResolvingCodes) {
    CItemDatabase db = ReadBack(SampleDatabase().WriteImage());
    struct Case {
        int32_t type;
        uint32_t code;
        const char* prototype;  // nullptr: none
        const char* material;
    };
    // The high 16 bits of a code hold the prototype index and the low 16 the material index, and
    // each half resolves by itself. 0x00010000 asks for weapon 1, which doesn't exist, and
    // material 0, so the result is no prototype but still iron.
    const Case cases[] = {
        {kItemTypeWeapon, 0x00000000, "sword", "iron"},
        {kItemTypeWeapon, 0x00000001, "sword", "steel"},
        {kItemTypeWeapon, 0x00000002, "sword", nullptr},  // material index = material count
        {kItemTypeWeapon, 0x00010000, nullptr, "iron"},
        {kItemTypeArmor, 0x00000000, "helm", "iron"},
        {kItemTypeQuick, 0x00000000, "spell container", "iron"},
        {kItemTypeQuest, 0x00000000, "amulet", "iron"},
        {kItemTypeLoot, 0x00000000, "material", "iron"},
        {kItemTypeSpell, 0x00000000, nullptr, "iron"},  // spell items have no table
        {0x3003, 0x00000000, nullptr, "iron"},
        {kItemTypeWeapon, 0xFFFFFFFF, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Adds type and code to the message of a failure inside the loop, as the cases share the
        // same assertions.
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << c.code);
        const CItemPrototype* p = db.ResolvePrototype(c.type, c.code);
        if (c.prototype) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->name, c.prototype);
            EXPECT_EQ(p->GetType(), c.type);
        } else {
            EXPECT_EQ(p, nullptr);
        }
        const CItemMaterial* m = db.ResolveMaterial(c.code);
        if (c.material) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->name, c.material);
        } else {
            EXPECT_EQ(m, nullptr);
        }
    }
}

TEST(ItemDatabase, MakingCodesRefusesIndexesThatWouldWrap) {
    CItemDatabase db = SampleDatabase();
    // With the one sample record this makes 301 loot prototypes, so 300 is the last valid index
    // and 301 the first refused.
    for (int i = 0; i < 300; ++i) {
        CLootPrototype l;
        l.name = "loot " + std::to_string(i);
        db.Loot().Records().push_back(l);
    }
    db = ReadBack(db.WriteImage());
    struct Case {
        int32_t type;
        // The indexes are 64 bits wide so that -1 and 0x10000 reach the check unchanged instead of
        // being cut to something valid first.
        int64_t prototype;
        int64_t material;
        bool ok;
        uint32_t code;
    };
    // A material of -1 is accepted and leaves the low half 0, but -2 is refused, as is -1 for the
    // prototype. Material 0x10000 must fail because ORed into the code it would turn prototype 0
    // into prototype 1.
    const Case cases[] = {
        {kItemTypeWeapon, 0, 1, true, 0x00000001},
        {kItemTypeWeapon, 0, -1, true, 0x00000000},
        {kItemTypeLoot, 300, 0, true, 300u << 16},  // indexes beyond a byte are fine for items
        {kItemTypeLoot, 301, 0, false, 0},
        {kItemTypeWeapon, 1, 0, false, 0},
        {kItemTypeWeapon, 0, 2, false, 0},          // material index = material count
        {kItemTypeWeapon, 0, 0x10000, false, 0},    // would wrap into the prototype bits
        {kItemTypeWeapon, 0x10000, 0, false, 0},
        {kItemTypeWeapon, -1, 0, false, 0},
        {kItemTypeWeapon, 0, -2, false, 0},
        {kItemTypeSpell, 0, -1, true, 0},           // the spell container's quick-item record
        {0x1234, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.prototype << " " << c.material);
        // A marker value: when the call refuses, the output must still hold it.
        uint32_t code = 0xABCDABCD;
        EXPECT_EQ(db.MakeItemCode(c.type, c.prototype, c.material, code), c.ok);
        EXPECT_EQ(code, c.ok ? c.code : 0xABCDABCD);
    }
}

TEST(ItemDatabase, FindAnyPrototypeTriesTablesInOrderAndReportsNotFound) {
    CItemDatabase db = SampleDatabase();
    // The same name in the weapon and loot tables. The weapon table is tried first, so its record
    // wins.
    CLootPrototype clash;
    clash.name = "sword";
    db.Loot().Records().push_back(clash);
    db = ReadBack(db.WriteImage());
    int32_t type = 0;
    uint32_t index = 99;
    ASSERT_TRUE(db.FindAnyPrototype("sword", type, index));
    EXPECT_EQ(type, kItemTypeWeapon);
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(db.FindAnyPrototype("material", type, index));
    EXPECT_EQ(type, kItemTypeLoot);
    // The successful lookups above wrote to both variables, so they get fresh markers before
    // checking that a failed one leaves them alone.
    type = 0;
    index = 99;
    EXPECT_FALSE(db.FindAnyPrototype("no such thing", type, index));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(index, 99u);
}

TEST(ItemDatabase, PotionTestIgnoresCase) {
    CQuickItemPrototype q;
    for (const char* kind : {"none", "NONE", "None"}) {
        q.materialKind = kind;
        EXPECT_TRUE(q.HasNoMaterial()) << kind;
    }
    // Begins with "none" but is longer, so the whole word has to match and not just a prefix.
    q.materialKind = "nones";
    EXPECT_FALSE(q.HasNoMaterial());
    CItemPrototype fresh;
    EXPECT_EQ(fresh.designFlag, 1);
}
