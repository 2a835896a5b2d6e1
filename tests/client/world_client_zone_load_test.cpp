// The client world's zone load: where the zone's map comes from.
#include <gtest/gtest.h>

#include "client/client_fixture.h"
#include "core/memory_stream.h"
#include "platform/paths.h"
#include "world/world_settings.h"
#include "world/zone_list.h"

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

namespace {

class SkyRecorder : public IClientSky {
public:
    explicit SkyRecorder(std::vector<std::string>& bound) : m_bound(bound) {}
    void BindTexture(const std::string& name, bool rotating) override {
        m_bound.push_back(name + (rotating ? " turning" : " still"));
    }

private:
    std::vector<std::string>& m_bound;
};

TEST_F(ClientTest, TheZoneTakesItsIslandsLightingAndSkyAndCavesTheirOwn) {
    g_ZoneList.ParseText("#zone dale Fenland game\n");
    std::vector<std::string> bound;
    SWorldClientMakers makers = CWorldClient::GetMakers();
    makers.sky = [&bound] { return std::make_unique<SkyRecorder>(bound); };
    CWorldClient::SetMakers(makers);
    Create();
    client.AttachDevice(nullptr);  // the sky is made with the device
    // Each lighting file gives the sun at noon a colour of its own.
    const std::pair<const char*, int> files[] = {
        {"Lightsfenland.ini", 10}, {"LightsCavefenland.ini", 20}, {"Lightsrozuv.ini", 30}};
    for (const auto& [file, red] : files)
        WriteConfig(file, "[sunlight]\nhour12=" + std::to_string(red) + ",0,0\n");
    struct Case {
        const char* zone;
        int32_t lightMode;
        const char* set;
        int red;
        const char* sky;
    } cases[] = {
        {"dale", 0, "fenland", 10, "Sky00 turning"},
        {"DALE", 1, "fenland", 20, "Sky01 still"},
        {"nowhere", 0, "rozuv", 30, "Sky00 turning"},
    };
    for (const Case& c : cases) {
        bound.clear();
        CMemoryStream zone;
        zone.WriteInt32(1);
        zone.WriteSz("m");
        zone.WriteSz(c.zone);
        zone.WriteInt32(0);
        zone.WriteInt32(c.lightMode);
        ASSERT_TRUE(client.LoadZone(zone));
        EXPECT_EQ(client.GetZoneName(), c.zone);
        EXPECT_EQ(client.GetLightingSet(), c.set) << c.zone;
        EXPECT_NEAR(client.GetSunlightTable()[12].r * 255.0f, c.red, 0.01f) << c.zone;
        EXPECT_EQ(bound, std::vector<std::string>{c.sky}) << c.zone;
    }
    g_ZoneList = CZoneList();
}

} // namespace
