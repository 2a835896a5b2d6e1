// The player link end to end in one process: a client logs in over the local
// queue pair, receives the zone description, answers it, receives its unit,
// orders it to walk, and its client copy of the unit follows the server's.
#include <gtest/gtest.h>

#include "ai/block_graph.h"
#include "ai/path_test_support.h"
#include "units/unit_fixtures.h"
#include "units/unit_server.h"
#include "world/animation_database.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

// The walking model's animations (standing and walking loops).
std::vector<reswriter::ArchiveEntry> LinkBipedAnimations() {
    std::vector<uint8_t> adb = world_test::AnimationDatabase({{"stand", 0x80580000u, 100}, {"walk", 0x80150000u, 100}});
    return {{"biped.adb", adb}};
}

// A client world whose objects are real copies made by its own map-object
// manager and kept up to date from the server's state blocks.
class CopyingClientWorld : public RecordingClientWorld {
public:
    explicit CopyingClientWorld(CWorld& world) : m_world(world) {}
    ~CopyingClientWorld() override {
        for (auto& [id, object] : copies) object->Release();
    }
    bool CreateObject(const SObjectCreation& h, CMemoryStream& state) override {
        RecordingClientWorld::CreateObject(h, state);
        auto* object = dynamic_cast<CMapObject*>(m_world.GetMapObjectManager()->RegisterInstant(h.classId, h.id));
        if (!object) return false;
        object->AddRef();
        copies[h.id] = object;
        object->FlushState();
        return object->ReadState(0, state) != 0;
    }
    bool UpdateObject(int32_t id, CMemoryStream& state) override {
        RecordingClientWorld::UpdateObject(id, state);
        auto it = copies.find(id);
        return it != copies.end() && it->second->ReadState(1, state) != 0;
    }
    std::map<int32_t, CMapObject*> copies;

private:
    CWorld& m_world;
};

class WorldLinkEndToEnd : public unit_testing::UnitTest {};

TEST_F(WorldLinkEndToEnd, AMoveCommandWalksTheUnitAndTheClientCopyFollows) {
    // The server's units carry no unit AI here: a player's move reaches the
    // unit's part straight, and an AI without motivations would stand the
    // unit still every step until the player motivation takes the orders.
    unit_testing::BasicUnitWorld<> clientSide(false, LinkBipedAnimations(),
                                              []() -> CGameObject* { return new CUnitServer; });
    ServerFixture f(LinkBipedAnimations());
    CopyingClientWorld copies(clientSide.world);
    CAIMap& map = f.server.GetMap();
    path_test::MakeOpenField(map);
    map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
    map.GetBlockGraph().Resize(map);
    map.GetBlockGraph().UpdateBlocks(map, 0, map.GetBlockGraph().GetBlocksAcross(), 0, map.GetBlockGraph().GetBlocksDown());
    f.server.SetMapLoaded(true);

    f.StartZone();  // admitted, logged in and sent the zone description at once
    f.client.SetWorld(&copies);
    ASSERT_EQ(f.clientOwner.loggedInKey, f.Player()->GetKey());
    ASSERT_EQ(f.clientWorld.zoneBlocks.size(), 1u);
    ASSERT_EQ(f.Link()->GetState(), CPlayerServer::kDescriptionSent);
    f.client.SendReady();
    f.client.Flush();

    auto* unit = dynamic_cast<CUnit*>(f.server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
    ASSERT_NE(unit, nullptr);
    unit->AddRef();
    unit->SetModelName("biped");
    f.server.GetMapObjectManager()->SetupFromPrototype(unit, "Guard");
    auto& part = *static_cast<CUnitServer*>(unit->GetUnitSpecific());
    for (CBodyPart& body : part.Stats().bodyParts) body.hitPoints = body.maxHitPoints = 100.0f;
    part.Recompute(1);
    unit->GetStatsSummary().Fill(part.Stats());
    unit->Position() = CVector(6.25f, 6.25f, 0.0f);
    unit->SetPlayer(f.Player());
    unit->UpdateMotionValues();
    part.EnterGrid();
    part.Stop();
    f.server.AddObject(unit);
    f.Tick();
    ASSERT_EQ(f.Link()->GetState(), CPlayerServer::kInZone);
    ASSERT_EQ(copies.created, std::vector<int32_t>{unit->GetKey()});
    ASSERT_EQ(copies.copies.count(unit->GetKey()), 1u);
    CMapObject* copy = copies.copies[unit->GetKey()];
    EXPECT_EQ(copy->Position(), unit->Position());

    f.client.SendMoveCommand({unit->GetKey()}, 0, CVector(14.25f, 6.25f, 0.0f));
    f.client.Flush();
    for (int t = 0; t < 60; ++t) f.Tick();
    EXPECT_GT(unit->Position().x, 8.0f) << "the unit walked";
    EXPECT_FALSE(copies.updated.empty());
    // The copy walks by the movement order the deltas carry: the server's.
    auto* copyUnit = dynamic_cast<CUnit*>(copy);
    ASSERT_NE(copyUnit, nullptr);
    const CUnitPath& served = *part.GetMoveOrder();
    const CUnitPath& copied = *copyUnit->GetUnitSpecific()->GetMoveOrder();
    EXPECT_EQ(copied.kind, served.kind);
    EXPECT_EQ(copied.startTick, served.startTick);
    EXPECT_NEAR(copied.GetEndPoint().x, served.GetEndPoint().x, 0.05f);
    EXPECT_NEAR(copied.GetEndPoint().y, served.GetEndPoint().y, 0.05f);
    EXPECT_NEAR(copied.GetEndPoint().x, 14.25f, 0.5f);

    // Player numbers index tables of 32 players: a state naming a higher one
    // fails the packet, and the client end drops the link instead of using it.
    unit->SetPlayerNumber(40);
    f.server.Segment();
    int received = 1;
    while (received && f.clientOwner.channel->HasMessage()) received = f.client.Receive();
    EXPECT_EQ(received, 0);
    EXPECT_EQ(copyUnit->GetPlayerNumber(), 0);

    unit->SetPlayer(nullptr);
    unit->Release();
}

} // namespace
} // namespace server_testing
