#pragma once
// The demo data's resource pack (the models' animations among it) as archive
// entries, for the map-object managers of servers that play the demo zones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_archive_services.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "rpg/lever_database.h"
#include "support/demo_databases.h"
#include "units/unit_server.h"
#include "world/server_specific_manager.h"
#include "world_server_support.h"

namespace server_testing {

// Empty when the pack cannot be read.
inline std::vector<reswriter::ArchiveEntry> DemoResources() {
    std::vector<uint8_t> image;
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    std::vector<reswriter::ArchiveEntry> entries;
    if (!platform::ReadWholeFile(testing_support::DemoResourcesFolder() + "database.res", image) ||
        !reswriter::ReadArchive(image, listing, error))
        return entries;
    for (const auto& entry : listing) {
        const uint8_t* data = image.data() + entry.offset;
        entries.push_back({entry.name, std::vector<uint8_t>(data, data + entry.size)});
    }
    return entries;
}

// A server that loads the demo zones: the demo resources for its models,
// the demo maps folder and the map archives' load services.
inline std::unique_ptr<ServerFixture> MakeDemoZoneServer() {
    auto fixture = std::make_unique<ServerFixture>(DemoResources());
    fixture->server.SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
    fixture->server.SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
    return fixture;
}

// Tests that play the demo zones: the demo databases and levers loaded, and
// units made with their server part and unit AI, as in the program; all of it
// undone afterwards.
class DemoContentTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        m_previousMaker = CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart);
    }
    void TearDown() override {
        CServerSpecificManager::SetUnitPartMaker(m_previousMaker);
        GetLeverDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }

private:
    CServerSpecificManager::PartMaker m_previousMaker = nullptr;
};

} // namespace server_testing
