#pragma once
// Whole-message channels between the two ends of a player link: the abstract
// channel, the in-process queue pair of single player and the replay channel
// that plays a recording back. Any channel can record the messages it
// receives; a recording is a file of length-prefixed blocks, one per message.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "net/base_object.h"
#include "net/packet_stream.h"

class CMessageChannel : public CCloneable {
public:
    CMessageChannel() = default;
    ~CMessageChannel() override;

    virtual bool IsConnected() const = 0;
    virtual bool IsOpen() const = 0;
    virtual bool HasMessage() const = 0;
    virtual int32_t GetPendingCount() const { return HasMessage() ? 1 : 0; }
    virtual bool Send(CMemoryStream& message) {
        (void)message;
        return true;
    }
    // The base only records what a derived channel received.
    virtual bool Receive(CMemoryStream& out);
    virtual void Flush() {}
    virtual void Close() = 0;
    virtual int32_t Query() const { return 0; }

    void StartRecording(const std::filesystem::path& file);
    void StopRecording();
    bool IsRecording() const { return m_recording; }

protected:
    // Copies the recording flags into a clone (the file stays with this channel).
    void CopyFlagsTo(CMessageChannel& other) const {
        other.m_recording = false;
        other.m_skipFirst = m_skipFirst;
    }

private:
    bool m_recording = false;
    bool m_skipFirst = false;
    CFileStream m_recordFile;
};

using ChannelList = std::vector<CRefPtr<CMessageChannel>>;

// Where a world takes its new player channels from: the local accept point of
// single player, or the network driver of a multiplayer game.
class CMessageSink : public CCloneable {
public:
    // True for a network driver, false for the local accept point.
    virtual bool IsReady() const = 0;
    // The per-tick step; nothing in the sinks that exist.
    virtual void Tick() {}
    // Appends the channels that arrived since the last call (with a
    // reference each); each channel is handed over once.
    virtual void TakeChannel(ChannelList& list) = 0;
};

class CQueueChannel;

// The world server's local accept point: one pending channel at a time.
class CWorldMessageSink : public CMessageSink {
public:
    ~CWorldMessageSink() override;
    void SetPending(CQueueChannel* channel);
    // Moves the pending channel, if any, into the list (with a reference).
    void TakeChannel(ChannelList& list) override;
    bool HasPending() const { return m_pending != nullptr; }
    bool IsReady() const override { return false; }
    void Destruct() override { SetPending(nullptr); }
    CCloneable* Clone() const override { return new CWorldMessageSink; }

private:
    CQueueChannel* m_pending = nullptr;
};

class CQueueChannel : public CMessageChannel {
public:
    CQueueChannel() = default;
    ~CQueueChannel() override;

    // Makes two linked channels: the first waits at the accept point, the
    // second is returned (with no reference taken for the caller).
    static CQueueChannel* CreatePair(CWorldMessageSink& acceptPoint);

    bool IsConnected() const override;
    bool IsOpen() const override { return !m_queue.empty() || IsConnected(); }
    bool HasMessage() const override { return !m_queue.empty(); }
    int32_t GetPendingCount() const override { return static_cast<int32_t>(m_queue.size()); }
    bool Send(CMemoryStream& message) override;
    bool Receive(CMemoryStream& out) override;
    void Close() override;
    void Destruct() override;
    CCloneable* Clone() const override;

private:
    void Enqueue(const CMemoryStream& message);
    void DropPeer();

    std::deque<std::vector<uint8_t>> m_queue;
    CQueueChannel* m_peer = nullptr;  // holds a reference
};

class CFileChannel : public CMessageChannel {
public:
    bool Open(const std::filesystem::path& file);

    bool IsConnected() const override { return false; }
    bool IsOpen() const override;
    bool HasMessage() const override { return IsOpen(); }
    bool Receive(CMemoryStream& out) override;
    void Close() override { m_source.Close(); }
    void Destruct() override { m_source.Close(); }
    CCloneable* Clone() const override;

private:
    CFileStream m_source;
};
