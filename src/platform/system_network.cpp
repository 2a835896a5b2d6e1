/*
 * Carries datagrams and byte streams over IPv4 POSIX sockets and resolves host names. Each socket
 * object owns one descriptor, with -1 meaning closed, and opening it again first closes the old
 * one. Descriptors are left non-blocking once set up, so the caller polls; SendAll and
 * CloseLingering switch to blocking for their own work. Code reaches these services through
 * GetNetwork, which answers the built-in system network unless SetNetwork has installed another.
 */
#include "platform/system_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    // The four address bytes are already in network order and are copied as they are; only the
    // port needs swapping.
    std::memcpy(&address.sin_addr, endpoint.ip.data(), 4);
    return address;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
    Ipv4Endpoint endpoint;
    std::memcpy(endpoint.ip.data(), &address.sin_addr, 4);
    endpoint.port = ntohs(address.sin_port);
    return endpoint;
}

// Reads the current flags first so that changing O_NONBLOCK leaves the other status flags alone.
bool SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

// Port 0 lets the kernel pick a free port, which BoundEndpoint can then read back.
bool BindAny(int fd, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Ipv4Endpoint BoundEndpoint(int fd) {
    if (fd < 0) return {};
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return FromSockaddr(address);
}

// Takes the descriptor by reference and resets it to -1, so a repeated close does nothing. Without
// the reset, a second close could hit an unrelated file that had been given the same number.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

// inet_aton also takes shortened forms: "127.1" gives 127.0.0.1. On failure ip is left untouched.
bool ParseDottedAddress(const std::string& text, std::array<uint8_t, 4>& ip) {
    in_addr address{};
    if (inet_aton(text.c_str(), &address) == 0) return false;
    std::memcpy(ip.data(), &address, 4);
    return true;
}

// ---- datagrams ------------------------------------------------------------

UdpSocket::~UdpSocket() { Close(); }

// A negative port skips the bind, leaving the kernel to assign a port at the first send; 0 binds
// at once to a free port.
bool UdpSocket::Open(int port) {
    Close();
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_fd < 0) return false;
    if (port >= 0 && !BindAny(m_fd, static_cast<uint16_t>(port))) {
        Close();
        return false;
    }
    const int on = 1;
    // Without SO_BROADCAST the kernel refuses datagrams sent to a broadcast address.
    if (!SetNonBlocking(m_fd, true) || setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        Close();
        return false;
    }
    return true;
}

void UdpSocket::Close() { CloseFd(m_fd); }

bool UdpSocket::SendTo(const Ipv4Endpoint& to, const uint8_t* data, size_t size) {
    if (m_fd < 0) return false;
    const sockaddr_in address = ToSockaddr(to);
    const ssize_t sent =
        sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent >= 0 && static_cast<size_t>(sent) == size;
}

int UdpSocket::ReceiveFrom(Ipv4Endpoint& from, uint8_t* buffer, size_t capacity) {
    if (m_fd < 0) return -1;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // MSG_TRUNC answers the datagram's real length, so a longer one is
    // recognised (and lost) instead of being handed on cut short.
    const ssize_t got =
        recvfrom(m_fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &length);
    // With a capacity of 512, a 600-byte datagram gives got = 600 and is dropped. The same -1 is
    // returned when nothing is waiting, while 0 is a valid empty datagram. from is written only on
    // success.
    if (got < 0 || static_cast<size_t>(got) > capacity || address.sin_family != AF_INET) return -1;
    from = FromSockaddr(address);
    return static_cast<int>(got);
}

Ipv4Endpoint UdpSocket::LocalEndpoint() const { return BoundEndpoint(m_fd); }

// ---- stream connections -------------------------------------------------------

TcpSocket::~TcpSocket() { Close(); }

// The result of connect is discarded, so true says only that the socket was created, bound and
// made non-blocking, not that the peer answered. Poll must be called to learn the outcome.
bool TcpSocket::StartConnect(const Ipv4Endpoint& to) {
    Close();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_fd < 0) return false;
    if (!BindAny(m_fd, 0) || !SetNonBlocking(m_fd, true)) {
        Close();
        return false;
    }
    const sockaddr_in address = ToSockaddr(to);
    // The outcome shows in the next polls.
    (void)connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return true;
}

// Blocks until the handshake succeeds or fails; the socket becomes non-blocking only afterwards,
// since connect would otherwise return before the outcome is known.
bool TcpSocket::Connect(const Ipv4Endpoint& to) {
    Close();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_fd < 0) return false;
    const sockaddr_in address = ToSockaddr(to);
    int result = -1;
    if (BindAny(m_fd, 0)) {
        do {
            result = connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
    }
    if (result != 0 || !SetNonBlocking(m_fd, true)) {
        Close();
        return false;
    }
    return true;
}

// Uses a zero timeout, so it never waits. When failed is set, the other two results are false.
void TcpSocket::Poll(bool& readable, bool& writable, bool& failed) {
    readable = writable = false;
    failed = m_fd < 0;
    if (failed) return;
    pollfd p{m_fd, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 0) < 0) {
        failed = true;
        return;
    }
    // Reading SO_ERROR also clears the pending error, so a caller has to act on a failure when it
    // is reported.
    int error = 0;
    socklen_t length = sizeof error;
    if ((p.revents & (POLLERR | POLLNVAL)) ||
        (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0)) {
        failed = true;
        return;
    }
    // A hang-up counts as readable so that the caller goes on to Receive, where 0 marks the end of
    // the stream.
    readable = (p.revents & (POLLIN | POLLHUP)) != 0;
    writable = (p.revents & POLLOUT) != 0;
}

// Waits until everything is handed to the kernel or an error stops it, so a slow peer can hold up
// the caller. With 1000 bytes, an error after 600 returns 600, and an error before the first byte
// returns -1. A size of 0 returns 0.
int TcpSocket::SendAll(const uint8_t* data, size_t size) {
    if (m_fd < 0) return -1;
    SetNonBlocking(m_fd, false);
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE
        // raised otherwise ends the process by default.
        const ssize_t sent = send(m_fd, data + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) break;
        done += static_cast<size_t>(sent);
    }
    SetNonBlocking(m_fd, true);
    return done == 0 && size > 0 ? -1 : static_cast<int>(done);
}

// Sends what fits now: 1000 bytes with room for 300 returns 300. A full send buffer also returns
// -1, so that value alone does not mean the connection is broken.
int TcpSocket::SendSome(const uint8_t* data, size_t size) {
    if (m_fd < 0) return -1;
    ssize_t sent;
    do {
        sent = send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 || (sent == 0 && size > 0) ? -1 : static_cast<int>(sent);
}

void TcpSocket::SetBufferSizes(int bytes) {
    if (m_fd < 0) return;
    setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// 0 means the peer has finished sending, given a non-zero capacity; -1 covers both an error and no
// data waiting yet.
int TcpSocket::Receive(uint8_t* buffer, size_t capacity) {
    if (m_fd < 0) return -1;
    const ssize_t got = recv(m_fd, buffer, capacity, 0);
    return got < 0 ? -1 : static_cast<int>(got);
}

void TcpSocket::Close() { CloseFd(m_fd); }

void TcpSocket::CloseLingering(int seconds) {
    if (m_fd < 0) return;
    // The wait for queued bytes happens only on a blocking socket.
    SetNonBlocking(m_fd, false);
    // The first member switches lingering on, the second bounds the wait in seconds. With 0
    // seconds, close drops unsent bytes and resets the connection.
    const linger option{1, seconds};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    CloseFd(m_fd);
}

TcpListener::~TcpListener() { CloseFd(m_fd); }

bool TcpListener::Listen(const Ipv4Endpoint& where, int backlog) {
    CloseFd(m_fd);
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_fd < 0) return false;
    const int on = 1;
    // Allows binding a port that still has old connections in TIME_WAIT, as after a quick restart.
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = ToSockaddr(where);
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, backlog) != 0 ||
        !SetNonBlocking(m_fd, true)) {
        CloseFd(m_fd);
        return false;
    }
    return true;
}

Ipv4Endpoint TcpListener::LocalEndpoint() const { return BoundEndpoint(m_fd); }

std::unique_ptr<StreamSocket> TcpListener::Accept() {
    if (m_fd < 0) return nullptr;
    // Accepted sockets do not inherit O_NONBLOCK from the listener on Linux, so it is requested
    // here. The listener is itself non-blocking, so an empty queue yields null at once.
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::make_unique<TcpSocket>(fd);
}

// ---- the system's network -----------------------------------------------------

std::unique_ptr<DatagramSocket> SystemNetwork::CreateDatagramSocket() { return std::make_unique<UdpSocket>(); }

std::unique_ptr<StreamSocket> SystemNetwork::CreateStreamSocket() { return std::make_unique<TcpSocket>(); }

std::unique_ptr<StreamListener> SystemNetwork::CreateStreamListener() { return std::make_unique<TcpListener>(); }

// Takes the first IPv4 result and may block during the lookup. ip is written only when the answer
// is true.
bool SystemNetwork::ResolveHostName(const std::string& name, std::array<uint8_t, 4>& ip) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (const addrinfo* a = found; a && !ok; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        std::memcpy(ip.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        ok = true;
    }
    freeaddrinfo(found);
    return ok;
}

// The answer depends on how the machine resolves its own name, and can be a loopback address such
// as 127.0.1.1.
bool SystemNetwork::GetLocalHostAddress(std::array<uint8_t, 4>& ip) {
    char name[1000] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    return ResolveHostName(name, ip);
}

namespace {
SystemNetwork g_system;
std::atomic<Network*> g_network{nullptr};
} // namespace

Network& GetNetwork() {
    // Loaded once, so the null test and the dereference use the same pointer even if SetNetwork
    // runs in between.
    Network* n = g_network.load(std::memory_order_acquire);
    return n ? *n : g_system;
}

// Stores the bare pointer without taking ownership: the object must outlive its use through
// GetNetwork. Null brings back the system network.
void SetNetwork(Network* network) { g_network.store(network, std::memory_order_release); }

} // namespace platform
