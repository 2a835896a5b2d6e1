#pragma once
// The shell's view of the network sessions: the main loop's network tick and
// what the console's "kick" and "ban" ask of this machine's client session.
#include <functional>
#include <string>

#include "app/shell_services.h"

class CClientSession;

class CNetService : public INetService {
public:
    // Sessions still running at exit are let go here, while the network
    // layer is still whole; then the exit waits for lingering socket closes.
    ~CNetService() override;
    void TickNetSessions() override;

    // Where this machine's client session is found (the game flow's
    // multiplayer set-up); none: single player.
    void SetSessionSource(std::function<CClientSession*()> source) { m_session = std::move(source); }

    bool HasLiveClientSession() override;
    // Only the host's own player may kick and ban.
    bool LocalPlayerMayKick() override;
    // A command for the server (it obeys the host only); nothing without a
    // session.
    void SendTextMessage(int kind, const std::string& text) override;

private:
    CClientSession* Session() const { return m_session ? m_session() : nullptr; }

    std::function<CClientSession*()> m_session;
};
