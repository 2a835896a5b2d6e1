/*
 * Cuts a received byte stream into length-prefixed messages, frames the ones sent, and runs this
 * over one session peer's buffers. On a pipe, Flush moves the peer's bytes into the receive
 * buffer, where AppendReceived checks the frame lengths; HasMessage and Receive then work on the
 * front frame. Send builds a frame and hands it to WriteRaw. Once Close has released the peer, the
 * pipe takes in and sends nothing more.
 */
#include "net/stream_connection.h"

#include <array>
#include <cstring>
#include <utility>

#include "net/net_log.h"
#include "net/peer_state.h"
#include "net/wire_bytes.h"

// ---- framing ---------------------------------------------------------------------------

bool CStreamConnection::HasMessage() const {
    // An empty message counts too: four zero bytes are a whole frame here, though GetPendingCount
    // stops at them.
    if (m_received.size() < 4) return false;
    const int32_t n = static_cast<int32_t>(LoadU32(m_received.data()));
    return n >= 0 && m_received.size() >= static_cast<size_t>(n) + 4;
}

int32_t CStreamConnection::GetPendingCount() const {
    int32_t count = 0;
    size_t at = 0;
    while (at + 4 <= m_received.size()) {
        const int32_t n = static_cast<int32_t>(LoadU32(m_received.data() + at));
        if (n <= 0 || m_received.size() - at - 4 < static_cast<size_t>(n)) break;
        ++count;
        at += static_cast<size_t>(n) + 4;
    }
    return count;
}

bool CStreamConnection::Send(CMemoryStream& message) {
    message.FlushBits();
    const int32_t n = message.GetSize();
    // Refused before any byte is written, so the stream stays in step; the limit also keeps the
    // copy below inside the frame array.
    if (n > kMaxMessage) return false;
    // One work area for every frame: the game sends on one thread.
    static thread_local std::array<uint8_t, kMaxFrame> frame;
    StoreU32(frame.data(), static_cast<uint32_t>(n));
    if (n > 0) std::memcpy(frame.data() + 4, message.GetData(), static_cast<size_t>(n));
    if (WriteRaw(frame.data(), static_cast<size_t>(n) + 4)) return true;
    Close();
    return false;
}

bool CStreamConnection::Receive(CMemoryStream& out) {
    if (!HasMessage()) return false;
    const size_t n = LoadU32(m_received.data());
    out.Assign(m_received.data() + 4, static_cast<int32_t>(n));
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(n + 4));
    // Cannot wrap: AppendReceived has already stepped past the length of any whole frame, so
    // m_checked is at least n + 4.
    m_checked -= n + 4;
    CMessageChannel::Receive(out);
    return true;
}

bool CStreamConnection::AppendReceived(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    m_received.insert(m_received.end(), data, data + size);
    // m_checked may run ahead of the buffer. With only the 4 length bytes of a 10-byte message
    // here it becomes 14, and the next length is read once 18 bytes are in.
    while (m_checked + 4 <= m_received.size()) {
        const int32_t n = static_cast<int32_t>(LoadU32(m_received.data() + m_checked));
        if (n < 0 || n > kMaxMessage) {
            OnBadFrame();
            return false;
        }
        m_checked += static_cast<size_t>(n) + 4;
    }
    return true;
}

void CStreamConnection::OnBadFrame() {
    TakeReceived();
    Close();
}

std::vector<uint8_t> CStreamConnection::TakeReceived() {
    m_checked = 0;
    return std::exchange(m_received, {});
}

void CStreamConnection::CopyStreamTo(CStreamConnection& other) const {
    CopyFlagsTo(other);
    other.m_received = m_received;
    other.m_checked = m_checked;
}

// ---- pipes on a session peer --------------------------------------------------------

CPipeConnection::CPipeConnection(CPeerState* peer) { m_peer.Assign(peer); }

CPipeConnection::~CPipeConnection() { CPipeConnection::Close(); }

bool CPipeConnection::IsPeerLive() const { return m_peer && m_peer->IsLive(); }

bool CPipeConnection::IsConnected() const { return IsPeerLive(); }

void CPipeConnection::Flush() {
    if (!IsPeerLive()) return;
    std::vector<uint8_t> bytes(m_peer->GetIncoming().size());
    if (bytes.empty()) return;
    m_peer->TakeIncoming(bytes.data(), bytes.size());
    // A bad length releases m_peer through OnBadFrame, so the peer must not be used after this
    // call.
    AppendReceived(bytes.data(), bytes.size());
}

bool CPipeConnection::WriteRaw(const uint8_t* data, size_t size) {
    if (!IsPeerLive()) return false;
    m_peer->AppendOutgoing(data, size);
    return true;
}

void CPipeConnection::Close() {
    const std::vector<uint8_t> unread = TakeReceived();
    // Receive removes whole frames only, so the returned bytes begin at a frame length. This must
    // come before the release; a second Close finds nothing to return.
    if (!unread.empty() && IsPeerLive()) m_peer->ReturnIncoming(unread.data(), unread.size());
    m_peer.Release();
}

void CPipeConnection::OnBadFrame() {
    if (IsPeerLive()) {
        NetLog().Write("ERROR: bad frame length, drop " + m_peer->GetAddress().Format());
        m_peer->RequestDrop();
    }
    // Nothing goes back: no later pipe is to read this stream.
    TakeReceived();
    m_peer.Release();
}

void CPipeConnection::Destruct() {
    Close();
    StopRecording();
}

CCloneable* CPipeConnection::Clone() const {
    auto* copy = new CPipeConnection(m_peer.Get());
    CopyStreamTo(*copy);
    return copy;
}
