#pragma once
// The program's side of the multiplayer sessions that the game flow does not
// answer itself: the network log, the settings, and the world server's
// network end, which admits the players whose session peers come to join the
// host's world over their session pipes.
#include "net/relay_message_sink.h"
#include "server/multiplayer_setup.h"

class CSessionGameServices : public IMultiplayerHost {
public:
    void EnableNetworkLog() override;
    std::string GetMasterServerName() override;
};

// The world server's network end: each world step it polls the running
// server session's peers for new pipes.
class CSessionNetworkEnd : public CRelayMessageSink {
public:
    void Tick() override;
};

// The joining machine's end of the host's world: one pipe on the client
// session's peer (the host) that the local player's link rides on.
class CSessionClientEnd {
public:
    // A new pipe to the host of the accepted client session (earlier pipes
    // are dropped); null without one.
    CMessageChannel* Open(CMultiplayerSetup* setup);

private:
    CRelayMessageSink m_sink;
};
