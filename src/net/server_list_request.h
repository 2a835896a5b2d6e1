#pragma once
// One stream exchange with the master server: connect, send the request its
// user filled in, read the reply until the server closes the connection.
// Polled without blocking (except the one send of the request).
#include <cstdint>
#include <memory>
#include <vector>

#include "net/net_address.h"
#include "platform/network.h"

class CServerListRequest {
public:
    enum State : int32_t {
        kClosed = 0,      // failed or closed; nothing more happens
        kConnecting = 1,
        kReceiving = 2,   // request sent
        kComplete = 3,    // the server closed the connection after its reply
        kConnected = 4,   // request not yet sent
    };
    static constexpr size_t kReceiveStep = 2048;
    // A reply longer than this is not kept: the request fails.
    static constexpr size_t kMaxReply = 4 << 20;

    explicit CServerListRequest(const CNetAddress& server, platform::Network& network = platform::GetNetwork());
    ~CServerListRequest();
    CServerListRequest(const CServerListRequest&) = delete;
    CServerListRequest& operator=(const CServerListRequest&) = delete;

    // One look at the connection, moving on by the state; answers the state.
    State Poll();
    // Closes the connection and sets the state.
    void Abort(State state);
    State GetState() const { return m_state; }

    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;

private:
    std::unique_ptr<platform::StreamSocket> m_socket;
    State m_state = kClosed;
};
