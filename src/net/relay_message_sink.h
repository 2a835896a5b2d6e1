#pragma once
// The world's network driver in a multiplayer game: every world step it opens
// a pipe for each session peer whose player has come to join the world, keeps
// all pipes flowing, and hands the new ones to the world server as channels of
// new players. The world client opens its one pipe to the server through Reset.
#include <vector>

#include "net/message_channel.h"
#include "net/stream_connection.h"

class CPeerLink;
class CPeerState;

class CRelayMessageSink : public CMessageSink {
public:
    ~CRelayMessageSink() override;

    bool IsReady() const override { return true; }
    // Opens pipes for new peers of the link (those with incoming bytes whose
    // player the server session lets into the world), flushes every pipe and
    // drops the pipes whose peer is gone.
    void Poll(CPeerLink* link);
    // Drops every pipe and opens one on the peer; complete messages that
    // arrived before it existed are thrown away, a partial frame stays.
    CPipeConnection* Reset(CPeerState* peer);
    // Hands over the live pipes opened since the last call.
    void TakeChannel(ChannelList& list) override;

    void Destruct() override;
    // An empty driver: a pipe belongs to one driver only.
    CCloneable* Clone() const override;

    const std::vector<CRefPtr<CPipeConnection>>& GetConnections() const { return m_connections; }
    size_t GetNewCount() const { return m_new.size(); }

private:
    bool HasPipeOn(const CPeerState* peer) const;
    CPipeConnection* AddPipe(CPeerState* peer);
    void ReleaseAll();

    // Owns the pipes; the new list refers to those not handed over yet.
    std::vector<CRefPtr<CPipeConnection>> m_connections;
    std::vector<CRefPtr<CPipeConnection>> m_new;
};
