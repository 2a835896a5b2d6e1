/*
 * Keeps the pipes of session peers in two lists: m_connections for the open ones, m_new for those
 * still waiting to be collected. Poll enters a new pipe in both, then flushes the open ones;
 * TakeChannel empties m_new but leaves m_connections alone, so later polls go on serving those
 * pipes. A pipe made by Reset is not entered in m_new and so does not come out of TakeChannel.
 */
#include "net/relay_message_sink.h"

#include "net/net_sessions.h"
#include "net/peer_link.h"
#include "net/peer_state.h"

CRelayMessageSink::~CRelayMessageSink() { ReleaseAll(); }

void CRelayMessageSink::ReleaseAll() {
    for (auto& pipe : m_new) pipe.Release();
    m_new.clear();
    for (auto& pipe : m_connections) pipe.ReleaseShared();
    m_connections.clear();
}

bool CRelayMessageSink::HasPipeOn(const CPeerState* peer) const {
    for (const auto& pipe : m_connections)
        if (pipe->GetPeer() == peer) return true;
    return false;
}

CPipeConnection* CRelayMessageSink::AddPipe(CPeerState* peer) {
    auto* pipe = new CPipeConnection(peer);
    m_connections.emplace_back().AssignLive(pipe);
    return pipe;
}

void CRelayMessageSink::Poll(CPeerLink* link) {
    if (!link || !link->IsLive()) return;
    const CRefPtr<CServerLink> server = NetSessions().server;
    for (const auto& peer : link->GetPeers()) {
        if (!peer || peer->IsDestructed() || peer->IsDropRequested()) continue;
        // Without the HasPipeOn check, each poll would open a further pipe on a peer that still
        // has incoming bytes.
        if (HasPipeOn(peer.Get()) || peer->GetIncoming().empty()) continue;
        if (!server || !server->IsLive() || !server->IsPeerConnectingToWorld(*peer)) continue;
        m_new.emplace_back().Assign(AddPipe(peer.Get()));
    }
    // The index stays put after an erase, because the next pipe has moved into slot i.
    for (size_t i = 0; i < m_connections.size();) {
        CPipeConnection& pipe = *m_connections[i];
        pipe.Flush();
        if (pipe.IsConnected()) {
            ++i;
            continue;
        }
        m_connections[i].ReleaseShared();
        m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

CPipeConnection* CRelayMessageSink::Reset(CPeerState* peer) {
    ReleaseAll();
    CPipeConnection* pipe = AddPipe(peer);
    pipe->Flush();
    CMemoryStream scratch;
    while (pipe->HasMessage()) pipe->Receive(scratch);
    return pipe;
}

// Poll may have dropped a pipe since it was opened, hence the live check.
void CRelayMessageSink::TakeChannel(ChannelList& list) {
    for (auto& pipe : m_new)
        if (pipe->IsLive()) list.emplace_back().Assign(pipe.Get());
    for (auto& pipe : m_new) pipe.Release();
    m_new.clear();
}

void CRelayMessageSink::Destruct() { ReleaseAll(); }

CCloneable* CRelayMessageSink::Clone() const {
    // Pipes belong to one driver (two would read the same peer): the copy
    // starts empty.
    return new CRelayMessageSink;
}
