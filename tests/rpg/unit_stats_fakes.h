#pragma once
// Test doubles for the unit rules: a unit seen through IStatsUnit, and a
// fixture that gives every test the default rule parameters and an empty
// perk table of its own.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ai/ai_parameters.h"
#include "rpg/perk_database.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_stats.h"

class FakeStatsUnit : public IStatsUnit {
public:
    explicit FakeStatsUnit(int32_t unitId = 5, CUnitBaseRecord* record = nullptr) : id(unitId), base(record) {}

    int32_t GetStatsUnitId() const override { return id; }
    float GetEffectValue(int32_t kind) const override {
        const auto it = effects.find(kind);
        return it != effects.end() ? it->second : 0.0f;
    }
    float GetCarriedWeight() const override { return weight; }
    CUnitBaseRecord* GetServerHitPointRecord() override { return base; }
    CVector GetObjectScale() const override { return objectScale; }
    void SetObjectScale(const CVector& scale) override { objectScale = scale; }
    CVector GetMapObjectScale() const override { return mapObjectScale; }
    void SetMapObjectScale(const CVector& scale) override { mapObjectScale = scale; }
    void MarkChanged(int32_t aspect) override { marked.push_back(aspect); }
    bool HasUnitPlayer() const override { return hasPlayer; }
    CItem* GetSlotItem(EUnitItemGroup group, int32_t slot) const override {
        const auto it = items.find({group, slot});
        return it != items.end() ? it->second : nullptr;
    }
    int32_t GetCurrentWeaponSlot() const override { return currentWeapon; }
    void NotifyPlayer(int32_t notice) override { notices.push_back(notice); }
    void DropBrokenItems() override { ++dropCalls; }

    int32_t id;
    bool hasPlayer = false;
    std::map<std::pair<EUnitItemGroup, int32_t>, CItem*> items;
    int32_t currentWeapon = -1;
    std::vector<int32_t> notices;
    int dropCalls = 0;
    CUnitBaseRecord* base;
    std::map<int32_t, float> effects;
    float weight = 0.0f;
    CVector objectScale{1.0f, 1.0f, 1.0f};
    CVector mapObjectScale{1.0f, 1.0f, 1.0f};
    std::vector<int32_t> marked;
};

class UnitRulesTest : public testing::Test {
protected:
    void SetUp() override {
        g_AIParameters.Reset();
        GetPerkDatabase().Clear();
    }
    void TearDown() override {
        g_AIParameters.Reset();
        GetPerkDatabase().Clear();
    }

    // Makes the perk table long enough for group `group` tier `tier` and
    // gives that perk a percentage.
    static void SetPerk(int32_t group, int32_t tier, uint32_t percentage) {
        auto& perks = GetPerkDatabase().Perks();
        const size_t position = static_cast<size_t>(3 * group + tier - 1);
        if (perks.size() <= position) perks.resize(position + 1);
        perks[position].percentage = percentage;
    }

    // A whole humanoid body: torso factor 1.0, the others 0.5; shares
    // 0.375 torso, 0.125 each other part (exactly 1 in all); every part at
    // full hit points for a unit maximum of `maximum`.
    static void MakeBody(CUnitStats& stats, float maximum) {
        const int32_t kinds[kBodyPartCount] = {0, 1, 2, 2, 3, 3};
        const float factors[kBodyPartCount] = {0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f};
        const float shares[kBodyPartCount] = {0.125f, 0.375f, 0.125f, 0.125f, 0.125f, 0.125f};
        for (int i = 0; i < kBodyPartCount; ++i) {
            CBodyPart& part = stats.bodyParts[i];
            part.kind = kinds[i];
            part.hitPointFactor = factors[i];
            part.share = shares[i];
            part.state = CBodyPart::kWhole;
            part.maxHitPoints = maximum * factors[i];
            part.hitPoints = part.maxHitPoints;
        }
    }

    // A hero's attributes: all three at `value`, base and current.
    static void SetAttributes(CUnitStats& stats, float value) {
        stats.baseStrength = stats.strength = value;
        stats.baseDexterity = stats.dexterity = value;
        stats.baseIntelligence = stats.intelligence = value;
    }
};

constexpr int32_t kHeroId = 1000000000;
