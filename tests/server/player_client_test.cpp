// The client end of the player link: the server's packets applied to the
// world client behind it.
#include <gtest/gtest.h>

#include <cmath>

#include "server/world_server.h"
#include "support/link_pair.h"
#include "world_server_support.h"

namespace {

using namespace link_packets;
using server_testing::RecordingClientWorld;
using testing_support::LinkPair;

// Each test gets a client whose world is this recorder, attached before any packet is sent, so a
// packet's effect can be read straight from the recorder's fields.
struct ClientPair : LinkPair {
    RecordingClientWorld world;
    ClientPair() { client.SetWorld(&world); }
};

TEST(PlayerClientHandlers, ViewPlacementInTheFixedViewZoneSetsTheCamera) {
    struct Case {
        std::string zone;
        int32_t mode;
        float distance;
        int32_t shortcut;
    };
    // In gz20g, mode 1 sets a distance of 23 and recalls no shortcut, so the recorder keeps its
    // initial -1. In gz01 the distance stays at 0 and a shortcut is recalled instead: 6 for mode
    // 3, 7 for mode 1.
    for (const Case& c : {Case{"gz20g", 1, 23.0f, -1}, Case{"gz01", 3, 0.0f, 6}, Case{"gz01", 1, 0.0f, 7}}) {
        ClientPair p;
        p.world.zone = c.zone;
        p.server.SendViewPosition(CVector(1.0f, 2.0f, 3.0f), 0.75f, c.mode);
        // Send calls only queue packets. Flush hands them over as a message and Receive applies
        // it, so nothing may be expected of the world before both have run.
        ASSERT_EQ(p.server.Flush(), 1);
        ASSERT_EQ(p.client.Receive(), 1) << p.client.GetLastError();
        EXPECT_FLOAT_EQ(p.world.distance, c.distance) << c.zone;
        // The pitch arrives in the same call as the distance, so it is checked only where a
        // distance was set.
        if (c.distance > 0.0f) {
            EXPECT_FLOAT_EQ(p.world.pitch, 3.14159265f / 6.0f);
        }
        EXPECT_EQ(p.world.shortcut, c.shortcut);
        EXPECT_EQ(p.world.view, CVector(1.0f, 2.0f, 3.0f));
        EXPECT_FLOAT_EQ(p.world.angle, 0.75f);
    }
}

TEST(PlayerClientHandlers, ObjectMarksRespectTheSelection) {
    ClientPair p;
    p.world.selected = 5;
    // After the packet type come the mark's kind and the object id as four bytes, low byte first,
    // so 5, 0, 0, 0 is object 5.
    ASSERT_EQ(p.ToClient({kObjectMark, 1, 5, 0, 0, 0}), 1);  // highlight a selected object: nothing
    EXPECT_EQ(p.world.highlighted, -1);
    ASSERT_EQ(p.ToClient({kObjectMark, 1, 6, 0, 0, 0}), 1);
    EXPECT_EQ(p.world.highlighted, 6);
    // Kind 3 clears the whole selection: its id is 0, yet the selected object 5 is dropped.
    ASSERT_EQ(p.ToClient({kObjectMark, 3, 0, 0, 0, 0}), 1);
    EXPECT_EQ(p.world.selected, -1);
    // Object 6 was accepted a moment ago, so it is the kind, 4, that makes this packet fail.
    EXPECT_EQ(p.ToClient({kObjectMark, 4, 6, 0, 0, 0}), 0);
}

TEST(PlayerClientHandlers, FlyingNumbersGrowWithTheLevel) {
    struct Case {
        float amount;
        int32_t level, shown;
    };
    // The expected numbers fit a factor of 1.04 compounded per level away from 25: 100 becomes 104
    // at level 26 and 96 at level 24, and 50 at level 35 becomes 50 * 1.04^10, about 74. A linear
    // 4% per level would give 70 there.
    for (Case c : {Case{100.0f, 25, 100}, Case{100.0f, 26, 104}, Case{100.0f, 24, 96}, Case{50.0f, 35, 74}})
        EXPECT_EQ(CPlayerClient::FlyingNumber(c.amount, c.level), c.shown) << c.level;
    ClientPair p;
    p.world.ownUnits = {11, 12};
    p.world.level = 26;
    p.server.SendExperience(100.0f);
    p.server.SendUnitExperience(12, 50.0f);
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1);
    // Experience for the party is shown over every own unit, 11 and then 12, while unit experience
    // is shown over its unit alone. At level 26 the amounts are 100 * 1.04 = 104 and 50 * 1.04 =
    // 52.
    EXPECT_EQ(p.world.flying, (std::vector<std::pair<int32_t, int32_t>>{{11, 104}, {12, 104}, {12, 52}}));
}

TEST(PlayerClientHandlers, MainScreenInReplayOnlyForwardsTheKey) {
    for (bool replay : {false, true}) {
        ClientPair p;
        p.client.SetReplay(replay);
        p.server.SendMainScreen(3, 77);
        ASSERT_EQ(p.server.Flush(), 1);
        ASSERT_EQ(p.client.Receive(), 1);
        EXPECT_EQ(p.world.screens, replay ? std::vector<int32_t>{} : std::vector<int32_t>{3});
        // In a replay the screen request turns into key 13, and neither the world nor the link's
        // own screen number changes.
        EXPECT_EQ(p.world.keys, replay ? std::vector<int32_t>{13} : std::vector<int32_t>{});
        EXPECT_EQ(p.client.GetScreen(), replay ? 0 : 3);
    }
}

TEST(PlayerClientHandlers, BrokenPacketsFailTheMessage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case stops inside a field or promises more than it holds. The last four bytes of the
    // visibility case, low byte first, are the count 0x7fffffff, with no ids behind it, so a count
    // has to be checked against the remaining data before it is used.
    std::vector<Case> cases = {
        {"object name past the end", {kCreateObject, 1, 0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}},
        {"visibility count beyond the data", {kVisibility, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
        {"update without its state", {kUpdateObject, 1, 0, 0, 0}},
        {"zone change cut short", {kZoneChange, 'g', 'z'}},
    };
    for (const Case& c : cases) {
        // A fresh pair per case keeps the error text of an earlier case from satisfying the check
        // below.
        ClientPair p;
        EXPECT_EQ(p.ToClient(c.bytes), 0) << c.what;
        EXPECT_FALSE(p.client.GetLastError().empty()) << c.what;
    }
}

// An object's announcement with a look and an empty state.
void WriteAnnouncement(CMemoryStream& out, int32_t id, const std::string& model) {
    // The fields have no tags, so their order has to match the order in which the client reads
    // them; one left out would shift all that follow.
    out.WriteUInt8(kCreateObject);
    out.WriteInt32(id);
    out.WriteInt32(53);
    out.WriteInt32(-1);
    out.WriteInt32(0);
    for (int i = 0; i < 3; ++i) out.WriteFloat(1.0f);
    out.WriteSz("");
    out.WriteSz(model);
    out.WriteSz("bark");
    out.WriteSz("none");
    // This is the number of part names that follow, here the single "trunk"; changing one means
    // changing the other.
    out.WriteInt16(1);
    out.WriteSz("trunk");
    out.WriteSz("");
    out.WriteInt32(0);
    CMemoryStream state;
    // The state block is written even when empty, because the client reads one after the header.
    WriteCompactBlock(out, state);
}

// The zone's static objects, appended while the zone description is
// applied, are announced within the same message, after its own packets.
TEST(PlayerClientHandlers, PacketsAppendedWhileAZoneLoadsAreDispatchedInTheSameMessage) {
    // Notes how much weather had arrived when each object was announced.
    struct OrderedWorld : RecordingClientWorld {
        bool CreateObject(const SObjectCreation& h, CMemoryStream& state) override {
            // The count is taken before the base records the object, at the moment the
            // announcement is dispatched.
            weatherSeen.push_back(weather.size());
            return RecordingClientWorld::CreateObject(h, state);
        }
        std::vector<size_t> weatherSeen;
    };
    LinkPair p;
    OrderedWorld world;
    p.client.SetWorld(&world);
    CMemoryStream statics;
    WriteAnnouncement(statics, 7, "tree");
    WriteAnnouncement(statics, 8, "stone");
    // The hook runs inside LoadZone, while the zone packet is still being applied and the weather
    // packet behind it has not been read.
    world.onZoneLoad = [&] { p.client.AppendIncoming(statics); };
    CMemoryStream block;
    block.WriteInt32(0);
    p.server.SendZoneDescription(block);
    p.server.SendWeather(1, 2);
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1) << p.client.GetLastError();
    EXPECT_EQ(world.created, (std::vector<int32_t>{7, 8}));
    // Dispatching the appended announcements at once would give 0 and 0, since the weather is
    // queued behind the zone description.
    EXPECT_EQ(world.weatherSeen, (std::vector<size_t>{1, 1})) << "after the message's own packets";
    EXPECT_EQ(world.headers[8].model, "stone");
    EXPECT_EQ(world.headers[8].texture1, "bark");
    EXPECT_EQ(world.headers[8].parts, std::vector<std::string>{"trunk"});

    // They are not dispatched again with the next message.
    p.server.SendWeather(1, 3);
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1);
    EXPECT_EQ(world.created.size(), 2u);
    EXPECT_EQ(world.weather.size(), 2u);
}

// A handed object: only its key travels in these packets.
struct Handed : CGameObject {
    explicit Handed(int32_t key) { SetKey(key); }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Handed"; }
    int32_t GetClassId() const override { return 1; }
};

TEST(PlayerClientHandlers, HandedObjectsAndItemValuesReachTheWorld) {
    ClientPair p;
    Handed a(31), b(32);
    // AddObject writes nothing until the player is in the zone, as the second pair below shows, so
    // the state has to be set first.
    p.server.SetState(CPlayerServer::kInZone);
    p.server.AddObject({&a, &b}, 1);
    p.server.SendItemValues({{31, 5}, {32, 6}});
    p.server.ItemChanged(32, 9);
    p.server.RemoveItem(31);
    p.server.SendNotice17();
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1) << p.client.GetLastError();
    // No call here asks for definitions, yet a block arrives with the handed objects, and just one
    // for the two of them.
    EXPECT_EQ(p.world.definitionBlocks.size(), 1u);
    EXPECT_EQ(p.world.received, (std::vector<int32_t>{31, 32}));
    EXPECT_EQ(p.world.receivedFlag, 1);
    // Item 32 starts at 6 and is overwritten with 9. Item 31 keeps its 5 although it is removed,
    // because the recorder does not erase values when an object is dropped.
    EXPECT_EQ(p.world.itemValues, (std::map<int32_t, int32_t>{{31, 5}, {32, 9}}));
    // The initial list is not reported as a change; only ItemChanged sets that flag, so 31 is
    // absent.
    EXPECT_EQ(p.world.changedItems, std::vector<int32_t>{32});
    EXPECT_EQ(p.world.dropped, std::vector<int32_t>{31});
    // This comes from SendNotice17, which drops everything at once and is counted apart from the
    // single removal of 31.
    EXPECT_EQ(p.world.allDropped, 1);

    // Before the zone is entered nothing is handed over.
    ClientPair q;
    q.server.AddObject({&a}, 0);
    EXPECT_EQ(q.server.Outgoing().GetSize(), 0);
}

TEST(PlayerClientHandlers, ItemValuesWithOnlyTheTerminatorChangeNothing) {
    ClientPair p;
    // Four 0xff bytes read as the key -1, which ends the list; no value follows it.
    ASSERT_EQ(p.ToClient({kItemValues, 0xff, 0xff, 0xff, 0xff}), 1) << p.client.GetLastError();
    EXPECT_TRUE(p.world.itemValues.empty());
}

TEST(PlayerClientHandlers, CameraWeaponHeroAndPingReachTheWorld) {
    ClientPair p;
    p.server.SendCameraMove(CVector(1.0f, 2.0f, 3.0f), CVector(4.0f, 5.0f, 6.0f), 1);
    p.server.SendWeaponRemoved(12, 2);
    p.server.SendHeroLost(12);
    p.server.SendUnitDied(12);
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1) << p.client.GetLastError();
    EXPECT_EQ(p.world.lookFrom, CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(p.world.lookAt, CVector(4.0f, 5.0f, 6.0f));
    EXPECT_TRUE(p.world.cameraFixed);
    // The server end also takes the point the camera looks from as the player's view position.
    EXPECT_EQ(p.server.GetViewPosition(), CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(p.world.weaponsRemoved, (std::vector<std::pair<int32_t, int32_t>>{{12, 2}}));
    EXPECT_EQ(p.world.heroLost, 1);
    // SendUnitDied reaches the world as a ping of that unit, separate from the lost hero counted
    // above.
    EXPECT_EQ(p.world.pings, std::vector<int32_t>{12});
}

TEST(PlayerClientHandlers, QuestVariablesAreAnnounced) {
    ClientPair p;
    p.server.SendPartyVariable("q.door", 2.0f);
    p.server.SendPartyVariable("gtime", 3.0f);
    p.server.SendPartyVariable("q.", 1.0f);
    p.server.DeletePartyVariable("q.door");
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1) << p.client.GetLastError();
    // Only names with something after the "q." prefix are announced, so "gtime" and the bare "q."
    // are passed over. A deletion is announced as the value 0.
    EXPECT_EQ(p.world.quests, (std::vector<std::pair<std::string, float>>{{"q.door", 2.0f}, {"q.door", 0.0f}}));
}

TEST(PlayerClientHandlers, EffectsLiveBetweenTheirCreationAndRemoval) {
    ClientPair p;
    // Create 7 (empty state), update it, remove it.
    ASSERT_EQ(p.ToClient({kCreateEffect, 7, 0, 0, 0, 101, 0, 0, 0, 0}), 1) << p.client.GetLastError();
    EXPECT_EQ(p.world.effects, std::vector<int32_t>{7});
    // The final 0 is the empty state block, which an update has to carry even when nothing
    // changed.
    ASSERT_EQ(p.ToClient({kUpdateEffect, 7, 0, 0, 0, 0}), 1) << p.client.GetLastError();
    ASSERT_EQ(p.ToClient({kRemoveEffect, 7, 0, 0, 0}), 1);
    EXPECT_TRUE(p.world.effects.empty());
    // An effect the client does not have fails the packet.
    EXPECT_EQ(p.ToClient({kRemoveEffect, 7, 0, 0, 0}), 0);
}

TEST(PlayerClientHandlers, BrokenItemPacketsFailTheMessage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The received ids lack their end mark, the item value has two of its four bytes, and the
    // camera has two whole vectors, 24 bytes, but no mode. The last case is well formed and fails
    // only because the world knows no effect 9.
    std::vector<Case> cases = {
        {"received ids without their end", {kObjectsReceived, 1, 0, 0, 0, 0, 5, 0, 0, 0}},
        {"item value pair cut short", {kItemValues, 5, 0, 0, 0, 1, 0}},
        {"camera without its mode", {kCamera, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"weapon without its index", {kWeaponRemoved, 1, 0, 0, 0}},
        {"definitions without a block", {kDefinitions}},
        {"effect update of an unknown effect", {kUpdateEffect, 9, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ClientPair p;
        EXPECT_EQ(p.ToClient(c.bytes), 0) << c.what;
        EXPECT_FALSE(p.client.GetLastError().empty()) << c.what;
    }
}

TEST(PlayerClientHandlers, EnvironmentPacketsReachTheWorld) {
    ClientPair p;
    p.server.SendWeather(2, 40);
    p.server.SendTime(13.5f, 60.0f);
    p.server.SendWind(CVector(1.0f, 0.0f, 0.0f), 0.4f);
    CMemoryStream water;
    CWaterLevels().Write(water);
    p.server.SendWater(water);
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1) << p.client.GetLastError();
    EXPECT_EQ(p.world.weather, (std::vector<std::pair<int32_t, int32_t>>{{2, 40}}));
    EXPECT_EQ(p.world.hours, std::vector<float>{13.5f});
    EXPECT_EQ(p.world.winds, std::vector<float>{0.4f});
    // The recorder counts the call before it reads the levels, so this number alone does not show
    // that they could be read.
    EXPECT_EQ(p.world.waters, 1);
}

} // namespace
