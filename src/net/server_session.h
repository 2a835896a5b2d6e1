#pragma once
// The hosting end of a multiplayer game: a server link that keeps the shared
// lobby and game as session records (players and their peers, chat, the zone
// to start, the session quest with its flags and variables, handed-out files,
// notices, item exchanges), decides logins (player limit, password, bans),
// obeys the host player's commands, answers game-info queries and reports
// itself to the master server while the game is public.
//
// The session never sends messages of its own: CollectObjects names, for the
// peer being served, the records it is to have, and the replication keeps the
// peer's copies right. Records that clients publish arrive through the
// handlers the constructor registers.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/peer_link.h"
#include "net/session_services.h"

class CServerSession : public CServerLink {
public:
    static constexpr int32_t kDefaultPlayerLimit = 8;
    static constexpr size_t kChatHistory = 50;
    static constexpr float kNoticeLifetime = 60.0f;
    static constexpr float kMasterInterval = 20.0f;
    static constexpr uint16_t kMasterPort = 28004;
    static constexpr size_t kPasswordLength = 20;
    // A text of the game report longer than this is refused by its readers.
    static constexpr size_t kMaxReportText = 256;

    enum Command : int32_t {
        kCommandZone = 0,
        kCommandQuest = 1,
        kCommandKickByName = 2,
        kCommandBanByName = 3,
        kCommandKickById = 4,
        kCommandBanById = 5,
    };
    enum NoticeCode : int32_t {
        kNoticeExperience = 0,
        kNoticeMoney = 1,
        kNoticeGiveItem = 2,
        kNoticeTakeItem = 3,
        kNoticeTakeQuestItems = 4,
    };

    // The game is played on the map of the index (0..3). Without a game the
    // session answers as a game without quests, world or interface. Port 0
    // binds any free port (tests).
    explicit CServerSession(int32_t mapIndex, ISessionGame* game = nullptr,
                            platform::Network& network = platform::GetNetwork(), int port = kGamePort);
    ~CServerSession() override;

    // ---- settings (the game flow sets them right after construction) ----
    void SetServerName(const std::string& name) { m_serverName = name; }
    const std::string& GetServerName() const { return m_serverName; }
    void SetPlayerLimit(int32_t limit) { m_playerLimit = limit; }
    int32_t GetPlayerLimit() const { return m_playerLimit; }
    void SetMasterKey(int32_t key) { m_masterKey = key; }
    int32_t GetMasterKey() const { return m_masterKey; }
    int32_t GetMasterTicket() const { return m_masterTicket; }
    const CNetAddress& GetMasterAddress() const { return m_masterAddress; }
    int32_t GetMapIndex() const { return m_mapIndex; }
    // Keeps at most the first 20 characters, zero padded.
    void SetPassword(const std::string& password);
    bool HasPassword() const { return m_password[0] != 0; }
    void SetPublic(bool on);
    bool IsPublic() const { return m_public; }

    // ---- players and chat ----
    void AddChatLine(const std::string& text, CPlayerInfoMessage* target);
    void PostEvent(int32_t kind, const std::string& name, CPlayerInfoMessage* target);
    void PostEventToGuests(int32_t kind, const std::string& name);
    void Kick(CPeerState* peer);
    void Ban(CPeerState* peer);
    bool IsHostPeer(const CPeerState* peer) const;
    CPeerState* FindPeerByName(const std::string& name) const;
    CPeerState* FindPeerByPlayerId(int32_t id) const;
    int32_t GetHostExtra() const;
    CPlayerInfoMessage* FindPlayerByExtra(int32_t unitKey) const;
    bool IsPeerConnectingToWorld(const CPeerState& peer) const override;
    bool IsBanned(const CNetAddress& address) const;

    // ---- session quests ----
    void OfferQuests();
    // The quest becomes the session's; every player hears who took it.
    void TakeQuest(const std::string& name, const std::string& takenBy = std::string());
    void CancelQuest();
    void CompleteQuest(const std::string& name);
    bool QuestReady(const std::string& name);
    void SendQuestItems(const SSessionBriefing& record, bool withRemoval);

    // ---- game variables ----
    void SetGameVar(const std::string& name, float value);
    void RaiseGameVar(const std::string& name, float value);
    void RemoveGameVar(const std::string& name);
    float GetGameVar(const std::string& name) const;

    // ---- files and notices ----
    // Hands out the bytes under the name; nothing when that name is offered.
    void OfferFile(const std::string& name, const std::vector<uint8_t>& bytes);
    void ClearFiles();
    void SendNotice(CPeerState* peer, int32_t code, float value, const std::string& text);
    // Drops what every peer's byte stream still has to send (the player
    // links of a zone being left).
    void ClearPeerStreams();

    // ---- the zone announcement ----
    void SetZone(const std::string& hostAddress, const std::string& zoneName);
    void ClearZone();
    CZoneMessage* GetZone() const { return m_zone.Get(); }

    // ---- link operations ----
    void OnMaster(const CNetAddress& from, CByteCursor& cursor) override;
    void OnPeerTimedOut(CPeerState& peer) override;
    void OnPeerDisconnected(CPeerState& peer) override;
    void CollectObjects(CollectedList& list) override;
    int32_t Tick(double dt) override;
    bool MakeGameInfo(CRefPtr<CLinkInfoMessage>& info) override;
    bool CanAccept(const CNetAddress& from, CByteCursor& payload, uint8_t& reason) override;

    // The game report record (master report and master list entries).
    std::vector<uint8_t> MakeGameReport() const;

    // ---- what the session holds (tests and the game flow read it) ----
    const std::vector<CRefPtr<CPlayerInfoMessage>>& GetPlayers() const { return m_players; }
    const std::vector<CRefPtr<CChatMessage>>& GetChat() const { return m_chat; }
    const std::vector<CRefPtr<CGameFlagMessage>>& GetFlags() const { return m_flags; }
    const std::vector<CRefPtr<CGameVarMessage>>& GetVariables() const { return m_variables; }
    const std::vector<CRefPtr<CFileInfoMessage>>& GetFiles() const { return m_files; }
    const std::vector<CRefPtr<CPlayerBindingMessage>>& GetBindings() const { return m_bindings; }
    CScenarioMessage* GetQuest() const { return m_quest.Get(); }
    const std::string& GetLastQuest() const { return m_lastQuest; }
    const std::vector<std::pair<float, CRefPtr<CNoticeMessage>>>& GetNotices() const { return m_notices; }
    const std::vector<CRefPtr<CExchangeOfferMessage>>& GetOffers() const { return m_offers; }
    const std::vector<CRefPtr<CExchangeMessage>>& GetExchanges() const { return m_exchanges; }
    const std::vector<std::pair<float, CRefPtr<CExchangeMessage>>>& GetClosedExchanges() const {
        return m_closedExchanges;
    }
    float GetMasterCountdown() const { return m_masterCountdown; }

private:
    ISessionGame& Game() { return *m_game; }
    const ISessionGame& Game() const { return *m_game; }
    void RegisterHandlers();

    // Handlers of the records clients publish.
    void OnConnectCreated(CConnectMessage& join);
    void OnConnectUpdated(CConnectMessage& join);
    void OnConnectRemoved(CConnectMessage& join);
    void OnSay(CSayMessage& say);
    void OnCommand(CCommandMessage& command);
    void OnFileRequestCreated(CFileRequestMessage& request);
    void OnFileRequestRemoved(CFileRequestMessage& request);
    void OnOfferCreated(CExchangeOfferMessage& offer);
    void OnOfferUpdated(CExchangeOfferMessage& offer);
    void OnOfferRemoved(CExchangeOfferMessage& offer);
    void OnExchangeItemChanged(CExchangeItemMessage& item);

    void KickOrBan(CPeerState* peer, bool ban);
    void PostLeaving(CPeerState& peer, int32_t kind);
    // The binding whose peer is the given one, or null.
    CPlayerBindingMessage* FindBinding(const CPeerState* peer) const;
    CPlayerInfoMessage* FindPeerPlayer(const CPeerState* peer) const;
    // Whether the peer is this machine's own client session.
    bool IsLocalClientPeer(const CPeerState* peer) const;
    CPeerState* FirstHostPeer() const;
    void RemoveAllFlags();
    void RemoveAllVariables();
    CGameFlagMessage* FindFlag(const std::string& name) const;
    void PublishFlag(const std::string& name);
    CGameVarMessage* FindOrAddVariable(const std::string& name);
    void MarkChanged(CGameVarMessage& var);
    void LetQuestGo();
    // Exchanges.
    CExchangeOfferMessage* FindReverseOffer(const CExchangeOfferMessage& offer) const;
    CExchangeMessage* FindExchangeOf(const CExchangeOfferMessage& offer) const;
    // An offer fit to pass on: its items all present, and the offerer's
    // party holding what it offers.
    bool IsOfferUsable(const CExchangeOfferMessage& offer);
    void SendMasterReport();

    ISessionGame m_defaultGame;
    ISessionGame* m_game;

    float m_masterCountdown = 0.0f;
    bool m_public = false;
    int32_t m_masterTicket = 0;
    CNetAddress m_masterAddress;
    int32_t m_chatCounter = 0;
    std::vector<CRefPtr<CPlayerInfoMessage>> m_players;
    std::vector<CRefPtr<CChatMessage>> m_chat;
    std::vector<CRefPtr<CFileInfoMessage>> m_files;
    std::vector<CRefPtr<CFileRequestMessage>> m_fileRequests;
    CRefPtr<CZoneMessage> m_zone;
    std::vector<CRefPtr<CPlayerBindingMessage>> m_bindings;
    CRefPtr<CScenarioMessage> m_quest;
    std::vector<CRefPtr<CGameFlagMessage>> m_flags;
    std::vector<CRefPtr<CGameVarMessage>> m_variables;
    std::vector<std::pair<float, CRefPtr<CNoticeMessage>>> m_notices;
    std::vector<CRefPtr<CExchangeOfferMessage>> m_offers;
    std::vector<CRefPtr<CExchangeMessage>> m_exchanges;
    std::vector<std::pair<float, CRefPtr<CExchangeMessage>>> m_closedExchanges;
    // Banned hosts: a ban holds for the address whatever port it comes from.
    std::set<std::array<uint8_t, 4>> m_banned;
    std::string m_serverName = "Server";
    std::string m_lastQuest;
    int32_t m_playerLimit = kDefaultPlayerLimit;
    int32_t m_mapIndex = 0;
    std::array<uint8_t, kPasswordLength> m_password{};
    int32_t m_masterKey = 0;
};

// The game report's counted text: one byte of twice the length below 128,
// else four bytes of twice the length plus one; then the characters.
void WriteCountedText(std::vector<uint8_t>& out, const std::string& text);
// False when the bytes run out or the text is longer than maxLength.
bool ReadCountedText(CByteCursor& cursor, std::string& text, size_t maxLength);

// The process-wide counters of player ids and variable changes.
int32_t NextPlayerId();
int32_t NextGameVarChange();
