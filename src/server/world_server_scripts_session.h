#pragma once
// The running multiplayer session as the world server's scripts see it: while
// this machine hosts a live server session and plays in a client session, the
// GS commands work on the server session's shared game variables, the host's
// unit leads and the session completes its quest.
#include <string>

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
