/*
 * Gives each database kind its own Fill overload, so the type of the argument alone selects the
 * sample content. Records are built in memory, with a few fields set and the rest left as their
 * constructors leave them, then put into the database's own containers. The perk overload replaces
 * its two lists; the others append, so calling one of those twice on the same object doubles its
 * records.
 */
#pragma once
// Small databases of every kind, filled through their own record types: the
// sources of the reader tests' damaged images and of the fuzz targets' seeds.
#include <string>

#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"

namespace testing_support {

inline void Fill(CItemDatabase& db) {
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
        // The three names are one, two and three characters long, so the strings of one list
        // differ in size.
        q.zones = {"a", "bb", "ccc"};
        db.QuestItems().Records().push_back(q);
        CArmorPrototype a;
        a.name = "a" + std::to_string(i);
        db.Armor().Records().push_back(a);
    }
}

inline void Fill(CSpellDatabase& db) {
    CSpellPrototype p;
    p.name = "p";
    p.kept16 = {1, 2, 3};
    db.Prototypes().Records().push_back(p);
    CRuneRecord r;
    r.code = {'a', 'b', 'c', 'd'};
    db.Runes().Records().push_back(r);
    CSpellRecipe recipe;
    recipe.requiredRunes = {"r", "t"};
    db.WeaponRecipes().push_back(recipe);
}

inline void Fill(CLeverDatabase& db) {
    LeverRecord lever;
    lever.name = "gate";
    lever.switchSound = "creak";
    db.Levers().Records().push_back(lever);
    // The same record goes in twice, so two levers share the name "gate".
    db.Levers().Records().push_back(lever);
}

inline void Fill(CQuestDatabase& db) {
    CQuestRecord q;
    q.name = "q";
    q.places = {1, 2, 3, 4};
    db.Quests().Records().push_back(q);
    CBriefingRecord b;
    b.name = "b";
    b.giveItems = {"x", "y"};
    db.Briefings().Records().push_back(b);
}

// Names tie these records together: the model's body part 1 names "torso", and both prototypes
// name the model "orc". Renaming one side breaks the link.
inline void Fill(CUnitDatabase& db) {
    CBodyPartDef part;
    part.name = "torso";
    db.BodyParts().Records().push_back(part);
    CUnitModel model;
    model.name = "orc";
    model.bodyParts[1].name = "torso";
    model.bodyParts[1].hitPointFactor = 1;
    model.stepSoundFolders = {"a", "bb"};
    db.Models().Records().push_back(model);
    for (int i = 0; i < 2; ++i) {
        CUnitPrototype p;
        p.name = "orc" + std::to_string(i);
        p.modelName = "orc";
        p.lootItems = {"x", "y"};
        p.firstMoney.high = 5;
        db.Prototypes().Records().push_back(p);
    }
    CHeroRecord hero;
    // Matches the first prototype, which the loop above names "orc0" when i is 0.
    hero.name = "orc0";
    hero.perks = {"p"};
    db.HeroRecords().Records().push_back(hero);
}

inline void Fill(CPerkDatabase& db) {
    CSkillRecord skill;
    skill.name = "melee";
    skill.parameters = {"s", "t"};
    // Assignment drops earlier contents, so a repeated call still leaves two skills and three
    // perks.
    db.Skills() = {skill, skill};
    CPerkRecord perk;
    perk.name = "Quick";
    perk.requiredSkill = "melee";
    db.Perks() = {perk, perk, perk};
}

} // namespace testing_support
