#pragma once
// The IPv4 socket address every network layer stores and compares: 16 bytes,
// family 2, the port and the address in network byte order, eight zero bytes.
// Two addresses are equal when all 16 bytes are.
#include <array>
#include <cstdint>
#include <string>

#include "platform/network.h"

class CNetAddress {
public:
    static constexpr uint16_t kFamily = 2;
    static constexpr size_t kSize = 16;

    CNetAddress() { Clear(); }
    CNetAddress(std::array<uint8_t, 4> ip, uint16_t port);

    // Clears the bytes and sets the family.
    void Clear();
    // "host:port" or "host" (then the default port). The host is a dotted
    // address or a name looked up on the network; the port is the decimal
    // number at the start of the text after the first ':' (0 without digits).
    // False when the host cannot be resolved (the address then holds only its
    // family).
    bool Parse(const std::string& text, int defaultPort, platform::Network& network = platform::GetNetwork());
    // "a.b.c.d:port".
    std::string Format() const;

    std::array<uint8_t, 4> GetIp() const { return {m_bytes[4], m_bytes[5], m_bytes[6], m_bytes[7]}; }
    uint16_t GetPort() const { return static_cast<uint16_t>(m_bytes[2] << 8 | m_bytes[3]); }
    void SetIp(std::array<uint8_t, 4> ip);
    void SetPort(uint16_t port);
    // True while the IPv4 part is 0.
    bool IsUnset() const { return m_bytes[4] == 0 && m_bytes[5] == 0 && m_bytes[6] == 0 && m_bytes[7] == 0; }

    platform::Ipv4Endpoint ToEndpoint() const { return {GetIp(), GetPort()}; }
    static CNetAddress FromEndpoint(const platform::Ipv4Endpoint& endpoint) {
        return CNetAddress(endpoint.ip, endpoint.port);
    }

    const std::array<uint8_t, kSize>& GetBytes() const { return m_bytes; }
    // Takes 16 stored bytes as they are (the address book keeps them so).
    void SetBytes(const uint8_t* bytes);

    bool operator==(const CNetAddress& other) const { return m_bytes == other.m_bytes; }
    bool operator<(const CNetAddress& other) const { return m_bytes < other.m_bytes; }

private:
    std::array<uint8_t, kSize> m_bytes;
};
