#pragma once
// The shell's world server service over the one world server: made at
// start-up, stepped once per server tick, taken down at shut-down. Its lines
// go to the debug console.
#include "app/shell_services.h"
#include "server/world_server.h"

class CWorldServerService : public IWorldServerService {
public:
    bool Create() override;
    void Destroy() override;
    bool Process() override;
    // Loads the zone named on the command line; false when its object file
    // is missing.
    bool NewZone(const std::string& map, const std::string& objects) override;
    // Run mode 1 (a single-player zone) accepts the local player.
    void SetRunMode(int mode) override;
    void SetGameMode(int32_t mode) override;
    std::string GetZoneName() override { return m_created ? m_server.GetZoneName() : std::string(); }
    bool SetPrecipitation(int32_t kind) override;
    // The command line's script file, compiled into the server's run-time
    // holder; a console world script, compiled there and run at once.
    std::optional<std::pair<std::string, int>> LoadScript(const std::string& path) override;
    std::optional<std::string> RunWorldScript(const std::string& text) override;
    bool PlayerExists(int32_t player) override;
    void ResendPartyOfPlayer(int32_t player) override;
    std::optional<std::vector<std::pair<std::string, double>>> GetPlayerVariables(int32_t player) override;
    bool SetPlayerVariable(int32_t player, const std::string& name, double value) override;

    // The world server, made at the first call.
    CWorldServer& Server();

private:
    CWorldServer m_server;
    bool m_created = false;
};
