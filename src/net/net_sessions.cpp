#include "net/net_sessions.h"

#include "platform/clock.h"

void CNetSessions::Tick() {
    const uint32_t now = platform::TimeGetTime();
    uint32_t elapsed = now - lastTickMs;
    if (elapsed > kMaxElapsedMs) elapsed = kStallMs;
    lastTickMs = now;
    const double dt = elapsed / 1024.0;
    // A session whose destruction has begun is not ticked; one that is let
    // go during its own tick lives until the tick is over.
    if (const CRefPtr<CServerLink> keep = server; keep && keep->IsLive()) keep->Tick(dt);
    if (const CRefPtr<CClientLink> keep = client; keep && keep->IsLive()) keep->Tick(dt);
    if (afterTick) afterTick();
}

void CNetSessions::Clear() {
    server.Release();
    client.Release();
}

CNetSessions& NetSessions() {
    static CNetSessions sessions;
    return sessions;
}

void TickNetSessions() { NetSessions().Tick(); }
