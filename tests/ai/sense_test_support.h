#pragma once
// A unit for the senses tests: a map object the object grid can hold that is
// also a sense unit with its own perception record. Player numbers decide
// enmity and alliance.
#include <set>
#include <vector>

#include "ai/ai_map.h"
#include "ai/ai_senses.h"
#include "ai/unit_perception.h"
#include "ai_test_support.h"
#include "path_test_support.h"

namespace sense_test {

// Ground height of the open test field (100 height units at 10 per unit).
constexpr float kGround = 10.0f;

class FakeSenseUnit : public ai_test::FakeObject, public ISenseUnit {
public:
    FakeSenseUnit(int32_t objectId, int32_t player, float x, float y) : id(objectId), playerNumber(player) {
        classId = kUnitClassId;
        position = {x, y, 0.0f};
        values.sightRange = 20.0f;
        values.visibility = 1.0f;
        values.hearing = 10.0f;
        values.viewConeCosine = 0.5f;
    }
    ~FakeSenseUnit() override { perception.Reset(); }

    int32_t id;
    int32_t playerNumber;
    bool player = false;
    std::set<int32_t> enemies;  // player numbers this unit counts as enemies
    std::set<int32_t> allies;   // player numbers of allies besides its own
    float eyeHeight = 1.4f;
    SSenseValues values;
    CUnitPerception perception;
    int references = 0;
    std::vector<int32_t> events;
    const ISenseUnit* eyeOn = nullptr;
    const ISenseUnit* aggressionTarget = nullptr;
    const ISenseUnit* attacking = nullptr;

    ISenseUnit* GetSenseUnit() override { return this; }

    int32_t GetSenseId() const override { return id; }
    CVector GetSensePosition() const override { return position; }
    CQuaternion GetSenseOrientation() const override { return orientation; }
    CVector GetEyePosition() const override { return {position.x, position.y, kGround + GetEyeHeight()}; }
    float GetEyeHeight() const override { return dead ? 0.2f : eyeHeight; }
    // 1.8 x 0.5 + 0.5: the observer's eye lies at its own eye height.
    float GetBoxHalfHeight() const override { return 0.5f; }
    float GetBoxCentreHeight() const override { return eyeHeight - 0.9f; }
    float GetHeightOffset() const override { return 0.0f; }
    bool IsSenseDead() const override { return dead; }
    uint32_t GetSenseFlags() const override { return flags; }
    void SetSenseFlags(uint32_t f) override { flags = f; }
    SSenseValues GetSenseValues() const override { return values; }
    bool BelongsToPlayer() const override { return player; }
    int32_t GetPlayerNumber() const override { return playerNumber; }
    const void* GetPlayerObject() const override { return nullptr; }
    bool IsEnemy(const ISenseUnit& other) const override { return enemies.count(other.GetPlayerNumber()) != 0; }
    bool IsAlly(const ISenseUnit& other) const override {
        return other.GetPlayerNumber() == playerNumber || allies.count(other.GetPlayerNumber()) != 0;
    }
    CUnitPerception* GetPerception() override { return &perception; }
    bool KeepsEyeOn(const ISenseUnit& o) const override { return eyeOn == &o; }
    bool IsAggressionTarget(const ISenseUnit& o) const override { return aggressionTarget == &o; }
    bool AttacksOrCastsAt(const ISenseUnit& o) const override { return attacking == &o; }
    bool HuntsAlliesOf(const ISenseUnit&) const override { return false; }
    void OnDelayedEvent(int32_t value) override { events.push_back(value); }
    void AddSenseReference() override { ++references; }
    void ReleaseSenseReference() override { --references; }
};

// An open field of 2 x 2 sectors (64 x 64 world units, ground at z = 10)
// with its object grid and a senses object on it.
class SenseField {
public:
    SenseField() {
        path_test::MakeOpenField(map, 2, 2);
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
        services.archives["res\\aiinfo.res"].Put("normal.dat", std::vector<uint8_t>(4096, 0));
        senses.Create(&map, map.GetWidth() / 2, map.GetHeight() / 2, services);
    }
    void Place(FakeSenseUnit& unit) { map.GetObjectGrid().AddObject(unit); }

    CAIMap map;
    ai_test::FakeServices services;
    CAISenses senses;
};

} // namespace sense_test
