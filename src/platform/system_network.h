/*
 * Declares the socket-backed classes behind the abstract network interfaces. SystemNetwork creates
 * closed sockets and listeners, and a listener's Accept yields streams that are already connected.
 * Each socket object closes its descriptor when destroyed.
 */
#pragma once
// The operating system's form of the network services: POSIX sockets and the
// system's name lookup. This file and its source are the only places that see
// a socket header.
#include <memory>

#include "platform/network.h"

namespace platform {

class UdpSocket final : public DatagramSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() override;
    // Copying is barred because two objects holding one descriptor would both close it.
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Open(int port) override;
    void Close() override;
    bool IsOpen() const override { return m_fd >= 0; }
    bool SendTo(const Ipv4Endpoint& to, const uint8_t* data, size_t size) override;
    int ReceiveFrom(Ipv4Endpoint& from, uint8_t* buffer, size_t capacity) override;
    // Answers a default endpoint while the socket is closed.
    Ipv4Endpoint LocalEndpoint() const override;

private:
    int m_fd = -1;
};

// A stream made either closed, to be connected later, or around a descriptor from
// TcpListener::Accept.
class TcpSocket final : public StreamSocket {
public:
    TcpSocket() = default;
    // Takes over the descriptor, which must already be non-blocking, because Receive relies on
    // that to return at once.
    explicit TcpSocket(int fd) : m_fd(fd) {}
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool StartConnect(const Ipv4Endpoint& to) override;
    bool Connect(const Ipv4Endpoint& to) override;
    void Poll(bool& readable, bool& writable, bool& failed) override;
    int SendAll(const uint8_t* data, size_t size) override;
    int SendSome(const uint8_t* data, size_t size) override;
    void SetBufferSizes(int bytes) override;
    int Receive(uint8_t* buffer, size_t capacity) override;
    void Close() override;
    void CloseLingering(int seconds) override;
    // True as soon as a descriptor is held, even while a connection attempt is still pending; Poll
    // tells whether it succeeded.
    bool IsValid() const override { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class TcpListener final : public StreamListener {
public:
    TcpListener() = default;
    ~TcpListener() override;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    using StreamListener::Listen;
    bool Listen(const Ipv4Endpoint& address, int backlog) override;
    Ipv4Endpoint LocalEndpoint() const override;
    // The caller owns the returned stream, which stays usable after the listener is gone. Null
    // means no connection was taken.
    std::unique_ptr<StreamSocket> Accept() override;

private:
    int m_fd = -1;
};

// Holds no state of its own; the objects it creates belong to the caller.
class SystemNetwork : public Network {
public:
    std::unique_ptr<DatagramSocket> CreateDatagramSocket() override;
    std::unique_ptr<StreamSocket> CreateStreamSocket() override;
    std::unique_ptr<StreamListener> CreateStreamListener() override;
    bool ResolveHostName(const std::string& name, std::array<uint8_t, 4>& ip) override;
    bool GetLocalHostAddress(std::array<uint8_t, 4>& ip) override;
};

} // namespace platform
