#pragma once
// Framed stream connections over TCP and the driver that listens for and
// makes them. The game does not start this driver; of it only the wait for
// lingering closes runs, at exit.
//
// A socket that is let go closes on a thread of its own with a 60-second
// linger, so bytes still queued go out without holding up the main thread;
// the process counts those closes and waits for them before it ends.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/object_thread.h"
#include "net/message_channel.h"
#include "net/stream_connection.h"
#include "platform/network.h"

// One TCP socket, reference counted; the last reference closes it lingering.
class CTcpSocket : public CBaseObject {
public:
    static constexpr int kLingerSeconds = 60;
    static constexpr int kBufferBytes = 50000;

    explicit CTcpSocket(std::unique_ptr<platform::StreamSocket> socket);
    ~CTcpSocket() override;

    platform::StreamSocket* Get() const { return m_socket.get(); }
    bool IsValid() const { return m_socket && m_socket->IsValid(); }

private:
    std::unique_ptr<platform::StreamSocket> m_socket;
};

// Sockets whose lingering close is still running.
int32_t GetLingeringSocketCount();
// Waits in steps of a second while sockets are lingering (at exit).
void WaitForLingeringSockets();

class CTcpConnection : public CStreamConnection {
public:
    // The most one read takes.
    static constexpr size_t kReadArea = 60000;

    CTcpConnection() = default;
    explicit CTcpConnection(CTcpSocket* socket);

    bool IsConnected() const override;
    bool IsOpen() const override { return HasMessage() || IsConnected(); }
    // Reads what the socket has; the end of the stream or an error closes.
    void Flush() override;
    void Close() override;
    void Destruct() override;
    CCloneable* Clone() const override;
    // One send of all the bytes, when the socket can take them now.
    bool WriteRaw(const uint8_t* data, size_t size) override;

    CTcpSocket* GetSocket() const { return m_socket.Get(); }

private:
    friend class CTcpNetDriver;
    // Whether the socket has bytes (or its end) waiting.
    bool IsReadable() const;
    // One read of at most kReadArea bytes; false when it closed the connection.
    bool ReadSocket();

    CRefPtr<CTcpSocket> m_socket;
};

// Connects to a host on a thread of its own (a blocking connect).
class CConnectJob : public CObjectThreadJob {
public:
    CConnectJob(platform::Network& network, std::string host, uint16_t defaultPort);
    ~CConnectJob() override;

    void Run();
    bool IsRunning() const { return m_running.load(std::memory_order_acquire) != 0; }
    // The connected socket once the job has ended (null when it failed).
    CTcpSocket* TakeSocket();

    // "host[:port]": the port is the decimal number at the start of what
    // follows the first colon (0 without digits), else the default port.
    static void SplitHost(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port);

private:
    platform::Network& m_network;
    std::string m_host;
    uint16_t m_defaultPort;
    CTcpSocket* m_socket = nullptr;  // one reference, passed on by TakeSocket
    std::atomic<int32_t> m_running{1};
};

class CTcpNetDriver {
public:
    static constexpr uint16_t kPort = 8000;
    static constexpr int kBacklog = 16;
    static constexpr size_t kStackBytes = 102400;

    // Listens and connects on kPort of every interface unless told otherwise.
    explicit CTcpNetDriver(platform::Network& network = platform::GetNetwork(),
                           platform::Ipv4Endpoint listenAt = {{0, 0, 0, 0}, kPort});
    ~CTcpNetDriver();
    CTcpNetDriver(const CTcpNetDriver&) = delete;
    CTcpNetDriver& operator=(const CTcpNetDriver&) = delete;

    // False when already listening or the socket cannot listen.
    bool Listen();
    // Starts connecting in the background (dropping an earlier attempt).
    bool Connect(const std::string& host);
    // The connection once the attempt has ended (null when it failed, or
    // with pending set while it runs; pending untouched without an attempt).
    CTcpConnection* CheckConnect(bool& pending);
    // Accepts and reads whatever is waiting, without blocking; drops the
    // connections that are closed and hold no message.
    void Poll();
    // Replaces the list's contents with the connections accepted since the
    // last call.
    void TakeChannel(ChannelList& list);
    void AcceptNewClient();

    bool IsListening() const { return m_listener != nullptr; }
    platform::Ipv4Endpoint GetListenEndpoint() const;
    const std::vector<CRefPtr<CTcpConnection>>& GetConnections() const { return m_connections; }

private:
    CTcpConnection* AddConnection(CTcpSocket* socket);
    // Takes an accepted socket in as a new connection; false for none.
    bool AdoptAccepted(std::unique_ptr<platform::StreamSocket> accepted);

    platform::Network& m_network;
    platform::Ipv4Endpoint m_listenAt;
    CRefPtr<CConnectJob> m_job;
    std::vector<CRefPtr<CTcpConnection>> m_connections;  // owns them
    std::vector<CRefPtr<CTcpConnection>> m_new;
    std::unique_ptr<platform::StreamListener> m_listener;
};
