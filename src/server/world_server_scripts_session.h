#pragma once
// The running multiplayer session as the world server's scripts see it: while
// this machine hosts a live server session and plays in a client session, the
// GS commands work on the server session's shared game variables, the host's
// unit leads and the session completes its quest.
#include <cstdint>
#include <string>

#include "server/world_server_objects.h"
#include "server/world_server_scripts.h"

class CMultiplayerSetup;

class CServerScriptSession : public IScriptSession {
public:
    explicit CServerScriptSession(CMultiplayerSetup& setup) : m_setup(setup) {}

    bool IsActive() override;
    float GetGameVar(const std::string& name) override;
    void SetGameVar(const std::string& name, float value) override;
    void RaiseGameVar(const std::string& name, float value) override;
    void RemoveGameVar(const std::string& name) override;
    int32_t GetHostUnitKey() override;
    bool CompleteSessionQuest(const std::string& quest) override;

private:
    CMultiplayerSetup& m_setup;
};

// The running multiplayer session as the world server's loot chests and
// briefings see it: a unit key's side is the id of the session player whose
// unit has that key, and a briefing completed on this machine hands its quest
// to the session as the host's quest action (the server obeys it only from
// the host).
class CSessionSides : public ISessionSides {
public:
    explicit CSessionSides(CMultiplayerSetup& setup) : m_setup(setup) {}

    int32_t SideOfUnitKey(int32_t unitKey) override;
    void TakeQuest(int32_t playerNumber, const std::string& quest) override;
    bool IsMultiplayerGame() override;

private:
    CMultiplayerSetup& m_setup;
};
