// The facades over the world server: the lightning script, game time, the
// constructor state, unit heights and the variables and pause of the game.
#include "core/random.h"
#include "party/player.h"
#include "server/access_facades.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

// The facades reach the server through a pointer that outlives each fixture object, so it is set
// and cleared around every test.
class AccessFacades : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        SetAccessWorldServer(&Server());
    }
    void TearDown() override {
        // Cleared before the base teardown, so that nothing from here on, a later test included,
        // reaches this fixture's server through a facade.
        SetAccessWorldServer(nullptr);
        WorldServicesTest::TearDown();
    }
};

TEST(AccessFacadesText, LightningThreeTimesInFourElseThunder) {
    const CVector a(1.0f, 2.0f, 3.0f), b(3.0f, 4.0f, 5.0f);
    // A first draw not divisible by 4 gives lightning. The light sits midway between the two ends,
    // at (2,3,4), the sound plays at the first end, and its file number is the second draw modulo
    // 3 plus one: 5 gives 3.
    EXPECT_EQ(CServerAccess::LightningScript(1, 5, a, b),
              "WorldScript(CreatePointLight(1,2.000000,3.000000,4.000000,80,255,255,255 ) "
              "CreateFX( 1.000000,2.000000,3.000000,60,150,\"nature\\lightning\\3.wav\" ) "
              "CreateLightning(1,1.000000,2.000000,3.000000,3.000000,4.000000,5.000000,-7)Sleep(1) DeleteLightning(1) "
              "Sleep(1)CreateLightning(2,1.000000,2.000000,3.000000,3.000000,4.000000,5.000000,-7)Sleep(1) "
              "DeleteLightning(2) DeletePointLight(1) )");
    // With a first draw divisible by 4 only the sound is left, and the file number comes from
    // modulo 4: 6 gives 3.
    EXPECT_EQ(CServerAccess::LightningScript(8, 6, a, b),
              "WorldScript(CreateFX( 1.000000,2.000000,3.000000,60,150,\"nature\\thunder\\3.wav\" ) )");
    const struct {
        uint32_t first, second;
        const char* sound;
    } cases[] = {{2, 0, "lightning\\1.wav"}, {3, 4, "lightning\\2.wav"}, {4, 0, "thunder\\1.wav"},
                 {0, 7, "thunder\\4.wav"}, {12, 5, "thunder\\2.wav"}};
    for (const auto& c : cases)
        EXPECT_NE(CServerAccess::LightningScript(c.first, c.second, a, b).find(c.sound), std::string::npos)
            << c.first << " " << c.second;
}

TEST_F(AccessFacades, AStrikeRunsItsScriptInTheWorldHolderWithTheNextTwoDraws) {
    GetRandom().Reset();
    GetRandom().InitWithSeed(99u);
    // Separate declarators are evaluated left to right, so first is the earlier draw; as arguments
    // of a single call their order would be open.
    const uint32_t first = GetRandom().Next(), second = GetRandom().Next();
    // The same seed again, so the strike meets the two draws just recorded.
    GetRandom().Reset();
    GetRandom().InitWithSeed(99u);
    CServerAccess::StrikeLightning(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
    ASSERT_EQ(scripts.worldTexts.size(), 1u);
    EXPECT_EQ(scripts.worldTexts[0],
              CServerAccess::LightningScript(first, second, CVector(1.0f, 2.0f, 3.0f), CVector(4.0f, 5.0f, 6.0f)));
}

TEST_F(AccessFacades, NegativeGameTimeChangesNothing) {
    f->StartZone();
    CPlayer* player = f->Player();
    player->SetPartyVariable("gtime", 7.0f);
    const int32_t mark = player->GetGtimeTick();
    CServerAccess::AdvanceGameTime(-1.0f);
    EXPECT_EQ(player->GetPartyVariable("gtime"), 7.0f);
    EXPECT_EQ(player->GetGtimeTick(), mark);
    CServerAccess::AdvanceGameTime(2.0f);
    // 7 plus 2 is the least accepted; the bound leaves room for a larger advance.
    EXPECT_GE(player->GetPartyVariable("gtime"), 9.0f);
}

TEST_F(AccessFacades, TheConstructorStateAndGameVariablesGoThroughPlayerZero) {
    CGameStateVars vars;
    // Without this leftover entry the zero count below would prove nothing.
    vars.SetVar("stale", 1.0f);
    CGameAccess::SelectVars("z.", vars);
    EXPECT_EQ(vars.GetCount(), 0) << "no player 0: emptied";
    CServerAccess::SetConstructorState(3.0f);  // nobody to tell

    f->StartZone();
    CServerAccess::SetConstructorState(3.0f);
    EXPECT_EQ(f->Player()->GetPartyVariable("constr.current"), 3.0f);
    f->Player()->SetPartyVariable("z.fen", 1.0f);
    // The other prefix must be filtered out, which the count of 1 confirms.
    f->Player()->SetPartyVariable("q.ford", 2.0f);
    CGameAccess::SelectVars("z.", vars);
    EXPECT_EQ(vars.GetCount(), 1);
    EXPECT_EQ(vars.GetVar("z.fen"), 1.0f);
}

TEST_F(AccessFacades, PauseAndUnitHeightReachTheServer) {
    CGameAccess::SetServerPaused(true);
    EXPECT_TRUE(Server().IsPaused());
    EXPECT_TRUE(CGameAccess::IsServerPaused());
    CGameAccess::SetServerPaused(false);
    EXPECT_FALSE(CGameAccess::IsServerPaused());

    CUnit* unit = MakeUnit(CVector(5.0f, 5.0f, 0.0f));
    CServerAccess::SetUnitHeight(unit->GetKey(), 2.5f);
    EXPECT_EQ(unit->Position(), CVector(5.0f, 5.0f, 2.5f));
    // Nothing is compared here: the call only has to return for an unknown key.
    CServerAccess::SetUnitHeight(-77, 1.0f);  // no such unit
}

TEST(AccessFacadesWithoutServer, EverythingAnswersItsDefault) {
    SetAccessWorldServer(nullptr);
    EXPECT_EQ(CServerAccess::IsZoneLoaded(), 0);
    EXPECT_EQ(CServerAccess::GetTimeOfDay(), 0.0f);
    EXPECT_FALSE(CServerAccess::RunWorldScript("WorldScript()", true, nullptr));
    EXPECT_FALSE(CGameAccess::IsServerPaused());
    // Has no result to check; it passes by returning without a server.
    CServerAccess::StrikeLightning(0, 0, 0, 1, 1, 1);
}

} // namespace
} // namespace server_testing
