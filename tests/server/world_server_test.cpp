// The world server's tick: admission and removal of players, the world
// step's environment job, what each player's update carries, and the unit
// commands of the link's server end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/random.h"
#include "party/campaign.h"
#include "party/player_manager.h"
#include "units/fake_unit.h"
#include "units/unit_server.h"
#include "world/map_object_kinds.h"
#include "world/map_object_manager.h"
#include "world/game_state_vars.h"
#include "units/unit_fixtures.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

using namespace link_packets;

TEST(WorldServerManagers, TheServerKeepsItsPlayersAndItsObjectsMakeUnits) {
    ServerFixture f;
    CPlayerManager* players = f.server.GetPlayerManager();
    ASSERT_NE(players, nullptr);
    EXPECT_EQ(players->GetClassId(), 46);
    EXPECT_EQ(players->GetAttachedWorld(), &f.server);
    for (int32_t kind : {kMobHuman, kMobMonster, kMobAnimal, kMobUnit}) {
        // CreateInstant hands back an object that the test owns, so the unique_ptr deletes it at
        // the end of each round.
        std::unique_ptr<CGameObject> made(f.server.GetMapObjectManager()->CreateInstant(kind));
        EXPECT_NE(dynamic_cast<CUnit*>(made.get()), nullptr) << kind;
        // All four kinds are units, but only kMobUnit gives the CFakeUnit subclass; the comparison
        // checks both directions at once.
        EXPECT_EQ(dynamic_cast<CFakeUnit*>(made.get()) != nullptr, kind == kMobUnit) << kind;
    }
    // The fixture's destructor calls Done again after this, so Done has to bear being called
    // twice.
    f.server.Done();
    EXPECT_EQ(f.server.GetPlayerManager(), nullptr);
}

TEST(WorldServerAdmission, WaitsForTheAcceptModeAndAdmitsOnTheNextSegment) {
    ServerFixture f;
    f.server.SetGameMode(CWorldServer::kGameZone);
    f.Connect();
    // With no accept mode set, the segment leaves the connection waiting at the local point
    // instead of refusing it, so it can still be admitted later.
    f.server.Segment();
    EXPECT_TRUE(f.server.GetLocalConnections()->HasPending());
    EXPECT_EQ(f.Player(), nullptr);

    EXPECT_TRUE(f.server.SetAcceptMode(CWorldServer::kAcceptLocal));
    // A second mode is turned down while one is set, and the first stays in force.
    EXPECT_FALSE(f.server.SetAcceptMode(CWorldServer::kAcceptHost));
    EXPECT_EQ(f.server.GetAcceptMode(), CWorldServer::kAcceptLocal);
    f.server.Segment();
    ASSERT_NE(f.Player(), nullptr);
    EXPECT_FALSE(f.server.GetLocalConnections()->HasPending());
    // A freshly admitted player starts at -1 pending updates and takes over the server's current
    // game mode as its screen.
    EXPECT_EQ(f.Player()->GetPendingUpdates(), -1);
    EXPECT_EQ(f.Player()->GetScreen(), CWorldServer::kGameZone);
    EXPECT_EQ(f.console, "Accepted player 0\n");
}

TEST(WorldServerAdmission, ADeadLinkIsDropped) {
    ServerFixture f;
    f.StartZone();
    ASSERT_NE(f.Player(), nullptr);
    // Only the client's end is closed. The server finds the dead link by itself in its next
    // segment and removes the player there.
    f.clientOwner.channel->Close();
    f.server.Segment();
    EXPECT_EQ(f.Player(), nullptr);
    EXPECT_NE(f.console.find("Disconnecting player 0\n"), std::string::npos);
}

TEST(WorldServerAdmission, AFailingPacketDropsOnlyThatPlayer) {
    ServerFixture f;
    f.StartZone();
    ASSERT_NE(f.Player(), nullptr);
    // The packet itself reaches the server intact; it is its type that is refused. The failed
    // parse costs this player the connection, and the further segment below shows that the server
    // keeps running without it.
    f.client.Outgoing().WriteUInt8(kNeverValid);
    f.client.Flush();
    f.server.Segment();
    EXPECT_EQ(f.Player(), nullptr);
    EXPECT_NE(f.console.find("Disconnecting player 0\n"), std::string::npos);
    f.server.Segment();  // the world goes on
}

// A load ends the zone with the escape menu's pause still set, connects and
// runs two ticks for the login before it restores the saved zone: the
// login must be taken then, not after the restore, where it would replace
// the restored party by the campaign's stored one.
TEST(WorldServerAdmission, AnEndedZoneLeavesNoPauseInTheWayOfTheNextLogin) {
    ServerFixture f;
    f.StartZone();
    f.server.SetPaused(true);
    f.server.EndZone();
    EXPECT_FALSE(f.server.IsPaused());
    // The old channel is closed and let go before StartZone connects again, so the second login
    // travels over a new queue pair.
    f.clientOwner.channel->Close();
    f.clientOwner.channel.Release();
    f.StartZone();
    ASSERT_NE(f.Link(), nullptr);
    // StartZone runs just one server tick after the login is sent. Any state other than
    // kNotLoggedIn therefore proves that the login was taken in that tick.
    EXPECT_NE(f.Link()->GetState(), CPlayerServer::kNotLoggedIn);
}

TEST(WorldServerEnvironment, RunsOnTheThirdStepAndEvery64After) {
    ServerFixture f;
    std::vector<int32_t> runsAt;
    // The runs are 64 steps apart: 3, 3 + 64 = 67 and 67 + 64 = 131. The next would come at 195,
    // so 140 steps hold exactly three.
    for (int step = 1; step <= 140; ++step) {
        int before = f.server.GetEnvironmentRuns();
        f.server.Step(false);
        if (f.server.GetEnvironmentRuns() != before) runsAt.push_back(step);
    }
    EXPECT_EQ(runsAt, (std::vector<int32_t>{3, 67, 131}));
    int before = f.server.GetEnvironmentRuns();
    // Setting the time runs the job at once, outside the step schedule, so values that depend on
    // the hour need not wait up to 64 steps.
    f.server.SetWorldTime(10.0f);
    EXPECT_EQ(f.server.GetEnvironmentRuns(), before + 1);
}

TEST(WorldServerEnvironment, NightFactorFollowsTheHour) {
    struct Case {
        float hour, night;
    };
    // The factor goes from 0 at noon to 1 at six in the morning, and 22:00 lies halfway. Each hour
    // gets a new server, so no case inherits a value from the one before.
    for (Case c : {Case{22.0f, 0.5f}, Case{12.0f, 0.0f}, Case{6.0f, 1.0f}}) {
        ServerFixture f;
        f.server.SetWorldTime(c.hour);
        EXPECT_FLOAT_EQ(f.server.GetNightFactorValue(), c.night) << c.hour;
    }
}

TEST(WorldServerEnvironment, PrecipitationStartsAndStopsWithItsZoneValue) {
    for (int32_t weather : {CWorldServer::kRain, CWorldServer::kSnow}) {
        ServerFixture f;
        f.server.SetGameMode(CWorldServer::kGameZone);
        f.server.SetWeather(weather);
        // Draw until it starts, then until it stops (each draw is 1 in 101
        // and 1 in 31); the countdown between draws is skipped.
        int draws = 0;
        // The cap only keeps a broken draw from looping forever. At 1 in 101, the chance that 5000
        // draws all miss is about e to the power of -50, so the test does not fail by bad luck in
        // practice.
        while (f.server.GetPrecipitation() == 0 && draws++ < 5000) {
            // The countdown is static and so shared by all servers. It is zeroed before each call
            // because a draw is made only once it has run out.
            CWorldServer::SetPrecipitationCountdown(0);
            f.server.UpdateEnvironment();
        }
        // The precipitation kind is 1 for rain and 2 for snow. While either falls, the light
        // factor drops to 0.9, and it returns to 1 when it stops.
        ASSERT_EQ(f.server.GetPrecipitation(), weather == CWorldServer::kRain ? 1 : 2);
        EXPECT_FLOAT_EQ(f.server.GetLightFactor(), 0.9f);
        // The value is moved to 55, away from where it ends, so that the check after the stop
        // shows it was really set back: to 20 for rain and 40 for snow.
        f.server.SetPrecipitation(f.server.GetPrecipitation(), 55.0f);
        draws = 0;
        while (f.server.GetPrecipitation() != 0 && draws++ < 5000) {
            CWorldServer::SetPrecipitationCountdown(0);
            f.server.UpdateEnvironment();
        }
        ASSERT_EQ(f.server.GetPrecipitation(), 0);
        EXPECT_FLOAT_EQ(f.server.GetPrecipitationValue(), weather == CWorldServer::kRain ? 20.0f : 40.0f);
        EXPECT_FLOAT_EQ(f.server.GetLightFactor(), 1.0f);
    }
}

TEST(WorldServerUpdate, TheFirstMessageIsOnlyTheZoneDescription) {
    ServerFixture f;
    f.StartZone();
    ASSERT_NE(f.Link(), nullptr);
    // The login answer came in the admission tick; the description follows.
    f.Tick();
    // The server holds back weather and screen until the client reports ready. Until then the link
    // rests in kDescriptionSent, and the description is all the client has received.
    EXPECT_EQ(f.clientWorld.zoneBlocks.size(), 1u);
    EXPECT_EQ(f.Link()->GetState(), CPlayerServer::kDescriptionSent);
    EXPECT_TRUE(f.clientWorld.weather.empty());
    EXPECT_TRUE(f.clientWorld.screens.empty());

    // SendReady only writes the packet and Flush sends it. The next tick reads it first and then
    // updates, so the state change and the first full update arrive together.
    f.client.SendReady();
    f.client.Flush();
    f.Tick();
    EXPECT_EQ(f.Link()->GetState(), CPlayerServer::kInZone);
    EXPECT_EQ(f.clientWorld.weather.size(), 1u);
    EXPECT_EQ(f.clientWorld.hours.size(), 1u);
    EXPECT_EQ(f.clientWorld.winds.size(), 1u);
    EXPECT_EQ(f.clientWorld.waters, 1);
    EXPECT_EQ(f.clientWorld.screens, std::vector<int32_t>{CWorldServer::kGameZone});
    // Each kind once until the next change.
    f.Tick();
    EXPECT_EQ(f.clientWorld.weather.size(), 1u);
    EXPECT_EQ(f.clientWorld.screens.size(), 1u);
}

TEST(WorldServerUpdate, ObjectsAreSentWithinOneHundredUnitsAndNeverTrapsForNearness) {
    ServerFixture f;
    f.StartZone(CWorldServer::kEdgeZone);
    f.Tick();
    f.client.SendReady();
    f.client.Flush();
    struct Case {
        int32_t kind;
        CVector at;
        bool sent;
    };
    // The limit is exclusive and the distance is a true one, measured here from the origin. 99.99
    // is sent and 100 is not, and (60, 80) is not either: each axis is below 100, but 3600 + 6400
    // gives exactly 100 squared. The trap is refused for its kind, at a distance of only about
    // 1.4.
    std::vector<Case> cases = {{82, CVector(100.0f, 0.0f, 0.0f), false},
                               {82, CVector(0.0f, 99.99f, 0.0f), true},
                               {82, CVector(60.0f, 80.0f, 0.0f), false},
                               {CWorldServer::kTrapKind, CVector(1.0f, 1.0f, 0.0f), false}};
    std::vector<world_test::TestMapObject*> objects;
    for (const Case& c : cases) {
        // Make leaves one reference with the test, which keeps the pointers valid through both
        // ticks. The loop at the end gives them back.
        objects.push_back(f.Make(c.kind, c.at));
        f.server.AddObject(objects.back());
    }
    f.Tick();
    for (size_t i = 0; i < cases.size(); ++i) {
        bool sent = std::count(f.clientWorld.created.begin(), f.clientWorld.created.end(), objects[i]->GetKey()) > 0;
        EXPECT_EQ(sent, cases[i].sent) << i;
    }
    // An object that goes out of range is removed from the client.
    objects[1]->Position() = CVector(0.0f, 150.0f, 0.0f);
    f.Tick();
    // The exact comparison also shows that objects which were never sent cause no removal message.
    EXPECT_EQ(f.clientWorld.removed, std::vector<int32_t>{objects[1]->GetKey()});
    for (auto* object : objects) object->Release();
}

TEST(WorldServerUpdate, BriefingZonesSendEveryVisibleDynamicObject) {
    ServerFixture f;
    f.StartZone(CWorldServer::kBriefing);
    f.Tick();
    f.client.SendReady();
    f.client.Flush();
    // This object is about 566 from the origin, far past the 100 that limits an edge zone, and is
    // sent all the same. The one close by is held back purely by its flag.
    auto* far = f.Make(82, CVector(400.0f, 400.0f, 0.0f));
    auto* hidden = f.Make(82, CVector(1.0f, 1.0f, 0.0f));
    hidden->SetFlags(hidden->GetFlags() | CWorldServer::kHiddenInBriefing);
    f.server.AddObject(far);
    f.server.AddObject(hidden);
    f.Tick();
    EXPECT_EQ(f.clientWorld.created, std::vector<int32_t>{far->GetKey()});
    far->Release();
    hidden->Release();
}

// The offset runs from the group's centre towards the unit. For units at x = 0 and x = 2 the
// centre is x = 1, which gives -1 and +1. A lone unit, or units on the same spot, stand on the
// centre and get a zero offset, so no direction has to be made up for them.
TEST(WorldServerCommands, GroupOffsetsPointAwayFromTheCentre) {
    struct Case {
        std::vector<CVector> positions;
        std::vector<CVector> offsets;
    };
    std::vector<Case> cases = {
        {{CVector(5.0f, 5.0f, 0.0f)}, {CVector(0.0f, 0.0f, 0.0f)}},
        {{CVector(0.0f, 0.0f, 0.0f), CVector(2.0f, 0.0f, 0.0f)}, {CVector(-1.0f, 0.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f)}},
        {{CVector(1.0f, 1.0f, 0.0f), CVector(1.0f, 1.0f, 0.0f)}, {CVector(), CVector()}},
    };
    for (const Case& c : cases) EXPECT_EQ(CWorldServer::GroupOffsets(c.positions), c.offsets);
}

TEST(WorldServerCommands, StateChangesOutOfTurnFailTheMessage) {
    ServerFixture f;
    f.StartZone();
    CPlayerServer* link = f.Link();
    ASSERT_NE(link, nullptr);
    struct Case {
        std::vector<uint8_t> packet;
        int32_t state;
    };
    // 0x04 outside state 1, 0x05 outside 2, 0x09 outside 4, 0x37 ever.
    // (Before the login the link hears nothing but the login.)
    for (const Case& c : {Case{{kLeaveZone, 1, 0, 0, 0}, CPlayerServer::kPartyWithdrawn},
                          Case{{kLeaveZone, 1, 0, 0, 0}, CPlayerServer::kDescriptionSent},
                          Case{{kReturnToZone}, CPlayerServer::kInZone}, Case{{kReady}, CPlayerServer::kInZone},
                          Case{{kNeverValid}, CPlayerServer::kInZone}}) {
        // The state is forced to reach each case directly. The link then receives by itself, not
        // through the server's segment, because a segment would drop the player after the first
        // failure and leave no link for the next case.
        link->SetState(c.state);
        f.client.Outgoing().Write(c.packet.data(), static_cast<int32_t>(c.packet.size()));
        f.client.Flush();
        // Zero means the message failed; the reason stays readable in the link's last error.
        EXPECT_EQ(link->Receive(), 0) << static_cast<int>(c.packet[0]);
        EXPECT_NE(link->GetLastError().find("Serv"), std::string::npos);
    }
}

// A joining player's party comes just before its login: the host files it in
// the campaign under a fresh key, whatever key the login names, gives its
// leader a world key of its own (the one it brings may be any machine's),
// and the login takes the party by that key.
TEST(WorldServerCommands, APartyBroughtWithTheLoginIsFiledUnderAFreshKey) {
    ServerFixture f;
    f.server.SetAcceptMode(CWorldServer::kAcceptHost);
    f.Connect();
    // This segment only admits the player. The client has not had its own segment yet, so its
    // login is still unsent and the party can be written ahead of it.
    f.server.Segment();
    CPlayerServer* link = f.Link();
    ASSERT_NE(link, nullptr);
    CParty party;
    party.Create();
    CPartyMember& brought = party.Members().emplace_back();
    brought.name = "F";
    brought.displayName = "Hercules";
    brought.unitId = MakeNameId("hero");
    // The party is written straight into the client's outgoing buffer. The order matters: the
    // login looks for a party that has already been filed, so the upload must be read first.
    f.client.Outgoing().WriteUInt8(kPartyUpload);
    party.Write(f.client.Outgoing(), true);
    f.client.Segment();  // the login goes out after the party, in one message
    // One Receive reads the whole message, both the party and the login after it.
    ASSERT_EQ(link->Receive(), 1) << link->GetLastError();
    EXPECT_EQ(link->GetState(), CPlayerServer::kInZone);

    CPlayer* player = f.Player();
    ASSERT_NE(player, nullptr);
    const uint32_t key = player->GetPartyId();
    EXPECT_NE(key, 0u);
    EXPECT_NE(key, 7u) << "not the key the login named";
    ASSERT_EQ(player->GetParty().Members().size(), 1u);
    const CPartyMember& leader = player->GetParty().Members().front();
    EXPECT_EQ(leader.displayName, "Hercules");
    // The display name survives the filing, but the id the party brought is replaced by a new one
    // from the world's own range.
    EXPECT_GE(leader.unitId, 1000000013);
    EXPECT_NE(leader.unitId, MakeNameId("hero"));
    // Read back into a separate party, so that the campaign's stored copy is compared and not the
    // player's. Both must carry the new leader id, or the two would name different units.
    CParty filed;
    filed.Create();
    ASSERT_TRUE(GetCampaign().FetchPartyById(key, filed));
    ASSERT_EQ(filed.Members().size(), 1u);
    EXPECT_EQ(filed.Members().front().unitId, leader.unitId);
}

TEST(WorldServerCommands, LeavingAndReturningMovesThroughTheStates) {
    ServerFixture f;
    f.StartZone();
    CPlayerServer* link = f.Link();
    ASSERT_NE(link, nullptr);
    // Set by hand to skip the exchange of description and ready, since a leave is accepted only
    // from this state.
    link->SetState(CPlayerServer::kInZone);
    // The number travels with the packet and becomes the player's screen on the server while the
    // party is withdrawn. Returning sets the screen back to the zone's game mode.
    f.client.LeaveZone(5);
    f.client.Flush();
    ASSERT_EQ(link->Receive(), 1) << link->GetLastError();
    EXPECT_EQ(link->GetState(), CPlayerServer::kPartyWithdrawn);
    EXPECT_EQ(f.Player()->GetScreen(), 5);
    // The player's own end keeps the party before it goes back.
    f.client.ConfirmParty();
    EXPECT_EQ(f.clientWorld.partiesReturning, 1);
    f.client.Flush();
    ASSERT_EQ(link->Receive(), 1) << link->GetLastError();
    EXPECT_EQ(link->GetState(), CPlayerServer::kInZone);
    EXPECT_EQ(f.Player()->GetScreen(), CWorldServer::kGameZone);
    EXPECT_TRUE(link->IsDeployed());
}

TEST(WorldServerCommands, ResendCountdownLiesIn900To1800) {
    // The link has no owner here, so SendParty has to work without one.
    CPlayerServer link(nullptr);
    // The countdown is drawn anew at each send, so many draws are needed to test the bounds; both
    // 900 and 1800 are allowed.
    for (int i = 0; i < 500; ++i) {
        link.SendParty();
        EXPECT_GE(link.GetResendCountdown(), 900);
        EXPECT_LE(link.GetResendCountdown(), 1800);
    }
}

TEST(WorldServerCommands, RaisingAPartyVariableToALowerValueSendsNothing) {
    // Keeps the variables in a plain map, where a name that was never set reads as 0.
    struct Owner : testing_support::LinkOwner {
        std::map<std::string, float> vars;
        float GetPartyVariable(const std::string& n) override { return vars[n]; }
        void SetPartyVariable(const std::string& n, float v) override { vars[n] = v; }
    } owner;
    CPlayerServer link(&owner);
    owner.vars["q.gold"] = 5.0f;
    // The stored 5 is above the offered 4, so nothing goes into the outgoing buffer. With 6 the
    // new value is both stored with the owner and written out as a packet.
    link.RaisePartyVariable("q.gold", 4.0f);
    EXPECT_EQ(link.Outgoing().GetSize(), 0);
    link.RaisePartyVariable("q.gold", 6.0f);
    EXPECT_GT(link.Outgoing().GetSize(), 0);
    EXPECT_FLOAT_EQ(owner.vars["q.gold"], 6.0f);
}

} // namespace
} // namespace server_testing

namespace server_testing {
namespace {

using namespace link_packets;

// Stands in for the real orders: it notes the unit, its offset and whether it moved as part of a
// group, and moves nothing. A refused unit is recognised by its absence from the list.
struct RecordingOrders : IPlayerOrders {
    struct Move {
        int32_t unit;
        CVector offset;
        bool multiple;
    };
    std::vector<Move> moves;
    void OrderMove(CUnit& unit, const CVector&, bool multiple, int32_t, const CVector& offset, bool) override {
        moves.push_back({unit.GetKey(), offset, multiple});
    }
};

// Runs each command through the real link into recorded orders. Members are destroyed in reverse
// order, so the stranger is gone before the server in f. That is why TearDown first takes the
// player off every unit and drops the test's reference.
class UnitCommandTest : public testing::Test {
protected:
    void SetUp() override {
        f.server.SetPlayerOrders(&orders);
        f.StartZone();
        ASSERT_NE(f.Link(), nullptr);
        f.Link()->SetState(CPlayerServer::kInZone);
    }
    void TearDown() override {
        for (CUnit* unit : units) {
            unit->SetPlayer(nullptr);
            unit->Release();
        }
    }
    // The owner is set before the unit is filed with the server. The extra reference keeps the
    // unit alive for the test until TearDown releases it.
    CUnit* MakeUnit(const CVector& at, IUnitPlayer* owner) {
        auto* unit = dynamic_cast<CUnit*>(f.server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
        EXPECT_NE(unit, nullptr);
        unit->AddRef();
        unit->Position() = at;
        if (owner) unit->SetPlayer(owner);
        f.server.AddObject(unit);
        units.push_back(unit);
        return unit;
    }
    // Calls the link directly instead of ticking the server, so a failed message returns 0 and
    // leaves the player and its error text in place for the checks.
    int Send() {
        f.client.Flush();
        return f.Link()->Receive();
    }

    ServerFixture f;
    RecordingOrders orders;
    unit_testing::FakePlayer stranger{3};
    std::vector<CUnit*> units;
};

TEST_F(UnitCommandTest, AGroupMoveGivesEachOwnUnitItsOffset) {
    CUnit* a = MakeUnit(CVector(0.0f, 0.0f, 0.0f), f.Player());
    CUnit* b = MakeUnit(CVector(2.0f, 0.0f, 0.0f), f.Player());
    // The server works out the offsets from where the units stand now, with the centre at x = 1,
    // and not from the destination.
    f.client.SendMoveCommand({a->GetKey(), b->GetKey()}, 0, CVector(10.0f, 10.0f, 0.0f));
    ASSERT_EQ(Send(), 1) << f.Link()->GetLastError();
    ASSERT_EQ(orders.moves.size(), 2u);
    EXPECT_EQ(orders.moves[0].offset, CVector(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(orders.moves[1].offset, CVector(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(orders.moves[0].multiple);
}

TEST_F(UnitCommandTest, ACommandForAnotherPlayersUnitIsRefused) {
    CUnit* own = MakeUnit(CVector(0.0f, 0.0f, 0.0f), f.Player());
    CUnit* foreign = MakeUnit(CVector(4.0f, 0.0f, 0.0f), &stranger);
    CUnit* wild = MakeUnit(CVector(8.0f, 0.0f, 0.0f), nullptr);
    std::vector<std::string> warnings;
    TraceWarningHook previous = SetTraceWarningHook([&](const std::string& text) { warnings.push_back(text); });
    // Both refused units are in one packet and the accepted one in the next. The refusal skips the
    // units without failing the message, so Send still returns 1.
    f.client.SendMoveCommand({foreign->GetKey(), wild->GetKey()}, 0, CVector(1.0f, 1.0f, 0.0f));
    f.client.SendMoveCommand({own->GetKey()}, 0, CVector(1.0f, 1.0f, 0.0f));
    ASSERT_EQ(Send(), 1);
    SetTraceWarningHook(previous);
    ASSERT_EQ(orders.moves.size(), 1u);
    EXPECT_EQ(orders.moves[0].unit, own->GetKey());
    EXPECT_EQ(orders.moves[0].offset, CVector());
    // One warning for each refused unit: the stranger's and the one without a player.
    EXPECT_EQ(warnings.size(), 2u);
}

// The weapon buttons' choice becomes the unit's wanted weapon slot, which
// its next step takes up; a slot beyond the four, or a unit that is not
// there, changes nothing, and the packets after them are carried out.
TEST_F(UnitCommandTest, TheChosenWeaponSlotBecomesTheUnitsWantedSlot) {
    // The maker is static and applies to every unit created while it is set. It is swapped just
    // for this one creation and put back at once, so later units get their usual part.
    const auto previous = CServerSpecificManager::SetUnitPartMaker([]() -> CGameObject* { return new CUnitServer; });
    CUnit* own = MakeUnit(CVector(0.0f, 0.0f, 0.0f), f.Player());
    CServerSpecificManager::SetUnitPartMaker(previous);
    ASSERT_NE(dynamic_cast<CUnitServer*>(own->GetUnitSpecific()), nullptr);
    // Starts from a slot other than the one chosen, so the 2 found below can only come from the
    // first packet.
    own->SetWantedWeaponSlot(0);
    f.client.SendUnitByte(kUnitOption, own->GetKey(), 2);
    f.client.SendUnitByte(kUnitOption, own->GetKey(), 7);  // no such slot
    f.client.SendUnitByte(kUnitOption, 999999, 1);         // no such unit
    // A valid packet behind the two ineffective ones: its move is recorded only if both were read
    // to their full length.
    f.client.SendMoveCommand({own->GetKey()}, 0, CVector(1.0f, 1.0f, 0.0f));
    ASSERT_EQ(Send(), 1) << f.Link()->GetLastError();
    EXPECT_EQ(own->GetWantedWeaponSlot(), 2);
    ASSERT_EQ(orders.moves.size(), 1u);
}

TEST_F(UnitCommandTest, AUnitListBeyondItsBoundFailsTheMessage) {
    f.client.Outgoing().WriteUInt8(kMove);
    // Only the count is written, one above the bound, with no unit keys behind it. The whole
    // message fails, unlike a command for a foreign unit, which is merely skipped.
    f.client.Outgoing().WriteInt32(SUnitCommand::kMaxUnits + 1);
    EXPECT_EQ(Send(), 0);
    EXPECT_NE(f.Link()->GetLastError().find("Serv error during parsing command"), std::string::npos);
}

} // namespace
} // namespace server_testing
