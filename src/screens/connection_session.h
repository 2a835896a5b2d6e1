#pragma once
// What the multiplayer screens ask of the network sessions and the game flow:
// a fresh client session, its state and refusal reason, the servers it knows,
// its address book and identity, the master list it is handed, and hosting,
// joining and dropping the sessions. Every operation has a neutral answer (no
// session), so the screens run in tests with a fake behind them; the program
// installs its own form over the game flow's sessions.
#include <cstdint>
#include <string>
#include <vector>

#include "net/net_address.h"
#include "net/peer_link.h"

// One server as the connection screen lists it.
struct SServerEntry {
    enum Origin : int32_t { kLocalNetwork = 0, kAddressBook = 1, kMasterList = 2 };
    std::string name;
    std::string description;
    int32_t players = 0;
    int32_t maxPlayers = 0;
    int32_t ping = 0;  // milliseconds
    CNetAddress address;
    int32_t island = 0;  // 0..3; 4 only for the new-game entry
    bool protocolMismatch = false;
    int32_t origin = kLocalNetwork;
    bool password = false;
};

// A game this machine hosts. The password lives here and in the server
// session only: it is never logged nor written to the address book.
struct SHostedGame {
    std::string name;
    int32_t maxPlayers = 6;
    int32_t island = 0;
    std::string password;
    bool localOnly = true;  // not announced to the master server
    int32_t identity = 0;
};

class IConnectionSession {
public:
    // Client session states.
    enum : int32_t { kIdle = 0, kConnecting = 1, kActive = 2 };

    virtual ~IConnectionSession() = default;

    // ---- the game flow ----
    // Drops every session and makes a fresh client session.
    virtual void StartNetworkClient() {}
    // Drops every session.
    virtual void CloseSessions() {}
    // Starts a server in this process and connects the local client to it.
    // False when no server could be started (its port is taken); the client
    // then connects nowhere.
    virtual bool HostGame(const SHostedGame& game) {
        (void)game;
        return true;
    }
    // Connects to a server; the island is the one the game is played on.
    virtual void JoinServer(const CNetAddress& address, const std::string& password, int32_t island) {
        (void)address;
        (void)password;
        (void)island;
    }

    // The name of the hero the player brings into multiplayer.
    virtual std::string GetHeroName() { return {}; }

    // ---- the client session ----
    virtual int32_t GetState() { return kIdle; }
    virtual int32_t GetRejectReason() { return 0; }
    // The index-th known server; false past the last.
    virtual bool GetServerInfo(size_t index, SServerEntry& out) {
        (void)index;
        (void)out;
        return false;
    }
    // The selected server is queried at every refresh (all zero: none).
    virtual void SetSelectedServer(const CNetAddress& address) { (void)address; }
    // Sends the state queries: the local network, one address-book server in
    // turn, the selected server.
    virtual void RefreshServers() {}
    virtual void AddServerAddress(const CNetAddress& address) { (void)address; }
    virtual void ForgetServer(const CNetAddress& address) { (void)address; }
    virtual CAddressBook GetAddressBook() { return {}; }
    virtual void SetAddressBook(const CAddressBook& book) { (void)book; }
    // The client's 32-bit identity (the address book's); 0 without a session.
    virtual int32_t GetIdentity() { return 0; }
    // A master server's reply: new servers are added with origin 2.
    virtual void AddListedServers(const std::vector<uint8_t>& reply) { (void)reply; }
};

// The neutral session, shared.
IConnectionSession& NoConnectionSession();
