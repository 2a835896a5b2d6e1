#pragma once
// A world server with a real player manager and local connections, a client
// end of the player link that logs in through the world's queue pair, and a
// recording stand-in for the world client behind the client end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/message_channel.h"
#include "net/player_link.h"
#include "party/player.h"
#include "server/world_server.h"
#include "support/link_pair.h"
#include "world/server_specific_manager.h"
#include "world/world_fakes.h"
#include "recording_client_world.h"

namespace server_testing {

// The world server and one client connected through the local queue pair.
class ServerFixture {
public:
    // The figures come from the fake figure manager unless a maker is given
    // (the world's own reads the resources folder's figure archives).
    explicit ServerFixture(const std::vector<reswriter::ArchiveEntry>& resources = {},
                           CWorld::FigureManagerMaker figures = nullptr) {
        world_test::UseResources(resources);
        m_previousFigures = CWorld::SetFigureManagerMaker(
            figures ? figures : +[]() -> CBaseManager* { return new world_test::FakeFigureManager; });
        server.Create();
        server.SetSpecificManager(new CServerSpecificManager);
        server.GetSpecificManager()->Attach(&server);
        server.SetConsole([this](const std::string& text) { console += text; });
        CWorldServer::SetGameZoneFlag(false);
    }
    ~ServerFixture() {
        if (clientOwner.channel) clientOwner.channel->Close();
        server.Done();
        CWorld::SetFigureManagerMaker(m_previousFigures);
    }

    // A client channel waits at the server's local connection point.
    void Connect() {
        clientOwner.channel.Attach(CQueueChannel::CreatePair(*server.GetLocalConnections()));
        client.Create();
        client.SetWorld(&clientWorld);
    }
    // One server tick, then the client's tick: it sends what is due and
    // applies everything the server sent.
    void Tick() {
        server.Segment();
        while (clientOwner.channel && clientOwner.channel->HasMessage()) ASSERT_EQ(client.Receive(), 1) << client.GetLastError();
        client.Segment();
    }
    // A zone running in the game mode; the client is admitted and logged in.
    void StartZone(int32_t gameMode = CWorldServer::kGameZone) {
        server.SetGameMode(gameMode);
        server.SetZoneRunning(true);
        server.SetAcceptMode(CWorldServer::kAcceptLocal);
        Connect();
        client.Segment();  // the login goes out
        Tick();            // admitted; the login is answered
    }
    CPlayer* Player() { return server.FindPlayer(0); }
    CPlayerServer* Link() {
        CPlayer* p = Player();
        return p ? dynamic_cast<CPlayerServer*>(p->GetLinkEnd()) : nullptr;
    }
    // A registered map object of the server with one reference for the test.
    template <class T = world_test::TestMapObject, class... Args>
    T* Make(int32_t typeCode, const CVector& at, Args&&... args) {
        auto* object = new T(std::forward<Args>(args)...);
        server.GetMapObjectManager()->RegisterInstant(object);
        object->SetTypeCode(typeCode);
        object->Create();
        object->AddRef();
        object->Position() = at;
        return object;
    }

    CWorldServer server;
    testing_support::LinkOwner clientOwner;
    CPlayerClient client{&clientOwner};
    RecordingClientWorld clientWorld;
    std::string console;

private:
    CWorld::FigureManagerMaker m_previousFigures = nullptr;
};

} // namespace server_testing
