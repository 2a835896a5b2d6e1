#pragma once
// Pieces of the inventory screen tests: the small item, spell and unit
// databases of the party tests, the interface rig, services with a clock the
// test sets, and the smallest inventory screen (the base and nothing else),
// which records what its panels report.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "party/party_test_support.h"
#include "rpg/item.h"
#include "screens/hero_units.h"
#include "screens/inventory_screen.h"
#include "screens_test_support.h"
#include "units/unit.h"

namespace inventory_test {

// The heroes' display units as the client world makes them: units of no
// world under the keys the members carry while they are added.
struct FakeHeroUnits : IHeroUnitWorld {
    std::map<int32_t, std::unique_ptr<CUnit>> units;
    std::vector<int32_t> removed;

    int32_t AddHeroUnits(const std::vector<CPartyMember*>& members) override {
        for (const CPartyMember* member : members) {
            auto unit = std::make_unique<CUnit>();
            unit->SetKey(member->unitId);
            units[member->unitId] = std::move(unit);
        }
        return static_cast<int32_t>(members.size());
    }
    CUnit* FindHeroUnit(int32_t key) override {
        const auto it = units.find(key);
        return it == units.end() ? nullptr : it->second.get();
    }
    void RemoveHeroUnits(const std::vector<int32_t>& keys) override {
        removed.insert(removed.end(), keys.begin(), keys.end());
    }
};

// Key flags of the modifier keys (their scan codes).
constexpr uint32_t kShiftFlags = 42;
constexpr uint32_t kCtrlFlags = 29;

struct ClockServices : screens_test::FakeServices {
    uint32_t now = 1000;
    uint32_t random = 0;
    uint32_t GetTickCount() override { return now; }
    uint32_t NextRandom() override { return random; }
};

class BaseScreen : public CInventoryScreen {
public:
    BaseScreen(CInterface3D* owner, IScreenServices& services) : CInventoryScreen(owner, services) {}
    void Build() override {
        AddTexture("campinfo", 3);
        BuildBase();
    }
    void Close() override {}
    void ActivateItem(CItem* item, int32_t panelCode) override { activated.push_back({item, panelCode}); }
    void OnEmptyCellClicked(int32_t helpCode, int32_t panelCode) override {
        emptyClicks.push_back({helpCode, panelCode});
    }
    bool IsItemUsable(CItem*, int32_t) override { return usable; }
    int32_t GetPrice(CItem* item, int32_t kind) override { return item ? kind * 100 + item->GetCount() : -1; }
    void GetPartyBest(int32_t school, int32_t& skill, int32_t& power) override {
        skill = 10 + school;
        power = 20 + school;
    }
    CPartyMember* GetCurrentMember() override { return member; }
    void RefreshHeroModel() override { ++heroModelRefreshes; }
    void OnEntryClicked(const std::string& name) override { entries.push_back(name); }

    std::vector<std::pair<CItem*, int32_t>> activated;
    std::vector<std::pair<int32_t, int32_t>> emptyClicks;
    std::vector<std::string> entries;
    bool usable = true;
    CPartyMember* member = nullptr;
    int32_t heroModelRefreshes = 0;
};

class InventoryTest : public party_testing::PartyTest {
protected:
    void SetUp() override {
        PartyTest::SetUp();
        rig = std::make_unique<screens_test::ScreenRig>("inventory");
        party.Create();
        other.Create();
    }
    void TearDown() override {
        if (rig) rig->root.CloseAllScreens();
        rig.reset();
        party.Destroy();
        other.Destroy();
        PartyTest::TearDown();
    }
    // The base screen, built on the rig.
    BaseScreen* OpenScreen() {
        auto* screen = new BaseScreen(&rig->root, services);
        rig->Open(screen);
        return screen;
    }
    // An item of the fixture's databases in the party's inventory, count n.
    CItem* Add(CParty& into, const std::string& text, int32_t count = 1) {
        CItem* made = Make(into, text);
        made->SetCount(count);
        return into.AddItem(made, true, true);
    }
    void Shift(bool down) {
        if (down)
            rig->root.OnKeyDown(0x10, 1, kShiftFlags);
        else
            rig->root.OnKeyUp(0x10, 1, kShiftFlags);
    }

    std::unique_ptr<screens_test::ScreenRig> rig;
    ClockServices services;
    CParty party;
    CParty other;
};

} // namespace inventory_test
