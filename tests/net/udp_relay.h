#pragma once
// A relay between one client and one server over real sockets on 127.0.0.1.
// The client sends to the relay's front socket; the relay passes each datagram
// on from its back socket, through the same faulty line the in-process hub
// uses, one line per direction, on the test's clock.
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/datagram_faults.h"
#include "platform/system_network.h"

namespace net_test {

class UdpRelay {
public:
    UdpRelay(platform::Clock& clock, const platform::Ipv4Endpoint& server, const platform::FaultRates& rates,
             uint32_t seed)
        : m_clock(clock), m_server(server), m_toServer(rates, seed), m_toClient(rates, seed + 1) {
        m_front.Open(0);
        m_back.Open(0);
    }

    platform::Ipv4Endpoint FrontEndpoint() const { return {{127, 0, 0, 1}, m_front.LocalEndpoint().port}; }

    // Takes what arrived on both sockets and passes on what is due.
    void Pump() {
        const uint32_t now = m_clock.Milliseconds();
        platform::Ipv4Endpoint from;
        std::vector<uint8_t> buffer(4096);
        for (int n; (n = m_front.ReceiveFrom(from, buffer.data(), buffer.size())) >= 0;) {
            m_client = from;
            m_toServer.Send(now, from, m_server, buffer.data(), static_cast<size_t>(n));
        }
        for (int n; (n = m_back.ReceiveFrom(from, buffer.data(), buffer.size())) >= 0;)
            m_toClient.Send(now, from, m_client, buffer.data(), static_cast<size_t>(n));
        platform::Delivery d;
        while (m_toServer.TakeDue(now, d)) m_back.SendTo(m_server, d.bytes.data(), d.bytes.size());
        while (m_toClient.TakeDue(now, d)) m_front.SendTo(m_client, d.bytes.data(), d.bytes.size());
    }

    const platform::FaultCounts& ToServer() const { return m_toServer.GetCounts(); }
    const platform::FaultCounts& ToClient() const { return m_toClient.GetCounts(); }

private:
    platform::Clock& m_clock;
    platform::Ipv4Endpoint m_server;
    platform::Ipv4Endpoint m_client;
    platform::UdpSocket m_front, m_back;
    platform::FaultyLine m_toServer, m_toClient;
};

} // namespace net_test
