// Session records as they arrive from a peer: the first byte names the kind
// (0 is the link information answer), the rest is the record's wire form.
// References resolve through a peer that knows one record of each kind.
#include "fuzz_support.h"
#include "net/session_payloads.h"

namespace {

class KnownRecords : public CReferencePeer {
public:
    KnownRecords() {
        for (uint8_t kind = 1; kind <= 17; ++kind) m_records[kind].Attach(CreateSessionRecord(kind));
    }
    bool NameRecord(const CNetMessage& record, bool& origin, uint8_t& kind, uint16_t& id) override {
        origin = true;
        kind = record.GetKind();
        id = 1;
        return kind <= 17 && m_records[kind].Get() == &record;
    }
    CNetMessage* ResolveRecord(bool origin, uint8_t kind, uint16_t id) override {
        return origin && id == 1 && kind >= 1 && kind <= 17 ? m_records[kind].Get() : nullptr;
    }

private:
    CRefPtr<CNetMessage> m_records[18];
};

CNetMessage* Create(uint8_t kind) { return kind == 0 ? new CLinkInfoMessage : CreateSessionRecord(kind); }

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    KnownRecords peer;
    SetCurrentReferencePeer(&peer);
    for (uint8_t kind = 0; kind <= 17; ++kind) {
        CRefPtr<CNetMessage> record;
        record.Attach(Create(kind));
        if (auto* offer = dynamic_cast<CExchangeOfferMessage*>(record.Get())) {
            offer->m.items.resize(2);
            offer->m.money = 100;
        } else if (auto* item = dynamic_cast<CExchangeItemMessage*>(record.Get())) {
            item->m.bytes = {1, 2, 3, 4};
        } else if (auto* player = dynamic_cast<CPlayerInfoMessage*>(record.Get())) {
            player->m.name = "Aldric";
        }
        FuzzBytes wire;
        CNetCursor out(wire);
        record->Write(out);
        // Counts sit right after the kind in the records that carry them.
        seeds.AddWithLargeClaims("kind" + std::to_string(kind), fuzz::Selected(kind, wire), {1});
    }
    SetCurrentReferencePeer(nullptr);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    static KnownRecords peer;
    SetCurrentReferencePeer(&peer);
    CRefPtr<CNetMessage> record;
    record.Attach(Create(static_cast<uint8_t>(data[0] % 18)));
    CNetCursor in(data + 1, size - 1);
    if (record->Read(in)) {
        // What was read writes back.
        FuzzBytes wire;
        CNetCursor out(wire);
        record->Write(out);
    }
    SetCurrentReferencePeer(nullptr);
}
