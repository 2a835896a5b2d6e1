#include "app/local_player_service.h"

#include "ai/unit_path.h"
#include "app/world_server_service.h"
#include "core/errors.h"
#include "net/update_stream.h"
#include "server/access_facades.h"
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
    m_objects.clear();
}

void CLocalPlayerService::Destroy() { CloseChannel(); }

bool CLocalPlayerService::IsLinkLost() {
    // Only a link that was connected can be lost; the game flow's own
    // reconnection replaces the channel before the next frame looks. A
    // recording played back has no peer and no login: it is lost when it ends.
    CMessageChannel* channel = m_player.GetChannel();
    if (m_lost) return true;
    if (!channel) return false;
    if (m_client.IsReplay()) return !channel->IsOpen();
    return !channel->IsConnected() && m_client.GetState() >= CPlayerClient::kLoggedIn;
}

bool CLocalPlayerService::IsChannelConnected() {
    CMessageChannel* channel = m_player.GetChannel();
    return channel && channel->IsConnected();
}

bool CLocalPlayerService::ConnectRecording(const std::filesystem::path& file) {
    CloseChannel();
    m_client.Create();
    m_client.SetWorld(this);
    m_lost = false;
    m_readyDue = false;
    CRefPtr<CMessageChannel> channel;
    auto* replay = new CFileChannel;
    channel.Attach(replay);
    if (!replay->Open(file)) return false;
    m_player.SetLink(channel.Get());
    return true;
}

bool CLocalPlayerService::IsLoggedIn() { return m_client.GetState() >= CPlayerClient::kLoggedIn; }

bool CLocalPlayerService::HasServerFrame() {
    CMessageChannel* channel = m_player.GetChannel();
    if (channel) channel->Flush();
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
    // A live game: the server's screens are the player's own again.
    m_client.SetReplay(false);
    m_lost = false;
    m_readyDue = false;
    CRefPtr<CMessageChannel> channel;
    channel.Attach(CQueueChannel::CreatePair(*server.GetLocalConnections()));
    m_player.SetLink(channel.Get());
}

void CLocalPlayerService::ConnectRemote(CMessageChannel* channel) {
    CloseChannel();
    m_client.Create();
    m_client.SetWorld(this);
    m_lost = false;
    m_readyDue = false;
    m_player.SetLink(channel);
}

bool CLocalPlayerService::Segment() {
    CMessageChannel* channel = m_player.GetChannel();
    if (!channel) return true;
    // A session pipe takes in what its peer received (a queue channel has
    // nothing to do).
    channel->Flush();
    // A recording plays back at the pace it was received: one message a segment.
    const bool replay = m_client.IsReplay();
    for (int32_t received = 0; channel->HasMessage() && !(replay && received == 1); ++received) {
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

bool CLocalPlayerService::SendZoneExit(int32_t index) {
    if (!IsLoggedIn() || !m_player.GetChannel()) return false;
    m_client.SendZoneExit(index);
    return true;
}

bool CLocalPlayerService::LoadZone(CMemoryStream& block) {
    // The zone's files: the server of this process holds them already, or
    // builds them (its static objects) as the client world's zone.
    constexpr int32_t kMaxName = 4096;
    std::string map, objects;
    block.Seek(0);
    block.ReadInt32();
    if (!block.ReadSz(map, kMaxName) || !block.ReadSz(objects, kMaxName)) return false;
    CServerAccess::ReloadZoneIfChanged(map, objects);
    // A new zone starts without objects and effects; the server announces
    // its own, and the zone's static objects come from the server of this
    // process right after the description.
    m_effects.Clear();
    m_objects.clear();
    m_client.AppendIncoming(CServerAccess::GetStaticObjectPacket());
    ++m_descriptions;
    m_readyDue = true;
    if (m_zoneLoaded) m_zoneLoaded();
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

void CLocalPlayerService::RemoveWeapon(int32_t unitId, int32_t index) {
    CPartyMember* member = m_player.GetParty().FindMember(unitId);
    if (member && index >= 0 && static_cast<size_t>(index) < member->weapons.size())
        member->RemoveWeapon(member->weapons[static_cast<size_t>(index)]);
}
