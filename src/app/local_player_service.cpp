#include "app/local_player_service.h"

#include "ai/unit_path.h"
#include "app/world_server_service.h"
#include "core/errors.h"
#include "net/update_stream.h"
#include "server/water_levels.h"

CLocalPlayerService::CLocalPlayerService(CWorldServerService& server) : m_server(server) {
    m_player.Create();
    m_player.SetNumber(0);
    m_player.SetLinkEnd(&m_client);
    m_client.Create();
    m_client.SetWorld(this);
}

CLocalPlayerService::~CLocalPlayerService() {
    CloseChannel();
    m_player.SetLinkEnd(nullptr);
}

void CLocalPlayerService::CloseChannel() {
    if (CMessageChannel* channel = m_player.GetChannel()) channel->Close();
    m_player.ReleaseLink();
    m_effects.Clear();
}

void CLocalPlayerService::Destroy() { CloseChannel(); }

bool CLocalPlayerService::IsLinkLost() {
    // Only a link that was connected can be lost; the game flow's own
    // reconnection replaces the channel before the next frame looks.
    CMessageChannel* channel = m_player.GetChannel();
    return m_lost || (channel && !channel->IsConnected() && m_client.GetState() >= CPlayerClient::kLoggedIn);
}

bool CLocalPlayerService::IsLoggedIn() { return m_client.GetState() >= CPlayerClient::kLoggedIn; }

bool CLocalPlayerService::HasServerFrame() {
    CMessageChannel* channel = m_player.GetChannel();
    return channel && channel->HasMessage();
}

int32_t CLocalPlayerService::GetServerFrameCount() {
    CMessageChannel* channel = m_player.GetChannel();
    return channel ? channel->GetPendingCount() : 0;
}

void CLocalPlayerService::ConnectLocal() {
    CWorldServer& server = m_server.Server();
    CloseChannel();
    m_client.Create();
    m_client.SetWorld(this);
    m_lost = false;
    m_readyDue = false;
    CRefPtr<CMessageChannel> channel;
    channel.Attach(CQueueChannel::CreatePair(*server.GetLocalConnections()));
    m_player.SetLink(channel.Get());
}

bool CLocalPlayerService::Segment() {
    CMessageChannel* channel = m_player.GetChannel();
    if (!channel) return true;
    while (channel->HasMessage()) {
        if (m_client.Receive() != 1) {
            // A packet the client cannot apply ends the link, as a lost one.
            TraceWarning("Local player link: %s", m_client.GetLastError().c_str());
            m_lost = true;
            CloseChannel();
            return true;
        }
    }
    if (m_readyDue && IsLoggedIn()) {
        m_client.SendReady();
        m_readyDue = false;
    }
    m_client.Segment();
    return true;
}

std::optional<std::vector<std::pair<std::string, double>>> CLocalPlayerService::GetLocalVariables() {
    std::vector<std::pair<std::string, double>> vars;
    m_player.GetParty().Vars().ForEach([&](const std::string& name, float value) { vars.emplace_back(name, value); });
    return vars;
}

bool CLocalPlayerService::OrderPartyMove(float x, float y) {
    const std::vector<int32_t> units = GetOwnUnits();
    if (units.empty() || !IsLoggedIn() || !m_player.GetChannel()) return false;
    m_client.SendMoveCommand(units, 0, CVector(x, y, 0.0f));
    return true;
}

bool CLocalPlayerService::LoadZone(CMemoryStream& block) {
    (void)block;
    // A new zone starts without effects; the server announces its own.
    m_effects.Clear();
    ++m_descriptions;
    m_readyDue = true;
    return true;
}

void CLocalPlayerService::RequestZone(const std::string& name, int32_t value) {
    if (m_zoneRequest) m_zoneRequest(name, value);
}

std::vector<int32_t> CLocalPlayerService::GetOwnUnits() {
    std::vector<int32_t> units;
    for (const CPartyMember& member : m_player.GetParty().Members())
        if (member.unitId != -1) units.push_back(member.unitId);
    return units;
}

bool CLocalPlayerService::ReadWater(CStream& levels) {
    CWaterLevels water;
    return water.Read(levels);
}

bool CLocalPlayerService::ShowUnitAction(int32_t kind, int32_t flag, float x, float y, int32_t actor,
                                         CMemoryStream& in) {
    (void)flag;
    (void)x;
    (void)y;
    (void)actor;
    if (kind == 3) return true;
    // The movement order that follows is read so that the packet is whole.
    CUpdateStream reader;
    reader.BeginRead(false, in);
    CUnitPath order;
    order.Read(reader);
    reader.EndFrame();
    return in.IsGood();
}
