// The client facade over a stand-in client side: units in a zone exit, the
// way out of a zone in single player and in multiplayer, the default stream,
// and the variables it reads; the game facade's multiplayer variables and
// game-zone flag.
#include "server/client_access.h"

#include <map>
#include <set>

#include "party/party.h"
#include "party/player.h"
#include "server/access_facades.h"
#include "support/link_pair.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

// A client side whose world holds the units it is given and whose exit 2
// holds the units marked as standing in it.
struct FakeClientSide : IClientAccessTarget, IGameAccessHost {
    // An unknown key gives null instead of a new map entry, which is how the tests present a unit
    // that is not in the world.
    CUnit* GetUnit(int32_t key) override {
        auto it = units.find(key);
        return it == units.end() ? nullptr : it->second;
    }
    bool StandsInZoneExit(CUnit& unit, int32_t exit) override {
        // Membership is decided by the set alone, never by the unit's position, and any exit other
        // than 2 is empty.
        return exit == 2 && inExit.contains(unit.GetKey());
    }
    // Erasing by key returns 0 or 1, so a missing key reports false. Only the map entry goes; the
    // unit itself is not deleted here.
    bool RemoveObject(int32_t key) override { return units.erase(key) > 0; }
    void PlayStream(const std::string& name, int32_t mode) override { streams.push_back(name + "/" + std::to_string(mode)); }
    std::string GetDefaultStream() override { return "music\\theme.wav"; }
    // Both getters hand out the same party, so a variable set on it is seen by GetVar and, in
    // multiplayer, by GetGameVar.
    CParty* GetParty() override { return &party; }
    CParty* GetLocalParty() override { return &party; }
    CPlayerClient* GetPlayerClient() override { return &client; }
    void CloseAllScreens() override { ++closes; }
    bool IsMultiplayer() override { return multiplayer; }
    void LeaveSessionZone() override { ++sessionLeaves; }

    std::map<int32_t, CUnit*> units;
    std::set<int32_t> inExit;
    std::vector<std::string> streams;
    CParty party;
    // Must stay above the client: members are built in declaration order and destroyed in reverse,
    // so the owner exists for as long as the client that was given its address.
    testing_support::LinkOwner owner;
    CPlayerClient client{&owner};
    int32_t closes = 0;
    bool multiplayer = false;
    int32_t sessionLeaves = 0;
};

class ClientAccess : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        side.party.Create();
        side.client.Create();
        SetAccessWorldServer(&Server());
        SetClientAccessTarget(&side);
        SetGameAccessHost(&side);
    }
    void TearDown() override {
        // All three pointers are dropped while the side and the server still exist; the side is a
        // fixture member and is destroyed only after this method.
        SetGameAccessHost(nullptr);
        SetClientAccessTarget(nullptr);
        SetAccessWorldServer(nullptr);
        WorldServicesTest::TearDown();
    }
    // Makes the unit in the server's world and lists it on the client side under the same key. The
    // position does not put it in the exit; the flag does.
    CUnit* Place(const CVector& at, bool inExit) {
        CUnit* unit = MakeUnit(at);
        side.units[unit->GetKey()] = unit;
        if (inExit) side.inExit.insert(unit->GetKey());
        return unit;
    }
    // The packet ids the link wrote since the last look.
    std::vector<uint8_t> TakeOutgoing() {
        CMemoryStream& out = side.client.Outgoing();
        std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
        // Emptied only after the copy, so the next call returns just what was written in between.
        out.Clear();
        return bytes;
    }

    FakeClientSide side;
};

TEST_F(ClientAccess, UnitsInAnExitAreCollectedAndAllMustStandThere) {
    CUnit* a = Place(CVector(5.0f, 5.0f, 0.0f), true);
    CUnit* b = Place(CVector(6.0f, 5.0f, 0.0f), true);
    CUnit* away = Place(CVector(30.0f, 5.0f, 0.0f), false);
    CUnit* dead = Place(CVector(7.0f, 5.0f, 0.0f), false);
    dead->SetDead(true);
    const int32_t missing = 99999;
    // The answer is 1 only if at least one unit was collected and no living, known unit stands
    // outside. Dead and missing units are passed over: with one in the exit, one dead and one
    // missing the answer is still 1. A failed check still leaves the units found so far in the
    // list.
    const struct {
        std::vector<int32_t> units;
        int32_t exit;
        int32_t answer;
        std::vector<CUnit*> collected;
    } cases[] = {
        {{a->GetKey(), b->GetKey()}, 2, 1, {a, b}},
        {{a->GetKey(), away->GetKey()}, 2, 0, {a}},
        {{a->GetKey(), dead->GetKey(), missing}, 2, 1, {a}},
        {{a->GetKey()}, 1, 0, {}},
        {{}, 2, 0, {}},
    };
    for (const auto& c : cases) {
        // Starts with a unit that no case expects, which shows that the list is emptied before
        // collecting.
        std::vector<CUnit*> out{away};
        EXPECT_EQ(CClientAccess::CollectUnitsInExit(c.units, c.exit, out), c.answer) << c.units.size();
        EXPECT_EQ(out, c.collected) << c.units.size();
    }
    // Counts the removals that succeeded, so three keys with one unknown give 2.
    EXPECT_EQ(CClientAccess::RemoveObjects({a->GetKey(), missing, b->GetKey()}), 2);
}

TEST_F(ClientAccess, LeavingTheZoneGoesOverTheLinkOrOutOfTheSession) {
    CClientAccess::LeaveZoneByExit(3);
    // The packet is its id followed by the exit as four bytes, lowest first.
    EXPECT_EQ(TakeOutgoing(), (std::vector<uint8_t>{link_packets::kZoneExit, 3, 0, 0, 0}));
    side.multiplayer = true;
    CClientAccess::LeaveZoneByExit(3);
    EXPECT_TRUE(TakeOutgoing().empty());
    EXPECT_EQ(side.sessionLeaves, 1);

    // Multiplayer is still on here, yet this call closes the screens and writes to the link,
    // unlike the exit call above.
    CClientAccess::LeaveZone(5);
    EXPECT_EQ(side.closes, 1);
    EXPECT_EQ(TakeOutgoing(), (std::vector<uint8_t>{link_packets::kLeaveZone, 5, 0, 0, 0}));
    // Back in the zone: the party goes with it.
    CClientAccess::ConfirmParty();
    EXPECT_EQ(side.closes, 2);
    const std::vector<uint8_t> confirm = TakeOutgoing();
    // Stops the test on an empty list, since back() on an empty vector is undefined.
    ASSERT_FALSE(confirm.empty());
    EXPECT_EQ(confirm.back(), link_packets::kReturnToZone);
}

TEST_F(ClientAccess, AStreamWithoutANamePlaysTheDefaultStream) {
    CClientAccess::PlayStream("");
    CClientAccess::PlayStream("music\\battle.wav");
    EXPECT_EQ(side.streams, (std::vector<std::string>{"music\\theme.wav/4", "music\\battle.wav/4"}));
}

TEST_F(ClientAccess, GameVariablesComeFromPlayerZeroOrInMultiplayerTheLocalParty) {
    // The local party holds 4 and player 0 will hold 7 under the same name, so the value read
    // tells which source answered.
    side.party.Vars().SetVar("q.ford", 4.0f);
    side.party.Vars().SetVar("z.local", 1.0f);
    EXPECT_EQ(CClientAccess::GetVar("q.ford"), 4.0f);
    EXPECT_EQ(CClientAccess::GetGameVar("q.ford"), 0.0f) << "single player without player 0";
    f->StartZone();
    f->Player()->SetPartyVariable("q.ford", 7.0f);
    f->Player()->SetPartyVariable("z.server", 1.0f);
    EXPECT_EQ(CClientAccess::GetGameVar("q.ford"), 7.0f);
    CGameStateVars vars;
    CGameAccess::SelectVars("z.", vars);
    EXPECT_EQ(vars.GetVar("z.server"), 1.0f);

    side.multiplayer = true;
    EXPECT_EQ(CClientAccess::GetGameVar("q.ford"), 4.0f);
    // The list still holds z.server from the first selection; a count of 1 shows that it was
    // replaced, not added to.
    CGameAccess::SelectVars("z.", vars);
    EXPECT_EQ(vars.GetCount(), 1);
    EXPECT_EQ(vars.GetVar("z.local"), 1.0f);
}

TEST(GameAccess, TheGameZoneFlagTogglesAndThePathsFollowTheSettings) {
    // The flag is static and may be left over from another test, so it gets a known start. The
    // toggle returns the new state, 1 and then 0.
    CWorldServer::SetGameZoneFlag(false);
    EXPECT_EQ(CGameAccess::ToggleGameZoneFlag(), 1);
    EXPECT_TRUE(CWorldServer::GetGameZoneFlag());
    EXPECT_EQ(CGameAccess::ToggleGameZoneFlag(), 0);
    // Without a host: neutral answers.
    SetGameAccessHost(nullptr);
    EXPECT_EQ(CGameAccess::GetGamePath(), "");
    EXPECT_FALSE(CGameAccess::IsPaused());
    EXPECT_EQ(CGameAccess::GetTextManager(), nullptr);
    SetClientAccessTarget(nullptr);
    EXPECT_EQ(CClientAccess::PickUnitKeyAt(1, 1), -1);
    EXPECT_EQ(CClientAccess::GetParty(), nullptr);
    CClientAccess::LeaveZoneByExit(1);
}

} // namespace
} // namespace server_testing
