/*
 * Passes whole messages between two linked queues in one process, or plays them back from a file,
 * and can copy received ones into a recording. Send on a CQueueChannel puts a copy into its peer's
 * queue, where the peer's Receive takes them out in order. Linked ends hold references to each
 * other, a cycle that Close or Destruct has to break.
 */
#include "net/message_channel.h"

CMessageChannel::~CMessageChannel() { m_recordFile.Close(); }

// Derived channels call this after filling out. The first message after StartRecording is left out
// of the file; later ones are written from the start and rewound again for the caller.
bool CMessageChannel::Receive(CMemoryStream& out) {
    if (m_recording) {
        if (m_skipFirst) {
            m_skipFirst = false;
        } else if (m_recordFile.IsGood()) {
            out.Seek(0);
            m_recordFile.WriteBlock(out);
            out.Seek(0);
        }
    }
    return true;
}

void CMessageChannel::StartRecording(const std::filesystem::path& file) {
    m_recordFile.OpenForWriting(file);
    m_skipFirst = true;
    m_recording = true;
}

void CMessageChannel::StopRecording() {
    m_recordFile.Close();
    m_recording = false;
}

CWorldMessageSink::~CWorldMessageSink() { SetPending(nullptr); }

void CWorldMessageSink::SetPending(CQueueChannel* channel) {
    // The new reference is taken before the old one is released, so setting the same channel again
    // cannot destroy it.
    if (channel) channel->AddRef();
    CQueueChannel* old = std::exchange(m_pending, channel);
    if (old) old->Release();
}

void CWorldMessageSink::TakeChannel(ChannelList& list) {
    if (!m_pending) return;
    CRefPtr<CMessageChannel> holder;
    holder.Assign(m_pending);
    list.push_back(std::move(holder));
    SetPending(nullptr);
}

CQueueChannel::~CQueueChannel() {
    // A live peer link would have kept this channel alive; still unlink
    // whatever is left without touching this object's count.
    CQueueChannel* peer = std::exchange(m_peer, nullptr);
    if (!peer) return;
    if (peer->m_peer == this) peer->m_peer = nullptr;
    peer->Release();
}

// The first channel ends up referenced by the second and by the accept point, the second by the
// first alone. A caller that needs the second beyond the life of the link must take its own
// reference.
CQueueChannel* CQueueChannel::CreatePair(CWorldMessageSink& acceptPoint) {
    auto* first = new CQueueChannel;
    auto* second = new CQueueChannel;
    first->m_peer = second;
    second->AddRef();
    second->m_peer = first;
    first->AddRef();
    acceptPoint.SetPending(first);
    return second;
}

bool CQueueChannel::IsConnected() const { return m_peer != nullptr && !m_peer->IsDestructed(); }

void CQueueChannel::Enqueue(const CMemoryStream& message) {
    const uint8_t* data = message.GetData();
    m_queue.emplace_back(data, data + message.GetSize());
}

bool CQueueChannel::Send(CMemoryStream& message) {
    if (!IsConnected()) return false;
    message.FlushBits();
    m_peer->Enqueue(message);
    return true;
}

// This does not look at the peer, so messages queued before the far end left can still be read.
bool CQueueChannel::Receive(CMemoryStream& out) {
    if (m_queue.empty()) return false;
    std::vector<uint8_t> front = std::move(m_queue.front());
    m_queue.pop_front();
    out.Clear();
    out.Assign(front.data(), static_cast<int32_t>(front.size()));
    CMessageChannel::Receive(out);
    return true;
}

void CQueueChannel::DropPeer() {
    CQueueChannel* peer = std::exchange(m_peer, nullptr);
    if (!peer) return;
    AddRef();  // stay alive while the far end lets go of this one
    // A clone's peer points back to the original, not to the clone; this test leaves that link
    // alone.
    if (peer->m_peer == this) {
        peer->m_peer = nullptr;
        Release();  // the far end's reference
    }
    peer->Release();
    Release();  // may delete this channel: nothing below touches it
}

void CQueueChannel::Close() { DropPeer(); }

void CQueueChannel::Destruct() {
    DropPeer();
    m_queue.clear();
    StopRecording();
}

// The copy shares the peer and takes a reference to it: what the copy sends reaches the peer, but
// the peer's messages still go to the original.
CCloneable* CQueueChannel::Clone() const {
    auto* copy = new CQueueChannel;
    CopyFlagsTo(*copy);
    copy->m_queue = m_queue;
    if (m_peer) {
        copy->m_peer = m_peer;
        m_peer->AddRef();
    }
    return copy;
}

bool CFileChannel::Open(const std::filesystem::path& file) { return m_source.OpenForReading(file); }

// A file read to its end counts as closed, which also makes HasMessage false.
bool CFileChannel::IsOpen() const {
    return m_source.IsOpen() && m_source.IsGood() && m_source.GetPosition() < m_source.GetSize();
}

bool CFileChannel::Receive(CMemoryStream& out) {
    if (!m_source.IsOpen()) return false;
    if (!m_source.ReadBlock(out)) return false;
    out.Seek(0);
    CMessageChannel::Receive(out);
    return m_source.IsGood();
}

// The source is not carried over: the copy has no recording to play until its own Open.
CCloneable* CFileChannel::Clone() const {
    auto* copy = new CFileChannel;
    CopyFlagsTo(*copy);
    return copy;
}
