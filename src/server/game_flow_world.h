/*
 * Adapts a CWorldServer to the IGameFlowWorld interface, so that the game flow can drive the world
 * without knowing the server's class. The adapter's one field is a reference to the server, so two
 * adapters on the same server act on the same world.
 */
#pragma once
// The world server as the game flow sees it.
#include "server/game_flow.h"

// A forward declaration is enough because the class stores just a reference; files that include
// this header do not pull in the whole world server.
class CWorldServer;

class CWorldServerFlow : public IGameFlowWorld {
public:
    explicit CWorldServerFlow(CWorldServer& server) : m_server(server) {}

    void EndZone() override;
    int32_t NewZone(const std::string& map, const std::string& objects, const std::string* name) override;
    int32_t LoadSave(CMemoryStream& save, const std::string* mapOverride) override;
    void WriteSave(CStream& stream) override;
    void HealUnitsForSave() override;
    int32_t GetGameMode() const override;
    void SetGameMode(int32_t mode) override;
    int32_t GetAcceptMode() const override;
    void SetAcceptMode(int32_t mode) override;
    void SetTimeSpeed(float scale) override;
    void SetWorldTime(float hour) override;
    void SetWeather(int32_t kind) override;
    void SetCaveFlag(int32_t value) override;
    void SetZoneExits(const std::vector<SZoneExitRecord>& exits) override;
    void ActivateUnitsNear(const CVector& point, float radius) override;
    void Step(bool runZoneScript) override;
    void Segment() override;
    std::string GetZoneName() const override;
    void LoadZoneScript(const std::string& objectFile) override;
    // The zone script holder is not part of the world server yet.
    void RestartZoneScript() override;
    bool GetPlayerParty(int32_t number, CParty& party) override;
    void LoadMap(const std::string& objectFile) override;
    // Multiplayer (game_flow_session.cpp).
    bool TakeDeployedParty(int32_t number, CParty& party) override;
    int32_t GetPlayerCount() const override;
    bool FindPartyOfUnit(int32_t unitKey, CParty& party) override;

private:
    // Not owned: the server has to outlive this object. A reference cannot be pointed elsewhere,
    // so another server needs another adapter.
    CWorldServer& m_server;
};
