/*
 * Carries bytes between TCP sockets and framed connections, and makes those connections by
 * listening or by a background connect. Poll accepts sockets and reads the connections that have
 * something waiting, while CheckConnect turns the socket of an ended connect job into a
 * connection; both routes go through AddConnection. Accepted connections also wait in m_new until
 * TakeChannel hands them out. What the threads share is passed through the job's m_running flag
 * and the counter of lingering closes.
 */
#include "net/tcp_connection.h"

#include <array>

#include "core/errors.h"
#include "platform/clock.h"

// ---- sockets and their lingering close ---------------------------------------------------

namespace {

std::atomic<int32_t> g_lingeringSockets{0};

// Closes one socket with a linger, then counts it as closed.
class CLingeringClose : public CObjectThreadJob {
public:
    explicit CLingeringClose(std::unique_ptr<platform::StreamSocket> socket) : m_socket(std::move(socket)) {}
    void Run() {
        m_socket->CloseLingering(CTcpSocket::kLingerSeconds);
        m_socket.reset();
        // Counted down only after the socket is gone, so a waiter that sees zero knows that no
        // close is still under way.
        g_lingeringSockets.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    std::unique_ptr<platform::StreamSocket> m_socket;
};

} // namespace

CTcpSocket::CTcpSocket(std::unique_ptr<platform::StreamSocket> socket) : m_socket(std::move(socket)) {}

// A socket that is not valid needs no linger and goes with its unique_ptr.
CTcpSocket::~CTcpSocket() {
    if (!IsValid()) return;
    // Counted before the thread starts; otherwise WaitForLingeringSockets could see zero while
    // this close is yet to begin.
    g_lingeringSockets.fetch_add(1, std::memory_order_acq_rel);
    auto* job = new CLingeringClose(std::move(m_socket));
    // This reference keeps the job alive until the start, or the direct Run in its place, has
    // returned.
    job->AddRef();
    // When no thread can be started the close runs here, and the caller may be held for the linger
    // time.
    if (!StartObjectThread(job, &CLingeringClose::Run, CTcpNetDriver::kStackBytes)) job->Run();
    job->Release();
}

int32_t GetLingeringSocketCount() { return g_lingeringSockets.load(std::memory_order_acquire); }

void WaitForLingeringSockets() {
    while (GetLingeringSocketCount() > 0) platform::GetClock().SleepMilliseconds(1000);
}

// ---- connections ----------------------------------------------------------------------

CTcpConnection::CTcpConnection(CTcpSocket* socket) { m_socket.Assign(socket); }

bool CTcpConnection::IsConnected() const { return m_socket && m_socket->IsLive() && m_socket->IsValid(); }

// A failed socket counts as readable, so that a read follows and ReadSocket can close the
// connection when Receive reports the end or an error.
bool CTcpConnection::IsReadable() const {
    if (!IsConnected()) return false;
    bool readable = false, writable = false, failed = false;
    m_socket->Get()->Poll(readable, writable, failed);
    return readable || failed;
}

// Needs a socket, which callers make sure of through IsReadable. The area is shared by the
// connections read on one thread and keeps its bytes only until the next read there; being static,
// it also takes no 60000 bytes of stack.
bool CTcpConnection::ReadSocket() {
    static thread_local std::array<uint8_t, kReadArea> area;
    const int got = m_socket->Get()->Receive(area.data(), area.size());
    if (got <= 0) {
        Close();
        return false;
    }
    return AppendReceived(area.data(), static_cast<size_t>(got));
}

void CTcpConnection::Flush() {
    if (IsReadable()) ReadSocket();
}

// True only when a single send took all the bytes: if 300 of 500 go out, the result is false. The
// poll comes first so that nothing is sent while the socket cannot take it.
bool CTcpConnection::WriteRaw(const uint8_t* data, size_t size) {
    if (!IsConnected()) return false;
    bool readable = false, writable = false, failed = false;
    m_socket->Get()->Poll(readable, writable, failed);
    if (failed || !writable) return false;
    return m_socket->Get()->SendSome(data, size) == static_cast<int>(size);
}

// Gives up only this connection's reference. A clone holds the same CTcpSocket, which stays open
// until its last holder lets go.
void CTcpConnection::Close() { m_socket.Release(); }

void CTcpConnection::Destruct() {
    Close();
    TakeReceived();
    StopRecording();
}

CCloneable* CTcpConnection::Clone() const {
    auto* copy = new CTcpConnection(m_socket.Get());
    CopyStreamTo(*copy);
    return copy;
}

// ---- the background connect ---------------------------------------------------------------

CConnectJob::CConnectJob(platform::Network& network, std::string host, uint16_t defaultPort)
    : m_network(network), m_host(std::move(host)), m_defaultPort(defaultPort) {}

// Releases a socket that nobody took, as when the attempt was dropped before CheckConnect saw its
// end.
CConnectJob::~CConnectJob() {
    if (m_socket) m_socket->Release();
}

// "name:80x" gives port 80, and "name:" gives 0 rather than the default. "name:70000" reaches
// 70000 at the fifth digit and ends as 0; checking after each digit also keeps value from
// overflowing, however long the number is.
void CConnectJob::SplitHost(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port) {
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon == std::string::npos) {
        port = defaultPort;
        return;
    }
    uint32_t value = 0;
    for (size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        // No port is that long: the connection would go nowhere.
        if (value > 65535) {
            value = 0;
            break;
        }
    }
    port = static_cast<uint16_t>(value);
}

void CConnectJob::Run() {
    std::unique_ptr<platform::StreamSocket> socket = m_network.CreateStreamSocket();
    std::string host;
    uint16_t port = 0;
    SplitHost(m_host, m_defaultPort, host, port);
    platform::Ipv4Endpoint to{{}, port};
    // A dotted address is taken as it stands; only other text costs a name lookup.
    const bool found = socket && (platform::ParseDottedAddress(host, to.ip) || m_network.ResolveHostName(host, to.ip));
    if (found && socket->Connect(to)) {
        socket->SetBufferSizes(CTcpSocket::kBufferBytes);
        m_socket = new CTcpSocket(std::move(socket));
        m_socket->AddRef();
    }
    // Must stay the last step: the release store pairs with the acquire load in IsRunning, so
    // whoever sees the job ended also sees m_socket.
    m_running.store(0, std::memory_order_release);
}

// Null means still running, failed or already taken; IsRunning tells the first from the others.
// The exchange passes the job's reference to the caller, so the destructor does not release it
// again.
CTcpSocket* CConnectJob::TakeSocket() {
    if (IsRunning()) return nullptr;
    return std::exchange(m_socket, nullptr);
}

// ---- the driver ---------------------------------------------------------------------------

CTcpNetDriver::CTcpNetDriver(platform::Network& network, platform::Ipv4Endpoint listenAt)
    : m_network(network), m_listenAt(listenAt) {}

CTcpNetDriver::~CTcpNetDriver() {
    // A connect still running finishes on its own thread and lets its socket go.
    m_job.Release();
    for (auto& connection : m_new) connection.Release();
    for (auto& connection : m_connections) connection.ReleaseShared();
}

platform::Ipv4Endpoint CTcpNetDriver::GetListenEndpoint() const {
    return m_listener ? m_listener->LocalEndpoint() : platform::Ipv4Endpoint{};
}

// m_listener is set only once listening has succeeded, so a failed call leaves the driver as it
// was and can be repeated.
bool CTcpNetDriver::Listen() {
    if (m_listener) return false;
    std::unique_ptr<platform::StreamListener> listener = m_network.CreateStreamListener();
    if (!listener || !listener->Listen(m_listenAt, kBacklog)) return false;
    m_listener = std::move(listener);
    return true;
}

// True says only that an attempt was made; its outcome comes from CheckConnect. A host without a
// port gets the port this driver listens on. If no thread starts, the blocking connect runs in
// this call.
bool CTcpNetDriver::Connect(const std::string& host) {
    m_job.Release();
    auto* job = new CConnectJob(m_network, host, m_listenAt.port);
    m_job.Assign(job);
    if (!StartObjectThread(job, &CConnectJob::Run, kStackBytes)) job->Run();
    return true;
}

CTcpConnection* CTcpNetDriver::CheckConnect(bool& pending) {
    if (!m_job) return nullptr;
    if (m_job->IsRunning()) {
        pending = true;
        return nullptr;
    }
    CTcpSocket* socket = m_job->TakeSocket();
    // The ended job is dropped at once, so its outcome is reported a single time; the next call
    // finds no attempt.
    m_job.Release();
    pending = false;
    if (!socket) return nullptr;
    CTcpConnection* connection = AddConnection(socket);
    socket->Release();  // the job's reference; the connection holds its own
    return connection;
}

CTcpConnection* CTcpNetDriver::AddConnection(CTcpSocket* socket) {
    auto* connection = new CTcpConnection(socket);
    m_connections.emplace_back().AssignLive(connection);
    return connection;
}

// The connection goes into m_connections and also into m_new. One made by Connect skips m_new, so
// TakeChannel does not list it.
bool CTcpNetDriver::AdoptAccepted(std::unique_ptr<platform::StreamSocket> accepted) {
    if (!accepted) return false;
    accepted->SetBufferSizes(CTcpSocket::kBufferBytes);
    m_new.emplace_back().Assign(AddConnection(new CTcpSocket(std::move(accepted))));
    return true;
}

void CTcpNetDriver::AcceptNewClient() {
    if (!AdoptAccepted(m_listener ? m_listener->Accept() : nullptr))
        TraceWarning("CTcpNetDriver::AcceptNewClient()\nUnable to accept new connection.\n");
}

void CTcpNetDriver::Poll() {
    SweepConnections(m_connections);
    // Rounds until nothing is waiting; bounded, so a peer that never stops
    // sending cannot hold the main thread.
    constexpr int kMaxRounds = 16;
    // A round accepts at most one socket and reads each readable connection once, so one call
    // takes up to 16 sockets and 16 * 60000 = 960000 bytes per connection.
    for (int round = 0; round < kMaxRounds; ++round) {
        bool any = AdoptAccepted(m_listener ? m_listener->Accept() : nullptr);
        for (auto& connection : m_connections) {
            if (!connection->IsReadable()) continue;
            any = true;
            connection->ReadSocket();
        }
        // Connections closed by a read are swept after the loop, because removing them inside it
        // would upset the iteration over m_connections.
        SweepConnections(m_connections);
        if (!any) break;
    }
}

void CTcpNetDriver::TakeChannel(ChannelList& list) {
    for (auto& channel : list) channel.Release();
    list.clear();
    // The list takes its references before m_new lets go, so no connection is without a holder in
    // between.
    for (auto& connection : m_new) list.emplace_back().Assign(connection.Get());
    for (auto& connection : m_new) connection.Release();
    m_new.clear();
}
