#pragma once
// Peer links: one end of a multiplayer session on a datagram socket. The link
// owns the socket, one peer state per remote address and the clock that drives
// them, and dispatches each arriving datagram by its first byte. The server
// link answers game-info queries and accepts logins; the client link logs in
// to one server with retries, follows the answers, notices the loss of the
// server and keeps the server browser (server list, address book, queries).
//
// Every datagram is checked before it is trusted: a datagram that is cut
// short or fails a check is dropped, never fatal.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/message_kinds.h"
#include "net/net_address.h"
#include "net/peer_state.h"
#include "net/udp_socket.h"

class CTagArchive;

class CPeerLink : public CBaseObject {
public:
    static constexpr int32_t kProtocolId = static_cast<int32_t>(0xDEC0AD07u);
    static constexpr uint16_t kGamePort = 8888;
    enum DatagramKind : uint8_t {
        kUpdate = 0,
        kDisconnect = 1,
        kGetInfo = 3,
        kLogin = 4,
        kInfo = 5,
        kAccepted = 6,
        kRejected = 7,
        kMaster = 255,
    };

    using PeerList = std::list<CRefPtr<CPeerState>>;
    using PeerPosition = PeerList::iterator;
    // The records a session replicates to the peer being served, with their
    // priorities 0..10.
    using CollectedList = std::vector<std::pair<CNetMessage*, int>>;

    explicit CPeerLink(platform::Network& network = platform::GetNetwork());
    // Says goodbye to every peer, closes the socket and releases the peers.
    ~CPeerLink() override;

    // Makes the peer for an address (replacing one that is there).
    CPeerState* AddPeer(const CNetAddress& address, int32_t linkId, int32_t rate);
    PeerPosition FindPeer(const CNetAddress& address);
    PeerPosition FindPeer(const CPeerState* peer);
    PeerPosition PeerEnd() { return m_peers.end(); }
    const PeerList& GetPeers() const { return m_peers; }
    bool SendTo(const CNetAddress& address, const uint8_t* data, size_t size);
    void SendDisconnect(const CNetAddress& address, int32_t linkId);
    // 12500 bytes per second on the local network, else 2500.
    int32_t RateFor(const CNetAddress& address) const;

    // Registers the seventeen session record kinds.
    void RegisterMessageKinds();
    CMessageKindRegistry& GetRegistry() { return m_registry; }
    const CMessageKindRegistry& GetRegistry() const { return m_registry; }
    uint8_t GetDeliveryFlag(uint8_t kind) const { return m_deliveryFlags[kind]; }
    // Table 0 on-create, 1 on-update, 2 on-remove; any other adds nothing.
    void AddHandler(int table, uint8_t typeIndex, NetMessageHandler handler);
    void NotifyCreated(CNetMessage& record, uint8_t typeIndex);
    void NotifyUpdated(CNetMessage& record, uint8_t typeIndex);
    void NotifyRemoved(CNetMessage& record, uint8_t typeIndex);

    // Hands one datagram to the operation of its kind (the tick does this for
    // every datagram it receives). Needs the link to be the current link.
    void Dispatch(const CNetAddress& from, const uint8_t* data, size_t size);

    virtual void RemovePeer(PeerPosition position);
    // Datagram handlers, each given the sender and a cursor after the kind byte.
    virtual bool OnUpdate(const CNetAddress& from, CByteCursor& cursor);
    virtual void OnGetInfo(const CNetAddress& from, CByteCursor& cursor);
    virtual void OnLogin(const CNetAddress& from, CByteCursor& cursor);
    virtual void OnDisconnect(const CNetAddress& from, CByteCursor& cursor);
    virtual void OnInfo(const CNetAddress& from, CByteCursor& cursor);
    virtual void OnAccepted(const CNetAddress& from, CByteCursor& cursor);
    virtual void OnRejected(const CNetAddress& from, CByteCursor& cursor);
    virtual void OnMaster(const CNetAddress& from, CByteCursor& cursor);
    // Called before a dead or misbehaving peer is removed, and before a peer
    // that said goodbye is removed.
    virtual void OnPeerTimedOut(CPeerState& peer);
    virtual void OnPeerDisconnected(CPeerState& peer);
    // The sessions list the records they replicate to the current peer.
    virtual void CollectObjects(CollectedList& list);
    // Drains the socket, ticks the peers, drops the dead ones; answers the
    // tick counter.
    virtual int32_t Tick(double dt);

    int32_t GetProtocolId() const { return m_protocolId; }
    void SetProtocolId(int32_t id) { m_protocolId = id; }
    int32_t GetSilenceLimit() const { return m_silenceLimit; }
    int32_t GetResendCap() const { return m_resendCap; }
    int32_t GetQuarantine() const { return m_quarantine; }
    double GetClock() const { return m_clock; }
    int32_t GetTickCounter() const { return m_tickCounter; }
    CUdpSocket& GetSocket() { return m_socket; }

protected:
    // Writes a log line: the text, then the address when one is given.
    static void Log(const std::string& text);
    static void Log(const std::string& text, const CNetAddress& address);

    int32_t m_protocolId = 0;
    int32_t m_silenceLimit = 60;
    int32_t m_resendCap = 5;
    int32_t m_quarantine = 75;
    int32_t m_tickCounter = 1;
    double m_clock = 0.0;
    PeerList m_peers;
    CMessageKindRegistry m_registry;
    std::array<uint8_t, 256> m_deliveryFlags{};
    CMessageHandlerTables m_handlers;
    CUdpSocket m_socket;
};

// Registers a handler for the kind of payload class T (registered before).
template <class T>
void AddMessageHandler(CPeerLink& link, int event, NetMessageHandler handler) {
    CRefPtr<CNetMessage> prototype;
    prototype.AssignLive(new T);
    const int32_t kind = link.GetRegistry().FindKind(*prototype);
    link.AddHandler(event, static_cast<uint8_t>(kind), std::move(handler));
    prototype.ReleaseShared();
}

// The link being ticked; null outside a tick.
CPeerLink* GetCurrentLink();

class CCurrentLinkScope {
public:
    explicit CCurrentLinkScope(CPeerLink* link);
    ~CCurrentLinkScope();
    CCurrentLinkScope(const CCurrentLinkScope&) = delete;
    CCurrentLinkScope& operator=(const CCurrentLinkScope&) = delete;

private:
    CPeerLink* m_previous;
};

class CServerLink : public CPeerLink {
public:
    struct PendingAccept {
        CNetAddress address;
        int32_t linkId = 0;
        int32_t rate = 0;
        float age = 0.0f;
    };
    // A pending accept lives this long without the client's first update.
    static constexpr float kAcceptPeriod = 60.0f;
    // Logins beyond this many pending accepts go unanswered.
    static constexpr size_t kMaxPendingAccepts = 32;
    // The longest information answer: no query is answered with more.
    static constexpr size_t kMaxInfoAnswer = 1024;
    // Information answers per source host: a burst, then one per interval.
    static constexpr float kInfoBurst = 4.0f;
    static constexpr float kInfoPerSecond = 4.0f;
    static constexpr size_t kMaxInfoSources = 256;

    // Port 0 takes any free port (for tests that run beside other programs).
    // When the port cannot be bound (another program holds it) the link
    // hears nothing: IsBound answers false and the host must not go on.
    explicit CServerLink(platform::Network& network = platform::GetNetwork(), int port = kGamePort);

    bool IsBound() const { return m_socket.IsOpen(); }

    // The game information to answer queries with; the server session makes
    // it. False (nothing is answered) in the bare link.
    virtual bool MakeGameInfo(CRefPtr<CLinkInfoMessage>& info);
    // Decides a login from its payload; the reason byte goes back with a
    // refusal. The bare link accepts everyone.
    virtual bool CanAccept(const CNetAddress& from, CByteCursor& payload, uint8_t& reason);
    // Whether the peer's player has reached the point where its player link
    // opens (the session driver then gives it a pipe). The server session
    // knows; the bare link has no players.
    virtual bool IsPeerConnectingToWorld(const CPeerState& peer) const {
        (void)peer;
        return false;
    }

    bool OnUpdate(const CNetAddress& from, CByteCursor& cursor) override;
    void OnGetInfo(const CNetAddress& from, CByteCursor& cursor) override;
    void OnLogin(const CNetAddress& from, CByteCursor& cursor) override;
    int32_t Tick(double dt) override;

    void SendInfo(const CNetAddress& to, const uint8_t echo[4]);
    void SendAccepted(const CNetAddress& to, int32_t linkId);
    void SendRejected(const CNetAddress& to, int32_t linkId, uint8_t reason);
    std::list<PendingAccept>::iterator FindPending(const CNetAddress& address);
    const std::list<PendingAccept>& GetPendingAccepts() const { return m_pending; }

private:
    struct InfoBudget {
        float tokens = kInfoBurst;
        double lastClock = 0.0;
    };
    bool TakeInfoBudget(const CNetAddress& from);

    std::list<PendingAccept> m_pending;
    std::map<std::array<uint8_t, 4>, InfoBudget> m_infoBudgets;
};

// Server addresses the player keeps, each with the game information last
// heard from it.
class CAddressBook {
public:
    struct Record {
        CNetAddress address;
        std::vector<uint8_t> info;
    };
    // The longest cached game information a stored book may hold per record.
    static constexpr uint32_t kMaxInfoBytes = 4096;

    // Reads or writes the book with the same calls (the archive's direction).
    void Exchange(CTagArchive& archive);
    // The position of the record with the address, or -1.
    int Find(const CNetAddress& address) const;

    std::vector<Record> records;
    int32_t tag = 0;
};

class CClientLink : public CPeerLink {
public:
    enum State : int32_t { kIdle = 0, kConnecting = 1, kActive = 2 };
    // Servers heard of beyond this many are not listed.
    static constexpr size_t kMaxServers = 1024;
    using ServerList = std::list<CRefPtr<CLinkInfoMessage>>;

    explicit CClientLink(platform::Network& network = platform::GetNetwork());

    // The client session starts its game here; nothing in the bare link.
    virtual void OnConnected();
    // A new, empty game information record for the server list.
    virtual CLinkInfoMessage* NewGameInfo();

    void Connect(const CNetAddress& server, const std::vector<uint8_t>& loginPayload);
    void SendLogin(const CNetAddress& to, const std::vector<uint8_t>& loginPayload);
    void SendGetInfo(const CNetAddress& to);
    void QueryServers();
    void SetMasterAddress(const CNetAddress& address) { m_masterAddress = address; }
    void SetAddressBook(const std::vector<CAddressBook::Record>& records, int32_t tag);
    void AddAddress(const CNetAddress& address);
    void RemoveAddress(const CNetAddress& address);
    void AddMasterEntry(CLinkInfoMessage* info);
    // Takes over what another link's browser knows: its address book, its
    // master server and copies of the servers it lists.
    void TakeServersOf(const CClientLink& other);
    // The index-th server list entry, or null.
    CLinkInfoMessage* GetServer(size_t index) const;
    ServerList::iterator FindServer(const CNetAddress& address);
    bool IsStalled() const;

    void RemovePeer(PeerPosition position) override;
    bool OnUpdate(const CNetAddress& from, CByteCursor& cursor) override;
    void OnInfo(const CNetAddress& from, CByteCursor& cursor) override;
    void OnAccepted(const CNetAddress& from, CByteCursor& cursor) override;
    void OnRejected(const CNetAddress& from, CByteCursor& cursor) override;
    int32_t Tick(double dt) override;

    State GetState() const { return m_state; }
    int32_t GetLinkId() const { return m_linkId; }
    int32_t GetRejectReason() const { return m_rejectReason; }
    const CNetAddress& GetServerAddress() const { return m_serverAddress; }
    const ServerList& GetServerList() const { return m_serverList; }
    const CAddressBook& GetAddressBook() const { return m_addressBook; }
    const std::list<CNetAddress>& GetQueryQueue() const { return m_queryQueue; }

private:
    CNetAddress m_serverAddress;
    std::vector<uint8_t> m_loginPayload;
    int32_t m_linkId = 0;
    State m_state = kIdle;
    int32_t m_rejectReason = 0;
    float m_retryCountdown = 0.0f;
    float m_retryInterval = 0.0f;
    ServerList m_serverList;
    CAddressBook m_addressBook;
    std::list<CNetAddress> m_queryQueue;
    CNetAddress m_masterAddress;
    int32_t m_roundRobin = 0;
};
