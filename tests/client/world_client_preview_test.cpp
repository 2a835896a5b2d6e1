// The client units of the interface's hero scenes: one per hero under its
// unit key, standing still, dressed in what the hero carries.
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "party/party.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/unit_database.h"

namespace client_testing {
namespace {

// The unit's client part moves no unit with this flag.
constexpr uint32_t kStandsStill = 0x4000000;

class PreviewTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        CUnitDatabase& units = GetUnitDatabase();
        CUnitPrototype hero = *units.FindPrototype("Guard");
        hero.name = "Preview Hero";
        hero.scaleX = 0.9f;
        hero.scaleY = 1.0f;
        hero.scaleZ = 1.1f;
        hero.firstWeapon = "none";
        hero.secondWeapon = "none";
        units.Prototypes().Append(hero);
        units.ResolveReferences();
        party.Create();
        Create();
    }
    void TearDown() override {
        party.Reset(true);
        ClientTest::TearDown();
    }
    // Heroes by name and shown name, each wearing a cap (armour kind 0: the
    // head) and a coat (kind 1), with a sword in hand and a flask at its belt.
    std::vector<CPartyMember*> AddHeroes(const std::vector<std::pair<std::string, std::string>>& names) {
        for (const auto& [name, shown] : names) {
            CPartyMember* member = party.AddMember(name, "Preview Hero", shown);
            if (!member) return {};
            member->modelName = "biped";
            for (uint32_t kind : {0u, 1u}) member->armor.push_back(MakeItem(kItemTypeArmor, kind));
            member->weapons.push_back(MakeItem(kItemTypeWeapon, 0));
            member->quickItems.push_back(MakeItem(kItemTypeQuick, 0));
        }
        std::vector<CPartyMember*> members;
        for (CPartyMember& member : party.Members()) members.push_back(&member);
        return members;
    }
    // An item of the prototype in the client's item manager, held by the
    // member it goes to.
    CItem* MakeItem(int32_t typeTag, uint32_t prototype) {
        auto* item = dynamic_cast<CItem*>(client.GetItemManager()->RegisterInstant(typeTag, -1));
        if (!item) return nullptr;
        item->SetItemCode(prototype << 16);
        item->SetDurability(10.0f);
        item->SetMaxDurability(10.0f);
        item->AddRef();
        return item;
    }
    CUnit* UnitOf(const CPartyMember* member) { return dynamic_cast<CUnit*>(client.FindHeldObject(member->unitId)); }

    CParty party;
};

TEST_F(PreviewTest, EachHeroStandsUnderItsKeyInItsModelScaleAndName) {
    const std::vector<CPartyMember*> heroes = AddHeroes({{"Ada", "Ada of the Fen"}, {"Bran", ""}});
    ASSERT_EQ(heroes.size(), 2u);
    EXPECT_EQ(client.BuildPreviewFigure(heroes, true), 2);
    for (const CPartyMember* member : heroes) {
        CUnit* unit = UnitOf(member);
        ASSERT_NE(unit, nullptr) << member->name;
        EXPECT_EQ(unit->GetKey(), member->unitId);
        EXPECT_EQ(unit->GetTypeCode(), CObject3D::kHumanTypeCode);
        EXPECT_EQ(unit->GetModelName(), "biped");
        EXPECT_EQ(static_cast<int32_t>(unit->GetTag()), GetUnitDatabase().FindPrototypeIndex("Preview Hero"))
            << "the prototype's index names the skins it shares";
        EXPECT_NE(unit->GetFlags() & kStandsStill, 0u);
        EXPECT_EQ(unit->GetBaseScale().x, 0.9f);
        EXPECT_EQ(unit->GetBaseScale().z, 1.1f);
        EXPECT_EQ(unit->GetUnitName(), member->displayName);
    }
}

TEST_F(PreviewTest, TheHeroCarriesItsOwnItemsAndWearsItsHeadPieceOnlyWhenEveryItemIsShown) {
    const std::vector<CPartyMember*> heroes = AddHeroes({{"Ada", "Ada"}});
    ASSERT_EQ(heroes.size(), 1u);
    CPartyMember* ada = heroes.front();
    CItem* flask = ada->quickItems.front();
    struct Case {
        bool everyItem;
        bool cap;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        ASSERT_EQ(client.BuildPreviewFigure({ada}, c.everyItem), 1);
        CUnit* unit = UnitOf(ada);
        ASSERT_NE(unit, nullptr);
        // The unit's slots in order: weapons, armour by place, quick items.
        std::vector<CItem*> carried;
        unit->CollectItems(carried);
        const std::vector<CItem*> expected =
            c.cap ? std::vector<CItem*>{ada->weapons.front(), ada->armor[0], ada->armor[1], flask}
                  : std::vector<CItem*>{ada->weapons.front(), ada->armor[1], flask};
        EXPECT_EQ(carried, expected) << "every item: " << c.everyItem;
    }
}

TEST_F(PreviewTest, AHeroWhoseUnitCannotBeMadeEndsTheList) {
    const std::vector<CPartyMember*> heroes = AddHeroes({{"Ada", "Ada"}, {"Bran", "Bran"}, {"Cora", "Cora"}});
    ASSERT_EQ(heroes.size(), 3u);
    CPartyMember* ada = heroes[0];
    CPartyMember* bran = heroes[1];
    CPartyMember* cora = heroes[2];
    bran->modelName.clear();
    EXPECT_EQ(client.BuildPreviewFigure(heroes, true), 1);
    EXPECT_NE(UnitOf(ada), nullptr);
    EXPECT_EQ(UnitOf(bran), nullptr);
    EXPECT_EQ(UnitOf(cora), nullptr) << "nor do those after it get a unit";
}

} // namespace
} // namespace client_testing
