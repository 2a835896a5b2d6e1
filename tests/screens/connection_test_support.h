#pragma once
// A client session for the connection screen's tests: its state, refusal and
// servers are the test's, and it records what the screen asked of it.
#include <string>
#include <vector>

#include "screens/connection_session.h"

namespace screens_test {

// A client session the test steers: its state, refusal and servers, and what
// the screen asked of it.
struct FakeSession : IConnectionSession {
    int32_t state = kIdle;
    int32_t reason = 0;
    std::vector<SServerEntry> servers;
    CAddressBook book;
    std::vector<std::string> calls;
    SHostedGame hosted;
    std::string joinPassword;
    bool hostFails = false;  // the game port is taken

    void StartNetworkClient() override { calls.push_back("StartNetworkClient"); }
    void CloseSessions() override { calls.push_back("CloseSessions"); }
    bool HostGame(const SHostedGame& game) override {
        calls.push_back("HostGame");
        hosted = game;
        return !hostFails;
    }
    void JoinServer(const CNetAddress& address, const std::string& password, int32_t island) override {
        calls.push_back("JoinServer " + address.Format() + " " + std::to_string(island));
        joinPassword = password;
    }
    std::string GetHeroName() override { return " Brannoch the| Bold"; }
    int32_t GetState() override { return state; }
    int32_t GetRejectReason() override { return reason; }
    bool GetServerInfo(size_t index, SServerEntry& out) override {
        if (index >= servers.size()) return false;
        out = servers[index];
        return true;
    }
    void AddServerAddress(const CNetAddress& address) override { book.records.push_back({address, {}}); }
    void ForgetServer(const CNetAddress& address) override { calls.push_back("ForgetServer " + address.Format()); }
    CAddressBook GetAddressBook() override { return book; }
    void SetAddressBook(const CAddressBook& read) override { book = read; }
    int32_t GetIdentity() override { return book.tag; }
    bool Called(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

inline SServerEntry Server(const std::string& name, uint8_t last, int32_t players, int32_t island, int32_t ping,
                    int32_t origin = SServerEntry::kLocalNetwork) {
    SServerEntry entry;
    entry.name = name;
    entry.address = CNetAddress({10, 0, 0, last}, 8888);
    entry.players = players;
    entry.maxPlayers = 6;
    entry.island = island;
    entry.ping = ping;
    entry.origin = origin;
    return entry;
}

} // namespace screens_test
