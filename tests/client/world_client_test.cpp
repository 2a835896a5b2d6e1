// The client world's object itself: its switches at construction, the keys
// of its own objects, its teardown, the lighting file, the height queries,
// the tick's timed steps, the registry of objects and the acknowledgement
// context of a unit.
#include <gtest/gtest.h>

#include <utility>

#include "client_fixture.h"
#include "core/memory_stream.h"
#include "core/text_manager.h"
#include "gfx/graphics_managers.h"
#include "net/message_channel.h"
#include "net/packet_stream.h"
#include "party/player.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "world/map_object_kinds.h"

namespace client_testing {
namespace {

TEST_F(ClientTest, ANewClientHasItsSwitchesAndCountsItsOwnKeysDown) {
    EXPECT_EQ(client.GetFlags(), 0x3dc0u);
    EXPECT_EQ(client.GetStatisticsFlags(), 11);
    EXPECT_STREQ(client.GetClassName(), "CWorldClient");
    EXPECT_EQ(client.GetClassId(), 7);
    Create();
    EXPECT_EQ(client.GetLightingSet(), "ziredu");
    EXPECT_EQ(client.TakeClientKey(), -100000);
    EXPECT_EQ(client.TakeClientKey(), -100001);
    EXPECT_EQ(client.TakeClientKey(), -100002);
    // Shadows follow the setting.
    EXPECT_EQ(client.GetFlags() & CWorldClient::kDrawShadows, 0u);
}

TEST_F(ClientTest, CreateMakesTheMembersAndDestroyTwiceReleasesNothingTheSecondTime) {
    Create();
    ASSERT_NE(client.GetPlayerClient(), nullptr);
    ASSERT_NE(client.GetTextManager(), nullptr);
    EXPECT_NE(client.GetTextManager()->FindEntry("map.txt", nullptr), nullptr) << "the text packs are open";
    EXPECT_EQ(g_TextureManager, client.GetTextureManager());
    EXPECT_EQ(client.GetObjectGrid().GetColumns(), 4);
    CUnit* unit = MakeUnit(7);
    ASSERT_NE(unit, nullptr);
    client.AddObject(unit);

    client.Destroy();
    EXPECT_EQ(client.GetPlayerClient(), nullptr);
    EXPECT_EQ(client.GetTextManager(), nullptr);
    EXPECT_EQ(client.GetMapObjectManager(), nullptr);
    EXPECT_TRUE(client.GetObjects().empty());
    EXPECT_EQ(g_TextureManager, nullptr);
    client.Destroy();
    EXPECT_EQ(client.GetObjects().size(), 0u);
    // And it can be made again.
    Create();
    EXPECT_NE(client.GetPlayerClient(), nullptr);
}

TEST_F(ClientTest, TheLoginRecordCarriesTheFixedNameAndThePasswordOfTheSettings) {
    ClientSettings().credentials.password = "heath-password";
    Create();
    CWorldMessageSink server;
    client.ConnectLocal(server);
    std::vector<CRefPtr<CMessageChannel>> taken;
    server.TakeChannel(taken);
    ASSERT_EQ(taken.size(), 1u);
    client.Segment();
    CMemoryStream message;
    ASSERT_TRUE(taken[0]->Receive(message));
    message.Seek(0);
    CPacketStream packets;
    CBufferCoder coder;
    ASSERT_TRUE(CPacketStream::Unsqueeze(message, coder, packets));
    // The login packet and its 136-byte record: version, name, password.
    ASSERT_GE(packets.GetSize(), 1 + LoginRecord::kSize);
    const uint8_t* login = packets.GetData();
    EXPECT_EQ(login[0], 0x00);
    EXPECT_EQ(login[1], 100);
    EXPECT_STREQ(reinterpret_cast<const char*>(login + 5), "Tango");
    EXPECT_STREQ(reinterpret_cast<const char*>(login + 69), "heath-password");
    taken[0]->Close();
    ClientSettings() = SWorldClientSettings();
}

TEST_F(ClientTest, StatisticsOffTakeTheirLinesOffTheOverlay) {
    Create();
    std::vector<std::string> removed;
    client.SetOverlayRemover([&](const std::string& key) { removed.push_back(key); });
    client.EnableStatistics(CWorldClient::kManagerStatistics);
    EXPECT_EQ(client.GetStatisticsFlags(), 15);
    client.DisableStatistics(CWorldClient::kGeometryStatistics);
    EXPECT_EQ(removed, (std::vector<std::string>{"triangles submitted", "vertices submitted"}));
    removed.clear();
    client.DisableStatistics(CWorldClient::kManagerStatistics);
    EXPECT_EQ(removed, client.GetManagerStatisticsKeys());
    EXPECT_EQ(client.GetStatisticsFlags(), 9);
}

// A unit the server sends names its player by the key the server gave that
// player, which the local player takes when its login is answered; the
// player numbers are each world's own (a joining machine's local player
// keeps the number its own world gave it, which another machine's player
// may have on the server).
TEST_F(ClientTest, AReplicatedUnitNamesItsPlayerByTheKeyTheServerGaveIt) {
    Create();
    CPlayer* local = client.GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    local->OnLoggedIn(4242);
    ASSERT_EQ(local->GetKey(), 4242);
    EXPECT_EQ(local->GetReplicatedPlayerId(), 4242);
    EXPECT_EQ(client.FindReplicatedPlayer(4242), local);
    EXPECT_EQ(client.FindReplicatedPlayer(local->GetNumber()), nullptr);
}

// ---------------------------------------------------------------- lighting

SLightColour Grey(int v) {
    const float f = static_cast<float>(v) * 0.003921569f;
    return {f, f, f, 1.0f};
}

TEST_F(ClientTest, LightingKeysFillTheGapsBetweenThemLinearly) {
    Create();
    CWorldClient::LightTable& table = client.SunlightTable();
    table.fill(SLightColour{0.5f, 0.5f, 0.5f, 0.5f});
    WriteConfig("gaps.ini",
                "[sunlight]\nhour00=0,0,0\nhour06=60,60,60\nhour12=255,255,255\nhour18=120,120,120\n"
                "hour24=1,2,3\nhour99=1,2,3\nhour07=9,9\n");
    ASSERT_EQ(client.LoadLights("gaps.ini"), 1);
    EXPECT_EQ(table[0], Grey(0));
    EXPECT_EQ(table[6], Grey(60));
    EXPECT_EQ(table[12], Grey(255));
    EXPECT_EQ(table[18], Grey(120));
    for (int h = 1; h < 6; ++h) EXPECT_NEAR(table[static_cast<size_t>(h)].r, Grey(10 * h).r, 1e-6f) << h;
    for (int h = 7; h < 12; ++h)
        EXPECT_NEAR(table[static_cast<size_t>(h)].g, Grey(60).g + (Grey(255).g - Grey(60).g) * (h - 6) / 6.0f, 1e-6f)
            << h;
    EXPECT_NEAR(table[15].b, (Grey(255).b + Grey(120).b) / 2.0f, 1e-6f);
    // The hours after the last key, and the keys beyond the day or without
    // three numbers, leave the table as it was.
    for (int h = 19; h < 24; ++h) EXPECT_EQ(table[static_cast<size_t>(h)], (SLightColour{0.5f, 0.5f, 0.5f, 0.5f})) << h;
    EXPECT_EQ(client.GetAmbientTable()[3], SLightColour{}) << "a section the file lacks stays as it was";
}

TEST_F(ClientTest, LightingKeysInDescendingOrderSetOnlyTheirOwnHours) {
    Create();
    CWorldClient::LightTable& table = client.SunlightTable();
    table.fill(SLightColour{});
    WriteConfig("down.ini", "[sunlight]\nhour20=200,200,200\nhour10=100,100,100\nhour04=40,40,40\n");
    client.LoadLights("down.ini");
    // Hour 20 comes first after hour 0: the gap 1..19 is filled from hour 0.
    EXPECT_NEAR(table[10].r, Grey(100).r, 1e-6f);
    EXPECT_NEAR(table[4].r, Grey(40).r, 1e-6f);
    EXPECT_NEAR(table[15].r, Grey(200).r * 15.0f / 20.0f, 1e-6f);
    EXPECT_NEAR(table[5].r, Grey(200).r * 5.0f / 20.0f, 1e-6f) << "no gap is filled below a later key";
}

// A zone asks for its lighting set by the lower-cased name of its region;
// the file is found whatever the letter case of its name.
TEST_F(ClientTest, ALightingFileIsFoundWhateverTheCaseOfItsName) {
    Create();
    CWorldClient::LightTable& table = client.SunlightTable();
    table.fill(SLightColour{});
    WriteConfig("LightsHeathland.ini", "[sunlight]\nhour00=90,90,90\nhour12=90,90,90\n");
    ASSERT_EQ(client.LoadLights("Lightsheathland.ini"), 1);
    EXPECT_EQ(table[6], Grey(90));
}

TEST_F(ClientTest, AMissingLightingFileLeavesTheTables) {
    Create();
    const CWorldClient::LightTable before = client.GetSkyTable();
    EXPECT_EQ(client.LoadLights("missing.ini"), 1);
    EXPECT_EQ(client.GetSkyTable(), before);
}

// ---------------------------------------------------------------- heights

TEST_F(ClientTest, GroundHeightsOutsideTheZoneAreTakenAtItsEdge) {
    Create();
    const float w = terrainWidth, h = terrainHeight;
    struct Case {
        float x, y, atX, atY;
    } cases[] = {
        {-5.0f, h + 10.0f, 0.0f, h - 1.0f},
        {w + 3.0f, -1.0f, w - 1.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
        {10.5f, 20.25f, 10.5f, 20.25f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(client.GetGroundHeight(c.x, c.y), 1000.0f * c.atX + c.atY) << c.x << ", " << c.y;
    EXPECT_EQ(client.GetSurfaceHeight(10.0f, 2.0f), 10002.5f) << "the water above the ground";
}

TEST_F(ClientTest, ABridgeAboveTheGroundWinsTheHeightWithBridges) {
    terrainWidth = terrainHeight = 64.0f;
    Create();
    SWalkablePart deck;
    deck.radius = 10.0f;
    deck.boxMin = CVector(-2.0f, -2.0f, -0.5f);
    deck.boxMax = CVector(2.0f, 2.0f, 0.5f);
    client.GetBridges().AddBox(9, deck, CVector(0.0f, 1.0f, 50000.0f), CQuaternion());
    EXPECT_EQ(client.GetFloorHeight(1.0f, 1.0f), 50000.5f);
    EXPECT_EQ(client.GetFloorHeight(30.0f, 30.0f), 30030.0f) << "off the bridge: the ground";
}

// ---------------------------------------------------------------- the tick

TEST_F(ClientTest, TheZoneSettlesAtTheTenthSegmentAndItsMusicStartsAtTheNinetieth) {
    Create();
    ClientSettings().audioSFX = 70;
    for (int i = 0; i < 120; ++i) ASSERT_EQ(client.Segment(), 1);
    EXPECT_EQ(recorder.commands, std::vector<std::string>{"autosave"});
    EXPECT_EQ(recorder.volumes, (std::vector<int32_t>{70, 100, 100}));
    EXPECT_EQ(recorder.musicReleases, std::vector<int32_t>{90});
    // The next zone settles again.
    CMemoryStream zone;
    zone.WriteInt32(7);
    zone.WriteSz("m");
    zone.WriteSz("o");
    ASSERT_TRUE(client.LoadZone(zone));
    EXPECT_EQ(client.GetTick(), 7);
    for (int i = 0; i < 10; ++i) client.Segment();
    EXPECT_EQ(recorder.commands, (std::vector<std::string>{"autosave", "autosave"}));
    ClientSettings() = SWorldClientSettings();
}

TEST_F(ClientTest, AFightReleasesTheMusicAtOnceButNeverAtTheAutosave) {
    Create();
    client.SetVisibleUnits({}, false, CWorldClient::kCombat);
    for (int i = 0; i < 12; ++i) client.Segment();
    EXPECT_EQ(recorder.musicReleases, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}));
    EXPECT_EQ(recorder.commands.size(), 1u);
}

TEST_F(ClientTest, TheTextureCacheIsTrimmedEveryThirtySecondTickAndThroughoutAPauseOnSuchATick) {
    Create();
    for (int i = 0; i < 64; ++i) client.Segment();
    EXPECT_EQ(client.GetTick(), 64);
    EXPECT_EQ(client.trims, 2);
    client.SetPaused(true);
    for (int i = 0; i < 5; ++i) client.Segment();
    EXPECT_EQ(client.GetTick(), 64) << "the clock stands still";
    EXPECT_EQ(client.trims, 7);
    client.SetPaused(false);
    client.Segment();
    EXPECT_EQ(client.trims, 7);
}

// ---------------------------------------------------------------- registry

TEST_F(ClientTest, AnObjectAddedTwiceHasOneEntryInEveryList) {
    Create();
    const int32_t key = 1000000005;  // a name id: a named unit
    CUnit* unit = MakeUnit(key);
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(client.AddObject(unit), 1);
    EXPECT_EQ(client.GetObjects().size(), 1u);
    EXPECT_EQ(client.GetSteppedObjects().size(), 1u);
    EXPECT_EQ(client.GetNamedUnits().size(), 1u);
    EXPECT_EQ(client.GetObjectGrid().CountEntries(), 1);
    EXPECT_EQ(unit->GetRefCount(), 3) << "the object list, the grid and the named units";
    client.RemoveObject(key);
    EXPECT_TRUE(client.GetObjects().empty());
    EXPECT_TRUE(client.GetSteppedObjects().empty());
    EXPECT_TRUE(client.GetNamedUnits().empty());
    EXPECT_EQ(client.GetObjectGrid().CountEntries(), 0);
}

// An effect that holds its carrier the way the game's particles do: a
// reference to it, and its place in the carrier's list while carried.
struct HoldingEffect : world_test::FakeParticle {
    HoldingEffect() : FakeParticle(0x200F) {}
    void SetCarrier(CObject3D* next) override {
        if (next == carrier) return;
        CObject3D* old = std::exchange(carrier, next);
        if (old) {
            old->RemoveEffect(this);
            old->Release();
        }
        if (next) {
            next->AddRef();
            next->AddEffect(this);
        }
    }
};

// A unit hit in the field carries blood; when the server takes it away and
// makes it again under the same key (a loaded game does), the new one is
// made: the effects let go of the old one, which goes back to its manager.
TEST_F(ClientTest, ARemovedObjectsEffectsLetGoOfItSoItsKeyCanBeMadeAgain) {
    Create();
    const int32_t key = 1000000007;
    CUnit* unit = MakeUnit(key);
    ASSERT_NE(unit, nullptr);
    client.AddObject(unit);
    HoldingEffect blood, flash;
    unit->AddEffect(&blood);
    unit->AddEffect(&flash);
    ASSERT_EQ(unit->GetCarriedEffects().size(), 2u);
    client.RemoveObject(key);
    EXPECT_EQ(blood.carrier, nullptr);
    EXPECT_EQ(flash.carrier, nullptr);
    EXPECT_EQ(client.GetMapObjectManager()->FindInstance(key), nullptr) << "the old unit still holds the key";
    CUnit* again = MakeUnit(key);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(client.AddObject(again), 1);
    EXPECT_EQ(client.FindHeldObject(key), again);
}

// A hero withdrawn to the camp leaves the client world; its player's unit
// list lets go of it too, so the hero the server sends again on the party's
// return is made under the same key.
TEST_F(ClientTest, ARemovedUnitLeavesItsPlayerSoItsKeyCanBeMadeAgain) {
    Create();
    CPlayer* player = client.GetLocalPlayer();
    ASSERT_NE(player, nullptr);
    const int32_t key = 1000000009;
    CUnit* unit = MakeUnit(key);
    ASSERT_NE(unit, nullptr);
    client.AddObject(unit);
    unit->SetPlayer(player);
    ASSERT_EQ(player->GetUnits().size(), 1u);
    client.RemoveObject(key);
    EXPECT_TRUE(player->GetUnits().empty());
    EXPECT_EQ(client.GetMapObjectManager()->FindInstance(key), nullptr) << "the old unit still holds the key";
    CUnit* again = MakeUnit(key);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(client.AddObject(again), 1);
    again->SetPlayer(player);
    EXPECT_EQ(player->GetUnits().size(), 1u);
}

TEST_F(ClientTest, OnlyUnitsOfNobodyThatComeDuringBattleFadeIn) {
    Create();
    unit_testing::FakePlayer someone(3);
    struct Case {
        const char* name;
        int32_t screen;
        int segments;
        bool owned;
        int fades;
    } cases[] = {
        {"in battle", CWorldClient::kBattleScreen, 1, false, 1},
        {"at the zone's load", CWorldClient::kBattleScreen, 0, false, 0},
        {"in a briefing", CWorldClient::kBriefingScreen, 3, false, 0},
        {"a player's own", CWorldClient::kBattleScreen, 3, true, 0},
    };
    int32_t key = 100;
    for (const Case& c : cases) {
        CMemoryStream zone;
        zone.WriteInt32(0);
        zone.WriteSz("m");
        zone.WriteSz("o");
        client.LoadZone(zone);
        // The server chooses the main screen after each zone load.
        client.SetMainScreen(c.screen, 0);
        for (int i = 0; i < c.segments; ++i) client.Segment();
        CUnit* unit = MakeUnit(++key);
        if (c.owned) unit->SetPlayer(&someone);
        client.AddObject(unit);
        EXPECT_EQ(static_cast<FadingPart*>(unit->GetUnitSpecific())->fadeIns, c.fades) << c.name;
        if (c.owned) unit->SetPlayer(nullptr);
    }
}

TEST_F(ClientTest, AZoneResetKeepsTheClientsOwnObjectsInNoCell) {
    Create();
    CUnit* own = MakeUnit(client.TakeClientKey());
    CUnit* served = MakeUnit(5);
    client.AddObject(own);
    client.AddObject(served);
    client.Select(served);
    ASSERT_EQ(client.GetObjectGrid().CountEntries(), 2);
    client.ResetZoneObjects();
    ASSERT_EQ(client.GetObjects().size(), 1u);
    EXPECT_EQ(client.GetObjects()[0], own);
    EXPECT_EQ(client.GetObjectGrid().CountEntries(), 0);
    EXPECT_TRUE(client.GetSteppedObjects().empty());
    EXPECT_TRUE(client.GetSelection().empty());
}

TEST_F(ClientTest, AnObjectWhoseStepEndsIsNoLongerSteppedButStaysHeld) {
    Create();
    struct Passing : world_test::TestMapObject {
        Passing() : TestMapObject(82) {}
        int Segment() override { return ++steps < 3 ? 1 : 0; }
        int steps = 0;
    } passing;
    passing.Create();
    passing.SetKey(40);
    passing.SetFlags(CMapObject::kNamed);
    passing.Position() = CVector(30.0f, 30.0f, 0.0f);
    client.AddObject(&passing);
    for (int i = 0; i < 6; ++i) client.Segment();
    EXPECT_EQ(passing.steps, 3);
    EXPECT_TRUE(client.GetSteppedObjects().empty());
    EXPECT_EQ(client.GetObjects().size(), 1u);
    EXPECT_EQ(client.GetObjectGrid().CountEntries(), 1);
    // A change of state that makes it stepped again lists it once.
    EXPECT_TRUE(client.AddSteppedObject(&passing));
    EXPECT_FALSE(client.AddSteppedObject(&passing));
    EXPECT_EQ(client.GetSteppedObjects().size(), 1u);
    client.Segment();
    EXPECT_EQ(passing.steps, 4);
    client.RemoveObject(40);
    EXPECT_TRUE(client.GetSteppedObjects().empty());
}

TEST_F(ClientTest, ASettledObjectIsSteppedAgainWhenTheServerChangesIt) {
    Create();
    struct Settling : world_test::TestMapObject {
        Settling() : TestMapObject(82) {}
        int Segment() override { return ++steps, 0; }
        int steps = 0;
    } original, copy;
    for (Settling* object : {&original, &copy}) {
        object->Create();
        object->SetKey(40);
        object->SetFlags(CMapObject::kNamed);
        object->Position() = CVector(30.0f, 30.0f, 0.0f);
        object->FlushState();
    }
    client.AddObject(&copy);
    client.Segment();
    ASSERT_TRUE(client.GetSteppedObjects().empty());
    original.MarkChanged(CMapObject::kHitPointsAspect);
    original.FlushStateDelta();
    CMemoryStream frame = world_test::StreamOf(world_test::Bytes(original.GetStateSet().GetOutputB()));
    EXPECT_TRUE(client.UpdateObject(40, frame));
    EXPECT_EQ(client.GetSteppedObjects().size(), 1u);
    client.Segment();
    EXPECT_EQ(copy.steps, 2);
    EXPECT_TRUE(client.GetSteppedObjects().empty()) << "settled again";
    client.RemoveObject(40);
}

TEST_F(ClientTest, ABuildingsDeckIsWalkableWhereverTheBuildingStandsUntilItGoes) {
    terrainWidth = terrainHeight = 64.0f;
    Create();
    // A deck 4 units square and 1 thick whose part is the base node, and a
    // wall part that is not walkable.
    world_test::FakeFigure deck("deck"), wall("wall");
    CNodeRecord& node = deck.GetAttachment();
    node.flags = CNodeRecord::kBaseNode;
    node.radius = 10.0f;
    node.boxMin = CVector(-2.0f, -2.0f, -0.5f);
    node.boxMax = CVector(2.0f, 2.0f, 0.5f);
    wall.GetAttachment() = node;
    wall.GetAttachment().flags = 0;
    wall.LocalPosition() = CVector(0.0f, 0.0f, 100.0f);
    struct Building : world_test::TestMapObject {
        Building() : TestMapObject(CObject3D::kBuildingClassId) {}
    } building;
    building.Create();
    building.SetKey(60);
    building.AddPart(&deck);
    building.AddPart(&wall);
    building.Position() = CVector(10.0f, 10.0f, 50000.0f);
    client.AddObject(&building);
    EXPECT_EQ(client.GetFloorHeight(11.0f, 9.0f), 50000.5f) << "on the deck's top, not the wall's";
    // Moved: the surfaces follow once they are laid again.
    client.MoveInObjectGrid(&building, CVector(30.0f, 30.0f, 60000.0f));
    EXPECT_EQ(client.GetFloorHeight(30.0f, 30.0f), 30030.0f) << "not laid again yet: the ground";
    client.UpdateObjectSurfaces(&building);
    EXPECT_EQ(client.GetFloorHeight(30.0f, 30.0f), 60000.5f);
    EXPECT_EQ(client.GetFloorHeight(11.0f, 9.0f), 11009.0f) << "the old place is ground again";
    client.RemoveObject(60);
    EXPECT_EQ(client.GetFloorHeight(30.0f, 30.0f), 30030.0f);
    // Only held buildings and levers lay surfaces.
    client.UpdateObjectSurfaces(&building);
    world_test::TestMapObject tree(82);
    tree.Create();
    tree.SetKey(61);
    tree.AddPart(&deck);
    tree.Position() = CVector(30.0f, 30.0f, 60000.0f);
    client.AddObject(&tree);
    EXPECT_EQ(client.GetFloorHeight(30.0f, 30.0f), 30030.0f);
    client.RemoveObject(61);
    tree.RemovePart(&deck);
    building.RemovePart(&wall);
    building.RemovePart(&deck);
}

TEST_F(ClientTest, SelectionPushesTheColoursOnceAndDeselectingEverythingClearsBothMarks) {
    Create();
    CUnit* unit = MakeUnit(12);
    client.AddObject(unit);
    client.SetHighlight(12, true);
    EXPECT_TRUE(client.IsHighlighted(12));
    client.Select(12);
    client.Select(12);
    EXPECT_TRUE(client.IsSelected(12));
    EXPECT_EQ(client.GetSelection(), std::vector<int32_t>{12});
    client.ClearSelection();
    EXPECT_FALSE(client.IsSelected(12));
    EXPECT_FALSE(client.IsHighlighted(12));
    EXPECT_TRUE(client.GetSelection().empty());
}

TEST_F(ClientTest, VisibleUnitsAreMarkedSeenAndLoseTheMarkWhenTheyLeaveTheList) {
    Create();
    client.AddObject(MakeUnit(1));
    client.AddObject(MakeUnit(2));
    client.SetVisibleUnits({1, 2}, false, 0);
    client.SetVisibleUnits({2, 99}, true, 1);
    EXPECT_EQ(client.FindHeldObject(1)->GetFlags() & CWorldClient::kSeenBySide, 0u);
    EXPECT_NE(client.FindHeldObject(2)->GetFlags() & CWorldClient::kSeenBySide, 0u);
    EXPECT_TRUE(client.IsPaused());
    EXPECT_EQ(client.GetCombatState(), 1);
}

// ---------------------------------------------------------------- acknowledgements

TEST_F(ClientTest, TheAcknowledgementContextPacksTheCircumstances) {
    Create();
    CUnit* unit = MakeUnit(3);
    client.SetTimeSpeed(60.0f);
    struct Case {
        const char* name;
        int32_t mode;
        const char* island;
        float hour;
        int32_t lightMode;
        int32_t weather;
        uint32_t mask;
    } cases[] = {
        {"walking at noon on rozuv", 2, "rozuv", 12.0f, 0, IClientWeather::kNone, 0x2292},
        {"hour 22 is night", 2, "rozuv", 22.0f, 0, IClientWeather::kNone, 0x2312},
        {"hour 6 is day", 2, "rozuv", 6.0f, 0, IClientWeather::kNone, 0x2292},
        {"the island's name is exact", 2, "Rozuv", 12.0f, 0, IClientWeather::kNone, 0x2282},
        {"lying in a cave in the rain", 0, "zozid", 3.0f, 1, IClientWeather::kRain, 0xD28},
        {"running in the snow", 3, "vovarudir", 12.0f, 0, IClientWeather::kSnow, 0x12C1},
        {"a mode beyond the four", 7, "ziredu", 12.0f, 0, IClientWeather::kNone, 0x2280},
    };
    for (const Case& c : cases) {
        unit->SetMoveModes(c.mode, c.mode);
        client.SetLightingSet(c.island);
        client.SetWorldTime(c.hour);
        client.SetLightMode(c.lightMode);
        recorder.weather = c.weather;
        EXPECT_EQ(client.GetAckContext(*unit), c.mask) << c.name;
    }
}

// After a game is loaded the server may give a key the client knows to an
// item of another class: the new item takes the key, and whoever held the old
// one keeps it until it lets go.
TEST_F(ClientTest, AKeyGivenToAnItemOfAnotherClassTakesTheNewItemWhileTheOldOnesHolderKeepsIt) {
    Create();
    CItemManager* items = client.GetItemManager();
    ASSERT_NE(items, nullptr);
    const int32_t key = 5;
    // A definitions block (0x05) naming one item under the key.
    const auto definition = [&](CMemoryStream& block, int32_t classId) {
        block.WriteUInt8(0);  // no spells
        block.WriteUInt8(1);
        block.WriteInt32(key);
        block.WriteInt32(classId);
        block.WriteUInt32(0);
        CGameObject* model = items->RegisterInstant(classId, 900);
        ASSERT_NE(model, nullptr);
        model->Write(block);
        model->AddRef();
        model->Release();
        block.WriteUInt8(0);
    };
    CMemoryStream armour;
    definition(armour, kItemTypeArmor);
    ASSERT_TRUE(client.ReadDefinitions(armour));
    CGameObject* old = items->FindInstance(key);
    ASSERT_NE(old, nullptr);
    old->AddRef();  // a unit's inventory holds it
    CMemoryStream weapon;
    definition(weapon, kItemTypeWeapon);
    EXPECT_TRUE(client.ReadDefinitions(weapon)) << "the link stays up";
    CGameObject* now = items->FindInstance(key);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->GetTypeCode(), kItemTypeWeapon);
    EXPECT_EQ(old->GetTypeCode(), kItemTypeArmor) << "the holder's item is still whole";
    old->Release();  // its last holder lets go: the item is deleted
}

// Items the server hands to the player (their definitions came first) stay
// in the local player's object list, and the interface hears of each change:
// the items, the counter's change and the flag; a key without a definition
// is passed over. Taking one or all of them tells the interface with no items.
TEST_F(ClientTest, HandedItemsJoinThePlayersObjectsAndTheInterfaceHearsOfEveryChange) {
    Create();
    CItemManager* items = client.GetItemManager();
    CPlayer* player = client.GetLocalPlayer();
    ASSERT_NE(items, nullptr);
    ASSERT_NE(player, nullptr);
    CMemoryStream block;
    block.WriteUInt8(0);  // no spells
    for (int32_t key : {5, 6}) {
        block.WriteUInt8(1);
        block.WriteInt32(key);
        block.WriteInt32(kItemTypeWeapon);
        block.WriteUInt32(0);
        CGameObject* model = items->RegisterInstant(kItemTypeWeapon, 900 + key);
        ASSERT_NE(model, nullptr);
        model->Write(block);
        model->AddRef();
        model->Release();
    }
    block.WriteUInt8(0);
    ASSERT_TRUE(client.ReadDefinitions(block));

    client.ObjectsReceived(3, 1, {5, 77, 6});
    client.ObjectsReceived(5, 0, {});
    ASSERT_EQ(recorder.items.size(), 2u);
    EXPECT_EQ(recorder.items[0].keys, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(recorder.items[0].counterChange, 3);
    EXPECT_EQ(recorder.items[0].flag, 1);
    EXPECT_TRUE(recorder.items[1].keys.empty());
    EXPECT_EQ(recorder.items[1].counterChange, 2);
    ASSERT_EQ(player->GetObjects().size(), 2u);

    client.DropObject(5);
    ASSERT_EQ(player->GetObjects().size(), 1u);
    EXPECT_EQ(player->GetObjects().front()->GetKey(), 6);
    client.DropAllObjects();
    EXPECT_TRUE(player->GetObjects().empty());
    ASSERT_EQ(recorder.items.size(), 4u);
    EXPECT_TRUE(recorder.items[2].keys.empty());
    EXPECT_TRUE(recorder.items[3].keys.empty());
}

} // namespace
} // namespace client_testing
