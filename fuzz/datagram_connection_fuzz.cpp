// Datagrams arriving at a reliable datagram connection: the input is a run of
// datagrams, each one length byte and that many bytes (acknowledgements, data
// chunks in any order, duplicates, short ones).
#include "fuzz_support.h"
#include "net/datagram_connection.h"

namespace {

class SinkConnection : public CDatagramConnection {
public:
    int32_t MaxChunk() const override { return 64; }
    bool SendDatagram(const uint8_t*, size_t) override { return true; }
    CCloneable* Clone() const override {
        auto* copy = new SinkConnection;
        CopyDatagramStateTo(*copy);
        return copy;
    }
};

void AddDatagram(FuzzBytes& input, uint32_t sequence, const FuzzBytes& payload) {
    input.push_back(static_cast<uint8_t>(4 + payload.size()));
    fuzz::AppendU32(input, sequence);
    input.insert(input.end(), payload.begin(), payload.end());
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // One frame (length 3, then 1 2 3) in three chunks arriving 0, 2, 1, 2.
    FuzzBytes input;
    AddDatagram(input, 0, {3, 0});
    AddDatagram(input, 2, {2, 3});
    AddDatagram(input, 1, {0, 0, 1});
    AddDatagram(input, 2, {2, 3});
    AddDatagram(input, 0, {});  // an acknowledgement
    seeds.Add("chunks", input);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CRefPtr<SinkConnection> connection;
    connection.AssignLive(new SinkConnection);
    const uint8_t text[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    connection->SendReliable(text, sizeof text);
    CMemoryStream message;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        connection->OnDatagram(data + at + 1, n);
        at += n + 1;
        while (connection->Receive(message)) {
        }
    }
    connection->Resend();
}
