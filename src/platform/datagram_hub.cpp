/*
 * Carries datagrams between in-process sockets without a thread of its own: they move when
 * somebody receives. SendTo puts a datagram into the sending socket's line; ReceiveFrom on an open
 * socket first pumps the hub, which moves due datagrams from all lines into the inboxes of
 * matching bound sockets, and then takes one from its own inbox. The hub lists sockets by raw
 * pointer from Bind to Unbind, so closing must unregister them, and hub and hosts must outlive
 * their sockets.
 */
#include "platform/datagram_hub.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace platform {

class HubSocket final : public DatagramSocket {
public:
    explicit HubSocket(DatagramHub::Host& host) : m_host(host), m_line(NewLine(host)) {}
    ~HubSocket() override { Close(); }

    bool Open(int port) override {
        Close();
        m_open = true;
        // A negative port leaves the socket open but unbound. It is not in the hub's list and
        // receives nothing until its first send binds it.
        if (port >= 0 && !m_host.m_hub.Bind(this, static_cast<uint16_t>(port))) {
            m_open = false;
            return false;
        }
        return true;
    }
    void Close() override {
        if (m_open) m_host.m_hub.Unbind(this);
        m_open = false;
        m_port = 0;
        m_inbox.clear();
    }
    bool IsOpen() const override { return m_open; }

    bool SendTo(const Ipv4Endpoint& to, const uint8_t* data, size_t size) override {
        if (!m_open || size > m_host.m_maxSend) return false;
        // Binding must come before LocalEndpoint is read below, or the datagram would carry port 0
        // as its source and a reply could not reach this socket.
        if (m_port == 0 && !m_host.m_hub.Bind(this, 0)) return false;
        m_line.Send(m_host.m_hub.GetClock().Milliseconds(), LocalEndpoint(), to, data, size);
        return true;
    }
    int ReceiveFrom(Ipv4Endpoint& from, uint8_t* buffer, size_t capacity) override {
        if (!m_open) return -1;
        m_host.m_hub.Pump();
        if (m_inbox.empty()) return -1;
        Delivery d = std::move(m_inbox.front());
        m_inbox.pop_front();
        // A datagram larger than the buffer is consumed and lost, with the same -1 as for an empty
        // inbox.
        if (d.bytes.size() > capacity) return -1;
        if (!d.bytes.empty()) std::memcpy(buffer, d.bytes.data(), d.bytes.size());
        from = d.from;
        return static_cast<int>(d.bytes.size());
    }
    Ipv4Endpoint LocalEndpoint() const override { return {m_host.m_ip, m_port}; }

private:
    friend class DatagramHub;
    static FaultyLine NewLine(DatagramHub::Host& host) {
        // Each new faulty line takes the next seed, so sockets of one host get different but
        // repeatable fault sequences.
        return host.m_faulty ? FaultyLine(host.m_rates, host.m_seed++) : FaultyLine();
    }

    DatagramHub::Host& m_host;
    FaultyLine m_line;
    bool m_open = false;
    uint16_t m_port = 0;
    std::deque<Delivery> m_inbox;
};

std::unique_ptr<DatagramSocket> DatagramHub::Host::CreateDatagramSocket() {
    return std::make_unique<HubSocket>(*this);
}

bool DatagramHub::Host::ResolveHostName(const std::string& name, std::array<uint8_t, 4>& ip) {
    const auto found = m_hub.m_names.find(name);
    if (found == m_hub.m_names.end()) return false;
    ip = found->second;
    return true;
}

bool DatagramHub::Host::GetLocalHostAddress(std::array<uint8_t, 4>& ip) {
    ip = m_ip;
    return true;
}

void DatagramHub::Host::SetFaults(const FaultRates& rates, uint32_t seed) {
    m_faulty = true;
    m_rates = rates;
    m_seed = seed;
}

DatagramHub::Host& DatagramHub::HostAt(std::array<uint8_t, 4> ip) {
    auto& host = m_hosts[ip];
    if (!host) host = std::make_unique<Host>(*this, ip);
    return *host;
}

bool DatagramHub::Bind(HubSocket* socket, uint16_t port) {
    const auto taken = [&](uint16_t p) {
        return std::any_of(m_sockets.begin(), m_sockets.end(), [&](const HubSocket* s) {
            return s != socket && s->m_port == p && s->m_host.GetIp() == socket->m_host.GetIp();
        });
    };
    if (port == 0) {
        // The range 49152 to 65535 holds 16384 ports, so the loop tries each at most once; if all
        // are taken, the check below refuses.
        for (int tries = 0; tries < 16384 && taken(m_nextPort); ++tries)
            m_nextPort = static_cast<uint16_t>(m_nextPort == 65535 ? 49152 : m_nextPort + 1);
        port = m_nextPort;
        m_nextPort = static_cast<uint16_t>(m_nextPort == 65535 ? 49152 : m_nextPort + 1);
    }
    if (taken(port)) return false;
    socket->m_port = port;
    // Rebinding a listed socket changes only its port; a second entry would deliver its datagrams
    // twice.
    if (std::find(m_sockets.begin(), m_sockets.end(), socket) == m_sockets.end()) m_sockets.push_back(socket);
    return true;
}

void DatagramHub::Unbind(HubSocket* socket) {
    // What it sent is still on its way, as on a real network.
    if (!socket->m_line.IsEmpty()) m_orphans.push_back(std::move(socket->m_line));
    // The old line may have been moved away, and the socket can be opened again, so it gets a
    // fresh one.
    socket->m_line = HubSocket::NewLine(socket->m_host);
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), socket), m_sockets.end());
}

void DatagramHub::Deliver(const Delivery& delivery) {
    const auto& to = delivery.to.ip;
    // Trailing 255 bytes make a directed broadcast over the bytes before them.
    size_t prefix = 4;
    while (prefix > 0 && to[prefix - 1] == 255) --prefix;
    const bool loopback = to[0] == 127;
    for (HubSocket* socket : m_sockets) {
        if (socket->m_port != delivery.to.port) continue;
        const auto ip = socket->m_host.GetIp();
        bool reaches = false;
        if (loopback)
            reaches = ip == delivery.from.ip || ip == to;
        else if (prefix < 4)
            reaches = std::equal(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(prefix), ip.begin());
        else
            reaches = ip == to;
        if (reaches) socket->m_inbox.push_back(delivery);
    }
}

void DatagramHub::Pump() {
    const uint32_t now = m_clock.Milliseconds();
    Delivery delivery;
    // Deliveries can only add to inboxes, never sockets, so the walk is stable.
    for (size_t i = 0; i < m_sockets.size(); ++i)
        while (m_sockets[i]->m_line.TakeDue(now, delivery)) Deliver(delivery);
    for (FaultyLine& line : m_orphans)
        while (line.TakeDue(now, delivery)) Deliver(delivery);
    std::erase_if(m_orphans, [](const FaultyLine& line) { return line.IsEmpty(); });
}

} // namespace platform
