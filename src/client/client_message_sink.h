#pragma once
// The client world's own message sink. A client takes no player channels:
// the sink hands over none, answers no to its one question, and its per-tick
// hook does nothing. It is the client world's counterpart of the world
// server's local accept point, made and closed with the client world.
#include "net/message_channel.h"

class CClientMessageSink : public CMessageSink {
public:
    bool IsReady() const override { return false; }
    void Tick() override {}
    void TakeChannel(ChannelList& list) override { (void)list; }
    void Destruct() override {}
    CCloneable* Clone() const override { return new CClientMessageSink; }
};
