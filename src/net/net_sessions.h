#pragma once
// The network tick: the network layers never block, so something must turn
// their clocks. TickNetSessions measures the time since its last call and
// ticks the server session and the client session with it. The game calls it
// wherever a long stretch of work could starve the sockets.
#include <cstdint>
#include <functional>

#include "net/peer_link.h"

class CNetSessions {
public:
    // Longer gaps (the first call, a stall) count as one second.
    static constexpr uint32_t kMaxElapsedMs = 5000;
    static constexpr uint32_t kStallMs = 1000;

    ~CNetSessions() { Clear(); }

    // Ticks each live session with the elapsed time in seconds of 1024 ms,
    // then runs the after-tick hook.
    void Tick();
    // Drops both sessions.
    void Clear();

    // The sessions (their links); empty while none runs. Whoever sets one
    // holds a reference through these.
    CRefPtr<CServerLink> server;
    CRefPtr<CClientLink> client;
    // Runs after every tick (the game flow refreshes its multiplayer state).
    std::function<void()> afterTick;
    // The clock reading of the last tick, in milliseconds.
    uint32_t lastTickMs = 0;
};

// The process-wide sessions.
CNetSessions& NetSessions();
void TickNetSessions();
