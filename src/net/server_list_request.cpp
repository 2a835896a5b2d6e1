/*
 * Carries one request and its reply over a stream socket as a small state machine. The constructor
 * starts the connect, and each Poll takes at most one step: it notes the connection, sends the
 * request or reads one piece of the reply. Endings inside Poll go through Abort, which drops the
 * socket, so later polls just return the final state. The request must be filled in before the
 * poll that finds the connected socket writable.
 */
#include "net/server_list_request.h"

CServerListRequest::CServerListRequest(const CNetAddress& server, platform::Network& network)
    : m_socket(network.CreateStreamSocket()) {
    if (m_socket && m_socket->StartConnect(server.ToEndpoint())) {
        m_state = kConnecting;
    } else {
        m_socket.reset();
    }
}

CServerListRequest::~CServerListRequest() { Abort(m_state); }

void CServerListRequest::Abort(State state) {
    if (m_socket) m_socket->Close();
    m_socket.reset();
    m_state = state;
}

CServerListRequest::State CServerListRequest::Poll() {
    if (!m_socket || m_state == kClosed || m_state == kComplete) return m_state;
    bool readable = false, writable = false, failed = false;
    m_socket->Poll(readable, writable, failed);
    switch (m_state) {
        case kConnecting:
            if (writable)
                m_state = kConnected;
            else if (failed)
                Abort(kClosed);
            break;
        case kConnected:
            if (writable) {
                // Set before the send, because Abort below must have the last word: a failed or
                // short send ends in kClosed.
                m_state = kReceiving;
                const int sent = m_socket->SendAll(request.data(), request.size());
                if (sent < 0 || static_cast<size_t>(sent) < request.size()) Abort(kClosed);
            } else if (failed) {
                Abort(kClosed);
            }
            break;
        case kReceiving:
            if (readable) {
                uint8_t buffer[kReceiveStep];
                const int got = m_socket->Receive(buffer, sizeof buffer);
                if (got < 0) {
                    Abort(kClosed);
                } else if (got == 0) {
                    Abort(kComplete);
                } else if (reply.size() + static_cast<size_t>(got) > kMaxReply) {
                    // The bytes gathered so far stay in reply, so a caller must go by the state
                    // and not by reply holding data.
                    Abort(kClosed);
                } else {
                    reply.insert(reply.end(), buffer, buffer + got);
                }
            } else if (failed) {
                Abort(kClosed);
            }
            break;
        default: break;
    }
    return m_state;
}
