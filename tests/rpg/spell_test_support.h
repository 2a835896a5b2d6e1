#pragma once
// Spell fixtures: a small spells database installed as the process-wide one
// for the length of a test, and a fake unit for the target filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "core/game_object.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"

namespace spell_testing {

inline CSpellPrototype Prototype(const std::string& name) {
    CSpellPrototype p;
    p.key = name + "_key";
    p.name = name;
    p.baseValueA = 2.0f;
    p.baseCost = 4.0f;
    p.baseCount = 1;
    p.fixedValue = 7.0f;
    p.range = 10.0f;
    p.area = 2.0f;
    p.effect = 5.0f;
    p.targets = 3;
    p.duration = 150;
    p.castTime = 30;
    p.runeAllowances = {1, 1, 1, 1, 1};
    p.baseLevel = 2;
    return p;
}

inline CRuneRecord Rune(const char* code, float strength = 1.0f, float cost = 0.0f, int32_t level = 0,
                        float valueA = 0.0f) {
    CRuneRecord r;
    r.name = std::string("rune ") + code;
    std::memcpy(r.code.data(), code, std::min<size_t>(4, std::strlen(code)));
    r.strength = strength;
    r.cost = cost;
    r.level = level;
    r.valueA = valueA;
    return r;
}

// Empties the process-wide spells database before and after each test.
class SpellDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { GetSpellDatabase().Clear(); }
    void TearDown() override { GetSpellDatabase().Clear(); }

    static CSpellDatabase& Db() { return GetSpellDatabase(); }
    // Call after the last record was added: pointers stay valid from then on.
    static void Index() {
        Db().Prototypes().RebuildIndex();
        Db().Runes().RebuildIndex();
    }
    static const CSpellPrototype* ProtoAt(size_t i) { return Db().Prototypes().GetAt(i); }
    static const CRuneRecord* RuneAt(size_t i) { return Db().Runes().GetAt(i); }
};

class FakeUnit : public CGameObject, public ISpellTargetUnit {
public:
    explicit FakeUnit(std::string model, int32_t classId = kSpellUnitClassId)
        : model(std::move(model)), classId(classId) {}
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "FakeUnit"; }
    int32_t GetClassId() const override { return classId; }
    bool IsEnemy(const ISpellTargetUnit& other) const override { return enemies.contains(&other); }
    std::string_view GetModelCode() const override { return model; }

    std::string model;
    int32_t classId;
    std::set<const ISpellTargetUnit*> enemies;
};

} // namespace spell_testing
