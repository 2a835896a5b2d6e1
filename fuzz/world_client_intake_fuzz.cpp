// The client world's intake: whatever a server sends over the local player's
// link after the login and the zone, applied to a real client world that
// already holds the zone's objects. The first byte chooses the way in: 0, the
// bytes are packets the server end squeezes into a message; 1, the bytes are
// a message on the channel as it stands. A packet that does not parse must
// end the link (the segment answers 0), never the process: a fatal report
// during the intake is a failure of the target.
#include <cstdlib>
#include <filesystem>

#include "client/world_client.h"
#include "fuzz_support.h"
#include "net/message_channel.h"
#include "party/party.h"
#include "party/player.h"
#include "server/world_server.h"
#include "support/link_pair.h"
#include "units/unit.h"
#include "units/unit_client.h"
#include "world/map_object_client.h"
#include "world/map_object_kinds.h"
#include "world/server_specific_manager.h"
#include "net/stream_vectors.h"
#include "world/world_effects.h"
#include "world/world_fakes.h"
#include "world/world_settings.h"

using namespace link_packets;

namespace {

// The keys of the zone's two objects the client is told of.
constexpr int32_t kTreeKey = 7;
constexpr int32_t kUnitKey = 8;
constexpr uint8_t kAsPackets = 0;
constexpr uint8_t kAsMessage = 1;
// Segments the intake may take for one input.
constexpr int kMostSegments = 64;

// The archives a client world opens: the databases and the two text packs,
// all empty.
void UseEmptyArchives() {
    world_test::UseResources({});
    const std::filesystem::path res(WorldSettings().resourcesPath);
    for (const char* pack : {"texts.res", "textsLmp.res"})
        if (!std::filesystem::exists(res / pack)) reswriter::WriteArchive(res / pack, {});
    WorldSettings().workPath = fuzz::ScratchFolder().string() + "/";
}

// A zone's tree and unit in a world, under the fixed keys.
void MakeZoneObjects(CWorld& world, CMapObject*& tree, CMapObject*& unit) {
    tree = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(kMobTree, kTreeKey));
    unit = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(kMobHuman, kUnitKey));
    tree->SetFlags(tree->GetFlags() | CMapObject::kNamed);
    tree->Position() = CVector(5.0f, 5.0f, 0.0f);
    unit->Position() = CVector(9.0f, 6.0f, 0.0f);
    for (CMapObject* object : {tree, unit}) {
        object->AddRef();
        object->MarkChanged(CMapObject::kPlacementAspect);
        object->FlushState();
    }
}

// What the server end of a link writes through one of its senders.
template <class Send>
FuzzBytes Sent(Send&& send) {
    testing_support::LinkPair pair;
    send(pair.server);
    return fuzz::BytesOf(pair.server.Outgoing());
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    UseEmptyArchives();
    auto add = [&seeds](const char* name, const FuzzBytes& packets) {
        seeds.Add(name, fuzz::Selected(kAsPackets, packets));
    };
    CMemoryStream zone;
    zone.WriteInt32(40);
    zone.WriteSz("fen.mpr");
    zone.WriteSz("fen.mob");
    zone.WriteInt32(1);
    for (int i = 0; i < 9; ++i) zone.WriteFloat(static_cast<float>(i));
    zone.WriteSz("next");
    zone.WriteInt32(1);
    zone.WriteFloat(0.5f);
    zone.WriteUInt8(1);
    zone.WriteFloat(0.25f);
    zone.WriteFloat(0.0f);
    zone.WriteInt32(1);
    add("zone", Sent([&](CPlayerServer& s) { s.SendZoneDescription(zone); }));
    add("view", Sent([](CPlayerServer& s) { s.SendViewPosition(CVector(4.0f, 5.0f, 0.0f), 1.0f, 3); }));
    add("screen", Sent([](CPlayerServer& s) { s.SendMainScreen(1, 40); }));
    add("zone-change", Sent([](CPlayerServer& s) { s.SendZoneRequest("reedmarsh", 1); }));
    add("camera", Sent([](CPlayerServer& s) { s.SendCameraMove(CVector(1, 2, 3), CVector(4, 5, 6), 1); }));
    add("environment", Sent([](CPlayerServer& s) {
            s.SendWeather(1, 200);
            s.SendTime(12.5f, 60.0f);
            s.SendWind(CVector(0.0f, 1.0f, 0.0f), 0.5f);
            s.SendMusic("battle");
            s.SendServerValue(3);
            s.SendCommand("autosave");
        }));
    add("marks", Sent([](CPlayerServer& s) {
            for (uint8_t command = 0; command < 4; ++command) s.SendObjectMark(command, kUnitKey);
        }));
    add("units", Sent([](CPlayerServer& s) {
            s.SendUnitNotice(kUnitKey, 4);
            s.SendUnitAction(3, 0, 2.0f, 3.0f, kUnitKey, 1.0f, nullptr);
            s.SendUnitDied(kUnitKey);
            s.SendExperience(12.0f);
            s.SendUnitExperience(kUnitKey, 4.0f);
            s.SendWeaponRemoved(kUnitKey, 0);
            s.SendHeroLost(kUnitKey);
        }));
    add("visibility", Sent([](CPlayerServer& s) { s.SendVisibility(true, {kUnitKey, kTreeKey}, 2, {kTreeKey}); }));
    add("items", Sent([](CPlayerServer& s) {
            s.SendItemValues({{3, 4}, {5, 6}});
            s.ItemChanged(3, 2);
            s.RemoveItem(3);
            s.SendNotice17();
        }));
    add("variables", Sent([](CPlayerServer& s) {
            s.SendPartyVariable("q.fen", 1.0f);
            s.DeletePartyVariable("q.fen");
        }));
    CMemoryStream water;
    water.WriteInt32(1);
    for (int i = 0; i < 4; ++i) water.WriteInt32(i);
    add("water", Sent([&](CPlayerServer& s) { s.SendWater(water); }));
    // The party as the server's party packet carries it.
    CParty party;
    party.Create();
    CMemoryStream form;
    party.Write(form, true);
    CMemoryStream partyPackets;
    partyPackets.WriteUInt8(kParty);
    partyPackets.WriteBlock(form);
    partyPackets.WriteUInt8(kPartyUpdate);
    partyPackets.WriteBlock(form);
    add("party", fuzz::BytesOf(partyPackets));

    // The zone's objects announced, changed and removed, as a world server
    // writes them.
    {
        CWorld::FigureManagerMaker previous =
            CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new world_test::FakeFigureManager; });
        CWorldServer server;
        server.Create();
        server.SetSpecificManager(new CServerSpecificManager);
        server.GetSpecificManager()->Attach(&server);
        CMapObject *tree = nullptr, *unit = nullptr;
        MakeZoneObjects(server, tree, unit);
        CMemoryStream objects;
        for (CMapObject* object : {tree, unit}) CWorldServer::WriteObjectCreation(objects, *object);
        add("objects", fuzz::BytesOf(objects));
        unit->Position() = CVector(10.0f, 6.5f, 0.0f);
        unit->MarkChanged(CMapObject::kPlacementAspect);
        unit->FlushStateDelta();
        CMemoryStream change;
        change.WriteUInt8(kUpdateObject);
        change.WriteInt32(kUnitKey);
        WriteCompactBlock(change, unit->GetStateSet().GetOutputB());
        change.WriteUInt8(kRemoveObject);
        change.WriteInt32(kTreeKey);
        add("object-change", fuzz::BytesOf(change));
        FuzzBytes claims = fuzz::BytesOf(objects);
        seeds.AddWithLargeClaims("objects-claims", fuzz::Selected(kAsPackets, claims), {2, 6, 10});
        for (CMapObject* object : {tree, unit}) object->Release();
        server.Done();
        CWorld::SetFigureManagerMaker(previous);
    }
    // Effects made, changed and removed.
    {
        CEffectManager manager;
        manager.Create();
        auto* sound = dynamic_cast<CEffectSound*>(manager.RegisterInstant(CEffectSound::kClassId, 30));
        sound->AddRef();
        sound->Set("bell.wav", 2.0f, 30.0f, true);
        add("effects", Sent([&](CPlayerServer& s) {
                CObjectArray one;
                one.Add(sound);
                s.SendEffects(one, 1);
                sound->SetPosition(CVector(4.0f, 4.0f, 0.0f));
                s.SendEffectChanges(one, 2);
                s.SendEffectRemovals({30});
            }));
        sound->Release();
        manager.Destroy();
    }
    // A message that is not a squeezed run of packets.
    seeds.Add("raw-message", fuzz::Selected(kAsMessage, FuzzBytes{0x40, 1, 2, 3, 4, 5}));
    seeds.Add("no-handler", fuzz::Selected(kAsPackets, FuzzBytes{0xEE, 0}));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size < 1) return;
    UseEmptyArchives();
    CWorld::FigureManagerMaker previous =
        CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new world_test::FakeFigureManager; });
    RegisterWorldClientParts();
    RegisterUnitClientPart();
    {
        CWorldServer server;
        server.Create();
        server.SetSpecificManager(new CServerSpecificManager);
        server.GetSpecificManager()->Attach(&server);
        CWorldServer::SetGameZoneFlag(false);
        server.SetGameMode(CWorldServer::kGameZone);
        server.SetZoneRunning(true);
        server.SetAcceptMode(CWorldServer::kAcceptLocal);
        CMapObject *tree = nullptr, *unit = nullptr;
        MakeZoneObjects(server, tree, unit);
        server.AddObject(tree);
        server.AddObject(unit);

        CWorldClient client;
        client.Create();
        bool broken = false;
        client.SetLinkErrorHandler([&broken](const std::string&) { broken = true; });
        client.ConnectLocal(*server.GetLocalConnections());
        for (int i = 0; i < 6; ++i) {
            server.Segment();
            for (int s = 0; s < kMostSegments && (client.HasIncoming() || i == 0) && !broken; ++s) client.Segment();
        }
        CPlayer* player = server.FindPlayer(0);
        auto* link = player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr;
        if (link && !broken) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(size - 1, 1 << 20));
            if (data[0] == kAsMessage) {
                CMemoryStream message;
                message.Write(data + 1, n);
                if (player->GetChannel()) player->GetChannel()->Send(message);
            } else {
                link->Outgoing().Write(data + 1, n);
                link->Flush();
            }
            try {
                for (int s = 0; s < kMostSegments && client.HasIncoming(); ++s)
                    if (client.Segment() == 0) break;
            } catch (const fuzz::FatalEnd&) {
                // The intake may end the link, never the program.
                std::abort();
            }
        }
        for (CMapObject* object : {tree, unit}) object->Release();
        client.Destroy();
        server.Done();
    }
    CWorld::SetFigureManagerMaker(previous);
}
