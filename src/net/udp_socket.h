#pragma once
// The datagram socket of one peer link, and the host's broadcast addresses
// that decide which peers are on the local network.
#include <cstdint>
#include <memory>
#include <vector>

#include "net/net_address.h"
#include "platform/network.h"

class CUdpSocket {
public:
    // The longest datagram that is received; longer ones are lost.
    static constexpr size_t kMaxReceive = 2048;

    // Finds the host's broadcast address on the given network (the process's
    // unless a test hands its own).
    explicit CUdpSocket(platform::Network& network = platform::GetNetwork());
    ~CUdpSocket();
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    // Port 1 or more binds it on every interface; below 1 binds nothing (port
    // 0 binds a free port, which only tests ask for).
    bool Open(int port);
    void Close();
    bool IsOpen() const { return m_socket && m_socket->IsOpen(); }
    // Where the socket is bound (port 0 before its first send when unbound).
    CNetAddress GetLocalAddress() const {
        return m_socket ? CNetAddress::FromEndpoint(m_socket->LocalEndpoint()) : CNetAddress();
    }

    bool Send(const CNetAddress& to, const uint8_t* data, size_t size);
    bool Send(const CNetAddress& to, const std::vector<uint8_t>& bytes) { return Send(to, bytes.data(), bytes.size()); }
    // One waiting datagram (also an empty one) into the buffer, sized to it.
    // False when nothing waits, on an error and for a datagram longer than
    // kMaxReceive.
    bool Receive(CNetAddress& from, std::vector<uint8_t>& buffer);

    // The index-th broadcast address with the port; false past the list.
    bool GetBroadcastAddress(size_t index, uint16_t port, CNetAddress& out) const;
    // 127.0.0.1, or on the same network as the host by the classful rules.
    bool IsLocal(const CNetAddress& address) const;

    // The broadcast address the classful rule gives for a host address: the
    // network part with the host bytes at 255 (the address itself outside
    // classes A, B and C).
    static std::array<uint8_t, 4> ClassfulBroadcast(std::array<uint8_t, 4> host);

    platform::Network& GetNetwork() { return m_network; }

private:
    platform::Network& m_network;
    std::unique_ptr<platform::DatagramSocket> m_socket;
    std::vector<CNetAddress> m_broadcast;
};
