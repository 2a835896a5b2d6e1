// The game flow's part in a multiplayer game: it owns the session set-up and
// answers what the set-up asks of the game (databases, the multiplayer party,
// the saves folder, zone starts and the return to the map zone, the world's
// players and parties), hands the party from zone to zone as the players
// leave and enter the session's zones, and keeps the stored party in line
// with the local player's.
#include <array>

#include "net/net_sessions.h"
#include "net/player_link.h"
#include "platform/file.h"
#include "party/party.h"
#include "party/party_files.h"
#include "party/player.h"
#include "server/game_flow.h"
#include "server/game_flow_world.h"
#include "world/game_state_vars.h"
#include "server/multiplayer_setup.h"
#include "world/save_container.h"
#include "server/world_server.h"
#include "units/unit.h"

namespace {

// The port written into the host's zone announcement.
constexpr uint16_t kAnnouncedPort = 8000;
// Event lines of the zone announcement.
constexpr int32_t kEventZoneEnabled = 8;
constexpr int32_t kEventZoneDisabled = 9;
// Stages of the join record: zone loaded, prepared, leaving a zone.
constexpr int32_t kStageInZone = 0;
constexpr int32_t kStagePrepared = 1;
constexpr int32_t kStageLeaving = 3;

template <class T>
bool IsLiveRecord(const T* record) {
    return record && !record->IsDestructed();
}

void SetJoinStage(CClientSession* client, int32_t stage) {
    if (!client) return;
    client->GetJoin().m.stage = stage;
    client->GetJoin().RaiseVersion();
}

} // namespace

// The flow's half of the set-up's host; the rest goes to the services.
struct SGameFlowSessions : IMultiplayerHost {
    SGameFlowSessions(CGameFlow& owner, IMultiplayerHost* services) : flow(owner), services(services) {
        party.Create();
    }
    ~SGameFlowSessions() override {
        if (ownsAfterTick) NetSessions().afterTick = nullptr;
        setup.reset();
    }

    IMultiplayerHost& Services() { return services ? *services : neutral; }

    void LoadGameDatabases(int32_t multiplayer) override {
        if (flow.m_host) flow.SwitchDatabases(multiplayer != 0);
        else Services().LoadGameDatabases(multiplayer);
    }
    CParty* GetMultiplayerParty() override { return &party; }
    CGameStateVars* GetLocalPartyVars() override {
        if (flow.m_host)
            if (CParty* local = flow.m_host->GetLocalParty()) return &local->Vars();
        return Services().GetLocalPartyVars();
    }
    bool HasTextReader() override { return Services().HasTextReader(); }
    bool GetNamedText(const std::string& name, std::string& text) override {
        return Services().GetNamedText(name, text);
    }
    void AddTextSource(const std::filesystem::path& pack) override { Services().AddTextSource(pack); }
    void RemoveTextSource(const std::filesystem::path& pack) override { Services().RemoveTextSource(pack); }
    void LoadZoneQuests(const std::string& textName) override { Services().LoadZoneQuests(textName); }
    void ParseZoneList(const std::string& textName) override { Services().ParseZoneList(textName); }
    bool FindZoneMap(const std::string& title, std::string& mapName) override {
        if (flow.m_zones)
            if (const SZoneRecord* zone = flow.m_zones->FindZone(title)) {
                mapName = zone->mapFile;
                return true;
            }
        return Services().FindZoneMap(title, mapName);
    }
    void ClearCurrentSaves() override { ClearSaveFolder(flow.GetCurrentSavesFolder()); }
    void StartZone(const std::string& zone) override { flow.StartZone(zone); }
    void RequestMapZone(const std::string& zone) override { flow.RequestMapZone(zone); }
    void EnableNetworkLog() override { Services().EnableNetworkLog(); }
    std::string GetMasterServerName() override { return Services().GetMasterServerName(); }
    std::string FormatPlayerEventText(int32_t kind, const std::vector<std::string>& arguments) override {
        return Services().FormatPlayerEventText(kind, arguments);
    }
    void AddChatMessage(const std::string& text, int32_t line) override { Services().AddChatMessage(text, line); }
    bool FindBriefing(const std::string& recordName, SSessionBriefing& out) override {
        return Services().FindBriefing(recordName, out);
    }
    bool CanApplyNotices() override { return Services().CanApplyNotices(); }
    void ApplyNotice(const CNoticeMessage& notice) override { Services().ApplyNotice(notice); }
    int32_t GetMainScreen() override { return Services().GetMainScreen(); }
    void OnQuestNotify(const std::string& name, float value) override { Services().OnQuestNotify(name, value); }
    bool IsLeavingSessionZone() override { return flow.m_sessionStep; }
    int32_t GetWorldPlayerCount() override { return flow.m_world ? flow.m_world->GetPlayerCount() : 0; }
    // The offerer's party is the one its selected unit belongs to in the
    // host's world; an offer it cannot cover (money it lacks, an item record
    // that is no item, items it does not hold) is refused. A player without a
    // unit in the world offers what its own machine vouches for.
    bool PartyCovers(const CPlayerInfoMessage& player, int32_t money,
                     const std::vector<std::vector<uint8_t>>& items) override {
        if (money < 0) return false;
        if (flow.m_world && player.m.unitKey != -1) {
            CParty held;
            held.Create();
            if (flow.m_world->FindPartyOfUnit(player.m.unitKey, held)) {
                if (money > held.GetMoney()) return false;
                CParty offered;
                offered.Create();
                bool covered = true;
                for (const std::vector<uint8_t>& record : items)
                    if (!CParty::ReadItemRecord(record, offered)) covered = false;
                return covered && held.HoldsItems(offered);
            }
        }
        return Services().PartyCovers(player, money, items);
    }
    std::unique_ptr<CExchangeView> MakeExchangeView() override { return Services().MakeExchangeView(); }
    void NotifyPlayersChanged(int32_t listChanged) override { Services().NotifyPlayersChanged(listChanged); }
    void OnExchangeComplete(const CExchangeView& partner, const CExchangeView& own,
                            const CExchangeView& party) override {
        Services().OnExchangeComplete(partner, own, party);
    }

    CGameFlow& flow;
    IMultiplayerHost* services;
    IMultiplayerHost neutral;
    CPartyFileEntry party;
    bool ownsAfterTick = false;
    // Last: the sessions it makes answer to this object and go first.
    std::unique_ptr<CMultiplayerSetup> setup;
};

void CGameFlow::CreateMultiplayer(IMultiplayerHost* services, std::filesystem::path mapsFolder,
                                  platform::Network& network, int serverPort) {
    m_sessions = {nullptr, nullptr};
    m_sessions = {new SGameFlowSessions(*this, services), [](SGameFlowSessions* s) { delete s; }};
    m_sessions->setup = std::make_unique<CMultiplayerSetup>(*m_sessions, std::move(mapsFolder), network, serverPort);
    // Every network tick brings the map exits in line with the session.
    CMultiplayerSetup* setup = m_sessions->setup.get();
    NetSessions().afterTick = [setup] {
        if (setup->IsMultiplayer()) setup->UpdateMapExitVariable();
    };
    m_sessions->ownsAfterTick = true;
}

CMultiplayerSetup* CGameFlow::GetMultiplayer() const { return m_sessions ? m_sessions->setup.get() : nullptr; }

CPartyFileEntry* CGameFlow::GetMultiplayerParty() const { return m_sessions ? &m_sessions->party : nullptr; }

void CGameFlow::StartNextSessionZone() {
    if (CMultiplayerSetup* setup = GetMultiplayer()) setup->StartNextSessionZone();
}

void CGameFlow::RequestMapZone(const std::string& zone) {
    if (!m_host || !m_sessions) return;
    m_host->NewMultiplayerCampaign();
    m_host->StorePlayerParty(m_sessions->party);
    RequestZone(zone, 0);
    m_sessionStep = false;
    m_sessionHandOver = false;
    m_host->SetLostConnectionReport(true);
}

void CGameFlow::AnnounceSessionZone(const std::string& zone) {
    CMultiplayerSetup* setup = GetMultiplayer();
    CServerSession* server = setup ? setup->GetServerSession() : nullptr;
    if (!server) return;
    std::array<uint8_t, 4> ip{};
    if (!setup->GetNetwork().GetLocalHostAddress(ip)) return;
    server->SetZone(CNetAddress(ip, kAnnouncedPort).Format(), zone);
    server->PostEventToGuests(kEventZoneEnabled, zone);
}

void CGameFlow::LeaveSessionZone() {
    CMultiplayerSetup* setup = GetMultiplayer();
    if (!setup || !m_world || !m_host) return;
    CServerSession* server = setup->GetServerSession();
    CClientSession* client = setup->GetClientSession();

    if (m_sessionStep) {
        // A zone the player is on the way to has not loaded yet: the exit
        // that sent the player there is still under the hero's feet, and
        // the screen asks again every frame until the zone changes. Only a
        // zone that has been entered is left for the map zone.
        if (m_sessionHandOver) return;
        // The zone has been entered: back to the map zone.
        SetJoinStage(client, kStagePrepared);
        m_host->CloseAllScreens();
        m_host->SendZoneChange(setup->GetSessionMapZone(), 0);
        if (server && IsLiveRecord(server->GetZone())) {
            server->PostEventToGuests(kEventZoneDisabled, server->GetZone()->m.zoneName);
            server->ClearZone();
        }
        m_sessionStep = false;
        return;
    }

    // Prepare the hand-over: the party leaves with the player.
    if (server) server->ClearPeerStreams();
    CParty party;
    party.Create();
    if (!m_world->TakeDeployedParty(0, party)) party.Assign(m_sessions->party);
    party.SetZoneName(setup->GetSessionZone());
    SetJoinStage(client, kStageLeaving);
    if (server) {
        m_requestKind = kStartGame;
        m_requestName = setup->GetSessionZone();
        m_requestParty = std::make_unique<CParty>(party);
        m_sessionHandOver = true;
    } else if (client && IsLiveRecord(client->GetZone())) {
        party.SetZoneName(client->GetZone()->m.zoneName);
        m_requestKind = kJoinGame;
        m_requestName = client->GetZone()->m.hostAddress;
        m_requestParty = std::make_unique<CParty>(party);
        m_sessionHandOver = true;
    }
    m_sessionStep = true;
}

void CGameFlow::UpdateStoredParty() {
    CMultiplayerSetup* setup = GetMultiplayer();
    if (!setup || !setup->IsMultiplayer() || !m_host) return;
    // The main menu's scene is no zone of the session: the party its player
    // holds is not the one the player brings into the game. A join made while
    // the menu's login is still on its way would otherwise lose its hero.
    if (m_world && m_world->GetGameMode() == CWorldServer::kMenuScene) return;
    if (CParty* local = m_host->GetLocalParty()) {
        static_cast<CParty&>(m_sessions->party).Assign(*local);
        m_host->StorePlayerParty(*local);
    }
    if (!m_sessions->party.fileName.empty() && platform::CreateFolder(m_gamePath / "mp"))
        m_sessions->party.SaveToFile(m_gamePath / "mp");
    setup->UpdateConstructorIntros();
}

void CGameFlow::OnSessionZoneLoaded() {
    CMultiplayerSetup* setup = GetMultiplayer();
    CClientSession* client = setup ? setup->GetClientSession() : nullptr;
    if (!client) return;
    setup->UpdateConstructorIntros();
    if (client->GetJoin().m.stage == kStageLeaving) SetJoinStage(client, kStageInZone);
    m_sessionHandOver = false;
}

void CGameFlow::OnSessionCurrentUnit(int32_t key) {
    CMultiplayerSetup* setup = GetMultiplayer();
    CClientSession* client = setup ? setup->GetClientSession() : nullptr;
    if (!client) return;
    client->GetJoin().m.unitKey = key;
    client->GetJoin().RaiseVersion();
}

// ---- the world server's multiplayer answers ----------------------------------------------------

bool CWorldServerFlow::TakeDeployedParty(int32_t number, CParty& party) {
    CPlayer* player = m_server.FindPlayer(number);
    auto* link = player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr;
    if (!link || !link->IsDeployed()) return false;
    m_server.WithdrawParty(player, nullptr);
    party.Assign(player->GetParty());
    player->GetParty().Members().clear();
    return true;
}

int32_t CWorldServerFlow::GetPlayerCount() const { return static_cast<int32_t>(m_server.GetPlayers().size()); }

bool CWorldServerFlow::FindPartyOfUnit(int32_t unitKey, CParty& party) {
    auto* unit = dynamic_cast<CUnit*>(m_server.GetUnit(unitKey));
    auto* player = unit ? dynamic_cast<CPlayer*>(unit->GetPlayer()) : nullptr;
    if (!player) return false;
    party.Assign(player->GetParty());
    return true;
}
