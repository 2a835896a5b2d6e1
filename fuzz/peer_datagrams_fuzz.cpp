// Datagrams arriving at the peer links of a logged-in session: the first byte
// says which end hears it (the server from its client, or the client from its
// server), the rest is the datagram (its own first byte is its kind: updates,
// logins, info queries and answers, acceptances, refusals, disconnects,
// master-list answers).
#include "fuzz_support.h"
#include "net/net_test_support.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    int n = 0;
    for (const net_test::Bytes& datagram : net_test::DatagramSeeds()) {
        seeds.Add("server" + std::to_string(n), fuzz::Selected(0, datagram));
        seeds.Add("client" + std::to_string(n), fuzz::Selected(1, datagram));
        ++n;
    }
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    net_test::HubPair pair;
    if (!pair.Login()) return;
    const CNetAddress clientAddress = pair.server->GetPeers().front()->GetAddress();
    if (data[0] & 1) {
        CCurrentLinkScope scope(pair.client.Get());
        pair.client->Dispatch(pair.ServerAddress(), data + 1, size - 1);
    } else {
        CCurrentLinkScope scope(pair.server.Get());
        pair.server->Dispatch(clientAddress, data + 1, size - 1);
    }
    // The session goes on after whatever the datagram did.
    pair.Step(10);
    pair.Step(10);
}
