#pragma once
// The program's answer to the connection screen: the game flow's multiplayer
// sessions (the client session's state, servers, address book and identity)
// and hosting or joining through the session driver, which then takes the
// player from the session's map zone into the game.
#include "screens/connection_session.h"

class CGameFlowService;

class CConnectionService final : public IConnectionSession {
public:
    explicit CConnectionService(CGameFlowService& flow) : m_flow(flow) {}

    void StartNetworkClient() override;
    void CloseSessions() override;
    bool HostGame(const SHostedGame& game) override;
    void JoinServer(const CNetAddress& address, const std::string& password, int32_t island) override;
    std::string GetHeroName() override;
    int32_t GetState() override;
    int32_t GetRejectReason() override;
    bool GetServerInfo(size_t index, SServerEntry& out) override;
    void SetSelectedServer(const CNetAddress& address) override { m_selected = address; }
    void RefreshServers() override;
    void AddServerAddress(const CNetAddress& address) override;
    void ForgetServer(const CNetAddress& address) override;
    CAddressBook GetAddressBook() override;
    void SetAddressBook(const CAddressBook& book) override;
    int32_t GetIdentity() override;
    void AddListedServers(const std::vector<uint8_t>& reply) override;

private:
    CGameFlowService& m_flow;
    CNetAddress m_selected;
};
