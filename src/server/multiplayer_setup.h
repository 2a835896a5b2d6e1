#pragma once
// The game's side of a multiplayer game: making and releasing the server and
// client sessions, bringing the player's multiplayer party into the session,
// the table of the four maps, and the quest packs (".mq" files in the maps
// folder) that the host picks, hands out and keeps alike on every machine.
// It is what the sessions reach through ISessionGame; what it needs of the
// rest of the game (databases, named texts, the zone list, the world server,
// the interface, the settings) it reaches through IMultiplayerHost.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "net/client_session.h"
#include "net/server_session.h"

class CGameStateVars;
class CParty;

class IMultiplayerHost {
public:
    virtual ~IMultiplayerHost() = default;

    // Loads the single-player (0) or multiplayer (1) databases.
    virtual void LoadGameDatabases(int32_t multiplayer) { (void)multiplayer; }
    // The party the player brings into multiplayer games; null without one.
    virtual CParty* GetMultiplayerParty() { return nullptr; }
    // The variables of the local player's party; null without a local player.
    virtual CGameStateVars* GetLocalPartyVars() { return nullptr; }
    // Named texts and their sources.
    virtual bool HasTextReader() { return true; }
    virtual bool GetNamedText(const std::string& name, std::string& text) {
        (void)name;
        (void)text;
        return false;
    }
    virtual void AddTextSource(const std::filesystem::path& pack) { (void)pack; }
    virtual void RemoveTextSource(const std::filesystem::path& pack) { (void)pack; }
    // The zone quests and zone list of a loaded quest pack.
    virtual void LoadZoneQuests(const std::string& textName) { (void)textName; }
    virtual void ParseZoneList(const std::string& textName) { (void)textName; }
    // The map file of the zone named by a title; false when there is none.
    virtual bool FindZoneMap(const std::string& title, std::string& mapName) {
        (void)title;
        (void)mapName;
        return false;
    }
    // The game flow: empties the saves working folder, starts a zone.
    virtual void ClearCurrentSaves() {}
    virtual void StartZone(const std::string& zone) { (void)zone; }
    // Resets the campaign in its multiplayer form, stores the party as the
    // current player's and requests the map zone (the game flow's part of
    // returning to the map zone).
    virtual void RequestMapZone(const std::string& zone) { (void)zone; }
    // Switches the network log on (the program's debug text stream).
    virtual void EnableNetworkLog() {}
    // The rest of the sessions' needs, passed on as they are.
    virtual std::string GetMasterServerName() { return {}; }
    virtual std::string FormatPlayerEventText(int32_t kind, const std::vector<std::string>& arguments) {
        return ISessionGame().FormatPlayerEventText(kind, arguments);
    }
    // A chat or event line the client session received, for the interface.
    virtual void AddChatMessage(const std::string& text, int32_t line) {
        (void)text;
        (void)line;
    }
    virtual bool FindBriefing(const std::string& recordName, SSessionBriefing& out) {
        (void)recordName;
        (void)out;
        return false;
    }
    virtual bool CanApplyNotices() { return false; }
    virtual void ApplyNotice(const CNoticeMessage& notice) { (void)notice; }
    // The local player's main screen (1: the battle display).
    virtual int32_t GetMainScreen() { return 0; }
    // A shared quest variable changed: the interface's quest notification
    // and the world client hear of it.
    virtual void OnQuestNotify(const std::string& name, float value) {
        (void)name;
        (void)value;
    }
    // The game flow's multiplayer step flag (set while a zone is being left).
    virtual bool IsLeavingSessionZone() { return false; }
    // The number of players of the world server.
    virtual int32_t GetWorldPlayerCount() { return 0; }
    // The exchange's item views, and a concluded deal with the copies kept
    // when the local player accepted (the exchange screen's).
    virtual std::unique_ptr<CExchangeView> MakeExchangeView() { return ISessionGame().MakeExchangeView(); }
    // The session's list of players changed (1) or one of them did (0): the
    // top screen is told (the briefing's party panel rebuilds).
    virtual void NotifyPlayersChanged(int32_t listChanged) { (void)listChanged; }
    virtual void OnExchangeComplete(const CExchangeView& partner, const CExchangeView& own,
                                    const CExchangeView& party) {
        (void)partner;
        (void)own;
        (void)party;
    }
    // Whether a player's party in the world holds what it offers in an
    // exchange.
    virtual bool PartyCovers(const CPlayerInfoMessage& player, int32_t money,
                             const std::vector<std::vector<uint8_t>>& items) {
        return ISessionGame().PartyCovers(player, money, items);
    }
};

struct SMultiplayerMap {
    std::string zone;
    std::string constructorVariable;  // empty: none
    std::string introduction;         // empty: none
};

class CMultiplayerSetup : public ISessionGame {
public:
    struct QuestEntry {
        std::string title;
        std::string mapName;
        int32_t mapClass = 3;
    };

    // The maps folder holds the quest packs; sessions are made on the
    // network with the server on the port given (0: any free port).
    CMultiplayerSetup(IMultiplayerHost& host, std::filesystem::path mapsFolder,
                      platform::Network& network = platform::GetNetwork(), int serverPort = CPeerLink::kGamePort);
    ~CMultiplayerSetup() override;

    static SMultiplayerMap GetMapInfo(int32_t mapIndex);
    static int32_t GetMapClass(const std::string& mapName);
    // The 20-byte password field: the first 20 characters, zero padded.
    static std::vector<uint8_t> MakePasswordField(const std::string& password);

    // ---- sessions ----
    // False when the server cannot bind its port (another program holds
    // it): no server is left and the fresh client session connects nowhere,
    // so it never joins whatever listens there.
    bool StartServer(const std::string& serverName, int32_t playerLimit, int32_t mapIndex, const std::string& password,
                     bool privateGame, int32_t masterKey);
    void ConnectToServer(const CNetAddress& address, const std::string& password);
    void JoinServer();
    void PrepareSessionPlayer();
    void CloseSessions();
    void CloseSessionsAndDatabases();
    void RecreateClientSession();
    CServerSession* GetServerSession() const;
    CClientSession* GetClientSession() const;
    bool IsMultiplayer() const;
    platform::Network& GetNetwork() const { return m_network; }

    // ---- quests ----
    void BuildQuestCatalogue();
    const std::vector<QuestEntry>& GetQuestCatalogue() const { return m_catalogue; }
    std::string GetBriefingCharacter(const std::string& title);
    std::string GetQuestVariable(const std::string& title);
    bool IsSessionQuest(const std::string& title);
    void SendQuestAction(const std::string& text);
    std::string GetSessionMapZone() const;
    // Brings the local party's variables in line with the session: the
    // map's constructor, the introduction, the accepted quests and the
    // shared variables (applied in the order of their changes while the
    // battle display shows).
    void UpdateConstructorIntros() override;
    void UpdateMapExitVariable();
    // Back to the map zone once the server accepted the login.
    void StartNextSessionZone() override;
    void ApplySessionVariable(const CGameVarMessage& entry);
    const std::string& GetSessionZone() const { return m_sessionZone; }
    const std::vector<std::filesystem::path>& GetLoadedQuestTexts() const { return m_loadedTexts; }
    const std::vector<std::string>& GetLoadedQuests() const { return m_loadedQuests; }

    // ---- ISessionGame ----
    void SetSessionZone(const std::string& zone) override;
    void ClearQuestTexts() override;
    std::vector<std::string> PickSessionQuests(int32_t mapClass, const std::string& currentQuest) override;
    bool LoadQuestPack(const std::string& title) override;
    bool LoadQuest(const std::string& title) override;
    std::string GetSessionQuestText() override;
    void AcceptQuest(const std::string& title) override;
    void DropQuest(const std::string& title) override;
    bool QuestPackExists(const std::string& fileName) override;
    void StoreQuestPack(const std::string& fileName, const std::vector<uint8_t>& bytes) override;
    bool FindBriefing(const std::string& recordName, SSessionBriefing& out) override {
        return m_host.FindBriefing(recordName, out);
    }
    std::string FormatPlayerEventText(int32_t kind, const std::vector<std::string>& arguments) override {
        return m_host.FormatPlayerEventText(kind, arguments);
    }
    void AddChatMessage(const std::string& text, int32_t line) override { m_host.AddChatMessage(text, line); }
    std::string GetMasterServerName() override { return m_host.GetMasterServerName(); }
    bool CanApplyNotices() override { return m_host.CanApplyNotices(); }
    void ApplyNotice(const CNoticeMessage& notice) override { m_host.ApplyNotice(notice); }
    bool PartyCovers(const CPlayerInfoMessage& player, int32_t money,
                     const std::vector<std::vector<uint8_t>>& items) override {
        return m_host.PartyCovers(player, money, items);
    }
    std::unique_ptr<CExchangeView> MakeExchangeView() override { return m_host.MakeExchangeView(); }
    void NotifyPlayersChanged(int32_t listChanged) override { m_host.NotifyPlayersChanged(listChanged); }
    void OnExchangeComplete(const CExchangeView& partner, const CExchangeView& own,
                            const CExchangeView& party) override {
        m_host.OnExchangeComplete(partner, own, party);
    }

private:
    // The path of a file in the maps folder; empty for a name that is not a
    // plain file name.
    std::filesystem::path PackPath(const std::string& fileName) const;
    void NewClientSession();

    IMultiplayerHost& m_host;
    std::filesystem::path m_mapsFolder;
    platform::Network& m_network;
    int m_serverPort;
    std::vector<QuestEntry> m_catalogue;
    std::vector<std::filesystem::path> m_loadedTexts;
    std::vector<std::string> m_loadedQuests;
    std::string m_sessionZone;
    // The next change number of the shared variables to apply, and the
    // highest seen.
    uint32_t m_nextChange = 0;
    uint32_t m_highestChange = 0;
};
