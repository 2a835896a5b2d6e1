#pragma once
// Party fixtures: the small items and spells databases of the item tests with
// a units database beside them, whose prototype "Human Hero" wears a steel
// helm, carries an iron sword (its second weapon is "NONE") and knows
// "Spark", and whose hero record of the same name holds a starting kit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai_parameters.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "rpg/item_test_support.h"
#include "party/party.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"

namespace party_testing {

inline std::vector<uint8_t> Bytes(const CMemoryStream& s) { return {s.GetData(), s.GetData() + s.GetSize()}; }

inline CMemoryStream StreamOf(const std::vector<uint8_t>& bytes, int32_t version = kStreamNoVersion) {
    CMemoryStream stream;
    stream.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetVersion(version);
    return stream;
}

class PartyTest : public item_testing::ItemDatabaseTest {
protected:
    void SetUp() override {
        ItemDatabaseTest::SetUp();
        g_AIParameters.Reset();
        GetPerkDatabase().Clear();
        GetRandom().Reset();
        GetRandom().InitWithSeed(77u);
        CUnitDatabase& units = GetUnitDatabase();
        units.Clear();
        CUnitModel model;
        model.name = "wayfarer";
        model.unitKind = 50;
        units.Models().Append(model);
        CUnitPrototype hero;
        hero.name = "Human Hero";
        hero.modelName = "wayfarer";
        hero.hitPoints = 40.0f;
        hero.scaleX = 1.1f;
        hero.scaleY = 0.9f;
        hero.scaleZ = 1.25f;
        hero.armour = {"helm.steel"};
        hero.firstWeapon = "sword.iron";
        hero.secondWeapon = "NONE";
        hero.spells = {"Spark"};
        units.Prototypes().Append(hero);
        CUnitPrototype bare = hero;
        bare.name = "Bare";
        bare.armour.clear();
        bare.spells.clear();
        bare.firstWeapon = "None";
        bare.secondWeapon = "nONe";
        units.Prototypes().Append(bare);
        CHeroRecord kit;
        kit.name = "Human Hero";
        kit.experience = 100.0f;
        kit.intelligence = 25.0f;
        kit.kept9 = {"Bolt"};
        kit.kept10 = {"potion"};
        kit.kept11 = {"bow.iron"};
        kit.kept13 = 40;
        units.HeroRecords().Append(kit);
        units.ResolveReferences();
    }
    void TearDown() override {
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
        ItemDatabaseTest::TearDown();
    }

    // An item of the fixture's databases made in the party (no reference).
    static CItem* Make(CParty& party, const std::string& text) {
        if (!party.HasManagers()) party.Create();
        return party.GetItemManager()->CreateItem(text);
    }
};

} // namespace party_testing
