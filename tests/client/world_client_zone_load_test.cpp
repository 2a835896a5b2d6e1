// The client world's zone load: where the zone's map comes from.
#include <gtest/gtest.h>

#include "client/client_fixture.h"
#include "core/memory_stream.h"
#include "platform/paths.h"
#include "world/world_settings.h"

namespace {

using client_testing::ClientTest;

CMemoryStream ZonePacket(const std::string& map, const std::string& objects = "") {
    CMemoryStream zone;
    zone.WriteInt32(1);
    zone.WriteSz(map);
    zone.WriteSz(objects);
    zone.WriteInt32(0);
    zone.WriteInt32(0);
    return zone;
}

TEST_F(ClientTest, AMapNamedByAnotherMachineStaysInTheMapsFolder) {
    Create();
    const std::string inMaps = platform::JoinGamePath(GetMapsPath(), "dale.mp");
    struct Case {
        const char* map;
        const char* objects;
        bool network;
        bool accepted;
        std::string loaded;  // the pack the terrain was asked for
    } cases[] = {
        {"dale.mp", "", true, true, inMaps},
        {"a..b.mp", "", true, true, platform::JoinGamePath(GetMapsPath(), "a..b.mp")},
        {"/etc/passwd", "", true, false, ""},
        {"\\x.mp", "", true, false, ""},
        {"c:\\games\\x.mp", "", true, false, ""},
        {"..\\x.mp", "", true, false, ""},
        {"sub/../../x.mp", "", true, false, ""},
        {"dale.mp", "../../secret", true, false, ""},
        // The command line of this machine may name any file.
        {"c:\\games\\x.mp", "", false, true, "c:\\games\\x.mp"},
        {"/data/x.mp", "", false, true, "/data/x.mp"},
    };
    for (const Case& c : cases) {
        client.SetZonesFromNetwork(c.network);
        recorder.maps.clear();
        CMemoryStream zone = ZonePacket(c.map, c.objects);
        EXPECT_EQ(client.LoadZone(zone), c.accepted) << c.map;
        EXPECT_EQ(recorder.maps, c.accepted ? std::vector<std::string>{c.loaded} : std::vector<std::string>{})
            << c.map;
    }
}

} // namespace
