// Session records as they arrive from a peer: the first byte names the kind
// (0 is the link information answer), the rest is the record's wire form.
// References resolve through the peer state of the peer being served.
#include "fuzz_support.h"
#include "net/net_test_support.h"
#include "net/session_payloads.h"

namespace {

using net_test::Bytes;

// A link that knows the record kinds and the peer whose records are read.
struct Serving {
    Serving() : hub(time.clock), link(new CPeerLink(hub.HostAt({10, 0, 0, 1}))) {
        link->RegisterMessageKinds();
        peer.Attach(new CPeerState(1));
        peer->SetAddress(CNetAddress({10, 0, 0, 2}, 5000));
    }
    net_test::ClockScope time;
    platform::DatagramHub hub;
    net_test::LinkHolder<CPeerLink> link;
    CRefPtr<CPeerState> peer;
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    for (uint8_t kind = 1; kind <= 17; ++kind) {
        CRefPtr<CNetMessage> record;
        record.Attach(CreateSessionRecord(kind));
        if (auto* offer = dynamic_cast<CExchangeOfferMessage*>(record.Get())) {
            offer->m.items.resize(2);
            offer->m.money = 100;
        } else if (auto* item = dynamic_cast<CExchangeItemMessage*>(record.Get())) {
            item->m.bytes = {1, 2, 3, 4};
        } else if (auto* player = dynamic_cast<CPlayerInfoMessage*>(record.Get())) {
            player->m.name = "Aldric";
        }
        // Counts sit right after the kind in the records that carry them.
        seeds.AddWithLargeClaims("kind" + std::to_string(kind), fuzz::Selected(kind, net_test::WriteRecord(*record)), {1});
    }
    CLinkInfoMessage info;
    info.m.serverName = "Moor";
    seeds.Add("info", fuzz::Selected(0, net_test::WriteRecord(info)));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    static Serving* serving = new Serving;
    CCurrentLinkScope link(serving->link.Get());
    CCurrentPeerScope current(serving->peer.Get());
    CByteCursor in(data + 1, size - 1);
    const uint8_t kind = static_cast<uint8_t>(data[0] % 18);
    if (kind == 0) {
        CLinkInfoMessage info;
        if (info.Read(in)) net_test::WriteRecord(info);
        return;
    }
    CRefPtr<CNetMessage> record;
    record.Attach(CreateSessionRecord(kind));
    // What was read writes back.
    if (record->Read(in)) net_test::WriteRecord(*record);
}
