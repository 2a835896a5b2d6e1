/*
 * Checks how a trader's lists of prototypes, materials and runes are kept, streamed and turned
 * into new items and spells. A fixture extends the small item and spell databases, seeds both
 * random generators and binds an assortment to a stock that owns the managers and constructors.
 * Each test fills the lists, calls one or more generators and compares the result with values
 * worked out by hand or replayed from a copied generator. Counts, shuffles and material choices
 * draw from the 15-bit generator, while recipe and spell chances draw from ISAAC, so a test has to
 * seed the one it depends on just before the call. Generated items and spells arrive with one
 * reference that the receiving list must release.
 */
#include "rpg/trader_assortment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/random.h"
#include "item_test_support.h"
#include "platform/crt_rand.h"
#include "rpg/item.h"
#include "rpg/item_constructor.h"
#include "rpg/item_manager.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_manager.h"

using namespace item_testing;

namespace {

// A trader's stock stand-in: both managers and both constructors. The
// constructors go first and the spell manager last: items let their spells go.
class Stock : public CGameObject, public ISpellOwner, public IItemOwner, public ITraderAssortmentOwner {
public:
    Stock() {
        // Both managers get this object as their owner, the same object the assortment is given,
        // so items and spells made for the trader end up in these two managers and their instances
        // can be counted here.
        spells.Attach(this);
        items.Attach(this);
    }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Stock"; }
    int32_t GetClassId() const override { return 0; }
    CSpellConstructor* GetSpellConstructor() override { return &spellConstructor; }
    CSpellManager* GetSpellManager() override { return &spells; }
    CItemConstructor* GetItemConstructor() override { return &itemConstructor; }
    CItemManager* GetItemManager() override { return &items; }

    CSpellManager spells;
    CItemManager items;
    CSpellConstructor spellConstructor;
    CItemConstructor itemConstructor;
};

// The new items of one generator call; lets them go at the end of the test.
struct NewItems {
    ~NewItems() {
        // One Release per entry matches the single reference a generator leaves in the list. The
        // list is a local of the test body, so it dies before the fixture's stock and the managers
        // still exist when the items go back.
        for (CItem* item : list) item->Release();
    }
    std::vector<CItem*> list;
};

// The same holder for spells taken straight from GenerateRecipeSpells, where no item has taken a
// hold on them yet.
struct NewSpells {
    ~NewSpells() {
        for (CSpell* spell : list) spell->Release();
    }
    std::vector<CSpell*> list;
};

// Gives the stream form of an assortment as plain bytes. Tests use it to compare two assortments
// through their streams and to show that a failed read left a list empty.
std::vector<uint8_t> Written(const CTraderAssortment& a) {
    CMemoryStream out;
    a.Write(out);
    return Bytes(out);
}

// The process-wide ISAAC generator seeded with `seed`; a copy replays it.
void SeedIsaac(uint32_t seed) {
    GetRandom().Reset();
    GetRandom().InitWithSeed(seed);
}

// The first seed from 1 on whose first ISAAC value passes `test`.
template <class Test>
uint32_t IsaacSeedWhere(Test test) {
    // There is no upper bound, so a condition that no seed meets would never return. Each seed
    // gets a fresh generator, which makes the value tested here the same one the code under test
    // draws first after SeedIsaac with the returned seed.
    for (uint32_t seed = 1;; ++seed) {
        CRandom r;
        r.InitWithSeed(seed);
        if (test(r)) return seed;
    }
}

// Additions to the item fixture:
//   materials 3 "copper", 4 "silver" (metal); steel's value per unit is a
//     seventh of the sword's base value (the likeliest choice for a sword)
//   quick items: "wand" in group "wand", "scroll" in group "scroll" of no material
//   loot 7.. "instruction armor", "instruction weapon", "instruction quick item", "prototype", "rune"
//   runes 2 "r2" (strength 0.8), 3 "fe", 4 "fe2", 5 "m" (strength -1), 6 "x", 7 "r3" (strength 0.8)
class TraderAssortmentTest : public ItemDatabaseTest {
protected:
    void SetUp() override {
        // The base set-up has to run first: the lines below change records it has already added,
        // by position, and append behind them.
        ItemDatabaseTest::SetUp();
        CItemDatabase& db = Items();
        db.Materials().Records().push_back(Material("copper", 3));
        db.Materials().Records().push_back(Material("silver", 4));
        db.Materials().Records()[1].valuePerUnit = 100.0f / 7.0f;
        db.QuickItems().Records()[1].group = "wand";
        db.QuickItems().Records()[2].group = "scroll";
        db.QuickItems().Records()[2].materialKind = "none";
        // Counts up through the names below, so the order of that list sets the kinds: weapon 0,
        // armor 1, quick item 2, prototype 3, rune 4.
        int32_t instruction = 0;
        for (const char* name :
             {"instruction weapon", "instruction armor", "instruction quick item", "prototype", "rune"}) {
            CLootPrototype l;
            FillCommon(l, name, 40.0f);
            l.materialKind = "none";
            l.lootKind = CItemLoot::kInstruction;
            l.instructionKind = instruction++;
            // A position no test expects. An instruction that kept its prototype's value instead
            // of receiving the listed record's position would show up as 99.
            l.referencedIndex = 99;
            db.Loot().Records().push_back(l);
        }
        // Indexes are rebuilt only after the last push. Growing a table can move its records, and
        // the tests keep pointers into these tables from here on.
        db.Materials().RebuildIndex();
        db.QuickItems().RebuildIndex();
        db.Loot().RebuildIndex();

        // The base fixture holds "r" at position 0 and "e" at 1, so these start at 2. Tests rely
        // on the positions, since a rune string stores position plus one.
        Db().Runes().Records().push_back(spell_testing::Rune("r2", 0.8f, 0.0f, 1));
        Db().Runes().Records().push_back(spell_testing::Rune("fe", 1.0f));
        Db().Runes().Records().push_back(spell_testing::Rune("fe2", 1.0f));
        Db().Runes().Records().push_back(spell_testing::Rune("m", -1.0f));
        // By far the strongest rune, so a best-rune table that failed to leave out its class would
        // show it at once.
        Db().Runes().Records().push_back(spell_testing::Rune("x", 9.0f));
        Db().Runes().Records().push_back(spell_testing::Rune("r3", 0.8f));
        Index();

        // Fixed start values for both generators, so tests that seed neither still give the same
        // result on every run and in whatever order they run.
        platform::CrtSrand(1);
        SeedIsaac(5);
    }
    void TearDown() override {
        // Both generators are process-wide and would carry their state into the next test. Seed 1
        // is also the state the C runtime starts in when nobody has called srand.
        GetRandom().Reset();
        platform::CrtSrand(1);
        ItemDatabaseTest::TearDown();
    }

    // These helpers take the position in the database table, not the position in the assortment's
    // list. They return the database's own records, which the assortment requires, as it compares
    // addresses.
    const CItemMaterial* Mat(size_t i) { return Items().Materials().GetAt(i); }
    const CWeaponPrototype* Weapon(size_t i) { return Items().Weapons().GetAt(i); }
    const CArmorPrototype* Armor(size_t i) { return Items().Armor().GetAt(i); }
    const CQuickItemPrototype* Quick(size_t i) { return Items().QuickItems().GetAt(i); }
    const CRuneRecord* RuneCode(const char* code) { return Db().FindRune(code); }
    // Appends one recipe to a table. The default mask 1 sets bit 0 only, which serves trader index
    // 0, the index that tests without SetTraderIndex work with.
    void AddRecipe(std::vector<CSpellRecipe>& table, const char* prototype, std::vector<std::string> required,
                   std::vector<std::string> optional, const char* filler, uint32_t mask = 1) {
        CSpellRecipe r;
        r.prototypeName = prototype;
        r.requiredRunes = std::move(required);
        r.optionalRunes = std::move(optional);
        r.fillerRune = filler;
        r.traderMask = mask;
        table.push_back(r);
    }

    // Must stay declared before the assortment, which takes its address on construction and is
    // destroyed first.
    Stock stock;
    CTraderAssortment assortment{&stock};
};

TEST_F(TraderAssortmentTest, DrawsAndShufflesFollowTheFifteenBitSequence) {
    // The 15-bit sequence from seed 1: 41, 18467, 6334, 26500, 19169, ...
    platform::CrtSrand(1);
    // The formula is minimum + (value x d / 32767) mod d with d = maximum - minimum + 1. The final
    // modulo matters for the largest value: 32767 x 10 / 32767 is 10, which would land one above
    // the maximum of 9 and wraps to 0 instead.
    EXPECT_EQ(CTraderAssortment::Draw(0, 9), 0);   // 41 x 10 / 32767 = 0
    EXPECT_EQ(CTraderAssortment::Draw(1, 3), 2);   // 1 + (18467 x 3 / 32767) mod 3
    // Bounds that leave no choice must not use up a value. Otherwise a fixed count such as (3, 3)
    // would shift each later result of a seeded sequence, and many expectations in the tests below
    // count on that not happening.
    EXPECT_EQ(CTraderAssortment::Draw(3, 3), 3);   // equal bounds: the maximum, no draw
    EXPECT_EQ(CTraderAssortment::Draw(9, 2), 2);   // crossed bounds: the maximum, no draw
    EXPECT_EQ(CTraderAssortment::Draw(-5, 5), -3); // -5 + (6334 x 11 / 32767) mod 11
    // The widest range stays inside 32 bits: d = 2^32.
    EXPECT_EQ(CTraderAssortment::Draw(-2147483647 - 1, 2147483647),
              static_cast<int32_t>(-2147483648LL + (26500LL * 4294967296LL / 32767) % 4294967296LL));
    EXPECT_EQ(platform::CrtRand(), 19169);  // exactly four draws were taken

    platform::CrtSrand(1);
    std::vector<int> list = {0, 1, 2, 3, 4};
    // i = 1: 41 mod 2 = 1; i = 2: 18467 mod 3 = 2; i = 3: 6334 mod 4 = 2; i = 4: 26500 mod 5 = 0.
    CTraderAssortment::Shuffle(list);
    // Step i swaps element i with the drawn position. Steps 1 and 2 draw their own position and
    // change nothing, step 3 swaps positions 3 and 2 to give 0 1 3 2 4, and step 4 swaps positions
    // 4 and 0. A list of one element takes no draw.
    EXPECT_EQ(list, (std::vector<int>{4, 1, 3, 2, 0}));
}

TEST_F(TraderAssortmentTest, ListsTakeEachDatabaseRecordOnce) {
    // The second record goes in first to show that a list keeps the order of adding, not the order
    // of the database table. The repeat two lines down neither adds an entry nor moves the
    // existing one.
    assortment.AddWeaponPrototype(Weapon(1));
    assortment.AddWeaponPrototype(Weapon(0));
    assortment.AddWeaponPrototype(Weapon(1));
    assortment.AddWeaponPrototype(nullptr);
    CWeaponPrototype stray = *Weapon(0);  // equal, but not the database's record
    assortment.AddWeaponPrototype(&stray);
    EXPECT_EQ(assortment.GetWeaponPrototypes(), (std::vector<const CWeaponPrototype*>{Weapon(1), Weapon(0)}));

    assortment.AddArmorPrototype(Armor(0));
    assortment.AddArmorPrototype(Armor(0));
    assortment.AddQuickItemPrototype(Quick(2));
    assortment.AddSpellPrototype(ProtoAt(1));
    assortment.AddSpellPrototype(ProtoAt(1));
    assortment.AddRune(RuneAt(0));
    assortment.AddRune(nullptr);
    EXPECT_EQ(assortment.GetArmorPrototypes().size(), 1u);
    EXPECT_EQ(assortment.GetQuickItemPrototypes().size(), 1u);
    EXPECT_EQ(assortment.GetSpellPrototypes(), (std::vector<const CSpellPrototype*>{ProtoAt(1)}));
    EXPECT_EQ(assortment.GetRunes(), (std::vector<const CRuneRecord*>{RuneAt(0)}));

    assortment.SetMaterialStock(Mat(1), 20, 50);
    assortment.SetMaterialStock(Mat(0), 2, 4);
    // Moves the count away from its maximum, so the next call can be seen to set it back: 7
    // becomes 9.
    assortment.Materials()[0].count = 7;
    assortment.SetMaterialStock(Mat(1), 5, 9);  // listed: new bounds, count back to the maximum
    // A null material is ignored like the other null records, leaving two entries.
    assortment.SetMaterialStock(nullptr, 1, 1);
    ASSERT_EQ(assortment.GetMaterials().size(), 2u);
    EXPECT_EQ(assortment.GetMaterials()[0].GetMaterial(), Mat(1));
    EXPECT_EQ(assortment.GetMaterials()[0].minimum, 5);
    EXPECT_EQ(assortment.GetMaterials()[0].maximum, 9);
    EXPECT_EQ(assortment.GetMaterials()[0].count, 9);
    EXPECT_EQ(assortment.GetMaterials()[1].count, 4);

    platform::CrtSrand(1);
    assortment.RandomizeMaterialCounts();
    // Each entry takes one draw in list order. The first gives 5 + 0 = 5 and the second 2 + 1 = 3,
    // both within their own bounds.
    EXPECT_EQ(assortment.GetMaterials()[0].count, 5 + (41 * 5 / 32767) % 5);
    EXPECT_EQ(assortment.GetMaterials()[1].count, 2 + (18467 * 3 / 32767) % 3);

    CTraderAssortment other;
    other.AddSpellPrototype(ProtoAt(0));
    other.AddRune(RuneAt(1));
    other.AddRune(RuneAt(0));
    // Copying replaces both lists and does not append: the spell prototype and the rune added
    // above are gone, and the other list's order is kept.
    assortment.CopySpellsAndRunes(other);
    EXPECT_EQ(assortment.GetSpellPrototypes(), (std::vector<const CSpellPrototype*>{ProtoAt(0)}));
    EXPECT_EQ(assortment.GetRunes(), (std::vector<const CRuneRecord*>{RuneAt(1), RuneAt(0)}));

    CTraderAssortment::SkillValues low{}, high{};
    // Different slots are set in the two arrays, so a call that mixed up lowest and highest could
    // not pass.
    low[3] = 1.5f;
    high[7] = 9.0f;
    assortment.SetSkillValues(low, high);
    EXPECT_EQ(assortment.GetLowestSkills(), low);
    EXPECT_EQ(assortment.GetHighestSkills(), high);
}

TEST_F(TraderAssortmentTest, EmptyStreamFormIsSixZeroCounts) {
    // Six lists, each a four-byte count even when empty, give 24 bytes. The tests on malformed
    // input use this image to recognise an assortment with nothing in it.
    EXPECT_EQ(Written(CTraderAssortment{}), std::vector<uint8_t>(24, 0));
}

TEST_F(TraderAssortmentTest, StreamFormIsByteExactAndReadsBack) {
    assortment.AddArmorPrototype(Armor(1));
    assortment.AddWeaponPrototype(Weapon(0));
    assortment.AddWeaponPrototype(Weapon(1));
    // A new entry starts with its count at the maximum, so the maximum appears twice in the
    // stream. Its four different bytes come out as 4, 3, 2, 1, which fixes the byte order as
    // lowest first.
    assortment.SetMaterialStock(Mat(2), 3, 0x01020304);
    assortment.AddSpellPrototype(ProtoAt(0));
    assortment.AddRune(RuneCode("fe2"));
    const std::vector<uint8_t> expected = {
        1, 0, 0, 0, 'b', 'o', 'o', 't', 's', 0,                    // armour
        2, 0, 0, 0, 's', 'w', 'o', 'r', 'd', 0, 'b', 'o', 'w', 0,  // weapons
        0, 0, 0, 0,                                                // quick items
        1, 0, 0, 0, 'G', 'o', 'l', 'd', 0, 3, 0, 0, 0, 4, 3, 2, 1, 4, 3, 2, 1,  // materials
        1, 0, 0, 0, 'S', 'p', 'a', 'r', 'k', 0,                    // spell prototypes by name
        1, 0, 0, 0, 'f', 'e', '2', 0};                             // runes by code
    EXPECT_EQ(Written(assortment), expected);

    CMemoryStream in;
    in.Assign(expected.data(), static_cast<int32_t>(expected.size()));
    // Built without an owner: reading needs only the process-wide databases, where the names in
    // the stream are looked up.
    CTraderAssortment copy;
    ASSERT_TRUE(copy.Read(in));
    EXPECT_TRUE(in.IsGood());
    // The reader must stop exactly behind the last rune, because an assortment may be followed by
    // other data in the same stream.
    EXPECT_EQ(in.GetRemaining(), 0);
    EXPECT_EQ(Written(copy), expected);
}

TEST_F(TraderAssortmentTest, ReadAppendsKnownRecordsOnceAndKeepsEveryMaterialEntry) {
    // Listed before the read so that appending can be told from replacing. The bow stays first,
    // the sword lands behind it, and the bow named in the stream adds nothing.
    assortment.AddWeaponPrototype(Weapon(1));
    CMemoryStream in;
    // The lists follow the order of the stream form, so this zero stands for armour, and the zero
    // after the three weapon names for quick items.
    in.WriteInt32(0);
    in.WriteInt32(3);
    in.WriteSz("sword");
    in.WriteSz("bow");      // already listed
    in.WriteSz("dagger");   // names no prototype
    in.WriteInt32(0);
    in.WriteInt32(2);
    in.WriteSz("iron");
    // Each material entry carries three numbers after its name: minimum, maximum and count.
    for (int32_t v : {1, 2, 2}) in.WriteInt32(v);
    in.WriteSz("mithril");  // names no material: kept, written back as read
    for (int32_t v : {4, 5, 6}) in.WriteInt32(v);
    in.WriteInt32(2);
    in.WriteSz("Bolt");
    in.WriteSz("Bolt");
    in.WriteInt32(2);
    in.WriteSz("zz");
    in.WriteSz("r");
    // Writing leaves the position at the end, so the stream has to be rewound before it can be
    // read.
    in.Seek(0);
    ASSERT_TRUE(assortment.Read(in));

    EXPECT_EQ(assortment.GetWeaponPrototypes(), (std::vector<const CWeaponPrototype*>{Weapon(1), Weapon(0)}));
    ASSERT_EQ(assortment.GetMaterials().size(), 2u);
    EXPECT_EQ(assortment.GetMaterials()[0].GetMaterial(), Mat(0));
    EXPECT_EQ(assortment.GetMaterials()[1].GetMaterial(), nullptr);
    EXPECT_EQ(assortment.GetMaterials()[1].count, 6);
    EXPECT_EQ(assortment.GetSpellPrototypes(), (std::vector<const CSpellPrototype*>{ProtoAt(1)}));
    EXPECT_EQ(assortment.GetRunes(), (std::vector<const CRuneRecord*>{RuneCode("r")}));

    const std::vector<uint8_t> out = Written(assortment);
    const std::string text(out.begin(), out.end());
    // The length 12 is needed because the literal contains zero bytes and would otherwise end
    // after the name. It covers seven letters, the closing zero and the four bytes of the minimum,
    // 4.
    EXPECT_NE(text.find(std::string("mithril\0\4\0\0\0", 12)), std::string::npos);

    // The unresolved entry is no material to make anything of.
    NewItems made;
    // The draw of 5 covers both entries, yet only iron gives an item. The entry with a null
    // material must be passed over, not followed.
    assortment.MakeMaterials(5, 5, made.list);
    ASSERT_EQ(made.list.size(), 1u);
    EXPECT_EQ(dynamic_cast<CItemLoot*>(made.list[0])->GetReferencedIndex(), Mat(0)->number);
}

TEST_F(TraderAssortmentTest, MalformedStreamsAppendNothing) {
    // Builds a stream from leading numbers, an optional name with its zero byte and trailing
    // numbers, rewound for reading. With three leading zeros the armour, weapon and quick item
    // lists are empty and the fourth number is the material count.
    const auto stream = [](std::vector<int32_t> head, const char* name = nullptr, std::vector<int32_t> tail = {}) {
        auto s = std::make_unique<CMemoryStream>();
        for (int32_t v : head) s->WriteInt32(v);
        if (name) s->WriteSz(name);
        for (int32_t v : tail) s->WriteInt32(v);
        s->Seek(0);
        return s;
    };
    struct Case {
        const char* what;
        std::unique_ptr<CMemoryStream> in;
    };
    // The cases break off at different depths. A count of 0x7FFFFFFF with only four bytes behind
    // it must fail instead of being believed. In the last case the first list is complete before
    // the stream ends, which shows that lists already read are dropped as well.
    Case cases[] = {
        {"empty", stream({})},
        {"negative count", stream({-1})},
        {"count beyond the bytes", stream({0x7FFFFFFF, 0})},
        {"name without its zero byte", stream({0, 1})},
        {"material entries beyond the bytes", stream({0, 0, 0, 1}, "iron")},
        {"material short of its numbers", stream({0, 0, 0, 1}, "iron", {1, 2})},
        {"rune list missing", stream({1}, "helm")},
    };
    for (Case& c : cases) {
        CTraderAssortment a;
        EXPECT_FALSE(a.Read(*c.in)) << c.what;
        // The stream itself must be marked bad too, so code reading further data from it notices
        // the failure without the return value.
        EXPECT_FALSE(c.in->IsGood()) << c.what;
        EXPECT_EQ(Written(a), std::vector<uint8_t>(24, 0)) << c.what;
    }
}

TEST_F(TraderAssortmentTest, ReaderSurvivesTruncatedMutatedAndRandomBytes) {
    assortment.AddArmorPrototype(Armor(0));
    assortment.AddWeaponPrototype(Weapon(0));
    assortment.AddQuickItemPrototype(Quick(0));
    assortment.SetMaterialStock(Mat(0), 1, 2);
    assortment.SetMaterialStock(Mat(3), 3, 4);
    assortment.AddSpellPrototype(ProtoAt(1));
    assortment.AddRune(RuneAt(0));
    const std::vector<uint8_t> image = Written(assortment);
    // Any outcome is accepted as long as the reader returns. An assortment that was read is also
    // written again, so entries built from damaged names and numbers pass through the writer too.
    const auto read = [](const std::vector<uint8_t>& bytes) {
        CMemoryStream in;
        in.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        CTraderAssortment a;
        if (a.Read(in)) {
            // The shortest material entry has 13 bytes: an empty name's zero byte and three
            // four-byte numbers. Unknown materials are kept, so this bound on the list's size has
            // to come from the stream's length.
            EXPECT_LE(a.GetMaterials().size(), bytes.size() / 13);
            Written(a);
        }
    };
    // Takes each prefix from no bytes up to the whole image, so the data ends once inside each
    // field.
    for (size_t n = 0; n <= image.size(); ++n) read(std::vector<uint8_t>(image.begin(), image.begin() + n));
    // A generator of its own with a fixed seed. The standard defines its output, so a failing
    // round can be repeated, and the two generators of the game stay untouched.
    std::mt19937 rng(4321);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = image;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        read(bytes);
    }
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(rng() % 200);
        // Three bytes in four are 0, 1 or 2. Evenly spread bytes would mostly form huge counts and
        // fail at the first list, while small ones let the reader get further into the data.
        for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3);
        read(bytes);
    }
}

TEST_F(TraderAssortmentTest, InstructionsCarryTheListedPositionsAndDrawnCounts) {
    // Added in reverse table order so that the two positions differ: the instructions must refer
    // to database positions 1, 0 and not to list positions 0, 1.
    assortment.AddWeaponPrototype(Weapon(1));
    assortment.AddWeaponPrototype(Weapon(0));
    assortment.AddArmorPrototype(Armor(1));
    assortment.AddQuickItemPrototype(Quick(2));  // group "scroll": no instruction
    assortment.AddQuickItemPrototype(Quick(0));
    assortment.AddSpellPrototype(ProtoAt(1));
    assortment.AddRune(RuneCode("fe"));
    using Maker = void (CTraderAssortment::*)(int32_t, int32_t, std::vector<CItem*>&);
    struct Case {
        const char* what;
        Maker make;
        const char* loot;
        std::vector<int32_t> referenced;
    };
    // One row for each kind of list that gives instructions, with the expected database positions
    // in list order. Quick items expect only position 0, since the scroll listed before it gives
    // none.
    const Case cases[] = {
        {"weapons", &CTraderAssortment::MakeWeaponInstructions, "instruction weapon", {1, 0}},
        {"armour", &CTraderAssortment::MakeArmorInstructions, "instruction armor", {1}},
        {"quick items", &CTraderAssortment::MakeQuickItemInstructions, "instruction quick item", {0}},
        {"spell prototypes", &CTraderAssortment::MakeSpellPrototypes, "prototype", {1}},
        {"runes", &CTraderAssortment::MakeRunes, "rune", {3}},
    };
    for (const Case& c : cases) {
        // Equal bounds give a count of 3 without using a random value.
        NewItems made;
        (assortment.*c.make)(3, 3, made.list);
        ASSERT_EQ(made.list.size(), c.referenced.size()) << c.what;
        for (size_t i = 0; i < made.list.size(); ++i) {
            auto* loot = dynamic_cast<CItemLoot*>(made.list[i]);
            ASSERT_NE(loot, nullptr) << c.what;
            EXPECT_EQ(loot->GetPrototype(), Items().Loot().Find(c.loot)) << c.what;
            EXPECT_EQ(loot->GetReferencedIndex(), c.referenced[i]) << c.what;
            EXPECT_EQ(loot->GetCount(), 3) << c.what;
            EXPECT_EQ(loot->GetItemCode() & 0xFFFF, 0u) << c.what;  // no material
            // The single reference is the one NewItems lets go. A second one would keep the item
            // alive in the manager after the test.
            EXPECT_EQ(loot->GetRefCount(), 1) << c.what;
        }
    }

    // Counts between the bounds come from the 15-bit generator, one per item.
    platform::CrtSrand(1);
    NewItems made;
    assortment.MakeWeaponInstructions(1, 3, made.list);
    ASSERT_EQ(made.list.size(), 2u);
    EXPECT_EQ(made.list[0]->GetCount(), 1);  // 1 + (41 x 3 / 32767) mod 3
    EXPECT_EQ(made.list[1]->GetCount(), 2);  // 1 + (18467 x 3 / 32767) mod 3
}

TEST_F(TraderAssortmentTest, MaterialBatchesTakeAllEntriesInOrderWhenTheDrawCoversThem) {
    // Equal bounds fix each count, and 10 to 14 are all different, so an item paired with the
    // wrong entry would be noticed.
    for (size_t i = 0; i < 5; ++i) assortment.SetMaterialStock(Mat(i), static_cast<int32_t>(10 + i), static_cast<int32_t>(10 + i));
    NewItems all;
    // The batch size of 7 exceeds the five entries, so each entry is taken once and no shuffle
    // happens. The size does not make entries repeat.
    assortment.MakeMaterials(7, 7, all.list);
    ASSERT_EQ(all.list.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        auto* loot = dynamic_cast<CItemLoot*>(all.list[i]);
        ASSERT_NE(loot, nullptr);
        EXPECT_EQ(loot->GetPrototype(), Items().Loot().Find("material"));
        EXPECT_EQ(loot->GetReferencedIndex(), Mat(i)->number);
        // An item code holds the position in the item's own table in the upper 16 bits and the
        // material number in the lower 16.
        EXPECT_EQ(loot->GetItemCode(), static_cast<uint32_t>(Items().Loot().FindIndex("material")) << 16 | i);
        EXPECT_EQ(loot->GetCount(), static_cast<int32_t>(10 + i));
        EXPECT_EQ(assortment.GetMaterials()[i].GetMaterial(), Mat(i));  // order unchanged
        // Material items leave the stock as it was, unlike finished weapons, which use up what
        // they are made of.
        EXPECT_EQ(assortment.GetMaterials()[i].count, static_cast<int32_t>(10 + i));  // stock unchanged
    }

    // Fewer than the entries: the list itself is shuffled and its head taken.
    platform::CrtSrand(1);
    NewItems two;
    // Equal bounds take no value, so the shuffle gets the whole sequence from seed 1 and ends in
    // the same order 4, 1, 3, 2, 0 as in the shuffle test above. Callers must expect the
    // assortment's own list to be reordered.
    assortment.MakeMaterials(2, 2, two.list);
    ASSERT_EQ(two.list.size(), 2u);
    std::vector<const CItemMaterial*> order;
    for (const CTraderMaterialStock& e : assortment.GetMaterials()) order.push_back(e.GetMaterial());
    EXPECT_EQ(order, (std::vector<const CItemMaterial*>{Mat(4), Mat(1), Mat(3), Mat(2), Mat(0)}));
    EXPECT_EQ(dynamic_cast<CItemLoot*>(two.list[0])->GetReferencedIndex(), 4);
    EXPECT_EQ(dynamic_cast<CItemLoot*>(two.list[1])->GetReferencedIndex(), 1);

    NewItems none;
    // A negative batch size counts as none. Taken as an unsigned size it would cover the whole
    // list.
    assortment.MakeMaterials(-3, -3, none.list);
    EXPECT_TRUE(none.list.empty());
}

TEST_F(TraderAssortmentTest, FinishedItemChoosesItsMaterialByValueAndUsesUpStock) {
    // Sword: base value 100, six units of metal. Iron is worth 2.5 a unit
    // (chance 10), steel a seventh of 100 (chance 110, always taken).
    struct Case {
        uint32_t seed;
        std::vector<size_t> stock;
        size_t chosen;
    };
    // Materials are tried in list order, each with a draw from 1 to 100 that must be below its
    // chance. If all of them miss, the list is shuffled and its first entry is used, so a material
    // with a chance that never hits can still be chosen.
    const Case cases[] = {
        {1, {0, 1}, 0},      // first draw 1 + 41 x 100 / 32767 = 1: below 10, iron
        {12345, {0, 1}, 1},  // 24 for iron: no; 59 for steel: yes
        {897, {0, 2}, 2},    // 10 and 47 both miss; the shuffle (21848 mod 2 = 0) puts Gold first
        {12345, {2, 0}, 2},  // 24 and 59 both miss; the shuffle (25795 mod 2 = 1) keeps Gold first
    };
    for (const Case& c : cases) {
        CTraderAssortment a(&stock);
        a.AddWeaponPrototype(Weapon(0));
        for (size_t m : c.stock) a.SetMaterialStock(Mat(m), 20, 20);
        platform::CrtSrand(c.seed);
        // This seed makes the spell chance miss, so the weapon stays plain and the test looks at
        // the material alone.
        SeedIsaac(IsaacSeedWhere([](CRandom& r) { return r.Next() % 101 >= 50; }));  // no spell
        NewItems made;
        // Neither the fixed count nor a list of one prototype takes a 15-bit value, so the first
        // draw after the seed goes to the first listed material.
        a.MakeWeapons(1, 1, made.list);
        ASSERT_EQ(made.list.size(), 1u) << c.seed;
        // The sword is at position 0 of its table, which leaves the upper half of the code zero
        // and the code equal to the material number.
        EXPECT_EQ(made.list[0]->GetItemCode(), static_cast<uint32_t>(Mat(c.chosen)->number)) << c.seed;
        EXPECT_EQ(made.list[0]->GetSpell(), nullptr);
        for (const CTraderMaterialStock& e : a.GetMaterials())
            EXPECT_EQ(e.count, e.GetMaterial() == Mat(c.chosen) ? 14 : 20) << c.seed;
    }
    // The third case: 1 + ((2967 x 100) / 32767) mod 100 = 10 is not below 10.
    EXPECT_EQ(1 + 2967 * 100 / 32767 % 100, 10);
}

TEST_F(TraderAssortmentTest, PrototypeWithoutEnoughStockIsNotMadeAndNothingTakesItsPlace) {
    // The two entries hold 50 each and so 100 together, but a weapon is made of a single material
    // and neither entry covers the amount alone.
    Items().Weapons().Records()[1].materialAmount = 100;  // the bow needs more than any stock
    assortment.AddWeaponPrototype(Weapon(1));
    assortment.AddWeaponPrototype(Weapon(0));
    assortment.SetMaterialStock(Mat(1), 20, 50);
    assortment.SetMaterialStock(Mat(0), 20, 50);
    SeedIsaac(IsaacSeedWhere([](CRandom& r) { return r.Next() % 101 >= 50; }));
    NewItems made;
    // Both prototypes are taken for the batch of two. The bow fails and is dropped, and the sword
    // is not made a second time to fill the gap.
    assortment.MakeWeapons(2, 2, made.list);
    ASSERT_EQ(made.list.size(), 1u);
    EXPECT_EQ(made.list[0]->GetPrototype(), Weapon(0));
    // Of 100 units the sword takes six from one entry and the failed bow none. The sum holds
    // whichever material the sword got, so the test does not depend on that choice.
    EXPECT_EQ(assortment.GetMaterials()[0].count + assortment.GetMaterials()[1].count, 94);
    // An item is already created when the material choice fails, so it has to be released again or
    // the manager would count two.
    EXPECT_EQ(stock.items.GetInstanceCount(), 1);  // the given-up item went back
}

TEST_F(TraderAssortmentTest, FinishedQuickItemsSkipWandsAndScrollsComeInDozens) {
    assortment.AddQuickItemPrototype(Quick(1));  // group "wand"
    assortment.AddQuickItemPrototype(Quick(0));  // material kind "NONE"
    assortment.AddQuickItemPrototype(Quick(2));  // scroll (kind 8, "Bolt{r}")
    platform::CrtSrand(12345);
    NewItems made;
    assortment.MakeQuickItems(5, 5, made.list);
    ASSERT_EQ(made.list.size(), 2u);
    EXPECT_EQ(made.list[0]->GetPrototype(), Quick(0));
    EXPECT_EQ(made.list[0]->GetCount(), 1);
    EXPECT_EQ(made.list[1]->GetPrototype(), Quick(2));
    // The value 7584 is the first one after seed 12345: the fixed batch size, the complete list,
    // the skipped wand and the item without material take no draw before it. Stacks of scrolls
    // therefore range from 20 to 49.
    EXPECT_EQ(made.list[1]->GetCount(), 26);  // 20 + (7584 x 30 / 32767) mod 30
    ASSERT_NE(made.list[1]->GetSpell(), nullptr);

    // A draw of 0 (41 x 2 / 32767) makes nothing.
    platform::CrtSrand(1);
    NewItems none;
    assortment.MakeQuickItems(0, 1, none.list);
    EXPECT_TRUE(none.list.empty());
}

TEST_F(TraderAssortmentTest, BestRunesKeepTheStrongestOrTheLastOfFAndIClasses) {
    // Listed: r (0.5), r2 (0.8), r3 (0.8), fe, fe2, m, x, e.
    for (const char* code : {"r", "r2", "r3", "fe", "fe2", "m", "x", "e"}) assortment.AddRune(RuneCode(code));
    // Preparing recipes also builds the table of best runes from the listed runes, so an empty
    // recipe table is enough here.
    assortment.PrepareRecipes({});
    EXPECT_EQ(assortment.FindBestRune("r"), RuneCode("r2"));   // 0.8 beats 0.5; the first of equals stays
    EXPECT_EQ(assortment.FindBestRune("fe"), RuneCode("fe2"));  // the later one
    EXPECT_EQ(assortment.FindBestRune("m"), RuneCode("m"));
    EXPECT_EQ(assortment.FindBestRune("e"), RuneCode("e"));
    EXPECT_EQ(assortment.FindBestRune("x"), nullptr);  // other classes are not entered
    // The class key of "fe2" is two letters long, so a lookup by the first letter alone finds
    // nothing.
    EXPECT_EQ(assortment.FindBestRune("f"), nullptr);
    EXPECT_EQ(CTraderAssortment::RuneClassKey(*RuneCode("fe2")), "fe");
    EXPECT_EQ(CTraderAssortment::RuneClassKey(*RuneCode("r2")), "r");
}

TEST_F(TraderAssortmentTest, RecipesServeOnlyTheirTradersAndListedPrototypes) {
    assortment.AddSpellPrototype(ProtoAt(1));  // Bolt only
    std::vector<CSpellRecipe> table;
    AddRecipe(table, "Bolt", {}, {}, "", 0x1);       // trader 1
    AddRecipe(table, "Bolt", {}, {}, "", 0x4);       // trader 3
    AddRecipe(table, "Spark", {}, {}, "", 0xFFFFFFFF);  // prototype not listed
    // Bits 0 and 31 are set, so this recipe serves trader indexes 0 and 31.
    AddRecipe(table, "Bolt", {}, {}, "", 0x80000001);
    struct Case {
        int32_t traderIndex;
        std::vector<size_t> eligible;
    };
    // The trader index selects one bit of the mask. Index 32 gives the same recipes as index 0, as
    // only the index modulo 32 counts.
    for (const Case& c : {Case{0, {0, 3}}, Case{2, {1}}, Case{1, {}}, Case{31, {3}}, Case{32, {0, 3}}}) {
        assortment.SetTraderIndex(c.traderIndex);
        assortment.PrepareRecipes(table);
        std::vector<const CSpellRecipe*> expected;
        // Eligible recipes are compared by address: the assortment points into the given table,
        // which must therefore stay in place while those recipes are in use.
        for (size_t i : c.eligible) expected.push_back(&table[i]);
        EXPECT_EQ(assortment.GetEligibleRecipes(), expected) << c.traderIndex;
    }

    // Trader 2 never gets a spell from these recipes, whatever the draws.
    Items().Weapons().Records()[0].spellCapacity = 100;
    Items().Weapons().Records()[0].refillMaximum = 1000;
    // The weapon and container generators take their recipes from the process-wide database, not
    // from a table prepared earlier by hand.
    GetSpellDatabase().WeaponRecipes() = table;
    GetSpellDatabase().ContainerRecipes() = table;
    // Index 1 is served only by the recipe for Spark, which is not a listed prototype. Capacity,
    // refill and skills are set high above, so the missing recipe is what leaves the weapons
    // without spells.
    assortment.SetTraderIndex(1);
    assortment.AddWeaponPrototype(Weapon(0));
    // Twenty swords of six units use 120, so the stock cannot run out and hide the result.
    assortment.SetMaterialStock(Mat(1), 1000, 1000);
    CTraderAssortment::SkillValues high;
    high.fill(100.0f);
    assortment.SetSkillValues(high, high);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SeedIsaac(seed);
        NewItems made;
        assortment.MakeWeapons(1, 1, made.list);
        assortment.MakeSpellContainers(40, 50, made.list);
        // The containers go into the same list, so a size of one shows that the weapon was made
        // and no container was.
        ASSERT_EQ(made.list.size(), 1u);
        EXPECT_EQ(made.list[0]->GetSpell(), nullptr);
    }
}

TEST_F(TraderAssortmentTest, RecipeSpellsFollowTheBudget) {
    // Bolt: base level 2, base cost 4, casting skill 0. Rune r: level 1, cost 1.
    assortment.AddSpellPrototype(ProtoAt(1));
    for (const char* code : {"r", "e", "m", "fe"}) assortment.AddRune(RuneCode(code));
    // Raises r plus e to level 2 + 1 + 2 = 5, which puts the edge between the two budgets below:
    // 4.4 rounds to 4 and is too little, 4.5 rounds to 5 and is just enough.
    Db().Runes().Records()[1].level = 2;  // e
    struct Case {
        const char* what;
        std::vector<std::string> required;
        std::string filler;
        float budget;
        std::vector<std::string> runes;  // none: no spell
        bool made;
    };
    // The level is the prototype's base level plus that of each rune, and it may equal the rounded
    // budget. With 6.0, four r runes bring 2 up to 6 and a fifth would exceed it. Eight runes are
    // the limit: the filler stops there, while nine required ones give no spell and are not cut
    // short.
    const Case cases[] = {
        {"required only", {"r", "fe"}, "", 3.0f, {"r", "fe"}, true},
        {"required above the budget", {"r", "e"}, "", 4.4f, {}, false},
        {"budget rounded to nearest", {"r", "e"}, "", 4.5f, {"r", "e"}, true},
        {"missing keys are left out", {"q", "r"}, "", 3.0f, {"r"}, true},
        {"filler up to the budget", {}, "r", 6.0f, {"r", "r", "r", "r"}, true},
        {"filler up to eight runes", {"fe"}, "r", 100.0f, {"fe", "r", "r", "r", "r", "r", "r", "r"}, true},
        // m: strength -1, so its cost share brings the cost back to the base at once
        {"'m' filler stops at the base cost", {}, "m", 100.0f, {"m"}, true},
        {"nine required runes", {"r", "r", "r", "r", "r", "r", "r", "r", "r"}, "", 100.0f, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<CSpellRecipe> table;
        AddRecipe(table, "Bolt", c.required, {}, c.filler.c_str());
        assortment.PrepareRecipes(table);
        CTraderAssortment::SkillValues budgets{};
        // Budgets are looked up by the prototype's casting skill, which is 0 for Bolt. The other
        // entries stay zero.
        budgets[0] = c.budget;
        NewSpells spells;
        // A chance threshold of 0 is met by any value, so each recipe is tried and only the budget
        // decides.
        assortment.GenerateRecipeSpells(budgets, 0, spells.list);
        ASSERT_EQ(spells.list.size(), c.made ? 1u : 0u) << c.what;
        if (!c.made) continue;
        CSpell* spell = spells.list[0];
        EXPECT_EQ(spell->GetRefCount(), 1) << c.what;
        // The rune string holds each rune's table position plus one, sorted.
        std::vector<int> expected;
        for (const std::string& code : c.runes) expected.push_back(static_cast<int>(Db().Runes().FindIndex(code)) + 1);
        // Recipes name their runes in another order than the table, so the expected list has to be
        // sorted before it can be compared with the rune string.
        std::sort(expected.begin(), expected.end());
        std::vector<int> runes;
        for (int i = 0; i < spell->GetRuneCount(); ++i) runes.push_back(spell->GetRuneString()[static_cast<size_t>(i)]);
        EXPECT_EQ(runes, expected) << c.what;
    }

    // A prototype whose casting skill names no skill gets no budget.
    Db().Prototypes().Records()[1].castingSkill = 8;
    std::vector<CSpellRecipe> table;
    AddRecipe(table, "Bolt", {}, {}, "");
    assortment.PrepareRecipes(table);
    CTraderAssortment::SkillValues budgets;
    budgets.fill(100.0f);
    NewSpells spells;
    assortment.GenerateRecipeSpells(budgets, 0, spells.list);
    EXPECT_TRUE(spells.list.empty());
}

TEST_F(TraderAssortmentTest, OptionalRunesAndRecipeChancesUseTheIsaacGenerator) {
    assortment.AddSpellPrototype(ProtoAt(1));
    assortment.AddRune(RuneCode("r"));
    assortment.AddRune(RuneCode("e"));
    std::vector<CSpellRecipe> table;
    AddRecipe(table, "Bolt", {}, {"r", "e"}, "");
    assortment.PrepareRecipes(table);
    CTraderAssortment::SkillValues budgets;
    budgets.fill(50.0f);
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SeedIsaac(seed);
        // The copy continues from the same position without moving the shared generator, so the
        // expected draws can be taken ahead of the real ones.
        CRandom replay = GetRandom();
        // A recipe passes when the value modulo 101, which is 0 to 100, reaches the threshold: 39
        // fails and 40 passes. A recipe that fails takes no values for its optional runes.
        const bool passes = replay.Next() % 101 >= 40;
        std::vector<int> expected;
        if (passes) {
            if (replay.Next() % 101 > 49) expected.push_back(1);  // r
            if (replay.Next() % 101 > 49) expected.push_back(2);  // e
        }
        NewSpells spells;
        assortment.GenerateRecipeSpells(budgets, 40, spells.list);
        ASSERT_EQ(spells.list.size(), passes ? 1u : 0u) << seed;
        // Equal counts show that the number of draws matches as well. One extra or missing draw
        // could leave this spell correct and still shift whatever is generated next.
        EXPECT_EQ(GetRandom().GetCount(), replay.GetCount()) << seed;
        if (!passes) continue;
        std::vector<int> runes;
        for (int i = 0; i < spells.list[0]->GetRuneCount(); ++i)
            runes.push_back(spells.list[0]->GetRuneString()[static_cast<size_t>(i)]);
        EXPECT_EQ(runes, expected) << seed;
    }
}

TEST_F(TraderAssortmentTest, WeaponsSometimesCarryARecipeSpellWithinTheirRefill) {
    // Sword of steel: capacity 3 + 2 = 5, refill maximum 50 + 4 = 54. Bolt{r}
    // has level 3 and cost 5.
    assortment.AddWeaponPrototype(Weapon(0));
    assortment.SetMaterialStock(Mat(1), 50, 50);
    assortment.AddSpellPrototype(ProtoAt(1));
    assortment.AddRune(RuneCode("r"));
    // The recipe goes straight into the database's table; MakeWeapons prepares it itself before
    // looking for spells.
    AddRecipe(GetSpellDatabase().WeaponRecipes(), "Bolt", {"r"}, {}, "");
    struct Case {
        const char* what;
        bool chanceHits;
        float refillMaximum;
        bool carries;
    };
    // In the third case the refill maximum is -0.5 + 4 = 3.5, less than the spell's cost of 5, so
    // the weapon is still made but carries nothing. The first case has 54 and level 3 within a
    // capacity of 5.
    for (const Case& c : {Case{"chance hits", true, 50.0f, true}, Case{"chance misses", false, 50.0f, false},
                          Case{"spell costs more than the refill", true, -0.5f, false}}) {
        Items().Weapons().Records()[0].refillMaximum = c.refillMaximum;
        // The search passes the wanted outcome as a condition, so the same line finds a seed for a
        // hit and for a miss.
        SeedIsaac(IsaacSeedWhere([&](CRandom& r) { return (r.Next() % 101 < 50) == c.chanceHits; }));
        NewItems made;
        assortment.MakeWeapons(1, 1, made.list);
        ASSERT_EQ(made.list.size(), 1u) << c.what;
        CSpell* spell = made.list[0]->GetSpell();
        ASSERT_EQ(spell != nullptr, c.carries) << c.what;
        if (!spell) continue;
        EXPECT_EQ(spell->GetPrototype(), ProtoAt(1));
        EXPECT_EQ(spell->GetRuneString()[0], 1);
        EXPECT_EQ(spell->GetRefCount(), 1);  // the item's only: the generated hold was let go
    }

    // Two spells: the pick takes the next ISAAC value modulo 2.
    AddRecipe(GetSpellDatabase().WeaponRecipes(), "Bolt", {}, {}, "");
    Items().Weapons().Records()[0].refillMaximum = 50.0f;
    const uint32_t seed = IsaacSeedWhere([](CRandom& r) { return r.Next() % 101 < 50; });
    SeedIsaac(seed);
    CRandom replay = GetRandom();
    replay.Next();  // spell chance
    // A threshold of 0 cannot fail but still takes a value, so both recipes have to be replayed
    // before the pick.
    replay.Next();  // first recipe's chance (0)
    replay.Next();  // second recipe's chance (0)
    const uint32_t pick = replay.Next() % 2;
    NewItems made;
    assortment.MakeWeapons(1, 1, made.list);
    ASSERT_EQ(made.list.size(), 1u);
    ASSERT_NE(made.list[0]->GetSpell(), nullptr);
    EXPECT_EQ(made.list[0]->GetSpell()->GetRuneCount(), pick == 0 ? 1 : 0);
    EXPECT_EQ(GetRandom().GetCount(), replay.GetCount());
}

TEST_F(TraderAssortmentTest, SpellContainersHoldRecipeSpells) {
    assortment.AddSpellPrototype(ProtoAt(1));
    assortment.AddRune(RuneCode("r"));
    AddRecipe(GetSpellDatabase().ContainerRecipes(), "Bolt", {"r"}, {}, "");
    CTraderAssortment::SkillValues low{}, high{};
    // Bolt with one r has level 2 + 1 = 3, so a highest skill of 3 is just enough.
    high.fill(3.0f);
    assortment.SetSkillValues(low, high);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SeedIsaac(seed);
        // Up to ten attempts, each one chance of 50 for the one recipe.
        CRandom replay = GetRandom();
        bool made = false;
        // Attempts end at the first spell, so the number of values used depends on the seed: one
        // if the first attempt passes, ten if none does before the last.
        for (int attempt = 0; attempt < 10 && !made; ++attempt) made = replay.Next() % 101 >= 50;
        NewItems items;
        assortment.MakeSpellContainers(40, 50, items.list);
        EXPECT_EQ(GetRandom().GetCount(), replay.GetCount()) << seed;
        ASSERT_EQ(items.list.size(), made ? 1u : 0u) << seed;
        if (!made) continue;
        CItem* item = items.list[0];
        EXPECT_EQ(item->GetTypeTag(), kItemTypeSpell);
        EXPECT_EQ(item->GetPrototype(), nullptr);  // spell items have no table of their own
        // The upper half holds the position of "spell container" among the quick items, although
        // the item itself reports no prototype. The lower half is zero.
        EXPECT_EQ(item->GetItemCode(), static_cast<uint32_t>(Items().QuickItems().FindIndex("spell container")) << 16);
        ASSERT_NE(item->GetSpell(), nullptr);
        EXPECT_EQ(item->GetSpell()->GetRefCount(), 1);
        EXPECT_EQ(item->GetSpell()->GetRuneString()[0], 1);
    }

    // Below the level of every recipe: ten empty attempts and no item.
    high.fill(2.0f);
    assortment.SetSkillValues(low, high);
    NewItems none;
    // The recipe may still pass its chance, but level 3 does not fit a budget of 2. The limit on
    // attempts is what ends the search when no spell can ever be made.
    assortment.MakeSpellContainers(40, 50, none.list);
    EXPECT_TRUE(none.list.empty());
}

TEST_F(TraderAssortmentTest, NothingIsMadeWithoutAStockToMakeItIn) {
    // Without an owner there are no managers or constructors to ask for, so the makers must return
    // before using them and leave the list empty. Filling the lists works all the same, as it
    // needs only the databases.
    CTraderAssortment unbound;
    unbound.AddWeaponPrototype(Weapon(0));
    unbound.SetMaterialStock(Mat(1), 5, 5);
    unbound.AddSpellPrototype(ProtoAt(0));
    NewItems made;
    unbound.MakeWeapons(1, 1, made.list);
    unbound.MakeWeaponInstructions(1, 1, made.list);
    unbound.MakeMaterials(1, 1, made.list);
    unbound.MakeSpellPrototypes(1, 1, made.list);
    unbound.MakeSpellContainers(1, 1, made.list);
    EXPECT_TRUE(made.list.empty());
    EXPECT_EQ(unbound.GetMaterials()[0].count, 5);
}

} // namespace
