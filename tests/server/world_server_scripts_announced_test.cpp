// What the scripts take as known to a player: the announced set of its link
// (its units, what they see, pinned objects, shared with every player),
// not the objects its client was last sent for being near.
#include <gtest/gtest.h>

#include "script/script_group.h"
#include "server/world_server_scripts.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

TEST(ScriptsAnnouncedSet, IsUnitVisibleAndPlayerSeeReadTheAnnouncedSet) {
    ServerFixture f;
    f.StartZone();
    f.Tick();  // the zone description
    f.client.SendReady();
    f.client.Flush();
    f.Tick();
    ASSERT_EQ(f.Link()->GetState(), CPlayerServer::kInZone);

    // Near the view but seen by nobody: sent, not announced. Far but pinned:
    // announced, not sent.
    auto* near = f.Make(1, CVector(5.0f, 0.0f, 0.0f));
    auto* pinned = f.Make(1, CVector(300.0f, 0.0f, 0.0f));
    f.server.AddObject(near);
    f.server.AddObject(pinned);
    f.Link()->PinObject(pinned);
    f.Tick();
    CObjectArray& sent = f.Link()->KnownObjects();
    ASSERT_NE(std::find(sent.begin(), sent.end(), near), sent.end());
    ASSERT_EQ(std::find(sent.begin(), sent.end(), pinned), sent.end());

    CWorldServerScripts& scripts = f.server.GetScripts();
    EXPECT_EQ(scripts.IsAnnounced(near), 0);
    EXPECT_EQ(scripts.IsAnnounced(pinned), 1);
    EXPECT_EQ(scripts.IsAnnounced(nullptr), 0);
    CScriptGroup seen;
    scripts.CollectPlayerSeen(0, seen);
    EXPECT_TRUE(seen.Contains(pinned));
    EXPECT_FALSE(seen.Contains(near));

    f.server.ClearWorld();
    near->Release();
    pinned->Release();
}

} // namespace
} // namespace server_testing
