// A hero's movement mode and weapon from zone to zone: the member record and
// the placements of a withdrawal keep them, the next placement gives them
// back as the game mode allows.
#include "ai/ai_math.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "party/player.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

class WorldServerHeroCondition : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        CItemMaterial iron;
        iron.name = "iron";
        GetItemDatabase().Materials().Append(iron);
        f->StartZone();
        player = f->Player();
        ASSERT_NE(player, nullptr);
        if (!Party().HasManagers()) Party().Create();
        member = Party().AddMember("first", "Guard", "First");
        ASSERT_NE(member, nullptr);
        // Two swords that a hero can wield.
        for (int i = 0; i < 2; ++i) {
            CItem* sword = Party().GetItemManager()->CreateItemOfType(kItemTypeWeapon, 0, 0, -1);
            ASSERT_NE(sword, nullptr);
            sword->SetMaxDurability(10.0f);
            sword->SetDurability(10.0f);
            ASSERT_NE(member->AddWeapon(sword), nullptr);
        }
    }
    CParty& Party() { return player->GetParty(); }
    CUnit* Hero() { return dynamic_cast<CUnit*>(Server().GetObjectByKey(member->unitId)); }
    static constexpr CVector kPlace{12.25f, 14.25f, 0.0f};

    CPlayer* player = nullptr;
    CPartyMember* member = nullptr;
};

TEST_F(WorldServerHeroCondition, TheModeAndWeaponAHeroLeftWithComeBackWithIt) {
    Server().DeployParty(player, nullptr, false);
    CUnit* hero = Hero();
    ASSERT_NE(hero, nullptr);
    hero->SetMoveModes(CUnit::kCrawl, CUnit::kCrawl);
    Part(*hero).SelectWeapon(1);
    ASSERT_EQ(hero->GetCurrentWeaponSlot(), 1);
    std::vector<SHeroPlacement> placements;

    Server().WithdrawParty(player, &placements);

    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].condition1, CUnit::kCrawl);
    EXPECT_EQ(placements[0].condition2, 1);
    EXPECT_EQ(member->unitMode, CUnit::kCrawl);
    EXPECT_EQ(member->currentWeapon, 1);

    Server().DeployParty(player, &placements, false);
    hero = Hero();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetMoveMode(), CUnit::kCrawl);
    EXPECT_EQ(hero->GetOrderedMoveMode(), CUnit::kCrawl);
    EXPECT_EQ(hero->GetCurrentWeaponSlot(), 1);
}

TEST_F(WorldServerHeroCondition, TheGameModeDecidesWhichValuesAHeroTakes) {
    // The party keeps the hero crawling with its second sword; the
    // placement has it lying with its first.
    member->unitMode = CUnit::kCrawl;
    member->currentWeapon = 1;
    const struct {
        const char* what;
        int32_t mode;
        bool placement;
        bool crawlingBlocked;
        int32_t moveMode, orderedMode, weapon;
    } cases[] = {
        {"game zone: the party's values", CWorldServer::kGameZone, false, false, CUnit::kCrawl, CUnit::kCrawl, 1},
        // The placement's mode is ordered; the hero goes down from there.
        {"game zone with a placement", CWorldServer::kGameZone, true, false, CUnit::kCrawl, CUnit::kLie, 0},
        {"placement on ground closed to crawling: set at once", CWorldServer::kGameZone, true, true, CUnit::kLie,
         CUnit::kLie, 0},
        {"briefing: the party's weapon only", CWorldServer::kBriefing, false, false, CUnit::kWalk, CUnit::kWalk, 1},
        {"briefing with a placement: its mode, the party's weapon", CWorldServer::kBriefing, true, false, CUnit::kWalk,
         CUnit::kLie, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Server().SetGameMode(c.mode);
        CAIMap& map = Server().GetMap();
        const int32_t column = WorldToTile(kPlace.x), row = WorldToTile(kPlace.y);
        const uint32_t open = map.Tile(column, row).passability;
        if (c.crawlingBlocked) map.Tile(column, row).passability = open & ~(0xFu << 4);  // class 1 only
        std::vector<SHeroPlacement> placements;
        if (c.placement) placements.push_back({member->unitId, CUnit::kLie, 0, kPlace, CQuaternion()});

        Server().DeployParty(player, &placements, false);

        map.Tile(column, row).passability = open;
        CUnit* hero = Hero();
        ASSERT_NE(hero, nullptr);
        if (c.placement) {
            // The hero stands on the placement's tile (the free-place search
            // may centre it there).
            ASSERT_EQ(WorldToTile(hero->Position().x), column);
            ASSERT_EQ(WorldToTile(hero->Position().y), row);
        }
        EXPECT_EQ(hero->GetMoveMode(), c.moveMode);
        EXPECT_EQ(hero->GetOrderedMoveMode(), c.orderedMode);
        EXPECT_EQ(hero->GetCurrentWeaponSlot(), c.weapon);
    }
}

} // namespace
} // namespace server_testing
