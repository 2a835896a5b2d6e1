// The local player's link recorded and played back through the program's
// client world: the recording holds what the server sent after the player
// asked for everything again, and a replay takes one recorded message per
// client segment, keeps the link while the recording lasts and loses it when
// the recording ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "support/temp_dir.h"
#include "world/world_settings.h"

namespace {

TEST(WorldClientReplay, ARecordedLinkPlaysBackOneMessageASegment) {
    const std::filesystem::path file = testing_support::TestTempDir() / "dm_local_replay.apl";
    // The server's managers and the client's texts read the demo data's archives.
    const CWorldSettings saved = WorldSettings();
    WorldSettings().resourcesPath = std::string(DM_DEMO_DATA_DIR) + "/res/";
    CWorldServerService service;
    CWorldServer& server = service.Server();
    server.SetGameMode(CWorldServer::kGameZone);
    server.SetZoneRunning(true);
    server.SetAcceptMode(CWorldServer::kAcceptLocal);
    {
        CWorldClientService player(service);
        ASSERT_TRUE(player.Create());
        player.ConnectLocal();
        for (int i = 0; i < 4 && !player.IsLoggedIn(); ++i) {
            player.Segment();
            service.Process();
        }
        ASSERT_TRUE(player.IsLoggedIn());
        EXPECT_TRUE(player.IsChannelConnected());
        const int32_t before = player.Client().GetZoneLoads();
        ASSERT_TRUE(player.StartRecording(file));
        int32_t live = 0;
        for (int i = 0; i < 6; ++i) {
            while (player.HasServerFrame()) player.Segment();
            player.Segment();
            service.Process();
            live += player.GetServerFrameCount();
        }
        while (player.HasServerFrame()) player.Segment();
        player.StopRecording();
        EXPECT_GT(player.Client().GetZoneLoads(), before) << "everything was sent again";
        ASSERT_GT(live, 2);

        const int32_t descriptions = player.Client().GetZoneLoads();
        ASSERT_TRUE(player.ConnectRecording(file));
        player.SetReplay(true);
        EXPECT_FALSE(player.IsChannelConnected());
        int32_t segments = 0;
        while (player.GetServerFrameCount() > 0 && segments < 100) {
            EXPECT_FALSE(player.IsLinkLost()) << segments;
            player.Segment();
            ++segments;
        }
        EXPECT_GT(segments, 1) << "one message a segment";
        EXPECT_GT(player.Client().GetZoneLoads(), descriptions) << "the recorded zone description came again";
        EXPECT_TRUE(player.IsLinkLost()) << "the recording ended";

        // A live connection is the player's own game again.
        player.ConnectLocal();
        EXPECT_FALSE(player.IsReplay());
        player.DropLink();
        EXPECT_FALSE(player.IsChannelConnected());
        EXPECT_FALSE(player.ConnectRecording(file.string() + ".missing"));
        player.Destroy();
    }
    service.Destroy();
    WorldSettings() = saved;
    std::filesystem::remove(file);
}

} // namespace
