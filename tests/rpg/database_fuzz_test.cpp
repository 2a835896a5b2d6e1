// Truncated, mutated and random database images: the readers take whatever
// the bytes hold and never read outside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"

namespace {

std::vector<uint8_t> ItemImage() {
    CItemDatabase db;
    CItemMaterial m;
    m.name = "iron";
    db.Materials().Records().push_back(m);
    for (int i = 0; i < 3; ++i) {
        CWeaponPrototype w;
        w.name = "w" + std::to_string(i);
        w.damageShares[2] = 1.0f;
        db.Weapons().Records().push_back(w);
        CQuestItemPrototype q;
        q.name = "q" + std::to_string(i);
        q.zones = {"a", "bb", "ccc"};
        db.QuestItems().Records().push_back(q);
        CArmorPrototype a;
        a.name = "a" + std::to_string(i);
        db.Armor().Records().push_back(a);
    }
    return db.WriteImage();
}

// Runs `read` on every truncation of `image`, on mutations and on random bytes.
template <class Read>
void Shake(const std::vector<uint8_t>& image, Read read) {
    for (size_t n = 0; n <= image.size(); ++n) read(std::vector<uint8_t>(image.begin(), image.begin() + n));
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = image;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        read(bytes);
    }
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes(rng() % 300);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // Give some of them a plausible first section header.
        if (bytes.size() > 2 && round % 2) bytes[0] = 1;
        read(bytes);
    }
}

} // namespace

TEST(DatabaseFuzz, ItemsReaderSurvivesBadBytes) {
    Shake(ItemImage(), [](const std::vector<uint8_t>& bytes) {
        CItemDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        // Whatever was read stays consistent.
        for (size_t i = 0; i < db.Weapons().GetCount(); ++i)
            EXPECT_NE(db.Weapons().Find(db.Weapons().GetAt(i)->name), nullptr);
        EXPECT_LE(db.Weapons().GetCount(), bytes.size() / 2);
    });
}

TEST(DatabaseFuzz, SpellLeverAndQuestReadersSurviveBadBytes) {
    CSpellDatabase spells;
    CSpellPrototype p;
    p.name = "p";
    p.kept16 = {1, 2, 3};
    spells.Prototypes().Records().push_back(p);
    CRuneRecord r;
    r.code = {'a', 'b', 'c', 'd'};
    spells.Runes().Records().push_back(r);
    CSpellRecipe recipe;
    recipe.requiredRunes = {"r", "t"};
    spells.WeaponRecipes().push_back(recipe);
    Shake(spells.WriteImage(), [](const std::vector<uint8_t>& bytes) {
        CSpellDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        for (const CRuneRecord& rune : db.Runes().Records()) EXPECT_LE(rune.IndexKey().size(), 4u);
    });

    CLeverDatabase levers;
    LeverRecord lever;
    lever.name = "gate";
    lever.switchSound = "creak";
    levers.Levers().Records().push_back(lever);
    levers.Levers().Records().push_back(lever);
    Shake(levers.WriteImage(), [](const std::vector<uint8_t>& bytes) {
        CLeverDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
    });

    CQuestDatabase quests;
    CQuestRecord q;
    q.name = "q";
    q.places = {1, 2, 3, 4};
    quests.Quests().Records().push_back(q);
    CBriefingRecord b;
    b.name = "b";
    b.giveItems = {"x", "y"};
    quests.Briefings().Records().push_back(b);
    Shake(quests.WriteImage(), [](const std::vector<uint8_t>& bytes) {
        CQuestDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        EXPECT_LE(db.Quests().GetCount() + db.Briefings().GetCount(), bytes.size() / 2);
    });
}
