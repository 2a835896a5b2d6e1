#pragma once
// A world server with the demo databases, the demo maps folder and the AI
// map's archives, ready to load the demo zone "Fenbridge"; the zone script
// is kept as text instead of being compiled.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ai/ai_archive_services.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/spell_database.h"
#include "support/demo_databases.h"
#include "units/perk_database.h"
#include "units/unit_database.h"
#include "world_server_support.h"

namespace server_testing {

class DemoZoneTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        fixture = std::make_unique<ServerFixture>();
        server().SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
        server().SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        server().SetZoneScriptEntry([this](const std::string& text) { script = text; });
    }
    void TearDown() override {
        fixture.reset();
        GetLeverDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
    CWorldServer& server() { return fixture->server; }
    void LoadDemoZone() {
        const std::string name = "Fenbridge";
        ASSERT_EQ(server().NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
    }

    std::unique_ptr<ServerFixture> fixture;
    std::string script;
};

} // namespace server_testing
