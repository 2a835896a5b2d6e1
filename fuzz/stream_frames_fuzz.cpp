// Bytes arriving on a framed stream connection (a session pipe): the first
// byte sets how many bytes each flush brings (1..256), the rest is the stream.
#include "fuzz_support.h"
#include "net/peer_state.h"
#include "net/stream_connection.h"

namespace {

FuzzBytes Frame(const FuzzBytes& payload) {
    FuzzBytes frame;
    fuzz::AppendU32(frame, static_cast<uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    FuzzBytes stream = {7};
    for (const FuzzBytes& payload : {FuzzBytes{1, 2, 3}, FuzzBytes{}, FuzzBytes(300, 9)}) {
        const FuzzBytes frame = Frame(payload);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    seeds.AddWithLargeClaims("frames", stream, {1, 8});
    const FuzzBytes half(stream.begin(), stream.begin() + 10);
    seeds.Add("half", half);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const size_t piece = size_t{data[0]} + 1;
    CRefPtr<CPeerState> peer;
    peer.AssignLive(new CPeerState);
    CRefPtr<CPipeConnection> pipe;
    pipe.AssignLive(new CPipeConnection(peer.Get()));
    CMemoryStream message;
    for (size_t at = 1; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        peer->ReturnIncoming(data + at, n);
        pipe->Flush();
        pipe->GetPendingCount();
        while (pipe->Receive(message)) {
        }
    }
    // Closing hands what is left back; a new pipe takes it up.
    pipe->Close();
    pipe.AssignLive(new CPipeConnection(peer.Get()));
    pipe->Flush();
    while (pipe->Receive(message)) {
    }
}
