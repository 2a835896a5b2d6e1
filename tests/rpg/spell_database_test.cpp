/*
 * Checks the spell tables: prototypes, runes and three kinds of recipe. SampleSpells fills them in
 * memory, and ReadBackSpells turns an image into a database with working lookups. One test writes
 * its recipe chunks by hand, so the reader is also checked without the writer. The last test
 * covers the packed numbers that stand for table positions, along with the limits on them.
 */
#include "rpg/spell_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/tag_archive.h"
#include "rpg/database_file.h"

namespace {

// The key and the name differ ("fire_key" and "Fireball"), so a lookup that searched the wrong one
// would be noticed.
CSpellPrototype NamedPrototype(const std::string& key, const std::string& name) {
    CSpellPrototype p;
    p.key = key;
    p.name = name;
    p.kept2 = "kept";
    p.baseValueA = 1.5f;
    p.school = 2;
    p.baseCost = 3.25f;
    p.baseCount = 4;
    p.fixedValue = 5.5f;
    p.range = 6.0f;
    p.area = 7.0f;
    p.effect = 8.0f;
    p.deliveryMark = 117;
    p.targets = 9;
    p.duration = 150;
    p.castTime = 30;
    p.aimed = 1;
    p.kept16 = {1, 2, 0xFFFFFFFF};
    p.kept17 = {};
    p.pictureNumber = 12;
    p.castingSkill = 5;
    p.runeAllowances = {1, 0, 1, 0, 1};
    p.baseLevel = 3;
    p.traderMask = 0x81;
    p.lightRed = 0.25f;
    p.lightGreen = 0.5f;
    p.lightBlue = 0.75f;
    p.lightRadius = 10.0f;
    p.lightDivisor = 2.0f;
    return p;
}

CRuneRecord NamedRune(const std::string& name, const char* code) {
    CRuneRecord r;
    r.name = name;
    // Copies at most four characters and no closing zero. "abcd" therefore arrives without a
    // terminator, while "r" sets one byte and leaves the others as the record had them. Taking the
    // smaller length also keeps the copy from reading past a short string.
    std::memcpy(r.code.data(), code, std::min<size_t>(4, std::strlen(code)));
    r.valueA = 1.0f;
    r.classNumber = 3;
    r.cost = 2.0f;
    r.strength = 1.5f;
    r.level = 2;
    r.kept7 = "seven";
    r.traderMask = 6;
    return r;
}

CSpellDatabase SampleSpells() {
    CSpellDatabase db;
    db.Prototypes().Records().push_back(NamedPrototype("fire_key", "Fireball"));
    db.Prototypes().Records().push_back(NamedPrototype("heal_key", "Heal"));
    db.Runes().Records().push_back(NamedRune("Range", "r"));
    db.Runes().Records().push_back(NamedRune("Ice trigger", "ic"));
    db.Runes().Records().push_back(NamedRune("Long", "abcd"));
    // One recipe object is changed between the pushes, and each push stores a copy. The armour
    // recipe keeps the runes "r" and "ic"; the weapon recipe, pushed after the clear, has no
    // required runes but still the optional "e".
    CSpellRecipe recipe;
    recipe.prototypeName = "Fireball";
    recipe.requiredRunes = {"r", "ic"};
    recipe.optionalRunes = {"e"};
    recipe.fillerRune = "d";
    recipe.traderMask = 0x4;
    db.ContainerRecipes().push_back(recipe);
    recipe.prototypeName = "Heal";
    db.ArmorRecipes().push_back(recipe);
    recipe.requiredRunes.clear();
    db.WeaponRecipes().push_back(recipe);
    // A blank recipe must survive the round trip too, which is why two weapon recipes are expected
    // later.
    db.WeaponRecipes().push_back(CSpellRecipe{});
    return db;
}

CSpellDatabase ReadBackSpells(const std::vector<uint8_t>& image) {
    CSpellDatabase db;
    db.ReadImage(image.data(), image.size());
    return db;
}

} // namespace

TEST(SpellDatabase, AllTablesRoundTrip) {
    CSpellDatabase db = SampleSpells();
    const auto image = db.WriteImage();
    CSpellDatabase back = ReadBackSpells(image);
    ASSERT_EQ(back.Prototypes().GetCount(), 2u);
    ASSERT_EQ(back.Runes().GetCount(), 3u);
    ASSERT_EQ(back.ContainerRecipes().size(), 1u);
    ASSERT_EQ(back.ArmorRecipes().size(), 1u);
    ASSERT_EQ(back.WeaponRecipes().size(), 2u);
    const CSpellPrototype& p = back.Prototypes().Records()[0];
    EXPECT_EQ(p.key, "fire_key");
    EXPECT_EQ(p.kept16, (std::vector<uint32_t>{1, 2, 0xFFFFFFFF}));
    EXPECT_TRUE(p.kept17.empty());
    EXPECT_EQ(p.runeAllowances, (std::array<uint8_t, 5>{1, 0, 1, 0, 1}));
    EXPECT_EQ(p.duration, 150u);
    EXPECT_EQ(p.lightDivisor, 2.0f);
    const CSpellRecipe& r = back.ContainerRecipes()[0];
    EXPECT_EQ(r.prototypeName, "Fireball");
    EXPECT_EQ(r.requiredRunes, (std::vector<std::string>{"r", "ic"}));
    EXPECT_EQ(r.optionalRunes, (std::vector<std::string>{"e"}));
    EXPECT_EQ(r.fillerRune, "d");
    EXPECT_EQ(r.traderMask, 4u);
    EXPECT_TRUE(back.WeaponRecipes()[0].requiredRunes.empty());
    EXPECT_EQ(back.Runes().Records()[1].kept7, "seven");
    EXPECT_EQ(back.WriteImage(), image);
}

TEST(SpellDatabase, NameAndKeyLookups) {
    CSpellDatabase db = ReadBackSpells(SampleSpells().WriteImage());
    std::string name = "untouched";
    // Keys ignore case but must match in full, and the output string is written on success only.
    EXPECT_TRUE(db.GetPrototypeNameByKey("FIRE_KEY", name));
    EXPECT_EQ(name, "Fireball");
    name = "untouched";
    EXPECT_FALSE(db.GetPrototypeNameByKey("fire", name));
    EXPECT_EQ(name, "untouched");
    EXPECT_NE(db.FindPrototype("Fireball"), nullptr);
    // The lookup by name heeds case, unlike the one by key.
    EXPECT_EQ(db.FindPrototype("fireball"), nullptr);

    std::string code;
    // Rune names ignore case, while the codes searched by FindRune do not: "IC" finds nothing.
    EXPECT_TRUE(db.GetRuneCodeByName("ICE TRIGGER", code));
    EXPECT_EQ(code, "ic");
    EXPECT_FALSE(db.GetRuneCodeByName("ice", code));
    // A code of exactly four characters is a key of four characters.
    const CRuneRecord* longRune = db.FindRune("abcd");
    ASSERT_NE(longRune, nullptr);
    EXPECT_EQ(longRune->name, "Long");
    EXPECT_EQ(db.FindRune("abc"), nullptr);
    EXPECT_EQ(db.FindRune("IC"), nullptr);

    std::vector<std::string> list;
    db.ListPrototypeKeys(list);
    EXPECT_EQ(list, (std::vector<std::string>{"fire_key", "heal_key"}));
    // The list still holds the two prototype keys; the call must replace them and not add to them.
    db.ListRuneNames(list);
    EXPECT_EQ(list, (std::vector<std::string>{"Range", "Ice trigger", "Long"}));
    // The prototype's position sits above the low 16 bits of the code: 1 << 16 is position 1,
    // "Heal", and position 2 is past the end of two records.
    EXPECT_EQ(db.ResolvePrototype(1u << 16)->name, "Heal");
    EXPECT_EQ(db.ResolvePrototype(2u << 16), nullptr);
}

TEST(SpellDatabase, RecipeFieldsLoadFromHandWrittenChunks) {
    // Recipe tags start at 1; a repeated tag counts once and the nested
    // lists take their entries in order.
    const auto image = WriteDatabaseImage([](CTagArchive& ar) {
        ar.BeginChunk(CSpellDatabase::kArmorRecipes);
        ar.BeginChunk(1);
        std::string proto = "Heal";
        ar.ExchangeString(1, proto);
        ar.BeginChunk(2);
        // Each pass makes its own std::string, which the exchange call can take as a variable to
        // modify.
        for (std::string s : {"a", "t", "fa"}) ar.ExchangeString(1, s);
        ar.EndChunk();
        // An empty chunk must load as an empty list.
        ar.BeginChunk(3);
        ar.EndChunk();
        std::string filler = "m";
        ar.ExchangeString(4, filler);
        uint32_t mask = 0x10;
        ar.ExchangeValue(5, mask);
        ar.EndChunk();
        ar.EndChunk();
    });
    CSpellDatabase db = ReadBackSpells(image);
    ASSERT_EQ(db.ArmorRecipes().size(), 1u);
    const CSpellRecipe& r = db.ArmorRecipes()[0];
    EXPECT_EQ(r.prototypeName, "Heal");
    EXPECT_EQ(r.requiredRunes, (std::vector<std::string>{"a", "t", "fa"}));
    EXPECT_TRUE(r.optionalRunes.empty());
    EXPECT_EQ(r.fillerRune, "m");
    EXPECT_EQ(r.traderMask, 0x10u);
    // Tables without a chunk in the image stay empty.
    EXPECT_TRUE(db.ContainerRecipes().empty());
    EXPECT_EQ(db.Prototypes().GetCount(), 0u);
}

TEST(SpellDatabase, CodesRefusePositionsThatDoNotFitAByte) {
    CSpellDatabase db;
    // With 300 records, positions 255 to 299 exist and are still refused, so the limit comes from
    // the byte and not from the table size. All runes share the code "x", since only their
    // positions matter here.
    for (int i = 0; i < 300; ++i) {
        db.Prototypes().Records().push_back(NamedPrototype("k" + std::to_string(i), "p" + std::to_string(i)));
        db.Runes().Records().push_back(NamedRune("r" + std::to_string(i), "x"));
    }
    db.Prototypes().RebuildIndex();
    struct Case {
        int64_t index;
        bool ok;
    };
    // 254 is the last position accepted: its rune byte is 254 + 1 = 255, and 255 would need 256.
    // Spell codes keep the same limit, giving 254 << 16 at most. Position 300 is past the table
    // and -1 is before it.
    for (const Case c : {Case{0, true}, Case{254, true}, Case{255, false}, Case{256, false}, Case{299, false},
                         Case{300, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.index);
        // The 7 is a marker: a refused call must leave the output as it was.
        uint32_t code = 7;
        EXPECT_EQ(db.MakeSpellCode(c.index, code), c.ok);
        EXPECT_EQ(code, c.ok ? static_cast<uint32_t>(c.index) << 16 : 7u);
        uint8_t byte = 7;
        EXPECT_EQ(db.MakeRuneByte(c.index, byte), c.ok);
        // Rune bytes are the position plus one, so position 0 gives 1 and no rune is ever written
        // as 0.
        EXPECT_EQ(byte, c.ok ? static_cast<uint8_t>(c.index + 1) : 7);
    }
    CSpellDatabase small = SampleSpells();
    uint32_t code = 0;
    // Position 2 fits a byte, but the sample has two prototypes, so the table size limits the code
    // as well.
    EXPECT_FALSE(small.MakeSpellCode(2, code));
}
