/*
 * Builds and reads the 16 stored address bytes. The setters write to fixed positions and leave the
 * rest alone, so the family and the zero bytes survive from Clear, and addresses built this way
 * compare equal byte for byte.
 */
#include "net/net_address.h"

#include <cstdio>
#include <cstring>

CNetAddress::CNetAddress(std::array<uint8_t, 4> ip, uint16_t port) {
    Clear();
    SetIp(ip);
    SetPort(port);
}

void CNetAddress::Clear() {
    m_bytes.fill(0);
    // The family is a little-endian 16-bit value as the socket calls store it.
    m_bytes[0] = static_cast<uint8_t>(kFamily);
}

void CNetAddress::SetIp(std::array<uint8_t, 4> ip) { std::memcpy(&m_bytes[4], ip.data(), 4); }

void CNetAddress::SetPort(uint16_t port) {
    // High byte first: port 2302 is stored as 8 and 254.
    m_bytes[2] = static_cast<uint8_t>(port >> 8);
    m_bytes[3] = static_cast<uint8_t>(port);
}

void CNetAddress::SetBytes(const uint8_t* bytes) { std::memcpy(m_bytes.data(), bytes, kSize); }

bool CNetAddress::Parse(const std::string& text, int defaultPort, platform::Network& network) {
    Clear();
    std::string host = text;
    uint32_t port = static_cast<uint32_t>(defaultPort);
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        // A colon discards the default port, so "host:" gives 0; "host:70000" ends as 4464 after
        // the cut to 16 bits.
        port = 0;
        // Digits at the start of the rest; the port keeps its low 16 bits.
        for (size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            port = port * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    std::array<uint8_t, 4> ip{};
    // A dotted address never reaches the name lookup.
    if (!platform::ParseDottedAddress(host, ip) && !network.ResolveHostName(host, ip)) return false;
    SetIp(ip);
    SetPort(static_cast<uint16_t>(port));
    return true;
}

std::string CNetAddress::Format() const {
    char text[32];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i:%i", m_bytes[4], m_bytes[5], m_bytes[6], m_bytes[7],
                  static_cast<int>(GetPort()));
    return text;
}
