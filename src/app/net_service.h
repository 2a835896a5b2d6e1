#pragma once
// The shell's view of the network sessions: the main loop's network tick.
#include "app/shell_services.h"

class CNetService : public INetService {
public:
    // Sessions still running at exit are let go here, while the network
    // layer is still whole; then the exit waits for lingering socket closes.
    ~CNetService() override;
    void TickNetSessions() override;
};
