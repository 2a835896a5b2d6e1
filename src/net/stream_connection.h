#pragma once
// Message channels over a byte stream. Each message travels as a frame: its
// length as a little-endian int32 (0..32764), then its bytes, frames one after
// another without gaps. CStreamConnection keeps the received bytes that are
// not yet taken as messages and cuts frames out of them; a derived class says
// where the bytes go and come from. CPipeConnection rides on the reliable
// byte stream of one session peer (the player link of a multiplayer game).
//
// A frame length outside 0..32764 can only come from a broken or hostile
// sender: the connection is closed at once (a pipe also has its peer dropped).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/message_channel.h"

class CPeerState;

class CStreamConnection : public CMessageChannel {
public:
    // The longest message, and the frame that carries it.
    static constexpr int32_t kMaxMessage = 32764;
    static constexpr int32_t kMaxFrame = kMaxMessage + 4;

    bool HasMessage() const override;
    // Complete frames buffered, up to the first incomplete or empty one.
    int32_t GetPendingCount() const override;
    // False, sending nothing, for a message over kMaxMessage bytes; a failed
    // write closes the connection.
    bool Send(CMemoryStream& message) override;
    bool Receive(CMemoryStream& out) override;

    // Writes framed bytes to the far end; false when they cannot go.
    virtual bool WriteRaw(const uint8_t* data, size_t size) = 0;

    // The received bytes not yet taken as messages.
    const std::vector<uint8_t>& GetReceived() const { return m_received; }

protected:
    // Appends received bytes and checks every frame length that became
    // whole. False, after OnBadFrame, when one is out of range.
    bool AppendReceived(const uint8_t* data, size_t size);
    // A broken frame: the buffered bytes are thrown away and the connection
    // closes.
    virtual void OnBadFrame();
    // Takes the received bytes out, leaving the buffer empty.
    std::vector<uint8_t> TakeReceived();
    // A clone's share: the received bytes and the channel's own settings.
    void CopyStreamTo(CStreamConnection& other) const;

private:
    std::vector<uint8_t> m_received;
    // Where the next frame length not yet checked starts.
    size_t m_checked = 0;
};

// A stream connection on a session peer's byte buffers: what it sends is
// appended to the peer's outgoing bytes, what it receives is taken from the
// peer's incoming bytes. Closing hands unread bytes back to the peer, so a
// later pipe on the same peer goes on exactly where this one stopped.
class CPipeConnection : public CStreamConnection {
public:
    CPipeConnection() = default;
    // Holds a reference to the peer.
    explicit CPipeConnection(CPeerState* peer);
    ~CPipeConnection() override;

    bool IsConnected() const override;
    bool IsOpen() const override { return true; }
    // Moves the peer's incoming bytes into the receive buffer.
    void Flush() override;
    void Close() override;
    void Destruct() override;
    CCloneable* Clone() const override;
    bool WriteRaw(const uint8_t* data, size_t size) override;

    CPeerState* GetPeer() const { return m_peer.Get(); }

protected:
    void OnBadFrame() override;

private:
    bool IsPeerLive() const;

    CRefPtr<CPeerState> m_peer;
};

// Drops (as their owner) the connections of a list that are neither
// connected nor still holding a message.
template <class Connection>
void SweepConnections(std::vector<CRefPtr<Connection>>& connections) {
    for (size_t i = 0; i < connections.size();) {
        if (connections[i]->IsConnected() || connections[i]->IsOpen()) {
            ++i;
            continue;
        }
        connections[i].ReleaseShared();
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
