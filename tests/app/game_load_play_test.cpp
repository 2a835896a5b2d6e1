// A saved game loaded from the main menu through the program's services: the
// party the loaded zone restores is the party the game was saved with, marks
// set in the zone after its entry and all, on the server and in the client.
#include "client/world_client.h"
#include "party/party.h"
#include "support/flow_play.h"

namespace {

constexpr const char* kMark = "fenbridge.mark";

class GameLoadPlayTest : public testing_support::FlowPlayTest {
protected:
    GameLoadPlayTest() : FlowPlayTest("dm_game_load_play") {}
    bool HeroStands() { return Hero() != nullptr; }
    float ClientMark() {
        CPlayer* local = m_player->Client().GetLocalPlayer();
        return local ? local->GetParty().Vars().GetVar(kMark) : -1.0f;
    }
};

// The campaign keeps the party as it entered the zone; the mark set in the
// zone afterwards lives in the zone's players and goes into the save's zone.
// The load screen over the main menu holds the world paused when the load
// starts: the load must still take the local player's login before it
// restores the zone, or the login would replace the restored party by the
// campaign's, which never heard of the mark.
TEST_F(GameLoadPlayTest, AMarkSetInTheZoneAfterItsEntryIsKeptByAGameLoadedFromTheMainMenu) {
    ASSERT_TRUE(m_player->Create());
    m_flow->SetLocalPlayer(m_player.get());
    m_flow->SetTexts(&m_data.Texts());
    m_flow->RequestNewGame();
    for (int frame = 0; frame < 20 && !HeroStands(); ++frame) Frame();
    ASSERT_TRUE(HeroStands()) << "the new game's party stands in its zone";
    ASSERT_FALSE(m_server.RunWorldScript(std::string("WorldScript( GSSetVar( 0, \"") + kMark + "\", 1 ) )"));
    for (int frame = 0; frame < 5; ++frame) Frame();
    ASSERT_EQ(Player()->GetPartyVariable(kMark), 1.0f);
    ASSERT_EQ(ClientMark(), 1.0f);
    ASSERT_TRUE(m_flow->SaveGame("marked"));

    m_flow->RequestMainMenu();
    for (int frame = 0; frame < 5; ++frame) Frame();
    ASSERT_NE(Player(), nullptr) << "the main menu's scene has its player";
    EXPECT_EQ(Player()->GetPartyVariable(kMark), 0.0f);
    m_server.Server().SetPaused(true);  // the load screen over the menu
    m_flow->RequestLoadGame("marked");
    for (int frame = 0; frame < 10 && !HeroStands(); ++frame) Frame();
    ASSERT_TRUE(HeroStands()) << "the loaded party stands in its zone";
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_EQ(m_server.GetZoneName(), "gz1g");
    EXPECT_EQ(Player()->GetPartyVariable(kMark), 1.0f) << "the server's party";
    EXPECT_EQ(ClientMark(), 1.0f) << "the client's party";
}

} // namespace
