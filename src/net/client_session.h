#pragma once
// The joining end of a multiplayer game (every machine that plays has one,
// the host included): a client link that publishes what this player adds to
// the session (its join record, chat and commands, file requests, its side of
// an item exchange) and keeps what the server publishes (players, chat, the
// zone to start, the session quest with its flags and variables, handed-out
// files, notices, the partner's offer and the exchange), handing each change
// on to the game flow or the interface.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/peer_link.h"
#include "net/session_services.h"

class CClientSession : public CClientLink {
public:
    static constexpr float kTimedLifetime = 60.0f;
    // The longest pack the host may hand out: what the 16-bit block count
    // carries.
    static constexpr int32_t kMaxFileSize = 0xFFFF * CFileInfoMessage::kBlockSize;

    // One acceptance of the partner's offer: the change numbers and the three
    // copies the exchange screen carries the trade out with.
    struct Acceptance {
        int32_t acceptedChange = 0;
        int32_t ownChange = 0;
        std::unique_ptr<CExchangeView> own, partner, party;
    };

    explicit CClientSession(ISessionGame* game = nullptr, platform::Network& network = platform::GetNetwork());
    ~CClientSession() override;

    // The text key a refused login shows ("lmp_server_full",
    // "lmp_you_are_banned", "lmp_wrong_password"), else "lmp_cannot_connect".
    static const char* RejectionKey(int32_t reason);

    // The 20-byte login payload holding a password.
    static std::vector<uint8_t> MakeLoginPayload(const std::string& password);

    // ---- what this player publishes ----
    CConnectMessage& GetJoin() { return *m_join; }
    void SendTextMessage(int32_t command, const std::string& text);
    // Publishes a record (chat text, a command) for the given seconds.
    void PublishFor(CNetMessage* record, float seconds);
    void Say(const std::string& text);

    // ---- exchange (the exchange screen) ----
    void StartExchange(CPlayerInfoMessage* partner);
    void BuildOffer();
    void AcceptExchange(const CExchangeView& party);
    void WithdrawAcceptance();
    CExchangeOfferMessage* FindPartnerOffer() const;
    void EndExchange();
    CExchangeView& GetOwnView() { return *m_ownView; }
    CExchangeView& GetPartnerView() { return *m_partnerView; }
    CExchangeOfferMessage* GetOwnOffer() const { return m_ownOffer.Get(); }
    // The offers other players address to this one.
    const std::vector<CRefPtr<CExchangeOfferMessage>>& GetPartnerOffers() const { return m_partnerOffers; }
    CExchangeMessage* GetExchange() const { return m_exchange.Get(); }
    const std::vector<Acceptance>& GetAcceptances() const { return m_acceptances; }

    // ---- the master list ----
    // Reads a master list reply into the server list.
    void ReadMasterList(const std::vector<uint8_t>& reply);
    // The fraction of the reply received so far.
    static float MasterListProgress(const std::vector<uint8_t>& reply);

    // ---- link operations ----
    void CollectObjects(CollectedList& list) override;
    int32_t Tick(double dt) override;
    void OnConnected() override;

    void SetMapIndex(int32_t index) { m_mapIndex = index; }
    int32_t GetMapIndex() const { return m_mapIndex; }

    // ---- what the session holds ----
    const std::vector<CRefPtr<CPlayerInfoMessage>>& GetPlayers() const { return m_players; }
    const std::vector<CRefPtr<CChatMessage>>& GetChat() const { return m_chat; }
    const std::vector<CRefPtr<CGameFlagMessage>>& GetFlags() const { return m_flags; }
    const std::vector<CRefPtr<CGameVarMessage>>& GetVariables() const { return m_variables; }
    const std::vector<CRefPtr<CFileInfoMessage>>& GetFileHeaders() const { return m_fileHeaders; }
    const std::vector<CRefPtr<CFileRequestMessage>>& GetFileRequests() const { return m_fileRequests; }
    const std::vector<CRefPtr<CNoticeMessage>>& GetNotices() const { return m_notices; }
    CZoneMessage* GetZone() const { return m_zone.Get(); }
    CPlayerBindingMessage* GetBinding() const { return m_binding.Get(); }
    CPlayerInfoMessage* GetOwnPlayer() const;
    CScenarioMessage* GetQuest() const { return m_quest.Get(); }
    size_t GetTimedCount() const { return m_timed.size(); }

private:
    ISessionGame& Game() { return *m_game; }
    void RegisterHandlers();

    void OnFileInfoCreated(CFileInfoMessage& header);
    void OnFileInfoRemoved(CFileInfoMessage& header);
    void OnFileBlockCreated(CFileBlockMessage& block);
    void RemoveRequestsFor(const CFileInfoMessage& header);
    void ApplyNotices();

    void OnPartnerOfferChanged(CExchangeOfferMessage& offer, bool created);
    void OnExchangeCreated(CExchangeMessage& exchange);
    void OnExchangeUpdated(CExchangeMessage& exchange);
    void OnExchangeRemoved(CExchangeMessage& exchange);
    void RebuildPartnerView();
    void ClearExchange();

    ISessionGame m_defaultGame;
    ISessionGame* m_game;

    std::vector<CRefPtr<CPlayerInfoMessage>> m_players;
    std::vector<CRefPtr<CChatMessage>> m_chat;
    std::vector<CRefPtr<CFileInfoMessage>> m_fileHeaders;
    std::vector<CRefPtr<CFileBlockMessage>> m_fileBlocks;
    std::vector<CRefPtr<CFileRequestMessage>> m_fileRequests;
    CRefPtr<CZoneMessage> m_zone;
    CRefPtr<CPlayerBindingMessage> m_binding;
    CRefPtr<CScenarioMessage> m_quest;
    std::vector<CRefPtr<CGameFlagMessage>> m_flags;
    std::vector<CRefPtr<CGameVarMessage>> m_variables;
    CRefPtr<CConnectMessage> m_join;
    std::vector<std::pair<float, CRefPtr<CNetMessage>>> m_timed;
    std::vector<CRefPtr<CNoticeMessage>> m_notices;
    CRefPtr<CExchangeOfferMessage> m_ownOffer;
    std::vector<CRefPtr<CExchangeOfferMessage>> m_partnerOffers;
    std::vector<Acceptance> m_acceptances;
    CRefPtr<CExchangeMessage> m_exchange;
    int32_t m_mapIndex = 0;
    std::unique_ptr<CExchangeView> m_ownView;
    std::unique_ptr<CExchangeView> m_partnerView;
    // Headers whose file was handed on (a file completes once).
    std::vector<const CFileInfoMessage*> m_completed;
};

// Whether a file name the host hands out may be stored: a plain file name of
// printable characters, no folder part, no "..", no drive.
bool IsSafeQuestPackName(const std::string& name);
