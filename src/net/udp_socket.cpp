/*
 * Sends and receives datagrams through one platform socket and judges from the host's address
 * which peers are local. The constructor works out the broadcast address once; IsLocal and
 * GetBroadcastAddress use it whether or not a socket is open. Open must succeed before Send or
 * Receive can.
 */
#include "net/udp_socket.h"

CUdpSocket::CUdpSocket(platform::Network& network) : m_network(network) {
    std::array<uint8_t, 4> host{};
    // Without a usable host address the list stays empty, and IsLocal then accepts only 127.0.0.1.
    if (!network.GetLocalHostAddress(host) || host == std::array<uint8_t, 4>{}) return;
    m_broadcast.emplace_back(ClassfulBroadcast(host), 0);
}

CUdpSocket::~CUdpSocket() { Close(); }

std::array<uint8_t, 4> CUdpSocket::ClassfulBroadcast(std::array<uint8_t, 4> host) {
    size_t networkBytes = 4;
    if (host[0] >= 1 && host[0] <= 126)
        networkBytes = 1;
    else if (host[0] >= 128 && host[0] <= 191)
        networkBytes = 2;
    else if (host[0] >= 192 && host[0] <= 223)
        networkBytes = 3;
    for (size_t i = networkBytes; i < 4; ++i) host[i] = 255;
    return host;
}

// The old socket is closed first, so a failed call leaves none open.
bool CUdpSocket::Open(int port) {
    Close();
    m_socket = m_network.CreateDatagramSocket();
    if (m_socket && m_socket->Open(port < 0 ? -1 : port)) return true;
    m_socket.reset();
    return false;
}

void CUdpSocket::Close() {
    if (m_socket) m_socket->Close();
    m_socket.reset();
}

bool CUdpSocket::Send(const CNetAddress& to, const uint8_t* data, size_t size) {
    return m_socket && m_socket->SendTo(to.ToEndpoint(), data, size);
}

// The buffer is grown to the limit for the call, then cut to the datagram. On failure it is empty
// or untouched, and from is left alone.
bool CUdpSocket::Receive(CNetAddress& from, std::vector<uint8_t>& buffer) {
    if (!m_socket) return false;
    buffer.resize(kMaxReceive);
    platform::Ipv4Endpoint sender;
    const int got = m_socket->ReceiveFrom(sender, buffer.data(), buffer.size());
    if (got < 0) {
        buffer.clear();
        return false;
    }
    buffer.resize(static_cast<size_t>(got));
    from = CNetAddress::FromEndpoint(sender);
    return true;
}

bool CUdpSocket::GetBroadcastAddress(size_t index, uint16_t port, CNetAddress& out) const {
    if (index >= m_broadcast.size()) return false;
    out = m_broadcast[index];
    out.SetPort(port);
    return true;
}

bool CUdpSocket::IsLocal(const CNetAddress& address) const {
    const auto ip = address.GetIp();
    if (ip == std::array<uint8_t, 4>{127, 0, 0, 1}) return true;
    for (const CNetAddress& broadcast : m_broadcast) {
        const auto b = broadcast.GetIp();
        // The host part: the trailing 255 bytes of the broadcast address.
        size_t networkBytes = 4;
        while (networkBytes > 0 && b[networkBytes - 1] == 255) --networkBytes;
        bool same = true;
        for (size_t i = 0; i < networkBytes; ++i) same = same && ip[i] == b[i];
        if (same) return true;
    }
    return false;
}
