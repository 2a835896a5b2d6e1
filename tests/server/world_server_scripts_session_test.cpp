// The world server over a running server session: while this machine hosts
// a live session, the GS commands read and write the session's shared game
// variables (without one they keep to the party's) and a unit key's side is
// the session player's.
#include <gtest/gtest.h>

#include "net/net_sessions.h"
#include "net/server_session.h"
#include "platform/clock.h"
#include "platform/datagram_hub.h"
#include "server/multiplayer_setup.h"
#include "server/world_server_scripts_session.h"
#include "support/temp_dir.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

class ScriptsOverTheServerSession : public testing::Test {
protected:
    ScriptsOverTheServerSession()
        : clock(100000), hub(clock), maps(testing_support::TestTempDir() / "maps_script_session") {
        platform::SetClock(&clock);
        std::filesystem::remove_all(maps);
        std::filesystem::create_directories(maps);
        setup = std::make_unique<CMultiplayerSetup>(host, maps, hub.HostAt({10, 0, 0, 1}), 8890);
        session = std::make_unique<CServerScriptSession>(*setup);
    }
    ~ScriptsOverTheServerSession() override {
        f.server.GetScripts().SetSession(nullptr);
        f.server.ClearWorld();
        session.reset();
        setup.reset();
        NetSessions().Clear();
        platform::SetClock(nullptr);
    }
    void SetUp() override {
        f.StartZone();
        ASSERT_NE(f.Link(), nullptr);
        f.server.GetScripts().SetSession(session.get());
    }
    void Run(const std::string& text) {
        std::string source = text;
        CScript& scripts = f.server.GetScripts().GetRunTimeScript();
        ASSERT_EQ(scripts.LoadSource(source, 1), 1) << scripts.GetErrorText();
        f.server.Step(false);
    }
    float Global(const std::string& name) {
        CScript& scripts = f.server.GetScripts().GetRunTimeScript();
        const int32_t index = scripts.GetGlobals().FindInKind(script_kind::kFloat, name);
        return index < 0 ? -12345.0f : scripts.GetGlobals().floatValues[static_cast<size_t>(index)];
    }

    platform::ManualClock clock;
    platform::DatagramHub hub;
    std::filesystem::path maps;
    IMultiplayerHost host;
    std::unique_ptr<CMultiplayerSetup> setup;
    std::unique_ptr<CServerScriptSession> session;
    ServerFixture f;
};

TEST_F(ScriptsOverTheServerSession, GSCommandsUseTheSessionsVariables) {
    // No session yet: the party's variables.
    EXPECT_FALSE(session->IsActive());
    Run("GlobalVars( bell : float )\nWorldScript( GSSetVar(0, \"gate\", 5) )\n");
    EXPECT_EQ(f.Player()->GetParty().Vars().GetVar("gate"), 5.0f);

    setup->StartServer("Moor", CServerSession::kDefaultPlayerLimit, 0, "", true, 0);
    CServerSession* server = setup->GetServerSession();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(session->IsActive());
    server->SetGameVar("bell", 4.0f);
    server->SetGameVar("door", 1.0f);
    Run("WorldScript( GSSetVar(0, \"gate\", 3) GSSetVarMax(0, \"gate\", 2) GSSetVarMax(0, \"bell\", 6)"
        " GSSetVar(0, \"door\", 0) GSSetVar(0, \"gone\", 1) GSDelVar(0, \"gone\") bell = GSGetVar(0, \"bell\") )\n");
    EXPECT_EQ(server->GetGameVar("gate"), 3.0f);
    EXPECT_EQ(server->GetGameVar("bell"), 6.0f);
    EXPECT_EQ(Global("bell"), 6.0f);
    std::vector<std::string> names;
    for (const auto& var : server->GetVariables())
        if (var) names.push_back(var->m.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bell", "gate"})) << "0 and GSDelVar remove";
    EXPECT_EQ(f.Player()->GetParty().Vars().GetVar("gate"), 5.0f) << "the party's variables are untouched";
}


// The sides and the game as the loot chests and briefings see them: no key
// has a side and no game is played until this machine plays in a session.
TEST(SessionSides, KeysHaveNoSideAndNoGameIsPlayedWithoutASession) {
    platform::ManualClock clock(100000);
    platform::SetClock(&clock);
    platform::DatagramHub hub(clock);
    const std::filesystem::path maps = testing_support::TestTempDir() / "maps_session_sides";
    std::filesystem::remove_all(maps);
    std::filesystem::create_directories(maps);
    IMultiplayerHost host;
    auto setup = std::make_unique<CMultiplayerSetup>(host, maps, hub.HostAt({10, 0, 0, 1}), 8890);
    CSessionSides sides(*setup);
    EXPECT_FALSE(sides.IsMultiplayerGame());
    EXPECT_EQ(sides.SideOfUnitKey(1234), -1);
    sides.TakeQuest(0, "heath_1");  // no session: nothing to send it through
    ASSERT_TRUE(setup->StartServer("Moor", CServerSession::kDefaultPlayerLimit, 3, "", true, 0));
    EXPECT_TRUE(sides.IsMultiplayerGame());
    EXPECT_EQ(sides.SideOfUnitKey(1234), -1) << "no player has that unit";
    setup.reset();
    NetSessions().Clear();
    platform::SetClock(nullptr);
}

} // namespace
} // namespace server_testing
