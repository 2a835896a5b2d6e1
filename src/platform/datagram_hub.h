#pragma once
// An in-process network: datagram sockets of simulated hosts that deliver to
// each other through the hub, by the injected clock, with no real socket. Each
// socket's sends pass its own faulty line (no faults unless set), so loss,
// duplicates, reordering and delay can be played out in milliseconds of a
// ManualClock. A datagram to a directed broadcast address reaches every socket
// of that network bound to the port.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/datagram_faults.h"
#include "platform/network.h"

namespace platform {

class HubSocket;

class DatagramHub {
public:
    explicit DatagramHub(Clock& clock) : m_clock(clock) {}
    DatagramHub(const DatagramHub&) = delete;
    DatagramHub& operator=(const DatagramHub&) = delete;

    // The network as seen from one host of the hub: sockets made through it
    // live at that address, and its own name resolves to it.
    class Host final : public Network {
    public:
        Host(DatagramHub& hub, std::array<uint8_t, 4> ip) : m_hub(hub), m_ip(ip) {}
        std::unique_ptr<DatagramSocket> CreateDatagramSocket() override;
        std::unique_ptr<StreamSocket> CreateStreamSocket() override { return nullptr; }
        bool ResolveHostName(const std::string& name, std::array<uint8_t, 4>& ip) override;
        bool GetLocalHostAddress(std::array<uint8_t, 4>& ip) override;
        // Sockets made from now on send through a line with these faults.
        void SetFaults(const FaultRates& rates, uint32_t seed);
        // Datagrams longer than this are refused by the sender (default: the
        // largest IPv4 payload).
        void SetMaxSend(size_t bytes) { m_maxSend = bytes; }
        std::array<uint8_t, 4> GetIp() const { return m_ip; }

    private:
        friend class HubSocket;
        DatagramHub& m_hub;
        std::array<uint8_t, 4> m_ip;
        bool m_faulty = false;
        FaultRates m_rates;
        uint32_t m_seed = 1;
        size_t m_maxSend = kMaxDatagramPayload;
    };

    // Host at an address (made on first use; the hub keeps it).
    Host& HostAt(std::array<uint8_t, 4> ip);
    // Names that every host resolves.
    void AddName(const std::string& name, std::array<uint8_t, 4> ip) { m_names[name] = ip; }

    Clock& GetClock() { return m_clock; }

private:
    friend class HubSocket;
    bool Bind(HubSocket* socket, uint16_t port);
    void Unbind(HubSocket* socket);
    // Moves every due datagram of every line into its receivers' queues.
    void Pump();
    void Deliver(const Delivery& delivery);

    Clock& m_clock;
    std::map<std::array<uint8_t, 4>, std::unique_ptr<Host>> m_hosts;
    std::map<std::string, std::array<uint8_t, 4>> m_names;
    std::vector<HubSocket*> m_sockets;
    // Lines of closed sockets with datagrams still on their way.
    std::vector<FaultyLine> m_orphans;
    uint16_t m_nextPort = 49152;
};

} // namespace platform
