// The program's client world behind the local player's link: the objects the
// server announces (the zone's static objects with each zone description)
// and the party it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_settings.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "support/demo_databases.h"
#include "world/map_object.h"
#include "world/world_settings.h"

namespace {

// The demo data as the program's settings name it, restored afterwards.
class DemoSettings {
public:
    // The initialiser list copies both settings before the body overwrites their paths, so the
    // copies hold the values from before the test.
    DemoSettings() : m_game(g_GameSettings), m_world(WorldSettings()) {
        g_GameSettings.workPath = DM_DEMO_DATA_DIR;
        g_GameSettings.resourcesPath = testing_support::DemoResourcesFolder();
        WorldSettings().resourcesPath = testing_support::DemoResourcesFolder();
    }
    // Each test declares this object first, so it is destroyed last: the databases are emptied
    // only after the service and the player are gone, and the next test in the process starts
    // without the demo data.
    ~DemoSettings() {
        g_GameSettings = m_game;
        WorldSettings() = m_world;
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }

private:
    CGameSettings m_game;
    CWorldSettings m_world;
};

TEST(WorldClientService, TheZonesStaticObjectsArriveWithItsDescription) {
    DemoSettings settings;
    ASSERT_TRUE(testing_support::LoadDemoDatabases());
    CWorldServerService service;
    CWorldServer& server = service.Server();
    ASSERT_TRUE(service.NewZone("fenbridge.mpr", "fenbridge.mob"));
    std::vector<int32_t> statics;
    for (int32_t key = 0; key < 1000; ++key)
        if (server.IsStaticObject(key)) statics.push_back(key);
    // Without this count an empty list would let the key-by-key check below pass without comparing
    // anything.
    ASSERT_EQ(statics.size(), 3u) << "the zone's two trees and the toll hut";
    server.SetGameMode(CWorldServer::kGameZone);
    server.SetAcceptMode(CWorldServer::kAcceptLocal);
    {
        // The player is built on the service, so its block closes before service.Destroy() runs.
        CWorldClientService player(service);
        ASSERT_TRUE(player.Create());
        player.ConnectLocal();
        // Client and server take turns, at most six rounds, ending early once the client counts a
        // zone load.
        for (int i = 0; i < 6 && player.Client().GetZoneLoads() == 0; ++i) {
            player.Segment();
            service.Process();
        }
        // Each round ends with the server's turn, so one more client segment takes in what that
        // turn may have sent.
        player.Segment();
        ASSERT_GT(player.Client().GetZoneLoads(), 0);
        for (int32_t key : statics) {
            const CMapObject* copy = player.Client().FindHeldObject(key);
            ASSERT_NE(copy, nullptr) << key;
            EXPECT_EQ(copy->GetClassId(), server.FindObject(key)->GetClassId());
        }
        player.Destroy();
    }
    service.Destroy();
}

TEST(WorldClientService, ABrokenWeaponLeavesThePartyMemberOfItsUnit) {
    DemoSettings settings;
    ASSERT_TRUE(testing_support::LoadDemoDatabases());
    CWorldServerService service;
    {
        CWorldClientService player(service);
        ASSERT_TRUE(player.Create());
        CParty& party = player.Party();
        if (!party.HasManagers()) party.Create();
        CPartyMember* member = party.AddMember("first", "Reed Warden", "First");
        ASSERT_NE(member, nullptr);
        // RemoveWeapon below is given this id to find the member; 77 matches nobody in the party.
        member->unitId = 55;
        member->ClearEquipment();
        for (const char* name : {"hatchet.iron", "hatchet.iron"}) {
            CItem* made = party.GetItemManager()->CreateItem(name);
            ASSERT_NE(made, nullptr);
            // This reference spans only the AddWeapon call; Release gives it back, leaving the
            // item to the member's hold.
            made->AddRef();
            member->AddWeapon(made);
            made->Release();
        }
        ASSERT_EQ(member->weapons.size(), 2u);
        // Both weapons share a name, so the pointer tells them apart: removing index 1 must leave
        // the one at index 0.
        CItem* first = member->weapons[0];
        player.Client().RemoveWeapon(55, 1);
        EXPECT_EQ(member->weapons, std::vector<CItem*>{first});
        player.Client().RemoveWeapon(55, 3);  // beyond the weapons: nothing
        // Index 0 is still filled for unit 55, so only the unknown id can make this call do
        // nothing.
        player.Client().RemoveWeapon(77, 0);  // no such member: nothing
        EXPECT_EQ(member->weapons.size(), 1u);
        player.Destroy();
    }
    service.Destroy();
}

} // namespace
