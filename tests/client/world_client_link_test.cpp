// The client world behind the local player's link to a world server of the
// same process: login and zone, the server's objects copied, changed, walked
// and removed, the pace of one message a segment, a broken packet, and the
// replacement of the channel.
#include <gtest/gtest.h>

#include "ai/block_graph.h"
#include "ai/path_test_support.h"
#include "client_fixture.h"
#include "net/message_channel.h"
#include "party/player.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "rpg/quest_database.h"
#include "server/access_facades.h"
#include "server/world_server.h"
#include "support/fatal_trap.h"
#include "units/unit_client.h"
#include "units/unit_server.h"
#include "world/animation_database.h"
#include "world/server_specific_manager.h"
#include "world/water_levels.h"

namespace client_testing {
namespace {

// The walking model's animations (standing and walking loops).
std::vector<reswriter::ArchiveEntry> BipedAnimations() {
    std::vector<uint8_t> adb = world_test::AnimationDatabase({{"stand", 0x80580000u, 100}, {"walk", 0x80150000u, 100}});
    return {{"biped.adb", adb}};
}

class ClientLinkTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The client's units walk with their own client parts.
        RegisterUnitClientPart();
        // The server's archives; the client reads the demo data's texts.
        const std::string resources = WorldSettings().resourcesPath;
        world_test::UseResources(BipedAnimations(), "server_res");
        m_previousFigures =
            CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new world_test::FakeFigureManager; });
        m_previousUnitPart =
            CServerSpecificManager::SetUnitPartMaker([]() -> CGameObject* { return new CUnitServer; });
        server.Create();
        server.SetSpecificManager(new CServerSpecificManager);
        server.GetSpecificManager()->Attach(&server);
        CWorldServer::SetGameZoneFlag(false);
        server.SetGameMode(CWorldServer::kGameZone);
        server.SetZoneRunning(true);
        server.SetAcceptMode(CWorldServer::kAcceptLocal);
        CAIMap& map = server.GetMap();
        path_test::MakeOpenField(map);
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
        map.GetBlockGraph().Resize(map);
        map.GetBlockGraph().UpdateBlocks(map, 0, map.GetBlockGraph().GetBlocksAcross(), 0,
                                         map.GetBlockGraph().GetBlocksDown());
        server.SetMapLoaded(true);
        WorldSettings().resourcesPath = resources;
        Create();
        client.ConnectLocal(*server.GetLocalConnections());
    }
    void TearDown() override {
        client.Destroy();
        server.Done();
        CServerSpecificManager::SetUnitPartMaker(m_previousUnitPart);
        CWorld::SetFigureManagerMaker(m_previousFigures);
        ClientTest::TearDown();
    }

    // One server step, then client segments until nothing waits.
    void Tick() {
        server.Segment();
        do {
            ASSERT_EQ(client.Segment(), 1);
        } while (client.HasIncoming());
    }
    CPlayerServer* Link() {
        CPlayer* player = server.FindPlayer(0);
        return player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr;
    }
    // A walking unit of the server's player, placed and filed.
    CUnit* AddServerUnit(const CVector& at, const char* prototype = "Guard", const char* model = "biped") {
        auto* unit = dynamic_cast<CUnit*>(server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
        unit->AddRef();
        unit->SetModelName(model);
        server.GetMapObjectManager()->SetupFromPrototype(unit, prototype);
        auto& part = *static_cast<CUnitServer*>(unit->GetUnitSpecific());
        for (CBodyPart& body : part.Stats().bodyParts) body.hitPoints = body.maxHitPoints = 100.0f;
        part.Recompute(1);
        unit->GetStatsSummary().Fill(part.Stats());
        unit->Position() = at;
        unit->SetPlayer(server.FindPlayer(0));
        unit->UpdateMotionValues();
        part.EnterGrid();
        part.Stop();
        server.AddObject(unit);
        return unit;
    }

    CWorldServer server;

private:
    CWorld::FigureManagerMaker m_previousFigures = nullptr;
    CServerSpecificManager::PartMaker m_previousUnitPart = nullptr;
};

TEST_F(ClientLinkTest, TheServersUnitIsCopiedWalksWithItsOrderAndGoes) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    EXPECT_EQ(client.GetZoneLoads(), 1);
    Tick();  // the client's "ready" deploys it
    CUnit* unit = AddServerUnit(CVector(6.25f, 6.25f, 0.0f));
    Tick();
    CMapObject* copy = client.FindHeldObject(unit->GetKey());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClassId(), 80);
    // It speaks and sounds as the server's unit does.
    ASSERT_NE(unit->GetSoundPrototypeIndex(), -1);
    EXPECT_EQ(static_cast<CUnit*>(copy)->GetSoundPrototypeIndex(), unit->GetSoundPrototypeIndex());
    // Placements travel in steps of 1/120 of a unit.
    EXPECT_NEAR(copy->Position().x, unit->Position().x, 0.01f);
    EXPECT_NEAR(copy->Position().y, unit->Position().y, 0.01f);
    EXPECT_EQ(client.GetSteppedObjects().size(), 1u);
    EXPECT_EQ(client.GetObjectGrid().CountEntries(), 1);
    EXPECT_EQ(client.GetTick(), server.GetTick()) << "the client's clock runs with the server's";

    client.GetPlayerClient()->SendMoveCommand({unit->GetKey()}, 0, CVector(14.25f, 6.25f, 0.0f));
    for (int t = 0; t < 40; ++t) Tick();
    EXPECT_GT(unit->Position().x, 8.0f) << "the unit walked";
    EXPECT_NEAR(copy->Position().x, unit->Position().x, 0.01f) << "its copy walked with it";
    EXPECT_NEAR(copy->Position().y, unit->Position().y, 0.01f);
    int32_t column = -1, row = -1;
    ASSERT_TRUE(client.GetObjectGrid().CellOf(copy->Position(), column, row));
    EXPECT_EQ(client.GetObjectGrid().GetCell(column, row).size(), 1u) << "filed where it stands";

    copy->AddRef();
    server.RemoveObject(unit->GetKey());
    Tick();
    EXPECT_EQ(client.FindHeldObject(unit->GetKey()), nullptr);
    EXPECT_NE(copy->GetFlags() & CWorldClient::kRemoved, 0u);
    EXPECT_EQ(client.GetObjectGrid().CountEntries(), 0);
    copy->Release();
    unit->SetPlayer(nullptr);
    unit->Release();
}

// In a multiplayer game the session hears which unit is the player's hero:
// its key when the hero's copy joins the local player, -1 when it leaves it.
// Other units of the player and a game of one player tell it nothing.
TEST_F(ClientLinkTest, TheHerosCopyJoiningAndLeavingThePlayerIsToldToTheSession) {
    bool multiplayer = true;
    std::vector<int32_t> told;
    client.SetMultiplayerQuery([&] { return multiplayer; });
    client.SetCurrentUnitHandler([&](int32_t key) { told.push_back(key); });
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();
    CUnit* hero = AddServerUnit(CVector(6.25f, 6.25f, 0.0f));
    CUnit* other = AddServerUnit(CVector(8.25f, 6.25f, 0.0f));
    CPlayer* local = client.GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    local->GetParty().AddMember("Hero", "Guard", "Hero")->unitId = hero->GetKey();
    local->GetParty().AddMember("Other", "Guard", "Other")->unitId = other->GetKey();
    Tick();
    ASSERT_NE(client.FindHeldObject(hero->GetKey()), nullptr);
    EXPECT_EQ(told, std::vector<int32_t>{hero->GetKey()});

    told.clear();
    server.RemoveObject(other->GetKey());
    server.RemoveObject(hero->GetKey());
    Tick();
    EXPECT_EQ(told, std::vector<int32_t>{-1});

    told.clear();
    multiplayer = false;
    CUnit* again = AddServerUnit(CVector(6.25f, 6.25f, 0.0f));
    local->GetParty().Members().front().unitId = again->GetKey();
    Tick();
    ASSERT_NE(client.FindHeldObject(again->GetKey()), nullptr);
    EXPECT_TRUE(told.empty());
    client.SetMultiplayerQuery(nullptr);
    client.SetCurrentUnitHandler(nullptr);
    for (CUnit* unit : {hero, other, again}) {
        unit->SetPlayer(nullptr);
        unit->Release();
    }
}

// A unit of the player joins the client's local player with its copy, and
// leaves it when the server takes it from the player: each time the client
// tells the interface, which passes it to its top screen.
TEST_F(ClientLinkTest, AUnitJoiningAndLeavingTheLocalPlayerIsToldToTheInterface) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();
    recorder.ownUnits.clear();
    CUnit* unit = AddServerUnit(CVector(6.25f, 6.25f, 0.0f));
    Tick();
    ASSERT_NE(client.FindHeldObject(unit->GetKey()), nullptr);
    const std::vector<std::pair<int32_t, bool>> joined = {{unit->GetKey(), true}};
    EXPECT_EQ(recorder.ownUnits, joined);

    unit->SetPlayer(nullptr);
    Tick();
    const std::vector<std::pair<int32_t, bool>> left = {{unit->GetKey(), true}, {unit->GetKey(), false}};
    EXPECT_EQ(recorder.ownUnits, left);
    server.RemoveObject(unit->GetKey());
    unit->Release();
}

// A camera that looks at a settable point of the ground.
struct LookingCamera : IClientCamera {
    CVector centre;
    bool GetViewCenter(CVector& out) const override {
        out = centre;
        return true;
    }
};

// An open field much wider than the view around the zone's corner, on the
// server's map with its object grid and blocks.
CAIMap& MakeWideField(CWorldServer& server) {
    CAIMap& map = server.GetMap();
    path_test::MakeOpenField(map, 6, 6);
    map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
    map.GetBlockGraph().Resize(map);
    map.GetBlockGraph().UpdateBlocks(map, 0, map.GetBlockGraph().GetBlocksAcross(), 0, map.GetBlockGraph().GetBlocksDown());
    return map;
}

// Every segment the link tells the server where the camera looks, and the
// server sends what lies around it: a unit of no player far from the zone's
// corner reaches the client only while the camera looks its way.
TEST_F(ClientLinkTest, TheServerSendsWhatLiesAroundTheCamerasViewCentre) {
    CAIMap& map = MakeWideField(server);
    ASSERT_GT(map.GetWidth(), 2 * 120) << "the field reaches beyond the view around its corner";
    LookingCamera camera;
    camera.centre = CVector(10.0f, 10.0f, 0.0f);
    client.SetCamera(&camera);
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();
    CUnit* far = AddServerUnit(CVector(115.25f, 110.25f, 0.0f));
    far->SetPlayer(nullptr);
    Tick();
    Tick();
    EXPECT_EQ(client.FindHeldObject(far->GetKey()), nullptr) << "beyond the view";

    camera.centre = CVector(100.0f, 100.0f, 0.0f);
    Tick();
    Tick();
    CMapObject* copy = client.FindHeldObject(far->GetKey());
    ASSERT_NE(copy, nullptr) << "the camera looks its way";
    EXPECT_NEAR(copy->Position().x, far->Position().x, 0.01f);

    camera.centre = CVector(10.0f, 10.0f, 0.0f);
    Tick();
    Tick();
    EXPECT_EQ(client.FindHeldObject(far->GetKey()), nullptr) << "the camera looks away again";
    client.SetCamera(nullptr);
    far->Release();
}

// Without a camera the link sends the view centre the server placed last,
// as the drawing uses it, and not the zone's corner.
TEST_F(ClientLinkTest, WithoutACameraTheServerSendsWhatLiesAroundThePlacedViewCentre) {
    MakeWideField(server);
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    client.SetViewCentre(CVector(100.0f, 100.0f, 0.0f));
    Tick();
    CUnit* far = AddServerUnit(CVector(115.25f, 110.25f, 0.0f));
    far->SetPlayer(nullptr);
    Tick();
    Tick();
    EXPECT_NE(client.FindHeldObject(far->GetKey()), nullptr) << "the placed view reaches it";

    client.SetViewCentre(CVector(10.0f, 10.0f, 0.0f));
    Tick();
    Tick();
    EXPECT_EQ(client.FindHeldObject(far->GetKey()), nullptr) << "the view placed away from it";
    far->Release();
}

// The server's hour and its pace reach the client, whose clock then runs
// with the server's: the same hour after a day's quarter of ticks, and a
// stopped clock stays stopped on both sides.
TEST_F(ClientLinkTest, TheClientsClockKeepsTheServersHour) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();
    server.SetTimeSpeed(60.0f);
    server.SetWorldTime(6.0f);
    for (int t = 0; t < 200; ++t) {
        Tick();
        ASSERT_NEAR(client.GetHour(), server.GetHour(), 0.01f) << "after " << t + 1 << " ticks";
    }
    EXPECT_GT(server.GetHour(), 6.1f) << "the clock runs";
    server.SetTimeSpeed(0.0f);
    Tick();
    const float stopped = client.GetHour();
    for (int t = 0; t < 20; ++t) Tick();
    EXPECT_EQ(client.GetHour(), stopped);
    EXPECT_NEAR(stopped, server.GetHour(), 0.01f);
}

TEST_F(ClientLinkTest, TheCopyOfAUnitKnowsItsPrototypeByIndex) {
    // Skins shared by a prototype are named by the index in the copy's tag.
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    Tick();
    CUnit* unit = AddServerUnit(CVector(6.25f, 6.25f, 0.0f), "Wolf");
    Tick();
    CMapObject* copy = client.FindHeldObject(unit->GetKey());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(unit->GetTag(), 1u);
    EXPECT_EQ(copy->GetTag(), 1u);
    server.RemoveObject(unit->GetKey());
    Tick();
    unit->SetPlayer(nullptr);
    unit->Release();
}

// A marsh wisp comes with its glow: the client's copy of a unit of the model
// "unmowi" carries the creature glow at a twentieth of its size; a unit of
// another model glows not.
TEST_F(ClientLinkTest, AWispArrivesCarryingItsGlow) {
    world_test::FakeParticleManager glows;
    particleManager = &glows;
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    Tick();
    CUnit* walker = AddServerUnit(CVector(6.25f, 6.25f, 0.0f));
    CUnit* wisp = AddServerUnit(CVector(8.25f, 6.25f, 0.0f), "Guard", "unmowi");
    Tick();
    CMapObject* copy = client.FindHeldObject(wisp->GetKey());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(client.FindHeldObject(walker->GetKey()), nullptr);
    ASSERT_EQ(glows.made.size(), 1u);
    const world_test::FakeParticle& glow = *glows.made[0];
    EXPECT_EQ(glow.type, 0x204d);
    EXPECT_EQ(glow.carrier, copy);
    EXPECT_FLOAT_EQ(glow.scaleFactor, 0.05f);
    particleManager = nullptr;
    for (CUnit* unit : {walker, wisp}) {
        server.RemoveObject(unit->GetKey());
        Tick();
        unit->SetPlayer(nullptr);
        unit->Release();
    }
}

// An order mark as the particle manager is asked for it: its parameters,
// where it was put, and, for one carried while it is stepped, where its
// carrier says it will be at the coming ticks.
class OrderMark : public world_test::FakeParticle {
public:
    OrderMark(int32_t t, const CWorld& w) : FakeParticle(t), world(w) {}
    void SetParameters(float s, float p2, float, float) override {
        strength = s;
        ticks = p2;
    }
    int Segment() override {
        if (auto* walker = dynamic_cast<CMapObject*>(carrier))
            for (int32_t a = 0; a <= 400; a += 10)
                path.push_back(walker->GetPosition(static_cast<float>(world.GetTick() + a)));
        return FakeParticle::Segment();
    }
    const CWorld& world;
    float strength = -1.0f;
    float ticks = 0.0f;
    std::vector<CVector> path;
};

class OrderMarks : public IParticleManager {
public:
    explicit OrderMarks(const CWorld& w) : world(w) {}
    IParticle* CreateParticle(int32_t type) override {
        made.push_back(std::make_unique<OrderMark>(type, world));
        return made.back().get();
    }
    const OrderMark* Find(int32_t type) const {
        for (const auto& mark : made)
            if (mark->type == type) return mark.get();
        return nullptr;
    }
    const CWorld& world;
    std::vector<std::unique_ptr<OrderMark>> made;
};

// The server's answer to a move order dots the path the unit will walk (one
// step of the path marks, carried by a stand-in that walks the reported
// order, then let go) and marks the goal green; a report that no path gets
// there marks its goal red and dots nothing. The unit holds the marks of its
// last order.
TEST_F(ClientLinkTest, AnAnsweredMoveDotsItsPathAndMarksItsGoal) {
    OrderMarks marks(client);
    particleManager = &marks;
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    Tick();
    CUnit* unit = AddServerUnit(CVector(6.25f, 6.25f, 0.0f));
    Tick();
    ASSERT_TRUE(marks.made.empty());

    const CVector goal(14.25f, 6.25f, 0.0f);
    client.GetPlayerClient()->SendMoveCommand({unit->GetKey()}, 0, goal);
    for (int t = 0; t < 40 && !marks.Find(0x203a); ++t) Tick();
    const OrderMark* target = marks.Find(0x203a);
    ASSERT_NE(target, nullptr) << "the goal is marked green";
    EXPECT_EQ(target->position, goal);
    const OrderMark* path = marks.Find(0x2039);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->strength, 1.0f) << "a move's colour";
    EXPECT_GE(path->ticks, 2500.0f) << "every tick the path takes";
    EXPECT_EQ(path->steps, 1);
    EXPECT_TRUE(path->detached);
    ASSERT_FALSE(path->path.empty());
    EXPECT_NEAR(path->path.front().x, 6.25f, 0.6f) << "from where the unit stands";
    EXPECT_NEAR(path->path.back().x, goal.x, 0.3f) << "to the goal";
    EXPECT_NEAR(path->path.back().y, goal.y, 0.3f);
    EXPECT_EQ(client.GetObjects().size(), 1u) << "the stand-in is no object of the zone";
    // The unit's client part keeps both marks.
    EXPECT_EQ(path->GetRefCount(), 1);
    EXPECT_EQ(target->GetRefCount(), 1);

    // A report without a path, failed: the goal is marked red, nothing
    // dotted; the unit lets go of the last order's marks and keeps the new one.
    const size_t before = marks.made.size();
    CMemoryStream none;
    EXPECT_TRUE(client.ShowUnitAction(3, 1, 1.0f, 2.0f, unit->GetKey(), none));
    ASSERT_EQ(marks.made.size(), before + 1);
    const OrderMark& red = *marks.made.back();
    EXPECT_EQ(red.type, 0x203b);
    EXPECT_EQ(red.position, CVector(1.0f, 2.0f, 0.0f));
    EXPECT_EQ(red.GetRefCount(), 1);
    EXPECT_EQ(path->GetRefCount(), 0);
    EXPECT_EQ(target->GetRefCount(), 0);
    EXPECT_TRUE(target->detached);

    particleManager = nullptr;
    server.RemoveObject(unit->GetKey());
    Tick();
    unit->SetPlayer(nullptr);
    unit->Release();
}

// The client keeps no AI map: what it asks of lines of sight (the birds do)
// is answered by this machine's world server, whose map holds the zone.
TEST_F(ClientLinkTest, TheClientsLineOfSightIsTheServersMap) {
    CAIMap& map = server.GetMap();
    for (int32_t row = 0; row < map.GetHeight(); ++row) map.Tile(20, row).height = 300;  // a ridge 30 high at x = 10
    const CVector from(5.0f, 10.0f, 11.0f);
    const CVector across(15.0f, 10.0f, 11.0f);
    const CVector before(9.0f, 10.0f, 11.0f);
    EXPECT_EQ(client.GetLineOfSight(from, across), 1.0f) << "no server of this machine: nothing to block the view";
    SetAccessWorldServer(&server);
    struct Unregister {
        ~Unregister() { SetAccessWorldServer(nullptr); }
    } unregister;
    EXPECT_EQ(client.GetLineOfSight(from, across), 0.0f) << "the ridge";
    EXPECT_EQ(client.GetLineOfSight(from, before), 1.0f);
    EXPECT_EQ(client.GetLineOfSight(from, CVector(40.0f, 10.0f, 11.0f)), 0.0f) << "off the map";
    EXPECT_EQ(client.GetLineOfSight(from, across), server.GetMap().GetLineOfSight(from, across));
}

TEST_F(ClientLinkTest, TwoWaitingMessagesAreTakenInTwoSegments) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_NE(Link(), nullptr);
    Link()->SendWind(CVector(0.0f, 1.0f, 0.0f), 0.25f);
    Link()->Flush();
    Link()->SendWind(CVector(1.0f, 0.0f, 0.0f), 0.75f);
    Link()->Flush();
    EXPECT_EQ(client.CountIncoming(), 2);
    client.Segment();
    EXPECT_EQ(client.CountIncoming(), 1);
    EXPECT_EQ(client.GetWindStrength(), 0.25f);
    client.Segment();
    EXPECT_EQ(client.CountIncoming(), 0);
    EXPECT_EQ(client.GetWindStrength(), 0.75f);
}

TEST_F(ClientLinkTest, APauseIsAskedOfTheServerAndTheClientHoldsItOnlyWhileTheServerSaysSo) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();
    client.RequestPause(true);
    EXPECT_FALSE(client.IsPaused()) << "the client does not pause by itself";
    for (int i = 0; i < 4 && !client.IsPaused(); ++i) Tick();
    ASSERT_TRUE(server.IsPaused());
    ASSERT_TRUE(client.IsPaused());
    const int32_t tick = client.GetTick();
    Tick();
    EXPECT_EQ(client.GetTick(), tick) << "the clock stands still while paused";
    // A paused server reads no commands: the game resumes by the server's own
    // switch (the interface's), and the client follows its next report.
    server.SetPaused(false);
    for (int i = 0; i < 4 && client.IsPaused(); ++i) Tick();
    EXPECT_FALSE(client.IsPaused());
    Tick();
    EXPECT_GT(client.GetTick(), tick);
}

TEST_F(ClientLinkTest, APacketThatDoesNotParseEndsTheLinkButNotTheProgram) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_NE(Link(), nullptr);
    std::vector<std::string> reports;
    client.SetLinkErrorHandler([&](const std::string& text) { reports.push_back(text); });
    testing_support::FatalTrap trap;
    Link()->Outgoing().WriteUInt8(0xEE);  // no handler
    Link()->Flush();
    EXPECT_EQ(client.Segment(), 0);
    EXPECT_EQ(reports, std::vector<std::string>{"CWorldClient::Segment().\nDisconnecting client due to packet parsing error.\n"});
    EXPECT_TRUE(trap.boxes.empty());
    EXPECT_TRUE(client.IsLinkLost());
    EXPECT_FALSE(client.HasIncoming());
    // The next segment has no link to read; a new connection starts afresh.
    EXPECT_EQ(client.Segment(), 1);
    client.ConnectLocal(*server.GetLocalConnections());
    EXPECT_FALSE(client.IsLinkLost());
}

// A briefing's reward items reach the client over the link: the server names
// each item by its registration kind, under which the client's item manager
// makes its copy, and the link stays up.
TEST_F(ClientLinkTest, ABriefingsRewardItemsArriveAsCopiesInTheClientsItemManager) {
    CQuickItemPrototype salve;
    salve.name = "salve flask";
    salve.effectValue = 25;
    GetItemDatabase().QuickItems().Append(salve);
    CQuestItemPrototype lantern;
    lantern.name = "drowned lantern";
    lantern.questValue = 3;
    GetItemDatabase().QuestItems().Append(lantern);
    struct QuestsCleared {
        ~QuestsCleared() { GetQuestDatabase().Clear(); }
    } cleared;
    CBriefingRecord reward;
    reward.name = "b_reward";
    reward.giveItems = {"salve flask", "drowned lantern"};
    ASSERT_TRUE(GetQuestDatabase().AddBriefing(&reward));
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();  // the client's "ready" deploys it

    server.CompleteBriefing(0, "b.warden.b_reward");
    Tick();

    EXPECT_FALSE(client.IsLinkLost());
    CPlayer* player = server.FindPlayer(0);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->GetObjects().size(), 2u);
    const struct {
        int32_t kind, classId;
    } expected[] = {{kItemTypeQuick, kItemQuickClassId}, {kItemTypeQuest, kItemQuestClassId}};
    for (size_t i = 0; i < 2; ++i) {
        auto* given = dynamic_cast<CItem*>(player->GetObjects()[i]);
        ASSERT_NE(given, nullptr);
        auto* copy = dynamic_cast<CItem*>(client.GetItemManager()->FindInstance(given->GetKey()));
        ASSERT_NE(copy, nullptr) << i;
        EXPECT_EQ(copy->GetTypeCode(), expected[i].kind) << i;
        EXPECT_EQ(copy->GetClassId(), expected[i].classId) << i;
        EXPECT_EQ(copy->GetItemCode(), given->GetItemCode()) << i;
        EXPECT_TRUE(copy->IsEqual(*given)) << i;
    }
}

// A zone change closes the server's end of the link, and the server drops
// it in its next step. A client a step behind still has the zone change to
// read: the link is not lost until it has been read, so the game changes
// zone instead of falling back to the main menu.
TEST_F(ClientLinkTest, TheServersLastWordIsReadBeforeTheLinkCountsAsLost) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();
    std::vector<std::string> requests;
    client.SetZoneRequestHandler([&](const std::string& name, int32_t) { requests.push_back(name); });
    ASSERT_NE(Link(), nullptr);
    Link()->ChangeZone("reedmarsh", 0);
    server.Segment();  // the closed link is dropped before the client reads
    ASSERT_EQ(server.FindPlayer(0), nullptr);
    EXPECT_FALSE(client.IsLinkLost());
    while (client.HasIncoming()) ASSERT_EQ(client.Segment(), 1);
    EXPECT_EQ(requests, std::vector<std::string>{"reedmarsh"});
    EXPECT_TRUE(client.IsLinkLost()) << "nothing more can come";
}

// What a script of the server sends its player: a music track, an event's
// value, refilled charges and the water's level.
TEST_F(ClientLinkTest, AScriptsTrackEventValueChargesAndWaterReachTheClient) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    ASSERT_TRUE(client.IsLoggedIn());
    Tick();
    ASSERT_NE(Link(), nullptr);
    std::vector<std::string> tracks;
    client.SetMusicTrackHandler([&](const std::string& track) { tracks.push_back(track); });
    auto* wand = dynamic_cast<CItem*>(client.GetItemManager()->RegisterInstant(kItemTypeQuick, 700));
    auto* salve = dynamic_cast<CItem*>(client.GetItemManager()->RegisterInstant(kItemTypeQuick, 701));
    ASSERT_NE(wand, nullptr);
    ASSERT_NE(salve, nullptr);
    CWaterLevels water;
    water.SetTarget(3, 0.75f, 1);
    water.Step();
    CMemoryStream levels;
    water.Write(levels);
    recorder.waterLevels.clear();

    Link()->SendMusic("ambush");
    Link()->SendMusic("..\\config\\game");  // a name that leaves the music folder
    Link()->SendServerValue(42);
    Link()->SendItemValues({{700, 3}, {701, 5}, {999, 1}});  // 999: no copy here
    Link()->ItemChanged(701, 9);
    Link()->SendWater(levels);
    Link()->Flush();
    do {
        ASSERT_EQ(client.Segment(), 1);
    } while (client.HasIncoming());

    EXPECT_FALSE(client.IsLinkLost());
    EXPECT_EQ(tracks, std::vector<std::string>{"ambush"});
    EXPECT_EQ(client.GetServerValue(), 42);
    EXPECT_EQ(wand->GetRefillValue(), 3.0f);
    EXPECT_EQ(salve->GetRefillValue(), 9.0f);
    ASSERT_NE(client.GetLocalPlayer(), nullptr);
    EXPECT_EQ(client.GetLocalPlayer()->GetChangedItems(), std::vector<int32_t>{701});
    const std::vector<std::pair<int32_t, float>> moved = {{3, 0.75f}};
    EXPECT_EQ(recorder.waterLevels, moved);
}

TEST_F(ClientLinkTest, ConnectingAgainReplacesBothEndsAndEmptiesTheZone) {
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) Tick();
    Tick();
    CUnit* unit = AddServerUnit(CVector(8.0f, 8.0f, 0.0f));
    Tick();
    ASSERT_EQ(client.GetObjects().size(), 1u);
    CPlayerServer* first = Link();
    ASSERT_NE(first, nullptr);
    CMessageChannel* firstServerEnd = server.FindPlayer(0)->GetChannel();
    ASSERT_NE(firstServerEnd, nullptr);
    firstServerEnd->AddRef();

    client.ConnectLocal(*server.GetLocalConnections());
    EXPECT_FALSE(firstServerEnd->IsConnected()) << "the first pair is let go";
    EXPECT_TRUE(client.GetObjects().empty());
    EXPECT_FALSE(client.IsLoggedIn());
    firstServerEnd->Release();
    for (int i = 0; i < 4 && !client.IsLoggedIn(); ++i) Tick();
    EXPECT_TRUE(client.IsLoggedIn());
    unit->SetPlayer(nullptr);
    unit->Release();
}

TEST_F(ClientTest, WithoutAChannelTheLinkIsNotLostAndNothingIsRead) {
    Create();
    EXPECT_FALSE(client.IsLinkLost());
    EXPECT_FALSE(client.HasIncoming());
    EXPECT_EQ(client.CountIncoming(), 0);
    EXPECT_EQ(client.Segment(), 1);
    EXPECT_FALSE(client.ConnectNetwork(nullptr));
    EXPECT_FALSE(client.ConnectFile(work / "missing.apl"));
}

} // namespace
} // namespace client_testing
