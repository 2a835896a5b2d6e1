// The world server's side of the player link: the zone description's unit
// records, the lost leader, the alert level and the bounds on what a peer's
// state may name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "reswriter/reg_writer.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "units/unit_fixtures.h"
#include "units/unit_server.h"
#include "units/unit_state_record.h"
#include "support/temp_dir.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

using namespace link_packets;

// A zone running with the client's answer to the description received.
void EnterZone(ServerFixture& f) {
    f.StartZone();
    f.Tick();
    f.client.SendReady();
    f.client.Flush();
    f.Tick();
    ASSERT_EQ(f.Link()->GetState(), CPlayerServer::kInZone);
}

CUnit* AddUnit(ServerFixture& f, const CVector& at) {
    auto* unit = dynamic_cast<CUnit*>(f.server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
    EXPECT_NE(unit, nullptr);
    if (!unit) return nullptr;
    unit->AddRef();
    unit->Position() = at;
    f.server.AddObject(unit);
    return unit;
}

// A client of another version is refused with the text of the server's
// message base, its two numbers filled in.
TEST(WorldServerLink, AWrongClientVersionIsRefusedWithTheMessageBasesText) {
    const std::filesystem::path folder = testing_support::TestTempDir() / "message_base";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(reswriter::RegistryBuilder()
                    .String("SrvErrMsg", "WrongClientVersion", "This server plays version %d.%d only")
                    .Write(folder / "SMessBase.reg"));
    // The server opens its message base in the game folder as it is made.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ServerFixture f;
    std::filesystem::current_path(home);
    f.server.SetGameMode(CWorldServer::kGameZone);
    f.server.SetZoneRunning(true);
    f.server.SetAcceptMode(CWorldServer::kAcceptLocal);
    f.Connect();
    LoginRecord login;
    login.version = 99;
    f.client.Outgoing().WriteUInt8(kLogin);
    login.Write(f.client.Outgoing());
    ASSERT_EQ(f.client.Flush(), 1);
    f.server.Segment();

    CPacketStream raw, plain;
    ASSERT_TRUE(f.clientOwner.channel->Receive(raw));
    ASSERT_TRUE(CPacketStream::Unsqueeze(raw, f.client.IncomingCoder(), plain));
    ASSERT_GT(plain.GetSize(), 1);
    EXPECT_EQ(plain.GetData()[0], kRefused);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.GetData() + 1)), "This server plays version 1.0 only");
}

TEST(WorldServerLink, TheZoneDescriptionEndsWithTheUnitRecords) {
    ServerFixture f;
    CUnit* unit = AddUnit(f, CVector(3.0f, 3.0f, 0.0f));
    f.server.SetZoneNames("gz01", "gz01map", "gz01obj");
    f.StartZone();
    f.Tick();
    ASSERT_EQ(f.clientWorld.zoneBlocks.size(), 1u);
    CMemoryStream block;
    block.Assign(f.clientWorld.lastZone.data(), static_cast<int32_t>(f.clientWorld.lastZone.size()));
    block.Seek(0);
    block.ReadInt32();  // tick - 1
    std::string map, objects;
    ASSERT_TRUE(block.ReadSz(map, 255));
    ASSERT_TRUE(block.ReadSz(objects, 255));
    EXPECT_EQ(block.ReadInt32(), 0);  // no exits
    EXPECT_EQ(block.ReadInt32(), 0);  // not a cave
    std::vector<CUnitStateRecord> full;
    std::vector<CUnitShortStateRecord> shorts;
    ASSERT_TRUE(CUnitStateRecord::Read(block, full, shorts));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].unitId, unit->GetKey());
    EXPECT_EQ(block.GetRemaining(), 0);
    unit->Release();
}

TEST(WorldServerLink, AZoneChangeWithoutTheLeaderTellsOfTheLostHero) {
    ServerFixture f;
    EnterZone(f);
    CParty party;
    party.Members().emplace_back();
    party.Members().back().unitId = 999999;  // no such unit
    f.Player()->SetParty(party);

    f.client.SendZoneChange("gz02", 1);
    f.client.Flush();
    f.Tick();
    EXPECT_EQ(f.clientWorld.heroLost, 1);
    EXPECT_TRUE(f.clientWorld.zoneRequests.empty());
    EXPECT_EQ(f.Link()->GetState(), CPlayerServer::kInZone);

    // With the leader standing in the zone the party leaves.
    CUnit* leader = AddUnit(f, CVector(1.0f, 1.0f, 0.0f));
    party.Members().back().unitId = leader->GetKey();
    f.Player()->SetParty(party);
    f.client.SendZoneChange("gz02", 1);
    f.client.Flush();
    f.Tick();
    EXPECT_EQ(f.clientWorld.zoneRequests, std::vector<std::string>{"gz02"});
    EXPECT_EQ(f.clientWorld.heroLost, 1);
    leader->Release();
}

TEST(WorldServerLink, AZoneChangeAfterLeavingTheZoneReturnsThePartyFirst) {
    ServerFixture f;
    EnterZone(f);
    f.client.LeaveZone(3);
    f.client.Flush();
    f.Tick();
    ASSERT_EQ(f.Link()->GetState(), CPlayerServer::kPartyWithdrawn);
    EXPECT_EQ(f.client.GetState(), CPlayerClient::kLeavingZone);

    f.client.SendZoneChange("gz02", 1);
    EXPECT_EQ(f.client.GetState(), CPlayerClient::kLoggedIn);
    f.client.Flush();
    f.Tick();
    EXPECT_EQ(f.clientWorld.zoneRequests, std::vector<std::string>{"gz02"});
}

TEST(WorldServerLink, TheChangedItemsFollowTheZoneDescription) {
    ServerFixture f;
    f.StartZone();
    CItemManager* items = f.Player()->GetParty().GetItemManager();
    ASSERT_NE(items, nullptr);
    auto* item = dynamic_cast<CItem*>(items->RegisterInstant(0x3004, -1));
    ASSERT_NE(item, nullptr);
    item->SetRefillValue(7.4f);
    f.Player()->NoteChangedItem(item);
    f.Tick();
    ASSERT_EQ(f.clientWorld.zoneBlocks.size(), 1u);
    EXPECT_EQ(f.clientWorld.itemValues[item->GetKey()], 7);
}

// An AI that aims at one unit.
struct AimingAI : IUnitAI {
    CUnit* target = nullptr;
    bool IsAggressionTarget(CUnit& observer) override { return &observer == target; }
};

TEST(WorldServerLink, TheAlertLevelRisesWhileAHostileUnitAimsAtTheParty) {
    CServerSpecificManager::PartMaker previous =
        CServerSpecificManager::SetUnitPartMaker([]() -> CGameObject* { return new CUnitServer; });
    {
        ServerFixture f;
        EnterZone(f);
        CUnit* own = AddUnit(f, CVector(1.0f, 1.0f, 0.0f));
        own->SetPlayer(f.Player());
        CUnit* foe = AddUnit(f, CVector(5.0f, 1.0f, 0.0f));
        foe->SetPlayerNumber(1);
        foe->SetEnemyMask(1);  // hostile to player 0
        auto* part = dynamic_cast<CUnitServer*>(foe->GetUnitSpecific());
        ASSERT_NE(part, nullptr);
        auto ai = std::make_unique<AimingAI>();
        AimingAI& aiming = *ai;
        part->SetAI(std::move(ai));
        // Nobody is close to noticing the own unit; the client was told of
        // the foe.
        const float unnoticed = 3.0f;
        for (int i = 0; i < 5; ++i) std::memcpy(own->AIBlock().data() + 4 * i, &unnoticed, 4);
        f.Link()->PinObject(foe);
        f.Tick();
        f.Tick();
        EXPECT_EQ(f.clientWorld.alert, 0);
        aiming.target = own;
        f.Tick();
        EXPECT_EQ(f.clientWorld.alert, 2);
        // A foe that may not act raises nothing.
        foe->SetFlags(foe->GetFlags() | CWorldServer::kUncommandable);
        f.Tick();
        EXPECT_EQ(f.clientWorld.alert, 0);
        own->SetPlayer(nullptr);
        own->Release();
        foe->Release();
    }
    CServerSpecificManager::SetUnitPartMaker(previous);
}

} // namespace
} // namespace server_testing
