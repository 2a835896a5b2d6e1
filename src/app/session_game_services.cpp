/*
 * Answers what the multiplayer sessions ask of the program, opens the network ends of the host's
 * world, and drives hosting and joining. Texts, the interface and the chat sink are optional: a
 * call that needs a missing one does nothing or returns false. The session driver hands the
 * player's party to the flow, starts or joins a session, and notes in m_waiting what a console
 * game still waits for. Its Tick, called each frame, then leaves the map zone once the session is
 * ready.
 */
#include "app/session_game_services.h"

#include <algorithm>

#include "app/game_settings.h"
#include "core/text_manager.h"
#include "net/client_session.h"
#include "screens/exchange_screen.h"
#include "net/net_address.h"
#include "net/net_log.h"
#include "net/net_sessions.h"
#include "net/server_session.h"
#include "party/party.h"
#include "party/party_files.h"
#include "rpg/quest_database.h"
#include "server/game_flow.h"
#include "ui/interface3d.h"
#include "world/zone_list.h"

void CSessionGameServices::EnableNetworkLog() { NetLog().Enable(true); }

std::unique_ptr<CExchangeView> CSessionGameServices::MakeExchangeView() {
    return std::make_unique<CPartyExchangeView>();
}

void CSessionGameServices::OnExchangeComplete(const CExchangeView& partner, const CExchangeView& own,
                                              const CExchangeView& party) {
    if (m_interface) DeliverExchangeCompletion(*m_interface, partner, own, party);
}

void CSessionGameServices::NotifyPlayersChanged(int32_t listChanged) {
    if (m_interface) m_interface->NotifyPlayersChanged(listChanged);
}

std::string CSessionGameServices::GetMasterServerName() { return g_GameSettings.masterServerName; }

std::string CSessionGameServices::FormatPlayerEventText(int32_t kind, const std::vector<std::string>& arguments) {
    return ::FormatPlayerEventText(m_texts, kind, arguments);
}

void CSessionGameServices::AddChatMessage(const std::string& text, int32_t) {
    if (m_chatSink) m_chatSink(text);
}

bool CSessionGameServices::GetNamedText(const std::string& name, std::string& text) {
    int32_t length = 0;
    // FindEntry gives a pointer and a separate length, so the text is copied by length and not up
    // to a terminating zero. A negative length becomes an empty text, and the call still returns
    // true.
    const char* data = m_texts ? m_texts->FindEntry(name, &length) : nullptr;
    if (!data) return false;
    text.assign(data, static_cast<size_t>(std::max(length, 0)));
    return true;
}

CTextManager* CSessionGameServices::ClientTexts() const {
    CTextManager* texts = m_clientTexts ? m_clientTexts() : nullptr;
    // A client world that shares the program's own text manager counts as having none. Otherwise
    // the callers, which have already handled m_texts, would add or remove the same pack twice in
    // one manager.
    return texts != m_texts ? texts : nullptr;
}

void CSessionGameServices::AddTextSource(const std::filesystem::path& pack) {
    if (m_texts) m_texts->AddSource(pack.string());
    if (CTextManager* client = ClientTexts()) client->AddSource(pack.string());
}

void CSessionGameServices::RemoveTextSource(const std::filesystem::path& pack) {
    if (m_texts) m_texts->RemoveSource(pack.string());
    if (CTextManager* client = ClientTexts()) client->RemoveSource(pack.string());
}

void CSessionGameServices::LoadZoneQuests(const std::string& textName) {
    if (m_texts) GetQuestDatabase().LoadZoneQuestText(*m_texts, textName);
}

void CSessionGameServices::ParseZoneList(const std::string& textName) {
    if (m_texts) g_ZoneList.Parse(*m_texts, textName);
}

bool CSessionGameServices::FindZoneMap(const std::string& title, std::string& mapName) {
    const SZoneRecord* zone = g_ZoneList.FindZone(title);
    if (!zone) return false;
    mapName = zone->mapFile;
    return true;
}

void CSessionNetworkEnd::Tick() { Poll(NetSessions().server.Get()); }

CMessageChannel* CSessionClientEnd::Open(CMultiplayerSetup* setup) {
    CClientSession* client = setup ? setup->GetClientSession() : nullptr;
    // Only an accepted session has a usable host, and the first peer in its list is taken to be
    // that host. The early returns leave m_sink alone, so a failed call does not drop a pipe
    // opened before.
    if (!client || client->GetState() != CClientLink::kActive || client->GetPeers().empty()) return nullptr;
    CPeerState* host = client->GetPeers().front().Get();
    if (!host || host->IsDestructed()) return nullptr;
    return m_sink.Reset(host);
}

namespace {

// The multiplayer party takes the given party; the session's join record is
// filled from it when the session is made. It is no stored hero's (the
// screens name the hero's file once the game is on its way).
void BringParty(CGameFlow& flow, const CParty& party) {
    if (CPartyFileEntry* own = flow.GetMultiplayerParty()) {
        // The cast assigns through the CParty base, so the entry's file name is not part of the
        // copy and has to be cleared separately.
        static_cast<CParty&>(*own).Assign(party);
        own->fileName.clear();
    }
}

} // namespace

bool CConsoleSessionDriver::HostGame(CGameFlow& flow, const std::string& zone, const CParty& party) {
    CMultiplayerSetup* setup = flow.GetMultiplayer();
    if (!setup) return false;
    BringParty(flow, party);
    // A server that is already running is kept, and only its session zone is changed below. The
    // connection screen's HostGame has no such test and calls StartServer each time.
    if (!setup->GetServerSession() && !setup->StartServer("", CServerSession::kDefaultPlayerLimit, 0, "", true, 0)) {
        m_waiting = kNothing;
        return false;
    }
    // The console lowers its words; the zone's files carry the zone list's
    // spelling of its name.
    const SZoneRecord* record = g_ZoneList.FindZone(zone);
    setup->SetSessionZone(record ? record->name : zone);
    m_waiting = kHostZone;
    return true;
}

bool CConsoleSessionDriver::JoinGame(CGameFlow& flow, const std::string& address, const CParty& party) {
    CMultiplayerSetup* setup = flow.GetMultiplayer();
    CNetAddress host;
    // The address is parsed before anything is changed, so a bad one leaves the multiplayer party,
    // the session and m_waiting as they were.
    if (!setup || !host.Parse(address, CPeerLink::kGamePort)) return false;
    BringParty(flow, party);
    setup->JoinServer();
    setup->ConnectToServer(host, "");
    // True means only that the connection was begun; the server's answer is awaited in Tick.
    m_waiting = kHostsZone;
    return true;
}

bool CConsoleSessionDriver::HostGame(CGameFlow& flow, const SHostedGame& game, const CParty& party) {
    CMultiplayerSetup* setup = flow.GetMultiplayer();
    if (!setup) return false;
    BringParty(flow, party);
    if (!setup->StartServer(game.name, game.maxPlayers, game.island, game.password, game.localOnly, game.identity)) {
        m_waiting = kNothing;
        return false;
    }
    // The game's zone is named by the quest the host takes in the map zone.
    m_waiting = kNothing;
    return true;
}

void CConsoleSessionDriver::JoinGame(CGameFlow& flow, const CNetAddress& address, const std::string& password,
                                     const CParty& party) {
    CMultiplayerSetup* setup = flow.GetMultiplayer();
    if (!setup) return;
    BringParty(flow, party);
    setup->JoinServer();
    setup->ConnectToServer(address, password);
    // Clearing the wait also cancels one left by an earlier console game, so Tick will not walk
    // this player out of the map zone.
    m_waiting = kNothing;
}

void CConsoleSessionDriver::Tick(CGameFlow& flow) {
    if (m_waiting == kNothing) return;
    CMultiplayerSetup* setup = flow.GetMultiplayer();
    CClientSession* client = setup ? setup->GetClientSession() : nullptr;
    // The client session has gone, for instance after a refused connection, so the wait is given
    // up rather than carried into a later session.
    if (!client) {
        m_waiting = kNothing;
        return;
    }
    // The accepted session sends the player to the map zone first; the exit
    // is taken once that request has been carried out.
    if (client->GetState() != CClientLink::kActive || flow.GetRequestKind() != CGameFlow::kNoRequest) return;
    // A host whose server has ended has no session zone to enter, so the wait ends without
    // leaving.
    if (m_waiting == kHostZone && !setup->GetServerSession()) {
        m_waiting = kNothing;
        return;
    }
    // The joining machine keeps waiting here, frame after frame, until the host has announced a
    // zone that still exists.
    if (m_waiting == kHostsZone && (!client->GetZone() || client->GetZone()->IsDestructed())) return;
    // Cleared before the exit is taken, so that it is taken once and not again on the next frame.
    m_waiting = kNothing;
    flow.LeaveSessionZone();
}
