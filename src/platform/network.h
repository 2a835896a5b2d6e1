#pragma once
// The network services the game uses: non-blocking datagram sockets, a small
// non-blocking stream connection, host-name lookup and the host's own address.
// Two forms implement them: the operating system's sockets (udp_socket.h) and
// an in-process hub on an injected clock (datagram_hub.h), so everything above
// this layer runs unchanged in tests without touching the real network.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// An IPv4 address (its four bytes in the order they are written) and a port.
struct Ipv4Endpoint {
    std::array<uint8_t, 4> ip{};
    uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
};

// The largest payload a datagram can carry over IPv4.
constexpr size_t kMaxDatagramPayload = 65507;

class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;

    // Opens a socket, closing an open one first. A port of 1 or more binds it
    // on every local interface, port 0 to a free port; below 0 nothing is
    // bound until the first send picks a port. The socket never blocks and may
    // send to broadcast addresses.
    virtual bool Open(int port) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Sends one datagram; true when every byte went.
    virtual bool SendTo(const Ipv4Endpoint& to, const uint8_t* data, size_t size) = 0;
    // Takes one waiting datagram into the buffer and answers its size, or -1
    // when nothing waits, on an error, and for a datagram longer than the
    // buffer (that datagram is consumed and lost).
    virtual int ReceiveFrom(Ipv4Endpoint& from, uint8_t* buffer, size_t capacity) = 0;
    // The bound address and port (port 0 while none is bound).
    virtual Ipv4Endpoint LocalEndpoint() const = 0;
};

// A non-blocking stream connection to one server.
class StreamSocket {
public:
    virtual ~StreamSocket() = default;

    // Creates the socket, binds it to any local port, makes it non-blocking and
    // starts connecting. False when the socket cannot be made or bound.
    virtual bool StartConnect(const Ipv4Endpoint& to) = 0;
    // The same, but waits until the connection is made or has failed; the
    // socket does not block afterwards. False when it could not be made.
    virtual bool Connect(const Ipv4Endpoint& to) = 0;
    // One look without waiting. Writable means connected and able to send;
    // failed means the connection attempt or the connection broke.
    virtual void Poll(bool& readable, bool& writable, bool& failed) = 0;
    // Sends all bytes, waiting until they are handed to the system; the count
    // sent, or -1.
    virtual int SendAll(const uint8_t* data, size_t size) = 0;
    // One send without waiting: the count the system took (possibly fewer
    // than size), or -1 on an error or when nothing fitted.
    virtual int SendSome(const uint8_t* data, size_t size) = 0;
    // Asks for send and receive buffers of this many bytes each.
    virtual void SetBufferSizes(int bytes) = 0;
    // Reads what is there: the count, 0 when the server closed, -1 on an error
    // or when nothing waits.
    virtual int Receive(uint8_t* buffer, size_t capacity) = 0;
    virtual void Close() = 0;
    // Closes so that bytes still queued go out: waits up to `seconds` for
    // them (call it where waiting does no harm).
    virtual void CloseLingering(int seconds) = 0;
    virtual bool IsValid() const = 0;
};

// Listens for stream connections.
class StreamListener {
public:
    virtual ~StreamListener() = default;
    // Listens on one address (0.0.0.0: every interface) with a queue of
    // `backlog` waiting connections. Port 0 picks a free port; LocalEndpoint
    // tells which.
    virtual bool Listen(const Ipv4Endpoint& address, int backlog) = 0;
    // On the loopback interface (tests and the local end of a stream exchange).
    bool Listen(uint16_t port) { return Listen({{127, 0, 0, 1}, port}, 8); }
    virtual Ipv4Endpoint LocalEndpoint() const = 0;
    // A waiting connection, or null; never blocks.
    virtual std::unique_ptr<StreamSocket> Accept() = 0;
};

class Network {
public:
    virtual ~Network() = default;

    virtual std::unique_ptr<DatagramSocket> CreateDatagramSocket() = 0;
    // Null where the form has no stream connections.
    virtual std::unique_ptr<StreamSocket> CreateStreamSocket() = 0;
    virtual std::unique_ptr<StreamListener> CreateStreamListener() { return nullptr; }
    // Looks a host name up (after the text was found not to be a dotted
    // address); false when it cannot be resolved.
    virtual bool ResolveHostName(const std::string& name, std::array<uint8_t, 4>& ip) = 0;
    // The first address of the host's own name; false when it has none.
    virtual bool GetLocalHostAddress(std::array<uint8_t, 4>& ip) = 0;
};

// The dotted forms the system's address parser takes ("a.b.c.d", and the
// shorter "a.b.c", "a.b", "a" with the last part filling the rest; decimal,
// octal with a leading 0, hexadecimal with 0x). False for anything else.
bool ParseDottedAddress(const std::string& text, std::array<uint8_t, 4>& ip);

// The process-wide network (the operating system's unless replaced). SetNetwork
// with null restores it; the caller keeps ownership of what it installs.
Network& GetNetwork();
void SetNetwork(Network* network);

} // namespace platform
