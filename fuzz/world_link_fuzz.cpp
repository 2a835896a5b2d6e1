// Packets arriving at both ends of a logged-in player link whose ends are
// wired to the world server and a recording world client, so that every
// command and update handler is reached with the zone running.
#include <cstring>

#include "fuzz_support.h"
#include "net/message_channel.h"
#include "party/player.h"
#include "server/recording_client_world.h"
#include "server/world_server.h"
#include "support/link_pair.h"
#include "world/server_specific_manager.h"
#include "world/world_fakes.h"

using namespace link_packets;

namespace {

// Puts the id byte in front of the payload as it stands, with no length or check added. Numbers in
// the payloads are spelled out low byte first: {3, 0, 0, 0} is 3, and four 0xff bytes are -1 as a
// signed 32-bit value.
void AddPacket(FuzzSeeds& seeds, const char* name, uint8_t id, std::initializer_list<uint8_t> payload) {
    std::vector<uint8_t> bytes{id};
    bytes.insert(bytes.end(), payload);
    seeds.Add(name, bytes);
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CMemoryStream move;
    // This packet is written through a stream because it ends in floats: one id byte, four 32-bit
    // integers and the floats 0, 2 and 4, which makes 1 + 16 + 12 = 29 bytes.
    move.WriteUInt8(kMove);
    move.WriteInt32(2);
    move.WriteInt32(1);
    move.WriteInt32(2);
    move.WriteInt32(0);
    for (int i = 0; i < 3; ++i) move.WriteFloat(2.0f * i);
    seeds.Add("move", fuzz::BytesOf(move));
    AddPacket(seeds, "leave", kLeaveZone, {3, 0, 0, 0});
    AddPacket(seeds, "return", kReturnToZone, {});
    AddPacket(seeds, "ready", kReady, {});
    AddPacket(seeds, "pause", kPause, {1});
    AddPacket(seeds, "exit", kZoneExit, {0, 0, 0, 0});
    // The text is closed by a zero byte, and the four bytes after it spell the integer 1.
    AddPacket(seeds, "zone", kZoneByName, {'g', 'z', 0, 1, 0, 0, 0});
    AddPacket(seeds, "mark", kObjectMark, {1, 5, 0, 0, 0});
    AddPacket(seeds, "visibility", kVisibility, {0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    AddPacket(seeds, "weather", kWeather, {1, 20, 0});
    AddPacket(seeds, "mode", kMoveMode, {1, 0, 0, 0, 2});
    // The server's packets of handed objects, items, camera, effects and party.
    AddPacket(seeds, "definitions", kDefinitions, {4, 0, 0});
    AddPacket(seeds, "received", kObjectsReceived, {1, 0, 0, 0, 1, 5, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});
    AddPacket(seeds, "taken", kObjectTaken, {5, 0, 0, 0});
    AddPacket(seeds, "all-taken", kAllObjectsTaken, {});
    AddPacket(seeds, "item-values", kItemValues, {5, 0, 0, 0, 9, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});
    AddPacket(seeds, "item-value", kItemValue, {5, 0, 0, 0, 9, 0, 0, 0});
    // Floats are given as their raw bytes, low byte first: 0, 0, 0x80, 0x3f is 1.0 and 0, 0, 0,
    // 0x40 is 2.0.
    AddPacket(seeds, "camera", kCamera, {0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    AddPacket(seeds, "weapon", kWeaponRemoved, {1, 0, 0, 0, 2, 0, 0, 0});
    AddPacket(seeds, "hero-lost", kHeroLost, {});
    AddPacket(seeds, "ping", kUnitDied, {1, 0, 0, 0});
    // This packet and the two after it begin with the same key, 7, so that inputs joined from them
    // can create, update and remove one effect.
    AddPacket(seeds, "effect", kCreateEffect, {7, 0, 0, 0, 101, 0, 0, 0, 2, 9});
    AddPacket(seeds, "effect-update", kUpdateEffect, {7, 0, 0, 0, 0});
    AddPacket(seeds, "effect-gone", kRemoveEffect, {7, 0, 0, 0});
    // The leading 4 matches the number of bytes that follow it.
    AddPacket(seeds, "party", kParty, {4, 0, 0, 0, 1, 2, 3, 4});
    AddPacket(seeds, "party-update", kPartyUpdate, {0, 0, 0, 0});
    AddPacket(seeds, "quest", kPartyVariable, {'q', '.', 'a', 0, 0, 0, 0x80, 0x3f});
    AddPacket(seeds, "quest-gone", kPartyVariableGone, {'q', '.', 'a', 0});
    AddPacket(seeds, "action", kAction, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    world_test::UseResources({});
    // The maker is a setting of the CWorld class, not of one world, so the old one is kept and put
    // back at the end; otherwise the fake would stay in place for whatever runs next in the
    // process.
    CWorld::FigureManagerMaker previous =
        CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new world_test::FakeFigureManager; });
    {
        // The inner block makes the server, client and channel go away before the figure manager
        // maker is restored, so their whole life is spent under the fake one.
        CWorldServer server;
        server.Create();
        server.SetSpecificManager(new CServerSpecificManager);
        server.GetSpecificManager()->Attach(&server);
        server.SetGameMode(CWorldServer::kGameZone);
        server.SetZoneRunning(true);
        server.SetAcceptMode(CWorldServer::kAcceptLocal);
        testing_support::LinkOwner owner;
        server_testing::RecordingClientWorld world;
        CPlayerClient client(&owner);
        // One end of the new pair goes to the server's local connections and the other to the
        // owner's channel, which the client uses. This has to happen before the first Segment
        // calls, which need a connection to work on.
        owner.channel.Attach(CQueueChannel::CreatePair(*server.GetLocalConnections()));
        client.Create();
        client.SetWorld(&world);
        // One round of client, server and client again lets the two ends greet each other before
        // any input bytes are sent, so the input meets a player who has already joined.
        client.Segment();
        server.Segment();
        client.Receive();
        const int32_t n = static_cast<int32_t>(std::min<size_t>(size, 1 << 20));
        // The input is written raw into the client's outgoing stream, so its first byte stands
        // where a packet id is expected, just as in the seeds.
        client.Outgoing().Write(data, n);
        client.Flush();
        server.Segment();
        // The loop ends when the queue is empty or when Receive reports failure, so a message the
        // client refuses cannot keep it going.
        while (owner.channel->HasMessage() && client.Receive()) {
        }
        // The first pass may have left no player 0, or one whose link end is of another class.
        // Both cases give a null link, and the second pass is skipped.
        CPlayer* player = server.FindPlayer(0);
        if (auto* link = player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr) {
            // The same bytes now travel the other way, so one input exercises the server's
            // handlers first and the client's handlers second, with the state left by the first
            // pass.
            link->Outgoing().Write(data, n);
            link->Flush();
            while (owner.channel->HasMessage() && client.Receive()) {
            }
        }
        // The channel is closed while both ends still exist, and the server is shut down after
        // that.
        owner.channel->Close();
        server.Done();
    }
    // Reached only after the block above has destroyed the server, so no world of this run is left
    // when the old maker returns.
    CWorld::SetFigureManagerMaker(previous);
}
