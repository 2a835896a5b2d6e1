// A multiplayer game end to end in one process: the host runs the world
// server with the demo zone and a server session; three joining machines
// reach it through their client sessions over a hub line that loses,
// duplicates and reorders a tenth of the datagrams. Their player links ride
// on the session pipes; a remote player walks its hero, and every machine's
// copy of the hero ends where the host's hero stands.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/block_graph.h"
#include "ai/ai_archive_services.h"
#include "net/relay_message_sink.h"
#include "net/session_test_support.h"
#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "support/demo_databases.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"
#include "units/unit_fixtures.h"
#include "units/unit_server.h"
#include "world/animation_database.h"
#include "world/lever_object.h"
#include "world/map_object_kinds.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

std::vector<reswriter::ArchiveEntry> BipedAnimations() {
  std::vector<uint8_t> adb = world_test::AnimationDatabase(
      {{"stand", 0x80580000u, 100}, {"walk", 0x80150000u, 100}});
  return {{"biped.adb", adb}};
}

// The host's network end: polls the host's server session for the pipes of
// players that come to join the world.
class HostNetworkEnd : public CRelayMessageSink {
public:
  explicit HostNetworkEnd(CServerSession &server) : m_server(server) {}
  void Tick() override { Poll(&m_server); }

private:
  CServerSession &m_server;
};

// A client copy of the world: the units and levers it is told of, made by its
// own map-object manager and kept up to date; other objects are only recorded.
class CopyWorld : public RecordingClientWorld {
public:
  explicit CopyWorld(CWorld &world) : m_world(world) {}
  ~CopyWorld() override {
    for (auto &[id, object] : copies)
      object->Release();
  }
  bool CreateObject(const SObjectCreation &h, CMemoryStream &state) override {
    RecordingClientWorld::CreateObject(h, state);
    if (h.classId != CUnit::kHuman && h.classId != kMobLever)
      return true;
    Forget(h.id);
    auto *object = dynamic_cast<CMapObject *>(
        m_world.GetMapObjectManager()->RegisterInstant(h.classId, h.id));
    if (!object)
      return false;
    object->AddRef();
    copies[h.id] = object;
    object->FlushState();
    return object->ReadState(0, state) != 0;
  }
  bool UpdateObject(int32_t id, CMemoryStream &state) override {
    RecordingClientWorld::UpdateObject(id, state);
    auto it = copies.find(id);
    return it == copies.end() || it->second->ReadState(1, state) != 0;
  }
  bool RemoveObject(int32_t id) override {
    RecordingClientWorld::RemoveObject(id);
    Forget(id);
    return true;
  }
  std::map<int32_t, CMapObject *> copies;

private:
  void Forget(int32_t id) {
    auto it = copies.find(id);
    if (it == copies.end())
      return;
    it->second->Release();
    copies.erase(it);
  }
  CWorld &m_world;
};

// A joining player's link owner: a fresh party of the party table.
struct JoiningOwner : testing_support::LinkOwner {
  int32_t GetCampaignKey() override { return 0; }
};

// One joining machine: its own client world and its player link over its
// session pipe.
struct RemotePlayer {
  RemotePlayer()
      : machine(false, BipedAnimations(),
                []() -> CGameObject * { return new CUnitServer; }),
        copies(machine.world) {}
  void Open(CClientSession &session) {
    owner.channel.Assign(sink.Reset(session.GetPeers().front().Get()));
    link.Create();
    link.SetWorld(&copies);
    link.Segment(); // the login goes out
  }
  // Applies what arrived and sends what is due.
  bool Pump(CClientSession &session) {
    sink.Poll(&session);
    while (owner.channel && owner.channel->HasMessage())
      if (!link.Receive())
        return false;
    link.Segment();
    return true;
  }
  void Close() {
    if (owner.channel)
      owner.channel->Close();
    owner.channel.Release();
  }

  unit_testing::BasicUnitWorld<> machine;
  CRelayMessageSink sink;
  JoiningOwner owner;
  CPlayerClient link{&owner};
  CopyWorld copies;
};

class SessionsWorldEndToEnd : public unit_testing::UnitTest {
protected:
  void SetUp() override {
    unit_testing::UnitTest::SetUp();
    ASSERT_TRUE(testing_support::LoadDemoDatabases());
  }
  void TearDown() override {
    GetItemDatabase().Clear();
    GetSpellDatabase().Clear();
    GetUnitDatabase().Clear();
    GetPerkDatabase().Clear();
    unit_testing::UnitTest::TearDown();
  }
};

// The game of the tests below; with rejoin, Bob's machine leaves and comes
// back after the walk.
void PlayTheGame(bool rejoin) {
  ServerFixture f(BipedAnimations());
  f.server.SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
  const std::string zone = "Fenbridge";
  f.server.SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
  ASSERT_EQ(f.server.NewZone("fenbridge.mpr", "fenbridge.mob", &zone), 1);
  ASSERT_TRUE(f.server.GetMap().IsLoaded()) << "the demo zone's terrain";
  f.server.SetGameMode(CWorldServer::kGameZone);
  f.server.SetAcceptMode(CWorldServer::kAcceptHost);

  net_test::SessionNet net(0, true);
  net.AddClient("Host", 1, "", 1);
  net.AddClient("Ann", 2);
  net.AddClient("Bob", 3);
  net.AddClient("Cid", 4);
  ASSERT_TRUE(net.Settle(6000));
  NetSessions().server.Assign(net.server.Get());
  HostNetworkEnd hostEnd(*net.server);
  f.server.SetNetworkEnd(&hostEnd);

  // The joining players come to the world and open their links.
  std::vector<std::unique_ptr<RemotePlayer>> remotes;
  auto join = [&](size_t i) {
    CClientSession &session = *net.clients[i];
    session.GetJoin().m.stage = 3;
    session.GetJoin().RaiseVersion();
    remotes[i - 1] = std::make_unique<RemotePlayer>();
    remotes[i - 1]->Open(session);
  };
  remotes.resize(3);
  for (size_t i = 1; i <= 3; ++i)
    join(i);
  auto step = [&] {
    net.Step(10);
    f.server.Segment();
    for (size_t i = 0; i < remotes.size(); ++i)
      if (remotes[i]) {
        ASSERT_TRUE(remotes[i]->Pump(*net.clients[i + 1]))
            << remotes[i]->link.GetLastError();
      }
  };
  auto runUntil = [&](auto done, int steps) {
    for (int s = 0; s < steps && !done(); ++s) {
      step();
      if (testing::Test::HasFatalFailure())
        return false;
    }
    return done();
  };
  ASSERT_TRUE(
      runUntil([&] { return f.server.GetPlayers().size() == 3; }, 3000));
  ASSERT_TRUE(runUntil(
      [&] {
        for (auto &remote : remotes)
          if (remote->copies.zoneBlocks.empty())
            return false;
        return true;
      },
      3000));
  for (auto &remote : remotes) {
    remote->link.SendReady();
    remote->link.Flush();
  }

  // Ann's hero.
  CPlayer *ann = f.server.GetPlayers()[0];
  auto *hero = dynamic_cast<CUnit *>(
      f.server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
  ASSERT_NE(hero, nullptr);
  hero->AddRef();
  hero->SetModelName("biped");
  f.server.GetMapObjectManager()->SetupFromPrototype(hero, "Guard");
  auto &part = *static_cast<CUnitServer *>(hero->GetUnitSpecific());
  for (CBodyPart &body : part.Stats().bodyParts)
    body.hitPoints = body.maxHitPoints = 100.0f;
  part.Recompute(1);
  hero->GetStatsSummary().Fill(part.Stats());
  hero->Position() = CVector(6.25f, 6.25f, 0.0f);
  hero->SetPlayer(ann);
  hero->UpdateMotionValues();
  part.EnterGrid();
  part.Stop();
  f.server.AddObject(hero);
  const int32_t key = hero->GetKey();

  // A machine's copy of the hero agrees with the host's when it stands
  // where the host's hero stands, or walks by the host's movement order to
  // where the host's hero stands (copies move by the order the deltas
  // carry).
  auto near = [&](const CVector &a) {
    return std::fabs(a.x - hero->Position().x) <= 0.05f &&
           std::fabs(a.y - hero->Position().y) <= 0.05f;
  };
  auto converged = [&] {
    const CUnitPath *served = part.GetMoveOrder();
    for (auto &remote : remotes) {
      auto it = remote->copies.copies.find(key);
      if (it == remote->copies.copies.end())
        return false;
      auto *copy = dynamic_cast<CUnit *>(it->second);
      if (!copy)
        return false;
      if (near(copy->Position()))
        continue;
      const CUnitPath *copied = copy->GetUnitSpecific()->GetMoveOrder();
      if (!served || !copied || copied->kind != served->kind ||
          copied->startTick != served->startTick ||
          !near(copied->GetEndPoint()))
        return false;
    }
    return true;
  };
  ASSERT_TRUE(runUntil(converged, 3000));

  // Ann's machine orders the walk; the hero walks on the host and every
  // copy follows.
  RemotePlayer &annMachine = *remotes[0];
  ASSERT_EQ(annMachine.owner.loggedInKey, ann->GetKey());
  annMachine.link.SendMoveCommand({key}, 0, CVector(14.25f, 6.25f, 0.0f));
  annMachine.link.Flush();
  ASSERT_TRUE(runUntil(
      [&] { return hero->Position().x > 14.0f && converged(); }, 6000));
  EXPECT_NEAR(hero->Position().x, 14.25f, 0.05f);

  if (rejoin) {
    // Bob's machine leaves the game and comes back from a new socket: the
    // host drops his player, admits him again, and his new copy converges.
    remotes[1]->Close();
    remotes.erase(remotes.begin() + 1);
    net.clients[2].Reset();
    net.clients.erase(net.clients.begin() + 2);
    net.games.erase(net.games.begin() + 2);
    ASSERT_TRUE(
        runUntil([&] { return f.server.GetPlayers().size() == 2; }, 12000));
    net.AddClient("Bob", 3);
    ASSERT_TRUE(runUntil(
        [&] { return net.clients[3]->GetState() == CClientLink::kActive; },
        6000));
    remotes.emplace_back();
    join(3);
    ASSERT_TRUE(
        runUntil([&] { return f.server.GetPlayers().size() == 3; }, 6000));
    ASSERT_TRUE(
        runUntil([&] { return !remotes[2]->copies.zoneBlocks.empty(); }, 3000));
    remotes[2]->link.SendReady();
    remotes[2]->link.Flush();
    ASSERT_TRUE(runUntil(converged, 6000));
    EXPECT_TRUE(near(remotes[2]->copies.copies[key]->Position()))
        << "Bob's new copy starts where the hero stands";
  }

  for (auto &remote : remotes)
    remote->Close();
  // The machines' worlds put the part makers back in the order they took them.
  while (!remotes.empty())
    remotes.pop_back();
  f.server.SetNetworkEnd(nullptr);
  NetSessions().server.Release();
  hero->SetPlayer(nullptr);
  hero->Release();
}

TEST_F(SessionsWorldEndToEnd,
       RemotePlayersWalkInTheHostsDemoZoneAndEveryCopyConverges) {
  PlayTheGame(false);
}

// Bob's new copy is made long after the hero's first description: it must
// take every value from its creation record, since the host's baseline
// holds the hero as it was first written, not as a fresh copy holds it.
TEST_F(SessionsWorldEndToEnd,
       AMachineThatLeavesAndComesBackLeavesTheOtherCopiesWhole) {
  PlayTheGame(true);
}

// A lever pulled on the host moves on every joining machine: the host's
// change of the lever's state reaches each copy in the frame's update.
TEST_F(SessionsWorldEndToEnd, ALeverPulledOnTheHostIsSeenPulledOnEveryMachine) {
  ServerFixture f(BipedAnimations());
  f.server.SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
  const std::string zone = "Fenbridge";
  f.server.SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
  ASSERT_EQ(f.server.NewZone("fenbridge.mpr", "fenbridge.mob", &zone), 1);
  f.server.SetGameMode(CWorldServer::kGameZone);
  f.server.SetAcceptMode(CWorldServer::kAcceptHost);
  // As a multiplayer host plays its zone: every player hears of the named
  // objects, wherever it looks.
  CWorldServer::SetGameZoneFlag(true);
  struct FlagBack {
    ~FlagBack() { CWorldServer::SetGameZoneFlag(false); }
  } flagBack;
  constexpr int32_t kSluiceLever = 1700957031;
  auto *lever = dynamic_cast<CLeverObject *>(f.server.GetObjectByKey(kSluiceLever));
  ASSERT_NE(lever, nullptr);

  net_test::SessionNet net(0, true);
  net.AddClient("Host", 1, "", 1);
  net.AddClient("Ann", 2);
  net.AddClient("Bob", 3);
  ASSERT_TRUE(net.Settle(6000));
  NetSessions().server.Assign(net.server.Get());
  HostNetworkEnd hostEnd(*net.server);
  f.server.SetNetworkEnd(&hostEnd);
  std::vector<std::unique_ptr<RemotePlayer>> remotes;
  for (size_t i = 1; i <= 2; ++i) {
    CClientSession &session = *net.clients[i];
    session.GetJoin().m.stage = 3;
    session.GetJoin().RaiseVersion();
    remotes.push_back(std::make_unique<RemotePlayer>());
    remotes.back()->Open(session);
  }
  auto runUntil = [&](auto done, int steps) {
    for (int s = 0; s < steps && !done(); ++s) {
      net.Step(10);
      f.server.Segment();
      for (size_t i = 0; i < remotes.size(); ++i)
        if (!remotes[i]->Pump(*net.clients[i + 1]))
          return false;
    }
    return done();
  };
  auto copyOf = [&](RemotePlayer &remote) -> CLeverObject * {
    auto it = remote.copies.copies.find(kSluiceLever);
    return it == remote.copies.copies.end() ? nullptr : dynamic_cast<CLeverObject *>(it->second);
  };
  ASSERT_TRUE(runUntil([&] { return f.server.GetPlayers().size() == 2; }, 3000));
  ASSERT_TRUE(runUntil(
      [&] {
        for (auto &remote : remotes)
          if (remote->copies.zoneBlocks.empty())
            return false;
        return true;
      },
      3000));
  for (auto &remote : remotes) {
    remote->link.SendReady();
    remote->link.Flush();
  }
  ASSERT_TRUE(runUntil([&] { return copyOf(*remotes[0]) && copyOf(*remotes[1]); }, 3000));
  for (auto &remote : remotes)
    EXPECT_EQ(copyOf(*remote)->GetTargetValue(), 0.0f) << "the lever stands back";

  lever->SetState(1, -1);
  ASSERT_EQ(lever->GetPositionValue(), 1.0f);
  EXPECT_TRUE(runUntil(
      [&] { return copyOf(*remotes[0])->GetTargetValue() == 1.0f && copyOf(*remotes[1])->GetTargetValue() == 1.0f; },
      3000));

  for (auto &remote : remotes)
    remote->Close();
  while (!remotes.empty())
    remotes.pop_back();
  f.server.SetNetworkEnd(nullptr);
  NetSessions().server.Release();
}

} // namespace
} // namespace server_testing
